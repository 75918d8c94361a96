// Code tables: what each code covers in the look-up.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "photocd/PcdHuffmanTable.h"

using photocd::PcdHuffmanTable;

namespace {

// A block of one table: the count byte, then per code its length - 1, the code's two
// left-aligned bytes and the value.
struct Code {
    int length;
    uint16_t code;
    int8_t value;
};
std::vector<uint8_t> block(const std::vector<Code>& codes) {
    std::vector<uint8_t> b{uint8_t(codes.size() - 1)};
    for (const Code& c : codes)
        b.insert(b.end(), {uint8_t(c.length - 1), uint8_t(c.code >> 8), uint8_t(c.code), uint8_t(c.value)});
    return b;
}

uint32_t window(uint32_t top16) { return top16 << 16; }

TEST(PcdHuffmanTable, EachCodeCoversExactlyItsSpanOfTheLookUp) {
    // Codes of every length class at places whose spans touch the table's ends and each other.
    const std::vector<Code> codes = {
        {1, 0x8000, 5},  // the whole upper half
        {2, 0x4000, -3}, // 0x4000-0x7FFF
        {7, 0x0200, 9},  // 0x0200-0x03FF
        {15, 0x0010, 1}, // 0x0010-0x0011
        {16, 0x0000, -1},
    };
    const std::vector<uint8_t> bytes = block(codes);
    const auto tables = PcdHuffmanTable::parseBlock(bytes.data(), bytes.size(), 1);
    ASSERT_EQ(tables.size(), 1u);
    const PcdHuffmanTable& t = tables[0];
    struct Probe {
        uint32_t at;
        int value;
        int length;
    };
    const int invalid = PcdHuffmanTable::kInvalidLength;
    const Probe probes[] = {
        {0x0000, -1, 16}, {0x0001, 127, invalid}, {0x000F, 127, invalid}, {0x0010, 1, 15},
        {0x0011, 1, 15},  {0x0012, 127, invalid}, {0x01FF, 127, invalid}, {0x0200, 9, 7},
        {0x03FF, 9, 7},   {0x0400, 127, invalid}, {0x3FFF, 127, invalid}, {0x4000, -3, 2},
        {0x7FFF, -3, 2},  {0x8000, 5, 1},         {0xC123, 5, 1},         {0xFFFF, 5, 1},
    };
    for (const Probe& p : probes) {
        SCOPED_TRACE(testing::Message() << std::hex << p.at);
        EXPECT_EQ(t.lookup(window(p.at)).value, p.value);
        EXPECT_EQ(t.lookup(window(p.at)).length, p.length);
    }
}

TEST(PcdHuffmanTable, ALaterOverlappingCodeOverwritesTheEarlierOne) {
    const std::vector<Code> codes = {{1, 0x0000, 4}, {3, 0x2000, 6}};
    const std::vector<uint8_t> bytes = block(codes);
    const auto tables = PcdHuffmanTable::parseBlock(bytes.data(), bytes.size(), 1);
    EXPECT_EQ(tables[0].lookup(window(0x1FFF)).value, 4);
    EXPECT_EQ(tables[0].lookup(window(0x2000)).value, 6);
    EXPECT_EQ(tables[0].lookup(window(0x3FFF)).length, 3);
    EXPECT_EQ(tables[0].lookup(window(0x4000)).length, 1);
}

} // namespace
