#pragma once
// Positioned reads for identification. Offsets come from the file, so a seek that would
// leave the file's address range is refused rather than performed.
#include <cstddef>
#include <cstdint>

#include "raw/core/DecoderState.h"
#include "raw/core/TextFields.h"

namespace raw {

// Seeks input_file to `offset`; false, with the position unchanged, when the offset is not
// a position a file can have.
bool seek_to(DecoderState& s, uint64_t offset);

} // namespace raw
