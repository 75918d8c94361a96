/*
 * Tests the global kernel suite's pixel routines on small hand-made buffers, plus orientation
 * codes, tag type sizes and buffer size rules. Each case calls one routine and checks outputs
 * worked out by hand: sample conversion and clamping, pattern repeat phase, fixed-point vertical
 * and horizontal resampling, table lookup and tone mapping, hue and saturation maps and
 * camera-to-RGB. Two cases compare bit patterns to show a routine's result does not depend on
 * where a pixel lies in a row or whether output overwrites input.
 */
#include "dng/foundation/KernelSuite.h"
#include "dng/foundation/dng_1d_function.h"
#include "dng/foundation/dng_1d_table.h"
#include "dng/foundation/dng_matrix.h"
#include "dng/foundation/dng_memory.h"
#include "dng/foundation/dng_orientation.h"
#include "dng/foundation/dng_tag_types.h"
#include "dng/foundation/dng_utils.h"

#include "tests/dng/DngErrorMatchers.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {
// Counts and steps for the four-element arrays that the conversion calls read and write.
const dng_area_counts kRow4{1, 4, 1};
const dng_area_steps kUnit{4, 1, 1};
} // namespace

TEST(KernelSuite, SampleConversions) {
    const float in[4] = {-0.2f, 0.5f, 1.7f, std::nanf("")};
    uint16_t out16[4];
    // With range 65535, negatives and NaN become 0, 1.7 clamps to 65535, and 0.5 gives 32767.5,
    // rounded to 32768.
    gKernelSuite.SuiteConvertFloatTo16(in, out16, kRow4, kUnit, kUnit, 65535);
    EXPECT_EQ(std::vector<uint16_t>(out16, out16 + 4), (std::vector<uint16_t>{0, 32768, 65535, 0}));

    int16_t outS16[4];
    // The clamped ends land 32768 below the unsigned ones, at -32768 and 65535 - 32768 = 32767.
    gKernelSuite.SuiteConvertFloatToS16(in, outS16, kRow4, kUnit, kUnit, 65535);
    EXPECT_EQ(outS16[0], -32768);
    EXPECT_EQ(outS16[2], 32767);

    const uint8_t bytes[4] = {0, 1, 128, 255};
    int16_t signedOut[4];
    // Bytes are offset by 32768 without scaling, so 255 becomes 255 - 32768.
    gKernelSuite.SuiteConvert8ToS16(bytes, signedOut, kRow4, kUnit, kUnit);
    EXPECT_EQ(signedOut[0], -32768);
    EXPECT_EQ(signedOut[3], 255 - 32768);

    const int16_t signedIn[4] = {-32768, 0, 32767, -1};
    float floats[4];
    // -32768 maps to 0 and 32767 to 65535 / 65535 = 1.
    gKernelSuite.SuiteConvertS16ToFloat(signedIn, floats, kRow4, kUnit, kUnit, 65535);
    EXPECT_EQ(floats[0], 0.0f);
    EXPECT_EQ(floats[2], 1.0f);
}

TEST(KernelSuite, RepeatStartsAtThePhase) {
    const uint16_t pattern[4] = {1, 2, 3, 4}; // rows (1, 2) and (3, 4)
    // The destination sits in a different buffer with the same steps as the pattern's rows.
    const dng_area_steps steps{2, 1, 1};
    uint16_t area[6] = {};
    // Phase (1, 0) starts output row r at pattern row (r + 1) mod 2: row 0 reads 3, row 1 reads 1,
    // and row 2, column 1 reads 4.
    gKernelSuite.SuiteRepeat16(pattern, area, {3, 2, 1}, steps, dng_point(2, 2), dng_point(1, 0));
    EXPECT_EQ(area[0], 3) << "the first output row is pattern row 1";
    EXPECT_EQ(area[2], 1);
    EXPECT_EQ(area[5], 4);
}

TEST(KernelSuite, VerticalResamplingOfLongRowsIsTheWeightedSumOfEachColumn) {
    // Rows longer than the kernel's band of sums, extreme weights and samples, a row step
    // wider than the row: every output is the rounded sum taken column by column.
    const uint32_t count = 1300, taps = 7;
    // A row step of 1311 over 1300 columns leaves a gap after each row; the last tap reaches index
    // 6 x 1311 + 1299 = 9165, inside the 7 x 1311 source samples.
    const int32_t rowStep = 1311;
    std::vector<uint16_t> source(size_t(rowStep) * taps);
    for (size_t i = 0; i < source.size(); ++i)
        source[i] = uint16_t(i % 5 == 0 ? 65535 : (i * 7919) % 65536);
    const int16_t weights[taps] = {-32768, 32767, 12000, 4384, -100, 20000, -20000};
    for (const uint32_t range : {65535u, 4095u}) {
        std::vector<uint16_t> out(count);
        gKernelSuite.SuiteResampleVertical16(source.data(), out.data(), count, rowStep, weights, taps, range);
        for (uint32_t i = 0; i < count; ++i) {
            // Weights are in units of 1/16384: the sum starts at 8192, half a unit, to round, is
            // shifted right by 14 and clamped to 0..range, so range 4095 exercises the smaller
            // limit.
            int64_t sum = 8192;
            for (uint32_t j = 0; j < taps; ++j)
                sum += int64_t(weights[j]) * source[i + size_t(j) * rowStep];
            const int64_t expected = std::clamp<int64_t>(sum >> 14, 0, range);
            ASSERT_EQ(out[i], expected) << "column " << i << ", range " << range;
        }
    }
}

TEST(KernelSuite, ResamplingKeepsFlatAreas) {
    const uint16_t source[4 * 3] = {500, 500, 500, 500, 500, 500, 500, 500, 500, 500, 500, 500};
    // Weights summing to 16384 leave a flat input unchanged: 500 x 16384 / 16384 = 500.
    const int16_t weights[4] = {-1000, 9192, 9192, -1000}; // sums to 16384
    uint16_t out[3];
    gKernelSuite.SuiteResampleVertical16(source, out, 3, 3, weights, 4, 65535);
    EXPECT_EQ(out[0], 500);
    EXPECT_EQ(out[2], 500);

    const uint16_t big[4] = {60000, 65535, 65535, 60000};
    // These weights on 60000 and 65535 give about 66211, clamped to 4095.
    gKernelSuite.SuiteResampleVertical16(big, out, 1, 1, weights, 4, 4095);
    EXPECT_EQ(out[0], 4095) << "limited to the pixel range";

    // Each coordinate holds the source position above its low 7 bits and the phase in them, so (1
    // << 7) | 1 is position 1, phase 1. Each phase owns four weights; phase 1 putting 16384 on its
    // second tap reads row[1 + 1] = 30.
    const int32_t coords[2] = {0 << 7, (1 << 7) | 1};
    std::vector<int16_t> phases(2 * 4, 0);
    phases[0] = 16384;     // phase 0 takes the first tap
    phases[4 + 1] = 16384; // phase 1 takes the second
    const uint16_t row[5] = {10, 20, 30, 40, 50};
    gKernelSuite.SuiteResampleHorizontal16(row, out, 2, coords, phases.data(), 4, 4, 65535);
    EXPECT_EQ(out[0], 10);
    EXPECT_EQ(out[1], 30);
}

namespace {
class Square : public dng_1d_function {
  public:
    double Evaluate(double x) const override { return x * x; }
};
} // namespace

TEST(KernelSuite, TablesAndTone) {
    dng_1d_table table(512);
    table.Initialize(gDefaultDNGMemoryAllocator, Square());
    const float in[4] = {std::nanf(""), 0.5f, 2.0f, -1.0f};
    float out[4];
    // Inputs past the table's ends clamp: -1 reads the first entry, 0, and 2.0 the last, 1.
    gKernelSuite.SuiteTable1D(in, out, 4, table);
    EXPECT_EQ(out[0], 0.0f) << "NaN reads the first entry";
    EXPECT_FLOAT_EQ(out[1], 0.25f);
    EXPECT_EQ(out[2], 1.0f);
    EXPECT_EQ(out[3], 0.0f);

    // The middle channel keeps its relative place between the mapped extremes.
    const float r = 0.8f, g = 0.5f, b = 0.2f;
    float tr, tg, tb;
    // The largest and smallest channels go through the table, 0.8 to 0.64 and 0.2 to 0.04; green
    // lies at (0.5 - 0.2) / (0.8 - 0.2) = 0.5 of the input span, so it gets 0.04 + 0.5 x 0.60 =
    // 0.34.
    gKernelSuite.SuiteRGBTone(&r, &g, &b, &tr, &tg, &tb, 1, table);
    EXPECT_NEAR(tr, 0.64f, 1e-5);
    EXPECT_NEAR(tb, 0.04f, 1e-5);
    EXPECT_NEAR(tg, 0.04f + 0.6f * 0.5f, 1e-5);
}

TEST(KernelSuite, TablesAndToneGiveEveryPixelTheSameBitsWhereverItLies) {
    // Rows are taken four pixels at a time with the rest one by one: a pixel repeated five
    // times must come out five times the same, whatever its values (ties, NaN, out of range).
    dng_1d_table table(4096);
    table.Initialize(gDefaultDNGMemoryAllocator, Square());
    const float nan = std::nanf("");
    const float pixels[][3] = {{0.8f, 0.5f, 0.2f},      {0.2f, 0.5f, 0.8f}, {0.5f, 0.8f, 0.2f},
                               {0.5f, 0.5f, 0.2f},      {0.2f, 0.5f, 0.5f}, {0.5f, 0.2f, 0.5f},
                               {0.3f, 0.3f, 0.3f},      {nan, 0.4f, 2.0f},  {-1.0f, 1.0f, 0.0f},
                               {1.0f, 1.0f, 1.0f},      {0.0f, 0.0f, 0.0f}, {0.123456f, 0.1234561f, 0.9f},
                               {2.0f, 1.5f, 0.999999f}, {0.25f, nan, nan}};
    auto bits = [](float x) {
        uint32_t u;
        std::memcpy(&u, &x, 4);
        return u;
    };
    // Each pixel fills five slots so the first four take the four-wide path and the fifth the
    // single one; bit patterns read through memcpy let NaN results match NaN.
    for (const auto& p : pixels) {
        float r[5], g[5], b[5], tr[5], tg[5], tb[5], t[5];
        for (int i = 0; i < 5; ++i) {
            r[i] = p[0];
            g[i] = p[1];
            b[i] = p[2];
        }
        gKernelSuite.SuiteRGBTone(r, g, b, tr, tg, tb, 5, table);
        gKernelSuite.SuiteTable1D(r, t, 5, table);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(bits(tr[i]), bits(tr[4])) << p[0] << " " << p[1] << " " << p[2];
            EXPECT_EQ(bits(tg[i]), bits(tg[4])) << p[0] << " " << p[1] << " " << p[2];
            EXPECT_EQ(bits(tb[i]), bits(tb[4])) << p[0] << " " << p[1] << " " << p[2];
            EXPECT_EQ(bits(t[i]), bits(t[4])) << p[0];
        }
    }
}

TEST(KernelSuite, HueSatMapIdentityAndShift) {
    // 6 hues x 2 saturations x 1 value: no change except a 60 degree hue shift at full saturation.
    std::vector<float> deltas(6 * 2 * 3);
    // Entries are hue shift, saturation scale and value scale triples; odd entries, the second
    // saturation division of each hue, shift hue by 60 degrees, and every scale is 1.
    for (int i = 0; i < 12; ++i) {
        deltas[3 * i] = (i % 2) ? 60.0f : 0.0f;
        deltas[3 * i + 1] = 1.0f;
        deltas[3 * i + 2] = 1.0f;
    }
    const dng_hue_sat_table_view map{6, 2, 1, deltas.data()};
    const float r[2] = {0.5f, 1.0f}, g[2] = {0.5f, 0.0f}, b[2] = {0.5f, 0.0f};
    float dr[2], dg[2], db[2];
    gKernelSuite.SuiteHueSatMap(r, g, b, dr, dg, db, 2, map, nullptr, nullptr);
    EXPECT_FLOAT_EQ(dr[0], 0.5f) << "gray has no hue to shift";
    EXPECT_FLOAT_EQ(dg[0], 0.5f);
    EXPECT_NEAR(dr[1], 1.0f, 1e-6) << "pure red turns yellow";
    EXPECT_NEAR(dg[1], 1.0f, 1e-6);
    EXPECT_NEAR(db[1], 0.0f, 1e-6);
}

TEST(KernelSuite, CameraToRGBLimits) {
    const float a = 2.0f, b = 0.5f, c = 0.25f;
    float r, g, bl;
    const dng_matrix_3by3 m(1, 0, 0, 0, 1, 0, -1, 0, 0);
    // Input 2.0 is first limited to the white 1.5; the first row passes 1.5, which is then capped
    // at 1, and the third row gives -1.5, raised to 0.
    gKernelSuite.SuiteCameraToRGB3(&a, &b, &c, &r, &g, &bl, 1, dng_vector_3(1.5, 1, 1), m);
    EXPECT_EQ(r, 1.0f) << "limited to the camera white, then to 1";
    EXPECT_EQ(g, 0.5f);
    EXPECT_EQ(bl, 0.0f) << "negative results become 0";
}

TEST(KernelSuite, CameraToRGBGivesTheSameBitsInPlaceAndApart) {
    // Rows apart take a vectorized road, rows written in place the plain one: the same
    // values come out, including NaN, negatives, values above the white and signed zeros.
    const float nan = std::nanf("");
    const std::vector<float> a = {0.1f, -0.0f, 2.0f, nan, 0.7f, 1.0f, 0.333f, -3.0f, 0.5f};
    const std::vector<float> b = {0.2f, 0.0f, 0.5f, 0.4f, nan, 1.0f, 0.666f, 0.25f, 0.5f};
    const std::vector<float> c = {0.3f, -0.0f, 0.25f, 0.1f, 0.2f, 1.0f, 0.999f, 0.5f, 0.5f};
    const dng_matrix_3by3 m(1.2, -0.1, -0.1, -0.3, 1.5, -0.2, 0.05, -0.6, 1.55);
    const dng_vector_3 white(1.5, 1, 0.9);
    const uint32_t n = uint32_t(a.size());
    std::vector<float> r(n), g(n), bl(n);
    gKernelSuite.SuiteCameraToRGB3(a.data(), b.data(), c.data(), r.data(), g.data(), bl.data(), n, white, m);
    std::vector<float> inPlace = a, g2(n), b2(n);
    // inPlace is both the first input and the red output, so this call takes the in-place road;
    // memcmp compares raw bits so NaN and -0.0 must match too.
    gKernelSuite.SuiteCameraToRGB3(inPlace.data(), b.data(), c.data(), inPlace.data(), g2.data(), b2.data(),
                                   n, white, m);
    EXPECT_EQ(std::memcmp(r.data(), inPlace.data(), n * 4), 0);
    EXPECT_EQ(std::memcmp(g.data(), g2.data(), n * 4), 0);
    EXPECT_EQ(std::memcmp(bl.data(), b2.data(), n * 4), 0);
}

TEST(DngOrientation, TiffMapping) {
    const uint32_t tiffOfCode[9] = {1, 6, 3, 8, 2, 7, 4, 5, 9};
    for (uint32_t code = 0; code < 9; ++code) {
        dng_orientation o;
        o.SetFromTIFF(tiffOfCode[code]);
        EXPECT_EQ(o.Code(), code);
        EXPECT_EQ(o.ToTIFF(), tiffOfCode[code]);
    }
    // TIFF values outside 1..9 reset the orientation to kNormal, replacing the earlier kRotate180.
    for (uint32_t bad : {0u, 10u}) {
        dng_orientation o(dng_orientation::kRotate180);
        o.SetFromTIFF(bad);
        EXPECT_EQ(o.Code(), dng_orientation::kNormal);
    }
    EXPECT_EQ(dng_orientation(12).ToTIFF(), 1u);

    const dng_orientation cw(dng_orientation::kRotate90CW);
    EXPECT_TRUE(cw.FlipsDiagonally());
    EXPECT_TRUE(cw.FlipsVertically());
    EXPECT_FALSE(cw.FlipsHorizontally());
    const dng_orientation unknown(dng_orientation::kUnknown);
    EXPECT_FALSE(unknown.FlipsDiagonally() || unknown.FlipsHorizontally() || unknown.FlipsVertically());
}

TEST(DngUtils, SizesOfTypesAndBuffers) {
    // Types 0 and 16 report size 0.
    const uint32_t sizes[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4, 2, 8, 0};
    for (uint32_t type = 0; type <= 16; ++type)
        EXPECT_EQ(TagTypeSize(type), sizes[type]) << type;

    // 10 x 100 x 3 shorts are 6000 bytes unpadded and 6720 with 32-byte padding; 5 doubles, 40
    // bytes, pad to 64.
    EXPECT_EQ(ComputeBufferSize(ttShort, dng_point(10, 100), 3, pad32Bytes), 6720u);
    EXPECT_EQ(ComputeBufferSize(ttShort, dng_point(10, 100), 3, padNone), 6000u);
    EXPECT_EQ(ComputeBufferSize(ttDouble, dng_point(1, 5), 1, pad32Bytes), 64u);
    // A negative dimension fails as a memory error, while 65536 x 65536 floats, 2^34 bytes, report
    // overflow.
    EXPECT_DNG_ERROR(ComputeBufferSize(ttShort, dng_point(-1, 10), 1, padNone), dng_error_memory);
    EXPECT_DNG_ERROR(ComputeBufferSize(ttFloat, dng_point(65536, 65536), 1, padNone), dng_error_overflow);

    // The farthest corner of the rectangle from the origin is (-3, -4), at distance 5.
    EXPECT_DOUBLE_EQ(MaxDistanceToCorners(dng_point_real64(0, 0), dng_rect_real64(-3, -4, 1, 1)), 5.0);
}
