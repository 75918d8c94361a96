// Every control of the editing window changes what an export of a real photo holds: each
// setting of the schema is moved from its default to each end of its range on the PowerShot
// G2 file and exported as the Export pane chooses, or the window must offer no control for it.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QSlider>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <vector>

#include "app/common/AppTables.h"
#include "app/common/WindowCommands.h"
#include "app/document/MyDocument.h"
#include "app/editing/EditingWindow.h"
#include "display/TiledImageView.h"
#include "platform/UserDefaults.h"
#include "settings/Schema.h"
#include "tests/app/qtsupport/WindowTestSupport.h"
#include "tests/support/DocumentHarness.h"
#include "tests/support/Samples.h"
#include "tests/support/TempHome.h"

namespace fs = std::filesystem;

namespace {

using platform::Value;

constexpr const char* kSample = "PowerShotG2_CRW_0304.CRW";

std::vector<char> bytesOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The first channel of an uncompressed little-endian 16-bit RGB TIFF in one strip, as the
// TIFF export writes it (the three channels are equal); empty for anything else.
std::vector<uint16_t> tiffGrey(const std::vector<char>& file) {
    const auto at = [&](size_t offset, int size) {
        uint32_t v = 0;
        for (int k = size - 1; k >= 0; --k)
            v = (v << 8) | uint8_t(offset + size_t(k) < file.size() ? file[offset + size_t(k)] : 0);
        return v;
    };
    if (file.size() < 8 || at(0, 2) != 0x4949) return {};
    const uint32_t directory = at(4, 4);
    uint32_t width = 0, height = 0, offset = 0, compression = 0;
    for (uint32_t i = 0, n = at(directory, 2); i < n; ++i) {
        const size_t entry = directory + 2 + 12 * size_t(i);
        const uint32_t tag = at(entry, 2), type = at(entry + 2, 2);
        const uint32_t value = at(entry + 8, type == 3 ? 2 : 4);
        if (tag == 256) width = value;
        if (tag == 257) height = value;
        if (tag == 259) compression = value;
        if (tag == 273 && at(entry + 4, 4) == 1) offset = value;
    }
    if (compression != 1 || !offset || size_t(offset) + size_t(width) * height * 6 > file.size()) return {};
    std::vector<uint16_t> grey(size_t(width) * height);
    for (size_t p = 0; p < grey.size(); ++p)
        grey[p] = uint16_t(at(offset + 6 * p, 2));
    return grey;
}

// The two ends a control can be moved to: its range, both states of a check box, the first
// and last entry of a pop-up that holds an index. None for a pop-up of profiles (a list, not
// a range).
std::optional<std::pair<Value, Value>> endsOf(const settings::Setting& setting, QWidget* control) {
    if (setting.range) return std::pair{Value(setting.range->minimum), Value(setting.range->maximum)};
    if (qobject_cast<QAbstractButton*>(control)) return std::pair{Value(false), Value(true)};
    if (auto* popup = qobject_cast<QComboBox*>(control); popup && setting.type == settings::Type::Number)
        return std::pair{Value(int64_t(0)), Value(int64_t(popup->count() - 1))};
    return std::nullopt;
}

} // namespace

TEST(EveryControlActs, EachEndOfEveryControlChangesTheExport) {
    LV_REQUIRE_SAMPLE(kSample);
    windowtest::app();
    testsupport::TempHome home;
    // The knee's sliders are shown when the preference is on, as it is by default.
    platform::UserDefaults::standard().setBool(true, "enableCinematic");
    const fs::path file = home.path() / kSample;
    fs::copy_file(testsupport::samplePath(kSample), file);
    auto document = MyDocument::create();
    platform::Error error;
    ASSERT_TRUE(document->read(file.string(), &error)) << error.failureReason;
    QPointer<EditingWindow> window = EditingWindow::makeWindowControllers(document);
    ASSERT_TRUE(
        windowtest::waitFor([&] { return window->imageView()->isVisible(); }, std::chrono::minutes(3)));

    int exports = 0;
    const auto exported = [&] {
        const int64_t selection = document->valueForKey(settings::ExportFileType.c_str())->int64Value();
        const auto type = window_commands::typeForExportSelection(selection);
        const fs::path to = home.path() / ("export" + std::to_string(exports++) + "." +
                                           std::string(window_commands::extensionForType(type)));
        platform::Error failure;
        EXPECT_TRUE(document->exportToURL(to, type, {-1, -1, -1, -1}, false, &failure))
            << failure.failureReason;
        return bytesOf(to);
    };
    const std::vector<char> reference = exported();
    ASSERT_FALSE(reference.empty());
    // Exports of the same settings are the same bytes: a difference below is the setting's.
    ASSERT_EQ(exported(), reference);

    std::vector<std::string> withControl, withoutControl;
    for (const settings::Setting* setting : settings::kAll) {
        QWidget* control = window->findChild<QWidget*>(setting->c_str());
        if (!control) {
            withoutControl.emplace_back(setting->key);
            continue;
        }
        const auto ends = endsOf(*setting, control);
        if (!ends) continue;
        withControl.emplace_back(setting->key);
        const std::optional<Value> before = document->valueForKey(setting->c_str());
        ASSERT_TRUE(before) << setting->key << " has no value to start from";
        // Where the setting applies only together with another: the knee's low end acts
        // while the high end is above its default.
        const bool kneeLow = *setting == settings::InputKneeLow;
        if (kneeLow) document->setValue(Value(6.0), settings::InputKneeHigh.c_str());
        const std::vector<char> start = kneeLow ? exported() : reference;
        for (const Value& end : {ends->first, ends->second}) {
            if (end.doubleValue() == before->doubleValue()) continue; // the default is this end
            document->setValue(end, setting->c_str());
            EXPECT_NE(exported(), start) << setting->key << " at " << end.doubleValue() << " changes nothing";
        }
        document->setValue(*before, setting->c_str());
        if (kneeLow) document->setValue(Value(3.5), settings::InputKneeHigh.c_str());
    }
    // The table covered the window's controls, and the settings nothing reads have none.
    EXPECT_GE(withControl.size(), 24u);
    for (const settings::Setting* unread : {&settings::KodakProcessing, &settings::IRUVSensor})
        EXPECT_NE(std::find(withoutControl.begin(), withoutControl.end(), unread->key), withoutControl.end())
            << unread->key;
    window->close();
    windowtest::waitFor([] { return false; }, std::chrono::milliseconds(50));
}

// Saturation on the real file, through the TIFF export: at 0 the red weight no longer matters,
// at 2 its effect grows by half at least (twice before the tone curve and clipping), and back
// at 1 the export is what it was, byte for byte.
TEST(EveryControlActs, SaturationScalesWhatTheRedWeightDoes) {
    LV_REQUIRE_SAMPLE(kSample);
    testsupport::TempHome home;
    const fs::path file = home.path() / kSample;
    fs::copy_file(testsupport::samplePath(kSample), file);
    auto document = MyDocument::create();
    platform::Error error;
    ASSERT_TRUE(testsupport::showDocument(*document, file.string(),
                                          std::make_shared<testsupport::FakeWindow>(), &error))
        << error.failureReason;
    ASSERT_TRUE(testsupport::runUntilProcessed(*document));
    int exports = 0;
    const auto exported = [&](double saturation, double red) {
        document->setValue(Value(saturation), settings::InputSaturation.c_str());
        document->setValue(Value(red), settings::MonochromeRed.c_str());
        const fs::path to = home.path() / ("saturation" + std::to_string(exports++) + ".tif");
        platform::Error failure;
        EXPECT_TRUE(document->exportToURL(to, app::kTypeTIFF, {-1, -1, -1, -1}, false, &failure))
            << failure.failureReason;
        return bytesOf(to);
    };
    const auto difference = [](const std::vector<uint16_t>& a, const std::vector<uint16_t>& b) {
        double sum = 0;
        int most = 0;
        for (size_t p = 0; p < a.size(); ++p) {
            const int d = std::abs(int(a[p]) - int(b[p]));
            sum += d;
            most = std::max(most, d);
        }
        return std::pair{sum / double(std::max<size_t>(a.size(), 1)), most};
    };
    const std::vector<char> plain = exported(1, 1);
    const std::vector<uint16_t> red1 = tiffGrey(plain), red2 = tiffGrey(exported(1, 2));
    ASSERT_FALSE(red1.empty());
    ASSERT_EQ(red1.size(), red2.size());
    const double today = difference(red1, red2).first;
    ASSERT_GT(today, 50) << "the red weight must show on this file";

    const auto [meanAtZero, mostAtZero] = difference(tiffGrey(exported(0, 1)), tiffGrey(exported(0, 2)));
    EXPECT_LE(mostAtZero, 1) << "mean " << meanAtZero;
    const double doubled = difference(tiffGrey(exported(2, 1)), tiffGrey(exported(2, 2))).first;
    EXPECT_GE(doubled, 1.5 * today) << "today " << today;
    RecordProperty("meanChangeAt1", std::to_string(today));
    RecordProperty("meanChangeAt2", std::to_string(doubled));
    RecordProperty("largestChangeAt0", mostAtZero);

    // Back at 1 the export is the first one, byte for byte (at 1 the output stage's matrix is
    // the one without the setting, bit for bit: ComputeMatrixAndLUT's own test).
    EXPECT_EQ(exported(1, 1), plain);
    document->close();
    platform::MainQueue::shared().drain();
}
