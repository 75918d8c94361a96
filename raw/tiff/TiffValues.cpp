// Entry headers and the small value readers the TIFF-family parsers share.
#include <cstdio>
#include <cstring>
#include <ctime>

#include "raw/core/InputReaders.h"
#include "raw/core/TextNumbers.h"
#include "raw/tiff/TiffParser.h"
#include "raw/tiff/TiffReading.h"

namespace raw {

uint32_t tiff_type_size(uint32_t type) {
    // Types from 14 up count as one byte; each lower type takes its size from one digit character
    // of the table.
    static const char sizes[] = "11124811248484";
    return type < 14 ? uint32_t(sizes[type] - '0') : 1;
}

tiff_entry read_tag_header(DecoderState& s, int64_t base) {
    tiff_entry e;
    e.tag = read_u16(s);
    e.type = read_u16(s);
    e.count = read_u32(s);
    e.next = file_position(s) + 4;
    // Computed in 64 bits so a huge count cannot overflow; over four bytes the field is an offset
    // from base, otherwise the value is the field itself and the file stays there.
    uint64_t bytes = uint64_t(e.count) * tiff_type_size(e.type);
    e.value_position = bytes > 4 ? base + int64_t(read_u32(s)) : file_position(s);
    const int64_t length = file_length(s);
    e.in_file = e.value_position >= 0 && e.value_position < length;
    // Outside the file the value reads as all-ones from the end, like a short file.
    if (bytes > 4) fseeko(s.input_file, off_t(e.in_file ? e.value_position : length), SEEK_SET);
    return e;
}

// Only the low three bits index the table, so 9 gives the same code as 1.
int tiff_orientation_code(uint32_t value) { return "50132467"[value & 7] - '0'; }

int rotation_degrees_code(int degrees) {
    // Negative angles are wrapped first: -90 becomes 270 and gives 5.
    switch (((degrees % 360) + 360) % 360) {
    case 90:
        return 6;
    case 180:
        return 3;
    case 270:
        return 5;
    default:
        return 0;
    }
}

void build_linear_table(DecoderState& s, uint32_t count) {
    if (count == 0) return; // nothing to repeat: keep the table as it is
    // Example: 1000 values fill entries 0 to 999; entries 1000 to 4095 repeat entry 999, which
    // becomes white_level.
    if (count > 0x1000) count = 0x1000;
    read_u16_array(s, s.tone_table, count);
    for (uint32_t i = count; i < 0x1000; ++i)
        s.tone_table[i] = s.tone_table[i - 1];
    s.white_level = s.tone_table[0xfff];
}

void read_timestamp(DecoderState& s, int reversed) {
    char text[20] = {};
    // Reversed text fills from index 18 down; index 19 stays NUL either way.
    if (reversed) {
        for (int i = 19; i--;)
            text[i] = char(read_byte(s));
    } else {
        for (int i = 0; i < 19; ++i)
            text[i] = char(read_byte(s));
    }
    // Every field but the first follows its separator, as in "%d:%d:%d %d:%d:%d".
    static const char separators[] = ":: ::";
    int fields[6];
    const char* p = text;
    for (int i = 0; i < 6; ++i) {
        // A missing separator or number leaves capture_time unchanged.
        if (i > 0 && separators[i - 1] == ':' && *p++ != ':') return;
        TextNumbers numbers(p, std::strlen(p));
        if (!numbers.readInt(fields[i])) return;
        p = numbers.position();
    }
    std::tm t{};
    t.tm_year = fields[0] - 1900;
    t.tm_mon = fields[1] - 1;
    t.tm_mday = fields[2];
    t.tm_hour = fields[3];
    t.tm_min = fields[4];
    t.tm_sec = fields[5];
    // mktime reads local time and decides daylight saving itself; only positive results are kept.
    t.tm_isdst = -1;
    std::time_t when = std::mktime(&t);
    if (when > 0) s.capture_time = int64_t(when);
}

void romm_to_camera_matrix(DecoderState& s, const float m[3][3]) {
    static const float rgb_from_romm[3][3] = {{2.034193f, -0.727420f, -0.306766f},
                                              {-0.228811f, 1.231729f, -0.002922f},
                                              {-0.008565f, -0.153273f, 1.161839f}};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            s.embedded_matrix[i][j] = 0;
            for (int k = 0; k < 3; ++k)
                s.embedded_matrix[i][j] += rgb_from_romm[i][k] * m[k][j];
        }
}

} // namespace raw
