// The five-weight mix acts on real photos of cameras whose colours come from the fallback
// matrix: red or blue at 2 instead of 1 moves the grey JPEG the window exports, measured as
// the mean absolute change of its 8-bit values (read back by libturbojpeg).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/common/AppTables.h"
#include "app/document/MyDocument.h"
#include "platform/MainQueue.h"
#include "settings/Schema.h"
#include "tests/export/JpegTestFiles.h"
#include "tests/support/DocumentHarness.h"
#include "tests/support/Samples.h"
#include "tests/support/TempHome.h"

namespace fs = std::filesystem;

namespace {

// Mean absolute difference of two decoded JPEGs of one size, in 8-bit levels; -1 otherwise.
double meanChange(const jpegtest::DecodedJpeg& a, const jpegtest::DecodedJpeg& b) {
    if (a.rgb.size() != b.rgb.size() || a.rgb.empty()) return -1;
    double sum = 0;
    for (size_t i = 0; i < a.rgb.size(); ++i)
        sum += std::abs(int(a.rgb[i]) - int(b.rgb[i]));
    return sum / double(a.rgb.size());
}

} // namespace

TEST(CameraColourMix, RedAndBlueWeightsMoveTheExportOfFallbackCameras) {
    struct Case {
        const char* name;
        double red, blue; // least mean change for the weight at 2, in levels
    };
    // The D30 was set to automatic white balance, which the decoder's own balance over the
    // whole frame stands for: the tree under lamp light comes out dark and nearly neutral
    // (2087.6 K, tint -49.8), where the camera's own rendering kept it warm.
    const Case cases[] = {
        {"PowerShotG2_CRW_0304.CRW", 5, 5},
        {"EOS_D30.CRW", 2, 4},
        {"RAW_CANON_G1.CRW", 5, 5},
    };
    for (const Case& c : cases) {
        LV_REQUIRE_SAMPLE(c.name);
        testsupport::TempHome home;
        const fs::path file = home.path() / c.name;
        fs::copy_file(testsupport::samplePath(c.name), file);
        auto document = MyDocument::create();
        platform::Error error;
        ASSERT_TRUE(testsupport::showDocument(*document, file.string(),
                                              std::make_shared<testsupport::FakeWindow>(), &error))
            << error.failureReason;
        ASSERT_TRUE(testsupport::runUntilProcessed(*document)) << c.name;
        int exports = 0;
        const auto exported = [&](double red, double blue) {
            document->setValue(platform::Value(red), settings::MonochromeRed.c_str());
            document->setValue(platform::Value(blue), settings::MonochromeBlue.c_str());
            const fs::path to = home.path() / ("mix" + std::to_string(exports++) + ".jpg");
            platform::Error failure;
            EXPECT_TRUE(document->exportToURL(to, app::kTypeJPEG, {-1, -1, -1, -1}, false, &failure))
                << failure.failureReason;
            return jpegtest::decodeJpeg(to).value_or(jpegtest::DecodedJpeg{});
        };
        const jpegtest::DecodedJpeg plain = exported(1, 1);
        ASSERT_FALSE(plain.rgb.empty()) << c.name;
        const double red = meanChange(plain, exported(2, 1)), blue = meanChange(plain, exported(1, 2));
        RecordProperty(std::string(c.name) + " red", std::to_string(red));
        RecordProperty(std::string(c.name) + " blue", std::to_string(blue));
        EXPECT_GE(red, c.red) << c.name;
        EXPECT_GE(blue, c.blue) << c.name;
        document->close();
        platform::MainQueue::shared().drain();
    }
}
