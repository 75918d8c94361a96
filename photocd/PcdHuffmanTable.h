#pragma once
// One residual code table, looked up by the bit window's top 16 bits.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace photocd {

// Trivial, so that tables are made and copied as blocks of memory.
struct PcdHuffmanEntry {
    int8_t value;
    uint8_t length;
};

class PcdHuffmanTable {
  public:
    static constexpr uint8_t kInvalidLength = 31;
    // What the look-up gives where no code lies.
    static constexpr PcdHuffmanEntry kNoCode{127, kInvalidLength};

    PcdHuffmanTable();
    const PcdHuffmanEntry& lookup(uint32_t window) const { return entries_[window >> 16]; }

    // Reads `count` consecutive tables from a table block; a later table with three codes
    // or fewer repeats the one before it. Throws PcdFailure on a bad length or a table that
    // runs past the block.
    static std::vector<PcdHuffmanTable> parseBlock(const uint8_t* block, size_t size, int count);

  private:
    void addCode(int length, uint16_t leftAlignedCode, int8_t value);

    std::vector<PcdHuffmanEntry> entries_;
};

} // namespace photocd
