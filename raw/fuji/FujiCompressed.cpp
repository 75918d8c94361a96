/*
 * Reads and checks the 16-byte header of a compressed sensor stream, then decodes its vertical
 * strips into a raw buffer the caller owns. parseHeader must succeed before loadRaw, because it
 * stores the bit depth, raw type, strip count, line groups and the offset past the header.
 * init_fuji_compr turns those into coding parameters, and read_strip_sizes and decode_strips use
 * them to place each strip. streamEnd and headerRefused are static probes that reuse the same
 * header reader and checks without touching decoder state. Failures are recorded through fail
 * instead of thrown, and a later fail replaces the earlier message.
 */
#include "raw/fuji/FujiCompressed.h"

#include <algorithm>
#include <new>
#include <vector>

#include "raw/core/BandRunner.h"
#include "raw/core/InputReaders.h"
#include "raw/fuji/FujiCompressedBits.h"
#include "raw/fuji/FujiCompressedStrip.h"

namespace raw {
namespace {

constexpr int kSignature = 0x4953;
// 12288 bounds the height, the rounded width and the raw width alike.
constexpr int kMaxSide = 0x3000;
constexpr int kMaxStrips = 16;
// 2048 groups of six rows give 12288 rows, the same bound as kMaxSide.
constexpr int kMaxLineGroups = 2048;

struct StreamHeader {
    int signature, version, raw_type, raw_bits;
    int raw_height, rounded_width, raw_width, strip_width, strips, line_groups;
};

// Fields are big-endian: 16-bit signature at 0, single bytes for version, type and bits at 2 to 4,
// 16-bit sizes at 5, 7, 9, 11, strip count at 13 and line groups at 14, filling all 16 bytes.
StreamHeader read_header(const uint8_t* b) {
    auto u16 = [b](int at) { return int(b[at]) << 8 | b[at + 1]; };
    return {u16(0), b[2], b[3], b[4], u16(5), u16(7), u16(9), u16(11), b[13], u16(14)};
}

// Example: raw width 6048 (a multiple of 24) rounds up to 6144, eight strips of 768 with 96 spare
// columns; height 4032 gives 672 line groups.
bool header_holds(const StreamHeader& h) {
    const int strip = XTransCompressed::kStripWidth;
    return h.signature == kSignature && h.version == 1 &&
           (h.raw_type == XTransCompressed::kRawTypeBayer ||
            h.raw_type == XTransCompressed::kRawTypeXTrans) &&
           (h.raw_bits == 12 || h.raw_bits == 14 || h.raw_bits == 16) && h.raw_height > 5 &&
           h.raw_height <= kMaxSide && h.raw_height % 6 == 0 && h.rounded_width <= kMaxSide &&
           h.rounded_width >= strip && h.rounded_width % strip == 0 &&
           // A rounded width below the raw width would give the last strip more columns
           // than its lines hold.
           h.rounded_width >= h.raw_width && h.rounded_width - h.raw_width <= strip - 1 &&
           h.raw_width >= strip && h.raw_width <= kMaxSide && h.raw_width % 24 == 0 &&
           h.strip_width == strip && h.strips >= 1 && h.strips <= kMaxStrips &&
           h.strips == h.rounded_width / strip && h.line_groups >= 1 && h.line_groups <= kMaxLineGroups &&
           h.line_groups == h.raw_height / 6;
}

uint32_t big_endian_u32(const uint8_t* b) {
    return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
}

// The first strip starts after the size table, padded to 16 bytes from the header's end.
uint64_t first_strip_offset(uint64_t header_end, int strips) {
    // The table holds 4 bytes per strip, rounded up to 16: 5 strips give 20 bytes, padded to 32; 8
    // strips give exactly 32.
    return header_end + (uint64_t(strips) * 4 + 15) / 16 * 16;
}

} // namespace

XTransCompressed::XTransCompressed(uint16_t rawWidth, uint16_t rawHeight, uint16_t* rawBuffer,
                                   const int8_t (&xtrans)[6][6], uint32_t cfaPattern)
    : raw_width_(rawWidth), raw_height_(rawHeight), raw_buffer_(rawBuffer) {
    for (int r = 0; r < 6; ++r)
        for (int c = 0; c < 6; ++c)
            xtrans_[r][c] = uint8_t(xtrans[r][c]);
    for (int i = 0; i < 4; ++i)
        bayer_[i >> 1][i & 1] = uint8_t(cfaPattern >> (2 * i) & 3);
}

int XTransCompressed::parseHeader(FILE* file, uint64_t offset) {
    input_ = file;
    if (!file) return 0;
    file_size_ = uint64_t(raw::stream_length(file));
    uint8_t bytes[kHeaderSize];
    // Testing offset against the size first keeps the unsigned subtraction from wrapping.
    if (offset > file_size_ || file_size_ - offset < kHeaderSize) return 0;
    if (fuji_read_at(file, offset, bytes, kHeaderSize) != kHeaderSize) return 0;
    const StreamHeader h = read_header(bytes);
    if (!header_holds(h)) return 0;
    // The strip sizes follow the header and must be in the file.
    if (file_size_ - offset - kHeaderSize < uint64_t(h.strips) * 4) return 0;
    // The header's frame must fit the buffer sized by the caller; only then is the stored size
    // shrunk to the header's.
    if (!raw_buffer_ || h.raw_width > raw_width_ || h.raw_height > raw_height_) return 0;
    raw_type_ = h.raw_type;
    raw_bits_ = h.raw_bits;
    raw_height_ = uint16_t(h.raw_height);
    raw_width_ = uint16_t(h.raw_width);
    strip_width_ = h.strip_width;
    strips_per_row_ = h.strips;
    line_groups_ = h.line_groups;
    // From here header_offset_ marks the strip-size table, not the header itself.
    header_offset_ = offset + kHeaderSize;
    return kHeaderSize;
}

uint64_t XTransCompressed::streamEnd(FILE* file, uint64_t offset) {
    const uint64_t size = file ? uint64_t(raw::stream_length(file)) : 0;
    uint8_t bytes[kHeaderSize];
    // A file cut inside the header or the size table lacks what the loader reads first.
    if (offset > size) return 0;
    // A cut header reports the header's end, and a cut size table reports the table's end, so
    // callers can tell a truncation from a refused header, which gives 0.
    if (size - offset < kHeaderSize) return offset + kHeaderSize;
    if (fuji_read_at(file, offset, bytes, kHeaderSize) != kHeaderSize) return 0;
    const StreamHeader h = read_header(bytes);
    if (!header_holds(h)) return 0;
    std::vector<uint8_t> table(size_t(h.strips) * 4);
    if (size - offset - kHeaderSize < table.size()) return offset + kHeaderSize + table.size();
    if (fuji_read_at(file, offset + kHeaderSize, table.data(), table.size()) != table.size()) return 0;
    // Example: offset 1000, 8 strips of 10000 bytes each: 1016 + 32 + 80000 = 81048.
    uint64_t end = first_strip_offset(offset + kHeaderSize, h.strips);
    // Sizes are summed in 64 bits, so sixteen sizes near 2^32 cannot overflow.
    for (size_t i = 0; i < table.size(); i += 4)
        end += big_endian_u32(&table[i]);
    return end;
}

bool XTransCompressed::headerRefused(FILE* file, uint64_t offset, uint16_t rawWidth, uint16_t rawHeight) {
    const uint64_t size = file ? uint64_t(raw::stream_length(file)) : 0;
    uint8_t bytes[kHeaderSize];
    // Only a header that is wholly present and read can be refused, so a short file gives false
    // here.
    if (offset > size || size - offset < kHeaderSize) return false;
    if (fuji_read_at(file, offset, bytes, kHeaderSize) != kHeaderSize) return false;
    const StreamHeader h = read_header(bytes);
    return !header_holds(h) || h.raw_width > rawWidth || h.raw_height > rawHeight;
}

bool XTransCompressed::init_fuji_compr(FujiCompressedParams& p) {
    const bool xtrans = raw_type_ == kRawTypeXTrans;
    if ((xtrans && strip_width_ % 3) || (!xtrans && strip_width_ % 2)) {
        fail(kWidthText);
        return false;
    }
    p.raw_bits = raw_bits_;
    // Example at 14 bits: total 16384, q_base 16383, max_bits 56, initial_sum 256.
    p.total = 1 << raw_bits_;
    p.q_base = p.total - 1;
    p.max_bits = 4 * raw_bits_;
    p.min_count = 64;
    p.initial_sum = p.total >> 6;
    // Each line holds two thirds of the strip width for XTrans and half of it otherwise: 512 or
    // 384 for 768 columns.
    p.line_width = xtrans ? strip_width_ * 2 / 3 : strip_width_ / 2;
    p.xtrans = xtrans;
    try {
        // One entry per difference from -q_base to q_base, so index v + q_base is 0 to 2*total-2.
        p.q_table.resize(size_t(2) * p.total - 1);
    } catch (const std::bad_alloc&) {
        fail(kParamsMemoryText);
        return false;
    }
    // The class edges 18, 67 and 276 are fixed whatever the bit depth.
    for (int v = -p.q_base; v <= p.q_base; ++v) {
        // Examples: -300 gives -4, -100 gives -3, 17 gives 1, 18 gives 2, 0 gives 0.
        int q = v <= -276 ? -4 : v <= -67 ? -3 : v <= -18 ? -2 : v < 0 ? -1 : 0;
        if (v > 0) q = v < 18 ? 1 : v < 67 ? 2 : v < 276 ? 3 : 4;
        p.q_table[size_t(v + p.q_base)] = int8_t(q);
    }
    return true;
}

bool XTransCompressed::read_strip_sizes(uint32_t* sizes) {
    std::vector<uint8_t> table(size_t(strips_per_row_) * 4);
    // parseHeader already checked that these bytes lie in the file; a short read still returns
    // false.
    if (fuji_read_at(input_, header_offset_, table.data(), table.size()) != table.size()) return false;
    for (int i = 0; i < strips_per_row_; ++i)
        sizes[i] = big_endian_u32(&table[size_t(i) * 4]);
    return true;
}

// Always returns 0; callers learn of failure only from error() and message().
int XTransCompressed::loadRaw() {
    FujiCompressedParams params{};
    if (!init_fuji_compr(params)) return 0;
    std::vector<uint32_t> sizes;
    try {
        sizes.resize(size_t(strips_per_row_));
    } catch (const std::bad_alloc&) {
        fail(kLoadMemoryText);
        return 0;
    }
    if (!read_strip_sizes(sizes.data())) {
        fail(kEofText);
        return 0;
    }
    decode_strips(params, sizes.data());
    return 0;
}

// Strips are coded independently and fill disjoint columns, so they decode side by
// side; their texts are then taken in strip order, as one strip after another would
// leave them: a later text replaces an earlier one, and a strip that stopped ends it.
void XTransCompressed::decode_strips(const FujiCompressedParams& params, const uint32_t* sizes) {
    const int n = strips_per_row_;
    std::vector<FujiStripPlace> places(static_cast<size_t>(n));
    uint64_t offset = first_strip_offset(header_offset_, n);
    for (int s = 0; s < n; ++s) {
        // A strip's last codes may reach up to 16 bytes past its declared size.
        const uint64_t budget =
            offset < file_size_ ? std::min<uint64_t>(uint64_t(sizes[s]) + 16, file_size_ - offset) : 0;
        // The last strip takes what is left: 6048 columns over 8 strips leave 6048 - 5376 = 672.
        const int width = s + 1 < n ? kStripWidth : raw_width_ - kStripWidth * (n - 1);
        places[size_t(s)] = {input_, offset, budget, s, width};
        // The offset advances by the declared size, not the budget, so one strip's slack overlaps
        // the start of the next.
        offset += sizes[s];
    }
    // This can exceed file_size_, which the loader reads as a cut file.
    data_end_ = offset;
    const FujiFrame frame{raw_buffer_, raw_width_, raw_height_, line_groups_, xtrans_, bayer_};
    std::vector<FujiStripOutcome> outcomes(static_cast<size_t>(n));
    // Each call writes only its own slot of outcomes, so no strip touches another's result.
    run_bands(n, [&](int s) { outcomes[size_t(s)] = decode_fuji_strip(params, frame, places[size_t(s)]); });
    for (const FujiStripOutcome& outcome : outcomes) {
        if (outcome.message) fail(outcome.message);
        if (outcome.stopped) break;
    }
}

} // namespace raw
