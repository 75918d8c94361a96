/*
 * Moves the input position by offsets that are checked before they are used, reads IEEE floats
 * from raw 32-bit words, and turns a broken-down local date into seconds since the epoch.
 */
#include "raw/containers/ContainerReading.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>

#include "raw/core/InputReaders.h"

namespace raw::container_io {

bool seek(DecoderState& s, uint64_t offset) {
    // off_t is signed, so a larger offset would turn negative when cast; it is refused before
    // fseeko sees it.
    if (offset > uint64_t(std::numeric_limits<off_t>::max())) return false;
    return fseeko(s.input_file, off_t(offset), SEEK_SET) == 0;
}

bool skip(DecoderState& s, int64_t delta) {
    const uint64_t here = tell(s);
    if (delta < 0 && uint64_t(-delta) > here) return false;
    return seek(s, here + uint64_t(delta));
}

float word_float(uint32_t word) { return std::bit_cast<float>(word); }

float read_float(DecoderState& s) { return word_float(read_u32(s)); }

int64_t local_time(int year, int month, int day, int hour, int minute, int second) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    // With -1, mktime itself decides whether daylight saving applied on that date.
    t.tm_isdst = -1;
    const std::time_t when = std::mktime(&t);
    return when > 0 ? int64_t(when) : 0;
}

} // namespace raw::container_io
