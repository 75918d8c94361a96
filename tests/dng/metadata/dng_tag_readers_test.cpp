/*
 * Tests the free functions that check tag types and counts and that read tag values from a
 * dng_stream. The values covered are strings, string pairs, strings with an encoding prefix,
 * matrices, vectors and date-times. Each case builds a ByteStream over literal bytes and often
 * pre-loads the output with a stale value. It then checks whether the reader replaced that value,
 * left it alone or threw.
 */
#include "dng/foundation/dng_date_time.h"
#include "dng/foundation/dng_matrix.h"
#include "dng/foundation/dng_stream.h"
#include "dng/foundation/dng_string.h"
#include "dng/foundation/dng_tag_types.h"
#include "dng/metadata/dng_tag_readers.h"

#include "tests/dng/DngErrorMatchers.h"

#include <string>
#include <vector>

namespace {

// A stream over a copy of the given bytes.
struct ByteStream {
    std::string bytes;
    // Declared after bytes, so it is built once the string owns its data; the stream reads
    // straight from that buffer.
    dng_stream stream;
    explicit ByteStream(std::string b, bool bigEndian = false)
        : bytes(std::move(b)), stream(bytes.data(), uint32_t(bytes.size())) {
        stream.SetBigEndian(bigEndian);
    }
};

TEST(TagChecks, Table) {
    EXPECT_TRUE(TagTypeIs(0, 1, ttShort, ttShort, ttLong));
    EXPECT_TRUE(TagTypeIs(0, 1, ttLong, ttShort, ttLong));
    EXPECT_FALSE(TagTypeIs(0, 1, ttByte, ttShort, ttLong));
    // Unused slots hold 0, so a type-0 tag passes a short list.
    EXPECT_TRUE(TagTypeIs(0, 1, 0, ttShort));
    // Once the list names four types, no slot is left at 0, so a type-0 tag fails.
    EXPECT_FALSE(TagTypeIs(0, 1, 0, ttShort, ttLong, ttByte, ttFloat));

    const struct {
        uint32_t count, min, max;
        bool ok;
    } counts[] = {{1, 2, 3, false}, {2, 2, 3, true},   {3, 2, 3, true}, {4, 2, 3, false},
                  {9, 9, 0, true},  {10, 9, 0, false}, {9, 9, 4, true}, {0, 0, 0, true}};
    for (const auto& c : counts)
        EXPECT_EQ(TagCountInRange(0, 1, c.count, c.min, c.max), c.ok)
            << c.count << " " << c.min << " " << c.max;

    EXPECT_FALSE(HasColorChannels(0, 1, 1));
    EXPECT_TRUE(HasColorChannels(0, 1, 3));
    EXPECT_TRUE(IsMainImage(0, 1, 0));
    EXPECT_FALSE(IsMainImage(0, 1, 1));
    // Photometric 32803 counts as both raw and CFA, while 34892 counts as raw only.
    EXPECT_TRUE(IsRawPhotometric(0, 1, 32803));
    EXPECT_TRUE(IsRawPhotometric(0, 1, 34892));
    EXPECT_FALSE(IsRawPhotometric(0, 1, 2));
    EXPECT_TRUE(IsCFAPhotometric(0, 1, 32803));
    EXPECT_FALSE(IsCFAPhotometric(0, 1, 34892));
}

TEST(TagReaders, StringTag) {
    const struct {
        std::string bytes;
        uint32_t count;
        bool trim;
        std::string expected;
    } cases[] = {
        {std::string("\0", 1), 1, true, ""},
        {"abc  ", 5, true, "abc"},
        {"abc  ", 5, false, "abc  "},
        {std::string("ab\0cd", 5), 5, true, "ab"},
        {"xyz", 0, true, ""},
        {"caf\xC3\xA9", 5, true, "caf\xC3\xA9"},
    };
    for (const auto& c : cases) {
        ByteStream in(c.bytes);
        dng_string s;
        s.Set("old");
        // A count of 0 still overwrites the stale "old" with an empty string. Reading stops at the
        // first NUL and, when trimming, drops trailing blanks.
        ReadStringTag(in.stream, 0, 1, c.count, s, c.trim);
        EXPECT_EQ(std::string(s.Get()), c.expected) << c.bytes;
    }
}

TEST(TagReaders, StringLongerThanTheFileFailsBeforeAllocating) {
    ByteStream in("abc");
    dng_string s;
    // Against the 3-byte stream, both oversized counts must be rejected as end of file rather than
    // by trying to allocate that much.
    EXPECT_DNG_ERROR(ReadStringTag(in.stream, 0, 1, 0xFFFFFFF0u, s), dng_error_end_of_file);
    EXPECT_DNG_ERROR(ReadCharsetStringTag(in.stream, 0, 1, 0x7FFFFFFFu, s), dng_error_end_of_file);
}

TEST(TagReaders, StringPairTag) {
    const struct {
        std::string bytes;
        std::string first, second;
    } cases[] = {
        {std::string("Maker \0Model \0", 14), "Maker", "Model"},
        {std::string("Only\0", 5), "Only", ""},
        {std::string("\0\0Late", 6), "", ""},
    };
    for (const auto& c : cases) {
        ByteStream in(c.bytes);
        dng_string a, b;
        b.Set("stale");
        // The text splits at the NUL and each part is trimmed of trailing blanks. A missing second
        // part is empty, and after two leading NULs the text that follows is ignored, leaving both
        // empty.
        ReadStringPairTag(in.stream, 0, 1, uint32_t(c.bytes.size()), a, b);
        EXPECT_EQ(std::string(a.Get()), c.first);
        EXPECT_EQ(std::string(b.Get()), c.second);
    }
}

TEST(TagReaders, CharsetStringTag) {
    const struct {
        std::string bytes;
        bool bigEndian;
        std::string expected;
    } cases[] = {
        {std::string("ASCII\0\0\0hello  ", 15), false, "hello"},
        {std::string("ascii\0\0\0hello", 13), false, "hello"},
        {std::string("UNICODE\0h\0i\0", 12), false, "hi"},
        {std::string("unicode\0\0h\0i", 12), true, "hi"},
        {std::string("\0\0\0\0\0\0\0\0plain", 13), false, "plain"},
        {std::string("\0\0\0\0\0\0\0\0\x01\x02", 10), false, ""},
        {"short", false, ""},
    };
    for (const auto& c : cases) {
        ByteStream in(c.bytes, c.bigEndian);
        dng_string s;
        s.Set("old");
        // The first 8 bytes name the encoding, matched without regard to case. UNICODE text is
        // 16-bit in the stream's byte order, so the big-endian case reads "\0h\0i" as "hi". Fewer
        // than 8 bytes gives an empty string.
        ReadCharsetStringTag(in.stream, 0, 1, uint32_t(c.bytes.size()), s);
        EXPECT_EQ(std::string(s.Get()), c.expected) << c.bytes;
    }
}

// Packs each 16-bit value low byte first, matching the default little-endian ByteStream.
std::string Shorts(std::initializer_list<uint16_t> values) {
    std::string out;
    for (uint16_t v : values)
        out.append({char(v & 0xFF), char(v >> 8)});
    return out;
}

TEST(TagReaders, MatrixAndVectorTags) {
    ByteStream in(Shorts({1, 2, 3, 4, 5, 6}));
    dng_matrix m(1, 1);
    m[0][0] = 9;
    // A count of 12 does not match 3 x 3 = 9, so the call fails and leaves the 1 x 1 matrix
    // untouched.
    EXPECT_FALSE(ReadMatrixTag(in.stream, 0, 1, ttShort, 12, 3, 3, m));
    EXPECT_EQ(m.Rows(), 1u);
    EXPECT_EQ(m[0][0], 9.0);
    // Six values fill the 2 x 3 matrix row by row, so [0][2] is the third value and [1][0] the
    // fourth.
    EXPECT_TRUE(ReadMatrixTag(in.stream, 0, 1, ttShort, 6, 2, 3, m));
    ASSERT_EQ(m.Rows(), 2u);
    ASSERT_EQ(m.Cols(), 3u);
    EXPECT_EQ(m[0][2], 3.0);
    EXPECT_EQ(m[1][0], 4.0);

    // One rational, 3/2 = 1.5. Asking for 3 entries with a count of 1 fails and leaves the vector
    // empty.
    ByteStream rational(std::string("\x03\0\0\0\x02\0\0\0", 8));
    dng_vector v;
    EXPECT_FALSE(ReadVectorTag(rational.stream, 0, 1, ttRational, 1, 3, v));
    EXPECT_TRUE(v.IsEmpty());
    EXPECT_TRUE(ReadVectorTag(rational.stream, 0, 1, ttRational, 1, 1, v));
    EXPECT_DOUBLE_EQ(v[0], 1.5);

    ByteStream truncated(Shorts({1, 2}));
    // Four shorts are needed but the stream holds only two, so the reader throws instead of
    // returning false.
    EXPECT_DNG_ERROR(ReadMatrixTag(truncated.stream, 0, 1, ttShort, 4, 2, 2, m), dng_error_end_of_file);
}

TEST(TagReaders, DateTimeTag) {
    const struct {
        std::string text;
        uint32_t type, count;
        bool ok, valid;
    } cases[] = {
        {"2024:02:29 13:45:07", ttAscii, 20, true, true},
        {"                   ", ttAscii, 20, true, false},
        {"    :  :     :  :  ", 0, 20, true, false},
        {"0000:00:00 00:00:00", ttAscii, 20, true, false},
        {"unknown date here!!", ttAscii, 20, false, false},
        {"2024:02:29 13:45:07", ttShort, 20, false, false},
        {"2024:02:29 13:45:07", ttAscii, 19, false, false},
    };
    for (const auto& c : cases) {
        // The trailing NUL makes 20 bytes, the count these cases pass as valid. A count of 19 and
        // type ttShort are rejected, while type 0 is accepted.
        ByteStream in(c.text + std::string(1, '\0'));
        dng_date_time_info dt;
        // Starting from a valid date means that a blank or all-zero text which parses without
        // giving a date must clear the old value.
        dt.SetDateTime(dng_date_time(2000, 1, 1, 0, 0, 0));
        EXPECT_EQ(ReadDateTimeTag(in.stream, 0, 1, c.type, c.count, dt), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(dt.IsValid(), c.valid) << c.text;
        }
    }
    ByteStream in(std::string("2024:02:29 13:45:07\0", 20));
    dng_date_time_info dt;
    ASSERT_TRUE(ReadDateTimeTag(in.stream, 0, 1, ttAscii, 20, dt));
    EXPECT_EQ(dt.DateTime(), dng_date_time(2024, 2, 29, 13, 45, 7));
}

} // namespace
