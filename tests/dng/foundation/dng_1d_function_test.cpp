/*
 * Tests the one-dimensional function helpers: lookup tables built from a function, inverse and
 * composed functions, spline fitting, tone curves, color temperature conversion and xy/XYZ
 * chromaticity conversions. Small local functions with known closed forms supply expected values,
 * and Line also records every x it is asked for so the table's sampling can be counted.
 */
#include "dng/foundation/dng_1d_function.h"
#include "dng/foundation/dng_1d_table.h"
#include "dng/foundation/dng_memory.h"
#include "dng/foundation/dng_spline.h"
#include "dng/foundation/dng_xy_coord.h"
#include "dng/profile/dng_temperature.h"
#include "dng/profile/dng_tone_curve.h"

#include "tests/dng/DngErrorMatchers.h"

#include <cmath>
#include <set>

namespace {
class Line : public dng_1d_function {
  public:
    // Records each x it is evaluated at; evaluated is mutable because Evaluate is const.
    double Evaluate(double x) const override {
        evaluated.insert(x);
        return 0.25 + 0.5 * x;
    }
    mutable std::set<double> evaluated;
};

class Constant : public dng_1d_function {
  public:
    double Evaluate(double) const override { return 0.3; }
};

class Gamma : public dng_1d_function {
  public:
    double Evaluate(double x) const override { return std::pow(x, 2.2); }
};
} // namespace

TEST(Dng1dTable, SizeRules) {
    // 512 entries are accepted, while 511 and 768 both throw dng_error_unknown.
    EXPECT_NO_THROW(dng_1d_table(512));
    try {
        dng_1d_table small(511);
        ADD_FAILURE();
    } catch (const dng_exception& e) {
        EXPECT_EQ(e.ErrorCode(), dng_error_unknown);
    }
    EXPECT_DNG_ERROR(dng_1d_table(768), dng_error_unknown);
}

TEST(Dng1dTable, SubSamplingEvaluatesOnlyWhereNeeded) {
    Line line;
    dng_1d_table table(1024);
    table.Initialize(gDefaultDNGMemoryAllocator, line, true);
    // A straight line is split down to ranges of 1024 / 256 = 4 entries, then interpolated.
    EXPECT_EQ(line.evaluated.size(), 257u);
    for (double x : line.evaluated)
        EXPECT_EQ(std::fmod(x * 1024, 4.0), 0.0) << x;
    // Index 1025 repeats the value at 1024, 0.25 + 0.5 = 0.75, so the table is readable one entry
    // past its size.
    for (uint32_t i = 0; i <= 1025; ++i)
        EXPECT_NEAR(table.Table()[i], 0.25 + 0.5 * std::min(i, 1024u) / 1024.0, 1e-6) << i;

    Gamma gamma;
    dng_1d_table curve(4096);
    curve.Initialize(gDefaultDNGMemoryAllocator, gamma, true);
    for (float x : {0.001f, 0.1f, 0.5f, 0.9f})
        EXPECT_NEAR(curve.Interpolate(x), std::pow(x, 2.2), 2e-4) << x;
    EXPECT_EQ(curve.Interpolate(std::nanf("")), 0.0f);
}

TEST(Dng1dFunction, InversesAndComposition) {
    EXPECT_EQ(Constant().EvaluateInverse(0.7), 1.0) << "a flat function stops at once";
    Gamma gamma;
    EXPECT_NEAR(gamma.EvaluateInverse(0.2), std::pow(0.2, 1 / 2.2), 1e-6);
    const dng_1d_inverse inverse(gamma);
    EXPECT_NEAR(inverse.Evaluate(0.2), std::pow(0.2, 1 / 2.2), 1e-6);
    // The inverse's own inverse is gamma evaluated directly, so it holds to 1e-12 against 1e-6 for
    // the computed inverses.
    EXPECT_NEAR(inverse.EvaluateInverse(0.5), std::pow(0.5, 2.2), 1e-12);

    const dng_1d_concatenate both(inverse, gamma);
    EXPECT_NEAR(both.Evaluate(0.3), 0.3, 1e-6);
    // A composition that cancels numerically still reports false, while two identities composed
    // report true.
    EXPECT_FALSE(both.IsIdentity());
    EXPECT_TRUE(dng_1d_concatenate(dng_1d_identity::Get(), dng_1d_identity::Get()).IsIdentity());
}

TEST(DngSpline, PassesThroughPointsWithContinuousSlope) {
    const double xs[] = {0.0, 0.1, 0.35, 0.6, 0.8, 1.0};
    const double ys[] = {0.0, 0.2, 0.45, 0.7, 0.85, 1.0};
    dng_spline_solver spline;
    for (int i = 0; i < 6; ++i)
        spline.Add(xs[i], ys[i]);
    spline.Solve();
    const double h = 1e-7;
    for (int i = 0; i < 6; ++i) {
        EXPECT_DOUBLE_EQ(spline.Evaluate(xs[i]), ys[i]);
        if (i == 0 || i == 5) continue;
        // One-sided difference quotients with h = 1e-7 on each side of an inner point estimate its
        // slope; agreement within 1e-4 shows the first derivative is continuous there.
        const double left = (spline.Evaluate(xs[i]) - spline.Evaluate(xs[i] - h)) / h;
        const double right = (spline.Evaluate(xs[i] + h) - spline.Evaluate(xs[i])) / h;
        EXPECT_NEAR(left, right, 1e-4) << "slope jumps at point " << i;
    }
    // Outside the fitted range the spline holds its end values, 0 and 1.
    EXPECT_EQ(spline.Evaluate(-1.0), 0.0);
    EXPECT_EQ(spline.Evaluate(2.0), 1.0);

    dng_spline_solver identity;
    identity.Add(0.0, 0.0);
    identity.Add(1.0, 1.0);
    identity.Solve();
    EXPECT_TRUE(identity.IsIdentity());
    for (double x : {0.1, 0.37, 0.9})
        EXPECT_DOUBLE_EQ(identity.Evaluate(x), x);

    dng_spline_solver single;
    single.Add(0.5, 0.5);
    EXPECT_DNG_ERROR(single.Solve(), dng_error_unknown);
}

TEST(DngToneCurve, ValidityAndSolve) {
    dng_tone_curve curve;
    EXPECT_TRUE(curve.IsValid());
    // dng_point_real64 takes the vertical, output value first, hence 0.6 before 0.4.
    curve.fCoord.insert(curve.fCoord.begin() + 1, dng_point_real64(0.6, 0.4)); // output 0.6 at input 0.4
    EXPECT_TRUE(curve.IsValid());
    dng_spline_solver spline;
    curve.Solve(spline);
    EXPECT_DOUBLE_EQ(spline.Evaluate(0.4), 0.6);

    dng_tone_curve bad = curve;
    bad.fCoord[1].h = 0.0; // inputs no longer strictly increase
    EXPECT_FALSE(bad.IsValid());
    EXPECT_NE(bad, curve);
    bad.Clear();
    EXPECT_FALSE(bad.IsValid());
}

TEST(DngTemperature, RobertsonAtKnownWhites) {
    dng_temperature t;
    t.SetFromXY(D50_xy_coord());
    EXPECT_NEAR(t.Temperature(), 5000.0, 20.0);
    EXPECT_LT(std::fabs(t.Tint()), 10.0);

    t.SetFromXY(dng_xy_coord(0.3127, 0.3290)); // D65
    EXPECT_NEAR(t.Temperature(), 6504.0, 20.0);

    t.SetFromXY(dng_xy_coord(0.5, 0.4)); // warmer than the last line
    EXPECT_GT(t.Temperature(), 1600.0);
    EXPECT_LT(t.Temperature(), 2600.0);
}

TEST(DngTemperature, ChromaticityOfATemperatureAndTintMeasuresBackToThem) {
    struct Case {
        double kelvin, tint;
    } const cases[] = {{2000, 0}, {2850, 0}, {3200, 25}, {5003, 0}, {6504, -10}, {9000, 60}, {14000, -90}};
    for (const Case& c : cases) {
        const dng_xy_coord xy = dng_temperature(c.kelvin, c.tint).Get_xy_coord();
        dng_temperature back;
        back.SetFromXY(xy);
        EXPECT_NEAR(back.Temperature(), c.kelvin, c.kelvin * 1e-3) << c.kelvin << " K, tint " << c.tint;
        EXPECT_NEAR(back.Tint(), c.tint, 0.05) << c.kelvin << " K, tint " << c.tint;
    }
    // A positive tint lies above the locus, toward green.
    const dng_xy_coord onLocus = dng_temperature(5000, 0).Get_xy_coord();
    const dng_xy_coord green = dng_temperature(5000, 50).Get_xy_coord();
    EXPECT_GT(green.y, onLocus.y);
}

TEST(DngXYCoord, Conversions) {
    EXPECT_EQ(XYZtoXY(dng_vector_3(0, 0, 0)), D50_xy_coord());
    const dng_vector_3 xyz = D50_XYZ();
    // D50_XYZ is scaled to Y = 1, so X = x / y = 0.3457 / 0.3585.
    EXPECT_NEAR(xyz[0], 0.3457 / 0.3585, 1e-12);
    EXPECT_EQ(xyz[1], 1.0);
    const dng_xy_coord back = XYZtoXY(xyz);
    EXPECT_NEAR(back.x, 0.3457, 1e-12);
    EXPECT_NEAR(back.y, 0.3585, 1e-12);
    const dng_vector_3 edge = XYtoXYZ(dng_xy_coord(0.9, 0.9));
    // x + y = 1.8 exceeds 1, so z = 1 - x - y would be -0.8; the conversion still has to give a
    // finite X and no negative Z.
    EXPECT_TRUE(std::isfinite(edge[0]) && edge[2] >= -1e-9);
}
