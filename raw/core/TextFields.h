#pragma once
// The decoder state's fixed-size text fields and 16-bit geometry fields, as every parser
// fills them.
#include <cstddef>
#include <cstdint>

#include "raw/core/DecoderState.h"

namespace raw {

// Reads `count` bytes into a text field of `capacity` bytes: the text ends at the first
// zero byte or where the field is full, and is always terminated. What does not fit is
// skipped, as a reader of the whole field would.
void read_text(DecoderState& s, char* field, size_t capacity, size_t count);
template <size_t N> void read_text(DecoderState& s, char (&field)[N], size_t count) {
    read_text(s, field, N, count);
}
// Copies `text` into a field, cut to fit.
void set_text(char* field, size_t capacity, const char* text);
template <size_t N> void set_text(char (&field)[N], const char* text) { set_text(field, N, text); }

// A 32-bit size read from a header, for a 16-bit geometry field: values that do not fit
// become 0, which identification refuses.
uint16_t fit16(uint64_t value);
// A size worked out by the decoder itself, held to the 16-bit range.
uint16_t clamp16(int64_t value);

} // namespace raw
