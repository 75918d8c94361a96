// The raw combine stage: the HSV blend of master and alternate, border strips, the pixel
// probe and the thumbnail.
#include <gtest/gtest.h>

#include <vector>

#include "pipeline/RawCombineTiledEngine.h"
#include "settings/Schema.h"
#include "tests/tiling/StageSource.h"

namespace {

using Rgb = std::array<uint16_t, 3>;

// Holds two renderings as interleaved RGB, three samples per pixel in row-major order, each built
// by calling a function of (x, y) for every pixel; the alternate stays empty when no alternate
// function is given.
struct Renderings : DemosaicedRenderings {
    uint16_t width, height;
    std::vector<uint16_t> master, alternate;

    // Walks y in the outer loop and x in the inner one, so sample c of pixel (x, y) lands at index
    // (y * w + x) * 3 + c; a 3 x 2 picture gives 18 samples per rendering.
    Renderings(uint16_t w, uint16_t h, const std::function<Rgb(int32_t, int32_t)>& m,
               const std::function<Rgb(int32_t, int32_t)>& a)
        : width(w), height(h) {
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                const Rgb p = m(x, y);
                master.insert(master.end(), p.begin(), p.end());
                // A null alternate function leaves the alternate vector empty, which
                // holdRenderings then reports as a null pointer, the case
                // WithoutAlternateTheWeightsDoNothing relies on.
                if (!a) continue;
                const Rgb q = a(x, y);
                alternate.insert(alternate.end(), q.begin(), q.end());
            }
    }
    // Each view pairs an owner with a pointer; with the owner left empty, the pointers stay valid
    // only as long as this object and its vectors do, so nothing is reallocated between
    // construction and a run.
    Held holdRenderings() override {
        // Views that share this object's vectors rather than copies of them.
        const std::shared_ptr<const uint16_t[]> none;
        // An empty alternate is handed on as nullptr rather than as the data() of an empty vector,
        // so the engine sees no alternate at all.
        return {width, height, {none, master.data()}, {none, alternate.empty() ? nullptr : alternate.data()}};
    }
    // No profile is given for the renderings.
    std::shared_ptr<BufferProfile> renderingsProfile() override { return nullptr; }
};

// Builds an engine the size of the renderings, with edges not ignored, the same border on all
// sides (0 by default), and the two weights passed as the ArtifactSuppression and
// ChromaArtifactSuppression settings.
std::shared_ptr<RawCombineTiledEngine> combine(std::shared_ptr<Renderings> raw, double luma, double chroma,
                                               int32_t border = 0) {
    auto engine = std::make_shared<RawCombineTiledEngine>(
        platform::Size{double(raw->width), double(raw->height)}, "", false);
    engine->setIgnoreEdges(false);
    engine->setVerticalBorder(border);
    engine->setHorizontalBorder(border);
    engine->setRawImage(raw);
    engine->setParameters(std::nullopt,
                          {{settings::ArtifactSuppression.c_str(), platform::Value(luma)},
                           {settings::ChromaArtifactSuppression.c_str(), platform::Value(chroma)}});
    return engine;
}

// Runs over TileRegion::null(), used throughout these tests for the whole picture, and gives the
// output buffer, or null when no process comes back.
std::shared_ptr<ImageBuffer> run(RawCombineTiledEngine& engine) {
    auto process = engine.runProcessToCompletion(TileRegion::null());
    return process ? process->buffer : nullptr;
}

// Each colour channel may differ from the wanted value by at most 1, but the fourth sample must be
// exactly 65535, fully opaque, whatever the weights.
void expectNear(const StageSource::Pixel& got, const Rgb& want, const char* what) {
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(got[c], want[c], 1) << what << " channel " << c;
    EXPECT_EQ(got[3], 65535) << what;
}

} // namespace

TEST(RawCombineTiledEngine, BlendsInHsv) {
    // Every case is a uniform picture, so one probed pixel stands for all of them; the last case's
    // weights of 7 and -3 are clamped to 1 and 0, which is why it expects exactly what the
    // luma-only case does.
    struct Case {
        const char* what;
        Rgb master, alternate;
        double luma, chroma;
        Rgb expected;
    } cases[] = {
        {"both weights 0 give the master",
         {40000, 20000, 1234},
         {100, 60000, 900},
         0,
         0,
         {40000, 20000, 1234}},
        // Value 0.8 from the alternate; hue 0 and saturation 0.5 from the master.
        {"luma only", {32768, 16384, 16384}, {52428, 52428, 52428}, 1, 0, {52428, 26214, 26214}},
        // Hue 0.2 and 5.9 meet across the wrap: 6.05 becomes 0.05.
        {"hue across the wrap", {65535, 13107, 0}, {65535, 0, 6554}, 0, 0.5, {65535, 3276, 0}},
        // Saturation halfway between grey and full.
        {"chroma only", {65535, 0, 0}, {65535, 65535, 65535}, 0, 0.5, {65535, 32767, 32767}},
        {"weights are limited to 1",
         {32768, 16384, 16384},
         {52428, 52428, 52428},
         7,
         -3,
         {52428, 26214, 26214}},
    };
    for (const Case& c : cases) {
        // A 3 x 2 picture where every pixel returns the case's two colours.
        auto raw = std::make_shared<Renderings>(
            3, 2, [&](int32_t, int32_t) { return c.master; }, [&](int32_t, int32_t) { return c.alternate; });
        auto engine = combine(raw, c.luma, c.chroma);
        auto out = run(*engine);
        ASSERT_TRUE(out) << c.what;
        // (2, 1) is the bottom-right pixel of the 3 x 2 picture.
        expectNear(pixelAt(*out, 2, 1), c.expected, c.what);
    }
}

// Weights of 0 or 1 on both sides hand one rendering on untouched, every sample of it.
TEST(RawCombineTiledEngine, WholeWeightsPassOneRenderingOnExactly) {
    // Each channel varies with x and y in a different way, so taking a sample from the wrong
    // rendering or the wrong pixel shows up; the largest value here, 63 * 1021 + 63 * 7 = 64764,
    // still fits in 16 bits.
    const auto master = [](int32_t x, int32_t y) {
        return Rgb{uint16_t(x * 1021 + y * 7), uint16_t(65535 - x * 977), uint16_t(y * 1009 + 1)};
    };
    const auto alternate = [](int32_t x, int32_t y) {
        return Rgb{uint16_t(y * 1013), uint16_t(x * 991 + 3), uint16_t(65535 - x * y * 13)};
    };
    const struct {
        double luma, chroma;
        bool takesAlternate;
    } cases[] = {{0, 0, false}, {1, 1, true}};
    for (const auto& c : cases) {
        auto raw = std::make_shared<Renderings>(64, 64, master, alternate);
        auto out = run(*combine(raw, c.luma, c.chroma));
        ASSERT_TRUE(out);
        // Counts mismatched pixels with no tolerance at all, unlike expectNear, because whole
        // weights must copy samples rather than round-trip them through HSV.
        int wrong = 0;
        for (int32_t y = 0; y < 64; ++y)
            for (int32_t x = 0; x < 64; ++x) {
                const Rgb want = c.takesAlternate ? alternate(x, y) : master(x, y);
                const auto got = pixelAt(*out, x, y);
                // The comparison yields a bool, which adds 1 for each wrong pixel.
                wrong += got[0] != want[0] || got[1] != want[1] || got[2] != want[2] || got[3] != 65535;
            }
        EXPECT_EQ(wrong, 0) << c.luma << " " << c.chroma;
    }
}

// Both weights are 1, but with no alternate the master must come through within 1 anyway.
TEST(RawCombineTiledEngine, WithoutAlternateTheWeightsDoNothing) {
    auto raw = std::make_shared<Renderings>(
        4, 4,
        [](int32_t x, int32_t y) {
            return Rgb{uint16_t(1000 * x), uint16_t(20000 + 1000 * y), 300};
        },
        nullptr);
    auto out = run(*combine(raw, 1, 1));
    ASSERT_TRUE(out);
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 4; ++x)
            expectNear(pixelAt(*out, x, y), {uint16_t(1000 * x), uint16_t(20000 + 1000 * y), 300},
                       "no alternate");
}

// Tiles take the alternate and the 8-pixel strips the master, across tile seams.
TEST(RawCombineTiledEngine, ManyTilesAndBorderStrips) {
    // 1100 x 700 is large enough to take many tiles, so seams between tiles are crossed many
    // times.
    const auto master = [](int32_t x, int32_t y) { return Rgb{uint16_t(x * 50), uint16_t(y * 90), 30000}; };
    const auto alternate = [](int32_t x, int32_t y) {
        // x * y reaches 1099 * 699 here, so it is reduced modulo 65536 to fit a sample.
        return Rgb{uint16_t(65535 - x * 40), uint16_t(y * 60), uint16_t(x * y % 65536)};
    };
    auto raw = std::make_shared<Renderings>(1100, 700, master, alternate);
    auto engine = combine(raw, 1, 1, 8);
    auto out = run(*engine);
    ASSERT_TRUE(out);
    int64_t wrong = 0;
    for (int32_t y = 0; y < 700; ++y)
        for (int32_t x = 0; x < 1100; ++x) {
            // With an 8-pixel border the strips are x < 8, y < 8, x >= 1100 - 8 = 1092 and y >=
            // 700 - 8 = 692; only those pixels should keep the master under weights of 1.
            const bool band = x < 8 || y < 8 || x >= 1092 || y >= 692;
            const Rgb want = band ? master(x, y) : alternate(x, y);
            const auto got = pixelAt(*out, x, y);
            for (int c = 0; c < 3; ++c)
                if (std::abs(int(got[c]) - int(want[c])) > 1 && wrong++ < 5)
                    ADD_FAILURE() << "pixel " << x << "," << y << " channel " << c;
        }
    EXPECT_EQ(wrong, 0);
    // The output buffer must be owned by the engine that made it.
    EXPECT_EQ(out->bufferOwner(), engine.get());
}

// A master developed only in its frame serves whole weights exactly; once the weights move
// off whole, the tiles inside are not made from it.
TEST(RawCombineTiledEngine, AFramedMasterIsReadOnlyInTheBorderStrips) {
    // Marks the master as valid only in an 8-pixel frame; the test's master function returns black
    // everywhere inside that frame, so any tile that reads the master inside shows up.
    struct Framed : Renderings {
        using Renderings::Renderings;
        Held holdRenderings() override {
            Held held = Renderings::holdRenderings();
            held.masterFrame = 8;
            return held;
        }
    };
    const auto master = [](int32_t x, int32_t y) {
        const bool inFrame = x < 8 || y < 8 || x >= 592 || y >= 392;
        return inFrame ? Rgb{uint16_t(x * 50), uint16_t(y * 90), 30000} : Rgb{0, 0, 0};
    };
    const auto alternate = [](int32_t x, int32_t y) { return Rgb{uint16_t(x * 40), uint16_t(y * 60), 1000}; };
    auto raw = std::make_shared<Framed>(600, 400, master, alternate);
    auto engine = combine(raw, 1, 1, 8);
    auto out = run(*engine);
    ASSERT_TRUE(out);
    // Probes the top-left corner, the left strip, the bottom strip (399 >= 392), the middle, and
    // (8, 8), the first pixel inside the frame; equality is exact because the weights are whole.
    for (const auto& [x, y] : {std::pair{0, 0}, {7, 200}, {300, 399}, {300, 200}, {8, 8}}) {
        const bool inFrame = x < 8 || y < 8 || x >= 592 || y >= 392;
        const auto got = pixelAt(*out, x, y);
        const Rgb want = inFrame ? master(x, y) : alternate(x, y);
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(got[c], want[c]) << x << "," << y << " channel " << c;
    }
    // A luma weight of 0.5 is no longer whole, so the tiles inside would have to blend with a
    // master that only holds zeros there.
    engine->setParameters(std::nullopt,
                          {{settings::ArtifactSuppression.c_str(), platform::Value(0.5)},
                           {settings::ChromaArtifactSuppression.c_str(), platform::Value(1.0)}});
    out = run(*engine);
    ASSERT_TRUE(out);
    // Made from the frame's zeros, it would be half the alternate.
    EXPECT_GT(std::abs(int(pixelAt(*out, 300, 200)[0]) - alternate(300, 200)[0] / 2), 2);
    // The border strip still shows the master after the change.
    expectNear(pixelAt(*out, 3, 3), master(3, 3), "border strip");
}

TEST(RawCombineTiledEngine, RenderingsOfAnotherSizeAreNotRead) {
    // Renderings of 4 x 4 are given to an engine sized 64 x 64.
    auto raw = std::make_shared<Renderings>(
        4, 4,
        [](int32_t, int32_t) {
            return Rgb{9, 9, 9};
        },
        nullptr);
    auto engine = std::make_shared<RawCombineTiledEngine>(platform::Size{64, 64}, "", false);
    engine->setRawImage(raw);
    auto out = run(*engine);
    ASSERT_TRUE(out);
    // A run still succeeds, and (63, 63), far outside the 4 x 4 renderings, comes out as 0 instead
    // of holding values from them.
    EXPECT_EQ(pixelAt(*out, 63, 63)[0], 0);
}

TEST(RawCombineTiledEngine, PixelProbeAveragesThePatch) {
    auto raw = std::make_shared<Renderings>(
        20, 20,
        [](int32_t x, int32_t) {
            // Red steps from 0 to 65535 at x = 10; green is a constant 13107, which is 0.2 of
            // 65535, and blue is full.
            return Rgb{uint16_t(x < 10 ? 0 : 65535), 13107, 65535};
        },
        nullptr);
    auto engine = combine(raw, 0, 0);
    std::array<double, 4> values{};
    // The probe has nothing to read before the first run and reports false.
    EXPECT_FALSE(engine->getPixelValues(5, 5, 4, values)); // nothing rendered yet
    ASSERT_TRUE(run(*engine));
    ASSERT_TRUE(engine->getPixelValues(10, 10, 4, values));
    EXPECT_NEAR(values[0], 0.5, 0.01); // half of the patch on each side of the step
    EXPECT_NEAR(values[1], 0.2, 1e-3);
    // The fourth value is the opaque alpha, read as 1.0 on the probe's 0-to-1 scale.
    EXPECT_NEAR(values[3], 1.0, 1e-9);
    // A point outside the 20 x 20 picture also reports false.
    EXPECT_FALSE(engine->getPixelValues(500, 500, 4, values));
}

TEST(RawCombineTiledEngine, ThumbnailHasAtMost512PixelsAcross) {
    // Only the thumbnail's size is checked here, so a flat colour is enough.
    auto raw = std::make_shared<Renderings>(
        1000, 750,
        [](int32_t, int32_t) {
            return Rgb{1, 2, 3};
        },
        nullptr);
    auto engine = combine(raw, 0, 0);
    // No thumbnail exists before a run.
    EXPECT_EQ(engine->getThumbnail(false), nullptr);
    ASSERT_TRUE(run(*engine));
    auto thumb = engine->getThumbnail(false);
    ASSERT_TRUE(thumb);
    EXPECT_EQ(thumb->imageWidth(), 512);
    // The 1000-pixel width is scaled down to 512, and the height keeps the aspect ratio: 750 * 512
    // / 1000 = 384.
    EXPECT_EQ(thumb->imageHeight(), 384);
    // A run with nothing left to do (an export's) keeps it; a change makes it again.
    ASSERT_TRUE(run(*engine));
    EXPECT_EQ(engine->getThumbnail(false), thumb);
    // These are the same weights the engine already has, yet the test expects setting them to be
    // enough for the next run to build a new thumbnail.
    engine->setParameters(std::nullopt,
                          {{settings::ArtifactSuppression.c_str(), platform::Value(0.0)},
                           {settings::ChromaArtifactSuppression.c_str(), platform::Value(0.0)}});
    ASSERT_TRUE(run(*engine));
    EXPECT_NE(engine->getThumbnail(false), thumb);
}

// Tiles never ask the image themselves (asking may decode), and pixels the image has freed
// live on only while a run reads them.
TEST(RawCombineTiledEngine, HoldsTheRenderingsForOneRun) {
    // Owns its master through a shared_ptr whose use_count shows whether the engine still holds
    // it; the () zero-fills the samples, and no alternate is given.
    struct Counted : DemosaicedRenderings {
        int asked = 0;
        std::shared_ptr<uint16_t[]> master{new uint16_t[1100 * 700 * 3]()};
        Held holdRenderings() override {
            ++asked;
            return {1100, 700, master, nullptr};
        }
        std::shared_ptr<BufferProfile> renderingsProfile() override { return nullptr; }
    };
    auto raw = std::make_shared<Counted>();
    auto engine = std::make_shared<RawCombineTiledEngine>(platform::Size{1100, 700}, "", false);
    engine->setIgnoreEdges(false);
    engine->setVerticalBorder(8);
    engine->setHorizontalBorder(8);
    engine->setRawImage(raw);
    ASSERT_TRUE(run(*engine));
    // The renderings are asked for once in a run, although 1100 x 700 is split into many tiles.
    EXPECT_EQ(raw->asked, 1);
    // Once the run ends, only this object still holds the master.
    EXPECT_EQ(raw->master.use_count(), 1);
}

// The alternate costs a demosaicing of its own: a run whose weights give it no say asks for
// the master alone, and one weight above zero brings the alternate back.
TEST(RawCombineTiledEngine, AsksForTheAlternateOnlyWhenItWeighs) {
    // Counts which of the three hold methods the engine calls on a run.
    struct Asked : Renderings {
        using Renderings::Renderings;
        int both = 0, masterOnly = 0, framed = 0;
        Held holdRenderings() override {
            ++both;
            return Renderings::holdRenderings();
        }
        Held holdRenderingsWithMasterFrame(uint16_t frame) override {
            ++framed;
            // The frame the engine asks for is expected to be 8 with the border set to kBorder.
            EXPECT_EQ(frame, 8);
            return Renderings::holdRenderings();
        }
        Held holdMaster() override {
            ++masterOnly;
            Held held = Renderings::holdRenderings();
            // Drops the alternate view, so the result carries the master alone.
            held.alternate.reset();
            return held;
        }
    };
    // A grey master and a red alternate, so reading the alternate by mistake would change the
    // colour.
    const auto grey = [](int32_t, int32_t) { return Rgb{30000, 30000, 30000}; };
    const auto red = [](int32_t, int32_t) { return Rgb{60000, 1000, 1000}; };
    // Whole weights read the master only in the border strips.
    struct Case {
        double luma, chroma;
        int both, masterOnly, framed;
    } cases[] = {{0, 0, 0, 1, 0}, {0.5, 0, 1, 0, 0}, {0, 0.25, 1, 0, 0}, {1, 0.5, 1, 0, 0}, {1, 1, 0, 0, 1}};
    for (const Case& c : cases) {
        auto raw = std::make_shared<Asked>(4, 4, grey, red);
        auto engine = combine(raw, c.luma, c.chroma, RawCombineTiledEngine::kBorder);
        auto out = run(*engine);
        ASSERT_TRUE(out);
        EXPECT_EQ(raw->both, c.both) << c.luma << " " << c.chroma;
        EXPECT_EQ(raw->masterOnly, c.masterOnly) << c.luma << " " << c.chroma;
        EXPECT_EQ(raw->framed, c.framed) << c.luma << " " << c.chroma;
        // The engine's decode goes by the same rules.
        const platform::Dictionary weights{
            {settings::ArtifactSuppression.c_str(), platform::Value(c.luma)},
            {settings::ChromaArtifactSuppression.c_str(), platform::Value(c.chroma)}};
        // readsAlternate must be true exactly when a run asked for both renderings, whether whole
        // or framed.
        EXPECT_EQ(RawCombineTiledEngine::readsAlternate(weights), c.both + c.framed == 1);
        // masterFrameFor gives 8 only for the framed case and 0 otherwise.
        EXPECT_EQ(RawCombineTiledEngine::masterFrameFor(weights), c.framed ? 8 : 0);
        // With the master alone, the output at an inner pixel is the grey master.
        if (c.masterOnly) expectNear(pixelAt(*out, 1, 1), {30000, 30000, 30000}, "the master alone");
    }
}
