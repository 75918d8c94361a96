// Blown highlights through the window's export at the new document's settings: a lamp and
// bright needles clipped on the sensor, on a warm background under warm light, exported
// as the grey JPEG and read back by libturbojpeg.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/common/AppTables.h"
#include "app/document/MyDocument.h"
#include "platform/MainQueue.h"
#include "settings/Schema.h"
#include "tests/export/JpegTestFiles.h"
#include "tests/support/DocumentHarness.h"
#include "tests/support/SyntheticDng.h"
#include "tests/support/TempHome.h"

namespace fs = std::filesystem;

namespace {

constexpr int kSize = 96;
constexpr double kLampX = 30, kLampY = 34, kLampRadius = 11;

// Raw values before white balance: the lamp and the needles clip in red and green.
testsupport::LinearRgb blownScene(int x, int y) {
    const double dx = x - kLampX, dy = y - kLampY;
    if (dx * dx + dy * dy <= kLampRadius * kLampRadius) return {2.0, 1.7, 0.9};
    // Needles two pixels wide, two pixels apart, running diagonally across the right half.
    if (x >= 54 && x < 78 && y >= 20 && y < 76 && (x + y) % 4 < 2) return {1.6, 1.3, 0.6};
    return {0.22, 0.15, 0.05};
}

struct Grey {
    int width = 0, height = 0;
    std::vector<int> v;
    int at(int x, int y) const { return v[size_t(y) * size_t(width) + size_t(x)]; }
};

Grey greyOf(const jpegtest::DecodedJpeg& jpeg) {
    Grey g{jpeg.width, jpeg.height, std::vector<int>(size_t(jpeg.width) * size_t(jpeg.height))};
    for (size_t i = 0; i < g.v.size(); ++i)
        g.v[i] = (jpeg.rgb[3 * i] + jpeg.rgb[3 * i + 1] + jpeg.rgb[3 * i + 2] + 1) / 3;
    return g;
}

// Pixels darker than all eight neighbours by more than 20 levels.
int isolatedDarkPixels(const Grey& g) {
    int count = 0;
    for (int y = 1; y + 1 < g.height; ++y)
        for (int x = 1; x + 1 < g.width; ++x) {
            int lowest = 255;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    if (dx || dy) lowest = std::min(lowest, g.at(x + dx, y + dy));
            count += lowest - g.at(x, y) > 20;
        }
    return count;
}

} // namespace

// The darkest pixel of the ring just outside the lamp.
int darkestAroundTheLamp(const Grey& g) {
    int rim = 255;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < 50; ++x) {
            const double d = std::hypot(x - kLampX, y - kLampY);
            if (d > kLampRadius + 0.5 && d < kLampRadius + 3) rim = std::min(rim, g.at(x, y));
        }
    return rim;
}

TEST(BlownEdges, SharpeningLeavesNoDarkRimOrDotsAroundClippedAreas) {
    testsupport::TempHome home;
    testsupport::SyntheticDngSpec spec;
    spec.width = spec.height = kSize;
    spec.scene = blownScene;
    spec.asShotNeutral = {{10, 10}, {8, 10}, {4, 10}};
    const auto dng = testsupport::buildSyntheticDng(spec);
    const fs::path file = home.path() / "lamp.dng";
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(dng.data()), std::streamsize(dng.size()));

    auto document = MyDocument::create();
    platform::Error error;
    ASSERT_TRUE(testsupport::showDocument(*document, file.string(),
                                          std::make_shared<testsupport::FakeWindow>(), &error))
        << error.failureReason;
    ASSERT_TRUE(testsupport::runUntilProcessed(*document));
    const auto exported = [&](const std::string& name) {
        const fs::path to = home.path() / name;
        platform::Error failure;
        EXPECT_TRUE(document->exportToURL(to, app::kTypeJPEG, {-1, -1, -1, -1}, false, &failure))
            << failure.failureReason;
        const auto jpeg = jpegtest::decodeJpeg(to);
        return jpeg ? greyOf(*jpeg) : Grey{};
    };
    const Grey sharpened = exported("sharpened.jpg");
    document->setValue(platform::Value(0.0), settings::InputIntensity.c_str());
    const Grey plain = exported("plain.jpg");
    document->close();
    platform::MainQueue::shared().drain();
    ASSERT_EQ(sharpened.width, kSize);
    ASSERT_EQ(plain.width, kSize);

    EXPECT_GE(sharpened.at(int(kLampX), int(kLampY)), 250) << "the lamp is blown";
    // Sharpening digs nothing into what surrounds the lamp, and leaves no dark dots between
    // the needles; what the decode gives the edge is the same with it and without.
    const int rim = darkestAroundTheLamp(sharpened), plainRim = darkestAroundTheLamp(plain);
    RecordProperty("rim", rim);
    RecordProperty("rim unsharpened", plainRim);
    EXPECT_GE(rim, plainRim - 2);
    EXPECT_EQ(isolatedDarkPixels(sharpened), 0);
    EXPECT_EQ(isolatedDarkPixels(plain), 0);
}
