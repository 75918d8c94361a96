#pragma once
// The keystream that hides Sony private directories and scrambled Sony sensor data.
#include <cstdint>

#include "raw/core/DecoderState.h"

namespace raw {

// XORs count words in place with the Sony keystream, reseeded with key when restart is set.
void sony_keystream(DecoderState& s, uint32_t* words, uint32_t count, int restart, uint32_t key);

} // namespace raw
