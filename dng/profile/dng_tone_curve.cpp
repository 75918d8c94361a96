/*
 * Holds a tone curve as (input h, output v) control points. It checks that they lie in the unit
 * square with strictly rising inputs, and feeds them in stored order to a spline solver.
 */
#include "dng/profile/dng_tone_curve.h"

#include "dng/foundation/dng_spline.h"

dng_tone_curve::dng_tone_curve() : fCoord{dng_point_real64(0.0, 0.0), dng_point_real64(1.0, 1.0)} {}

bool dng_tone_curve::operator==(const dng_tone_curve& other) const { return fCoord == other.fCoord; }

bool dng_tone_curve::IsValid() const {
    if (fCoord.size() < 2) return false;
    for (std::size_t i = 0; i < fCoord.size(); ++i) {
        const dng_point_real64& p = fCoord[i];
        if (!(p.h >= 0.0 && p.h <= 1.0 && p.v >= 0.0 && p.v <= 1.0)) return false;
        // Equal neighbouring inputs fail this test too, so duplicate h values make the curve
        // invalid.
        if (i > 0 && !(p.h > fCoord[i - 1].h)) return false;
    }
    return true;
}

void dng_tone_curve::Solve(dng_spline_solver& solver) const {
    // The reset keeps points from an earlier curve out of this solve.
    solver.Reset();
    for (const dng_point_real64& p : fCoord)
        solver.Add(p.h, p.v);
    solver.Solve();
}
