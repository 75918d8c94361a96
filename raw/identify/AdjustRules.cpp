/*
 * Helpers shared by the per-make adjustment rules: text tests of a name against lists of exact
 * names or prefixes, with or without case, size setters held to 16 bits, and seek and length
 * queries on the decoder's input file.
 */
#include "raw/identify/AdjustRules.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <sys/types.h>

namespace raw::adjust {

bool text_is(const char* text, std::initializer_list<const char*> names) {
    return std::any_of(names.begin(), names.end(), [&](const char* n) { return std::strcmp(text, n) == 0; });
}

// Only strlen(p) characters are compared, so an empty prefix matches any text.
bool text_begins(const char* text, std::initializer_list<const char*> prefixes) {
    return std::any_of(prefixes.begin(), prefixes.end(),
                       [&](const char* p) { return std::strncmp(text, p, std::strlen(p)) == 0; });
}

bool text_is_caseless(const char* text, const char* name) { return strcasecmp(text, name) == 0; }

bool text_begins_caseless(const char* text, const char* prefix) {
    return strncasecmp(text, prefix, std::strlen(prefix)) == 0;
}

// The sum is formed in 64 bits before clamp16, so 10 with a delta of -64 gives -54, held to the
// range instead of wrapping.
uint16_t add16(uint16_t value, int64_t delta) { return clamp16(int64_t(value) + delta); }

void set_visible(DecoderState& s, int height, int width) {
    s.visible_height = clamp16(height);
    s.visible_width = clamp16(width);
}

void set_margins(DecoderState& s, int left, int top) {
    s.margin_left = clamp16(left);
    s.margin_top = clamp16(top);
}

bool seek_input(DecoderState& s, uint64_t offset) {
    // Offsets above INT64_MAX are refused before the cast to off_t.
    return s.input_file && offset <= uint64_t(INT64_MAX) &&
           fseeko(s.input_file, off_t(offset), SEEK_SET) == 0;
}

uint64_t input_size(DecoderState& s) {
    if (!s.input_file) return 0;
    // The position is saved, the end is measured, then the position is restored; a missing file or
    // a failed seek or tell gives 0.
    const off_t here = ftello(s.input_file);
    if (here < 0 || fseeko(s.input_file, 0, SEEK_END) != 0) return 0;
    const off_t end = ftello(s.input_file);
    fseeko(s.input_file, here, SEEK_SET);
    return end < 0 ? 0 : uint64_t(end);
}

} // namespace raw::adjust
