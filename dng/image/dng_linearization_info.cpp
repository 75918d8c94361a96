/*
 * Implements the black-level side of the linearization info: the largest black a plane can reach,
 * rounding of blacks and deltas to one shared denominator, and their rational forms. Row and
 * column deltas sit in memory blocks of doubles; a missing block counts as zero deltas.
 * RoundBlacks sets fBlackDenom, which BlackLevelRational and the delta rational getters then use,
 * so calling it first makes those rationals match the stored doubles. Prepare reads the negative's
 * stage-1 image, so that image must exist when the active area is empty.
 */
#include "dng/image/dng_linearization_info.h"

#include "dng/foundation/dng_exceptions.h"
#include "dng/foundation/dng_memory.h"
#include "dng/image/dng_image.h"
#include "dng/image/dng_negative.h"

#include <algorithm>
#include <cmath>

namespace {
// Integer division by 8, so any trailing partial double is ignored.
uint32_t DeltaCount(const std::unique_ptr<dng_memory_block>& block) {
    return block ? block->LogicalSize() / uint32_t(sizeof(double)) : 0;
}

// The largest delta of each pattern slot (index mod repeat), 0 for slots without a delta.
void DeltaMaxima(const std::unique_ptr<dng_memory_block>& block, uint32_t repeat, double* maxima,
                 const char* message) {
    // Slots past the repeat, or all slots when there are no deltas, stay 0. A bad repeat throws
    // only when deltas exist.
    std::fill(maxima, maxima + dng_linearization_info::kMaxBlackPattern, 0.0);
    const uint32_t count = DeltaCount(block);
    if (count == 0) return;
    if (repeat == 0 || repeat > dng_linearization_info::kMaxBlackPattern) ThrowProgramError(message);
    const double* deltas = block->Buffer_real64();
    // The first `repeat` deltas seed their slots and later ones can only raise them; with repeat 2
    // and deltas {1,5,3,2}, slot 0 gets max(1,3)=3 and slot 1 gets max(5,2)=5.
    for (uint32_t i = 0; i < count; ++i)
        maxima[i % repeat] = i < repeat ? deltas[i] : std::max(maxima[i % repeat], deltas[i]);
}

// Deltas are stored back as their signed-rational value.
void RoundDeltas(const std::unique_ptr<dng_memory_block>& block, uint32_t denominator) {
    double* deltas = block ? block->Buffer_real64() : nullptr;
    for (uint32_t i = 0; i < DeltaCount(block); ++i) {
        dng_srational r;
        r.SetDouble(deltas[i], int32_t(denominator));
        deltas[i] = r.AsDouble();
    }
}

double LargestAbsDelta(const std::unique_ptr<dng_memory_block>& block) {
    double m = 0.0;
    for (uint32_t i = 0; i < DeltaCount(block); ++i)
        m = std::max(m, std::fabs(block->Buffer_real64()[i]));
    return m;
}
} // namespace

dng_linearization_info::dng_linearization_info() = default;

dng_linearization_info::~dng_linearization_info() = default;

void dng_linearization_info::Prepare(dng_host&, dng_negative& negative) {
    if (fActiveArea.IsEmpty()) fActiveArea = negative.Stage1Image()->Bounds();
}

double dng_linearization_info::MaxBlackLevel(uint32_t plane) const {
    double colMax[kMaxBlackPattern];
    double rowMax[kMaxBlackPattern];
    DeltaMaxima(fBlackDeltaH, fBlackLevelRepeatCols, colMax,
                "Bad fBlackLevelRepeatCols in dng_linearization_info::MaxBlackLevel");
    DeltaMaxima(fBlackDeltaV, fBlackLevelRepeatRows, rowMax,
                "Bad fBlackLevelRepeatRows in dng_linearization_info::MaxBlackLevel");
    // Clamping keeps the loops inside the 8×8 pattern even when a repeat field is 0 or too large.
    const uint32_t rows = std::clamp(fBlackLevelRepeatRows, 1u, kMaxBlackPattern);
    const uint32_t cols = std::clamp(fBlackLevelRepeatCols, 1u, kMaxBlackPattern);
    // Seeding from cell [0][0] rather than 0 keeps the answer right when every black is negative.
    double result = fBlackLevel[0][0][plane] + colMax[0] + rowMax[0];
    for (uint32_t i = 0; i < rows; ++i)
        for (uint32_t j = 0; j < cols; ++j)
            result = std::max(result, fBlackLevel[i][j][plane] + colMax[j] + rowMax[i]);
    return result;
}

void dng_linearization_info::RoundBlacks() {
    const uint32_t rows = std::clamp(fBlackLevelRepeatRows, 1u, kMaxBlackPattern);
    const uint32_t cols = std::clamp(fBlackLevelRepeatCols, 1u, kMaxBlackPattern);
    double m = std::max(LargestAbsDelta(fBlackDeltaH), LargestAbsDelta(fBlackDeltaV));
    for (uint32_t i = 0; i < rows; ++i)
        for (uint32_t j = 0; j < cols; ++j)
            for (uint32_t k = 0; k < kMaxPlanes; ++k)
                m = std::max(m, std::fabs(fBlackLevel[i][j][k]));
    // Numerators must stay well inside 32 bits.
    fBlackDenom = 256;
    // Halves the denominator until denominator × m is below 30000 × 65536 (about 1.97e9); for m =
    // 10,000,000, 256 gives 2.56e9 and 128 gives 1.28e9, so it stops at 128.
    while (fBlackDenom > 1 && double(fBlackDenom) * m >= 30000.0 * 65536.0)
        fBlackDenom >>= 1;
    // Each stored black becomes the value of its rational, so later rationals reproduce exactly
    // these doubles.
    for (uint32_t i = 0; i < rows; ++i)
        for (uint32_t j = 0; j < cols; ++j)
            for (uint32_t k = 0; k < kMaxPlanes; ++k)
                fBlackLevel[i][j][k] = BlackLevelRational(i, j, k).AsDouble();
    RoundDeltas(fBlackDeltaH, fBlackDenom);
    RoundDeltas(fBlackDeltaV, fBlackDenom);
}

uint32_t dng_linearization_info::LinearizationTableEntries() const {
    return fLinearizationTable ? fLinearizationTable->LogicalSize() / uint32_t(sizeof(uint16_t)) : 0;
}

dng_urational dng_linearization_info::BlackLevelRational(uint32_t row, uint32_t col, uint32_t plane) const {
    dng_urational r;
    r.SetDouble(fBlackLevel[row][col][plane], fBlackDenom);
    return r;
}

uint32_t dng_linearization_info::RowDeltaCount() const { return DeltaCount(fBlackDeltaV); }

uint32_t dng_linearization_info::ColumnDeltaCount() const { return DeltaCount(fBlackDeltaH); }

dng_srational dng_linearization_info::RowDeltaRational(uint32_t index) const {
    // An index past the deltas gives 0/1 instead of reading beyond the block.
    if (index >= RowDeltaCount()) return dng_srational(0, 1);
    dng_srational r;
    r.SetDouble(fBlackDeltaV->Buffer_real64()[index], int32_t(fBlackDenom));
    return r;
}

dng_srational dng_linearization_info::ColumnDeltaRational(uint32_t index) const {
    if (index >= ColumnDeltaCount()) return dng_srational(0, 1);
    dng_srational r;
    r.SetDouble(fBlackDeltaH->Buffer_real64()[index], int32_t(fBlackDenom));
    return r;
}
