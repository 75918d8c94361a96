#include "raw/identify/IdentifyReading.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace raw {

bool seek_to(DecoderState& s, uint64_t offset) {
    if (offset > uint64_t(INT64_MAX)) return false;
    return fseeko(s.input_file, off_t(offset), SEEK_SET) == 0;
}

uint64_t input_length(DecoderState& s) {
    if (fseeko(s.input_file, 0, SEEK_END) != 0) return 0;
    off_t end = ftello(s.input_file);
    return end > 0 ? uint64_t(end) : 0;
}

} // namespace raw
