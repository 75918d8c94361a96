/*
 * Implements ColorHelper's colour conversions: fixed matrices and illuminant chromaticities, xy to
 * XYZ and back with guards against degenerate input, Bradford white mapping, and white-balance
 * setters that turn a chromaticity into a clamped temperature and tint through dng_temperature.
 * The ProPhoto and XYZ setters pass through XYZtoXY into setFromxyCoord, and getXYZCoord goes the
 * other way through getxyCoord, so all white-balance state is the two fields.
 */
#include "color/ColorHelper.h"

#include <algorithm>
#include <cmath>

#include "dng/profile/dng_temperature.h"
#include "platform/Log.h"

Matrix3x3 ColorHelper::XYZFromsRGB_D50() {
    return {{{0.4361f, 0.3851f, 0.1431f}, {0.2225f, 0.7169f, 0.0606f}, {0.0139f, 0.0971f, 0.7141f}}};
}

Matrix3x3 ColorHelper::XYZFromsRGB_D65() {
    return {{{0.4124564f, 0.3575761f, 0.1804375f},
             {0.2126729f, 0.7151522f, 0.0721750f},
             {0.0193339f, 0.1191920f, 0.9503041f}}};
}

Matrix3x3 ColorHelper::XYZFromProPhoto() {
    return {{{0.7977f, 0.1352f, 0.0313f}, {0.2880f, 0.7119f, 0.0001f}, {0.0000f, 0.0000f, 0.8249f}}};
}

Matrix3x3 ColorHelper::bradford() {
    return {{{0.8951f, 0.2664f, -0.1614f}, {-0.7502f, 1.7135f, 0.0367f}, {0.0389f, -0.0685f, 1.0296f}}};
}

XYCoord ColorHelper::StdA_xy_coord() { return {0.4476f, 0.4074f}; }
XYCoord ColorHelper::D50_xy_coord() { return {0.3457f, 0.3585f}; }
XYCoord ColorHelper::D55_xy_coord() { return {0.3324f, 0.3474f}; }
XYCoord ColorHelper::D65_xy_coord() { return {0.3127f, 0.3290f}; }
XYCoord ColorHelper::D75_xy_coord() { return {0.2990f, 0.3149f}; }

// For example, (0.9642, 1, 0.8249) sums to 2.7891, giving x = 0.3457 and y = 0.3585; a zero,
// negative or NaN sum gives D50.
XYCoord ColorHelper::XYZtoXY(const XYZCoord& xyz) {
    float sum = xyz[0] + xyz[1] + xyz[2];
    if (!(sum > 0)) return D50_xy_coord();
    return {xyz[0] / sum, xyz[1] / sum};
}

// For example, D65 (0.3127, 0.3290) gives X = 0.9505, Y = 1 and Z = 0.3583 / 0.3290 = 1.0891.
XYZCoord ColorHelper::XYtoXYZ(const XYCoord& xy) {
    float x = std::clamp(xy[0], 0.000001f, 0.999999f);
    float y = std::clamp(xy[1], 0.000001f, 0.999999f);
    // Keeping x + y below 1 keeps Z from going negative.
    if (x + y > 0.999999f) {
        float scale = 0.999999f / (x + y);
        x *= scale;
        y *= scale;
    }
    return {x / y, 1.0f, (1.0f - x - y) / y};
}

XYZCoord ColorHelper::ProPhotoRGBtoXYZ(float r, float g, float b) {
    return apply3x3(XYZFromProPhoto(), {r, g, b});
}

// Both whites go to XYZ with Y = 1 and then into Bradford cone space; each cone's ratio, target
// over source, is clamped to [0.1, 10], and a non-positive source response takes 10. The result is
// inverse(cone) x scale x cone.
Matrix3x3 ColorHelper::MapWhiteMatrix(const XYCoord& white1, const XYCoord& white2) {
    const Matrix3x3 cone = bradford();
    Vector3 w1 = apply3x3(cone, XYtoXYZ(white1));
    Vector3 w2 = apply3x3(cone, XYtoXYZ(white2));
    Matrix3x3 scale{};
    for (int k = 0; k < 3; ++k) {
        float a = std::max(w1[k], 0.0f), b = std::max(w2[k], 0.0f);
        scale[k][k] = std::clamp(a > 0 ? b / a : 10.0f, 0.1f, 10.0f);
    }
    Matrix3x3 inverse;
    if (!invert3x3(cone, inverse))
        LV_LOG("%s - could not invert matrix; dterminant not found",
               "+[ColorHelper MapWhiteMatrix:toWhite:whiteMatrix:]");
    return multiply3x3(inverse, multiply3x3(scale, cone));
}

void ColorHelper::dumpMatrix(const Matrix3x3& m) {
    for (const auto& row : m)
        LV_LOG("%0.4f %0.4f %0.4f", row[0], row[1], row[2]);
    LV_LOG("%s", "");
}

// These are the CIE 1960 u and v of the point; when the denominator is zero or non-finite they are
// not finite, and the call leaves temperature and tint unchanged.
void ColorHelper::setFromxyCoord(float x, float y) {
    // No chromaticity behind it: keep the white balance there is.
    const double denominator = 1.5 - x + 6.0 * y;
    if (!std::isfinite(2.0 * x / denominator) || !std::isfinite(3.0 * y / denominator)) return;
    dng_temperature white;
    white.SetFromXY(dng_xy_coord(x, y));
    fTemperature_ = float(std::clamp(white.Temperature(), 1000.0, 14000.0));
    fTint_ = float(std::clamp(white.Tint(), -150.0, 150.0));
}

XYCoord ColorHelper::getxyCoord() const {
    // An unset or impossible temperature reads as the warmest one the setters produce.
    const double kelvin = fTemperature_ > 0 && std::isfinite(fTemperature_) ? fTemperature_ : 1000.0;
    const dng_xy_coord xy = dng_temperature(kelvin, fTint_).Get_xy_coord();
    return {float(xy.x), float(xy.y)};
}

void ColorHelper::setFromXYZCoord(const XYZCoord& xyz) {
    XYCoord xy = XYZtoXY(xyz);
    setFromxyCoord(xy[0], xy[1]);
}

XYZCoord ColorHelper::getXYZCoord() const { return XYtoXYZ(getxyCoord()); }

// Goes ProPhoto RGB, then XYZ, then xy, then temperature and tint.
void ColorHelper::setFromProPhotoRGB(float r, float g, float b) {
    setFromXYZCoord(ProPhotoRGBtoXYZ(r, g, b));
}
