// Cameras without a matrix in the colour table develop in colour through the fallback
// matrix, measured against the camera's own preview.
#include <gtest/gtest.h>

#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "raw/road/DCRaw.h"
#include "tests/support/Samples.h"

namespace {

struct Developed {
    std::vector<uint16_t> pixels; // four values a pixel, linear ProPhoto
    int width = 0, height = 0;
    std::vector<uint8_t> preview; // the camera's JPEG, as RGB
    int preview_width = 0, preview_height = 0;
};

std::vector<uint8_t> decode_jpeg(const std::vector<unsigned char>& jpeg, int& width, int& height) {
    tjhandle tj = tjInitDecompress();
    int subsampling = 0, colourspace = 0;
    std::vector<uint8_t> rgb;
    if (tjDecompressHeader3(tj, jpeg.data(), jpeg.size(), &width, &height, &subsampling, &colourspace) == 0) {
        rgb.resize(size_t(width) * height * 3);
        if (tjDecompress2(tj, jpeg.data(), jpeg.size(), rgb.data(), width, 0, height, TJPF_RGB, 0) != 0)
            rgb.clear();
    }
    tjDestroy(tj);
    return rgb;
}

// The master rendering as the raw wrapper asks for it, and the camera's embedded preview.
void develop(const char* name, Developed& d) {
    LV_REQUIRE_SAMPLE(name);
    std::scoped_lock lock(DCRaw::decodeLock());
    DCRaw decoder;
    decoder.setOutputColorSpace(4);
    decoder.setRecoverHighlights(true);
    const std::string path = testsupport::samplePath(name).string();
    ASSERT_TRUE(decoder.loadFile(path, nullptr)) << decoder.dcStatus();
    const raw::DecoderState& s = DCRaw::state();
    std::vector<unsigned char> jpeg(s.thumbnail_length);
    std::ifstream in(path, std::ios::binary);
    in.seekg(std::streamoff(s.thumbnail_offset));
    in.read(reinterpret_cast<char*>(jpeg.data()), std::streamsize(jpeg.size()));
    d.preview = decode_jpeg(jpeg, d.preview_width, d.preview_height);
    ASSERT_FALSE(d.preview.empty()) << name << ": no preview";
    uint16_t* buffer = nullptr;
    uint16_t w = 0, h = 0;
    const bool ok = decoder.processFileAndCreateBuffer(path, &buffer, 0, &w, &h);
    if (ok) d.pixels.assign(buffer, buffer + size_t(w) * h * 4);
    std::free(buffer);
    ASSERT_TRUE(ok) << decoder.dcStatus();
    d.width = w;
    d.height = h;
}

double decode_srgb(double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); }
double encode_srgb(double v) {
    v = std::clamp(v, 0.0, 1.0);
    return v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
}

// Linear sRGB from linear ProPhoto (D65 white on both, as the decoder's output).
void srgb_from_prophoto(const uint16_t* p, double out[3]) {
    static const double m[3][3] = {
        {1.5911, -0.4853, -0.1058}, {-0.1452, 1.1925, -0.0474}, {-0.0159, -0.0826, 1.0985}};
    for (int i = 0; i < 3; ++i)
        out[i] = (m[i][0] * p[0] + m[i][1] * p[1] + m[i][2] * p[2]) / 65535.0;
}

double luminance(const double rgb[3]) { return 0.2126 * rgb[0] + 0.7152 * rgb[1] + 0.0722 * rgb[2]; }

// Mean chroma (largest minus smallest channel of display sRGB, 0..1) of a linear sRGB image
// brought to a given mean luminance, so that exposure does not count.
double mean_chroma(const std::vector<double>& linear, double target_luminance) {
    double mean = 0;
    const size_t n = linear.size() / 3;
    for (size_t i = 0; i < n; ++i)
        mean += luminance(&linear[3 * i]) / double(n);
    const double gain = mean > 0 ? target_luminance / mean : 1;
    double chroma = 0;
    for (size_t i = 0; i < n; ++i) {
        double e[3];
        for (int c = 0; c < 3; ++c)
            e[c] = encode_srgb(linear[3 * i + c] * gain);
        chroma += (*std::max_element(e, e + 3) - *std::min_element(e, e + 3)) / double(n);
    }
    return chroma;
}

// Developed chroma over the preview's, both measured the same way at the preview's exposure.
double chroma_ratio(const Developed& d) {
    std::vector<double> preview(d.preview.size()), developed(size_t(d.width) * d.height * 3);
    for (size_t i = 0; i < d.preview.size(); ++i)
        preview[i] = decode_srgb(d.preview[i] / 255.0);
    for (size_t i = 0; i < size_t(d.width) * d.height; ++i)
        srgb_from_prophoto(&d.pixels[4 * i], &developed[3 * i]);
    double preview_luminance = 0;
    const size_t n = preview.size() / 3;
    for (size_t i = 0; i < n; ++i)
        preview_luminance += luminance(&preview[3 * i]) / double(n);
    return mean_chroma(developed, preview_luminance) / mean_chroma(preview, preview_luminance);
}

// A pixel whose luminance is below half of the darkest of its eight neighbours, where those
// are not themselves near black (1 % of full scale): a dark speck no scene detail makes.
int isolated_dark_specks(const Developed& d) {
    std::vector<double> y(size_t(d.width) * d.height);
    for (size_t i = 0; i < y.size(); ++i) {
        double rgb[3];
        srgb_from_prophoto(&d.pixels[4 * i], rgb);
        y[i] = luminance(rgb);
    }
    int specks = 0;
    for (int r = 1; r + 1 < d.height; ++r)
        for (int c = 1; c + 1 < d.width; ++c) {
            double darkest = 1e9;
            for (int dr = -1; dr <= 1; ++dr)
                for (int dc = -1; dc <= 1; ++dc)
                    if (dr || dc) darkest = std::min(darkest, y[size_t(r + dr) * d.width + c + dc]);
            if (darkest > 0.01 && y[size_t(r) * d.width + c] < 0.5 * darkest) ++specks;
        }
    return specks;
}

} // namespace

// Before the fallback these cameras left their raw colours unconverted. The G2's chart keeps
// the camera's colourfulness; the D30 (auto white balance on a lit tree the camera kept
// warm) and the G1 (ideal complementary filters, a warm camera rendering) reach less.
TEST(CameraColoursSamplesTest, FallbackCamerasDevelopInColour) {
    struct Case {
        const char* name;
        double least, most; // developed chroma over the preview's
    };
    const Case cases[] = {
        {"PowerShotG2_CRW_0304.CRW", 0.6, 1.6},
        {"EOS_D30.CRW", 0.4, 1.6},
        {"RAW_CANON_G1.CRW", 0.35, 1.6},
    };
    for (const auto& c : cases) {
        Developed d;
        develop(c.name, d);
        if (IsSkipped()) return;
        if (HasFatalFailure()) continue;
        const double ratio = chroma_ratio(d);
        EXPECT_GE(ratio, c.least) << c.name;
        EXPECT_LE(ratio, c.most) << c.name;
    }
}

// The ColorChecker's bottom row: grey patches, white to black, under one light. The camera's
// own white balance leaves them warm, in its preview more than here: the development must
// not add a cast of its own.
TEST(CameraColoursSamplesTest, G2ChartGreysNoWarmerThanThePreview) {
    Developed d;
    develop("PowerShotG2_CRW_0304.CRW", d);
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_EQ(d.width, 2272);
    ASSERT_EQ(d.height, 1704);
    // Patch centres as fractions of the frame (read off the camera's preview): the four middle
    // greys. The white one reaches the clipping point, where highlight blending decides its
    // colour, and the black one is at the noise floor.
    const double centres[4] = {0.281, 0.427, 0.575, 0.722};
    auto patch = [](const auto& value, int width, int height, double cx, double half, double sum[3]) {
        const int x = int(cx * width), y = int(0.754 * height), h = int(half * width);
        for (int r = y - h; r <= y + h; ++r)
            for (int col = x - h; col <= x + h; ++col)
                for (int k = 0; k < 3; ++k)
                    sum[k] += value(r, col, k);
    };
    for (double cx : centres) {
        double developed[3] = {}, preview[3] = {};
        patch([&](int r, int col, int k) { return double(d.pixels[(size_t(r) * d.width + col) * 4 + k]); },
              d.width, d.height, cx, 0.018, developed);
        patch(
            [&](int r, int col, int k) {
                return decode_srgb(d.preview[(size_t(r) * d.preview_width + col) * 3 + k] / 255.0);
            },
            d.preview_width, d.preview_height, cx, 0.015, preview);
        const double red = developed[0] / developed[1], blue = developed[2] / developed[1];
        EXPECT_LE(std::fabs(red - 1), std::fabs(preview[0] / preview[1] - 1)) << "patch at " << cx;
        EXPECT_LE(std::fabs(blue - 1), std::fabs(preview[2] / preview[1] - 1)) << "patch at " << cx;
    }
}

// Counted as above (below half of the darkest of the eight neighbours, those above 1 % of
// full scale); interpolating around single dark photosites once left five hundred.
TEST(CameraColoursSamplesTest, G1HasFewIsolatedDarkSpecks) {
    Developed d;
    develop("RAW_CANON_G1.CRW", d);
    if (IsSkipped() || HasFatalFailure()) return;
    EXPECT_LE(isolated_dark_specks(d), 100);
}
