#pragma once
// The decoding half of huffman_delta_load_raw, for formats whose table is built in, and
// the tables themselves, which also tell how few bits the coded data can take.
#include <cstdint>

#include "raw/core/DecoderState.h"

namespace raw {

// Decodes sensor_width x sensor_height differences at the input position with a 12-bit
// look-up table (entry 0 = peek width), two predictors per row parity.
void huffman_delta_decode(DecoderState& s, const uint16_t* table);

// The look-up table huffman_delta_load_raw reads from maker_data_offset.
inline constexpr uint32_t kHuffmanDeltaEntries = 4096;
void huffman_delta_read_table(DecoderState& s, uint16_t (&table)[1 + kHuffmanDeltaEntries]);

// Samsung's built-in table, a 10-bit look-up.
inline constexpr uint32_t kSamsungHuffmanEntries = 1024;
void samsung_huffman_table(uint16_t (&table)[1 + kSamsungHuffmanEntries]);

// The fewest bits huffman_delta_decode takes for one photosite with `table` (its code and
// its difference); 0 when some look-up value has no code, which takes none.
uint32_t huffman_delta_fewest_bits(const uint16_t* table);

} // namespace raw
