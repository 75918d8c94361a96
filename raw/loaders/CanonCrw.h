#pragma once
// What Canon compressed sensor data need at the least.
#include <cstdint>

#include "raw/core/DecoderState.h"

namespace raw {

// The file length canon_crw_load_raw needs at the least: the low bits block when the file
// has one, then every block of 64 photosites a code from each of its two tables.
uint64_t canon_crw_data_end(DecoderState& s);

} // namespace raw
