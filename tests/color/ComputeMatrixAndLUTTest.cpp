/*
 * Exercises the calculator that turns image and camera settings into a monochrome channel-mix
 * matrix, a one-row float tone table and three output values: offset, knee low and knee factor.
 * Each test goes through run, which hands both settings dictionaries and the cinematic switch to a
 * fresh calculator and fills a Result. Result's helpers read the table as gains and the matrix as
 * per-channel grey weights, so expectations are stated in output terms. The knee solver is tested
 * directly, and missing inputs are checked to leave every output untouched.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "color/ComputeMatrixAndLUT.h"
#include "settings/Schema.h"
#include "tiling/ImageBufferF32.h"

namespace {

using C = ComputeMatrixAndLUT;

// Outputs start at -9, so an output the calculator never wrote stays recognisable.
struct Result {
    std::shared_ptr<ImageBufferF32> lut;
    std::array<float, 16> matrix{};
    float outputOffset = -9, kneeLow = -9, kneeF = -9;
    bool ok = false;

    // Reads channel 0 of table entry i, since entries are four floats wide.
    float gain(int i) const { return lut->bufferFloatForRow(0)[4 * i]; }
    // What the output stage makes of a grey pixel of table input x.
    float curve(int i) const { return gain(i) * float(i) / float(lut->imageWidth() - 1) + outputOffset; }
    // Output grey of a pure colour input (channel 0 red, 1 green, 2 blue).
    float greyOf(int channel) const { return matrix[4 * channel]; }
};

// The default table width is 4096, the total the neutral matrix's index column adds up to.
Result run(platform::Dictionary settings, platform::Dictionary camera = {}, bool cinematic = false,
           uint16_t width = 4096) {
    C compute;
    compute.setImageParameters(std::move(settings));
    compute.setCameraParameters(std::move(camera));
    compute.setEnableCinematic(cinematic);
    Result r;
    r.lut = ImageBufferF32::create(width, 1);
    // The calculator writes into the caller's table, matrix and three scalars, and reports whether
    // it did.
    r.ok = compute.populateFloatLUTAndMatrix(r.lut.get(), r.matrix.data(), &r.outputOffset, &r.kneeLow,
                                             &r.kneeF);
    return r;
}

TEST(ComputeMatrixAndLUT, NeutralSettingsGiveEvenMixAndUnitGains) {
    const Result r = run({});
    ASSERT_TRUE(r.ok);
    // Columns 0 to 2 take 1/3 of each channel. Column 3 holds index weights 1228.8, 2457.6 and
    // 409.6, which sum to 4096, the table width. The last row is zero.
    const float expected[16] = {1 / 3.f, 1 / 3.f, 1 / 3.f, 1228.8f, 1 / 3.f, 1 / 3.f, 1 / 3.f, 2457.6f,
                                1 / 3.f, 1 / 3.f, 1 / 3.f, 409.6f,  0,       0,       0,       0};
    for (int k = 0; k < 16; ++k)
        EXPECT_FLOAT_EQ(r.matrix[k], expected[k]) << k;
    EXPECT_FLOAT_EQ(r.outputOffset, 0);
    // Sampling every 91st entry, each has unit gain, so the neutral curve is the identity.
    for (int i = 0; i < 4096; i += 91)
        EXPECT_NEAR(r.gain(i), 1.0f, 1e-5) << i;
    const float* last = r.lut->bufferFloatForRow(0, 4095);
    EXPECT_EQ(last[3], 1.0f);
    // kneeF of -1 marks the knee as off, while kneeLow is still written, as 0.
    EXPECT_EQ(r.kneeF, -1);
    EXPECT_EQ(r.kneeLow, 0);
}

TEST(ComputeMatrixAndLUT, ExposureAndBaselineScaleTheMix) {
    const struct {
        double ev;
        double baseline;
        bool maintainWhites;
        double stops;
    } cases[] = {
        {1, 0, false, 1},      // +1 EV doubles linear values
        {0, -0.5, true, 0},    // a negative baseline is left to the profile's curve
        {0, 0.5, true, 0.5},   // a positive one always applies
        {1, -0.5, false, 0.5}, // without maintain-whites the negative one applies too
    };
    // The three grey weights sum to the overall linear gain, 2^stops. For +1 EV with a -0.5
    // baseline and no maintain-whites that is 2^0.5 ≈ 1.414.
    for (const auto& c : cases) {
        const Result r = run({{C::kInputEV, c.ev}, {C::kMaintainWhites, c.maintainWhites}},
                             {{C::kCameraBaselineExposure, c.baseline}});
        ASSERT_TRUE(r.ok);
        const float g = float(std::exp2(c.stops));
        EXPECT_FLOAT_EQ(r.greyOf(0) + r.greyOf(1) + r.greyOf(2), g) << c.ev << " " << c.baseline;
        // Exposure scales the mix but leaves the table-index column alone.
        EXPECT_FLOAT_EQ(r.matrix[3], 1228.8f);
    }
}

TEST(ComputeMatrixAndLUT, ChannelMixGivesDescribedGreyForPureColours) {
    const struct {
        double red, yellow, green, cyan, blue;
        float greyRed, greyGreen, greyBlue;
    } cases[] = {
        {2, 1, 1, 1, 1, 3 / 5.f, 1 / 5.f, 1 / 5.f},
        {1, 0, 1, 1, 1, 0, 0, 1},                         // yellow 0 takes red and green out
        {1, 1, 1, 3, 1, 1 / 7.f, 3 / 7.f, 3 / 7.f},       // cyan lifts green and blue
        {0.5, 1, 0.5, 1, 0.5, 1 / 3.f, 1 / 3.f, 1 / 3.f}, // weights cancel: even mix
    };
    for (const auto& c : cases) {
        const Result r = run({{C::kMonochromeRed, c.red},
                              {C::kMonochromeYellow, c.yellow},
                              {C::kMonochromeGreen, c.green},
                              {C::kMonochromeCyan, c.cyan},
                              {C::kMonochromeBlue, c.blue}});
        ASSERT_TRUE(r.ok);
        // In every case the three grey weights sum to 1 (for example 3/5 + 1/5 + 1/5), so the mix
        // redistributes light rather than adding it.
        EXPECT_NEAR(r.greyOf(0), c.greyRed, 1e-6) << c.red << c.yellow << c.green << c.cyan << c.blue;
        EXPECT_NEAR(r.greyOf(1), c.greyGreen, 1e-6);
        EXPECT_NEAR(r.greyOf(2), c.greyBlue, 1e-6);
        // Columns 1 and 2 of each channel's row repeat column 0, so all three outputs carry the
        // same grey.
        for (int i = 0; i < 3; ++i)
            for (int j = 1; j < 3; ++j)
                EXPECT_EQ(r.matrix[4 * i + j], r.matrix[4 * i]);
    }
}

// Saturation scales every colour's distance from the grey of its own luminance before the
// mix: at 1 nothing changes, at 0 the weights stop mattering, at 2 their effect doubles.
TEST(ComputeMatrixAndLUT, SaturationScalesWhatTheMixWeightsSee) {
    const std::array<float, 3> colours[] = {{0.6f, 0.2f, 0.1f}, {0.1f, 0.5f, 0.2f}, {0.05f, 0.1f, 0.7f}};
    const auto apply = [](const Result& r, const std::array<float, 3>& c, int column) {
        return c[0] * r.matrix[size_t(column)] + c[1] * r.matrix[4 + size_t(column)] +
               c[2] * r.matrix[8 + size_t(column)];
    };
    const auto mix = [&](double saturation, double red) {
        return run({{settings::InputSaturation.c_str(), saturation}, {C::kMonochromeRed, red}});
    };
    // 1 is the matrix without the setting, bit for bit.
    EXPECT_EQ(mix(1, 2).matrix, run({{C::kMonochromeRed, 2.0}}).matrix);
    for (const auto& c : colours) {
        // This is the red weight's effect on column 0 at saturation 1. It must be large enough for
        // the later comparisons to mean something.
        const float before = apply(mix(1, 2), c, 0) - apply(mix(1, 1), c, 0);
        ASSERT_GT(std::fabs(before), 0.01f);
        // At saturation 0 every colour has become its grey, so changing the red weight changes
        // nothing.
        EXPECT_NEAR(apply(mix(0, 2), c, 0), apply(mix(0, 1), c, 0), 1e-6);
        // At saturation 2 the same weight change has twice the effect.
        EXPECT_NEAR(apply(mix(2, 2), c, 0) - apply(mix(2, 1), c, 0), 2 * before, 1e-5);
        // The tone-table index follows the colour it was moved to: at 0 it is the grey's.
        EXPECT_NEAR(apply(mix(0, 2), c, 3), 4096 * (0.288f * c[0] + 0.7119f * c[1] + 0.0001f * c[2]), 0.05);
    }
    // A grey keeps its value and its place in the table at any saturation.
    for (double saturation : {0.0, 0.5, 2.0}) {
        // A grey has no distance from grey to scale, so its output and its index both match
        // saturation 1. The index tolerance is scaled by 4096 to match that column's range.
        const Result r = mix(saturation, 2);
        for (int column : {0, 3})
            EXPECT_NEAR(apply(r, {0.3f, 0.3f, 0.3f}, column), apply(mix(1, 2), {0.3f, 0.3f, 0.3f}, column),
                        1e-4 * (column == 3 ? 4096 : 1));
    }
}

TEST(ComputeMatrixAndLUT, NegativeContrastLiftsBlackAndHalvesSlope) {
    const Result r = run({{C::kInputContrast, -1.0}});
    ASSERT_TRUE(r.ok);
    // (0 - 0.0625) / 2 + 0.0625 at black, (1 - 0.0625) / 2 + 0.0625 at white.
    EXPECT_FLOAT_EQ(r.outputOffset, 0.03125f);
    EXPECT_FLOAT_EQ(r.curve(4095), 0.53125f);
    // The slope halves: the gain at white is 0.5, so curve(4095) = 0.5 + 0.03125.
    EXPECT_NEAR(r.gain(4095), 0.5f, 1e-6);
}

TEST(ComputeMatrixAndLUT, ToneTableNeverFallsAboveTheShadows) {
    // These settings pull the curve in different directions at once.
    const Result r = run({{C::kInputContrast, 1.5},
                          {C::kInputBrightness, -2.0},
                          {C::kInputFillLight, 2.0},
                          {C::kInputHighLight, -1.0}});
    ASSERT_TRUE(r.ok);
    // From entry 512, one eighth of the way up, each entry must be no lower than the one before,
    // allowing 1e-6 for rounding. The first eighth is not checked.
    for (int i = 4096 / 8; i < 4096; ++i)
        ASSERT_GE(r.curve(i), r.curve(i - 1) - 1e-6) << i;
    // Entries 511 and 512 must meet, so the unchecked and checked parts join without a step.
    EXPECT_NEAR(r.curve(511), r.curve(512), 1e-6);
}

TEST(ComputeMatrixAndLUT, BrightnessAndFillLightRaiseTheirTones) {
    const Result plain = run({});
    const Result bright = run({{C::kInputBrightness, 1.0}});
    const Result fill = run({{C::kInputFillLight, 1.0}});
    // These are the table indices for 18% and 3% input: 737 and 122.
    const int mid = int(0.18 * 4095), shadow = int(0.03 * 4095);
    EXPECT_GT(bright.curve(mid), plain.curve(mid) + 0.05);
    // Fill light must raise deep shadows by more than half.
    EXPECT_GT(fill.curve(shadow), plain.curve(shadow) * 1.5);
    // Fill light leaves tones above its limit alone.
    EXPECT_NEAR(fill.curve(4000), plain.curve(4000), 1e-6);
}

TEST(ComputeMatrixAndLUT, KneeMapsKneeHighOntoTheTarget) {
    const platform::Dictionary knee = {{C::kInputKneeLow, 1.0}, {C::kInputKneeHigh, 4.0}};
    // The knee needs the cinematic switch and both knee settings; with any of them missing, kneeF
    // stays -1.
    EXPECT_EQ(run(knee).kneeF, -1) << "the knee needs the cinematic switch";
    EXPECT_EQ(run({{C::kInputKneeLow, 1.0}}, {}, true).kneeF, -1) << "and both settings";

    const Result r = run(knee, {}, true);
    ASSERT_TRUE(r.ok);
    // The knee low setting of 1 comes out as 2 = 2^1, and knee high 4 likewise becomes c = 16
    // below.
    EXPECT_FLOAT_EQ(r.kneeLow, 2.0f);
    ASSERT_GT(r.kneeF, 1e-4);
    // The output stage's knee: ln((c - low) f + 1) / f + low for c = 2^KneeHigh.
    const float mapped = std::log((16.0f - r.kneeLow) * r.kneeF + 1) / r.kneeF + r.kneeLow;
    EXPECT_NEAR(mapped, C::kKneeTarget, 1e-3);
}

TEST(ComputeMatrixAndLUT, KneeSolverFindsRootsEitherSideOfOneAndRejectsTheRest) {
    for (auto [a, b] : {std::pair{14.0f, 9.313708f}, {1.0f, 0.9f}, {1000.0f, 0.01f}}) {
        // solveKnee(a, b) returns f > 0 with ln(a f + 1) / f = b. The first a, 14, is the 16 - 2
        // span from the knee test above.
        const float f = C::solveKnee(a, b);
        ASSERT_GT(f, 0) << a << " " << b;
        // The tolerance is relative, so a small b such as 0.01 is checked as strictly as a large
        // one.
        EXPECT_NEAR(std::log(a * f + 1) / f, b, b * 1e-4) << a << " " << b;
    }
    // No root: knee low at or past the target, knee high not above knee low, b >= a.
    for (auto [a, b] : {std::pair{5.0f, 0.0f}, {5.0f, -3.0f}, {0.0f, 1.0f}, {-1.0f, 1.0f}, {2.0f, 2.5f}})
        EXPECT_EQ(C::solveKnee(a, b), -1) << a << " " << b;
    // Through run, settings the solver cannot satisfy also leave kneeF at -1.
    EXPECT_EQ(run({{C::kInputKneeLow, 4.0}, {C::kInputKneeHigh, 5.0}}, {}, true).kneeF, -1);
}

TEST(ComputeMatrixAndLUT, MissingInputsWriteNothing) {
    auto lut = ImageBufferF32::create(16, 1);
    auto tiny = ImageBufferF32::create(1, 1);
    std::array<float, 16> matrix;
    matrix.fill(-9);
    float offset = -9, low = -9, f = -9;
    // Each case leaves out one input: image settings, camera settings, the matrix, the table, or a
    // usable table width (one entry).
    const struct {
        bool settings, camera, haveMatrix;
        ImageBufferF32* table;
    } cases[] = {{false, true, true, lut.get()},
                 {true, false, true, lut.get()},
                 {true, true, false, lut.get()},
                 {true, true, true, nullptr},
                 {true, true, true, tiny.get()}};
    for (const auto& c : cases) {
        C compute;
        if (c.settings) compute.setImageParameters(platform::Dictionary{});
        if (c.camera) compute.setCameraParameters(platform::Dictionary{});
        // The cases share one matrix, one table and three scalars, so a write in any case would
        // show up below.
        EXPECT_FALSE(compute.populateFloatLUTAndMatrix(c.table, c.haveMatrix ? matrix.data() : nullptr,
                                                       &offset, &low, &f));
    }
    for (float v : matrix)
        EXPECT_EQ(v, -9);
    EXPECT_EQ(offset, -9);
    EXPECT_EQ(low, -9);
    EXPECT_EQ(f, -9);
    // The fresh table's first entry is still 0, so the table was not filled.
    EXPECT_EQ(lut->bufferFloatForRow(0)[0], 0.0f);
}

} // namespace
