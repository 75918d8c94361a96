/*
 * Describes a mosaic image's colour filter array and builds the bilinear kernels that fill in each
 * colour plane at each pattern cell. PrepareFromNegative copies sizes and the pixel aspect ratio
 * from the negative, and ValidatePattern must pass before kernels are built because the neighbour
 * searches throw when a key is absent. PatternKernel first tries fixed shapes over the eight
 * direct and diagonal neighbours, and falls back to AddGeneralKernel, which searches whole rows
 * and columns within one pattern period. Kernels gather offsets and float weights through Add, and
 * Finalize later turns them into sorted buffer offsets with integer weights.
 */
#include "dng/image/dng_mosaic_info.h"

#include "dng/foundation/dng_exceptions.h"
#include "dng/foundation/dng_rational.h"
#include "dng/image/dng_image.h"
#include "dng/image/dng_negative.h"

#include <algorithm>
#include <cmath>
#include <utility>

// The source size is only updated when a stage-2 image exists; otherwise the previous value stays.
void dng_mosaic_info::PrepareFromNegative(dng_host&, dng_negative& negative) {
    const dng_image* stage2 = negative.Stage2Image();
    if (stage2) fSrcSize = dng_point(int32_t(stage2->Height()), int32_t(stage2->Width()));
    // The crop sizes are rounded and clamped to the int32 range, so a huge rational cannot
    // overflow the point.
    fCroppedSize = dng_point(dng_clamped_int32(std::round(negative.DefaultCropSizeV().AsDouble())),
                             dng_clamped_int32(std::round(negative.DefaultCropSizeH().AsDouble())));
    const double scaleV = negative.DefaultScaleV().AsDouble();
    // The aspect ratio is horizontal scale over vertical scale, for example 2 / 1 = 2.0. A zero
    // vertical scale gives 1 instead of dividing by zero.
    fAspectRatio = scaleV != 0.0 ? negative.DefaultScaleH().AsDouble() / scaleV : 1.0;
}

dng_point dng_mosaic_info::FullScale() const {
    // Layouts 2 and 3 double the rows and layouts 4 and 5 double the columns. Layout 1 and layouts
    // 6 to 9 keep one destination pixel per source pixel.
    switch (fCFALayout) {
    case 2:
    case 3:
        return dng_point(2, 1);
    case 4:
    case 5:
        return dng_point(1, 2);
    default:
        return dng_point(1, 1);
    }
}

// Planes that share a colour key pass this check, as long as the key occurs somewhere in the
// pattern.
void dng_mosaic_info::ValidatePattern() const {
    const dng_point& size = fCFAPatternSize;
    if (size.v < 1 || size.h < 1 || size.v > int32_t(kMaxCFAPattern) || size.h > int32_t(kMaxCFAPattern))
        ThrowBadFormat("CFA pattern size out of range");
    if (fColorPlanes < 1 || fColorPlanes > kMaxColorPlanes)
        ThrowBadFormat("CFA colour plane count out of range");
    for (uint32_t plane = 0; plane < fColorPlanes; ++plane) {
        bool found = false;
        for (int32_t row = 0; row < size.v && !found; ++row)
            for (int32_t col = 0; col < size.h && !found; ++col)
                found = fCFAPattern[row][col] == fCFAPlaneColor[plane];
        if (!found) ThrowBadFormat("CFA plane colour missing from the pattern");
    }
}

// ---- Bilinear pattern kernels.

void dng_pattern_kernel::Add(const dng_point& delta, float weight) {
    // Written as a negated comparison so that NaN weights are dropped along with zero and negative
    // ones.
    if (!(weight > 0.0f)) return;
    // Merging repeated offsets keeps kernels from the general search, which can hit the same
    // sample twice, within kMaxCount.
    for (uint32_t i = 0; i < fCount; ++i)
        if (fDelta[i] == delta) {
            fWeight32[i] += weight;
            return;
        }
    // A ninth distinct offset throws rather than writing past the fixed arrays.
    if (fCount == kMaxCount) ThrowProgramError("Too many entries in a pattern kernel");
    fDelta[fCount] = delta;
    fWeight32[fCount] = weight;
    ++fCount;
}

void dng_pattern_kernel::Finalize(const dng_point& scale, uint32_t patRow, uint32_t patCol, int32_t rowStep,
                                  int32_t colStep) {
    for (uint32_t i = 0; i < fCount; ++i) {
        // For a doubled axis an offset d at cell parity p becomes floor((d + p) / 2). At an even
        // cell, -1 becomes -1 and 1 becomes 0; at an odd cell, -1 becomes 0 and 1 becomes 1.
        // std::floor is used because integer division would round -0.5 toward zero.
        if (scale.v == 2) fDelta[i].v = int32_t(std::floor((fDelta[i].v + int32_t(patRow & 1)) / 2.0));
        if (scale.h == 2) fDelta[i].h = int32_t(std::floor((fDelta[i].h + int32_t(patCol & 1)) / 2.0));
    }
    // Sorted by row, then column, so the kernel reads memory forwards.
    for (uint32_t i = 1; i < fCount; ++i)
        for (uint32_t j = i; j > 0 && (fDelta[j].v < fDelta[j - 1].v ||
                                       (fDelta[j].v == fDelta[j - 1].v && fDelta[j].h < fDelta[j - 1].h));
             --j) {
            // The weight is swapped together with its offset, so each pair stays matched through
            // the insertion sort.
            std::swap(fDelta[j], fDelta[j - 1]);
            std::swap(fWeight32[j], fWeight32[j - 1]);
        }
    uint32_t total = 0;
    uint32_t largest = 0;
    for (uint32_t i = 0; i < fCount; ++i) {
        // The offset is measured in buffer elements, so it is only valid for the row and column
        // steps passed in.
        fOffset[i] = fDelta[i].v * rowStep + fDelta[i].h * colStep;
        // Rounded to 1/256, with negatives clamped to 0. For example, 0.25 × 256 + 0.5 = 64.5,
        // which truncates to 64.
        fWeight16[i] = uint16_t(std::max(0.0f, fWeight32[i] * 256.0f + 0.5f));
        total += fWeight16[i];
        // Strict comparison, so on ties the first of the largest weights is kept.
        if (fWeight16[i] > fWeight16[largest]) largest = i;
    }
    // The rounding remainder goes to the largest weight so the integers sum to exactly 256. For
    // example, three weights of 1/3 each round to 85, the total is 255, and the first becomes 86.
    if (fCount) fWeight16[largest] = uint16_t(fWeight16[largest] + (256 - int32_t(total)));
    for (uint32_t i = 0; i < fCount; ++i)
        fWeight32[i] = float(fWeight16[i]) / 256.0f;
}

namespace {
// Gives a non-negative remainder for negative x; for example, Wrap(-1, 2) = 1. n must not be zero.
int32_t Wrap(int32_t x, int32_t n) { return ((x % n) + n) % n; }
} // namespace

// Any offset, including negative ones, wraps into the repeat pattern, so neighbours beyond the
// pattern edge read the next period.
bool dng_mosaic_info::HasKey(uint8_t key, int32_t row, int32_t col) const {
    return fCFAPattern[Wrap(row, fCFAPatternSize.v)][Wrap(col, fCFAPatternSize.h)] == key;
}

bool dng_mosaic_info::RowHasKey(uint8_t key, int32_t row) const {
    for (int32_t col = 0; col < fCFAPatternSize.h; ++col)
        if (HasKey(key, row, col)) return true;
    return false;
}

bool dng_mosaic_info::ColumnHasKey(uint8_t key, int32_t col) const {
    for (int32_t row = 0; row < fCFAPatternSize.v; ++row)
        if (HasKey(key, row, col)) return true;
    return false;
}

namespace {
// The smallest distance d >= 0 (at most `limit` - 1) at which `has` holds one way from the start.
template <typename Has> int32_t Nearest(int32_t limit, int32_t sign, Has has) {
    // Distance 0 tests the start itself. Since the pattern repeats every `limit` lines, checking
    // `limit` distances covers every phase once.
    for (int32_t d = 0; d < limit; ++d)
        if (has(sign * d)) return d;
    ThrowBadFormat("CFA key missing from the pattern");
}

// Shares `weight` between the two sides by the opposite distance.
void Split(float weight, int32_t before, int32_t after, float& first, float& second) {
    // Both distances are zero only when the start itself holds the key; all the weight then goes
    // to `first`, and Add drops the zero `second`.
    if (before + after == 0) {
        first = weight;
        second = 0.0f;
        return;
    }
    // Inverse-distance sharing, where the nearer side gets more. For example, weight 0.5 with
    // before 1 and after 3 gives 0.375 and 0.125.
    first = weight * float(after) / float(before + after);
    second = weight * float(before) / float(before + after);
}
} // namespace

// Half the weight from the nearest rows holding the key, half from the nearest columns. Every
// search is bounded by the pattern size; ValidatePattern has made sure each one succeeds.
void dng_mosaic_info::AddGeneralKernel(dng_pattern_kernel& kernel, uint8_t key, int32_t row,
                                       int32_t col) const {
    const int32_t m = fCFAPatternSize.v;
    const int32_t n = fCFAPatternSize.h;
    // The first pass treats rows as lines and columns as cells, and the second pass swaps the
    // roles. Each pass contributes half the total weight, and offsets found by both passes merge
    // in Add.
    for (const bool vertical : {true, false}) {
        const int32_t lines = vertical ? m : n;
        const int32_t cells = vertical ? n : m;
        const int32_t at = vertical ? row : col;
        const int32_t along = vertical ? col : row;
        const auto lineHas = [&](int32_t line) {
            return vertical ? RowHasKey(key, line) : ColumnHasKey(key, line);
        };
        const auto cellHas = [&](int32_t line, int32_t cell) {
            return vertical ? HasKey(key, line, cell) : HasKey(key, cell, line);
        };
        // If row `at` itself holds the key, up and down are both 0, so Split puts the whole half
        // on that row. The other side then carries weight 0 and adds nothing.
        const int32_t up = Nearest(lines, -1, [&](int32_t d) { return lineHas(at + d); });
        const int32_t down = Nearest(lines, 1, [&](int32_t d) { return lineHas(at + d); });
        float lineWeight[2];
        Split(0.5f, up, down, lineWeight[0], lineWeight[1]);
        const int32_t lineDelta[2] = {-up, down};
        for (int side = 0; side < 2; ++side) {
            const int32_t line = at + lineDelta[side];
            // Along the chosen line, the nearest key cell is found on each side of the
            // destination's position; both searches succeed because that line is known to hold the
            // key.
            const int32_t left = Nearest(cells, -1, [&](int32_t d) { return cellHas(line, along + d); });
            const int32_t right = Nearest(cells, 1, [&](int32_t d) { return cellHas(line, along + d); });
            float w[2];
            Split(lineWeight[side], left, right, w[0], w[1]);
            const int32_t cellDelta[2] = {-left, right};
            for (int k = 0; k < 2; ++k) {
                const dng_point delta = vertical ? dng_point(lineDelta[side], cellDelta[k])
                                                 : dng_point(cellDelta[k], lineDelta[side]);
                kernel.Add(delta, w[k]);
            }
        }
    }
}

// Layouts are checked first, then the pattern, then the plane, so a staggered layout reports
// not-implemented even if the pattern is also bad.
dng_pattern_kernel dng_mosaic_info::PatternKernel(uint32_t plane, int32_t row, int32_t col) const {
    if (fCFALayout < 1 || fCFALayout > 9) ThrowProgramError("Bad CFA layout");
    if (fCFALayout != 1) ThrowNotYetImplemented("Staggered CFA layouts");
    ValidatePattern();
    if (plane >= fColorPlanes) ThrowProgramError("Bad CFA plane");
    const uint8_t key = fCFAPlaneColor[plane];
    const auto has = [&](int32_t dv, int32_t dh) { return HasKey(key, row + dv, col + dh); };
    const bool up = has(-1, 0), down = has(1, 0), left = has(0, -1), right = has(0, 1);
    const bool ul = has(-1, -1), ur = has(-1, 1), dl = has(1, -1), dr = has(1, 1);
    dng_pattern_kernel k;
    // The fixed shapes are tried in order, so the first match wins. In a Bayer pattern, green at a
    // red cell has all four direct neighbours and gets four weights of 0.25. Red at a green cell
    // in a red row matches left and right, with 0.5 each. Red at a blue cell matches only the four
    // diagonals.
    if (has(0, 0)) {
        k.Add({0, 0}, 1.0f);
    } else if (up && down && left && right) {
        for (const dng_point d : {dng_point(-1, 0), dng_point(0, -1), dng_point(0, 1), dng_point(1, 0)})
            k.Add(d, 0.25f);
    } else if (up && down) {
        k.Add({-1, 0}, 0.5f);
        k.Add({1, 0}, 0.5f);
    } else if (left && right) {
        k.Add({0, -1}, 0.5f);
        k.Add({0, 1}, 0.5f);
    } else if (up && dl && dr) {
        k.Add({-1, 0}, 0.5f);
        k.Add({1, -1}, 0.25f);
        k.Add({1, 1}, 0.25f);
    } else if (down && ul && ur) {
        k.Add({-1, -1}, 0.25f);
        k.Add({-1, 1}, 0.25f);
        k.Add({1, 0}, 0.5f);
    } else if (left && ur && dr) {
        k.Add({0, -1}, 0.5f);
        k.Add({-1, 1}, 0.25f);
        k.Add({1, 1}, 0.25f);
    } else if (right && ul && dl) {
        k.Add({0, 1}, 0.5f);
        k.Add({-1, -1}, 0.25f);
        k.Add({1, -1}, 0.25f);
    } else if (ul && ur && dl && dr) {
        for (const dng_point d : {dng_point(-1, -1), dng_point(-1, 1), dng_point(1, -1), dng_point(1, 1)})
            k.Add(d, 0.25f);
    } else if (ul && dr) {
        k.Add({-1, -1}, 0.5f);
        k.Add({1, 1}, 0.5f);
    } else if (ur && dl) {
        k.Add({-1, 1}, 0.5f);
        k.Add({1, -1}, 0.5f);
    } else {
        // Reached when no key lies in the fixed shapes, as in larger patterns where the nearest
        // key is two or more cells away.
        AddGeneralKernel(k, key, row, col);
    }
    return k;
}
