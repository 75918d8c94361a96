/*
 * Reads the stored data of one image directory into a dng_image, decoding each tile or strip by
 * its compression and placing the samples. Read is the entry point. It first checks the layout and
 * every tile's extent against the stream, then takes one of three roads: compressed tiles shared
 * among workers by ShareOut, large uncompressed images cut into row chunks read by
 * ReadUncompressedInParallel, or a one-thread loop over planes, tile rows and tile columns.
 * Decoded samples reach the image through PutSamples, which undoes sub-tile block order and the
 * bit shift; lossy JPEG puts its own buffer instead. An optional MD5 digest is built from per-tile
 * digests in tile order, then the JPEG tables, and dng_row_interleaved_image lets row-interleaved
 * data be written as plain rows.
 */
#include "dng/image/dng_read_image.h"

#include "dng/foundation/dng_exceptions.h"
#include "dng/foundation/dng_safe_arithmetic.h"
#include "dng/foundation/dng_stream.h"
#include "dng/foundation/dng_tag_types.h"
#include "dng/image/dng_host.h"
#include "dng/image/dng_lossless_jpeg_decoder.h"
#include "dng/image/dng_lzw.h"
#include "dng/image/dng_pixel_buffer.h"
#include "dng/image/dng_tile_coding.h"
#include "platform/ConcurrentQueue.h"

#include <turbojpeg.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>

namespace {

// Read rejects an image wider or longer than this many pixels before it checks anything else.
constexpr uint32_t kMaxReadDimension = 130000;
// Target size in bytes of one uncompressed read; RowsPerChunk turns it into a row count.
constexpr uint64_t kChunkBytes = 131072;
// No coding this reader knows packs more than this many decoded bytes into one stored byte
// (deflate's limit is about 1032); a tile that claims more is not trusted with the memory.
constexpr uint64_t kMaxExpansion = 1100;
// Added to each plausibility bound so that small images with little data pass: a tile of 100
// stored bytes may decode to at most 100 * 1100 + 65536 = 175536 bytes.
constexpr uint64_t kExpansionSlack = 65536;

// Every format complaint goes through here, so the thrown error is always the bad-format kind.
[[noreturn]] void BadData(const char* message = nullptr) { ThrowBadFormat(message); }

// Bytes in one row packed at `bits` per sample, rounded up to whole bytes: 5 samples of 12 bits
// are 60 bits, so 8 bytes.
uint64_t RowBytes(uint64_t samples, uint32_t bits) { return (samples * bits + 7) / 8; }

// Memory size of one decoded sample; any type other than byte and short, float included, takes 4
// bytes.
uint32_t BytesPerSample(uint32_t pixelType) { return pixelType == ttByte ? 1 : pixelType == ttShort ? 2 : 4; }

// Below this many pixels, uncompressed data is read on one thread.
constexpr uint64_t kParallelUncompressedPixels = 1u << 20;

// Rows read at once from an uncompressed tile: about kChunkBytes, whole sub-tile blocks.
uint32_t RowsPerChunk(const dng_read_layout& layout, const dng_rect& area, uint64_t rowBytes) {
    // Rows of 4000 bytes give 131072 / 4000 = 32 rows, clamped to between 1 and the area's height;
    // a zero row size counts as 1 byte so the division is defined.
    const uint32_t rows =
        uint32_t(std::clamp<uint64_t>(kChunkBytes / std::max<uint64_t>(rowBytes, 1), 1, area.H()));
    const uint32_t block = std::max<uint32_t>(layout.fSubTileBlockRows, 1);
    // Rounds down to whole blocks: 32 rows with blocks of 3 give 30. When fewer rows than one
    // block fit, one block is taken all the same.
    return std::max(block, rows / block * block);
}

// A scratch block sized in 64 bits: a size the platform cannot hold is the overflow code.
std::vector<uint8_t> Scratch(uint64_t bytes) {
    // Sizes above 2^32 - 1 throw even on 64-bit platforms, which also keeps the uint32_t casts
    // used with stream.Get and the digest in range.
    if (bytes > uint64_t(std::numeric_limits<uint32_t>::max()))
        ThrowOverflow("Arithmetic overflow computing buffer size.");
    // The vector is value-initialised, so any byte a decoder does not write reads as zero.
    return dng_guard_allocation([&] { return std::vector<uint8_t>(size_t(bytes)); });
}

// Shares `items` out to `threads` workers, which read their bytes from the stream in turn
// under one lock, through `read`, and do the rest in parallel; `scratch` is each worker's own.
// The first failure stops the others and is thrown again here.
template <typename Work> void ShareOut(uint32_t threads, uint64_t items, dng_stream& stream, Work work) {
    // One lock serves both the stream reads and the recording of the first error.
    std::mutex streamLock;
    // Items are claimed one at a time from this counter, so each index goes to exactly one worker
    // and faster workers take more of them.
    std::atomic<uint64_t> next{0};
    // Set on the first failure; the other workers stop before claiming their next item, though an
    // item already begun runs to its end.
    std::atomic<bool> failed{false};
    std::exception_ptr error;
    platform::ConcurrentQueue::shared().apply(threads, [&](size_t) {
        // Positioning and reading must happen together: another worker moving the position between
        // SetReadPosition and Get would read the wrong bytes.
        auto read = [&](uint64_t offset, uint8_t* data, uint64_t size) {
            std::lock_guard<std::mutex> lock(streamLock);
            stream.SetReadPosition(offset);
            stream.Get(data, uint32_t(size));
        };
        // Lives for the worker's whole loop, so work that reuses it allocates only when an item
        // needs more bytes than any before.
        std::vector<uint8_t> scratch;
        try {
            for (uint64_t i = next++; i < items && !failed; i = next++)
                work(i, read, scratch);
        } catch (...) {
            // Only the first exception is kept; any later ones are dropped.
            std::lock_guard<std::mutex> lock(streamLock);
            if (!error) error = std::current_exception();
            failed = true;
        }
    });
    // The kept failure is thrown again on the calling thread.
    if (error) std::rethrow_exception(error);
}

// Widens an IEEE half-precision value to float. 0x3C00 has exponent 15 and mantissa 0; 15 + 127 -
// 15 = 127 is the float exponent of 1.0f.
float HalfToFloat(uint32_t h) {
    const uint32_t sign = (h >> 15) & 1;
    int32_t exponent = int32_t((h >> 10) & 0x1F);
    uint32_t mantissa = h & 0x3FF;
    if (exponent == 31) {
        // Infinity becomes the largest finite half, NaN zero.
        if (mantissa != 0) return 0.0f;
        return sign ? -65504.0f : 65504.0f;
    }
    // A subnormal half is normalised: 0x0001 shifts its mantissa left ten times until bit 0x400 is
    // set, the exponent ends at -9, and -9 + 112 = 103 makes 2^-24 as a normal float.
    if (exponent == 0) {
        if (mantissa == 0) return sign ? -0.0f : 0.0f;
        while (!(mantissa & 0x400)) {
            mantissa <<= 1;
            --exponent;
        }
        ++exponent;
        mantissa &= 0x3FF;
    }
    // Rebiases the exponent from 15 to 127 and moves the 10 mantissa bits to the top of float's
    // 23.
    const uint32_t bits = (sign << 31) | (uint32_t(exponent + 127 - 15) << 23) | (mantissa << 13);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

// Widens a 24-bit float laid out as 1 sign bit, 7 exponent bits biased by 63 and 16 mantissa bits;
// an all-ones exponent with a nonzero mantissa gives 0, as in HalfToFloat.
float Fp24ToFloat(uint32_t v) {
    const uint32_t sign = (v >> 23) & 1;
    int32_t exponent = int32_t((v >> 16) & 0x7F);
    uint32_t mantissa = v & 0xFFFF;
    if (exponent == 127) {
        if (mantissa != 0) return 0.0f;
        // The largest finite value of the format: exponent 126, all mantissa bits.
        const uint32_t bits = (sign << 31) | (uint32_t(126 - 63 + 127) << 23) | (0xFFFFu << 7);
        float f;
        std::memcpy(&f, &bits, 4);
        return f;
    }
    // Subnormals are normalised as in HalfToFloat, with 0x10000 as the hidden bit.
    if (exponent == 0) {
        if (mantissa == 0) return sign ? -0.0f : 0.0f;
        while (!(mantissa & 0x10000)) {
            mantissa <<= 1;
            --exponent;
        }
        ++exponent;
        mantissa &= 0xFFFF;
    }
    // Adds 64 to the exponent to rebias from 63 to 127, and shifts the 16 mantissa bits up 7 to
    // fill float's 23.
    const uint32_t bits = (sign << 31) | (uint32_t(exponent + 127 - 63) << 23) | (mantissa << 7);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

// Assembles an unsigned value of 1 to 4 bytes: bytes 0x12 0x34 give 0x1234 big-endian and 0x3412
// little-endian.
uint32_t Load(const uint8_t* p, uint32_t bytes, bool bigEndian) {
    uint32_t v = 0;
    if (bigEndian)
        for (uint32_t i = 0; i < bytes; ++i)
            v = (v << 8) | p[i];
    else
        for (uint32_t i = bytes; i-- > 0;)
            v = (v << 8) | p[i];
    return v;
}

// Turns `rows` byte-aligned rows of `rowSamples` stored samples into samples of `pixelType`.
void Unpack(const uint8_t* src, uint64_t srcSize, uint32_t rows, uint32_t rowSamples, uint32_t bits,
            bool isFloat, bool bigEndian, uint32_t pixelType, void* dst) {
    // Every row starts on a byte boundary, so a row of 5 samples of 12 bits takes 8 bytes and its
    // last 4 bits are skipped.
    const uint64_t rowBytes = RowBytes(rowSamples, bits);
    // The whole input length is checked once here, so the loops below stay within `srcSize`.
    if (rowBytes * rows > srcSize) BadData("Image data shorter than its tile");
    for (uint32_t r = 0; r < rows; ++r) {
        const uint8_t* s = src + r * rowBytes;
        const uint64_t base = uint64_t(r) * rowSamples;
        // Float samples of 16 or 24 bits widen to 32-bit float; 32-bit ones keep their bit
        // pattern.
        if (isFloat) {
            float* d = static_cast<float*>(dst) + base;
            const uint32_t bytes = bits / 8;
            for (uint32_t i = 0; i < rowSamples; ++i) {
                const uint32_t v = Load(s + i * bytes, bytes, bigEndian);
                if (bits == 16) {
                    d[i] = HalfToFloat(v);
                } else if (bits == 24) {
                    d[i] = Fp24ToFloat(v);
                } else {
                    std::memcpy(&d[i], &v, 4);
                }
            }
        } else if (bits == 8) {
            // Bytes need no byte order and are copied row by row.
            std::memcpy(static_cast<uint8_t*>(dst) + base, s, rowSamples);
        } else if (bits == 16 || bits == 32) {
            const uint32_t bytes = bits / 8;
            for (uint32_t i = 0; i < rowSamples; ++i) {
                const uint32_t v = Load(s + i * bytes, bytes, bigEndian);
                if (bits == 16)
                    static_cast<uint16_t*>(dst)[base + i] = uint16_t(v);
                else
                    static_cast<uint32_t*>(dst)[base + i] = v;
            }
        } else {
            // Packed most significant bit first.
            uint64_t acc = 0;
            // Bits held in `acc` and not yet taken.
            uint32_t have = 0;
            const uint8_t* p = s;
            for (uint32_t i = 0; i < rowSamples; ++i) {
                // Tops up a byte at a time: for 12 bits the first sample loads two bytes, takes
                // the top 12 and leaves 4 bits for the next.
                while (have < bits) {
                    acc = (acc << 8) | *p++;
                    have += 8;
                }
                have -= bits;
                // Masks off the older bits still above the sample in the accumulator.
                const uint32_t v = uint32_t(acc >> have) & uint32_t((uint64_t(1) << bits) - 1);
                // Widths other than 8, 16 and 32 go to shorts when the pixel type is ttShort,
                // otherwise to 32-bit words, matching PixelType.
                if (pixelType == ttShort)
                    static_cast<uint16_t*>(dst)[base + i] = uint16_t(v);
                else
                    static_cast<uint32_t*>(dst)[base + i] = v;
            }
        }
    }
}

// Integer differences accumulate along each row, `step` samples apart.
template <typename T> void UndoDifference(T* data, uint32_t rows, uint32_t rowSamples, uint32_t step) {
    // Runs left to right so each sample adds the already restored sample `step` before it,
    // wrapping through the cast: bytes 10, 5, 250 with step 1 become 10, 15, 9.
    for (uint32_t r = 0; r < rows; ++r) {
        T* row = data + uint64_t(r) * rowSamples;
        for (uint32_t i = step; i < rowSamples; ++i)
            row[i] = T(row[i] + row[i - step]);
    }
}

// Decodes until exactly `dstSize` bytes are produced; source bytes past that point are left
// unread.
void PackBitsDecode(const uint8_t* src, uint64_t srcSize, uint8_t* dst, uint64_t dstSize) {
    uint64_t in = 0, out = 0;
    while (out < dstSize) {
        if (in >= srcSize) BadData("PackBits data ends early");
        // Read as signed: 0 to 127 copy n + 1 literal bytes, -1 to -127 repeat the next byte 1 - n
        // times, and -128 does nothing.
        const int32_t n = int8_t(src[in++]);
        if (n >= 0) {
            const uint64_t count = uint64_t(n) + 1;
            if (in + count > srcSize || out + count > dstSize) BadData("PackBits run overflows its tile");
            std::memcpy(dst + out, src + in, size_t(count));
            in += count;
            out += count;
        } else if (n != -128) {
            // n = -3 repeats the next byte 4 times.
            const uint64_t count = uint64_t(1 - n);
            if (in >= srcSize || out + count > dstSize) BadData("PackBits run overflows its tile");
            std::memset(dst + out, src[in++], size_t(count));
            out += count;
        }
    }
}

// The first frame marker of a JPEG stream: 0xC3 for lossless, 0xC0 to 0xC2 for lossy.
uint32_t FrameMarker(const uint8_t* data, uint64_t size) {
    // Starts after the two-byte start-of-image marker; stops once a marker and its length field
    // would run past the data.
    uint64_t pos = 2;
    while (pos + 4 <= size) {
        // A byte other than 0xFF where a marker should be means no frame is found.
        if (data[pos] != 0xFF) return 0;
        const uint32_t marker = data[pos + 1];
        // 0xFF fill bytes before a marker are skipped one at a time.
        if (marker == 0xFF) {
            ++pos;
            continue;
        }
        // Start-of-frame markers span 0xC0 to 0xCF, less 0xC4, 0xC8 and 0xCC, which the JPEG
        // standard gives to other segments.
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC)
            return marker;
        // Reaching start-of-scan or end-of-image first means no frame header came before them.
        if (marker == 0xDA || marker == 0xD9) return 0;
        // The big-endian length counts its own two bytes but not the marker's, hence the extra 2.
        pos += 2 + ((uint32_t(data[pos + 2]) << 8) | data[pos + 3]);
    }
    return 0;
}

// Stores decoded samples of `area` into the image: back from sub-tile block order first when
// the directory declares blocks, then the bit shift.
void PutSamples(const dng_read_layout& layout, dng_image& image, const dng_rect& area, uint32_t plane,
                uint32_t planes, uint32_t pixelType, void* data) {
    // An empty area returns before anything is allocated.
    if (area.IsEmpty()) return;
    std::vector<uint8_t> rowOrder;
    // A zero block size counts as 1, so a layout without blocks takes the plain road below.
    const uint32_t blockRows = std::max(layout.fSubTileBlockRows, 1u);
    const uint32_t blockCols = std::max(layout.fSubTileBlockCols, 1u);
    if (blockRows > 1 || blockCols > 1) {
        // A 256-row area with blocks of 3 rows throws; RowsPerChunk keeps uncompressed chunks to
        // whole blocks for this reason.
        if (area.H() % blockRows || area.W() % blockCols) BadData("Sub-tile blocks do not divide the tile");
        // Blocks move whole pixels of all `planes` samples, so the rearranging works in bytes per
        // pixel.
        const uint32_t pixelBytes = planes * BytesPerSample(pixelType);
        rowOrder = Scratch(uint64_t(area.H()) * area.W() * pixelBytes);
        FromSubTileBlocks(static_cast<const uint8_t*>(data), rowOrder.data(), area.H(), area.W(), pixelBytes,
                          blockRows, blockCols);
        // The reordered copy is placed from here on and must outlive image.Put below.
        data = rowOrder.data();
    }
    // Every caller lays its samples out interleaved: rows of W pixels, each pixel `planes`
    // samples.
    dng_pixel_buffer buffer(area, plane, planes, pixelType, dng_pixel_buffer::interleaved, data);
    // Only 16-bit samples are shifted.
    if (layout.fSampleBitShift && pixelType == ttShort) buffer.ShiftRight16(layout.fSampleBitShift);
    image.Put(buffer);
}

// The float predictor undone on every row; the samples come out most significant byte first.
void UndoFloatPredictor(uint8_t* data, uint32_t rows, uint32_t rowSamples, uint32_t bytes, uint32_t step) {
    // One scratch row serves every row of the tile.
    const uint64_t rowBytes = uint64_t(rowSamples) * bytes;
    std::vector<uint8_t> temp = Scratch(rowBytes);
    for (uint32_t r = 0; r < rows; ++r)
        DecodeFloatPredictorRow(data + r * rowBytes, rowSamples, bytes, step, temp.data());
}

} // namespace

// ---- Layout.

uint32_t dng_read_layout::TilesAcross() const {
    // A zero tile width means no tiles, which CanRead then rejects through TileCount. Width 1000
    // with tiles of 256 gives (1000 + 255) / 256 = 4 across, the last one partly outside the
    // image.
    if (fTileWidth == 0) return 0;
    return uint32_t((uint64_t(fImageWidth) + fTileWidth - 1) / fTileWidth);
}

uint32_t dng_read_layout::TilesDown() const {
    if (fTileLength == 0) return 0;
    return uint32_t((uint64_t(fImageLength) + fTileLength - 1) / fTileLength);
}

uint64_t dng_read_layout::TileCount() const {
    // Planar layouts store a full tile grid per sample: 4 by 3 tiles with 3 planar samples make 36
    // tiles.
    return uint64_t(TilesAcross()) * TilesDown() * (fPlanarConfiguration == 2 ? fSamplesPerPixel : 1);
}

dng_rect dng_read_layout::TileArea(uint32_t rowIndex, uint32_t colIndex) const {
    // 64-bit arithmetic so index times size cannot wrap before the int32_t range check.
    const int64_t top = int64_t(rowIndex) * fTileLength;
    const int64_t left = int64_t(colIndex) * fTileWidth;
    int64_t bottom = top + fTileLength;
    // A strip ends at the image's last row; a tile keeps its full size.
    if (!fUsesTiles) bottom = std::min<int64_t>(bottom, fImageLength);
    const int64_t right = left + fTileWidth;
    // Tiles keep their full width past the image's right edge; coordinates outside int32_t throw
    // as overflow.
    if (bottom > INT32_MAX || right > INT32_MAX) ThrowOverflow();
    return dng_rect(int32_t(top), int32_t(left), int32_t(bottom), int32_t(right));
}

uint64_t dng_read_layout::TileByteCount(const dng_rect& area) const {
    // Every compressed layout returns 0; callers read a nonzero count for the first tile as the
    // sign that byte counts are computed rather than taken from the file.
    if (fCompression != ccUncompressed) return 0;
    // A 256-pixel row of 3 interleaved 12-bit samples is 768 samples, so 1152 bytes.
    const uint64_t rowSamples = uint64_t(area.W()) * PlanesPerTile();
    return RowBytes(rowSamples, fBitsPerSample[0]) * area.H();
}

uint32_t dng_read_layout::PixelType() const {
    // Floats of any width decode to ttFloat; integers up to 8 bits become bytes, up to 16 shorts,
    // and wider ones longs.
    if (fSampleFormat[0] == 3) return ttFloat;
    const uint32_t bits = fBitsPerSample[0];
    return bits <= 8 ? ttByte : bits <= 16 ? ttShort : ttLong;
}

bool dng_read_layout::IsLossyJPEG() const { return fCompression == ccLossyJPEG; }

// ---- Reader.

void dng_read_image::CheckPlausibleSize(const dng_read_layout& layout, uint64_t streamLength) const {
    // Bytes per stored sample rounded up, so 12-bit samples count as 2.
    const uint64_t bytesPerSample = (uint64_t(layout.fBitsPerSample[0]) + 7) / 8;
    const uint64_t imageBytes = uint64_t(layout.fImageWidth) * layout.fImageLength *
                                std::max(layout.fSamplesPerPixel, 1u) * bytesPerSample;
    uint64_t stored = 0;
    // Uncompressed images may be up to twice the stream length plus slack: a 1,000,000-byte stream
    // allows 2,065,536 image bytes.
    if (layout.TileByteCount(layout.TileArea(0, 0)) != 0) {
        // Uncompressed: the data itself must be in the file.
        if (imageBytes > streamLength * 2 + kExpansionSlack) BadData("Image larger than its file");
        return;
    }
    // Each declared count is capped at the stream length, so one huge count cannot raise the
    // allowance past what the stream can hold.
    for (uint64_t count : layout.fTileByteCount)
        stored += std::min(count, streamLength);
    // The bound is the stored bytes times the largest expansion any accepted coding reaches, plus
    // slack.
    if (imageBytes > stored * kMaxExpansion + kExpansionSlack) BadData("Image larger than its data can hold");
}

bool dng_read_image::UsesCompressedBuffer(const dng_read_layout& layout) const {
    // These four codings inflate into a byte buffer that is then unpacked as uncompressed rows
    // would be.
    const uint32_t c = layout.fCompression;
    return c == ccLZW || c == ccDeflate || c == ccPackBits || c == ccOldDeflate;
}

bool dng_read_image::CanReadTileFormat(const dng_read_layout& layout) const {
    // Only the first sample's width and format are read here; CanRead checks that the others
    // match.
    const uint32_t bits = layout.fBitsPerSample[0];
    const uint32_t format = layout.fSampleFormat[0];
    const uint32_t p = layout.fPredictor;
    const bool isFloat = format == 3;
    // Only unsigned integers (format 1) and floats (format 3) are read.
    if (format != 1 && format != 3) return false;
    const bool floatBits = bits == 16 || bits == 24 || bits == 32;
    switch (layout.fCompression) {
    case ccUncompressed:
        // Uncompressed integers take any width from 8 to 32 bits, the odd ones unpacked bit by
        // bit.
        return isFloat ? floatBits : bits >= 8 && bits <= 32;
    case ccLZW:
    case ccDeflate:
    case ccOldDeflate:
    case ccPackBits:
        if (isFloat) {
            // PackBits is not accepted for floats.
            if (layout.fCompression == ccPackBits) return false;
            return floatBits && (p == cpNullPredictor || p == cpFloatingPoint || p == cpFloatingPointX2 ||
                                 p == cpFloatingPointX4);
        }
        // Integer codings need whole-byte widths, since differences are undone on decoded samples
        // of that width.
        return (bits == 8 || bits == 16 || bits == 32) &&
               (p == cpNullPredictor || p == cpHorizontalDifference || p == cpHorizontalDifferenceX2 ||
                p == cpHorizontalDifferenceX4);
    case ccJPEG:
        // Lossless JPEG, or a lossy stream found inside a ccJPEG tile, for integers of 8 to 16
        // bits.
        return !isFloat && bits >= 8 && bits <= 16;
    case ccLossyJPEG:
        // Lossy JPEG decodes to bytes only.
        return !isFloat && bits == 8;
    default:
        return false;
    }
}

bool dng_read_image::CanRead(const dng_read_layout& layout) const {
    // Images with no width or length are refused.
    if (layout.fImageWidth == 0 || layout.fImageLength == 0) return false;
    const uint32_t samples = layout.fSamplesPerPixel;
    if (samples == 0 || layout.fBitsPerSample[0] == 0) return false;
    // Samples past the fourth are not compared.
    for (uint32_t j = 1; j < std::min<uint32_t>(samples, 4); ++j)
        if (layout.fBitsPerSample[j] != layout.fBitsPerSample[0] ||
            layout.fSampleFormat[j] != layout.fSampleFormat[0])
            return false;
    const uint32_t pc = layout.fPlanarConfiguration;
    // Plain interleaved, planar, or row-interleaved.
    if (pc != 1 && pc != 2 && pc != dng_read_layout::kRowInterleaved) return false;
    // Exactly one of strips and tiles must be declared.
    if (layout.fUsesStrips == layout.fUsesTiles) return false;
    const uint64_t tiles = layout.TileCount();
    // One offset per tile.
    if (tiles == 0 || layout.fTileOffset.size() != tiles) return false;
    // Byte counts may be absent only where they can be computed, that is, for uncompressed data.
    const bool computable = layout.TileByteCount(layout.TileArea(0, 0)) != 0;
    if (!computable && layout.fTileByteCount.size() != tiles) return false;
    return CanReadTileFormat(layout);
}

void dng_read_image::Read(dng_host& host, const dng_read_layout& layout, dng_stream& stream, dng_image& image,
                          dng_fingerprint* digest) {
    if (layout.fImageWidth > kMaxReadDimension || layout.fImageLength > kMaxReadDimension)
        BadData("dng_read_image::Read image too large");
    if (!CanRead(layout)) BadData("Image data of this form cannot be read");
    // A block lies within one tile.
    if (layout.fSubTileBlockRows > layout.fTileLength || layout.fSubTileBlockCols > layout.fTileWidth)
        BadData("Sub-tile blocks larger than their tiles");

    // Row interleaving is read as plain rows into a view that maps each stored row to its place;
    // the copy with factor 1 keeps the nested call from wrapping again. A factor at least the
    // image length leaves the rows in order, so it is read plainly.
    if (layout.fRowInterleaveFactor > 1 && layout.fRowInterleaveFactor < layout.fImageLength) {
        dng_row_interleaved_image wrapped(image, int32_t(layout.fRowInterleaveFactor));
        dng_read_layout plain = layout;
        plain.fRowInterleaveFactor = 1;
        Read(host, plain, stream, wrapped, digest);
        return;
    }

    // Kept on the object for ReadCompressedTile, which unpacks in the file's byte order; set
    // before any tile is decoded.
    fBigEndianData = stream.BigEndian();
    const uint64_t length = stream.Length();
    const uint64_t tiles = layout.TileCount();
    const bool computed = layout.TileByteCount(layout.TileArea(0, 0)) != 0;
    if (computed && UsesCompressedBuffer(layout)) BadData();

    const uint32_t across = layout.TilesAcross();
    const uint32_t down = layout.TilesDown();
    // Only planar layouts repeat the tile grid per sample; the others keep every sample in each
    // tile.
    const uint32_t planeCount = layout.fPlanarConfiguration == 2 ? layout.fSamplesPerPixel : 1;

    // Every tile lies inside the stream before any is read.
    std::vector<uint64_t> counts(static_cast<size_t>(tiles));
    // Checking all tiles before reading any means no image rows are written from a stream that
    // later proves too short.
    for (uint64_t i = 0; i < tiles; ++i) {
        const uint64_t offset = layout.fTileOffset[size_t(i)];
        if (offset >= length) BadData("Tile offset beyond the end of the file");
        uint64_t count;
        if (computed) {
            // The index within one plane's grid gives the tile's row and column, so a shorter last
            // strip gets its smaller computed size.
            const uint64_t within = i % (uint64_t(across) * down);
            count =
                layout.TileByteCount(layout.TileArea(uint32_t(within / across), uint32_t(within % across)));
        } else {
            count = layout.fTileByteCount[size_t(i)];
            // A declared count of zero is refused.
            if (count == 0) BadData("Tile of zero bytes");
        }
        // Written as a subtraction so offset plus count cannot overflow.
        if (count > length || offset > length - count) BadData("Tile beyond the end of the file");
        counts[size_t(i)] = count;
    }

    dng_md5_printer total;
    const uint32_t bits = layout.fBitsPerSample[0];
    const uint32_t planes = layout.PlanesPerTile();
    // No more workers than tiles.
    const uint32_t threads = uint32_t(std::min<uint64_t>(host.AreaTaskThreadCount(), tiles));
    // Only declared-count tiles are shared out tile by tile; computed ones take the roads below.
    if (!computed && threads > 1) {
        // Compressed tiles decode apart: workers take turns at the stream and decode in parallel.
        std::vector<dng_fingerprint> tileDigests(digest ? size_t(tiles) : 0);
        const uint64_t perPlane = uint64_t(across) * down;
        ShareOut(threads, tiles, stream, [&](uint64_t i, auto& read, std::vector<uint8_t>&) {
            const uint64_t within = i % perPlane;
            const dng_rect area = layout.TileArea(uint32_t(within / across), uint32_t(within % across));
            const uint32_t firstPlane = planeCount > 1 ? uint32_t(i / perPlane) : 0;
            const uint64_t count = counts[size_t(i)];
            // The tile's decoded size in whole bytes per sample, checked against the expansion
            // bound before its stored bytes are allocated.
            const uint64_t decoded = uint64_t(area.W()) * area.H() * planes * ((bits + 7) / 8);
            if (decoded > count * kMaxExpansion + kExpansionSlack)
                BadData("Tile claims more data than its bytes can hold");
            std::vector<uint8_t> bytes = Scratch(count);
            // Only this read holds the stream lock; digesting and decoding run outside it.
            read(layout.fTileOffset[size_t(i)], bytes.data(), bytes.size());
            if (digest) {
                dng_md5_printer tileDigest;
                tileDigest.Process(bytes.data(), uint32_t(bytes.size()));
                tileDigests[size_t(i)] = tileDigest.Result();
            }
            ReadCompressedTile(host, layout, bytes.data(), bytes.size(), image, area, firstPlane, planes);
        });
        // Combined in index order.
        for (const dng_fingerprint& d : tileDigests)
            total.Process(d.data, 16);
    } else if (computed && !digest && host.AreaTaskThreadCount() > 1 &&
               uint64_t(layout.fImageWidth) * layout.fImageLength >= kParallelUncompressedPixels) {
        // Even one strip splits into many chunks.
        ReadUncompressedInParallel(host, layout, stream, image, host.AreaTaskThreadCount());
    } else {
        // The one-thread road; `index` advances once per tile in plane, row, column order, the
        // order of fTileOffset and `counts`.
        uint64_t index = 0;
        for (uint32_t plane = 0; plane < planeCount; ++plane) {
            for (uint32_t row = 0; row < down; ++row) {
                for (uint32_t col = 0; col < across; ++col, ++index) {
                    // Checked once per tile, so an abort takes effect between tiles.
                    host.SniffForAbort();
                    const dng_rect area = layout.TileArea(row, col);
                    const uint64_t offset = layout.fTileOffset[size_t(index)];
                    const uint64_t count = counts[size_t(index)];
                    // Non-planar layouts place all samples starting at plane 0.
                    const uint32_t firstPlane = planeCount > 1 ? plane : 0;
                    dng_md5_printer tileDigest;
                    if (computed) {
                        // Positioned once per tile; each chunk reads on from where the last
                        // stopped.
                        stream.SetReadPosition(offset);
                        const uint64_t rowBytes = RowBytes(uint64_t(area.W()) * planes, bits);
                        const uint32_t rowsPerChunk = RowsPerChunk(layout, area, rowBytes);
                        for (int32_t top = area.t; top < area.b; top += int32_t(rowsPerChunk)) {
                            const dng_rect chunk(
                                top, area.l, std::min<int32_t>(top + int32_t(rowsPerChunk), area.b), area.r);
                            // With a digest, the chunk's bytes are kept for hashing and then
                            // decoded through ReadCompressedTile's uncompressed case; the tile
                            // digest covers its chunks in order.
                            if (digest) {
                                std::vector<uint8_t> bytes = Scratch(rowBytes * chunk.H());
                                stream.Get(bytes.data(), uint32_t(bytes.size()));
                                tileDigest.Process(bytes.data(), uint32_t(bytes.size()));
                                ReadCompressedTile(host, layout, bytes.data(), bytes.size(), image, chunk,
                                                   firstPlane, planes);
                            } else {
                                // Without a digest, the chunk is read straight into the object's
                                // buffer and placed.
                                ReadUncompressedArea(layout, stream, image, chunk, firstPlane, planes);
                            }
                        }
                    } else {
                        // The same expansion guard as the shared-out road.
                        const uint64_t decoded = uint64_t(area.W()) * area.H() * planes * ((bits + 7) / 8);
                        if (decoded > count * kMaxExpansion + kExpansionSlack)
                            BadData("Tile claims more data than its bytes can hold");
                        std::vector<uint8_t> bytes = Scratch(count);
                        stream.SetReadPosition(offset);
                        stream.Get(bytes.data(), uint32_t(bytes.size()));
                        if (digest) tileDigest.Process(bytes.data(), uint32_t(bytes.size()));
                        ReadCompressedTile(host, layout, bytes.data(), bytes.size(), image, area, firstPlane,
                                           planes);
                    }
                    // The total takes each tile's digest, not its bytes.
                    if (digest) total.Process(tileDigest.Result().data, 16);
                }
            }
        }
    }
    if (digest) {
        // JPEG tables are hashed last, after every tile.
        if (!layout.fJPEGTables.empty()) {
            dng_md5_printer tables;
            tables.Process(layout.fJPEGTables.data(), uint32_t(layout.fJPEGTables.size()));
            total.Process(tables.Result().data, 16);
        }
        *digest = total.Result();
    }
}

// The chunks of the one-thread road, read from the stream in turn and placed in parallel:
// placing them (and the fresh image pages it touches) is most of the work.
void dng_read_image::ReadUncompressedInParallel(dng_host&, const dng_read_layout& layout, dng_stream& stream,
                                                dng_image& image, uint32_t threads) {
    // One read: where it lands in the image, where its bytes start in the stream, and its first
    // plane.
    struct Chunk {
        dng_rect area;
        uint64_t offset;
        uint32_t plane;
    };
    const uint32_t across = layout.TilesAcross();
    const uint32_t down = layout.TilesDown();
    const uint32_t planeCount = layout.fPlanarConfiguration == 2 ? layout.fSamplesPerPixel : 1;
    const uint32_t planes = layout.PlanesPerTile();
    const uint32_t bits = layout.fBitsPerSample[0];
    std::vector<Chunk> chunks;
    uint64_t index = 0;
    // Same tile order and chunk sizes as the one-thread road, so each chunk lands where that road
    // would place it.
    for (uint32_t plane = 0; plane < planeCount; ++plane)
        for (uint32_t row = 0; row < down; ++row)
            for (uint32_t col = 0; col < across; ++col, ++index) {
                const dng_rect area = layout.TileArea(row, col);
                const uint64_t rowBytes = RowBytes(uint64_t(area.W()) * planes, bits);
                const uint32_t rowsPerChunk = RowsPerChunk(layout, area, rowBytes);
                for (int32_t top = area.t; top < area.b; top += int32_t(rowsPerChunk)) {
                    const dng_rect chunk(top, area.l, std::min<int32_t>(top + int32_t(rowsPerChunk), area.b),
                                         area.r);
                    // A chunk starting 30 rows into a tile with 1152-byte rows begins 34560 bytes
                    // after the tile's offset.
                    const uint64_t offset =
                        layout.fTileOffset[size_t(index)] + uint64_t(top - area.t) * rowBytes;
                    dng_guard_allocation([&] {
                        chunks.push_back({chunk, offset, planeCount > 1 ? plane : 0});
                    });
                }
            }

    // Read once here, so workers touch the stream only through the locked read.
    const bool swapBytes = stream.SwapBytes();
    const bool bigEndian = stream.BigEndian();
    ShareOut(threads, chunks.size(), stream, [&](uint64_t i, auto& read, std::vector<uint8_t>& bytes) {
        const Chunk& chunk = chunks[size_t(i)];
        const uint64_t size = RowBytes(uint64_t(chunk.area.W()) * planes, bits) * chunk.area.H();
        // A worker's buffer only grows and is reused across its chunks.
        if (bytes.size() < size) bytes = Scratch(size);
        read(chunk.offset, bytes.data(), size);
        PutUncompressed(layout, swapBytes, bigEndian, bytes.data(), image, chunk.area, chunk.plane, planes);
    });
}

void dng_read_image::ReadUncompressedArea(const dng_read_layout& layout, dng_stream& stream, dng_image& image,
                                          const dng_rect& area, uint32_t plane, uint32_t planes) {
    const uint64_t bytes = RowBytes(uint64_t(area.W()) * planes, layout.fBitsPerSample[0]) * area.H();
    // One buffer serves every chunk of the read.
    if (fChunk.size() < bytes) fChunk = Scratch(bytes);
    // Reads from the current stream position; the caller sets it at the tile's start and each
    // chunk follows the one before.
    stream.Get(fChunk.data(), uint32_t(bytes));
    PutUncompressed(layout, stream.SwapBytes(), stream.BigEndian(), fChunk.data(), image, area, plane,
                    planes);
}

void dng_read_image::PutUncompressed(const dng_read_layout& layout, bool swapBytes, bool bigEndian,
                                     uint8_t* stored, dng_image& image, const dng_rect& area, uint32_t plane,
                                     uint32_t planes) {
    const uint32_t rowSamples = area.W() * planes;
    const uint32_t bits = layout.fBitsPerSample[0];
    const uint64_t bytes = RowBytes(rowSamples, bits) * area.H();
    const uint32_t pixelType = layout.PixelType();
    const bool isFloat = layout.fSampleFormat[0] == 3;
    // Whole samples in the machine's order are already what the image holds.
    const bool asStored = !swapBytes && (isFloat ? bits == 32 : bits == 8 || bits == 16 || bits == 32);
    // The stored bytes are placed as they stand, without a copy.
    if (asStored) {
        PutSamples(layout, image, area, plane, planes, pixelType, stored);
        return;
    }
    // Otherwise the stored rows are unpacked into native samples of the pixel type.
    std::vector<uint8_t> samples = Scratch(uint64_t(rowSamples) * area.H() * BytesPerSample(pixelType));
    Unpack(stored, bytes, area.H(), rowSamples, bits, isFloat, bigEndian, pixelType, samples.data());
    PutSamples(layout, image, area, plane, planes, pixelType, samples.data());
}

void dng_read_image::ReadCompressedTile(dng_host&, const dng_read_layout& layout, const uint8_t* data,
                                        uint64_t size, dng_image& image, const dng_rect& area, uint32_t plane,
                                        uint32_t planes) {
    const uint32_t bits = layout.fBitsPerSample[0];
    const bool isFloat = layout.fSampleFormat[0] == 3;
    const uint32_t pixelType = layout.PixelType();
    const uint32_t rowSamples = area.W() * planes;
    const uint64_t sampleCount = uint64_t(rowSamples) * area.H();
    const uint64_t rowBytes = RowBytes(rowSamples, bits);
    // The JPEG roads place their own buffers: only the others fill this one.
    std::vector<uint8_t> samples;
    if (layout.fCompression != ccJPEG && layout.fCompression != ccLossyJPEG)
        samples = Scratch(sampleCount * BytesPerSample(pixelType));

    switch (layout.fCompression) {
    case ccUncompressed:
        // Bytes already read for the digest; the file's byte order is the big-endian flag's.
        Unpack(data, size, area.H(), rowSamples, bits, isFloat, fBigEndianData, pixelType, samples.data());
        break;
    case ccJPEG:
    case ccLossyJPEG: {
        // Lossy when the layout says so or when a stream of at least 4 bytes has a first frame
        // marker other than lossless 0xC3, none found included; shorter streams go to the lossless
        // decoder.
        if (layout.IsLossyJPEG() || (size >= 4 && FrameMarker(data, size) != 0xC3)) {
            DecodeLossyJPEG(layout, data, size, image, area, plane, planes);
            return;
        }
        dng_lossless_jpeg_frame frame = DecodeLosslessJPEG(data, size, sampleCount * 2 + 4096);
        // The frame's samples run on across the tile's rows whatever the frame's own shape.
        const uint32_t rows =
            uint32_t(std::min<uint64_t>(area.H(), frame.samples.size() / std::max(rowSamples, 1u)));
        // A single-plane tile 256 wide with a frame of 256 by 100 samples places 100 rows; the
        // tile's rows past those are not written.
        if (rows == 0) BadData("Lossless JPEG frame smaller than its tile");
        // The frame's first rows are the tile's samples, placed from where they were decoded.
        // Samples of 8 bits or fewer still decode as 16-bit values: the image buffer is narrower.
        uint16_t* out = frame.samples.data();
        // Keeps the low 8 bits of each decoded value.
        if (bits <= 8) {
            std::vector<uint8_t> narrow = Scratch(uint64_t(rows) * rowSamples);
            for (size_t i = 0; i < narrow.size(); ++i)
                narrow[i] = uint8_t(out[i]);
            PutSamples(layout, image, dng_rect(area.t, area.l, area.t + int32_t(rows), area.r), plane, planes,
                       ttByte, narrow.data());
            return;
        }
        PutSamples(layout, image, dng_rect(area.t, area.l, area.t + int32_t(rows), area.r), plane, planes,
                   ttShort, out);
        return;
    }
    case ccLZW:
    case ccDeflate:
    case ccOldDeflate:
    case ccPackBits: {
        // Holds the packed rows exactly, rowBytes times the height; each decoder must fill it
        // completely.
        std::vector<uint8_t> raw = Scratch(rowBytes * area.H());
        if (layout.fCompression == ccPackBits) {
            // PackBitsDecode throws by itself when its data runs short.
            PackBitsDecode(data, size, raw.data(), raw.size());
        } else if (layout.fCompression == ccLZW) {
            if (DecodeLZW(data, size, raw.data(), raw.size()) != raw.size())
                BadData("LZW data does not fill its tile");
        } else {
            // destLen goes in as the capacity and comes back as the bytes written. Z_BUF_ERROR
            // passes only when the output came out exactly full.
            uLongf destLen = uLongf(raw.size());
            const int rc = uncompress(raw.data(), &destLen, data, uLong(size));
            if (!(rc == Z_OK || rc == Z_BUF_ERROR) || destLen != raw.size())
                BadData("Deflate data does not fill its tile");
        }
        const uint32_t p = layout.fPredictor;
        // Step in pixels; X2 with 3 interleaved planes gives 6 samples, so each sample is
        // differenced against the same plane two pixels back.
        const uint32_t step = (p == cpHorizontalDifferenceX2 || p == cpFloatingPointX2)   ? 2
                              : (p == cpHorizontalDifferenceX4 || p == cpFloatingPointX4) ? 4
                                                                                          : 1;
        // The float predictor works on bytes and leaves samples most significant byte first, hence
        // Unpack with bigEndian true whatever the file's order.
        if (isFloat && p != cpNullPredictor) {
            UndoFloatPredictor(raw.data(), area.H(), rowSamples, bits / 8, step * planes);
            Unpack(raw.data(), raw.size(), area.H(), rowSamples, bits, true, true, pixelType, samples.data());
        } else {
            Unpack(raw.data(), raw.size(), area.H(), rowSamples, bits, isFloat, fBigEndianData, pixelType,
                   samples.data());
            // Integer differences are undone after unpacking, on native-order values.
            if (p != cpNullPredictor) {
                if (pixelType == ttByte)
                    UndoDifference(samples.data(), area.H(), rowSamples, step * planes);
                else if (pixelType == ttShort)
                    UndoDifference(reinterpret_cast<uint16_t*>(samples.data()), area.H(), rowSamples,
                                   step * planes);
                else
                    UndoDifference(reinterpret_cast<uint32_t*>(samples.data()), area.H(), rowSamples,
                                   step * planes);
            }
        }
        break;
    }
    default:
        BadData("Unsupported compression");
    }
    // The JPEG cases have returned already; only samples from the other cases arrive here.
    PutSamples(layout, image, area, plane, planes, pixelType, samples.data());
}

void dng_read_image::DecodeLossyJPEG(const dng_read_layout& layout, const uint8_t* data, uint64_t size,
                                     dng_image& image, const dng_rect& area, uint32_t plane,
                                     uint32_t planes) {
    // Decoded as gray for one plane or RGB for three; other counts are refused.
    if (planes != 1 && planes != 3) BadData("Lossy JPEG of this sample count");
    std::vector<uint8_t> merged;
    const uint8_t* stream = data;
    uint64_t streamSize = size;
    // Shared tables come first: their stream without its end marker, then the tile's without its start.
    const std::vector<uint8_t>& tables = layout.fJPEGTables;
    // Tables FF D8 ... FF D9 and a tile FF D8 ... join into one stream with one start and one end
    // marker. Too-short tables or tiles leave the tile to decode alone.
    if (tables.size() > 4 && size > 2) {
        merged.assign(tables.begin(), tables.end() - 2);
        merged.insert(merged.end(), data + 2, data + size);
        stream = merged.data();
        streamSize = merged.size();
    }
    // TurboJPEG takes sizes as unsigned long.
    if (streamSize > std::numeric_limits<unsigned long>::max()) BadData();
    tjhandle handle = tjInitDecompress();
    if (!handle) ThrowMemoryFull();
    // Destroys the handle on every exit, thrown ones included.
    struct Closer {
        tjhandle h;
        ~Closer() { tjDestroy(h); }
    } closer{handle};
    int width = 0, height = 0, subsamp = 0, colorspace = 0;
    if (tjDecompressHeader3(handle, stream, static_cast<unsigned long>(streamSize), &width, &height, &subsamp,
                            &colorspace) != 0)
        BadData("Bad lossy JPEG tile");
    // The decoded frame may exceed the tile by up to twice plus 16 pixels each way, 528 by 528 for
    // a 256 by 256 tile; larger frames are refused before the pixel buffer is allocated.
    if (width <= 0 || height <= 0 || uint64_t(width) > area.W() * 2ull + 16 ||
        uint64_t(height) > area.H() * 2ull + 16)
        BadData("Lossy JPEG tile larger than its tile");
    const int format = planes == 1 ? TJPF_GRAY : TJPF_RGB;
    std::vector<uint8_t> pixels = Scratch(uint64_t(width) * height * planes);
    // A pitch of 0 asks TurboJPEG for rows packed at width times pixel size.
    if (tjDecompress2(handle, stream, static_cast<unsigned long>(streamSize), pixels.data(), width, 0, height,
                      format, 0) != 0)
        BadData("Bad lossy JPEG tile");
    // The part of the decoded frame that lies inside the tile.
    const dng_rect decoded(area.t, area.l, area.t + std::min<int32_t>(height, int32_t(area.H())),
                           area.l + std::min<int32_t>(width, int32_t(area.W())));
    // Built over the full decoded size so its row step matches the decoded width; only the area is
    // then narrowed, which keeps rows read from the right place.
    dng_pixel_buffer buffer(dng_rect(area.t, area.l, area.t + height, area.l + width), plane, planes, ttByte,
                            dng_pixel_buffer::interleaved, pixels.data());
    buffer.area = decoded;
    image.Put(buffer);
}

// ---- Row-interleaved view.

dng_row_interleaved_image::dng_row_interleaved_image(dng_image& image, int32_t factor)
    : dng_image(image.Bounds(), image.Planes(), image.PixelType()), fImage(image), fWritable(&image),
      fFactor(factor) {}

// A read-only view: fWritable stays null, so DoPut throws.
dng_row_interleaved_image::dng_row_interleaved_image(const dng_image& image, int32_t factor)
    : dng_image(image.Bounds(), image.Planes(), image.PixelType()), fImage(image), fWritable(nullptr),
      fFactor(factor) {}

// Maps a stored row to its image row. Stored rows hold group 0 (rows 0, f, 2f, ...) first, then
// group 1, and so on: height 5 and factor 2 give groups of 3 and 2 rows, so stored rows 0 to 4 map
// to 0, 2, 4, 1, 3.
int32_t dng_row_interleaved_image::MapRow(int32_t row) const {
    const int32_t top = fBounds.t;
    const int32_t height = int32_t(fBounds.H());
    int32_t s = row - top;
    for (int32_t g = 0; g < fFactor; ++g) {
        const int32_t rows = (height - g + fFactor - 1) / fFactor;
        if (s < rows) return top + g + s * fFactor;
        s -= rows;
    }
    // Reached only for rows past the bounds, which map to the last row.
    return top + height - 1;
}

void dng_row_interleaved_image::DoGet(dng_pixel_buffer& buffer) const {
    for (int32_t row = buffer.area.t; row < buffer.area.b; ++row) {
        // Each copy keeps plane, planes, steps and pixel type; only its area and data change.
        dng_pixel_buffer one(buffer);
        one.area.t = MapRow(row);
        one.area.b = one.area.t + 1;
        // Points at the caller's row, so fImage fills the caller's memory in place.
        one.data = buffer.DirtyPixel(row, buffer.area.l, buffer.plane);
        fImage.Get(one);
    }
}

void dng_row_interleaved_image::DoPut(const dng_pixel_buffer& buffer) {
    // Writing through a view made from a const image is a program error.
    if (!fWritable) ThrowProgramError("A read-only row-interleaved view");
    for (int32_t row = buffer.area.t; row < buffer.area.b; ++row) {
        dng_pixel_buffer one(buffer);
        one.area.t = MapRow(row);
        one.area.b = one.area.t + 1;
        // The one-row buffer is only read by Put; the cast just gives its data field the pointer
        // type it needs.
        one.data = const_cast<void*>(buffer.ConstPixel(row, buffer.area.l, buffer.plane));
        fWritable->Put(one);
    }
}
