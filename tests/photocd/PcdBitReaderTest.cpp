// Finding the next row record's sync pattern across runs of zeros, sector ends and bit
// offsets, and running out of data while looking.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "photocd/PcdBitReader.h"
#include "photocd/PcdFile.h"
#include "tests/photocd/PcdTestFiles.h"

using photocd::PcdBitReader;
using photocd::PcdFile;

namespace {

class Bits {
  public:
    Bits& put(uint32_t value, int count) {
        for (int i = count - 1; i >= 0; --i) {
            if (used_ % 8 == 0) bytes_.push_back(0);
            if (value >> i & 1) bytes_.back() |= uint8_t(0x80 >> used_ % 8);
            ++used_;
        }
        return *this;
    }
    Bits& zeroBytes(int count) {
        for (int i = 0; i < count; ++i)
            put(0, 8);
        return *this;
    }
    const std::vector<uint8_t>& bytes() const { return bytes_; }

  private:
    std::vector<uint8_t> bytes_;
    int used_ = 0;
};

TEST(PcdBitReader, ResyncFindsThePatternAfterRunsOfZeros) {
    struct Case {
        const char* label;
        uint32_t lead; // bits before the zeros, which shift everything after them
        int leadBits;
        int zeros;  // zero bytes before the pattern
        bool decoy; // a run of ones too short to be the pattern, just before it
    } cases[] = {
        {"no zeros", 0, 0, 0, false},
        {"one zero", 0, 0, 1, false},
        {"a word of zeros", 0, 0, 8, false},
        {"one past a word", 0, 0, 9, false},
        {"to a sector's end", 0, 0, 2047, false},
        {"a whole sector", 0, 0, 2048, false},
        {"across sectors", 0, 0, 5003, true},
        {"off by three bits", 0b111, 3, 2049, false},
        {"off by seven bits", 0x7F, 7, 4096, true},
        // Ones up to the zeros and ones after them: no pattern unless the zeros are dropped.
        {"ones on both sides of the zeros", 0x7FF, 32, 100, true},
    };
    pcdtest::TempFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Bits bits;
        bits.put(c.lead, c.leadBits).zeroBytes(c.zeros);
        if (c.decoy) bits.put(0xFFFFF, 20).put(0, 4);
        bits.put(0xFFFFFE, 24).put(0xA5, 8).put(0, 32);
        PcdFile file;
        ASSERT_TRUE(file.open(folder.write("bits", bits.bytes())));
        PcdBitReader reader;
        ASSERT_TRUE(reader.start(file, 0));
        ASSERT_TRUE(reader.resync());
        EXPECT_EQ(reader.window() >> 8, 0xFFFFFEu);
        ASSERT_TRUE(reader.advance(24));
        EXPECT_EQ(reader.window() >> 24, 0xA5u);
    }
}

TEST(PcdBitReader, ResyncFailsWhenOnlyZerosFollow) {
    for (const int zeros : {4, 2048, 6000}) {
        SCOPED_TRACE(zeros);
        Bits bits;
        bits.put(0xFFFFFE, 24).put(1, 1).zeroBytes(zeros); // the first pattern is passed below
        pcdtest::TempFolder folder;
        PcdFile file;
        ASSERT_TRUE(file.open(folder.write("bits", bits.bytes())));
        PcdBitReader reader;
        ASSERT_TRUE(reader.start(file, 0));
        ASSERT_TRUE(reader.advance(24));
        EXPECT_FALSE(reader.resync());
    }
}

} // namespace
