#pragma once
// Correlated colour temperature and tint of a white point, both ways.
#include "dng/foundation/dng_xy_coord.h"

class dng_temperature {
  public:
    // A tint of 1 is a perpendicular offset of -1/3000 from the locus in uv.
    static constexpr double kTintScale = -3000.0;

    dng_temperature() = default;
    dng_temperature(double temperature, double tint) : fTemperature(temperature), fTint(tint) {}

    double Temperature() const { return fTemperature; }
    double Tint() const { return fTint; }

    // Robertson's method over his isotemperature lines.
    void SetFromXY(const dng_xy_coord& xy);
    // Back to a chromaticity over the same lines: the point between the two lines around the
    // temperature, moved by the tint along their interpolated direction. Temperature must be
    // positive.
    dng_xy_coord Get_xy_coord() const;

  private:
    double fTemperature = 0.0;
    double fTint = 0.0;
};
