// Panasonic sensor data: the original block code read backwards out of 16 KiB pages, and
// the later fixed 16-byte blocks (encodings 5, 6 and 7).
#include "raw/loaders/PanasonicBits.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "raw/core/DecoderError.h"
#include "raw/core/InputReaders.h"
#include "raw/loaders/LoaderSupport.h"
#include "raw/loaders/Loaders.h"
#include "raw/loaders/SampleGroups.h"

namespace raw {
namespace {

using namespace loader;

constexpr uint64_t kBlockBytes = 16;
constexpr uint64_t kRowsPerRead = 16;

// Samples in a 16-byte block of encodings 5 and 7.
uint64_t samples_per_block(const DecoderState& s) { return s.panasonic_bit_depth == 14 ? 9 : 10; }

// At 14 bits, two 4-sample groups start at bytes 0 and 7, and the ninth sample takes the low 6
// bits of byte 15 above byte 14. At any other depth, five 3-byte pairs give 10 samples from 15
// bytes.
void unpack_block(const DecoderState& s, const uint8_t* q, uint16_t* out) {
    if (s.panasonic_bit_depth == 14) {
        unpack_14bit_group(q, out);
        unpack_14bit_group(q + 7, out + 4);
        out[8] = uint16_t((q[15] & 0x3F) << 8 | q[14]);
        return;
    }
    for (int j = 0; j < 5; ++j)
        unpack_12bit_pair(q + 3 * j, out + 2 * j);
}

void finish_fixed_blocks(DecoderState& s) {
    // Clamping keeps the shift defined; for example, a depth of 12 gives a white level of 4095.
    const int32_t depth = std::clamp(s.panasonic_bit_depth, 0, 16);
    s.bits_per_sample = uint32_t(depth);
    s.white_level = uint32_t((1u << depth) - 1);
}

// The original code: blocks of 14 samples with two predictors and a shift every third.
void load_block_code(DecoderState& s, panasonic_bit_reader& bits) {
    // Predictors reset every 14 columns, and the two parities alternate columns. At positions 2,
    // 5, 8 and 11 of each group, a 2-bit code sets the shift: 0, 1, 2 and 3 give sh = 0, 1, 2 and
    // 4.
    for (uint64_t row = 0; row < s.sensor_height; ++row) {
        uint16_t* out = raw_row(s, row);
        int32_t pred[2] = {}, nonzero[2] = {}, sh = 0;
        for (uint64_t col = 0; col < s.sensor_width; ++col) {
            const uint64_t i = col % 14;
            if (i == 0) pred[0] = pred[1] = nonzero[0] = nonzero[1] = 0;
            if (i % 3 == 2) sh = 4 >> (3 - int(panasonic_bits(s, bits, 2)));
            const int p = int(col & 1);
            // Once a parity has a nonzero start, each 8-bit step j replaces the top of the
            // predictor. For example, with sh = 1, pred = 300 and j = 0x90, 300 − 256 = 44, and
            // adding 0x90 << 1 gives 332. A step of 0 leaves the predictor as it is.
            if (nonzero[p]) {
                const int32_t j = int32_t(panasonic_bits(s, bits, 8));
                if (j) {
                    pred[p] -= 0x80 << sh;
                    if (pred[p] < 0 || sh == 4) pred[p] &= int32_t((1u << sh) - 1);
                    pred[p] += j << sh;
                }
            } else {
                // Until a nonzero byte appears, that byte followed by 4 more bits forms a 12-bit
                // start. In the last two columns of a group (i > 11), it is taken even when the
                // byte is zero.
                nonzero[p] = int32_t(panasonic_bits(s, bits, 8));
                if (nonzero[p] || i > 11) pred[p] = nonzero[p] << 4 | int32_t(panasonic_bits(s, bits, 4));
            }
            out[col] = uint16_t(pred[p]);
            // A value above 4098 counts as a data error only inside the visible area.
            if (pred[p] > 4098 && in_visible_area(s, row, col)) count_data_error(s);
        }
        if (bits.ran_out) break; // every later row would decode the end-of-file value
    }
}

// Encoding 5: the same pages, copied out 16 bytes at a time.
void load_paged_blocks(DecoderState& s, panasonic_bit_reader& bits) {
    // A row's last block may hold more samples than columns remain, so only the remaining columns
    // are copied; 10 values cover either depth.
    const uint64_t per_block = samples_per_block(s);
    for (uint64_t row = 0; row < s.sensor_height; ++row) {
        uint16_t* out = raw_row(s, row);
        for (uint64_t col = 0; col < s.sensor_width; col += per_block) {
            uint8_t block[kBlockBytes];
            uint16_t values[10];
            panasonic_copy_block(s, bits, block);
            unpack_block(s, block, values);
            std::copy_n(values, std::min<uint64_t>(per_block, s.sensor_width - col), out + col);
        }
        if (bits.ran_out) break;
    }
}

using BlockDecoder = void (*)(DecoderState& s, const uint8_t* block, uint16_t* row_out, uint64_t first_col);

// Encodings 6 and 7 read the file in groups of 16 rows of whole blocks; rows of a final
// incomplete group stay 0.
void load_row_groups(DecoderState& s, uint64_t per_block, BlockDecoder decode, const char* where) {
    // Columns past blocks × per_block are never written. For example, a width of 5472 with 11
    // samples a block gives 497 blocks and 16 × 497 × 16 = 127232 bytes a group.
    const uint64_t blocks = s.sensor_width / per_block;
    const uint64_t group_bytes = kRowsPerRead * blocks * kBlockBytes;
    LoaderBuffer group(s, group_bytes, 1, where);
    const uint8_t* bytes = group.as<uint8_t>();
    // This is the position all whole groups should end at; it goes to fail_truncated with the file
    // length when a group cannot be read in full.
    const uint64_t end =
        uint64_t(std::max(std::ftell(s.input_file), 0L)) + s.sensor_height / kRowsPerRead * group_bytes;
    for (uint64_t top = 0; top + kRowsPerRead <= s.sensor_height; top += kRowsPerRead) {
        if (std::fread(group.as<uint8_t>(), 1, group_bytes, s.input_file) < group_bytes)
            fail_truncated(s, input_length(s), end);
        // A group holds its 16 rows one after the other, so block b of row r starts at byte (r ×
        // blocks + b) × 16.
        for (uint64_t r = 0; r < kRowsPerRead; ++r) {
            uint16_t* out = raw_row(s, top + r);
            for (uint64_t b = 0; b < blocks; ++b)
                decode(s, bytes + (r * blocks + b) * kBlockBytes, out, b * per_block);
        }
    }
}

void decode_c7_block(DecoderState& s, const uint8_t* block, uint16_t* out, uint64_t col) {
    unpack_block(s, block, out + col);
}

// Encoding 6: 11 samples coded against a per-parity predictor with a scale every third.
void decode_c6_block(DecoderState& s, const uint8_t* block, uint16_t* out, uint64_t col) {
    uint16_t fields[14];
    pana_cs6_page_decoder(s, block, kBlockBytes, fields);
    int next = 0;
    uint32_t flag[2] = {}, pred[2] = {}, threshold = 0, multiplier = 0;
    // The fields are used in order: samples 0 and 1 take fields 0 and 1. At samples 2, 5 and 8, a
    // scale field is read before that sample's value, so exactly 14 fields are consumed.
    for (int i = 0; i < 11; ++i) {
        if (i % 3 == 2) {
            uint32_t g = next < 14 ? fields[next++] : 0;
            if (g > 3) throw DecoderText{kDamagedDataText};
            // Scales 0, 1, 2 and 3 give thresholds 0x200, 0x400, 0x800 and 0x2000, with
            // multipliers 1, 2, 4 and 16.
            if (g == 3) g = 4;
            threshold = 0x200u << g;
            multiplier = 1u << g;
        }
        const int p = i & 1;
        uint32_t value = 0;
        if (flag[p]) {
            value = next < 14 ? fields[next++] * multiplier : 0;
            // For example, with scale 1 (threshold 0x400, multiplier 2), a field of 100 and pred
            // 2000, the value is 200 + 976 = 1176.
            if (threshold < 0x2000 && threshold < pred[p]) value += pred[p] - threshold;
            pred[p] = value;
        } else {
            const uint32_t field = next < 14 ? fields[next++] : pred[p];
            // Until a parity's field is nonzero, each field becomes both the flag and, if nonzero,
            // the predictor itself.
            flag[p] = field;
            if (field) pred[p] = field;
            value = pred[p];
        }
        // Each value is lowered by 15, with values below 15 becoming 0 and values above 65550
        // becoming 0x3FFF; for example, 1176 is stored as 1161.
        const uint16_t stored = value < 15 ? 0 : value > 65550 ? 0x3FFF : uint16_t(value - 15);
        out[col + uint64_t(i)] = stored;
    }
}

} // namespace

void panasonic_reset_bits(panasonic_bit_reader& bits, uint32_t split) {
    bits.position = 0;
    // Clamping keeps page + split and the read lengths of refill_page inside the page.
    bits.split = std::min<uint32_t>(split, kPanasonicPage);
    bits.ran_out = false;
}

namespace {

// Fills the page: the file's next bytes go to the split point first, then wrap to 0.
// Bytes the file lacks read as all ones; they only count once decoding uses them.
void refill_page(DecoderState& s, panasonic_bit_reader& bits) {
    const uint32_t split = bits.split;
    // With split 0x2008, the file's next bytes fill 0x2008..0x3FFF, then 0..0x2007.
    std::memset(bits.page, 0xFF, sizeof bits.page);
    bits.high_bytes = uint32_t(std::fread(bits.page + split, 1, kPanasonicPage - split, s.input_file));
    bits.low_bytes = uint32_t(std::fread(bits.page, 1, split, s.input_file));
}

void check_byte(panasonic_bit_reader& bits, uint32_t i) {
    // A byte counts as read if it lies below low_bytes, or within high_bytes after split.
    const bool read = i < bits.low_bytes || (i >= bits.split && i - bits.split < bits.high_bytes);
    if (!read) bits.ran_out = true;
}

} // namespace

uint32_t panasonic_bits(DecoderState& s, panasonic_bit_reader& bits, int n) {
    if (n <= 0) {
        panasonic_reset_bits(bits, bits.split);
        return 0;
    }
    if (bits.position == 0) refill_page(s, bits);
    // Position counts bits down through the page, modulo 0x20000 (the page's bit count). Starting
    // from 0, taking 8 bits gives 0x1FFF8, and byte index (0x1FFF8 >> 3) ^ 0x3FF0 = 15. Each
    // 16-byte group is thus read from its end, and the groups are read in ascending order.
    bits.position = (bits.position - uint32_t(n)) & 0x1FFFF;
    const uint32_t byte = (bits.position >> 3) ^ 0x3FF0;
    check_byte(bits, byte);
    // The index can reach 0x3FFF, so byte + 1 uses the page's extra byte; at most 16 bits are
    // returned.
    const uint32_t word = uint32_t(bits.page[byte]) | uint32_t(bits.page[byte + 1]) << 8;
    return (word >> (bits.position & 7)) & ((1u << std::min(n, 16)) - 1);
}

// Here position is a byte index that counts up and wraps at the page end, and it refills whenever
// it returns to 0.
void panasonic_copy_block(DecoderState& s, panasonic_bit_reader& bits, uint8_t* out) {
    for (uint64_t i = 0; i < kBlockBytes; ++i) {
        if (bits.position == 0) refill_page(s, bits);
        check_byte(bits, bits.position);
        out[i] = bits.page[bits.position];
        bits.position = (bits.position + 1) % kPanasonicPage;
    }
}

void pana_cs6_page_decoder(DecoderState& s, const uint8_t* d, uint64_t bytes_left, uint16_t* f) {
    if (!d || bytes_left < kBlockBytes) memory_error(s, nullptr, "pana_cs6_page_decoder");
    // Both 14-bit fields come from the top of the block: f[0] is the top 6 bits of byte 14 with
    // byte 15 above them; f[1] is the low 2 bits of byte 14, then byte 13, then the top half of
    // byte 12.
    f[0] = uint16_t(d[14] >> 2 | d[15] << 6);
    f[1] = uint16_t((d[14] & 3) << 12 | d[13] << 4 | d[12] >> 4);
    for (int g = 0; g < 3; ++g) {
        // Groups start at bytes 12, 8 and 4. Each has a 2-bit scale from bits 2–3 of its first
        // byte, then three 10-bit values drawn from the four bytes below.
        const int k = 12 - 4 * g;
        f[2 + 4 * g] = uint16_t(d[k] >> 2 & 3);
        f[3 + 4 * g] = uint16_t((d[k] & 3) << 8 | d[k - 1]);
        f[4 + 4 * g] = uint16_t(d[k - 3] >> 6 | d[k - 2] << 2);
        f[5 + 4 * g] = uint16_t((d[k - 3] & 0x3F) << 4 | d[k - 4] >> 4);
    }
}

uint64_t panasonic_data_bytes(const DecoderState& s) {
    const uint64_t width = s.sensor_width, height = s.sensor_height;
    // Only whole groups of 16 rows are read, so the height is rounded down to a multiple of 16.
    const uint64_t groups = height / kRowsPerRead * kRowsPerRead;
    switch (s.panasonic_encoding) {
    case 5:
        return height * ((width + samples_per_block(s) - 1) / samples_per_block(s)) * kBlockBytes;
    case 6:
        return width > 10 ? groups * (width / 11) * kBlockBytes : 0;
    case 7:
        return groups * (width / samples_per_block(s)) * kBlockBytes;
    default:
        // Every photosite reads a flag or a step of eight bits.
        return width * height;
    }
}

void panasonicC6_load_raw(DecoderState& s) {
    if (!require_raw_buffer(s)) return;
    // With 10 columns or fewer there is no whole block, so nothing is decoded, but the depth and
    // white level are still set.
    if (s.sensor_width > 10) load_row_groups(s, 11, decode_c6_block, "panasonicC6_load_raw()");
    finish_fixed_blocks(s);
}

void panasonicC7_load_raw(DecoderState& s) {
    if (!require_raw_buffer(s)) return;
    load_row_groups(s, samples_per_block(s), decode_c7_block, "panasonicC7_load_raw()");
    finish_fixed_blocks(s);
}

void panasonic_blocks_load_raw(DecoderState& s) {
    if (s.panasonic_encoding == 6) return panasonicC6_load_raw(s);
    if (s.panasonic_encoding == 7) return panasonicC7_load_raw(s);
    if (!require_raw_buffer(s)) return;
    panasonic_bit_reader bits;
    // loader_flags gives the page's split point.
    panasonic_reset_bits(bits, s.loader_flags);
    if (s.panasonic_encoding == 5) {
        load_paged_blocks(s, bits);
        finish_fixed_blocks(s);
    } else {
        load_block_code(s, bits);
    }
    // Reading past the end of the file counts as one data error, however many bytes were missing.
    if (bits.ran_out) count_data_error(s);
}

} // namespace raw
