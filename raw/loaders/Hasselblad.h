#pragma once
// What Hasselblad data need at the least, once their code table is read.
#include <cstdint>

#include "raw/core/DecoderState.h"

namespace raw {

// The file length the loader's data need at the least: every photosite of every shot takes
// a length code and that many bits. 0 when the header or its table cannot tell.
uint64_t hasselblad_data_end(DecoderState& s);

} // namespace raw
