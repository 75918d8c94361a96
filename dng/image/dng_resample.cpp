/*
 * Resamples a rectangle of one image into a rectangle of another with a separable kernel, as a
 * filter task run tile by tile on several threads. The constructor chooses 16-bit integer or float
 * processing and scales the maximum tile size. Start must then build the row and column coordinate
 * tables and the two weight tables before the base task asks for source areas or processes tiles.
 * For each destination row, ProcessArea filters the needed source rows vertically into the calling
 * thread's row buffer, then filters that buffer horizontally into the destination. Coordinates are
 * kept in 1/128 pixel, so their low 7 bits pick a precomputed weight phase.
 */
#include "dng/image/dng_resample.h"

#include "dng/foundation/KernelSuite.h"
#include "dng/foundation/dng_exceptions.h"
#include "dng/foundation/dng_safe_arithmetic.h"
#include "dng/foundation/dng_tag_types.h"
#include "dng/image/dng_host.h"
#include "dng/image/dng_image.h"
#include "dng/image/dng_pixel_buffer.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Rounds halves away from zero, so 2.5 gives 3 and -2.5 gives -3.
double RoundHalfAway(double x) { return x < 0 ? -std::floor(-x + 0.5) : std::floor(x + 0.5); }

// Throws with the given message when the rounded value would not fit in 32 bits; 522 gives 528.
uint32_t RoundUp8(uint32_t x, const char* message) {
    uint32_t r;
    if (!RoundUpUint32ToMultiple(x, 8, &r)) ThrowOverflow(message);
    return r;
}

// Accepts an element count only while four bytes per element still fit in 32 bits.
size_t CheckedCount(uint64_t count) {
    if (count > std::numeric_limits<uint32_t>::max() / 4)
        ThrowOverflow("Arithmetic overflow computing buffer size.");
    return size_t(count);
}

} // namespace

// The inner piece is 1 at 0 and 0 at 1, and the outer piece is 0 at 1 and 2, so the kernel passes
// through the samples. x = 0.5 gives 0.59375, and x = 1.5 gives the negative lobe value -0.09375.
double dng_resample_bicubic::Evaluate(double x) const {
    const double t = std::fabs(x);
    if (t >= 2.0) return 0.0;
    if (t >= 1.0) return ((-0.75 * t + 3.75) * t - 6.0) * t + 3.0;
    return (1.25 * t - 2.25) * t * t + 1.0;
}

const dng_resample_function& dng_resample_bicubic::Get() {
    static const dng_resample_bicubic instance;
    return instance;
}

// Maps pixel centres: entry i is ((i + 0.5) * srcCount / dstCount - 0.5 + srcOrigin) * 128.
// Halving 200 source rows into 100 puts i = 0 at 64 (source 0.5) and i = 1 at 320 (source 2.5).
void dng_resample_coords::Initialize(int32_t srcOrigin, int32_t dstOrigin, uint32_t srcCount,
                                     uint32_t dstCount) {
    if (dstCount == 0 || dstCount > std::numeric_limits<uint32_t>::max() - 8)
        ThrowOverflow("Arithmetic overflow computing size for coordinate buffer");
    fOrigin = dstOrigin;
    // Eight entries past the last destination position repeat its coordinate, so reads running up
    // to 8 positions beyond the end stay inside the vector.
    fCoords.assign(CheckedCount(uint64_t(dstCount) + 8), 0);
    const double ratio = double(srcCount) / double(dstCount);
    for (uint32_t i = 0; i < dstCount; ++i)
        fCoords[i] = int32_t(RoundHalfAway(((i + 0.5) * ratio - 0.5 + srcOrigin) * 128.0));
    for (uint32_t i = dstCount; i < dstCount + 8; ++i)
        fCoords[i] = fCoords[dstCount - 1];
}

// Each of the kPhases rows holds the taps for one 1/128 phase, normalised to 1 as floats and to
// exactly 16384 as 16-bit values with 14 fractional bits.
void dng_resample_weights::Initialize(double scale, const dng_resample_function& kernel) {
    // Enlarging keeps the kernel at its own width, while reducing stretches it by 1/scale.
    scale = std::min(scale, 1.0);
    // Rounds the stretched extent up: bicubic at scale 0.5 gives 4.9999, so radius 4 and 8 taps;
    // at scale 1 it gives radius 2.
    const double radius = kernel.Extent() / scale + 0.9999;
    if (!(radius < 65536.0)) ThrowOverflow("Arithmetic overflow computing fWeightStep");
    fRadius = uint32_t(radius);
    const uint32_t width = 2 * fRadius;
    // Phase rows are padded to a multiple of 8 taps, and the padding stays zero. Scale 0.3 gives
    // radius 7, 14 taps and step 16.
    fWeightStep = RoundUp8(width, "Arithmetic overflow computing fWeightStep");
    const size_t entries = CheckedCount(uint64_t(fWeightStep) * kPhases);
    fWeights32.assign(entries, 0.0f);
    fWeights16.assign(entries, 0);
    for (uint32_t s = 0; s < kPhases; ++s) {
        const double f = s / double(kPhases);
        float* w = fWeights32.data() + size_t(s) * fWeightStep;
        double t = 0.0;
        for (uint32_t j = 0; j < width; ++j) {
            const int32_t k = int32_t(j) - int32_t(fRadius) + 1;
            // The tap at offset k, which runs from -radius + 1 to radius, sits k - f pixels from
            // the exact position. The scale converts that distance into kernel units.
            w[j] = float(kernel.Evaluate((k - f) * scale));
            t += w[j];
        }
        const float reciprocal = float(1.0 / t);
        for (uint32_t j = 0; j < width; ++j)
            w[j] *= reciprocal;
        int16_t* w16 = fWeights16.data() + size_t(s) * fWeightStep;
        int32_t sum = 0;
        for (uint32_t j = 0; j < width; ++j) {
            w16[j] = int16_t(RoundHalfAway(w[j] * 16384.0));
            sum += w16[j];
        }
        // Each phase sums to exactly 16384, the error going to the centre tap.
        const uint32_t centre = f < 0.5 ? fRadius - 1 : fRadius;
        // Offset 0 (index radius - 1) is nearest when f is below 0.5, and offset 1 (index radius)
        // is nearest otherwise.
        w16[centre] = int16_t(w16[centre] + (16384 - sum));
    }
}

// The same construction over a width x width square, with each tap the product of a column and a
// row kernel value and no stretching. Bicubic gives 16 taps per block and 512 entries per phase
// row.
void dng_resample_weights_2d::Initialize(const dng_resample_function& kernel) {
    fRadius = uint32_t(kernel.Extent() + 0.9999);
    const uint32_t width = 2 * fRadius;
    fColStep = RoundUp8(width * width, "Arithmetic overflow computing row step.");
    uint32_t rowStep;
    if (!SafeUint32MultChecked(fColStep, kPhases, &rowStep))
        ThrowOverflow("Arithmetic overflow computing row step.");
    fRowStep = rowStep;
    const size_t entries = CheckedCount(uint64_t(fRowStep) * kPhases);
    fWeights32.assign(entries, 0.0f);
    fWeights16.assign(entries, 0);
    for (uint32_t y = 0; y < kPhases; ++y)
        for (uint32_t x = 0; x < kPhases; ++x) {
            const double fy = y / double(kPhases), fx = x / double(kPhases);
            float* w = fWeights32.data() + Offset(y, x);
            double sum = 0.0;
            for (uint32_t i = 1; i <= width; ++i)
                for (uint32_t j = 1; j <= width; ++j) {
                    const float v = float(kernel.Evaluate(int32_t(j) - int32_t(fRadius) - fx)) *
                                    float(kernel.Evaluate(int32_t(i) - int32_t(fRadius) - fy));
                    w[(i - 1) * width + (j - 1)] = v;
                    sum += v;
                }
            const float reciprocal = float(1.0 / sum);
            for (uint32_t k = 0; k < width * width; ++k)
                w[k] *= reciprocal;
            int16_t* w16 = fWeights16.data() + Offset(y, x);
            int32_t total = 0;
            for (uint32_t k = 0; k < width * width; ++k) {
                w16[k] = int16_t(RoundHalfAway(w[k] * 16384.0));
                total += w16[k];
            }
            const uint32_t row = fy < 0.5 ? fRadius - 1 : fRadius;
            const uint32_t col = fx < 0.5 ? fRadius - 1 : fRadius;
            w16[row * width + col] = int16_t(w16[row * width + col] + (16384 - total));
        }
}

dng_resample_task::dng_resample_task(const dng_image& srcImage, dng_image& dstImage,
                                     const dng_rect& srcBounds, const dng_rect& dstBounds,
                                     const dng_resample_function& kernel)
    : dng_filter_task("dng_resample_task", srcImage, dstImage), fSrcBounds(srcBounds), fDstBounds(dstBounds),
      fKernel(kernel), fRowScale(double(dstBounds.H()) / srcBounds.H()),
      fColScale(double(dstBounds.W()) / srcBounds.W()) {
    if (srcBounds.IsEmpty() || dstBounds.IsEmpty()) ThrowProgramError("Empty resample area");
    // Integer arithmetic is used only when both images have pixels of at most 2 bytes and the same
    // pixel range.
    const bool small = srcImage.PixelSize() <= 2 && dstImage.PixelSize() <= 2 &&
                       srcImage.PixelRange() == dstImage.PixelRange();
    fSrcPixelType = fDstPixelType = small ? uint32_t(ttShort) : uint32_t(ttFloat);
    fUnitCell = dng_point(8, 8);
    // Scales an inherited maximum tile size, kept between 8 and the larger of the unscaled size
    // and 8. 512 at scale 0.25 gives 128, and 512 at scale 3 stays 512.
    auto limit = [](int32_t unscaled, double scale) {
        const double scaled = RoundHalfAway(unscaled * scale);
        return int32_t(std::clamp(scaled, 8.0, double(std::max(unscaled, 8))));
    };
    fMaxTileSize = dng_point(limit(fMaxTileSize.v, fRowScale), limit(fMaxTileSize.h, fColScale));
}

// The tables come first because SrcArea and ProcessArea read them and the source tile size depends
// on the radii.
void dng_resample_task::Start(uint32_t threadCount, const dng_rect& dstArea, const dng_point& tileSize,
                              dng_memory_allocator* allocator, dng_abort_sniffer* sniffer) {
    fRowCoords.Initialize(fSrcBounds.t, fDstBounds.t, fSrcBounds.H(), fDstBounds.H());
    fColCoords.Initialize(fSrcBounds.l, fDstBounds.l, fSrcBounds.W(), fDstBounds.W());
    fWeightsV.Initialize(fRowScale, fKernel);
    fWeightsH.Initialize(fColScale, fKernel);
    // A destination tile spans tileSize / scale source pixels plus the kernel reach on both sides
    // and 2. 256 rows at scale 0.5 with radius 4 give 522.
    fTileSizeForSource =
        dng_point(int32_t(2 * fWeightsV.Radius() + RoundHalfAway(tileSize.v / fRowScale) + 2),
                  int32_t(2 * fWeightsH.Radius() + RoundHalfAway(tileSize.h / fColScale) + 2));
    // Each thread gets room for one filtered row of the widest source tile, at 4 bytes per sample,
    // which also fits 16-bit samples. 522 columns give 2112 bytes.
    const uint32_t rowBytes =
        RoundUp8(uint32_t(fTileSizeForSource.h), "Arithmetic overflow computing buffer size.");
    fRowBuffers.assign(threadCount, std::vector<uint8_t>(CheckedCount(uint64_t(rowBytes)) * 4));
    dng_filter_task::Start(threadCount, dstArea, tileSize, allocator, sniffer);
}

dng_point dng_resample_task::SrcTileSize(const dng_point&) { return fTileSizeForSource; }

// The exclusive end is one past the last position's reach. With the first and last integer
// positions at 2 and 10 and radius 4, rows run from -1 up to 15.
dng_rect dng_resample_task::SrcArea(const dng_rect& dstArea) {
    const int32_t rv = int32_t(fWeightsV.Radius()), rh = int32_t(fWeightsH.Radius());
    return dng_rect((fRowCoords.Coords(dstArea.t)[0] >> 7) - rv + 1,
                    (fColCoords.Coords(dstArea.l)[0] >> 7) - rh + 1,
                    (fRowCoords.Coords(dstArea.b - 1)[0] >> 7) + rv + 1,
                    (fColCoords.Coords(dstArea.r - 1)[0] >> 7) + rh + 1);
}

void dng_resample_task::ProcessArea(uint32_t threadIndex, dng_pixel_buffer& src, dng_pixel_buffer& dst) {
    const dng_rect& srcArea = src.area;
    const dng_rect& dstArea = dst.area;
    const uint32_t srcWidth = srcArea.W();
    const uint32_t dstWidth = dstArea.W();
    const int32_t rv = int32_t(fWeightsV.Radius()), rh = int32_t(fWeightsH.Radius());
    // Column coordinates relative to the row buffer, whose first entry is source column srcArea.l.
    std::vector<int32_t> coords(dstWidth);
    const int32_t* cc = fColCoords.Coords(dstArea.l);
    // After this shift, each coordinate's integer part is the row-buffer index of its first tap,
    // and its low 7 bits stay the phase.
    const int32_t shift = (srcArea.l + rh - 1) * 128;
    for (uint32_t i = 0; i < dstWidth; ++i)
        coords[i] = cc[i] - shift;
    uint8_t* rowBuffer = fRowBuffers[threadIndex].data();
    const bool is16 = fSrcPixelType == ttShort;
    const uint32_t range = fDstImage.PixelRange();
    for (int32_t row = dstArea.t; row < dstArea.b; ++row) {
        const int32_t c = fRowCoords.Coords(row)[0];
        // A row coordinate of 320 with radius 4 gives first row -1 and phase 64.
        const int32_t firstRow = (c >> 7) + 1 - rv;
        const uint32_t phase = uint32_t(c & 127);
        for (uint32_t p = 0; p < dst.planes; ++p) {
            // When the destination has more planes than the source, the last source plane is
            // reused.
            const uint32_t plane = src.plane + std::min(p, src.planes - 1);
            if (is16) {
                uint16_t* buffer = reinterpret_cast<uint16_t*>(rowBuffer);
                gKernelSuite.SuiteResampleVertical16(src.ConstPixelAs<uint16_t>(firstRow, srcArea.l, plane),
                                                     buffer, srcWidth, src.rowStep,
                                                     fWeightsV.Weights16(phase), fWeightsV.Width(), range);
                // Only phase 0 and the step are passed here, because each output column carries
                // its own phase in coords.
                gKernelSuite.SuiteResampleHorizontal16(
                    buffer, dst.DirtyPixelAs<uint16_t>(row, dstArea.l, dst.plane + p), dstWidth,
                    coords.data(), fWeightsH.Weights16(0), fWeightsH.Width(), fWeightsH.Step(), range);
            } else {
                float* buffer = reinterpret_cast<float*>(rowBuffer);
                gKernelSuite.SuiteResampleVertical32(src.ConstPixelAs<float>(firstRow, srcArea.l, plane),
                                                     buffer, srcWidth, src.rowStep,
                                                     fWeightsV.Weights32(phase), fWeightsV.Width());
                gKernelSuite.SuiteResampleHorizontal32(
                    buffer, dst.DirtyPixelAs<float>(row, dstArea.l, dst.plane + p), dstWidth, coords.data(),
                    fWeightsH.Weights32(0), fWeightsH.Width(), fWeightsH.Step());
            }
        }
    }
}

// The task lives on the stack, so the host must be done with it before this returns.
void ResampleImage(dng_host& host, const dng_image& srcImage, dng_image& dstImage, const dng_rect& srcArea,
                   const dng_rect& dstArea, const dng_resample_function& kernel) {
    dng_resample_task task(srcImage, dstImage, srcArea, dstArea, kernel);
    host.PerformAreaTask(task, dstArea);
}
