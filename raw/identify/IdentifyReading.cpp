/*
 * Refuses offsets above INT64_MAX before handing them to fseeko as an absolute position.
 */
#include "raw/identify/IdentifyReading.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace raw {

bool seek_to(DecoderState& s, uint64_t offset) {
    if (offset > uint64_t(INT64_MAX)) return false;
    return fseeko(s.input_file, off_t(offset), SEEK_SET) == 0;
}

} // namespace raw
