/*
 * Checks the white-balance helper's conversions between chromaticity and temperature/tint against
 * values the tests compute themselves: a rational fit of the Planckian locus in uv, the inverse
 * uv-to-xy formula and hand-inverted matrices. Most tests build a fresh ColorHelper, set it from
 * xy, XYZ or temperature and tint, and read the other form back. Each direction is pinned on its
 * own and then as a round trip. The static xy/XYZ helpers, the sRGB and ProPhoto matrices,
 * white-point adaptation and the 3x3 matrix utilities are checked separately with exact worked
 * numbers.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "color/ColorHelper.h"
#include "dng/profile/dng_isotemperature_table.h"

namespace {

// The Planckian locus in CIE 1960 uv by Krystek's rational approximation (1985), an
// independent check on the tabulated isotemperature lines between 1000 K and 15000 K.
std::array<double, 2> planckianUV(double kelvin) {
    // Takes kelvin, not mired; the caller converts with 1e6 / mired before calling.
    double T = kelvin;
    double u = (0.860117757 + 1.54118254e-4 * T + 1.28641212e-7 * T * T) /
               (1 + 8.42420235e-4 * T + 7.08145163e-7 * T * T);
    double v = (0.317398726 + 4.22806245e-5 * T + 4.20481691e-8 * T * T) /
               (1 - 2.89741816e-5 * T + 1.61456053e-7 * T * T);
    return {u, v};
}

TEST(ColorHelper, IsotemperatureLinesLieOnAndAcrossThePlanckianLocus) {
    for (const auto& line : kIsotemperatureTable) {
        // 70 mired is about 14286 K, so only the hottest rows are skipped.
        if (line.mired < 70) continue; // beyond the approximation's range
        // Mired is reciprocal megakelvin, so the 200 mired row is 5000 K.
        double T = 1e6 / line.mired;
        auto uv = planckianUV(T);
        // The tolerance is 2e-4 in u and in v, and the streamed mired value names the failing row.
        EXPECT_NEAR(line.u, uv[0], 2e-4) << line.mired;
        EXPECT_NEAR(line.v, uv[1], 2e-4) << line.mired;
        // The isotemperature line is normal to the locus: compare directions as angles.
        auto a = planckianUV(T * 1.001), b = planckianUV(T * 0.999);
        // The normal to a tangent (du, dv) runs along (dv, -du), so its slope dv/du is -du/dv. The
        // row-point test below moves along (1, t), so t is measured as dv/du too.
        double normalSlope = -(a[0] - b[0]) / (a[1] - b[1]);
        // Comparing atan of the slopes bounds the angle between the two directions to 0.03 rad.
        // Slopes reach about -116 at the table's end, where the lines are nearly vertical and a
        // tolerance on the slope itself would mean little.
        EXPECT_NEAR(std::atan(line.t), std::atan(normalSlope), 0.03) << line.mired;
    }
    // Pinning the first and last rows' slopes exactly makes a reordered or truncated table fail
    // here.
    EXPECT_EQ(kIsotemperatureTable.front().t, -0.24341);
    EXPECT_EQ(kIsotemperatureTable.back().t, -116.45);
}

// One xy input with the expected temperature and tint, each with its own tolerance. A huge
// tolerance turns that check off, and zero demands an exact value.
struct WhiteCase {
    const char* name;
    XYCoord xy;
    float kelvin, kelvinTolerance;
    float tint, tintTolerance;
};

TEST(ColorHelper, ChromaticityToTemperatureAndTint) {
    // Tolerance 0 makes far blue land exactly on 14000 K, and far green and far magenta exactly on
    // tints of +150 and -150. Their temperatures are left unchecked by the 1e6 tolerance. 1e6 /
    // 600 is about 1666.67 K.
    const WhiteCase cases[] = {
        {"D65", ColorHelper::D65_xy_coord(), 6504, 3, 9.8f, 0.2f},
        {"D50", ColorHelper::D50_xy_coord(), 5001, 3, 9.6f, 0.2f},
        {"far blue", {0.20f, 0.20f}, 14000, 0, 0, 1000},
        // Beyond the last isotemperature line (600 mired) the search stops on that line.
        {"far warm", {0.60f, 0.39f}, 1e6f / 600, 0.01f, 0, 1000},
        // Above the locus (green) the tint is positive.
        {"far green", {0.30f, 0.60f}, 0, 1e6, 150, 0},
        {"far magenta", {0.35f, 0.25f}, 0, 1e6, -150, 0},
    };
    for (const auto& k : cases) {
        // A fresh helper per case keeps an earlier result from carrying into the next one.
        ColorHelper helper;
        helper.setFromxyCoord(k.xy[0], k.xy[1]);
        EXPECT_NEAR(helper.fTemperature(), k.kelvin, k.kelvinTolerance) << k.name;
        EXPECT_NEAR(helper.fTint(), k.tint, k.tintTolerance) << k.name;
        // Whatever the case, the temperature must stay inside 1000 to 14000 K.
        EXPECT_GE(helper.fTemperature(), 1000) << k.name;
        EXPECT_LE(helper.fTemperature(), 14000) << k.name;
    }
}

TEST(ColorHelper, ImpossibleChromaticityKeepsTheWhiteBalance) {
    ColorHelper helper;
    helper.setFTemperature(5500);
    helper.setFTint(3);
    // This input makes the xy-to-uv denominator zero, so the helper must keep the 5500 K and +3
    // tint set just before.
    helper.setFromxyCoord(1.5f, 0.0f); // 1.5 - x + 6y = 0
    EXPECT_EQ(helper.fTemperature(), 5500);
    EXPECT_EQ(helper.fTint(), 3);
}

TEST(ColorHelper, TemperatureOnATableRowGivesThatRowsPoint) {
    // 5000 K is the 200 mired row exactly: (u, v) = (0.21142, 0.32312), slope -1.0182.
    const double u = 0.21142, v = 0.32312, t = -1.0182;
    // Zero, positive and negative tints check the offset along the isotemperature line in both
    // directions.
    for (float tint : {0.0f, 30.0f, -45.0f}) {
        ColorHelper helper;
        helper.setFTemperature(5000);
        helper.setFTint(tint);
        // Tint is scaled by -1/3000 and applied along the unit vector (1, t)/len. For tint 30 the
        // offset is -0.01 and len = sqrt(1 + 1.0367) ≈ 1.4271, so uu ≈ 0.20441 and vv ≈ 0.33026.
        double offset = tint / -3000.0, len = std::sqrt(1 + t * t);
        double uu = u + offset / len, vv = v + offset * t / len;
        // Inverse of the CIE 1960 mapping: x = 1.5u / (u - 4v + 2) and y = v / (u - 4v + 2). For
        // tint 30, d ≈ 0.88339 and xy ≈ (0.3471, 0.3739).
        double d = uu - 4 * vv + 2;
        XYCoord xy = helper.getxyCoord();
        EXPECT_NEAR(xy[0], 1.5 * uu / d, 1e-6) << tint;
        EXPECT_NEAR(xy[1], vv / d, 1e-6) << tint;
    }
    // At tint 0, d = 0.21142 - 1.29248 + 2 = 0.91894, giving the literal (0.3451, 0.3516). This
    // cross-checks the formula above independently.
    ColorHelper plain;
    plain.setFTemperature(5000);
    plain.setFTint(0);
    XYCoord xy = plain.getxyCoord();
    EXPECT_NEAR(xy[0], 0.3451, 1e-4);
    EXPECT_NEAR(xy[1], 0.3516, 1e-4);
}

TEST(ColorHelper, WhiteBalanceRoundTrips) {
    // The settings span the supported range, with tints of both signs.
    const std::pair<float, float> settings[] = {{2850, 0}, {3200, 25}, {5500, -10}, {7500, 40}, {12000, -90}};
    for (auto [kelvin, tint] : settings) {
        ColorHelper helper;
        helper.setFTemperature(kelvin);
        helper.setFTint(tint);
        // Going through XYZ rather than xy checks that setFromXYZCoord inverts getXYZCoord.
        XYZCoord xyz = helper.getXYZCoord();
        ColorHelper back;
        back.setFromXYZCoord(xyz);
        // The temperature tolerance is relative, 0.1%, which is 12 K at 12000 K; the tint
        // tolerance is absolute.
        EXPECT_NEAR(back.fTemperature(), kelvin, kelvin * 1e-3) << kelvin;
        EXPECT_NEAR(back.fTint(), tint, 0.05) << kelvin;
    }
}

TEST(ColorHelper, ProPhotoWhiteIsD50) {
    ColorHelper fromRGB, fromXY;
    // ProPhoto RGB (1, 1, 1) must give the same white balance as the literal D50 chromaticity
    // (0.3457, 0.3585).
    fromRGB.setFromProPhotoRGB(1, 1, 1);
    fromXY.setFromxyCoord(0.3457f, 0.3585f);
    EXPECT_NEAR(fromRGB.fTemperature(), fromXY.fTemperature(), 2);
    EXPECT_NEAR(fromRGB.fTint(), fromXY.fTint(), 0.1);
    XYZCoord xyz = ColorHelper::ProPhotoRGBtoXYZ(0.5f, 0.25f, 2.0f);
    // This spells out row 0 of the ProPhoto-to-XYZ matrix. The Z check below shows that red and
    // green add nothing to Z.
    EXPECT_FLOAT_EQ(xyz[0], 0.7977f * 0.5f + 0.1352f * 0.25f + 0.0313f * 2.0f);
    EXPECT_FLOAT_EQ(xyz[2], 0.8249f * 2.0f);
}

TEST(ColorHelper, ChromaticityAndXYZConversions) {
    // An all-zero XYZ, and one whose components sum to below zero, both come back as the D50
    // chromaticity.
    EXPECT_EQ(ColorHelper::XYZtoXY({0, 0, 0}), ColorHelper::D50_xy_coord());
    EXPECT_EQ(ColorHelper::XYZtoXY({-1, 0.5f, 0.2f}), ColorHelper::D50_xy_coord());
    // Equal components give x = 1/3.
    XYCoord third = ColorHelper::XYZtoXY({2, 2, 2});
    EXPECT_FLOAT_EQ(third[0], 1.0f / 3);

    // (0.6, 0.6) is scaled onto x + y = 0.999999: both 0.4999995.
    XYZCoord over = ColorHelper::XYtoXYZ({0.6f, 0.6f});
    EXPECT_FLOAT_EQ(over[0], 1.0f);
    EXPECT_FLOAT_EQ(over[1], 1.0f);
    // With y = 0.4999995, X = x / y = 1 and Z = (1 - 0.999999) / 0.4999995 ≈ 2e-6.
    EXPECT_NEAR(over[2], 1e-6f / 0.4999995f, 1e-6);
    // Zero is clamped to 1e-6, which keeps the division finite.
    XYZCoord zero = ColorHelper::XYtoXYZ({0, 0});
    EXPECT_FLOAT_EQ(zero[0], 1.0f);
    // Z = (1 - 2e-6) / 1e-6 ≈ 999998, hence the tolerance of 1.
    EXPECT_NEAR(zero[2], (1 - 2e-6) / 1e-6, 1);
    XYZCoord d65 = ColorHelper::XYtoXYZ(ColorHelper::D65_xy_coord());
    // Y is normalised to 1, so X = x / y and Z = (1 - x - y) / y.
    EXPECT_NEAR(d65[0], 0.3127 / 0.3290, 1e-6);
    EXPECT_NEAR(d65[2], (1 - 0.3127 - 0.3290) / 0.3290, 1e-6);
}

TEST(ColorHelper, SRGBMatrixMapsWhiteToD65) {
    // Linear sRGB white through the matrix must give the D65 chromaticity with Y equal to 1 within
    // 1e-6.
    XYZCoord white = apply3x3(ColorHelper::XYZFromsRGB_D65(), {1, 1, 1});
    XYCoord xy = ColorHelper::XYZtoXY(white);
    EXPECT_NEAR(xy[0], 0.3127, 1e-4);
    EXPECT_NEAR(xy[1], 0.3290, 1e-4);
    EXPECT_NEAR(white[1], 1.0, 1e-6);
}

TEST(ColorHelper, AdaptationMapsOneWhiteOntoTheOther) {
    // Adapting a white to itself must give the identity matrix.
    Matrix3x3 same = ColorHelper::MapWhiteMatrix(ColorHelper::D65_xy_coord(), ColorHelper::D65_xy_coord());
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(same[r][c], r == c ? 1.0f : 0.0f, 1e-5) << r << c;

    const std::pair<XYCoord, XYCoord> pairs[] = {{ColorHelper::D65_xy_coord(), ColorHelper::D50_xy_coord()},
                                                 {ColorHelper::StdA_xy_coord(), ColorHelper::D75_xy_coord()},
                                                 {ColorHelper::D55_xy_coord(), ColorHelper::StdA_xy_coord()}};
    // Each pair maps the source white's XYZ (Y = 1) onto the target's within 1e-4 per component,
    // in both the warm-to-cool and the cool-to-warm direction.
    for (const auto& [from, to] : pairs) {
        Matrix3x3 m = ColorHelper::MapWhiteMatrix(from, to);
        XYZCoord mapped = apply3x3(m, ColorHelper::XYtoXYZ(from));
        XYZCoord expected = ColorHelper::XYtoXYZ(to);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(mapped[k], expected[k], 1e-4) << from[0] << " " << k;
    }
}

TEST(Matrix3x3, InverseProductAndApply) {
    // Cofactors give inverse[0][0] = (3*4 - 0*1)/25 = 12/25 and inverse[0][2] = (0*0 - 1*3)/25 =
    // -3/25.
    const Matrix3x3 m = {{{2, 0, 1}, {1, 3, 0}, {0, 1, 4}}}; // determinant 25
    Matrix3x3 inverse;
    ASSERT_TRUE(invert3x3(m, inverse));
    EXPECT_FLOAT_EQ(inverse[0][0], 12.0f / 25);
    EXPECT_FLOAT_EQ(inverse[0][2], -3.0f / 25);
    Matrix3x3 identity = multiply3x3(m, inverse);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(identity[r][c], r == c ? 1.0f : 0.0f, 1e-6);
    // (2+0+3, 1+6+0, 0+2+12) = (5, 7, 14), and row 0 of m times m is (2*2, 1*1, 2*1+1*4) = (4, 1,
    // 6).
    EXPECT_EQ(apply3x3(m, {1, 2, 3}), (Vector3{5, 7, 14}));
    EXPECT_EQ(multiply3x3(m, m)[0], (std::array<float, 3>{4, 1, 6}));

    // Every entry is nonzero, yet the determinant of 1e-11 is tiny, so the inversion is refused.
    const Matrix3x3 nearlySingular = {{{1e-4f, 0, 0}, {0, 1e-4f, 0}, {0, 0, 1e-3f}}}; // 1e-11
    Matrix3x3 out = {};
    EXPECT_FALSE(invert3x3(nearlySingular, out));
    // On refusal the output holds a copy of the input matrix, not the zeros it started with.
    EXPECT_EQ(out, nearlySingular);
}

} // namespace
