/*
 * Fills the decoder state's fixed-size fields: read_text reads a field of known length and skips
 * what does not fit, set_text copies a string cut to fit, and fit16 and clamp16 narrow sizes to 16
 * bits, the first by zeroing values that do not fit, the second by clamping.
 */
#include "raw/core/TextFields.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <sys/types.h>

namespace raw {

void read_text(DecoderState& s, char* field, size_t capacity, size_t count) {
    if (capacity == 0) return;
    std::memset(field, 0, capacity);
    const size_t keep = std::min(count, capacity - 1);
    const size_t got = std::fread(field, 1, keep, s.input_file);
    if (got != keep || count == keep) return;
    // A short read has left the file at its end already.
    const off_t here = ftello(s.input_file);
    // With capacity 32 and count 40, 31 bytes are kept and the file moves 9 bytes further on.
    const uint64_t past = uint64_t(here < 0 ? 0 : here) + (count - keep);
    if (past <= uint64_t(std::numeric_limits<off_t>::max())) fseeko(s.input_file, off_t(past), SEEK_SET);
}

void set_text(char* field, size_t capacity, const char* text) {
    if (capacity == 0) return;
    std::strncpy(field, text, capacity - 1);
    field[capacity - 1] = 0;
}

uint16_t fit16(uint64_t value) { return value > 0xFFFF ? 0 : uint16_t(value); }

uint16_t clamp16(int64_t value) { return uint16_t(std::clamp<int64_t>(value, 0, UINT16_MAX)); }

} // namespace raw
