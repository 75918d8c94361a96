/*
 * Validates TIFF tag types and counts, and reads string, matrix, vector and date values from a
 * dng_stream positioned at a tag's data. String readers copy the text bytes into a zero-filled
 * buffer one longer than the count, so the text is NUL-terminated before conversion. The byte
 * count is checked against what remains in the stream before that buffer is allocated. The matrix
 * and vector readers build into a temporary and assign only after every value has been read.
 */
#include "dng/metadata/dng_tag_readers.h"

#include "dng/foundation/dng_date_time.h"
#include "dng/foundation/dng_exceptions.h"
#include "dng/foundation/dng_matrix.h"
#include "dng/foundation/dng_memory.h"
#include "dng/foundation/dng_stream.h"
#include "dng/foundation/dng_string.h"
#include "dng/foundation/dng_tag_codes.h"
#include "dng/foundation/dng_tag_types.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

namespace {

// A tag may claim far more than the file holds; refuse before allocating for it.
void CheckRemaining(dng_stream& stream, uint64_t bytes) {
    // Comparing against length minus position, rather than adding to the position, keeps a huge
    // count from overflowing. A position already past the end is checked first so that the
    // subtraction cannot wrap.
    const uint64_t length = stream.Length();
    if (stream.Position() > length || bytes > length - stream.Position()) ThrowEndOfFile();
}

// `count` bytes from the stream and a NUL after them.
std::vector<char> ReadTerminated(dng_stream& stream, uint32_t count) {
    CheckRemaining(stream, count);
    // The +1 is computed in 64 bits so that a count of 0xFFFFFFFF cannot wrap to an empty buffer;
    // the zero fill supplies the terminator.
    std::vector<char> bytes(uint64_t(count) + 1, 0);
    stream.Get(bytes.data(), count);
    return bytes;
}

// Texts such as "0000:00:00 00:00:00" or all spaces count as blank, and so does an empty string.
bool IsBlankDate(const char* s) {
    for (; *s; ++s)
        if (*s != ' ' && *s != '0' && *s != ':') return false;
    return true;
}

// Only bytes 32 to 126 pass; any control byte or byte above 126 fails.
bool IsPrintableASCII(const char* s) {
    for (; *s; ++s)
        if (uint8_t(*s) < 32 || uint8_t(*s) > 126) return false;
    return true;
}

void ReadUTF16(dng_stream& stream, uint32_t bytes, dng_string& s) {
    // An odd trailing byte is dropped, so 7 bytes give 3 units. The extra zero unit terminates the
    // text for Set_UTF16.
    const uint32_t units = bytes / 2;
    CheckRemaining(stream, uint64_t(units) * 2);
    std::vector<uint16_t> text(uint64_t(units) + 1, 0);
    for (uint32_t i = 0; i < units; ++i)
        text[i] = stream.Get_uint16();
    s.Set_UTF16(text.data());
}

} // namespace

bool TagTypeIs(uint32_t, uint32_t, uint32_t tagType, uint32_t type1, uint32_t type2, uint32_t type3,
               uint32_t type4) {
    return tagType == type1 || tagType == type2 || tagType == type3 || tagType == type4;
}

bool TagCountInRange(uint32_t, uint32_t, uint32_t tagCount, uint32_t minCount, uint32_t maxCount) {
    // For example, (3, 0) accepts only 3 and (1, 4) accepts 1 to 4; a maxCount below minCount also
    // means exactly minCount.
    return tagCount >= minCount && tagCount <= std::max(minCount, maxCount);
}

bool HasColorChannels(uint32_t, uint32_t, uint32_t colorChannels) { return colorChannels > 1; }

bool IsMainImage(uint32_t, uint32_t, uint32_t newSubFileType) { return newSubFileType == 0; }

bool IsRawPhotometric(uint32_t, uint32_t, uint32_t photometric) {
    return photometric == piCFA || photometric == piLinearRaw;
}

bool IsCFAPhotometric(uint32_t, uint32_t, uint32_t photometric) { return photometric == piCFA; }

void ReadStringTag(dng_stream& stream, uint32_t, uint32_t, uint32_t tagCount, dng_string& s,
                   bool trimBlanks) {
    // Both a zero count and 0xFFFFFFFF are read as no text, and nothing is taken from the stream.
    if (tagCount == 0 || tagCount == 0xFFFFFFFF) {
        s.Clear();
        return;
    }
    const std::vector<char> text = ReadTerminated(stream, tagCount);
    s.Set_UTF8_or_System(text.data());
    if (trimBlanks) s.TrimTrailingBlanks();
}

void ReadStringPairTag(dng_stream& stream, uint32_t, uint32_t, uint32_t tagCount, dng_string& first,
                       dng_string& second) {
    second.Clear();
    if (tagCount == 0 || tagCount == 0xFFFFFFFF) {
        first.Clear();
        return;
    }
    const std::vector<char> text = ReadTerminated(stream, tagCount);
    first.Set_UTF8_or_System(text.data());
    first.TrimTrailingBlanks();
    // Finds the first NUL that ends a non-empty run and takes the text after it. Stopping before
    // the last byte leaves at least one byte after the separator. For example, "AB\0CD\0" with
    // count 6 splits at i = 2, giving "AB" and "CD".
    for (uint32_t i = 1; i + 1 < tagCount; ++i) {
        if (text[i] == 0 && text[i - 1] != 0) {
            second.Set_UTF8_or_System(text.data() + i + 1);
            second.TrimTrailingBlanks();
            break;
        }
    }
}

void ReadCharsetStringTag(dng_stream& stream, uint32_t, uint32_t, uint32_t tagCount, dng_string& s) {
    // The 8-byte code alone needs at least 8 bytes, so shorter tags just clear the string.
    if (tagCount <= 7) {
        s.Clear();
        return;
    }
    char code[8];
    stream.Get(code, 8);
    // Uppercasing lets a lower-case code such as "unicode" match too.
    for (char& c : code)
        c = char(std::toupper(uint8_t(c)));
    const uint32_t rest = tagCount - 8;
    // UNICODE text is read as UTF-16 units, and ASCII and JIS codes are decoded as named. Any
    // other code keeps the text only when it is all printable ASCII; otherwise the result is
    // empty. Every branch ends with trailing blanks trimmed.
    if (std::memcmp(code, "UNICODE\0", 8) == 0) {
        ReadUTF16(stream, rest, s);
    } else {
        const std::vector<char> text = ReadTerminated(stream, rest);
        if (std::memcmp(code, "ASCII\0\0\0", 8) == 0)
            s.Set_UTF8_or_System(text.data());
        else if (std::memcmp(code, "JIS\0\0\0\0\0", 8) == 0)
            s.Set_JIS(text.data());
        else if (IsPrintableASCII(text.data()))
            s.Set_UTF8_or_System(text.data());
        else
            s.Clear();
    }
    s.TrimTrailingBlanks();
}

bool ReadMatrixTag(dng_stream& stream, uint32_t, uint32_t, uint32_t tagType, uint32_t tagCount, uint32_t rows,
                   uint32_t cols, dng_matrix& m) {
    // The product is taken in 64 bits so that rows times cols cannot wrap into a matching count.
    // Values are read row by row, each converted according to the tag type.
    if (uint64_t(rows) * cols != tagCount) return false;
    dng_matrix temp(rows, cols);
    for (uint32_t r = 0; r < rows; ++r)
        for (uint32_t c = 0; c < cols; ++c)
            temp[r][c] = stream.TagValue_real64(tagType);
    m = temp;
    return true;
}

bool ReadVectorTag(dng_stream& stream, uint32_t, uint32_t, uint32_t tagType, uint32_t tagCount,
                   uint32_t count, dng_vector& v) {
    if (tagCount != count) return false;
    dng_vector temp(count);
    for (uint32_t i = 0; i < count; ++i)
        temp[i] = stream.TagValue_real64(tagType);
    v = temp;
    return true;
}

bool ReadDateTimeTag(dng_stream& stream, uint32_t, uint32_t, uint32_t tagType, uint32_t tagCount,
                     dng_date_time_info& dt) {
    // Type 0 is accepted as well as ASCII. Only the first 20 bytes are read, and the zeroed
    // 21-byte buffer terminates them.
    if ((tagType != ttAscii && tagType != 0) || tagCount < 20) return false;
    char text[21] = {};
    stream.Get(text, 20);
    dng_date_time parsed;
    // On a failed parse, dt is cleared in both cases. The result is true only for a blank text, so
    // a garbled date returns false but still loses the old value.
    if (parsed.Parse(text)) {
        dt.SetDateTime(parsed);
        return true;
    }
    dt.Clear();
    return IsBlankDate(text);
}
