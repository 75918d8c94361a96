/*
 * Checks the built-in colour spaces against independent references: their RGB-to-PCS matrices
 * against matrices derived from primaries and whites, their gamma encoders against pure power laws
 * and tabulated sRGB points, and their ICC profiles as read back through lcms2. The helpers in the
 * anonymous namespace rebuild the reference matrices and wrap lcms2 handles so each opened profile
 * is closed when its test scope ends. The curve tests are parameterised over two power encoders
 * that have a toe below a join point. The ICC tests compare the profile tags with the in-memory
 * matrices and curves, and check that the profile bytes are reproducible.
 */
#include "dng/foundation/dng_xy_coord.h"
#include "dng/profile/dng_color_space.h"
#include "dng/profile/dng_function_GammaEncode_sRGB.h"

#include "tests/dng/MatrixExpectations.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <cmath>
#include <memory>
#include <tuple>
#include <vector>

namespace {

// The usual derivation of an RGB-to-XYZ matrix from the xy of the primaries and the white.
dng_matrix PrimariesToXYZ(dng_xy_coord r, dng_xy_coord g, dng_xy_coord b, dng_xy_coord white) {
    // Each column of m is one primary's XYZ at Y = 1. For red (0.64, 0.33) that column is
    // (0.64/0.33, 1, 0.03/0.33) ≈ (1.939, 1, 0.091).
    const dng_xy_coord p[3] = {r, g, b};
    dng_matrix_3by3 m;
    for (uint32_t c = 0; c < 3; ++c) {
        m[0][c] = p[c].x / p[c].y;
        m[1][c] = 1.0;
        m[2][c] = (1.0 - p[c].x - p[c].y) / p[c].y;
    }
    // Solves m·s = white XYZ, so that RGB (1,1,1) lands exactly on the white; m is invertible only
    // while the three primaries are not collinear in xy.
    const dng_vector s = Invert(m) * XYtoXYZ(white);
    return m * s.AsDiagonal();
}

// Bradford cone matrix as published with the CIECAM97s adaptation.
dng_matrix Bradford(dng_xy_coord from, dng_xy_coord to) {
    const dng_matrix_3by3 B(0.8951, 0.2664, -0.1614, -0.7502, 1.7135, 0.0367, 0.0389, -0.0685, 1.0296);
    const dng_vector a = B * XYtoXYZ(from), b = B * XYtoXYZ(to);
    // Each cone response is scaled by its destination/source ratio, so equal whites give the
    // identity matrix.
    dng_vector_3 s(b[0] / a[0], b[1] / a[1], b[2] / a[2]);
    return Invert(B) * s.AsDiagonal() * B;
}

} // namespace

TEST(dng_color_space, sRGBMatchesPublishedPrimariesAdaptedToD50) {
    const dng_xy_coord d65(0.3127, 0.3290);
    const dng_matrix expected =
        Bradford(d65, D50_xy_coord()) * PrimariesToXYZ({0.64, 0.33}, {0.30, 0.60}, {0.15, 0.06}, d65);
    ExpectMatrixNear(dng_space_sRGB::Get().MatrixToPCS(), expected, 5e-4);
}

TEST(dng_color_space, ProPhotoMatchesRommPrimaries) {
    const dng_matrix expected =
        PrimariesToXYZ({0.7347, 0.2653}, {0.1596, 0.8404}, {0.0366, 0.0001}, D50_xy_coord());
    ExpectMatrixNear(dng_space_ProPhoto::Get().MatrixToPCS(), expected, 5e-4);
}

TEST(dng_color_space, WhiteMapsToD50AndMatricesAreInverse) {
    for (const dng_color_space* space : {&dng_space_sRGB::Get(), &dng_space_ProPhoto::Get()}) {
        // Multiplying by (1,1,1) sums each row, which gives the XYZ of RGB white; this must equal
        // D50, and From·To must be the identity, both to 1e-12.
        const dng_vector white = space->MatrixToPCS() * dng_vector_3(1, 1, 1);
        for (uint32_t i = 0; i < 3; ++i)
            EXPECT_NEAR(white[i], D50_XYZ()[i], 1e-12);
        dng_matrix identity;
        identity.SetIdentity(3);
        ExpectMatrixNear(space->MatrixFromPCS() * space->MatrixToPCS(), identity, 1e-12);
    }
}

TEST(dng_color_space, GrayIsMonochrome) {
    const dng_color_space& gray = dng_space_GrayGamma22::Get();
    EXPECT_TRUE(gray.IsMonochrome());
    // The grey space maps its single channel onto a 3×1 D50 column, so MatrixFromPCS is 1×3 and
    // their product is 1×1.
    ExpectMatrixNear(gray.MatrixToPCS(), D50_XYZ().AsColumn(), 0);
    // Luminance in, luminance out.
    EXPECT_EQ((gray.MatrixFromPCS() * gray.MatrixToPCS())[0][0], 1.0);
}

// x0 is where the toe meets the power segment, and y0 is the encoded value there, so y0 =
// x0^(1/gamma).
struct PowerCase {
    const dng_1d_function* function;
    double gamma;
    double x0;
    double y0;
};

class PowerCurve : public testing::TestWithParam<PowerCase> {};

TEST_P(PowerCurve, PowerAboveToeAndSmoothJoin) {
    const PowerCase& p = GetParam();
    // Every point above x0, including one only 0.01% above the join, must follow the pure power
    // law to 1e-12.
    for (double x : {p.x0 * 1.0001, 0.01, 0.18, 0.5, 1.0})
        EXPECT_NEAR(p.function->Evaluate(x), std::pow(x, 1.0 / p.gamma), 1e-12) << x;
    EXPECT_NEAR(p.function->Evaluate(p.x0), p.y0, 1e-8);
    EXPECT_EQ(p.function->Evaluate(0.0), 0.0);
    // Slope 32 at black and continuous slope at the join.
    const double h = 1e-9;
    // Since f(0) = 0, f(h)/h with h = 1e-9 approximates the slope at black.
    EXPECT_NEAR(p.function->Evaluate(h) / h, 32.0, 1e-3);
    // One-sided differences on each side of x0 must agree to 0.1% of the right-hand slope, so a
    // kink at the join fails.
    const double left = (p.function->Evaluate(p.x0) - p.function->Evaluate(p.x0 - h)) / h;
    const double right = (p.function->Evaluate(p.x0 + h) - p.function->Evaluate(p.x0)) / h;
    EXPECT_NEAR(left, right, right * 1e-3);
}

TEST_P(PowerCurve, InverseRoundTripsInToeAndAbove) {
    const PowerCase& p = GetParam();
    // The points cover the toe, the join and the power segment; the tolerance 1e-9 + x·1e-6 is
    // absolute near black and relative above it.
    for (double x : {0.0, p.x0 * 0.01, p.x0 * 0.3, p.x0 * 0.9, p.x0, 0.05, 0.18, 0.7, 1.0})
        EXPECT_NEAR(p.function->EvaluateInverse(p.function->Evaluate(x)), x, 1e-9 + x * 1e-6) << x;
    // Negative encoded input decodes to 0.
    EXPECT_EQ(p.function->EvaluateInverse(-0.5), 0.0);
    // 0.5 lies above y0 for both curves, so the inverse there is the pure power 0.5^gamma.
    EXPECT_NEAR(p.function->EvaluateInverse(0.5), std::pow(0.5, p.gamma), 1e-15);
}

INSTANTIATE_TEST_SUITE_P(
    dng_color_space, PowerCurve,
    testing::Values(PowerCase{&dng_function_GammaEncode_1_8::Get(), 1.8, 0.00082118790552, 0.019310851},
                    PowerCase{&dng_function_GammaEncode_2_2::Get(), 2.2, 0.0034800731, 0.0763027458}));

TEST(dng_color_space, sRGBCurveAtTableOfPoints) {
    const dng_1d_function& f = dng_space_sRGB::Get().GammaFunction();
    // These are points of the sRGB standard curve: 0.001 lies in its linear part (12.92 × 0.001 =
    // 0.01292), and 0.0031308 → 0.04045 is its breakpoint.
    const std::tuple<double, double> points[] = {{0.0, 0.0},        {0.001, 0.01292}, {0.0031308, 0.04045},
                                                 {0.18, 0.4613561}, {0.5, 0.7353570}, {1.0, 1.0}};
    for (const auto& [x, y] : points) {
        EXPECT_NEAR(f.Evaluate(x), y, 2e-6) << x;
        EXPECT_NEAR(f.EvaluateInverse(y), x, 2e-6) << y;
    }
    // GammaFunction hands out the shared sRGB encoder singleton itself, which the address
    // comparison checks.
    EXPECT_EQ(&f, &dng_function_GammaEncode_sRGB::Get());
}

namespace {

// Because the deleter calls cmsCloseProfile, a handle is closed on every exit, including an early
// return after a failed ASSERT.
struct ProfileDeleter {
    void operator()(void* h) const { cmsCloseProfile(h); }
};
using Profile = std::unique_ptr<void, ProfileDeleter>;

// EXPECT is used because ASSERT cannot return from a function that returns a value; callers check
// the returned handle with ASSERT_TRUE.
Profile OpenICC(const dng_color_space& space) {
    uint32_t size = 0;
    const uint8_t* data = nullptr;
    EXPECT_TRUE(space.ICCProfile(size, data));
    EXPECT_NE(data, nullptr);
    return Profile(cmsOpenProfileFromMem(data, size));
}

void ExpectTagXYZ(cmsHPROFILE h, cmsTagSignature sig, double X, double Y, double Z) {
    const auto* xyz = static_cast<const cmsCIEXYZ*>(cmsReadTag(h, sig));
    ASSERT_NE(xyz, nullptr);
    // The file stores s15.16 fixed point.
    EXPECT_NEAR(xyz->X, X, 1e-4);
    EXPECT_NEAR(xyz->Y, Y, 1e-4);
    EXPECT_NEAR(xyz->Z, Z, 1e-4);
}

// The returned pointer belongs to the profile and is only usable while its handle is open.
const cmsToneCurve* Curve(cmsHPROFILE h, cmsTagSignature sig) {
    return static_cast<const cmsToneCurve*>(cmsReadTag(h, sig));
}

} // namespace

TEST(dng_color_space, RGBProfilesReadBackWithTheirPrimariesWhiteAndCurve) {
    for (const dng_color_space* space : {&dng_space_sRGB::Get(), &dng_space_ProPhoto::Get()}) {
        Profile h = OpenICC(*space);
        ASSERT_TRUE(h);
        EXPECT_EQ(cmsGetColorSpace(h.get()), cmsSigRgbData);
        EXPECT_EQ(cmsGetDeviceClass(h.get()), cmsSigDisplayClass);
        EXPECT_NEAR(cmsGetProfileVersion(h.get()), 2.1, 1e-9);
        const dng_matrix& m = space->MatrixToPCS();
        const cmsTagSignature colorants[3] = {cmsSigRedColorantTag, cmsSigGreenColorantTag,
                                              cmsSigBlueColorantTag};
        for (uint32_t c = 0; c < 3; ++c)
            ExpectTagXYZ(h.get(), colorants[c], m[0][c], m[1][c], m[2][c]);
        ExpectTagXYZ(h.get(), cmsSigMediaWhitePointTag, D50_XYZ()[0], D50_XYZ()[1], D50_XYZ()[2]);
        const cmsToneCurve* curve = Curve(h.get(), cmsSigGreenTRCTag);
        ASSERT_NE(curve, nullptr);
        // A TRC maps encoded values to linear ones, so it is compared with EvaluateInverse rather
        // than Evaluate.
        for (double y : {0.02, 0.3, 0.8})
            EXPECT_NEAR(cmsEvalToneCurveFloat(curve, float(y)), space->GammaFunction().EvaluateInverse(y),
                        1e-3)
                << y;
    }
}

TEST(dng_color_space, sRGBProfileCurveIsTabulated) {
    Profile h = OpenICC(dng_space_sRGB::Get());
    ASSERT_TRUE(h);
    const cmsToneCurve* curve = Curve(h.get(), cmsSigBlueTRCTag);
    ASSERT_NE(curve, nullptr);
    // sRGB's toe and power segments are stored as a 1024-entry table; in lcms2 a parametric type
    // of 0 means the curve is not parametric.
    EXPECT_EQ(cmsGetToneCurveEstimatedTableEntries(curve), 1024u);
    EXPECT_EQ(cmsGetToneCurveParametricType(curve), 0);
}

TEST(dng_color_space, PowerProfilesStoreSingleGammaInFixedPoint) {
    const std::tuple<const dng_color_space*, cmsTagSignature, double> cases[] = {
        {&dng_space_ProPhoto::Get(), cmsSigRedTRCTag, 0x01CD / 256.0},
        {&dng_space_GrayGamma22::Get(), cmsSigGrayTRCTag, 0x0233 / 256.0}};
    for (const auto& [space, sig, gamma] : cases) {
        Profile h = OpenICC(*space);
        ASSERT_TRUE(h);
        const cmsToneCurve* curve = Curve(h.get(), sig);
        ASSERT_NE(curve, nullptr);
        // lcms2 parametric type 1 is a single pure gamma.
        ASSERT_EQ(cmsGetToneCurveParametricType(curve), 1);
        EXPECT_EQ(cmsGetToneCurveParams(curve)[0], gamma);
    }
    Profile gray = OpenICC(dng_space_GrayGamma22::Get());
    EXPECT_EQ(cmsGetColorSpace(gray.get()), cmsSigGrayData);
    ExpectTagXYZ(gray.get(), cmsSigMediaWhitePointTag, D50_XYZ()[0], D50_XYZ()[1], D50_XYZ()[2]);
}

// An export is reproducible only when its embedded profile is: every space hands out the
// same bytes at every call, whose header gives their own size, one fixed creation date and
// no profile ID.
TEST(dng_color_space, ProfilesAreTheSameBytesWithAFixedDate) {
    // ICC headers are big-endian, so a 32-bit field is read as two 16-bit halves.
    const auto big16 = [](const uint8_t* p) { return uint32_t(p[0]) << 8 | p[1]; };
    for (const dng_color_space* space :
         {&dng_space_sRGB::Get(), &dng_space_ProPhoto::Get(), &dng_space_GrayGamma22::Get()}) {
        uint32_t size = 0, again = 0;
        const uint8_t *data = nullptr, *dataAgain = nullptr;
        ASSERT_TRUE(space->ICCProfile(size, data));
        ASSERT_TRUE(space->ICCProfile(again, dataAgain));
        // 128 bytes is the size of the ICC header that the offsets below index into.
        ASSERT_GE(size, 128u);
        EXPECT_EQ(std::vector<uint8_t>(data, data + size),
                  std::vector<uint8_t>(dataAgain, dataAgain + again));
        // The first four header bytes must give the total size handed out.
        EXPECT_EQ(big16(data) << 16 | big16(data + 2), size);
        // The header's dateTimeNumber: year, month, day, hours, minutes, seconds.
        const uint32_t expected[6] = {2026, 12, 1, 0, 0, 0};
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(big16(data + 24 + 2 * i), expected[i]) << i;
        // Header bytes 84 to 99 hold the profile ID, and it must be all zero.
        EXPECT_EQ(std::vector<uint8_t>(data + 84, data + 100), std::vector<uint8_t>(16, 0));
    }
}
