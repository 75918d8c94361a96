// Cameras without a matrix in the colour table develop in colour through the fallback
// matrix, measured against the camera's own preview.
#include <gtest/gtest.h>

#include <turbojpeg.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "raw/road/DCRaw.h"
#include "tests/support/DevelopSample.h"
#include "tests/support/Samples.h"

namespace {

// Pixels in linear ProPhoto.
struct Developed : testsupport::DevelopedSample {
    std::vector<uint8_t> preview; // the camera's JPEG, as RGB
    int preview_width = 0, preview_height = 0;
    uint16_t black[4] = {};    // per channel, as the scaling subtracts them
    int32_t masked[8][4] = {}; // the rectangles the blacks were measured in
};

// The master rendering as the raw wrapper asks for it, and the camera's embedded preview.
// Given multipliers (red, green, blue) replace the camera's white balance; `raw_channels`
// leaves the camera's channels unconverted.
void develop(const char* name, Developed& d, const float* multipliers = nullptr, bool raw_channels = false) {
    bool identified = false;
    testsupport::developSample(
        name, d,
        [&](DCRaw&) {
            identified = true;
            raw::DecoderState& state = DCRaw::state();
            d.preview =
                testsupport::jpegInFile(testsupport::samplePath(name).string(), state.thumbnail_offset,
                                        state.thumbnail_length, TJPF_RGB, d.preview_width, d.preview_height);
            if (raw_channels) state.camera_colour_output = 1;
            if (multipliers) {
                state.use_as_shot_wb = 0;
                std::copy(multipliers, multipliers + 3, state.user_multipliers);
                state.user_multipliers[3] = multipliers[1];
            }
        },
        [&](DCRaw&) {
            const raw::DecoderState& state = DCRaw::state();
            std::copy(state.channel_black, state.channel_black + 4, d.black);
            std::copy(&state.masked_areas[0][0], &state.masked_areas[0][0] + 32, &d.masked[0][0]);
        });
    if (identified) {
        ASSERT_FALSE(d.preview.empty()) << name << ": no preview";
    }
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

// The mean of each linear channel.
std::array<double, 3> mean_colour(const std::vector<double>& linear) {
    std::array<double, 3> mean{};
    const size_t n = linear.size() / 3;
    for (size_t i = 0; i < n; ++i)
        for (int c = 0; c < 3; ++c)
            mean[size_t(c)] += linear[3 * i + size_t(c)] / double(n);
    return mean;
}

// Mean chroma (largest minus smallest channel of display sRGB, 0..1) of a linear sRGB image
// brought to a given mean luminance, so that exposure does not count. With `cast_removed`
// each channel is first divided by its mean (relative to green): the image's overall tint,
// the white balance it was rendered for, no longer counts, only the spread of its colours.
double mean_chroma(const std::vector<double>& linear, double target_luminance, bool cast_removed = false) {
    const std::array<double, 3> tint = mean_colour(linear);
    double balance[3] = {1, 1, 1};
    if (cast_removed && tint[0] > 0 && tint[2] > 0)
        balance[0] = tint[1] / tint[0], balance[2] = tint[1] / tint[2];
    double mean = 0;
    const size_t n = linear.size() / 3;
    for (size_t i = 0; i < n; ++i) {
        const double rgb[3] = {linear[3 * i] * balance[0], linear[3 * i + 1], linear[3 * i + 2] * balance[2]};
        mean += luminance(rgb) / double(n);
    }
    const double gain = mean > 0 ? target_luminance / mean : 1;
    double chroma = 0;
    for (size_t i = 0; i < n; ++i) {
        double e[3];
        for (int c = 0; c < 3; ++c)
            e[c] = encode_srgb(linear[3 * i + size_t(c)] * balance[c] * gain);
        chroma += (*std::max_element(e, e + 3) - *std::min_element(e, e + 3)) / double(n);
    }
    return chroma;
}

struct LinearImages {
    std::vector<double> developed, preview;
    double preview_luminance = 0;
};

LinearImages linear_images(const Developed& d) {
    LinearImages l;
    l.preview.resize(d.preview.size());
    l.developed.resize(size_t(d.width) * d.height * 3);
    for (size_t i = 0; i < d.preview.size(); ++i)
        l.preview[i] = decode_srgb(d.preview[i] / 255.0);
    for (size_t i = 0; i < size_t(d.width) * d.height; ++i)
        srgb_from_prophoto(&d.pixels[4 * i], &l.developed[3 * i]);
    const size_t n = l.preview.size() / 3;
    for (size_t i = 0; i < n; ++i)
        l.preview_luminance += luminance(&l.preview[3 * i]) / double(n);
    return l;
}

// Developed chroma over the preview's, both measured the same way at the preview's exposure.
double chroma_ratio(const Developed& d, bool cast_removed = false) {
    const LinearImages l = linear_images(d);
    return mean_chroma(l.developed, l.preview_luminance, cast_removed) /
           mean_chroma(l.preview, l.preview_luminance, cast_removed);
}

// Centres of the ColorChecker's four middle greys in the G2 frame (as fractions of its width,
// on the bottom row; read off the camera's preview). The white one reaches the clipping
// point, where highlight blending decides its colour, and the black one is at the noise floor.
constexpr double kChartGreys[4] = {0.281, 0.427, 0.575, 0.722};

// Adds up value(row, column, channel) over a square patch around (cx, bottom row).
template <class Value>
void chart_patch(const Value& value, int width, int height, double cx, double half, double sum[3]) {
    const int x = int(cx * width), y = int(0.754 * height), h = int(half * width);
    for (int r = y - h; r <= y + h; ++r)
        for (int col = x - h; col <= x + h; ++col)
            for (int k = 0; k < 3; ++k)
                sum[k] += value(r, col, k);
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
// the camera's colourfulness. The D30 was set to automatic white balance, which the decoder's
// own balance over the whole frame stands for: it takes the lamp-lit tree to neutral where the
// camera's preview kept it warm. With each image's own tint removed it reaches the preview's
// spread of colours too. The G1's four colours come from the one four-colour camera of the
// table, whose filters need not be the G1's: it reaches half.
TEST(CameraColoursSamplesTest, FallbackCamerasDevelopInColour) {
    struct Case {
        const char* name;
        double least, most;        // developed chroma over the preview's
        double least_without_tint; // the same with each image's overall tint removed
    };
    const Case cases[] = {
        {"PowerShotG2_CRW_0304.CRW", 0.6, 1.6, 0.6},
        {"EOS_D30.CRW", 0.4, 1.6, 0.6},
        {"RAW_CANON_G1.CRW", 0.5, 1.6, 0.4},
    };
    for (const auto& c : cases) {
        Developed d;
        develop(c.name, d);
        if (IsSkipped()) return;
        if (HasFatalFailure()) continue;
        const double ratio = chroma_ratio(d), without_tint = chroma_ratio(d, true);
        RecordProperty(std::string(c.name) + " ratio", std::to_string(ratio));
        RecordProperty(std::string(c.name) + " without tint", std::to_string(without_tint));
        EXPECT_GE(ratio, c.least) << c.name;
        EXPECT_LE(ratio, c.most) << c.name;
        EXPECT_GE(without_tint, c.least_without_tint) << c.name;
        EXPECT_LE(without_tint, 1.6) << c.name;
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
    for (double cx : kChartGreys) {
        double developed[3] = {}, preview[3] = {};
        chart_patch(
            [&](int r, int col, int k) { return double(d.pixels[(size_t(r) * d.width + col) * 4 + k]); },
            d.width, d.height, cx, 0.018, developed);
        chart_patch(
            [&](int r, int col, int k) {
                return decode_srgb(d.preview[(size_t(r) * d.preview_width + col) * 3 + k] / 255.0);
            },
            d.preview_width, d.preview_height, cx, 0.015, preview);
        const double red = developed[0] / developed[1], blue = developed[2] / developed[1];
        EXPECT_LE(std::fabs(red - 1), std::fabs(preview[0] / preview[1] - 1)) << "patch at " << cx;
        EXPECT_LE(std::fabs(blue - 1), std::fabs(preview[2] / preview[1] - 1)) << "patch at " << cx;
    }
}

// The greys' cast is the white the camera recorded (its preview's greys are warmer still), not
// the development's: balanced instead by multipliers read off the same greys in the camera's
// channels, the developed greys are neutral within 2.5 %. What is left is the unevenness
// between the patches that the camera's channels already show (the darkest grey's red 4 %
// below the others').
TEST(CameraColoursSamplesTest, G2ChartGreysNeutralUnderTheirOwnWhite) {
    const float unity[3] = {1, 1, 1};
    Developed camera;
    develop("PowerShotG2_CRW_0304.CRW", camera, unity, true);
    if (IsSkipped() || HasFatalFailure()) return;
    double sum[3] = {};
    for (double cx : kChartGreys)
        chart_patch([&](int r, int col,
                        int k) { return double(camera.pixels[(size_t(r) * camera.width + col) * 4 + k]); },
                    camera.width, camera.height, cx, 0.018, sum);
    const float own[3] = {float(sum[1] / sum[0]), 1, float(sum[1] / sum[2])};
    RecordProperty("red multiplier", std::to_string(own[0]));
    RecordProperty("blue multiplier", std::to_string(own[2]));
    Developed d;
    develop("PowerShotG2_CRW_0304.CRW", d, own);
    if (HasFatalFailure()) return;
    for (double cx : kChartGreys) {
        double developed[3] = {};
        chart_patch(
            [&](int r, int col, int k) { return double(d.pixels[(size_t(r) * d.width + col) * 4 + k]); },
            d.width, d.height, cx, 0.018, developed);
        const double red = developed[0] / developed[1], blue = developed[2] / developed[1];
        RecordProperty("patch " + std::to_string(cx), std::to_string(red) + " " + std::to_string(blue));
        EXPECT_NEAR(red, 1, 0.025) << "patch at " << cx;
        EXPECT_NEAR(blue, 1, 0.025) << "patch at " << cx;
    }
}

// The blacks are measured per channel over the masked columns that each camera names in the
// sensor block of its own file (the G1's row measures a wider band around its four columns),
// on the rows of the visible area. On the G2 every channel reads 32.12 to 32.17 there, as do
// the unmasked dark columns beside them: a black of 32 in each channel, so the greys' R/G
// spread between the chart's patches (0.807 to 0.816 in the camera's channels) is not a
// misread black.
TEST(CameraColoursSamplesTest, CrwBlacksComeFromTheCamerasBlackMask) {
    struct Case {
        const char* name;
        int32_t top, left, bottom, right; // the one masked rectangle, right and bottom exclusive
        uint16_t black[4];
    };
    const Case cases[] = {
        {"PowerShotG2_CRW_0304.CRW", 14, 2340, 1718, 2344, {32, 32, 32, 32}},
        {"EOS_D30.CRW", 12, 8, 1452, 41, {127, 128, 128, 128}},
        {"RAW_CANON_G1.CRW", 8, 2094, 1558, 2119, {31, 31, 31, 31}},
    };
    for (const Case& c : cases) {
        Developed d;
        develop(c.name, d);
        if (IsSkipped()) return;
        if (HasFatalFailure()) continue;
        std::vector<std::array<int32_t, 4>> measured;
        for (const auto& r : d.masked)
            if (r[1] < r[3] && r[0] < r[2]) measured.push_back({r[0], r[1], r[2], r[3]});
        const std::vector<std::array<int32_t, 4>> expected = {{c.top, c.left, c.bottom, c.right}};
        EXPECT_EQ(measured, expected) << c.name;
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(d.black[k], c.black[k]) << c.name << " channel " << k;
    }
}

// Counted as above (below half of the darkest of the eight neighbours, those above 1 % of
// full scale); interpolating around single dark photosites once left five hundred.
TEST(CameraColoursSamplesTest, G1HasFewIsolatedDarkSpecks) {
    Developed d;
    develop("RAW_CANON_G1.CRW", d);
    if (IsSkipped() || HasFatalFailure()) return;
    const int specks = isolated_dark_specks(d);
    RecordProperty("specks", specks);
    EXPECT_LE(specks, 100);
}
