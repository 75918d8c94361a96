/*
 * Tests the readers that pull integers and reals from the decoder's input stream in its byte
 * order. Reader pairs an in-memory file with a fresh DecoderState pointing at it, so each case
 * starts at offset zero with a chosen order. The cases fix how short reads fill with 0xFF bytes,
 * how TIFF type codes turn into floats, how array reads count errors, and how a cached input
 * length holds only for the stream it was taken from.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>

#include "raw/core/DecoderError.h"
#include "raw/core/InputReaders.h"
#include "tests/support/MemoryFile.h"

using namespace raw;
using testsupport::MemoryFile;

namespace {

// Members are destroyed in reverse order, s before file, so the state never outlives its stream.
struct Reader {
    explicit Reader(std::vector<uint8_t> bytes, uint16_t order) : file(std::move(bytes)) {
        s->input_file = file.get();
        s->byte_order = order;
    }
    MemoryFile file;
    std::unique_ptr<DecoderState> s = std::make_unique<DecoderState>();
};

} // namespace

TEST(InputReaders, IntegersHonourByteOrderAndReadAllOnesPastTheEnd) {
    struct Case {
        std::vector<uint8_t> bytes;
        uint16_t order;
        uint16_t u16;
        uint32_t u32; // read after the u16
    };
    // Missing bytes read as 0xFF: with four bytes in little-endian order, the u32 reads 01 02 and
    // then FF FF, giving 0xFFFF0201.
    const Case cases[] = {
        {{0x12, 0x34, 0x01, 0x02, 0x03, 0x04}, kLittleEndian, 0x3412, 0x04030201},
        {{0x12, 0x34, 0x01, 0x02, 0x03, 0x04}, kBigEndian, 0x1234, 0x01020304},
        {{0x12, 0x34, 0x01, 0x02}, kLittleEndian, 0x3412, 0xFFFF0201},
        {{0x12, 0x34, 0x01, 0x02}, kBigEndian, 0x1234, 0x0102FFFF},
        {{0x7A}, kLittleEndian, 0xFF7A, 0xFFFFFFFF},
        {{0x7A}, kBigEndian, 0x7AFF, 0xFFFFFFFF},
        {{}, kBigEndian, 0xFFFF, 0xFFFFFFFF},
    };
    for (const auto& c : cases) {
        Reader r(c.bytes, c.order);
        EXPECT_EQ(read_u16(*r.s), c.u16);
        EXPECT_EQ(read_u32(*r.s), c.u32);
        EXPECT_EQ(r.s->data_error_count, 0) << "short reads of single values are not errors";
    }
    // bytes_u16 and bytes_u32 decode a buffer by s.byte_order alone, with no stream involved.
    DecoderState s{};
    const uint8_t b[] = {0xDE, 0xAD, 0xBE, 0xEF};
    s.byte_order = kBigEndian;
    EXPECT_EQ(bytes_u16(s, b), 0xDEAD);
    EXPECT_EQ(bytes_u32(s, b), 0xDEADBEEFu);
    s.byte_order = kLittleEndian;
    EXPECT_EQ(bytes_u16(s, b), 0xADDE);
    EXPECT_EQ(bytes_u32(s, b), 0xEFBEADDEu);
}

TEST(InputReaders, RealsByTiffType) {
    struct Case {
        uint32_t type;
        std::vector<uint8_t> bigEndianBytes;
        float expected;
    };
    // Rational types read two 32-bit words and divide, so 3 / 4 = 0.75; type 10 reads them signed,
    // so 0xFFFFFFFF / 4 gives -0.25.
    const Case cases[] = {
        {3, {0xFF, 0xFE}, 65534.0f},
        {4, {0x00, 0x01, 0x00, 0x00}, 65536.0f},
        {5, {0, 0, 0, 3, 0, 0, 0, 4}, 0.75f},
        {8, {0xFF, 0xFE}, -2.0f},
        {9, {0xFF, 0xFF, 0xFF, 0xFD}, -3.0f},
        {10, {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 4}, -0.25f},
        {10, {0, 0, 0, 1, 0, 0, 0, 0}, 0.0f}, // signed n/0 is 0
        {11, {0x3F, 0xC0, 0x00, 0x00}, 1.5f},
        {12, {0x3F, 0xF8, 0, 0, 0, 0, 0, 0}, 1.5f},
        {6, {0xFE}, 254.0f}, // SBYTE is not sign-extended
        {1, {0x80}, 128.0f},
    };
    for (const auto& c : cases) {
        Reader r(c.bigEndianBytes, kBigEndian);
        EXPECT_EQ(read_real_by_type(*r.s, c.type), c.expected) << "type " << c.type;
    }
    // Unsigned n / 0 is expected to give infinity, unlike the signed case above.
    Reader unsignedZero({0, 0, 0, 1, 0, 0, 0, 0}, kBigEndian);
    EXPECT_TRUE(std::isinf(read_real_by_type(*unsignedZero.s, 5)));
    // Doubles follow the byte order too: the same 1.5 with its bytes reversed.
    Reader littleDouble({0, 0, 0, 0, 0, 0, 0xF8, 0x3F}, kLittleEndian);
    EXPECT_EQ(read_real_by_type(*littleDouble.s, 12), 1.5f);
    // read_int_by_type consumes by type: a 16-bit 5, then a 32-bit 6 from the next four bytes.
    Reader ints({0x00, 0x05, 0x00, 0x00, 0x00, 0x06}, kBigEndian);
    EXPECT_EQ(read_int_by_type(*ints.s, 3), 5u);
    EXPECT_EQ(read_int_by_type(*ints.s, 4), 6u);
}

TEST(InputReaders, ArraySwapsBigEndianAndCountsOneErrorPerShortRead) {
    Reader big({0x01, 0x02, 0x03, 0x04}, kBigEndian);
    uint16_t out[2] = {};
    read_u16_array(*big.s, out, 2);
    EXPECT_EQ(out[0], 0x0102);
    EXPECT_EQ(out[1], 0x0304);
    EXPECT_EQ(big.s->data_error_count, 0);

    // Three bytes for four values: one error per call rather than per missing value, and the short
    // read sets the message.
    Reader little({0x01, 0x02, 0x03}, kLittleEndian);
    uint16_t more[4] = {};
    read_u16_array(*little.s, more, 4);
    EXPECT_EQ(more[0], 0x0201);
    EXPECT_EQ(little.s->data_error_count, 1);
    EXPECT_STREQ(little.s->decoder_message, "Unsupported file type");
    // A second short read counts again, so errors accumulate across calls.
    read_u16_array(*little.s, more, 4);
    EXPECT_EQ(little.s->data_error_count, 2);
}

// A header walk takes the input's length once; a stream swapped in meanwhile (a deciphered
// block, a companion JPEG) has its own length, and once the walk is over a file that grew
// is asked again.
TEST(InputReaders, KnownLengthHoldsForItsInputOnly) {
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::tmpfile(), std::fclose);
    ASSERT_TRUE(file);
    std::fwrite("12345678", 1, 8, file.get());
    std::fflush(file.get());
    auto s = std::make_unique<DecoderState>();
    s->input_file = file.get();
    {
        // While walk is alive the length is held per stream: block reports 3, and swapping file
        // back reports 8 rather than the block's value.
        const KnownInputLength walk(*s);
        EXPECT_EQ(input_length(*s), 8u);
        MemoryFile block(std::vector<uint8_t>(3, 0));
        s->input_file = block.get();
        {
            const KnownInputLength inner(*s);
            EXPECT_EQ(input_length(*s), 3u);
        }
        // Once inner ends, block still reports its own 3.
        EXPECT_EQ(input_length(*s), 3u);
        s->input_file = file.get();
        EXPECT_EQ(input_length(*s), 8u);
    }
    std::fwrite("9", 1, 1, file.get());
    std::fflush(file.get());
    // With no KnownInputLength alive the length is asked again and sees the added byte.
    EXPECT_EQ(input_length(*s), 9u);
}
