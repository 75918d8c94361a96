#pragma once
#include <cstdint>

#include "raw/core/DecoderState.h"

namespace raw {

// Fills tone_table with the natural cubic spline through n points (x, y on the
// 0..65535 scale). A segment whose x falls covers no value, and a value that no segment
// covers maps to 0. A point repeating the one before adds nothing and is left out. With
// fewer than two points, or where no curve exists (two neighbouring points share x but
// not y, or the system for the curve is singular), returns false and leaves the table.
bool build_spline_curve(DecoderState& s, const int32_t* x, const int32_t* y, int n);

} // namespace raw
