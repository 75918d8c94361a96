/*
 * Checks panasonic_blocks_load_raw and its routines for each encoding against hand-built pages.
 * PageWriter copies panasonic_bits's backwards, xor-addressed placement, so that put_block can lay
 * out the variable-width block code bit by bit. fixed_block and c6_block build the fixed-layout
 * blocks of encodings 5, 7 and 6. Each test sets the encoding, the bit depth and the loader_flags
 * split on a LoaderRig state, runs the loader, and compares rows, white level and error counts,
 * including on files one byte short.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "raw/core/DecoderError.h"
#include "raw/loaders/Loaders.h"
#include "raw/loaders/PanasonicBits.h"
#include "tests/raw/LoaderRig.h"

using namespace raw;
using testsupport::LoaderRig;

namespace {

// Writes a page as panasonic_bits reads it: values placed backwards from the page's end,
// in the 16-bit little-endian word at (position / 8) xor 0x3FF0.
class PageWriter {
  public:
    void put(int n, uint32_t value) {
        // The position moves back before each write and wraps below zero. The first put of 8
        // starts at bit 0x1FFF8, whose byte is 0x3FFF xor 0x3FF0 = 15. A put of 4 after it lands
        // in bits 4 to 7 of byte 14.
        position_ = (position_ - uint32_t(n)) & 0x1FFFF;
        const uint32_t byte = (position_ >> 3) ^ 0x3FF0;
        for (int i = 0; i < n; ++i) {
            // Bits past the seventh spill into the next byte, and page_ keeps two bytes beyond
            // kPanasonicPage for them, which page() leaves off.
            const uint32_t bit = (position_ & 7) + uint32_t(i);
            const uint32_t at = byte + bit / 8;
            // used_ records every absolute bit, so overlapping fields fail the test instead of
            // being OR-ed together.
            ASSERT_TRUE(used_.insert(at * 8 + bit % 8).second) << "bit written twice";
            if (value >> i & 1) page_[at] |= uint8_t(1 << (bit % 8));
        }
    }
    std::vector<uint8_t> page() const { return {page_.begin(), page_.begin() + kPanasonicPage}; }

  private:
    std::vector<uint8_t> page_ = std::vector<uint8_t>(kPanasonicPage + 2, 0);
    uint32_t position_ = 0;
    std::set<uint32_t> used_;
};

// One block of 14 samples with every flag set at the start: exactly 128 bits.
struct BlockCode {
    uint32_t flag0, low0, flag1, low1;
    uint32_t shifts[4]; // before samples 2, 5, 8 and 11
    uint32_t steps[12]; // samples 2..13
};

// Flag and low nibble for sample 0, then the same for sample 1. After that, an 8-bit step for each
// of samples 2 to 13, with a 2-bit shift code before samples 2, 5, 8 and 11.
void put_block(PageWriter& w, const BlockCode& b) {
    w.put(8, b.flag0);
    w.put(4, b.low0);
    w.put(8, b.flag1);
    w.put(4, b.low1);
    for (int i = 2; i < 14; ++i) {
        if (i % 3 == 2) w.put(2, b.shifts[(i - 2) / 3]);
        w.put(8, b.steps[i - 2]);
    }
}

// 14-bit blocks of 9 samples and 12-bit blocks of 10, as encodings 5 and 7 store them.
std::vector<uint8_t> fixed_block(int depth, const std::vector<uint64_t>& v) {
    std::vector<uint8_t> b(16, 0);
    // 14-bit: two runs of four values in 56 bits, 7 bytes each, then the ninth value in bytes 14
    // and 15, low byte first. 12-bit: five pairs in 3 bytes each, and byte 15 stays zero.
    if (depth == 14) {
        for (int g = 0; g < 2; ++g) {
            const uint64_t bits = v[4 * g] | v[4 * g + 1] << 14 | v[4 * g + 2] << 28 | v[4 * g + 3] << 42;
            for (int i = 0; i < 7; ++i)
                b[size_t(7 * g + i)] = uint8_t(bits >> (8 * i));
        }
        b[14] = uint8_t(v[8]);
        b[15] = uint8_t(v[8] >> 8);
    } else {
        for (int j = 0; j < 5; ++j) {
            const uint64_t bits = v[2 * j] | v[2 * j + 1] << 12;
            for (int i = 0; i < 3; ++i)
                b[size_t(3 * j + i)] = uint8_t(bits >> (8 * i));
        }
    }
    return b;
}

std::vector<uint64_t> counting(uint64_t from, int n) {
    // Steps of 400, so counting(3, 10) gives 3, 403, …, 3603: each value is distinct and fits in
    // 12 bits.
    std::vector<uint64_t> v;
    for (int i = 0; i < n; ++i)
        v.push_back(from + uint64_t(i) * 400);
    return v;
}

// The inverse of the encoding-6 field layout.
std::vector<uint8_t> c6_block(const uint16_t (&f)[14]) {
    // The block is filled from its end. Two 14-bit fields span bytes 15 down to 12. Then come
    // three groups, each a 2-bit scale and three 10-bit values, and each group starts in the low
    // half of the byte where the one before it ended. The low nibble of byte 0 stays unused.
    std::vector<uint8_t> d(16, 0);
    d[15] = uint8_t(f[0] >> 6);
    d[14] = uint8_t((f[0] & 0x3F) << 2 | (f[1] >> 12 & 3));
    d[13] = uint8_t(f[1] >> 4);
    d[12] = uint8_t((f[1] & 15) << 4);
    for (int g = 0; g < 3; ++g) {
        const int k = 12 - 4 * g;
        const uint16_t scale = f[2 + 4 * g], a = f[3 + 4 * g], b = f[4 + 4 * g], c = f[5 + 4 * g];
        d[size_t(k)] |= uint8_t(scale << 2 | a >> 8);
        d[size_t(k - 1)] = uint8_t(a);
        d[size_t(k - 2)] = uint8_t(b >> 2);
        d[size_t(k - 3)] = uint8_t((b & 3) << 6 | c >> 4);
        d[size_t(k - 4)] |= uint8_t((c & 15) << 4);
    }
    return d;
}

// The scales fit in 2 bits and the other group values in 10, so c6_block packs them without loss.
const uint16_t kC6Fields[14] = {100, 200, 1, 300, 50, 10, 3, 1000, 0, 1023, 0, 700, 5, 12};
const std::vector<uint16_t> kC6Row = {85, 185, 585, 85, 5, 15985, 0, 16353, 685, 15846, 185};

} // namespace

TEST(PanasonicBlocks, OriginalBlockCode) {
    // Shift codes 3, 0, 2, 1 give shifts 4, 0, 2, 1.
    const BlockCode first = {
        0x12, 3, 0x45, 6, {3, 0, 2, 1}, {0x78, 0, 0x10, 0x20, 0, 1, 0xFF, 0xFF, 0x80, 0x40, 0, 0xFF}};
    const BlockCode high = {0xFF, 0xF, 0x01, 0, {2, 3, 3, 3}, {0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}};
    PageWriter w;
    put_block(w, first);
    put_block(w, high);
    LoaderRig rig(w.page(), 28, 1);
    rig.s->visible_width = 17; // of the values above 4098 only column 16 lies inside
    rig.run(panasonic_blocks_load_raw);
    // The first two samples are flag << 4 | low: 0x12 << 4 | 3 = 291 and 0x45 << 4 | 6 = 1110. The
    // second block gives 4095 and 16 the same way.
    const std::vector<uint16_t> expected = {291,  1110, 1923, 1110, 259,  1014, 259,  887, 1023, 1395,
                                            1023, 1267, 1023, 1521, 4095, 16,   4603, 16,  4603, 16,
                                            4603, 16,   4603, 16,   4603, 16,   4603, 16};
    EXPECT_EQ(rig.row(0), expected);
    EXPECT_EQ(rig.s->data_error_count, 1);
}

TEST(PanasonicBlocks, PageSplitAndShortFile) {
    // The page's bytes from the split point on come first in the file.
    PageWriter w;
    put_block(w,
              {0x12, 3, 0x45, 6, {3, 0, 2, 1}, {0x78, 0, 0x10, 0x20, 0, 1, 0xFF, 0xFF, 0x80, 0x40, 0, 0xFF}});
    const std::vector<uint8_t> page = w.page();
    std::vector<uint8_t> file(page.begin() + 100, page.end());
    file.insert(file.end(), page.begin(), page.begin() + 100);
    LoaderRig rig(file, 14, 1);
    // loader_flags holds the split. The first block's last sample, 1521, reaches column 13 only if
    // the page was joined back in the right order.
    rig.s->loader_flags = 100;
    rig.run(panasonic_blocks_load_raw);
    EXPECT_EQ(rig.at(0, 13), 1521);
    EXPECT_EQ(rig.s->data_error_count, 0);

    // A file that ends before the first block's bytes: decoding stops after one row.
    LoaderRig cut(std::vector<uint8_t>(8, 0), 14, 50);
    cut.run(panasonic_blocks_load_raw);
    EXPECT_GT(cut.s->data_error_count, 0);
    EXPECT_EQ(cut.row(1), std::vector<uint16_t>(14, 0));
}

TEST(PanasonicBlocks, Encoding5CopiesBlocksOutOfThePage) {
    for (int depth : {12, 14}) {
        const int per_block = depth == 14 ? 9 : 10;
        // Two rows of two blocks; with a split of 16 the first block lies at the page's end.
        std::vector<std::vector<uint8_t>> blocks;
        // Block b counts up from b + 1, so each value names its block and its place.
        for (int b = 0; b < 4; ++b)
            blocks.push_back(fixed_block(depth, counting(uint64_t(b + 1), per_block)));
        std::vector<uint8_t> file;
        for (int b = 1; b < 4; ++b)
            testsupport::append(file, blocks[size_t(b)]);
        // The padding fills the file up to kPanasonicPage − 16. Block 0 therefore lies in the last
        // 16 bytes, which become the page's first 16 when it is rejoined at split 16.
        file.resize(kPanasonicPage - 16, 0);
        testsupport::append(file, blocks[0]);

        LoaderRig rig(file, uint16_t(2 * per_block), 2);
        rig.s->panasonic_encoding = 5;
        rig.s->panasonic_bit_depth = depth;
        rig.s->loader_flags = 16;
        rig.run(panasonic_blocks_load_raw);
        for (int b = 0; b < 4; ++b)
            for (int i = 0; i < per_block; ++i)
                EXPECT_EQ(rig.at(b / 2, (b % 2) * per_block + i), (b + 1) + i * 400)
                    << depth << " " << b << " " << i;
        EXPECT_EQ(rig.s->bits_per_sample, uint32_t(depth));
        // The white level follows the depth: 16383 at 14 bits, 4095 at 12.
        EXPECT_EQ(rig.s->white_level, (1u << depth) - 1);
        EXPECT_EQ(rig.s->data_error_count, 0);
    }
}

TEST(PanasonicBlocks, Encoding7ReadsWholeGroupsOf16Rows) {
    for (int depth : {12, 14}) {
        const int per_block = depth == 14 ? 9 : 10;
        std::vector<uint8_t> file;
        // Sixteen rows of two 16-byte blocks make 512 bytes, one whole group.
        for (int r = 0; r < 16; ++r)
            for (int b = 0; b < 2; ++b)
                testsupport::append(file, fixed_block(depth, counting(uint64_t(r * 2 + b), per_block)));
        LoaderRig rig(file, uint16_t(2 * per_block + 3), 17); // 3 columns without a whole block
        rig.s->panasonic_encoding = 7;
        rig.s->panasonic_bit_depth = depth;
        rig.run(panasonic_blocks_load_raw);
        for (int r = 0; r < 16; ++r)
            for (int c = 0; c < 2 * per_block; ++c)
                ASSERT_EQ(rig.at(r, c), (r * 2 + c / per_block) + (c % per_block) * 400)
                    << depth << " " << r << "," << c;
        // Row 16 would start a second group of 16 rows that the file does not hold, so it stays
        // zero.
        EXPECT_EQ(rig.row(16), std::vector<uint16_t>(size_t(2 * per_block + 3), 0)) << depth;
        EXPECT_EQ(rig.s->white_level, (1u << depth) - 1);

        // One byte short of the group's 512, which matches the message below. cut calls
        // panasonicC7_load_raw directly, without an encoding set.
        file.pop_back();
        LoaderRig cut(file, uint16_t(2 * per_block), 16);
        cut.s->panasonic_bit_depth = depth;
        try {
            cut.run(panasonicC7_load_raw);
            ADD_FAILURE() << "a short group must throw";
        } catch (const DecoderText& t) {
            EXPECT_STREQ(t.text,
                         "The file is truncated: it ends at byte 511, but its sensor data needs 512 bytes.");
        }
    }
}

TEST(PanasonicBlocks, Encoding6FieldsAndPredictors) {
    const std::vector<uint8_t> block = c6_block(kC6Fields);
    auto s = std::make_unique<DecoderState>();
    uint16_t fields[14];
    // The decoder must return exactly the fields that c6_block packed; a null block must throw.
    pana_cs6_page_decoder(*s, block.data(), 16, fields);
    EXPECT_EQ(std::vector<uint16_t>(fields, fields + 14), std::vector<uint16_t>(kC6Fields, kC6Fields + 14));
    EXPECT_THROW(pana_cs6_page_decoder(*s, nullptr, 16, fields), DecoderText);

    std::vector<uint8_t> file;
    // Sixteen copies of one block, 256 bytes, each of which must decode to the 11 samples of
    // kC6Row.
    for (int r = 0; r < 16; ++r)
        testsupport::append(file, block);
    LoaderRig rig(file, 11, 20); // rows 16 to 19 lie beyond the last whole group
    rig.s->panasonic_encoding = 6;
    rig.s->panasonic_bit_depth = 14;
    rig.run(panasonic_blocks_load_raw);
    for (int r = 0; r < 16; ++r)
        EXPECT_EQ(rig.row(r), kC6Row) << r;
    EXPECT_EQ(rig.row(19), std::vector<uint16_t>(11, 0));
    EXPECT_EQ(rig.s->white_level, 0x3FFFu);

    // 255 bytes, one short of the 256 that a group of 16 blocks needs.
    LoaderRig cut(std::vector<uint8_t>(file.begin(), file.end() - 1), 11, 16);
    try {
        cut.run(panasonicC6_load_raw);
        ADD_FAILURE() << "a short group must throw";
    } catch (const DecoderText& t) {
        EXPECT_STREQ(t.text,
                     "The file is truncated: it ends at byte 255, but its sensor data needs 256 bytes.");
    }
}
