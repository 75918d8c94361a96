/*
 * Tests the buffering, byte order and tag value conversions of dng_stream, together with its
 * memory, fixed-memory and file variants. SpyStream implements the Do* primitives over a byte
 * vector and logs each read and write with its offset and count, so the tests can assert exactly
 * which primitive calls the buffer layer makes. Small reads fill a block-aligned window, large
 * reads and writes go straight to the primitives, and small writes collect in a dirty window. That
 * window is written out by Flush or by a write elsewhere. ValueStream writes test values so that
 * the TagValue conversions can read them back as TIFF types.
 */
#include "dng/foundation/dng_file_stream.h"
#include "dng/foundation/dng_memory.h"
#include "dng/foundation/dng_memory_stream.h"
#include "dng/foundation/dng_stream.h"

#include "tests/dng/DngErrorMatchers.h"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// A stream over a byte vector that records every primitive call.
class SpyStream : public dng_stream {
  public:
    // One logged primitive call. The defaulted == lets a whole log be compared with an expected
    // Calls list.
    struct Call {
        char kind; // 'R' or 'W'
        uint64_t offset;
        uint32_t count;
        bool operator==(const Call&) const = default;
    };

    // Byte i holds uint8(i × 7), so the value at any offset can be predicted; offset 5000, for
    // instance, holds 35000 mod 256.
    explicit SpyStream(std::size_t length = 0) : bytes(length) {
        for (std::size_t i = 0; i < length; ++i)
            bytes[i] = uint8_t(i * 7);
    }

    std::vector<uint8_t> bytes;
    std::vector<Call> calls;
    // The last buffer DoRead wrote into, used to show that a large read skips the stream's own
    // buffer.
    const uint8_t* lastReadTarget = nullptr;

  protected:
    uint64_t DoGetLength() override { return bytes.size(); }
    void DoRead(void* data, uint32_t count, uint64_t offset) override {
        calls.push_back({'R', offset, count});
        lastReadTarget = static_cast<uint8_t*>(data);
        std::memcpy(data, bytes.data() + offset, count);
    }
    void DoSetLength(uint64_t length) override { bytes.resize(length); }
    // Grows the vector to cover offset + count, so a write past the end extends the stream's
    // length.
    void DoWrite(const void* data, uint32_t count, uint64_t offset) override {
        calls.push_back({'W', offset, count});
        if (bytes.size() < offset + count) bytes.resize(offset + count);
        std::memcpy(bytes.data() + offset, data, count);
    }
};

std::ostream& operator<<(std::ostream& os, const SpyStream::Call& c) {
    return os << c.kind << '@' << c.offset << '+' << c.count;
}

using Calls = std::vector<SpyStream::Call>;
} // namespace

// Offset 5000 lies in the 4096-byte block that starts at 4096, so an 8192-byte window covering
// 4096 to 12288 is read.
TEST(DngStream, ReadWindowIsBlockAligned) {
    SpyStream stream(20000);
    stream.SetReadPosition(5000);
    EXPECT_EQ(stream.Get_uint8(), uint8_t(5000 * 7));
    EXPECT_EQ(stream.calls, (Calls{{'R', 4096, 8192}}));

    // 12000 is below 12288, so the byte comes from the window without a new read.
    stream.SetReadPosition(12000); // still inside the window: no new read
    stream.Get_uint8();
    EXPECT_EQ(stream.calls.size(), 1u);

    SpyStream shortStream(6000);
    shortStream.SetReadPosition(5000);
    shortStream.Get_uint8();
    // With a length of 6000, the window from 4096 holds only 6000 − 4096 = 1904 bytes.
    EXPECT_EQ(shortStream.calls, (Calls{{'R', 4096, 1904}})) << "the window stops at the end";
}

TEST(DngStream, LargeReadBypassesBuffer) {
    SpyStream stream(30000);
    std::vector<uint8_t> out(10000);
    stream.SetReadPosition(15000);
    // 10000 bytes do not fit the 8192-byte buffer, so they are read directly at the exact offset.
    stream.Get(out.data(), 10000);
    EXPECT_EQ(stream.calls, (Calls{{'R', 15000, 10000}}));
    EXPECT_EQ(stream.lastReadTarget, out.data()) << "read straight into the caller's memory";
    EXPECT_EQ(out[0], uint8_t(15000 * 7));

    stream.SetReadPosition(25000);
    // 25000 + 10000 runs past the 30000-byte end. A position of 30001 lies beyond the length.
    EXPECT_DNG_ERROR(stream.Get(out.data(), 10000), dng_error_end_of_file);
    EXPECT_DNG_ERROR(stream.SetReadPosition(30001), dng_error_end_of_file);
}

TEST(DngStream, WriteWindowCases) {
    SpyStream stream;
    // The writes cover 4094 to 4097 and 4097 to 4100, which touch, so they form one 6-byte dirty
    // range and cause no primitive call yet.
    stream.SetWritePosition(4094);
    stream.Put("abc", 3);
    stream.SetWritePosition(4097);
    stream.Put("def", 3);
    EXPECT_TRUE(stream.calls.empty()) << "contiguous small writes share one dirty window";
    stream.SetWritePosition(100);
    stream.Put("x", 1);
    EXPECT_EQ(stream.calls, (Calls{{'W', 4094, 6}})) << "a write elsewhere flushes first";
    stream.Flush();
    EXPECT_EQ(stream.calls.back(), (SpyStream::Call{'W', 100, 1}));
    EXPECT_EQ(std::string(stream.bytes.begin() + 4094, stream.bytes.begin() + 4100), "abcdef");

    SpyStream big;
    std::vector<uint8_t> data(20000, 0x5A);
    // 20000 bytes from offset 100: the direct write stops at the block boundary 16384, which makes
    // 16284 bytes. The remaining 3716 bytes stay buffered until Flush, and the length ends at
    // 20100.
    big.SetWritePosition(100);
    big.Put(data.data(), 20000);
    EXPECT_EQ(big.calls, (Calls{{'W', 100, 16284}})) << "direct up to a block boundary";
    big.Flush();
    EXPECT_EQ(big.calls.back(), (SpyStream::Call{'W', 16384, 3716}));
    EXPECT_EQ(big.Length(), 20100u);
}

TEST(DngStream, WriteOverReadWindowIsNotServedStale) {
    // The first read fills the window 0 to 8192. A direct write of 12288 bytes then covers it, and
    // the later read at 10 must return the new 1, not the old byte 70.
    SpyStream stream(9000);
    stream.SetReadPosition(0);
    stream.Get_uint8(); // window 0..8192
    std::vector<uint8_t> ones(12288, 1);
    stream.SetWritePosition(0);
    stream.Put(ones.data(), uint32_t(ones.size())); // written directly, nothing buffered
    stream.SetReadPosition(10);
    EXPECT_EQ(stream.Get_uint8(), 1);
}

TEST(DngStream, ByteOrderRoundTrips) {
    for (bool bigEndian : {false, true}) {
        dng_memory_stream stream(gDefaultDNGMemoryAllocator);
        stream.SetBigEndian(bigEndian);
        stream.Put_uint16(0x1234);
        stream.Put_uint32(0x89ABCDEF);
        stream.Put_int16(-2);
        stream.Put_real32(1.5f);
        stream.Put_real64(-0.1);
        stream.Flush();

        stream.SetReadPosition(0);
        uint8_t first[2];
        stream.Get(first, 2);
        // The first byte of 0x1234 is 0x12 in big-endian order and 0x34 in little-endian order.
        EXPECT_EQ(first[0], bigEndian ? 0x12 : 0x34);
        stream.SetReadPosition(0);
        EXPECT_EQ(stream.Get_uint16(), 0x1234);
        EXPECT_EQ(stream.Get_uint32(), 0x89ABCDEFu);
        EXPECT_EQ(stream.Get_int16(), -2);
        EXPECT_EQ(stream.Get_real32(), 1.5f);
        EXPECT_EQ(stream.Get_real64(), -0.1);
    }

    dng_memory_stream stream(gDefaultDNGMemoryAllocator);
    stream.SetBigEndian();
    stream.Put_real64(1.0); // 3FF0000000000000 in big-endian order
    stream.SetReadPosition(0);
    // The first four bytes of 1.0 in big-endian order form its high word.
    EXPECT_EQ(stream.Get_uint32(), 0x3FF00000u);
    {
        // TempLittleEndian switches the stream to little-endian for its scope and restores
        // big-endian when the scope ends.
        TempLittleEndian little(stream);
        EXPECT_FALSE(stream.BigEndian());
    }
    EXPECT_TRUE(stream.BigEndian());
}

namespace {
// A stream holding one value of a TIFF type, little-endian.
class ValueStream {
  public:
    // The fold writes each argument with the Put overload for its type, in order, then rewinds so
    // that TagValue reads from offset 0.
    template <typename... T> explicit ValueStream(T... values) : stream(gDefaultDNGMemoryAllocator) {
        (Put(values), ...);
        stream.SetReadPosition(0);
    }
    dng_memory_stream stream;

  private:
    void Put(uint8_t v) { stream.Put_uint8(v); }
    void Put(uint16_t v) { stream.Put_uint16(v); }
    void Put(uint32_t v) { stream.Put_uint32(v); }
    void Put(int32_t v) { stream.Put_int32(v); }
    void Put(float v) { stream.Put_real32(v); }
    void Put(double v) { stream.Put_real64(v); }
};
} // namespace

TEST(DngStream, TagValueConversions) {
    // TIFF type codes: 1 BYTE, 3 SHORT, 5 RATIONAL, 7 UNDEFINED, 8 SSHORT, 10 SRATIONAL, 11 FLOAT,
    // 12 DOUBLE. -1/2 as uint32 gives 0, 4294967295.7 saturates at UINT32_MAX, and NaN gives 0.
    // -2.5 rounds to -3, 1e20 saturates at INT32_MAX, and 0xFFFE read as SSHORT is -2. A zero
    // denominator and the UNDEFINED type both read as 0.0.
    EXPECT_EQ(ValueStream(int32_t(-1), int32_t(2)).stream.TagValue_uint32(10), 0u);
    EXPECT_EQ(ValueStream(4294967295.7).stream.TagValue_uint32(12), 4294967295u);
    EXPECT_EQ(ValueStream(std::nan("")).stream.TagValue_uint32(12), 0u);
    EXPECT_EQ(ValueStream(-2.5).stream.TagValue_int32(12), -3);
    EXPECT_EQ(ValueStream(1e20).stream.TagValue_int32(12), 2147483647);
    EXPECT_EQ(ValueStream(uint16_t(0xFFFE)).stream.TagValue_int32(8), -2);
    EXPECT_EQ(ValueStream(uint32_t(7), uint32_t(0)).stream.TagValue_real64(5), 0.0);
    EXPECT_EQ(ValueStream(uint8_t(200)).stream.TagValue_real64(1), 200.0);
    EXPECT_EQ(ValueStream(uint32_t(1)).stream.TagValue_real64(7), 0.0);

    struct Case {
        ValueStream* s;
        uint32_t type;
        dng_urational expected;
    };
    ValueStream half(0.5f), two(2000000.0), bothNeg(int32_t(-3), int32_t(-4)), mixed(int32_t(-3), int32_t(4)),
        huge(4294967295.5), hugeMinus(4294967294.4), minInt(int32_t(-2147483647 - 1), int32_t(-1)),
        shortValue(uint16_t(3)), negative(-1.0);
    // The float 0.5 becomes 5000/10000. Whole doubles get a denominator of 1. -3/-4 becomes 3/4,
    // while -3/4 is negative and becomes 0/1. 4294967295.5 saturates and 4294967294.4 rounds down.
    // INT32_MIN / -1 gives 2147483648, which fits only as unsigned. A SHORT 3 gives 3/1, and -1.0
    // gives 0/1.
    const Case cases[] = {
        {&half, 11, {5000, 10000}},      {&two, 12, {2000000, 1}},
        {&bothNeg, 10, {3, 4}},          {&mixed, 10, {0, 1}},
        {&huge, 12, {4294967295u, 1}},   {&hugeMinus, 12, {4294967294u, 1}},
        {&minInt, 10, {2147483648u, 1}}, {&shortValue, 3, {3, 1}},
        {&negative, 12, {0, 1}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.s->stream.TagValue_urational(c.type), c.expected) << c.type;

    // Here non-rational values use a denominator of 10000, so 3 becomes 30000/10000 and -0.25
    // becomes -2500/10000. An SRATIONAL value keeps its own terms.
    EXPECT_EQ(ValueStream(uint16_t(3)).stream.TagValue_srational(3), dng_srational(30000, 10000));
    EXPECT_EQ(ValueStream(0.0).stream.TagValue_srational(12), dng_srational(0, 10000));
    EXPECT_EQ(ValueStream(-0.25).stream.TagValue_srational(12), dng_srational(-2500, 10000));
    EXPECT_EQ(ValueStream(int32_t(-5), int32_t(3)).stream.TagValue_srational(10), dng_srational(-5, 3));
}

TEST(DngMemoryStream, PagesGrowAndStay) {
    // The pages are 65536 bytes, so 65537 bytes take two pages, with the last byte alone on the
    // second.
    dng_memory_stream stream(gDefaultDNGMemoryAllocator, nullptr, 65536);
    std::vector<uint8_t> data(65537);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i);
    stream.Put(data.data(), uint32_t(data.size()));
    stream.Flush();
    EXPECT_EQ(stream.Length(), 65537u);
    stream.SetLength(10);
    EXPECT_EQ(stream.Length(), 10u);
    stream.SetLength(65537); // the pages were kept, so the bytes are back
    stream.SetReadPosition(65536);
    // The byte at 65536 is uint8(65536) = 0, which comes back after the length shrinks and grows
    // again.
    EXPECT_EQ(stream.Get_uint8(), uint8_t(65536));

    stream.SetReadPosition(1);
    // AsMemoryBlock copies the whole stream even though the read position is 1.
    std::unique_ptr<dng_memory_block> block = stream.AsMemoryBlock(gDefaultDNGMemoryAllocator);
    ASSERT_EQ(block->LogicalSize(), 65537u);
    EXPECT_EQ(std::memcmp(block->Buffer(), data.data(), data.size()), 0);
    EXPECT_EQ(stream.PositionInOriginalFile(), -1);
}

TEST(DngMemoryStream, CopyToStreamAcrossPages) {
    for (uint32_t count : {10u, 5000u, 70000u}) {
        // With 2048-byte pages, 5000 and 70000 bytes span many pages. The copy starts at offset 3,
        // the source position advances past the copied bytes, and asking for one byte more than
        // remains throws.
        dng_memory_stream source(gDefaultDNGMemoryAllocator, nullptr, 2048);
        for (uint32_t i = 0; i < count + 3; ++i)
            source.Put_uint8(uint8_t(i * 13));
        source.Flush();
        source.SetReadPosition(3);
        dng_memory_stream target(gDefaultDNGMemoryAllocator);
        source.CopyToStream(target, count);
        EXPECT_EQ(source.Position(), count + 3);
        target.Flush();
        ASSERT_EQ(target.Length(), count);
        target.SetReadPosition(0);
        for (uint32_t i = 0; i < count; ++i)
            ASSERT_EQ(target.Get_uint8(), uint8_t((i + 3) * 13)) << i;
        source.SetReadPosition(3);
        EXPECT_DNG_ERROR(source.CopyToStream(target, count + 1), dng_error_end_of_file);
    }
}

TEST(DngFixedMemoryStream, ReadsOnlyWithinTheBytes) {
    const uint8_t bytes[] = {1, 2, 3, 4, 5};
    // A stream over fixed bytes whose offset in the original file is 100. After 2 bytes are read,
    // PositionInOriginalFile is 102.
    dng_stream stream(bytes, sizeof(bytes), 100);
    stream.SetBigEndian();
    EXPECT_EQ(stream.Get_uint16(), 0x0102);
    EXPECT_EQ(stream.PositionInOriginalFile(), 102);
    uint8_t out[4];
    // Position 2 plus 4 bytes needs 6 bytes, and only 5 exist.
    EXPECT_DNG_ERROR(stream.Get(out, 4), dng_error_end_of_file);
    stream.SetReadPosition(0);
    // Writing to the fixed bytes throws, and the bytes are left unchanged.
    EXPECT_DNG_ERROR(stream.Put_uint8(9), dng_error_unknown);
    EXPECT_EQ(bytes[0], 1);
}

TEST(DngFileStream, WriteThenRead) {
    // The process id in the file name keeps concurrent runs from sharing a file.
    const auto path =
        std::filesystem::temp_directory_path() / ("dng_file_stream_" + std::to_string(::getpid()));
    {
        dng_file_stream out(path.c_str(), true);
        std::vector<uint8_t> data(10000, 0xC3);
        out.Put(data.data(), uint32_t(data.size()));
        out.Put_uint32(0xDEADBEEF);
        out.Flush();
        // 10000 data bytes plus 4 gives 10004.
        EXPECT_EQ(out.PositionInOriginalFile(), 10004);
        EXPECT_DNG_ERROR(out.SetLength(5), dng_error_unknown);
    }
    {
        dng_file_stream in(path.c_str());
        EXPECT_EQ(in.Length(), 10004u);
        in.SetReadPosition(10000);
        EXPECT_EQ(in.Get_uint32(), 0xDEADBEEFu);
    }
    std::filesystem::remove(path);
    EXPECT_DNG_ERROR(dng_file_stream("/nonexistent-folder/x.dng"), dng_error_open_file);
}

TEST(DngStream, BufferSizeGuard) {
    // 3 << 20 = 3145728 bytes, enough to hold the 3000000-byte span from offset 100.
    SpyStream stream(3u << 20);
    {
        TempStreamBufferSize guard(stream, gDefaultDNGMemoryAllocator, 100, 3000000);
        // 3000000 bytes from offset 100 span 733 blocks: three pieces of 245 blocks each.
        EXPECT_EQ(stream.BufferSize(), 245u * 4096u);
    }
    // When the guard goes out of scope, the default 8192-byte buffer comes back.
    EXPECT_EQ(stream.BufferSize(), 8192u);
    {
        // 20000 bytes is below 4 × 8192 = 32768, so the guard leaves the size as it is.
        TempStreamBufferSize small(stream, gDefaultDNGMemoryAllocator, 0, 20000);
        EXPECT_EQ(stream.BufferSize(), 8192u) << "four buffers' worth is read as it is";
    }
}
