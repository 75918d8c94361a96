/*
 * Tests build_spline_curve, which fills DecoderState's 65536-entry tone_table from control points.
 * Each state starts with a descending ramp, 65535 - i, so an entry the builder did not write is
 * easy to tell from a curve value. Cases cover the identity from two end points, passing through
 * knots, rejecting input that makes no curve, dropping a repeated point, folded segments compared
 * with a reference curve, and zeros outside the points with clamping above white.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

#include "raw/core/SplineCurve.h"
#include "tests/raw/SplineReference.h"

using namespace raw;

namespace {

std::unique_ptr<DecoderState> stateWithRamp() {
    auto s = std::make_unique<DecoderState>();
    // Any entry left unwritten keeps 65535 - i, e.g. 65435 at index 100.
    for (int i = 0; i < 65536; ++i)
        s->tone_table[i] = uint16_t(65535 - i);
    return s;
}

} // namespace

TEST(SplineCurve, TwoEndPointsGiveTheIdentity) {
    auto s = stateWithRamp();
    const int32_t x[] = {0, 65535}, y[] = {0, 65535};
    build_spline_curve(*s, x, y, 2);
    // Steps of 97 stop at 65475, so the last entry is checked on its own.
    for (int i = 0; i < 65536; i += 97)
        EXPECT_EQ(s->tone_table[i], i);
    EXPECT_EQ(s->tone_table[65535], 65535);
}

TEST(SplineCurve, PassesThroughItsPointsSmoothly) {
    auto s = stateWithRamp();
    const int32_t x[] = {0, 16384, 32768, 65535}, y[] = {0, 24000, 40000, 65535};
    build_spline_curve(*s, x, y, 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(s->tone_table[x[i]], y[i], 1) << "knot " << i;
    // Neighbours may dip by up to 2 for rounding, but the curve may not turn down further.
    for (int k = 1; k < 65536; ++k)
        ASSERT_GE(s->tone_table[k] + 2, s->tone_table[k - 1]) << k;
}

TEST(SplineCurve, WithoutACurveTheTableIsLeftAlone) {
    struct Case {
        std::vector<int32_t> x, y;
    };
    // Each case returns false and keeps the ramp, sampled every 4099 entries.
    const Case cases[] = {
        {{0, 30000, 30000, 65535}, {0, 100, 200, 65535}}, // one x, two values
        {{100}, {100}},
        {{}, {}},
    };
    for (const auto& c : cases) {
        auto s = stateWithRamp();
        EXPECT_FALSE(build_spline_curve(*s, c.x.data(), c.y.data(), int(c.x.size())));
        for (int i = 0; i < 65536; i += 4099)
            EXPECT_EQ(s->tone_table[i], 65535 - i);
    }
}

// A repeated point adds nothing: the curve is the one through the others, where the
// repeat's zero-width segment would otherwise divide by zero.
TEST(SplineCurve, ARepeatedPointIsLeftOut) {
    struct Case {
        const char* what;
        std::vector<int32_t> x, y, xWithout, yWithout;
    };
    const Case cases[] = {
        {"at the top",
         {0, 20000, 45000, 65535, 65535},
         {0, 26000, 47000, 65535, 65535},
         {0, 20000, 45000, 65535},
         {0, 26000, 47000, 65535}},
        {"at the bottom", {0, 0, 30000, 65535}, {0, 0, 24000, 65535}, {0, 30000, 65535}, {0, 24000, 65535}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto with = stateWithRamp(), without = stateWithRamp();
        EXPECT_TRUE(build_spline_curve(*with, c.x.data(), c.y.data(), int(c.x.size())));
        build_spline_curve(*without, c.xWithout.data(), c.yWithout.data(), int(c.xWithout.size()));
        EXPECT_TRUE(std::equal(with->tone_table, with->tone_table + 65536, without->tone_table));
        // Index 100 must leave the ramp, showing a curve was built rather than both tables being
        // left alone.
        EXPECT_NE(with->tone_table[100], 65535 - 100);
    }
}

// A segment whose x falls still takes part in the system but covers no value, and where
// segments overlap the later one gives the value.
TEST(SplineCurve, FallingSegmentsCoverNoValue) {
    struct Case {
        const char* what;
        std::vector<int32_t> x, y;
    };
    const Case cases[] = {
        {"a fold in the middle", {0, 40000, 20000, 65535}, {0, 30000, 20000, 65535}},
        {"the last segment, from beyond white",
         {0, 20000, 50000, 66300, 65535},
         {0, 19800, 49500, 66300, 65535}},
        {"two folds", {0, 20000, 10000, 40000, 30000, 65535}, {0, 20000, 9000, 41000, 30000, 65535}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto s = stateWithRamp();
        EXPECT_TRUE(build_spline_curve(*s, c.x.data(), c.y.data(), int(c.x.size())));
        // A difference of at most 2 from the reference is allowed at every index.
        const std::vector<int> expected = spline_test::referenceCurve(c.x, c.y);
        int worst = 0;
        for (int k = 0; k < 65536; ++k)
            worst = std::max(worst, std::abs(s->tone_table[k] - expected[size_t(k)]));
        EXPECT_LE(worst, 2);
    }
}

TEST(SplineCurve, OutsideThePointsIsZeroAndValuesClamp) {
    auto s = stateWithRamp();
    // The middle y, 70000, lies above 65535, so the value at its knot must clamp.
    const int32_t x[] = {1000, 30000, 60000}, y[] = {0, 70000, 65535};
    build_spline_curve(*s, x, y, 3);
    // Points span 1000 to 60000, so 999 and 60001 lie outside them and are expected to be 0 rather
    // than keep the ramp.
    EXPECT_EQ(s->tone_table[999], 0);
    EXPECT_EQ(s->tone_table[60001], 0);
    EXPECT_EQ(s->tone_table[30000], 65535) << "values above white clamp";
}
