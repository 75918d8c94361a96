// The document's settings, white balance, crop, probe, opening errors and catalog entry,
// over a made-up image wrapper and an engine spy that counts render requests.
#include <gtest/gtest.h>

#include <fstream>
#include <future>

#include "app/catalog/MultiDataStore.h"
#include "app/common/AppTables.h"
#include "app/common/Keys.h"
#include "app/presets/PresetManager.h"
#include "color/ColorHelper.h"
#include "color/ProfileManager.h"
#include "raw/wrapper/ImageWrapper.h"
#include "raw/wrapper/rawWrapper.h"
#include "tests/app/AppHome.h"
#include "tests/support/DocumentHarness.h"
#include "tests/support/Gate.h"
#include "tests/support/TempFolder.h"
#include "tiling/DemosaicedRenderings.h"

namespace {

namespace keys = app::keys;
using platform::Dictionary;
using platform::Rect;
using platform::Value;
using testsupport::FakeWindow;

// A small grey ramp with a chosen as-shot white; optionally a failed decode.
class FakeWrapper : public ImageWrapper, public DemosaicedRenderings {
  public:
    // The image is 64 by 48 pixels, with three 16-bit channels per pixel in the buffer built
    // below.
    static constexpr uint16_t kWidth = 64, kHeight = 48;

    // The default as-shot white (0.3127, 0.3290) is the D65 chromaticity. getParameters reports
    // outputReferred, and the document's SceneReferred value is expected to be its negation.
    explicit FakeWrapper(float whiteX = 0.3127f, float whiteY = 0.3290f, bool outputReferred = false)
        : ImageWrapper("/nonexistent/fake.dng", "fake", false), whiteX_(whiteX), whiteY_(whiteY) {
        imageWidth_ = kWidth;
        imageHeight_ = kHeight;
        isOutputReferred_ = outputReferred;
        // The three channels of a pixel share one value, 8000 plus 500 per column: i / 3 is the
        // pixel index and % kWidth its column. Column 10 gives 13000, and column 63 gives 39500,
        // which stays below the uint16 limit of 65535. Each row is the same grey ramp.
        auto pixels = std::shared_ptr<uint16_t[]>(new uint16_t[size_t(kWidth) * kHeight * 3]);
        for (size_t i = 0; i < size_t(kWidth) * kHeight * 3; ++i)
            pixels[i] = uint16_t(8000 + (i / 3) % kWidth * 500);
        pixels_ = std::move(pixels);
    }
    // After this call, every master request sets an error and returns null. The alternate image is
    // still handed out, so only the master path fails.
    void failDecodes() { fail_ = true; }

    // The error is set before the null return, so the caller can read the reason ("Fake decode
    // failed") that the failed-render test expects to see presented.
    std::shared_ptr<const uint16_t[]> masterImageBytes() override {
        if (fail_) setError(platform::Error{"RawOpenErrorDomain", -5, "Fake decode failed"});
        return fail_ ? nullptr : pixels_;
    }
    std::shared_ptr<const uint16_t[]> alternateImageBytes() override { return pixels_; }
    // These parameters are built fresh on each call from the constructor's values. A white of (0,
    // 0) is what the white-balance test uses to check the fallback to the rendering's own white.
    std::optional<Dictionary> getParameters() override {
        return Dictionary{{"width", int64_t(kWidth)},
                          {"height", int64_t(kHeight)},
                          {"asShotWhitex", whiteX_},
                          {"asShotWhitey", whiteY_},
                          {"isOutputReferred", isOutputReferred()}};
    }
    // The same ProPhoto linear-gamma D65 profile serves both as the buffer's profile and, through
    // renderingsProfile, as the profile of the held renderings.
    std::shared_ptr<ColorSyncProfileWrap> bufferProfile() override {
        return ProfileManager::sharedManager().getProPhotoGamma1_D65Profile();
    }
    // This goes through masterImageBytes, so a wrapper set to fail hands over a null master and
    // records the error, while the alternate stays the ramp.
    Held holdRenderings() override { return {kWidth, kHeight, masterImageBytes(), pixels_}; }
    std::shared_ptr<BufferProfile> renderingsProfile() override { return bufferProfile(); }

  private:
    // These coordinates are what getParameters reports as the as-shot white.
    float whiteX_, whiteY_;
    bool fail_ = false;
    // The ramp is shared with every caller instead of copied, so all reads see the same pixels.
    std::shared_ptr<uint16_t[]> pixels_;
};

// The raw wrapper over decodes that make a grey ramp, each with its own number in the
// metadata, and that a test can hold once made, as a slow decode would be.
class HeldDecodes : public rawWrapper {
  public:
    static constexpr uint16_t kWidth = 64, kHeight = 48;

    // The path does not exist. Every decode comes from the createBitMap override below, never from
    // a file.
    HeldDecodes() : rawWrapper("/nonexistent/held.dng", "held", false) {}

    testsupport::Gate made; // passed by every decode once its pixels are made

  protected:
    // The number is taken from the gate's arrivals before this decode passes. The first two
    // decodes (master and alternate) get 1 and 2, and a later one gets 3, so the metadata after a
    // re-decode differs from the metadata before it.
    Developed createBitMap(int) override {
        Developed d;
        const int number = made.arrivals() + 1;
        d.status = "ok";
        d.make = "Maker";
        d.model = "Model";
        d.whitex = 0.3127f;
        d.whitey = 0.3290f;
        d.cameraFromXYZ = ColorHelper::XYZFromsRGB_D65();
        d.metaData = Dictionary{{"DecodeNumber", number}};
        d.width = kWidth;
        d.height = kHeight;
        // Eight bytes per pixel means four uint16 channels. The ramp therefore divides by 4 rather
        // than 3, giving 8000 plus 500 per column as in FakeWrapper.
        d.pixels.reset(static_cast<uint16_t*>(std::malloc(size_t(kWidth) * kHeight * 8)));
        for (size_t i = 0; i < size_t(kWidth) * kHeight * 4; ++i)
            d.pixels[i] = uint16_t(8000 + (i / 4) % kWidth * 500);
        // Once the test closes the gate, a decode stops here, after its pixels are complete, until
        // the gate opens again. This is how the slow decode is imitated.
        made.pass();
        return d;
    }
    // Each pair passes the gate twice. That is why the re-decode test waits for three arrivals:
    // two from the first pair, then the held master.
    DevelopedPair createBitMaps(uint16_t) override { return {createBitMap(0), createBitMap(1)}; }
};

// Records each render request before handing it on (or not) to the real engine.
class SpyDocument : public MyDocument {
  public:
    SpyDocument() : MyDocument(CreateKey{}) {}
    // Each entry holds the keys and dirty area that the document passed for one render request.
    struct Request {
        std::optional<std::vector<std::string>> keys;
        Rect area;
    };

    // createWrapper returns this object whatever path is read. The file under rawPath is therefore
    // never created, yet the spy's read still succeeds.
    std::shared_ptr<ImageWrapper> wrapper = std::make_shared<FakeWrapper>();
    // With forward false, requests are only recorded. Tests can then count them without starting a
    // render.
    bool forward = true;
    std::vector<Request> requests;

  protected:
    std::shared_ptr<ImageWrapper> createWrapper(const std::filesystem::path&) override { return wrapper; }
    void invalidateEngine(ThreadedImageEngine& engine, const std::optional<std::vector<std::string>>& keys,
                          const Dictionary& parameters, const Rect& area) override {
        // The request is recorded before forwarding, so it is counted even when the real engine is
        // skipped.
        requests.push_back({keys, area});
        if (forward) MyDocument::invalidateEngine(engine, keys, parameters, area);
    }
};

class DocumentTest : public ::testing::Test {
  protected:
    // Draining the main queue runs work this test posted, so none of it reaches the next test.
    void TearDown() override { platform::MainQueue::shared().drain(); }

    // Only a path inside the scratch folder; no file is written there.
    std::string rawPath(const std::string& name = "IMG_0001.dng") const { return (folder_ / name).string(); }
    // Catalog entries are keyed by the document's absolute path, which the document reports as its
    // UUID. An empty dictionary means no entry.
    static Dictionary catalogEntry(const std::string& uuid) {
        auto catalog = MultiDataStore::sharedMultiDataStore().dataStoreForStore("Catalog");
        return catalog->getItemForUUID(uuid).value_or(Dictionary{});
    }
    // The entry is taken by value because addItem wants a pointer to a mutable dictionary.
    static void storeEntry(Dictionary entry) {
        MultiDataStore::sharedMultiDataStore().dataStoreForStore("Catalog")->addItem(&entry);
    }
    // EXPECT rather than ASSERT is used so that a failed read is reported and the document is
    // still returned.
    std::shared_ptr<SpyDocument> openSpy(std::shared_ptr<ImageWrapper> wrapper = nullptr) {
        auto document = std::make_shared<SpyDocument>();
        if (wrapper) document->wrapper = std::move(wrapper);
        platform::Error error;
        EXPECT_TRUE(document->read(rawPath(), &error)) << error.failureReason;
        return document;
    }

    // Declared before folder_, home_ is built first and destroyed last.
    apptest::AppHome home_;
    testsupport::TempFolder folder_;
};

// Returns null for a missing key, so tests can tell an absent key from one holding a value.
const Value* find(const Dictionary& d, std::string_view key) {
    auto it = d.find(std::string(key));
    return it == d.end() ? nullptr : &it->second;
}

// The size check allows exactly one extra key in the settings, and the UseAsShotWB checks show
// which one it is.
TEST_F(DocumentTest, FreshDocumentHoldsDefaultsAndTheAsShotFlagInSettingsOnly) {
    auto document = MyDocument::create();
    const Dictionary settings = document->getSettingsDictionary();
    const Dictionary defaults = document->getDefaultsDictionary();
    ASSERT_NE(find(settings, keys::UseAsShotWB), nullptr);
    EXPECT_TRUE(*find(settings, keys::UseAsShotWB)->boolean());
    EXPECT_EQ(find(defaults, keys::UseAsShotWB), nullptr);
    EXPECT_EQ(defaults.size() + 1, settings.size());
    EXPECT_EQ(*find(defaults, keys::InputKneeHigh)->real(), 3.5);
    EXPECT_EQ(*find(defaults, keys::JPEGQuality)->real(), 10.0);
    EXPECT_EQ(*find(defaults, keys::ExportFileType)->integer(), 0);
    EXPECT_TRUE(*find(defaults, keys::KodakProcessing)->boolean());
    // Both profile defaults are serialized objects, marked by the SerializedClass key inside their
    // dictionaries.
    for (auto key : {keys::CameraProfile, keys::IccProfile})
        EXPECT_NE(find(defaults, key)->find(keys::SerializedClass), nullptr) << key;
}

// The entry holds only an exposure. As the next test shows, that leaves the as-shot flag set until
// the first render finishes.
TEST_F(DocumentTest, FirstFinishedRenderSetsAsShotBalanceAndSceneReferred) {
    for (bool outputReferred : {false, true}) {
        SCOPED_TRACE(outputReferred);
        storeEntry({{std::string(keys::UUID), rawPath()}, {std::string(keys::InputEV), 0.5}});
        // (0.3457, 0.3585) is the D50 chromaticity, about 5000 K, which is why a tolerance of 60 K
        // is allowed.
        auto document = openSpy(std::make_shared<FakeWrapper>(0.3457f, 0.3585f, outputReferred));
        auto window = std::make_shared<FakeWindow>();
        document->addWindowController(window);
        ASSERT_TRUE(document->valueForKey(keys::UseAsShotWB));
        document->documentIsForDisplay(true);
        ASSERT_TRUE(testsupport::runUntilProcessed(*document));

        EXPECT_FALSE(document->valueForKey(keys::UseAsShotWB));
        auto temperature = document->valueForKey(keys::InputTemperature);
        ASSERT_TRUE(temperature);
        // The first finished render clears the flag, writes the as-shot temperature into the
        // settings, and makes it the default. The window hears exactly one temperature and tint.
        EXPECT_NEAR(temperature->doubleValue(), 5000, 60); // D50's white
        EXPECT_EQ(temperature->doubleValue(),
                  find(document->getDefaultsDictionary(), keys::InputTemperature)->doubleValue());
        ASSERT_EQ(window->tempAndTint.size(), 1u);
        EXPECT_EQ(document->valueForKey(keys::SceneReferred), Value(!outputReferred));
        EXPECT_EQ(window->sceneReferred, std::vector<bool>{!outputReferred});
        document->close();
    }
}

// An entry that stores a temperature clears the flag when the file is read, before any render. An
// entry holding only an exposure keeps the flag set.
TEST_F(DocumentTest, StoredTemperatureReplacesTheAsShotBalanceAtOnce) {
    storeEntry({{std::string(keys::UUID), rawPath()}, {"lumivar_filter_inputtemperature", 4000.0}});
    EXPECT_FALSE(openSpy()->valueForKey(keys::UseAsShotWB));
    storeEntry({{std::string(keys::UUID), rawPath()}, {std::string(keys::InputEV), 1.0}});
    EXPECT_TRUE(openSpy()->valueForKey(keys::UseAsShotWB));
}

// With no catalog entry, every key of the Default preset is copied into the settings. After a
// shown close, the entry carries the preset's UUID, display name and intensity.
TEST_F(DocumentTest, FileWithoutEntryTakesThePresetDefaultAndStoresItAtClose) {
    const auto preset = PresetManager::sharedPresetManager().presetNamed("Default");
    ASSERT_TRUE(preset);
    auto document = openSpy();
    const Dictionary settings = document->getSettingsDictionary();
    for (const auto& [key, value] : *preset)
        EXPECT_EQ(*find(settings, key), value) << key;
    EXPECT_EQ(document->displayName(), "IMG_0001.dng");
    document->documentIsForDisplay(true);
    ASSERT_TRUE(testsupport::runUntilProcessed(*document));
    document->close();

    const Dictionary entry = catalogEntry(rawPath());
    for (auto key : {keys::PresetUUID, keys::DisplayName, keys::InputIntensity})
        EXPECT_EQ(*find(entry, key), *find(*preset, key)) << key;
}

// A "Default" with a value of the wrong kind is not applied to new photos; the photographer
// is told why, once, not left to wonder where the preset went.
TEST_F(DocumentTest, ADefaultPresetThatCannotBeAppliedIsToldOnce) {
    // The exposure gets a string where a number belongs, while MonochromeRed gets a valid 1.7. The
    // first document not holding 1.7 shows that the whole preset is refused, not just its bad key.
    auto preset = PresetManager::sharedPresetManager().presetNamed("Default");
    ASSERT_TRUE(preset);
    (*preset)[std::string(keys::InputEV)] = Value("bright");
    (*preset)[std::string(keys::MonochromeRed)] = Value(1.7);
    ASSERT_TRUE(PresetManager::sharedPresetManager().addPreset(&*preset));
    testsupport::RecordingPresenter presenter;
    auto first = openSpy();
    auto second = openSpy();
    // Draining lets any posted presentation run before the errors are counted. Two openings still
    // yield a single error.
    platform::MainQueue::shared().drain();
    EXPECT_NE(first->valueForKey(keys::MonochromeRed), Value(1.7));
    ASSERT_EQ(presenter.errors.size(), 1u);
    // The message names the preset in quotes and the value that could not be applied.
    EXPECT_NE(presenter.errors[0].failureReason.find("\"Default\""), std::string::npos)
        << presenter.errors[0].failureReason;
    EXPECT_NE(presenter.errors[0].failureReason.find("bright"), std::string::npos)
        << presenter.errors[0].failureReason;
}

// The cases run in order on one document, so each change builds on the previous ones. Export
// settings, the IR/UV flag, crop, orientation and an unknown key ask for no render. The monochrome
// flag, exposure and a profile ask for one each.
TEST_F(DocumentTest, OnlyAdjustmentsAndObservedKeysRender) {
    auto document = openSpy();
    document->forward = false;
    document->addWindowController(std::make_shared<FakeWindow>());
    Dictionary otherProfile{{std::string(keys::SerializedClass), "DNGCameraProfileAbstract"},
                            {"FileName", "Other.dcp"}};
    struct Case {
        const char* name;
        std::function<void()> change;
        size_t requests;
    } cases[] = {
        {"JPEG quality", [&] { document->setValue(Value(7.0), keys::JPEGQuality); }, 0},
        {"export type", [&] { document->setValue(Value(2), keys::ExportFileType); }, 0},
        {"IR/UV sensor", [&] { document->setValue(Value(true), keys::IRUVSensor); }, 0},
        {"crop",
         [&] {
             // A crop change is kept in the settings without asking the engine to render.
             document->cropRectChanged({10, 10, 100, 80});
         },
         0},
        {"orientation", [&] { document->orientationChanged(6); }, 0},
        {"not a setting", [&] { document->setValue(Value(1), "inputEV"); }, 0},
        {"monochrome sensor", [&] { document->setValue(Value(true), keys::MonochromeSensor); }, 1},
        {"exposure", [&] { document->setValue(Value(0.7), keys::InputEV); }, 1},
        {"preset with a profile",
         [&] {
             // The profile arrives through addSettingValues, the way a preset would apply it.
             // After the loop the setting equals exactly this dictionary.
             document->addSettingValues(Dictionary{{std::string(keys::CameraProfile), otherProfile}});
         },
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        document->requests.clear();
        c.change();
        EXPECT_EQ(document->requests.size(), c.requests);
    }
    EXPECT_EQ(document->valueForKey(keys::CameraProfile), Value(otherProfile));
    // Stage 0 is what the engine maps a camera-profile change to.
    EXPECT_EQ(ThreadedImageEngine::invalidatedStageForKey(std::string(keys::CameraProfile)), 0);
}

// A plain nested dictionary is merged key by key: {a: 1} followed by {b: 2} gives {a: 1, b: 2},
// and no render is requested.
TEST_F(DocumentTest, PlainDictionariesMergeAndDoNotRender) {
    auto document = openSpy();
    document->forward = false;
    document->addSettingValues(Dictionary{{"Lumivar_Extra", Dictionary{{"a", 1}}}});
    document->requests.clear();
    document->addSettingValues(Dictionary{{"Lumivar_Extra", Dictionary{{"b", 2}}}});
    EXPECT_TRUE(document->requests.empty());
    EXPECT_EQ(document->valueForKey("Lumivar_Extra"), Value(Dictionary{{"a", 1}, {"b", 2}}));
}

// The callback hears only the key it registered for. A key outside the settings gives no token.
// After removal, the second exposure change is not heard.
TEST_F(DocumentTest, ObserversHearTheirKey) {
    auto document = MyDocument::create();
    std::vector<std::string> heard;
    auto token = document->addObserver(keys::InputEV, [&](const std::string& key) { heard.push_back(key); });
    EXPECT_FALSE(document->addObserver("frameworkKey", [](const std::string&) {}));
    document->setValue(Value(1.0), keys::InputEV);
    document->setValue(Value(1.0), keys::InputContrast);
    document->removeObserver(token);
    document->setValue(Value(2.0), keys::InputEV);
    EXPECT_EQ(heard, std::vector<std::string>{std::string(keys::InputEV)});
}

// Windows are scanned in the order they were added, and the last valid area wins. Here -1 as an
// origin or a negative height counts as invalid. Case two falls back to the first window; the last
// two cases yield the null rect.
TEST_F(DocumentTest, DirtyAreaIsTheLastValidWindowsArea) {
    struct Case {
        std::vector<Rect> windows;
        Rect expected;
    } cases[] = {
        {{{0, 0, 100, 100}, {50, 60, 200, 100}}, {50, 60, 200, 100}},
        {{{0, 0, 100, 100}, {-1, 0, 10, 10}}, {0, 0, 100, 100}},
        {{{5, 5, 10, -10}}, Rect::null()},
        {{}, Rect::null()},
    };
    for (const auto& c : cases) {
        auto document = openSpy();
        document->forward = false;
        for (const Rect& r : c.windows)
            document->addWindowController(std::make_shared<FakeWindow>(r));
        // One exposure change must give exactly one request, carrying the chosen area.
        document->setValue(Value(0.3), keys::InputEV);
        ASSERT_EQ(document->requests.size(), 1u);
        EXPECT_EQ(document->requests[0].area, c.expected);
    }
}

// The FakeWrapper built with (0, 0) has no as-shot white. wbFromMetaData must therefore fall back
// to about 6504 K.
TEST_F(DocumentTest, WhiteBalanceCropOrientationAndProbeEdges) {
    auto document = openSpy(std::make_shared<FakeWrapper>(0, 0));
    auto window = std::make_shared<FakeWindow>();
    document->addWindowController(window);

    ColorHelper colour;
    colour.setFTemperature(900);
    colour.setFTint(200);
    // The colour is clamped in place: 900 K rises to 1000 and a tint of 200 falls to 150. The
    // clamped values are stored and pushed once to the window.
    document->setWBFromColor(colour);
    EXPECT_EQ(colour.fTemperature(), 1000);
    EXPECT_EQ(colour.fTint(), 150);
    EXPECT_EQ(document->valueForKey(keys::InputTemperature), Value(1000.0));
    EXPECT_EQ(document->valueForKey(keys::InputTint), Value(150.0));
    EXPECT_EQ(window->tempAndTint, (std::vector<std::pair<float, float>>{{1000, 150}}));
    // An as-shot white of (0, 0) is none: the rendering's own white stands in for it.
    const auto asShot = document->wbFromMetaData();
    ASSERT_TRUE(asShot);
    EXPECT_NEAR(asShot->fTemperature(), 6504, 20);

    // All four components at -1 mean no crop, both before any crop and after a rejected one.
    const Rect none{-1, -1, -1, -1};
    EXPECT_EQ(document->getCropRect(), none);
    // This rect is refused, and the crop stays none.
    document->cropRectChanged({10, 20, 15, 100});
    EXPECT_EQ(document->getCropRect(), none);
    document->cropRectChanged({10, 20, 100, 50});
    EXPECT_EQ(document->getCropRect(), (Rect{10, 20, 100, 50}));
    // Clearing any single crop key makes the whole crop read as none.
    document->setValue(std::nullopt, keys::CropRectHeight);
    EXPECT_EQ(document->getCropRect(), none);

    // A fresh document reports orientation 1. A change is stored as a real number.
    EXPECT_EQ(document->getOrientation(), 1);
    document->orientationChanged(6);
    EXPECT_EQ(document->getOrientation(), 6);
    EXPECT_TRUE(document->valueForKey(keys::ImageOrientation)->isReal());

    // Linear values are shown as percentages after the sRGB transfer curve, and the fourth value
    // is ignored. For example, 0.0031308 times 12.92 gives 0.0405, shown as 4.0; 0.18 encodes to
    // 46.1; 0.002 to 2.6. A value of -1 shows as 0.0 and 1 as 100.0. Each field is five characters
    // wide with one decimal.
    EXPECT_EQ(MyDocument::pixelValueText(std::array<double, 4>{0.002, 0, 1, 1}), "R:  2.6, G:  0.0, B:100.0");
    EXPECT_EQ(MyDocument::pixelValueText(std::array<double, 4>{0.18, -1, 0.0031308, 1}),
              "R: 46.1, G:  0.0, B:  4.0");
    EXPECT_EQ(MyDocument::pixelValueText(std::nullopt), "-");
    // A document with no image answers the probe with "-".
    EXPECT_EQ(MyDocument::create()->pixelValueString(3, 4), "-");
}

// A re-decode under way (held here) keeps nothing from the window: the metadata, the size,
// the probe and the eyedropper answer at once from what the last finished decode made.
TEST_F(DocumentTest, ReadsDuringADecodeAnswerAtOnceFromTheLastOne) {
    using namespace std::chrono_literals;
    auto wrapper = std::make_shared<HeldDecodes>();
    auto document = openSpy(wrapper);
    auto window = std::make_shared<FakeWindow>();
    document->addWindowController(window);
    document->documentIsForDisplay(true);
    // The first render makes one pair of decodes, so the gate has two arrivals and the metadata
    // holds DecodeNumber 1.
    ASSERT_TRUE(testsupport::runUntilProcessed(*document));
    const std::string metaData(keys::MetaDataPrefix);
    const auto before = document->valueForKey(metaData);
    const std::string probed = document->pixelValueString(20, 10);
    ASSERT_TRUE(before);
    ASSERT_NE(probed, "-");
    const size_t balances = window->tempAndTint.size();

    // From here on, decodes are held, and the monochrome change starts a new pair.
    wrapper->made.close();
    document->setValue(Value(true), keys::MonochromeSensor); // decodes again
    ASSERT_TRUE(wrapper->made.waitForArrivals(3)); // the master and alternate before, now the master
    struct Seen {
        std::optional<Value> metaData;
        uint16_t width;
        std::string probe;
        size_t balances;
    };
    // The reads run on another thread so that one waiting on the held decode shows up as a timeout
    // instead of blocking this thread.
    auto reads = std::async(std::launch::async, [&] {
        document->setWBFromPoint(20, 10);
        return Seen{document->valueForKey(metaData), wrapper->imageWidth(),
                    document->pixelValueString(20, 10), window->tempAndTint.size()};
    });
    const bool answered = reads.wait_for(60s) == std::future_status::ready;
    // The gate is opened before asserting, so the held decode can finish and close can proceed
    // even when the reads timed out.
    wrapper->made.open();
    ASSERT_TRUE(answered) << "a read waited for the decode";
    const Seen seen = reads.get();
    EXPECT_EQ(seen.metaData, before);
    EXPECT_EQ(seen.width, HeldDecodes::kWidth);
    EXPECT_EQ(seen.probe, probed);
    EXPECT_EQ(seen.balances, balances + 1) << "the eyedropper set a balance";

    // The held decode's own values once it ends (a pass begun before it may finish first).
    EXPECT_TRUE(testsupport::runMainUntil([&] { return document->valueForKey(metaData) != before; }));
    document->close();
}

// The exposure goes back to its default of 0.0 with one request. A key with no default changes
// nothing and asks for nothing, so the total stays at one.
TEST_F(DocumentTest, SetToDefaultCopiesTheDefaultAndRenders) {
    auto document = openSpy();
    document->forward = false;
    document->setValue(Value(2.0), keys::InputEV);
    document->requests.clear();
    document->setToDefault(keys::InputEV);
    document->setToDefault("Lumivar_NoDefault");
    EXPECT_EQ(document->valueForKey(keys::InputEV), Value(0.0));
    EXPECT_EQ(document->requests.size(), 1u);
}

TEST_F(DocumentTest, ReadErrorsCarryTheirCodesAndTexts) {
    // The file holds three bytes, the count quoted in the first message.
    std::ofstream(folder_ / "photo.pcd") << "pcd";
    // One byte short of the header and the smallest image, and one that holds them.
    for (const auto& [name, size] : {std::pair{"short.PCD", 45055}, std::pair{"full.pcd", 45056}}) {
        std::ofstream(folder_ / name).close();
        std::filesystem::resize_file(folder_ / name, size);
    }
    // A directory with an image extension is refused with code -4.
    std::filesystem::create_directory(folder_ / "folder.dng");
    struct Case {
        std::string location;
        int64_t code;
        std::string_view reason;
    } cases[] = {
        {rawPath("photo.pcd"), -2,
         "Lumivar could not open the Photo CD file - it is too small to be valid (3 bytes; an image pack "
         "holds at least 45056)."},
        {rawPath("short.PCD"), -2,
         "Lumivar could not open the Photo CD file - it is too small to be valid (45055 bytes; an image "
         "pack holds at least 45056)."},
        {rawPath("full.pcd"), -2, app::errors::NoDecoderText},
        {rawPath("folder.dng"), -4, app::errors::IsDirectoryText},
        {"http://example.org/IMG_0001.dng", -5, app::errors::NotAFileLocationText},
        {"file://otherhost/tmp/IMG_0001.dng", -6, app::errors::NoPathInformationText},
        {"file:///tmp/IMG%2", -6, app::errors::NoPathInformationText},
        {"file:///tmp/IMG%00.dng", -6, app::errors::NoPathInformationText},
    };
    // Every failure shares the app's error domain. Codes separate the size or decoder problem
    // (-2), a directory (-4), a non-file scheme (-5), and a file URI whose path cannot be
    // recovered (-6): another host, a broken escape, or an escaped NUL.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.location);
        platform::Error error;
        EXPECT_FALSE(MyDocument::create()->read(c.location, &error));
        EXPECT_EQ(error.domain, app::errors::Domain);
        EXPECT_EQ(error.code, c.code);
        EXPECT_EQ(error.failureReason, c.reason);
    }
}

// %20 decodes to a space, and the host localhost is accepted like an empty host. The UUID is the
// decoded absolute path, even though the file does not exist.
TEST_F(DocumentTest, FileURIsAndRelativePathsOpenAsAbsolutePaths) {
    const std::string spaced = rawPath("IMG 0002.dng");
    const std::string uris[] = {"file://" + folder_.path().string() + "/IMG%200002.dng",
                                "file://localhost" + folder_.path().string() + "/IMG%200002.dng"};
    for (const auto& uri : uris) {
        auto document = std::make_shared<SpyDocument>();
        ASSERT_TRUE(document->read(uri));
        EXPECT_EQ(document->valueForKey(keys::UUID), Value(spaced));
    }
    const auto cwd = std::filesystem::current_path();
    // A relative path is resolved against the working directory. The directory is restored at once
    // so later tests do not run inside the scratch folder.
    std::filesystem::current_path(folder_.path());
    auto document = std::make_shared<SpyDocument>();
    EXPECT_TRUE(document->read("IMG_0001.dng"));
    std::filesystem::current_path(cwd);
    EXPECT_EQ(document->valueForKey(keys::UUID), Value(rawPath()));
}

// One file, one catalog entry, however its path was typed ("lumivar ./IMG.dng" in a terminal,
// the same file from the browser later); ".." counts from where a symbolic link leads.
TEST_F(DocumentTest, EverySpellingOfAPathKeysTheSameCatalogEntry) {
    namespace fs = std::filesystem;
    // Alias is a symbolic link to Deep/Down, so Alias/.. leads to Deep, not to the scratch folder.
    fs::create_directories(folder_ / "Sub");
    fs::create_directories(folder_ / "Deep" / "Down");
    fs::create_symlink(folder_ / "Deep" / "Down", folder_ / "Alias");
    const std::string folder = folder_.path().string();
    const struct {
        std::string typed;
        std::string key;
    } cases[] = {
        {folder + "/./IMG_0001.dng", rawPath()},
        {folder + "//IMG_0001.dng", rawPath()},
        {folder + "/Sub/../IMG_0001.dng", rawPath()},
        {folder + "/Alias/../IMG_0001.dng", fs::weakly_canonical(folder_ / "Deep" / "IMG_0001.dng").string()},
    };
    // ".", "//" and "Sub/.." collapse to the plain path. The link case keys the path that
    // weakly_canonical gives for Deep/IMG_0001.dng.
    for (const auto& c : cases) {
        auto document = std::make_shared<SpyDocument>();
        EXPECT_TRUE(document->read(c.typed));
        const auto key = document->valueForKey(keys::UUID);
        ASSERT_TRUE(key && key->string()) << c.typed;
        EXPECT_EQ(*key->string(), c.key) << c.typed;
    }
    const auto cwd = fs::current_path();
    // From Sub, "./../IMG_0001.dng" must key the same entry as the absolute path.
    fs::current_path(folder_ / "Sub");
    auto document = std::make_shared<SpyDocument>();
    EXPECT_TRUE(document->read("./../IMG_0001.dng"));
    fs::current_path(cwd);
    EXPECT_EQ(document->valueForKey(keys::UUID), Value(rawPath()));
}

// Settings the catalog could not keep are lost at the next opening: the photographer hears of
// it when the window closes, not never.
TEST_F(DocumentTest, ACatalogThatCannotBeWrittenIsToldOnClose) {
    // A directory put in the catalog file's place can be neither read nor written. Closing then
    // presents one error naming the photo and the catalog. The directory is removed at the end.
    auto catalog = MultiDataStore::sharedMultiDataStore().dataStoreForStore("Catalog");
    const auto file = catalog->catalogFile();
    ASSERT_TRUE(file);
    std::filesystem::create_directories(*file); // in the file's place: neither read nor written
    testsupport::RecordingPresenter presenter;
    auto document = openSpy();
    document->documentIsForDisplay(true);
    ASSERT_TRUE(testsupport::runUntilProcessed(*document));
    document->setValue(Value(1.25), keys::InputEV);
    document->close();
    ASSERT_EQ(presenter.errors.size(), 1u);
    const std::string& reason = presenter.errors[0].failureReason;
    EXPECT_NE(reason.find("IMG_0001.dng"), std::string::npos) << reason;
    EXPECT_NE(reason.find("catalog"), std::string::npos) << reason;
    std::filesystem::remove(*file);
}

// Only a document shown and rendered stores its settings on close. Reopening restores exposure,
// monochrome mix, crop, orientation and both profiles in their stored form.
TEST_F(DocumentTest, CloseStoresOnlyShownDocumentsAndReopeningRestores) {
    auto document = openSpy();
    document->documentIsForDisplay(true);
    ASSERT_TRUE(testsupport::runUntilProcessed(*document));
    document->setValue(Value(1.25), keys::InputEV);
    document->setValue(Value(0.5), keys::MonochromeRed);
    document->cropRectChanged({10, 20, 100, 50});
    document->orientationChanged(8);
    const Value cameraForm = *document->valueForKey(keys::CameraProfile);
    const Value iccForm = *document->valueForKey(keys::IccProfile);
    document->close();

    auto reopened = openSpy();
    EXPECT_EQ(reopened->valueForKey(keys::InputEV), Value(1.25));
    EXPECT_EQ(reopened->valueForKey(keys::MonochromeRed), Value(0.5));
    EXPECT_EQ(reopened->getCropRect(), (Rect{10, 20, 100, 50}));
    EXPECT_EQ(reopened->getOrientation(), 8);
    EXPECT_EQ(reopened->valueForKey(keys::CameraProfile), cameraForm);
    EXPECT_EQ(reopened->valueForKey(keys::IccProfile), iccForm);

    // An export that may release the images leaves the document unshown: no entry is written.
    reopened->documentIsForDisplay(true);
    ASSERT_TRUE(testsupport::runUntilProcessed(*reopened));
    // The catalog's data before the exposure change and export is compared with the file's bytes
    // after close. Equal bytes mean the close wrote no entry.
    const auto catalogFile =
        *MultiDataStore::sharedMultiDataStore().dataStoreForStore("Catalog")->catalogFile();
    const auto before = *MultiDataStore::sharedMultiDataStore().dataStoreForStore("Catalog")->imageDataFile();
    reopened->setValue(Value(-1.0), keys::InputEV);
    platform::Error error;
    EXPECT_TRUE(reopened->exportToURL(folder_ / "out.jpg", app::kTypeJPEG, {0, 0, 0, 0}, true, &error))
        << error.failureReason;
    reopened->close();
    std::ifstream in(catalogFile, std::ios::binary);
    const platform::Data after{std::istreambuf_iterator<char>(in), {}};
    EXPECT_EQ(after, before);
}

// Every pass fails the same way, yet only one error is presented. Each of the two windows is asked
// to close once, and no processed image is announced.
TEST_F(DocumentTest, FailedRenderIsPresentedOnceAndClosesTheWindows) {
    testsupport::RecordingPresenter presenter;
    auto wrapper = std::make_shared<FakeWrapper>();
    wrapper->failDecodes();
    auto document = openSpy(wrapper);
    auto windows = {std::make_shared<FakeWindow>(), std::make_shared<FakeWindow>()};
    for (const auto& w : windows)
        document->addWindowController(w);
    // The counter is set up before display starts, so no notification from this document can slip
    // past it.
    testsupport::NotificationCount processed(platform::notification::NewProcessedImage, document.get());
    document->documentIsForDisplay(true);
    ASSERT_TRUE(testsupport::runMainUntil([&] { return !presenter.errors.empty(); }));
    // A second pass is started after the first error, and the loop waits 300 ms to give it time to
    // fail.
    document->setValue(Value(0.4), keys::InputEV); // another pass fails the same way
    platform::MainQueue::shared().runUntil([] { return false; }, std::chrono::milliseconds(300));
    ASSERT_EQ(presenter.errors.size(), 1u);
    EXPECT_EQ(presenter.errors[0].failureReason, "Fake decode failed");
    for (const auto& w : windows)
        EXPECT_EQ(w->closeRequests, 1);
    EXPECT_EQ(processed.count, 0);
}

} // namespace
