/*
 * Tests dng_mosaic_info pattern validation, FullScale per layout, and the interpolation kernels
 * PatternKernel builds for a Bayer pattern and for a sparse pattern. MakeBayer fills a 2 by 2
 * pattern with keys 0, 1 and 2. Of turns a kernel into a map from (row, column) offset to float
 * weight, so comparisons ignore the order of its entries.
 */
#include "dng/image/dng_mosaic_info.h"

#include "tests/dng/DngErrorMatchers.h"

#include <gtest/gtest.h>

#include <map>
#include <utility>

namespace {

// RGGB: red at (0, 0), blue at (1, 1).
void MakeBayer(dng_mosaic_info& info) {
    info.fCFAPatternSize = dng_point(2, 2);
    info.fColorPlanes = 3;
    // Plane colours name the pattern key that each plane reads.
    const uint8_t keys[3] = {0, 1, 2};
    std::copy(keys, keys + 3, info.fCFAPlaneColor);
    info.fCFAPattern[0][0] = 0;
    info.fCFAPattern[0][1] = 1;
    info.fCFAPattern[1][0] = 1;
    info.fCFAPattern[1][1] = 2;
}

using Weights = std::map<std::pair<int32_t, int32_t>, float>;

Weights Of(const dng_pattern_kernel& k) {
    Weights w;
    for (uint32_t i = 0; i < k.fCount; ++i)
        w[{k.fDelta[i].v, k.fDelta[i].h}] = k.fWeight32[i];
    return w;
}

} // namespace

TEST(DngMosaicInfo, PatternsMustHoldEveryPlaneColour) {
    // A default info has no pattern and fails validation.
    EXPECT_FALSE(dng_mosaic_info().IsColorFilterArray());
    EXPECT_DNG_ERROR(dng_mosaic_info().ValidatePattern(), dng_error_bad_format);
    dng_mosaic_info info;
    MakeBayer(info);
    EXPECT_NO_THROW(info.ValidatePattern());
    // Blue is nowhere: the search for its nearest cell must fail, not run forever.
    info.fCFAPattern[1][1] = 1;
    EXPECT_DNG_ERROR(info.ValidatePattern(), dng_error_bad_format);
    EXPECT_DNG_ERROR(info.PatternKernel(2, 0, 0), dng_error_bad_format);
    info.fCFAPattern[1][1] = 2;
    // A pattern 9 rows tall is rejected even though it holds every key.
    info.fCFAPatternSize = dng_point(9, 2);
    EXPECT_DNG_ERROR(info.ValidatePattern(), dng_error_bad_format);

    const uint32_t layouts[] = {1, 2, 3, 4, 5, 6};
    // Layouts 2 and 3 double the vertical scale, and 4 and 5 the horizontal one.
    const dng_point scales[] = {{1, 1}, {2, 1}, {2, 1}, {1, 2}, {1, 2}, {1, 1}};
    for (int i = 0; i < 6; ++i) {
        info.fCFALayout = layouts[i];
        EXPECT_EQ(info.FullScale(), scales[i]) << layouts[i];
    }
}

TEST(DngMosaicInfo, BayerKernelsAreBilinear) {
    dng_mosaic_info info;
    MakeBayer(info);
    // At a cell of its own key, a plane's kernel is that cell alone. Key 0 reached across one
    // column or one row takes two halves. At the opposite corner cell it takes four diagonal
    // quarters. Key 1 at either cell of its own absence takes the four direct neighbours.
    EXPECT_EQ(Of(info.PatternKernel(0, 0, 0)), (Weights{{{0, 0}, 1.0f}}));
    EXPECT_EQ(Of(info.PatternKernel(0, 0, 1)), (Weights{{{0, -1}, 0.5f}, {{0, 1}, 0.5f}}));
    EXPECT_EQ(Of(info.PatternKernel(0, 1, 0)), (Weights{{{-1, 0}, 0.5f}, {{1, 0}, 0.5f}}));
    const Weights diagonals{{{-1, -1}, 0.25f}, {{-1, 1}, 0.25f}, {{1, -1}, 0.25f}, {{1, 1}, 0.25f}};
    EXPECT_EQ(Of(info.PatternKernel(0, 1, 1)), diagonals);
    const Weights cross{{{-1, 0}, 0.25f}, {{0, -1}, 0.25f}, {{0, 1}, 0.25f}, {{1, 0}, 0.25f}};
    EXPECT_EQ(Of(info.PatternKernel(1, 0, 0)), cross);
    EXPECT_EQ(Of(info.PatternKernel(1, 1, 1)), cross);

    dng_pattern_kernel k = info.PatternKernel(0, 0, 1);
    // Finalize turns the two 0.5 weights into 16-bit weights of 128 each, summing to 256. The
    // column deltas -1 and +1 become offsets -1 and +1.
    k.Finalize(dng_point(1, 1), 0, 1, 100, 1);
    ASSERT_EQ(k.fCount, 2u);
    EXPECT_EQ(k.fWeight16[0] + k.fWeight16[1], 256);
    EXPECT_EQ(k.fWeight16[0], 128);
    EXPECT_EQ(k.fOffset[0], -1);
    EXPECT_EQ(k.fOffset[1], 1);
}

TEST(DngMosaicInfo, SparseKeysUseTheGeneralKernel) {
    // A 4 x 4 pattern whose only key-0 cell is (0, 0): at (2, 2) the nearest ones are two
    // cells away on every side.
    dng_mosaic_info info;
    // Key 1 fills every cell except (0, 0).
    info.fCFAPatternSize = dng_point(4, 4);
    info.fColorPlanes = 2;
    info.fCFAPlaneColor[0] = 0;
    info.fCFAPlaneColor[1] = 1;
    for (auto& row : info.fCFAPattern)
        for (uint8_t& cell : row)
            cell = 1;
    info.fCFAPattern[0][0] = 0;
    const Weights corners{{{-2, -2}, 0.25f}, {{-2, 2}, 0.25f}, {{2, -2}, 0.25f}, {{2, 2}, 0.25f}};
    // At (2, 2), the nearest key-0 cells are the four diagonal corners two cells away, each
    // weighted a quarter.
    EXPECT_EQ(Of(info.PatternKernel(0, 2, 2)), corners);

    // At (1, 2): the key's row is 1 up and 3 down, its column 2 left and 2 right.
    dng_pattern_kernel k = info.PatternKernel(0, 1, 2);
    // Even an uneven kernel's weights must sum to 1.
    float total = 0;
    for (uint32_t i = 0; i < k.fCount; ++i)
        total += k.fWeight32[i];
    EXPECT_FLOAT_EQ(total, 1.0f);
    // After Finalize, the 16-bit weights must still total exactly 256.
    k.Finalize(dng_point(1, 1), 1, 2, 10, 1);
    uint32_t sum = 0;
    for (uint32_t i = 0; i < k.fCount; ++i)
        sum += k.fWeight16[i];
    EXPECT_EQ(sum, 256u);
}
