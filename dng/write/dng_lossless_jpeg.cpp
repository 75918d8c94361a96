/*
 * Encodes 16-bit samples as a lossless JPEG stream with one Huffman table per channel, built from
 * that channel's own differences. EncodeLosslessJpeg walks the samples twice through
 * ForEachDifference: first to count each difference category, then to emit each category's code
 * and extra bits through BitWriter. Between the passes, BuildOptimalTable turns the counts into
 * code-length counts and ordered values, and DeriveCodes turns those into canonical codes. Both
 * passes must therefore see the same difference sequence. Headers and markers go to the stream
 * directly, so BitWriter's Flush must run before the final marker.
 */
#include "dng/write/dng_lossless_jpeg.h"

#include "dng/foundation/dng_exceptions.h"
#include "dng/foundation/dng_stream.h"

#include <array>
#include <cstring>

namespace {

constexpr uint32_t kMaxChannels = 4;
constexpr uint32_t kSymbols = 257; // categories 0 to 16 and the reserved symbol 256

// bits[n] counts codes of length n (index 0 unused) and values lists symbols by ascending code
// length, as a DHT segment carries them; code and size are indexed by symbol, and size 0 means the
// symbol has no code.
struct HuffmanTable {
    uint8_t bits[17] = {};
    uint8_t values[256] = {};
    uint16_t code[256] = {};
    uint8_t size[256] = {};
};

struct CategoryTable {
    uint8_t bits[256];
    // bits[v] is the bit length of v, e.g. bits[5] = 3 and bits[200] = 8; bits[0] stays 0 from the
    // value-initialised array, so a zero difference is category 0.
    constexpr CategoryTable() : bits() {
        for (uint32_t v = 1; v < 256; ++v) {
            uint8_t n = 0;
            for (uint32_t x = v; x; x >>= 1)
                ++n;
            bits[v] = n;
        }
    }
};
constexpr CategoryTable kCategories;

// Reads the difference as signed and returns the bit length of its magnitude, using the table on
// the high byte for magnitudes of 256 or more: 300 gives bits[1] + 8 = 9, and -32768 gives
// bits[128] + 8 = 16.
inline uint32_t Category(uint16_t diff) {
    const int16_t d = int16_t(diff);
    const uint32_t m = uint16_t(d < 0 ? -int32_t(d) : d); // -32768 gives 32768
    return m < 256 ? kCategories.bits[m] : kCategories.bits[m >> 8] + 8u;
}

// Optimal code lengths of at most 16 bits; any other outcome throws.
void BuildOptimalTable(HuffmanTable& table, const uint32_t counts[kSymbols]) {
    // Works on a copy because each merge sums one entry into another and zeroes the other.
    uint32_t freq[kSymbols];
    std::memcpy(freq, counts, sizeof(freq));
    freq[256] = 1; // no code may be all 1-bits
    uint32_t codeSize[kSymbols] = {};
    // others[i] is the next symbol in i's merged group, or -1, so walking the chain reaches every
    // leaf whose code grows by one bit when its group is merged.
    int32_t others[kSymbols];
    for (int32_t& o : others)
        o = -1;
    for (;;) {
        // c1 takes the smallest nonzero frequency and c2 the next; with <= ties go to the higher
        // index, so symbol 256 with count 1 is taken first when the smallest count is 1.
        int32_t c1 = -1, c2 = -1;
        uint32_t v = 0xFFFFFFFF;
        for (int32_t i = 0; i < int32_t(kSymbols); ++i)
            if (freq[i] && freq[i] <= v) {
                v = freq[i];
                c1 = i;
            }
        v = 0xFFFFFFFF;
        for (int32_t i = 0; i < int32_t(kSymbols); ++i)
            if (freq[i] && freq[i] <= v && i != c1) {
                v = freq[i];
                c2 = i;
            }
        // One group left ends the loop; even with a single used category, symbol 256 forces one
        // merge, so each used symbol gets at least one bit.
        if (c2 < 0) break;
        // Merges c2's group into c1's: every leaf in both groups goes one level deeper, and c2's
        // chain is linked onto the end of c1's.
        freq[c1] += freq[c2];
        freq[c2] = 0;
        ++codeSize[c1];
        while (others[c1] >= 0) {
            c1 = others[c1];
            ++codeSize[c1];
        }
        others[c1] = c2;
        ++codeSize[c2];
        while (others[c2] >= 0) {
            c2 = others[c2];
            ++codeSize[c2];
        }
    }
    uint32_t bitsCount[33] = {};
    for (uint32_t i = 0; i < kSymbols; ++i)
        if (codeSize[i]) {
            // Lengths past 32 and lengths from 17 to 32 both throw, and EncodeLosslessJpeg answers
            // a dng_exception by building a flat table instead.
            if (codeSize[i] > 32) Throw_dng_error(dng_error_overflow, "Huffman code size table overflow");
            ++bitsCount[codeSize[i]];
        }
    for (uint32_t i = 17; i <= 32; ++i)
        if (bitsCount[i]) ThrowProgramError("Huffman code longer than 16 bits");
    // Drops one code at the longest length to account for symbol 256, which the values loop below
    // never lists; in canonical order the dropped slot is the last code of that length, the all-1s
    // one.
    uint32_t longest = 16;
    while (longest > 0 && bitsCount[longest] == 0)
        --longest;
    if (longest > 0) --bitsCount[longest];

    std::memset(table.bits, 0, sizeof(table.bits));
    for (uint32_t i = 1; i <= 16; ++i)
        table.bits[i] = uint8_t(bitsCount[i]);
    uint32_t p = 0;
    // Orders symbols by length, then by symbol number, which is the order DeriveCodes hands out
    // canonical codes in.
    for (uint32_t len = 1; len <= 32; ++len)
        for (uint32_t sym = 0; sym < 256; ++sym)
            if (codeSize[sym] == len) table.values[p++] = uint8_t(sym);
}

// Canonical codes from bits and values.
void DeriveCodes(HuffmanTable& table) {
    // Clears sizes so a symbol absent from values keeps size 0 and writes no bits.
    std::memset(table.size, 0, sizeof(table.size));
    uint32_t code = 0;
    uint32_t index = 0;
    // Codes of one length are consecutive and the next length starts at the following code shifted
    // left: bits[2] = 3 gives 00, 01, 10, and length 3 then starts at 110.
    for (uint32_t len = 1; len <= 16; ++len) {
        for (uint32_t i = 0; i < table.bits[len]; ++i) {
            // Stops counts in bits that add up past the 256 entries of values.
            if (index >= 256) ThrowBadFormat();
            const uint8_t value = table.values[index++];
            table.code[value] = uint16_t(code);
            table.size[value] = uint8_t(len);
            ++code;
        }
        // Every code of this length must still fit in it.
        if (code > (1u << len)) ThrowBadFormat();
        code <<= 1;
    }
}

// Entropy-coded bytes collect in a small buffer that goes to the stream in one piece.
class BitWriter {
  public:
    explicit BitWriter(dng_stream& stream) : fStream(stream) {}
    // Writes nothing, so bytes still in fBytes reach the stream only through Flush or a full
    // buffer.
    ~BitWriter() = default;

    // At most 32 bits at a time: a code and its extra bits go in together.
    void Put(uint32_t bits, uint32_t count) {
        // Only the low fPending bits of fAccumulator are unwritten and fPending stays below 8
        // between calls, so at most 39 bits matter and the 64-bit shift keeps them.
        if (count == 0) return;
        fAccumulator = (fAccumulator << count) | (bits & ((uint64_t(1) << count) - 1));
        fPending += count;
        while (fPending >= 8) {
            fPending -= 8;
            const uint8_t byte = uint8_t(fAccumulator >> fPending);
            Emit(byte);
            // A 0xFF in entropy-coded data is followed by a stuffed 0 so a decoder does not read
            // it as a marker.
            if (byte == 0xFF) Emit(0);
        }
    }
    // Completes the last byte with 1-bits and hands every byte to the stream.
    void Flush() {
        // Seven 1-bits complete a partial byte: with 3 bits pending the total is 10, one byte goes
        // out and 2 bits are dropped by the reset; with none pending no byte forms at all.
        Put(0x7F, 7);
        fAccumulator = 0;
        fPending = 0;
        Drain();
    }

  private:
    void Emit(uint8_t byte) {
        // A full 8192-byte buffer goes to the stream before the next byte is stored.
        if (fUsed == sizeof(fBytes)) Drain();
        fBytes[fUsed++] = byte;
    }
    void Drain() {
        fStream.Put(fBytes, fUsed);
        fUsed = 0;
    }

    dng_stream& fStream;
    uint64_t fAccumulator = 0;
    uint32_t fPending = 0;
    uint32_t fUsed = 0;
    uint8_t fBytes[8192];
};

void PutMarker(dng_stream& stream, uint8_t marker) {
    stream.Put_uint8(0xFF);
    stream.Put_uint8(marker);
}

// Big-endian, as JPEG segment fields are; only the low 16 bits are kept.
void Put16(dng_stream& stream, uint32_t value) {
    stream.Put_uint8(uint8_t(value >> 8));
    stream.Put_uint8(uint8_t(value));
}

// Calls visit(channel, difference) for every sample in scan order.
template <typename Visit>
void ForEachDifference(const uint16_t* samples, uint32_t rows, uint32_t cols, uint32_t channels,
                       uint32_t bitDepth, int32_t rowStep, int32_t colStep, Visit&& visit) {
    // The first row predicts half the range, e.g. 2048 for 12-bit samples; bitDepth must be at
    // least 1, which EncodeLosslessJpeg checks.
    const uint16_t initial = uint16_t(1u << (bitDepth - 1));
    uint16_t predictor[kMaxChannels];
    for (uint32_t row = 0; row < rows; ++row) {
        const uint16_t* rowStart = samples + int64_t(row) * rowStep;
        for (uint32_t k = 0; k < channels; ++k)
            predictor[k] = row == 0 ? initial : rowStart[k - int64_t(rowStep)];
        const uint16_t* pixel = rowStart;
        for (uint32_t col = 0; col < cols; ++col, pixel += colStep)
            for (uint32_t k = 0; k < channels; ++k) {
                const uint16_t sample = pixel[k];
                // Differences wrap modulo 2^16, so 0 minus 1 gives 0xFFFF, which Category reads as
                // -1.
                visit(k, uint16_t(sample - predictor[k]));
                predictor[k] = sample;
            }
    }
}

} // namespace

void EncodeLosslessJpeg(const uint16_t* samples, uint32_t rows, uint32_t cols, uint32_t channels,
                        uint32_t bitDepth, int32_t rowStep, int32_t colStep, dng_stream& stream) {
    // rows and cols must fit the 16-bit frame header fields, and channels the per-channel arrays.
    if (channels == 0 || channels > kMaxChannels || bitDepth < 1 || bitDepth > 16 || rows == 0 || cols == 0 ||
        rows > 0xFFFF || cols > 0xFFFF)
        ThrowProgramError("Bad arguments to EncodeLosslessJpeg");

    uint32_t counts[kMaxChannels][kSymbols] = {};
    ForEachDifference(samples, rows, cols, channels, bitDepth, rowStep, colStep,
                      [&](uint32_t k, uint16_t diff) { ++counts[k][Category(diff)]; });

    std::array<HuffmanTable, kMaxChannels> tables;
    // The flat fallback gives categories 0 to 16 and symbol 256 equal weights, 18 in all, whose
    // codes are 4 or 5 bits long.
    for (uint32_t k = 0; k < channels; ++k) {
        try {
            BuildOptimalTable(tables[k], counts[k]);
        } catch (const dng_exception&) {
            uint32_t flat[kSymbols] = {};
            for (uint32_t c = 0; c <= 16; ++c)
                flat[c] = 1;
            BuildOptimalTable(tables[k], flat);
        }
        DeriveCodes(tables[k]);
    }

    // Start of image, then the SOF3 frame header, whose length is 8 plus 3 per component: 14 for
    // two channels.
    PutMarker(stream, 0xD8);
    PutMarker(stream, 0xC3);
    Put16(stream, 8 + 3 * channels);
    stream.Put_uint8(uint8_t(bitDepth));
    Put16(stream, rows);
    Put16(stream, cols);
    stream.Put_uint8(uint8_t(channels));
    // Component k has id k, 1x1 sampling and quantisation table 0, which lossless coding does not
    // use.
    for (uint32_t k = 0; k < channels; ++k) {
        stream.Put_uint8(uint8_t(k));
        stream.Put_uint8(0x11);
        stream.Put_uint8(0);
    }
    // One DHT segment per channel: 19 = 2 length bytes + 1 class/id byte + 16 counts, plus one
    // byte per value; class/id k means DC class, table k.
    for (uint32_t k = 0; k < channels; ++k) {
        const HuffmanTable& table = tables[k];
        uint32_t codes = 0;
        for (uint32_t len = 1; len <= 16; ++len)
            codes += table.bits[len];
        PutMarker(stream, 0xC4);
        Put16(stream, 19 + codes);
        stream.Put_uint8(uint8_t(k));
        for (uint32_t len = 1; len <= 16; ++len)
            stream.Put_uint8(table.bits[len]);
        for (uint32_t i = 0; i < codes; ++i)
            stream.Put_uint8(table.values[i]);
    }
    // Start of scan: component k uses table k in the high nibble; the last three bytes select
    // predictor 1, end 0 and point transform 0.
    PutMarker(stream, 0xDA);
    Put16(stream, 6 + 2 * channels);
    stream.Put_uint8(uint8_t(channels));
    for (uint32_t k = 0; k < channels; ++k) {
        stream.Put_uint8(uint8_t(k));
        stream.Put_uint8(uint8_t(k << 4));
    }
    stream.Put_uint8(1);
    stream.Put_uint8(0);
    stream.Put_uint8(0);

    BitWriter writer(stream);
    ForEachDifference(
        samples, rows, cols, channels, bitDepth, rowStep, colStep, [&](uint32_t k, uint16_t diff) {
            const HuffmanTable& table = tables[k];
            const uint32_t category = Category(diff);
            // Category 0 and category 16, which only -32768 reaches, carry no extra bits.
            if (category == 0 || category == 16) {
                writer.Put(table.code[category], table.size[category]);
                return;
            }
            // Extra bits are the low category bits of d, or of d - 1 when negative: d = 5 gives
            // 101, d = -5 gives -6, whose low three bits are 010.
            const int32_t d = int16_t(diff);
            const uint32_t extra = uint32_t(d < 0 ? d - 1 : d) & ((1u << category) - 1);
            // Code and extra bits go in one Put: at most 16 + 15 = 31 bits.
            writer.Put((uint32_t(table.code[category]) << category) | extra, table.size[category] + category);
        });
    // Flush must come first so the padded last byte and the buffer precede the end-of-image
    // marker.
    writer.Flush();
    PutMarker(stream, 0xD9);
}
