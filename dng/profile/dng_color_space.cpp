/*
 * Defines the output colour spaces. Each one holds a matrix from its channels to D50 XYZ and the
 * inverse of that matrix, an encoding curve, and constant ICC bytes if it has a profile. A
 * concrete constructor calls SetMatrixToPCS or SetMonochrome and then SetProfile. Each space and
 * each curve is a function-local static that Get() hands out.
 */
#include "dng/profile/dng_color_space.h"

#include "dng/foundation/dng_xy_coord.h"
#include "dng/profile/dng_function_GammaEncode_sRGB.h"
#include "dng/profile/dng_icc_profiles.h"

#include <cmath>

const dng_1d_function& dng_color_space::GammaFunction() const { return dng_1d_identity::Get(); }

bool dng_color_space::ICCProfile(uint32_t& size, const uint8_t*& data) const {
    size = 0;
    data = nullptr;
    return false;
}

// Each row is scaled by its white entry over its row sum so that the rows sum to the D50 white.
// For example, a row summing to 0.9643 has every entry multiplied by its white entry divided by
// 0.9643.
void dng_color_space::SetMatrixToPCS(const dng_matrix_3by3& primaries) {
    const dng_vector_3 white = D50_XYZ();
    dng_matrix_3by3 m(primaries);
    for (uint32_t row = 0; row < 3; ++row) {
        const double sum = m[row][0] + m[row][1] + m[row][2];
        for (uint32_t col = 0; col < 3; ++col)
            m[row][col] *= white[row] / sum;
    }
    fMatrixToPCS = m;
    fMatrixFromPCS = Invert(m);
}

// A gray value g maps to g times the D50 white. The 1x3 inverse keeps only the middle XYZ
// component, Y.
void dng_color_space::SetMonochrome() {
    fMatrixToPCS = D50_XYZ().AsColumn();
    fMatrixFromPCS = dng_matrix(1, 3);
    fMatrixFromPCS[0][1] = 1.0;
}

bool dng_profiled_color_space::ICCProfile(uint32_t& size, const uint8_t*& data) const {
    size = uint32_t(fProfile.size());
    // An empty span gives size 0, a null pointer and false, as the base does.
    data = fProfile.empty() ? nullptr : fProfile.data();
    return !fProfile.empty();
}

dng_space_sRGB::dng_space_sRGB() {
    SetMatrixToPCS(dng_matrix_3by3(0.4361, 0.3851, 0.1431, 0.2225, 0.7169, 0.0606, 0.0139, 0.0971, 0.7141));
    SetProfile(dng_icc_profiles::sRGB());
}

const dng_1d_function& dng_space_sRGB::GammaFunction() const { return dng_function_GammaEncode_sRGB::Get(); }

const dng_color_space& dng_space_sRGB::Get() {
    static const dng_space_sRGB space;
    return space;
}

dng_space_ProPhoto::dng_space_ProPhoto() {
    SetMatrixToPCS(dng_matrix_3by3(0.7977, 0.1352, 0.0313, 0.2880, 0.7119, 0.0001, 0.0, 0.0, 0.8249));
    SetProfile(dng_icc_profiles::ProPhoto());
}

const dng_1d_function& dng_space_ProPhoto::GammaFunction() const {
    return dng_function_GammaEncode_1_8::Get();
}

const dng_color_space& dng_space_ProPhoto::Get() {
    static const dng_space_ProPhoto space;
    return space;
}

dng_space_GrayGamma22::dng_space_GrayGamma22() {
    SetMonochrome();
    SetProfile(dng_icc_profiles::GrayGamma22());
}

const dng_1d_function& dng_space_GrayGamma22::GammaFunction() const {
    return dng_function_GammaEncode_2_2::Get();
}

const dng_color_space& dng_space_GrayGamma22::Get() {
    static const dng_space_GrayGamma22 space;
    return space;
}

dng_function_GammaEncode_power::dng_function_GammaEncode_power(double gamma, double x0)
    : fGamma(gamma), fX0(x0), fY0(std::pow(x0, 1.0 / gamma)) {}

double dng_function_GammaEncode_power::Evaluate(double x) const {
    if (x > fX0) return std::pow(x, 1.0 / fGamma);
    // Hermite segment from (0, 0) with slope 32 to (x0, y0) with the power curve's slope.
    const double t = x / fX0;
    const double t2 = t * t, t3 = t2 * t;
    // This is the derivative of x^(1/gamma) at x0, y0/(gamma x0), so the toe meets the power curve
    // with no kink. At t = 1 only the (3t^2 - 2t^3) term is left, and it gives y0.
    const double endSlope = fY0 / (fGamma * fX0);
    return (t3 - 2.0 * t2 + t) * fX0 * 32.0 + (3.0 * t2 - 2.0 * t3) * fY0 + (t3 - t2) * fX0 * endSlope;
}

double dng_function_GammaEncode_power::EvaluateInverse(double y) const {
    // A negative value has no real power, and the toe starts at zero.
    if (y <= 0.0) return 0.0;
    // Inside the toe the cubic is inverted by the generic dng_1d_function implementation.
    if (y < fY0) return dng_1d_function::EvaluateInverse(y);
    return std::pow(y, fGamma);
}

const dng_1d_function& dng_function_GammaEncode_1_8::Get() {
    static const dng_function_GammaEncode_1_8 function;
    return function;
}

const dng_1d_function& dng_function_GammaEncode_2_2::Get() {
    static const dng_function_GammaEncode_2_2 function;
    return function;
}
