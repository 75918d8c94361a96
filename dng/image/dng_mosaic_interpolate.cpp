// Demosaicing: bilinear pattern kernels at full size, block means when scaling down.
#include "dng/foundation/KernelSuite.h"
#include "dng/foundation/dng_exceptions.h"
#include "dng/foundation/dng_matrix.h"
#include "dng/foundation/dng_safe_arithmetic.h"
#include "dng/foundation/dng_tag_types.h"
#include "dng/image/dng_filter_task.h"
#include "dng/image/dng_host.h"
#include "dng/image/dng_image.h"
#include "dng/image/dng_mosaic_info.h"
#include "dng/image/dng_pixel_buffer.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Tile side, in destination pixels, for full-size interpolation.
constexpr int32_t kPieceSize = 128;
// The largest downscale per axis that IsValidDownScale, DestinationSize and the factor search
// accept.
constexpr int32_t kMaxFactor = 64;

// Rounds halves away from zero, so 2.5 gives 3 and -2.5 gives -3.
int32_t RoundHalfAway(double x) { return int32_t(x < 0 ? -std::floor(-x + 0.5) : std::floor(x + 0.5)); }

// A modulo that stays non-negative, so negative tile coordinates map to the right pattern cell.
int32_t Mod(int32_t x, int32_t n) { return ((x % n) + n) % n; }

} // namespace

// ---- Sizes.

uint32_t dng_mosaic_info::SizeForDownScale(const dng_point& factor) const {
    // Uses rounded division and never returns less than 1; a factor of 0 is treated as 1. For
    // example, a cropped size of 3000 × 4000 at factor 3 gives 1000 and 1333, and the larger
    // value, 1333, is returned.
    const int32_t v = std::max(1, (fCroppedSize.v + factor.v / 2) / std::max(factor.v, 1));
    const int32_t h = std::max(1, (fCroppedSize.h + factor.h / 2) / std::max(factor.h, 1));
    return uint32_t(std::max(v, h));
}

bool dng_mosaic_info::IsValidDownScale(const dng_point& factor, uint32_t minSize) const {
    // A factor is valid when neither axis exceeds kMaxFactor and the larger scaled side still
    // reaches the minimum.
    if (factor.v > kMaxFactor || factor.h > kMaxFactor) return false;
    return SizeForDownScale(factor) >= minSize;
}

bool dng_mosaic_info::IsSafeDownScale(const dng_point& factor) const {
    const int32_t rows = fCFAPatternSize.v, cols = fCFAPatternSize.h;
    // A block at least one period in each direction covers every pattern cell. Smaller blocks are
    // tried at every starting phase. For example, a Bayer block of 1 × 2 holds red and green but
    // no blue, so it fails.
    if (factor.v >= rows && factor.h >= cols) return true;
    for (int32_t r0 = 0; r0 < rows; ++r0)
        for (int32_t c0 = 0; c0 < cols; ++c0)
            for (uint32_t p = 0; p < fColorPlanes; ++p) {
                bool found = false;
                for (int32_t r = 0; r < factor.v && !found; ++r)
                    for (int32_t c = 0; c < factor.h && !found; ++c)
                        found = fCFAPattern[(r0 + r) % rows][(c0 + c) % cols] == fCFAPlaneColor[p];
                if (!found) return false;
            }
    return true;
}

dng_point dng_mosaic_info::DownScaleFactor(uint32_t minSize, uint32_t prefSize, double cropFactor) const {
    const dng_point one(1, 1);
    // Without a preferred size, or without a colour filter array, no downscaling happens.
    if (prefSize == 0 || !IsColorFilterArray()) return one;
    // A zero, negative or NaN crop factor is treated as 1.
    if (!(cropFactor > 0.0)) cropFactor = 1.0;
    auto toSize = [&](uint32_t size) {
        // The size is divided by the crop factor and rounded, then clamped to the uint32 range.
        const double x = size / cropFactor + 0.5;
        return x < 0 ? 0u : uint32_t(std::min(x, 4294967295.0));
    };
    const uint32_t minimum = toSize(minSize);
    // The preferred size is raised to the minimum, so the search cannot aim below it.
    const uint32_t preferred = std::max(toSize(prefSize), minimum);
    dng_point step(1, 1);
    // For strongly non-square aspect ratios, the candidate step on one axis grows by the rounded
    // ratio, capped at 4. For example, an aspect ratio of 0.5 gives a step of (1, 2), so
    // candidates run (1, 2), (2, 4) and so on.
    if (fAspectRatio < 5.0 / 9.0) step.h = std::min(4, RoundHalfAway(1.0 / fAspectRatio));
    if (fAspectRatio > 1.8) step.v = std::min(4, RoundHalfAway(fAspectRatio));
    // The distance is the absolute gap between the size a factor gives and the preferred size.
    auto distance = [&](const dng_point& f) {
        return std::llabs(int64_t(SizeForDownScale(f)) - int64_t(preferred));
    };

    dng_point best = one;
    dng_point test = step;
    // Each search advances by a whole step and ends once the factor exceeds what is valid.
    for (;;) {
        // Unsafe factors are skipped a whole step at a time. If no safe factor appears before
        // kMaxFactor, the best factor so far is kept.
        while (!IsSafeDownScale(test)) {
            test = dng_point(test.v + step.v, test.h + step.h);
            if (test.v > kMaxFactor || test.h > kMaxFactor) return best;
        }
        if (!IsValidDownScale(test, minimum)) return best;
        // The search stops once the size moves away from the preferred size; ties continue to the
        // larger factor. For example, with a Bayer pattern, a 4000-wide crop and a preferred size
        // of 1000: (1, 1) is unsafe; (2, 2) gives 2000; (3, 3) gives 1333; (4, 4) gives 1000; (5,
        // 5) gives 800, which is farther, so (4, 4) is returned.
        if (distance(test) > distance(best)) return best;
        best = test;
        test = dng_point(test.v + step.v, test.h + step.h);
    }
}

dng_point dng_mosaic_info::DestinationSize(const dng_point& factor) const {
    // At full size, each source pixel expands by the layout's FullScale. Other factors divide with
    // rounding and never go below 1.
    if (factor == dng_point(1, 1)) {
        const dng_point scale = FullScale();
        return dng_point(fSrcSize.v * scale.v, fSrcSize.h * scale.h);
    }
    if (factor.v > kMaxFactor || factor.h > kMaxFactor || factor.v < 1 || factor.h < 1)
        return dng_point(0, 0);
    return dng_point(std::max(1, (fSrcSize.v + factor.v / 2) / factor.v),
                     std::max(1, (fSrcSize.h + factor.h / 2) / factor.h));
}

// ---- Full-size interpolation.

namespace {

// Each destination pixel of each plane a weighted sum of the mosaic samples around it, the
// weights fixed per pattern cell. Tiles read the mosaic with a margin of one pattern, repeated
// past the image's edges in the pattern's own phase.
class dng_pattern_interpolator : public dng_filter_task {
  public:
    // Kernels are stored plane by plane, then by pattern row, then by pattern column, so the
    // kernel for (p, r, c) sits at index (p × rows + r) × cols + c. ProcessArea relies on this
    // order.
    dng_pattern_interpolator(const dng_mosaic_info& info, const dng_image& srcImage, dng_image& dstImage,
                             uint32_t srcPlane)
        : dng_filter_task("dng_pattern_interpolator", srcImage, dstImage), fPatRows(info.fCFAPatternSize.v),
          fPatCols(info.fCFAPatternSize.h), fPlanes(std::min(info.fColorPlanes, dstImage.Planes())) {
        fSrcPlane = srcPlane;
        fSrcPlanes = 1;
        fDstPlanes = fPlanes;
        fSrcRepeat = info.fCFAPatternSize;
        fMaxTileSize = dng_point(kPieceSize, kPieceSize);
        for (uint32_t p = 0; p < fPlanes; ++p)
            for (int32_t r = 0; r < fPatRows; ++r)
                for (int32_t c = 0; c < fPatCols; ++c)
                    fKernels.push_back(info.PatternKernel(p, r, c));
    }

    // The margin is one full pattern on every side. Every kernel offset is within that, because
    // the fixed shapes reach one cell and the general searches reach at most the pattern size
    // minus one.
    dng_rect SrcArea(const dng_rect& dstArea) override {
        return dng_rect(dstArea.t - fPatRows, dstArea.l - fPatCols, dstArea.b + fPatRows,
                        dstArea.r + fPatCols);
    }

    using dng_filter_task::ProcessArea;
    void ProcessArea(uint32_t, dng_pixel_buffer& src, dng_pixel_buffer& dst) override {
        // Offsets in elements of this tile's source buffer, whose row step follows its width.
        std::vector<dng_pattern_kernel> kernels = fKernels;
        std::vector<uint32_t> counts(kernels.size());
        std::vector<const int32_t*> offsets(kernels.size());
        std::vector<const uint16_t*> weights16(kernels.size());
        std::vector<const float*> weights32(kernels.size());
        for (size_t k = 0; k < kernels.size(); ++k) {
            // The pattern row and column are recovered from the storage index. The scale is (1,
            // 1), so no offsets are halved.
            const uint32_t cell = uint32_t(k % size_t(fPatRows * fPatCols));
            kernels[k].Finalize(dng_point(1, 1), cell / uint32_t(fPatCols), cell % uint32_t(fPatCols),
                                src.rowStep, src.colStep);
            counts[k] = kernels[k].fCount;
            // These pointers point into `kernels`, which is not resized afterwards, so they stay
            // valid for the rest of the call.
            offsets[k] = kernels[k].fOffset;
            weights16[k] = kernels[k].fWeight16;
            weights32[k] = kernels[k].fWeight32;
        }
        const dng_rect& area = dst.area;
        // The pattern column of the tile's first destination column; Mod keeps it correct for
        // negative coordinates.
        const uint32_t phase = uint32_t(Mod(area.l, fPatCols));
        for (int32_t i = area.t; i < area.b; ++i)
            for (uint32_t p = 0; p < fPlanes; ++p) {
                // Index of the kernel for plane p, at this row's pattern row and pattern column 0.
                // The row routine receives all fPatCols kernels of that row together with the
                // phase.
                const size_t first = (size_t(p) * fPatRows + size_t(Mod(i, fPatRows))) * size_t(fPatCols);
                // 16-bit images use the integer weights and float images the float weights;
                // InterpolatePattern admits only these two pixel types.
                if (fDstPixelType == ttShort)
                    gKernelSuite.SuiteInterpolateRow16(src.ConstPixelAs<uint16_t>(i, area.l, src.plane),
                                                       dst.DirtyPixelAs<uint16_t>(i, area.l, dst.plane + p),
                                                       area.W(), phase, uint32_t(fPatCols), &counts[first],
                                                       &offsets[first], &weights16[first], 0);
                else
                    gKernelSuite.SuiteInterpolateRow32(src.ConstPixelAs<float>(i, area.l, src.plane),
                                                       dst.DirtyPixelAs<float>(i, area.l, dst.plane + p),
                                                       area.W(), phase, uint32_t(fPatCols), &counts[first],
                                                       &offsets[first], &weights32[first], 0);
            }
    }

  private:
    int32_t fPatRows, fPatCols;
    uint32_t fPlanes;
    std::vector<dng_pattern_kernel> fKernels;
};

} // namespace

void dng_mosaic_info::InterpolatePattern(dng_host& host, const dng_image& srcImage, dng_image& dstImage,
                                         uint32_t srcPlane) {
    // Only the rectangular layout is read. The source and destination must share a pixel type,
    // 16-bit or float, and an empty destination returns before any task is built.
    if (fCFALayout != 1) ThrowBadFormat("Staggered CFA layouts are not read");
    ValidatePattern();
    const uint32_t type = dstImage.PixelType();
    if (srcImage.PixelType() != type || (type != ttShort && type != ttFloat))
        ThrowProgramError("Mosaic images of these pixel types");
    if (dstImage.Bounds().IsEmpty()) return;
    dng_pattern_interpolator task(*this, srcImage, dstImage, srcPlane);
    host.PerformAreaTask(task, dstImage.Bounds());
}

// ---- Block means.

namespace {

// Each destination pixel takes, for each plane, the rounded mean of that plane's samples in its
// factor-sized source block.
class dng_fast_interpolator : public dng_filter_task {
  public:
    dng_fast_interpolator(const dng_mosaic_info& info, const dng_image& srcImage, dng_image& dstImage,
                          const dng_point& downScale, uint32_t srcPlane)
        : dng_filter_task("dng_fast_interpolator", srcImage, dstImage), fInfo(info), fDownScale(downScale) {
        fSrcPlane = srcPlane;
        fSrcPlanes = 1;
        fSrcPixelType = ttShort;
        fDstPixelType = ttShort;
        fSrcRepeat = info.fCFAPatternSize;
        fUnitCell = info.fCFAPatternSize;
        // About 256 source pixels per side, but never less than one pattern. For example, a factor
        // of 4 gives 64-pixel destination tiles.
        fMaxTileSize = dng_point(std::max(info.fCFAPatternSize.v, 256 / downScale.v),
                                 std::max(info.fCFAPatternSize.h, 256 / downScale.h));
        for (int32_t r = 0; r < info.fCFAPatternSize.v; ++r)
            for (int32_t c = 0; c < info.fCFAPatternSize.h; ++c) {
                // 255 marks pattern cells whose key matches no plane; those cells are skipped when
                // summing. If two planes share a key, the later plane takes the cell.
                fPlaneOf[r][c] = 255;
                for (uint32_t p = 0; p < info.fColorPlanes; ++p)
                    if (info.fCFAPattern[r][c] == info.fCFAPlaneColor[p]) fPlaneOf[r][c] = uint8_t(p);
            }
    }

    dng_rect SrcArea(const dng_rect& dstArea) override {
        // The source area is the destination area scaled by the factor, with no margin, since each
        // block lies wholly inside it.
        return dng_rect(dstArea.t * fDownScale.v, dstArea.l * fDownScale.h, dstArea.b * fDownScale.v,
                        dstArea.r * fDownScale.h);
    }

    using dng_filter_task::ProcessArea;
    void ProcessArea(uint32_t, dng_pixel_buffer& src, dng_pixel_buffer& dst) override {
        const int32_t rows = fInfo.fCFAPatternSize.v, cols = fInfo.fCFAPatternSize.h;
        const uint32_t planes = std::min<uint32_t>(fInfo.fColorPlanes, dst.planes);
        for (int32_t y = dst.area.t; y < dst.area.b; ++y)
            for (int32_t x = dst.area.l; x < dst.area.r; ++x) {
                // Four slots match kMaxColorPlanes.
                uint32_t sum[4] = {}, count[4] = {};
                for (int32_t r = y * fDownScale.v; r < (y + 1) * fDownScale.v; ++r)
                    for (int32_t c = x * fDownScale.h; c < (x + 1) * fDownScale.h; ++c) {
                        // Absolute coordinates are wrapped, so blocks follow the pattern's phase
                        // wherever a tile starts.
                        const uint8_t p = fPlaneOf[Mod(r, rows)][Mod(c, cols)];
                        if (p >= 4) continue;
                        sum[p] += *src.ConstPixelAs<uint16_t>(r, c, src.plane);
                        ++count[p];
                    }
                for (uint32_t p = 0; p < planes; ++p) {
                    // A plane absent from the block writes 0. Otherwise the mean is rounded; for
                    // example, a sum of 10 over 4 samples gives (2 + 10) / 4 = 3.
                    const uint32_t n = std::max(count[p], 1u);
                    *dst.DirtyPixelAs<uint16_t>(y, x, dst.plane + p) = uint16_t((n / 2 + sum[p]) / n);
                }
            }
    }

  private:
    const dng_mosaic_info& fInfo;
    dng_point fDownScale;
    uint8_t fPlaneOf[dng_mosaic_info::kMaxCFAPattern][dng_mosaic_info::kMaxCFAPattern] = {};
};

} // namespace

void dng_mosaic_info::InterpolateFast(dng_host& host, const dng_image& srcImage, dng_image& dstImage,
                                      const dng_point& downScale, uint32_t srcPlane) {
    // Only the pattern is checked here; the task itself fixes 16-bit source and destination types.
    ValidatePattern();
    dng_fast_interpolator task(*this, srcImage, dstImage, downScale, srcPlane);
    host.PerformAreaTask(task, dstImage.Bounds());
}

void dng_mosaic_info::Interpolate(dng_host& host, dng_negative&, const dng_image& srcImage,
                                  dng_image& dstImage, const dng_point& downScale, uint32_t srcPlane,
                                  std::vector<dng_matrix>* scaleMatrices) {
    // Factor (1, 1) uses the pattern kernels; any other factor uses block means, and scale
    // matrices are returned only for block means.
    if (downScale == dng_point(1, 1)) {
        InterpolatePattern(host, srcImage, dstImage, srcPlane);
        return;
    }
    InterpolateFast(host, srcImage, dstImage, downScale, srcPlane);
    if (scaleMatrices) {
        scaleMatrices->clear();
        // The list is cleared first, then one diagonal matrix is added per destination plane. For
        // example, a factor of (2, 2) gives 0.5, 0.5 and 1.
        for (uint32_t p = 0; p < dstImage.Planes(); ++p) {
            dng_matrix m(3, 3);
            m[0][0] = 1.0 / downScale.v;
            m[1][1] = 1.0 / downScale.h;
            m[2][2] = 1.0;
            scaleMatrices->push_back(m);
        }
    }
}
