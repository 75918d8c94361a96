/*
 * Buffered byte I/O over the subclass primitives. Get and Put serve bytes from one window, where
 * fBuffer[0] holds file offset fBufferStart and valid data runs to fBufferEnd. Misses, oversized
 * transfers and flushes go to DoRead and DoWrite. A dirty window holds unwritten bytes and is
 * flushed before any refill, length change or buffer swap; a clean window is only a read cache.
 * Reads begin on 4096-byte block boundaries and buffered writes end at one, so most primitive
 * calls are block-aligned. The typed getters and putters apply the byte-order flag, and the
 * TagValue_* methods convert one TIFF field value between numeric types.
 */
#include "dng/foundation/dng_stream.h"

#include "dng/foundation/dng_abort_sniffer.h"
#include "dng/foundation/dng_exceptions.h"
#include "dng/foundation/dng_memory.h"
#include "dng/foundation/dng_rational.h"
#include "dng/foundation/dng_tag_types.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {
// Clears the low 12 bits, rounding an offset down to its block; e.g. 5000 becomes 4096.
constexpr uint64_t kBlockMask = ~uint64_t(dng_stream::kBlockSize - 1);

uint64_t CheckedEnd(uint64_t position, uint64_t count) {
    // A position plus count past 2^64 can only come from a bad offset and is reported as end of
    // file.
    if (position > std::numeric_limits<uint64_t>::max() - count) ThrowEndOfFile();
    return position + count;
}
} // namespace

dng_stream::dng_stream(dng_abort_sniffer* sniffer, uint32_t bufferSize, int64_t offsetInOriginalFile)
    : fOffsetInOriginalFile(offsetInOriginalFile), fBufferSize(std::max(bufferSize, kDefaultBufferSize)),
      fBufferLimit(fBufferSize), fSniffer(sniffer) {
    // fBuffer points into this block, so the block must live as long as the window is used.
    fMemBlock.reset(gDefaultDNGMemoryAllocator.Allocate(fBufferSize));
    fBuffer = fMemBlock->Buffer_uint8();
}

// The window covers all count bytes from offset 0, so every in-range Get is served from memory,
// and fMemBlock stays null so Put throws.
dng_stream::dng_stream(const void* data, uint32_t count, int64_t offsetInOriginalFile)
    : fHaveLength(true), fLength(count), fOffsetInOriginalFile(offsetInOriginalFile),
      fBuffer(static_cast<uint8_t*>(const_cast<void*>(data))), fBufferSize(count), fBufferEnd(count),
      fBufferLimit(count) {}

dng_stream::~dng_stream() = default;

// The four primitives throw unless overridden; a memory-backed stream never reaches them for
// in-range reads.
uint64_t dng_stream::DoGetLength() { ThrowProgramError(); }

void dng_stream::DoRead(void*, uint32_t, uint64_t) { ThrowProgramError(); }

void dng_stream::DoSetLength(uint64_t) { ThrowProgramError(); }

void dng_stream::DoWrite(const void*, uint32_t, uint64_t) { ThrowProgramError(); }

uint64_t dng_stream::Length() {
    // The length is asked for once; Put keeps fLength current afterwards.
    if (!fHaveLength) {
        fLength = DoGetLength();
        fHaveLength = true;
    }
    return fLength;
}

int64_t dng_stream::PositionInOriginalFile() const {
    if (fOffsetInOriginalFile == kInvalidOffset) return kInvalidOffset;
    // Adds the stream offset to where the stream began in the original file, e.g. start 1000 and
    // position 24 give 1024.
    return fOffsetInOriginalFile + int64_t(fPosition);
}

void dng_stream::SetReadPosition(uint64_t offset) {
    fPosition = offset;
    if (offset > Length()) ThrowEndOfFile();
}

void dng_stream::ForgetWindow() {
    fBufferStart = 0;
    fBufferEnd = 0;
    // A limit equal to fBufferSize keeps Put's append check from ever passing on an empty window.
    fBufferLimit = fBufferSize;
}

void dng_stream::Get(void* data, uint32_t count) {
    auto* out = static_cast<uint8_t*>(data);
    while (count > 0) {
        // Copies what the window already holds; a request crossing fBufferEnd takes the held part
        // first and fetches only the rest.
        if (fPosition >= fBufferStart) {
            if (CheckedEnd(fPosition, count) <= fBufferEnd) {
                std::memcpy(out, fBuffer + (fPosition - fBufferStart), count);
                fPosition += count;
                return;
            }
            if (fPosition < fBufferEnd) {
                const uint32_t block = uint32_t(fBufferEnd - fPosition);
                std::memcpy(out, fBuffer + (fPosition - fBufferStart), block);
                fPosition += block;
                out += block;
                count -= block;
            }
        }
        // Dirty bytes must reach the file before the window is replaced.
        Flush();
        // Requests larger than the buffer bypass it and go straight into the caller's memory.
        if (count > fBufferSize) {
            if (CheckedEnd(fPosition, count) > Length()) ThrowEndOfFile();
            DoRead(out, count, fPosition);
            fPosition += count;
            return;
        }
        // Starting the window on a block boundary means 5000 with an 8192-byte buffer reads
        // 4096..12288, clipped to the length.
        const uint64_t start = fBufferSize >= kBlockSize ? (fPosition & kBlockMask) : fPosition;
        const uint64_t end = std::min(start + fBufferSize, Length());
        // Nothing left at or after the position: reading past the end.
        if (end <= fPosition) ThrowEndOfFile();
        dng_abort_sniffer::SniffForAbort(fSniffer);
        // An empty window while reading, so a failed read leaves no stale bytes claimed.
        ForgetWindow();
        DoRead(fBuffer, uint32_t(end - start), start);
        fBufferStart = start;
        fBufferEnd = end;
    }
}

void dng_stream::Put(const void* data, uint32_t count) {
    // A stream over the caller's bytes is only read.
    if (!fMemBlock) ThrowProgramError();
    const auto* in = static_cast<const uint8_t*>(data);
    // Throws on wrap before any bytes move.
    const uint64_t end = CheckedEnd(fPosition, count);
    // Writes that continue or overwrite the dirty window stay in memory; the window may also grow
    // up to fBufferLimit.
    if (fBufferDirty && fPosition >= fBufferStart && fPosition <= fBufferEnd) {
        if (end <= fBufferLimit) {
            std::memcpy(fBuffer + (fPosition - fBufferStart), in, count);
            fBufferEnd = std::max(fBufferEnd, end);
            fPosition = end;
            fLength = std::max(Length(), end);
            return;
        }
        // Fills the window up to its limit so it can be flushed as a whole, and the rest continues
        // below.
        if (fBufferLimit > fPosition) {
            const uint32_t block = uint32_t(fBufferLimit - fPosition);
            std::memcpy(fBuffer + (fPosition - fBufferStart), in, block);
            fPosition = fBufferLimit;
            fBufferEnd = fBufferLimit;
            in += block;
            count -= block;
        }
    }
    Flush();
    // A clean window read earlier may cover what is written now.
    ForgetWindow();
    // Bytes from the position up to the last block boundary within one buffer length. With
    // position 100 and an 8192-byte buffer, room is 8092.
    const uint64_t room = ((fPosition + fBufferSize) & kBlockMask) - fPosition;
    if (count > room) {
        // Writes directly up to the last block boundary before the end, so the buffered tail is
        // under one block. From position 100 with count 20000 this writes 16284 bytes, ending at
        // 16384, and buffers the remaining 3716.
        const uint32_t direct = uint32_t(((fPosition + count) & kBlockMask) - fPosition);
        dng_abort_sniffer::SniffForAbort(fSniffer);
        DoWrite(in, direct, fPosition);
        fPosition += direct;
        in += direct;
        count -= direct;
    }
    if (count > 0) {
        std::memcpy(fBuffer, in, count);
        fBufferDirty = true;
        fBufferStart = fPosition;
        fBufferEnd = end;
        // Later appends may fill the window only to this boundary, which keeps each flush
        // block-aligned at its end.
        fBufferLimit = (fPosition + fBufferSize) & kBlockMask;
    }
    fPosition = end;
    fLength = std::max(Length(), end);
}

void dng_stream::Flush() {
    // A clean window has nothing to write, and it stays valid as a read cache.
    if (!fBufferDirty) return;
    dng_abort_sniffer::SniffForAbort(fSniffer);
    DoWrite(fBuffer, uint32_t(fBufferEnd - fBufferStart), fBufferStart);
    ForgetWindow();
    fBufferDirty = false;
}

void dng_stream::SetLength(uint64_t length) {
    // Pending bytes are written before the length changes, so they are not written after a
    // truncation.
    Flush();
    if (Length() != length) {
        DoSetLength(length);
        fLength = length;
        // Cached bytes past a new, shorter end must not be served.
        ForgetWindow();
    }
}

uint8_t dng_stream::Get_uint8() {
    // Fast path for a byte already in the window.
    if (fPosition >= fBufferStart && fPosition < fBufferEnd) return fBuffer[fPosition++ - fBufferStart];
    uint8_t x;
    Get(&x, 1);
    return x;
}

void dng_stream::Put_uint8(uint8_t x) {
    // Same append rule as Put, for one byte that stays in the dirty window.
    if (fBufferDirty && fPosition >= fBufferStart && fPosition <= fBufferEnd && fPosition < fBufferLimit) {
        fBuffer[fPosition++ - fBufferStart] = x;
        fBufferEnd = std::max(fBufferEnd, fPosition);
        fLength = std::max(fLength, fPosition);
        return;
    }
    Put(&x, 1);
}

uint16_t dng_stream::Get_uint16() {
    uint16_t x;
    Get(&x, 2);
    return fSwapBytes ? __builtin_bswap16(x) : x;
}

uint32_t dng_stream::Get_uint32() {
    uint32_t x;
    Get(&x, 4);
    return fSwapBytes ? __builtin_bswap32(x) : x;
}

float dng_stream::Get_real32() {
    // Reading through Get_uint32 applies the byte swap; memcpy reinterprets the bits without
    // aliasing.
    const uint32_t bits = Get_uint32();
    float x;
    std::memcpy(&x, &bits, 4);
    return x;
}

double dng_stream::Get_real64() {
    uint64_t bits;
    Get(&bits, 8);
    if (fSwapBytes) bits = __builtin_bswap64(bits);
    double x;
    std::memcpy(&x, &bits, 8);
    return x;
}

void dng_stream::Put_uint16(uint16_t x) {
    if (fSwapBytes) x = __builtin_bswap16(x);
    Put(&x, 2);
}

void dng_stream::Put_uint32(uint32_t x) {
    if (fSwapBytes) x = __builtin_bswap32(x);
    Put(&x, 4);
}

void dng_stream::Put_real32(float x) {
    uint32_t bits;
    std::memcpy(&bits, &x, 4);
    Put_uint32(bits);
}

void dng_stream::Put_real64(double x) {
    uint64_t bits;
    std::memcpy(&bits, &x, 8);
    if (fSwapBytes) bits = __builtin_bswap64(bits);
    Put(&bits, 8);
}

uint32_t dng_stream::TagValue_uint32(uint32_t tagType) {
    switch (tagType) {
    case ttByte:
        return Get_uint8();
    case ttShort:
        return Get_uint16();
    case ttLong:
    case ttIFD:
        return Get_uint32();
    default:
        break;
    }
    // Types with no integer case, such as rationals and floats, go through double. The value is
    // clamped to the uint32 range and 0.5 is added, so 2.6 reaches dng_clamped_uint32 as 3.1.
    const double x = TagValue_real64(tagType);
    return dng_clamped_uint32(std::clamp(x, 0.0, 4294967295.0) + 0.5);
}

int32_t dng_stream::TagValue_int32(uint32_t tagType) {
    switch (tagType) {
    case ttSByte:
        return Get_int8();
    case ttSShort:
        return Get_int16();
    case ttSLong:
        return Get_int32();
    default:
        break;
    }
    const double x = TagValue_real64(tagType);
    // 0.5 is added away from zero, so −2.6 passes −3.1 on to dng_clamped_int32.
    return dng_clamped_int32(x < 0.0 ? x - 0.5 : x + 0.5);
}

double dng_stream::TagValue_real64(uint32_t tagType) {
    switch (tagType) {
    case ttByte:
    case ttShort:
    case ttLong:
    case ttIFD:
        // The integer types are read by their own switches, so this recursion ends after one call.
        return TagValue_uint32(tagType);
    case ttSByte:
    case ttSShort:
    case ttSLong:
        return TagValue_int32(tagType);
    case ttRational: {
        const uint32_t n = Get_uint32();
        const uint32_t d = Get_uint32();
        // A zero denominator gives 0 instead of infinity or NaN.
        return d ? double(n) / double(d) : 0.0;
    }
    case ttSRational: {
        const int32_t n = Get_int32();
        const int32_t d = Get_int32();
        return d ? double(n) / double(d) : 0.0;
    }
    case ttFloat:
        return Get_real32();
    case ttDouble:
        return Get_real64();
    default:
        // Unknown field types read nothing and yield 0.
        return 0.0;
    }
}

namespace {
// Scales x by 10 up to four times, while it stays small, to keep decimal fractions.
uint32_t DecimalDenominator(double& x, bool negative) {
    uint32_t d = 1;
    // Scales by 10 while |x| is under one million, with d at most 10000; 3.14159 becomes 31415.9
    // over 10000 and rounds to 31416/10000, while 2e6 keeps d = 1.
    while (d < 10000 && (negative ? x > -1000000.0 : x < 1000000.0)) {
        d *= 10;
        x *= 10.0;
    }
    return d;
}
} // namespace

dng_urational dng_stream::TagValue_urational(uint32_t tagType) {
    switch (tagType) {
    case ttByte:
    case ttShort:
    case ttLong:
    case ttIFD:
        return dng_urational(TagValue_uint32(tagType), 1);
    case ttSByte:
    case ttSShort:
    case ttSLong:
        // Negative signed integers clamp to 0.
        return dng_urational(uint32_t(std::max(TagValue_int32(tagType), 0)), 1);
    case ttRational: {
        const uint32_t n = Get_uint32();
        return dng_urational(n, Get_uint32());
    }
    case ttSRational: {
        const int32_t n = Get_int32();
        const int32_t d = Get_int32();
        // Mixed signs make a negative value, which clamps to 0/1; both negative, as in −3/−4,
        // gives 3/4.
        if ((n < 0) != (d < 0)) return dng_urational(0, 1);
        // Negated as unsigned values, so the most negative one stays exact.
        if (n < 0) return dng_urational(0u - uint32_t(n), 0u - uint32_t(d));
        return dng_urational(uint32_t(n), uint32_t(d));
    }
    default:
        break;
    }
    double x = TagValue_real64(tagType);
    // Also catches NaN, which fails every comparison.
    if (!(x > 0.0)) return dng_urational(0, 1);
    const uint32_t d = DecimalDenominator(x, false);
    // Values too large for the numerator saturate instead of wrapping.
    if (x + 0.5 >= 4294967296.0) return dng_urational(4294967295u, 1);
    return dng_urational(uint32_t(x + 0.5), d);
}

dng_srational dng_stream::TagValue_srational(uint32_t tagType) {
    if (tagType == ttSRational) {
        const int32_t n = Get_int32();
        return dng_srational(n, Get_int32());
    }
    double x = TagValue_real64(tagType);
    // NaN becomes 0 before scaling and rounding.
    if (std::isnan(x)) x = 0.0;
    const bool positive = x > 0.0;
    // The sign picks which bound DecimalDenominator tests, so negative values keep decimals too.
    const int32_t d = int32_t(DecimalDenominator(x, !positive));
    return dng_srational(dng_clamped_int32(positive ? x + 0.5 : x - 0.5), d);
}

std::unique_ptr<dng_memory_block> dng_stream::AsMemoryBlock(dng_memory_allocator& allocator) {
    // Flushing first lets the read below see every byte written so far.
    Flush();
    const uint64_t length = Length();
    // Lengths over 32 bits cannot fit the allocator's size type.
    if (length > 0xFFFFFFFFu) ThrowProgramError();
    std::unique_ptr<dng_memory_block> block(allocator.Allocate(uint32_t(length)));
    if (length) {
        // Reading moves the position to the end of the stream; an empty stream gives an empty
        // block without a read.
        SetReadPosition(0);
        Get(block->Buffer(), uint32_t(length));
    }
    return block;
}

void dng_stream::CopyToStream(dng_stream& destination, uint64_t count) {
    // Small copies use a stack buffer and skip the heap.
    if (count <= 1024) {
        uint8_t small[1024];
        Get(small, uint32_t(count));
        destination.Put(small, uint32_t(count));
        return;
    }
    // A heap buffer of at most 64 KiB is reused for each piece; both streams' positions advance as
    // data moves.
    const uint32_t pieceSize = uint32_t(std::min<uint64_t>(count, 65536));
    std::vector<uint8_t> piece = dng_guard_allocation([&] { return std::vector<uint8_t>(pieceSize); });
    while (count > 0) {
        const uint32_t n = uint32_t(std::min<uint64_t>(count, pieceSize));
        Get(piece.data(), n);
        destination.Put(piece.data(), n);
        count -= n;
    }
}

void dng_stream::SetBufferSize(dng_memory_allocator& allocator, uint32_t newSize) {
    // The window already holds the whole stream, as in a stream over caller memory, so a new
    // buffer would only lose it.
    const bool wholeStreamHeld = fBuffer && fBufferStart == 0 && fHaveLength && fBufferEnd == fLength;
    // A dirty window blocks resizing, since swapping the buffer would drop unwritten bytes.
    if (newSize == fBufferSize || newSize < kDefaultBufferSize || wholeStreamHeld || fBufferDirty) return;
    std::unique_ptr<dng_memory_block> block;
    try {
        block.reset(allocator.Allocate(newSize));
    } catch (const dng_exception&) {
        return;
    }
    fMemBlock = std::move(block);
    fBuffer = fMemBlock->Buffer_uint8();
    fBufferSize = newSize;
    // The new buffer holds no data, so the window starts empty.
    ForgetWindow();
}

TempBigEndian::TempBigEndian(dng_stream& stream, bool bigEndian)
    : fStream(stream), fOldSwap(stream.SwapBytes()) {
    // The earlier flag is saved first and restored by the destructor.
    fStream.SetBigEndian(bigEndian);
}

TempBigEndian::~TempBigEndian() { fStream.SetSwapBytes(fOldSwap); }

TempStreamSniffer::TempStreamSniffer(dng_stream& stream, dng_abort_sniffer* sniffer)
    : fStream(stream), fOldSniffer(stream.Sniffer()) {
    fStream.SetSniffer(sniffer);
}

TempStreamSniffer::~TempStreamSniffer() { fStream.SetSniffer(fOldSniffer); }

TempStreamBufferSize::TempStreamBufferSize(dng_stream& stream, dng_memory_allocator& allocator,
                                           uint64_t offset, uint64_t count)
    : fStream(stream), fAllocator(allocator), fOldSize(stream.BufferSize()) {
    // Flushing clears the dirty flag, which SetBufferSize would otherwise refuse.
    fStream.Flush();
    // A buffer at least a quarter of the read is kept as it is.
    if (uint64_t(fOldSize) * 4 >= count) return;
    // Rounds the read, together with offset's position inside its first block, up to whole blocks.
    // It is then split into the fewest pieces of at most kBigBufferSize, and each piece is rounded
    // up to a block. Offset 1000 with count 10,000,000 gives span 10,002,432, 10 pieces and a
    // buffer of 1,003,520 bytes.
    const uint64_t span =
        (count + (dng_stream::kBlockSize - 1) + offset % dng_stream::kBlockSize) & kBlockMask;
    const uint64_t piece = std::min<uint64_t>(dng_stream::kBigBufferSize, span);
    const uint64_t pieces = (span + piece - 1) / piece;
    const uint64_t size = (((span + pieces - 1) / pieces) + dng_stream::kBlockSize - 1) & kBlockMask;
    fStream.SetBufferSize(fAllocator, uint32_t(size));
}

TempStreamBufferSize::~TempStreamBufferSize() {
    try {
        fStream.SetBufferSize(fAllocator, fOldSize);
    } catch (...) {
        // A destructor must not throw; the larger buffer simply stays.
    }
}
