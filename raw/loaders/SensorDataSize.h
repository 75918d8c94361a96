#pragma once
// How much of the file the sensor data needs, and the loader run that names a cut-short
// file as truncated. DCRaw and the command line take both steps, so a file that claims a
// large image but holds a few kilobytes is refused before any memory or time goes to it.
#include <cstdint>

#include "raw/core/DecoderState.h"

namespace raw {

// The length the file must have for the selected loader to read all it will read: from
// the loader's packing where its size follows from the frame, else from the block the
// container declares. 0 when only decoding can tell.
uint64_t sensor_data_end(DecoderState& s);

// Throws the reason when the file's structure already tells that decoding cannot succeed:
// the truncation reason when the file ends before sensor_data_end, or before the sensor data
// even start; the damaged-or-truncated reason when the data start with a header their loader
// refuses.
void refuse_unreadable_sensor_data(DecoderState& s);

// Seeks to the sensor data and runs the loader. A loader that met the end of the file
// (a data error or a thrown text once the input has run out) leaves the truncation reason.
void load_sensor_data(DecoderState& s);

} // namespace raw
