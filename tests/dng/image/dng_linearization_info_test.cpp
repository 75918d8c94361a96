/*
 * Tests how dng_linearization_info rounds black levels and deltas to a shared denominator and how
 * it finds the highest black level. Deltas fills an allocated block of doubles that is assigned to
 * a delta table.
 */
#include "dng/image/dng_linearization_info.h"

#include "dng/foundation/dng_memory.h"

#include "tests/dng/DngErrorMatchers.h"

#include <gtest/gtest.h>

#include <memory>

namespace {
std::unique_ptr<dng_memory_block> Deltas(std::initializer_list<double> values) {
    // Eight bytes per double.
    std::unique_ptr<dng_memory_block> block(gDefaultDNGMemoryAllocator.Allocate(uint32_t(values.size() * 8)));
    double* d = block->Buffer_real64();
    for (double v : values)
        *d++ = v;
    return block;
}
} // namespace

TEST(DngLinearizationInfo, RoundBlacksPicksADenominatorThatFits) {
    dng_linearization_info info;
    // The default denominator is 256. A level of 10000000 does not fit with 256 and forces 128.
    info.RoundBlacks();
    EXPECT_EQ(info.fBlackDenom, 256u);

    info.fBlackLevel[0][0][0] = 10000000.0;
    info.RoundBlacks();
    EXPECT_EQ(info.fBlackDenom, 128u);

    info.fBlackLevel[0][0][0] = 100.3;
    info.fBlackLevel[0][0][1] = -3.0;
    info.fBlackDeltaV = Deltas({0.001, -0.6});
    info.RoundBlacks();
    EXPECT_EQ(info.fBlackDenom, 256u);
    // 100.3 * 256 = 25676.8, which rounds to 25677, and 25677 / 256 = 100.30078125. The negative
    // level -3 is raised to 0.
    EXPECT_EQ(info.fBlackLevel[0][0][0], 100.30078125);
    EXPECT_EQ(info.fBlackLevel[0][0][1], 0.0);
    EXPECT_EQ(info.RowDeltaCount(), 2u);
    // -0.6 * 256 = -153.6, which rounds to -154. 0.001 rounds to 0, and the rounded value is
    // written back into the table. A missing column table reads as 0/1.
    EXPECT_EQ(info.RowDeltaRational(1), dng_srational(-154, 256));
    EXPECT_EQ(info.fBlackDeltaV->Buffer_real64()[0], 0.0);
    EXPECT_EQ(info.ColumnDeltaRational(0), dng_srational(0, 1));
}

TEST(DngLinearizationInfo, MaxBlackLevelAddsTheLargestDeltas) {
    dng_linearization_info info;
    info.fBlackLevelRepeatCols = 2;
    info.fBlackLevel[0][0][0] = 10;
    info.fBlackLevel[0][1][0] = 20;
    info.fBlackDeltaH = Deltas({1, 5, 3, 2});
    // 25 is the larger level 20 plus the delta 5. With zero repeat columns the call throws.
    EXPECT_EQ(info.MaxBlackLevel(0), 25.0);
    info.fBlackLevelRepeatCols = 0;
    EXPECT_DNG_ERROR(info.MaxBlackLevel(0), dng_error_unknown);
}
