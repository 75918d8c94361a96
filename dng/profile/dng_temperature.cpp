/*
 * Converts a chromaticity to correlated colour temperature and tint by walking the tabulated
 * isotemperature lines in CIE 1960 uv, and back again. Both directions interpolate linearly in
 * mired between two neighbouring lines and blend those lines' unit directions.
 */
#include "dng/profile/dng_temperature.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

#include "dng/profile/dng_isotemperature_table.h"

namespace {
const auto& kLines = kIsotemperatureTable;

// Unit vector along the isotemperature line of a table row.
std::array<double, 2> LineDirection(const IsotemperatureLine& line) {
    const double length = std::sqrt(1.0 + line.t * line.t);
    return {1.0 / length, line.t / length};
}
} // namespace

void dng_temperature::SetFromXY(const dng_xy_coord& xy) {
    const double denominator = 1.5 - xy.x + 6.0 * xy.y;
    const double u = 2.0 * xy.x / denominator;
    const double v = 3.0 * xy.y / denominator;

    double lastDt = 0.0, lastDu = 0.0, lastDv = 0.0;
    for (int j = 1; j <= 30; ++j) {
        const auto [du, dv] = LineDirection(kLines[j]);
        // This is the point's signed perpendicular distance from line j; the walk goes on while it
        // is positive.
        double dt = (v - kLines[j].v) * du - (u - kLines[j].u) * dv;
        if (dt > 0.0 && j < 30) {
            lastDt = dt;
            lastDu = du;
            lastDv = dv;
            continue;
        }
        // Between line j - 1 and line j; beyond the last line the last two are extrapolated.
        dt = std::min(dt, 0.0);
        // f weights line j - 1. With lastDt 0.003 and dt -0.001, f = 0.001 / 0.004 = 0.25, so the
        // mired is 0.25 of line j - 1's plus 0.75 of line j's.
        const double f = j == 1 ? 0.0 : -dt / (lastDt - dt);
        fTemperature = 1.0e6 / (kLines[j - 1].mired * f + kLines[j].mired * (1.0 - f));

        const double uu = u - (kLines[j - 1].u * f + kLines[j].u * (1.0 - f));
        const double vv = v - (kLines[j - 1].v * f + kLines[j].v * (1.0 - f));
        double tu = du * (1.0 - f) + lastDu * f;
        double tv = dv * (1.0 - f) + lastDv * f;
        const double norm = std::sqrt(tu * tu + tv * tv);
        tu /= norm;
        tv /= norm;
        // The offset from the interpolated locus point is projected on the blended direction.
        // kTintScale is negative, so an offset along the direction gives a negative tint.
        fTint = (uu * tu + vv * tv) * kTintScale;
        return;
    }
}

dng_xy_coord dng_temperature::Get_xy_coord() const {
    const double r = 1.0e6 / fTemperature;
    const double offset = fTint / kTintScale;
    size_t i = 0;
    // Stopping at size - 2 keeps line i + 1 inside the table. A temperature outside the table
    // gives an f outside 0 to 1, which extrapolates.
    while (i < kLines.size() - 2 && !(r < kLines[i + 1].mired))
        ++i;
    const IsotemperatureLine& a = kLines[i];
    const IsotemperatureLine& b = kLines[i + 1];
    const double f = (b.mired - r) / (b.mired - a.mired);
    double u = a.u * f + b.u * (1.0 - f);
    double v = a.v * f + b.v * (1.0 - f);
    const auto da = LineDirection(a), db = LineDirection(b);
    const double du = da[0] * f + db[0] * (1.0 - f), dv = da[1] * f + db[1] * (1.0 - f);
    const double len = std::hypot(du, dv);
    u += offset * du / len;
    v += offset * dv / len;
    const double denominator = u - 4.0 * v + 2.0;
    return dng_xy_coord(1.5 * u / denominator, v / denominator);
}
