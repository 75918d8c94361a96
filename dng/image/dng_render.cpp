/*
 * Turns the negative's stage-3 image into a new image. dng_render holds the settings and picks a
 * tone curve from the colorimetric reference and the camera profile. FinalSize fits the default
 * crop and scale under the maximum size, and Render resamples the cropped source, and any
 * transparency mask, bicubically when that size differs. Render then runs dng_render_task over the
 * result's bounds. The task's Start builds the tables, matrices and per-thread buffers, so it must
 * run before ProcessArea, which carries each row from camera colour through exposure and tone into
 * the final space, then blends in the mask.
 */
#include "dng/image/dng_render.h"

#include "dng/foundation/KernelSuite.h"
#include "dng/foundation/dng_exceptions.h"
#include "dng/foundation/dng_spline.h"
#include "dng/foundation/dng_tag_types.h"
#include "dng/foundation/dng_xy_coord.h"
#include "dng/image/dng_host.h"
#include "dng/image/dng_image.h"
#include "dng/image/dng_negative.h"
#include "dng/image/dng_pixel_buffer.h"
#include "dng/image/dng_resample.h"
#include "dng/profile/dng_camera_profile.h"
#include "dng/profile/dng_camera_profile_id.h"
#include "dng/profile/dng_color_space.h"
#include "dng/profile/dng_color_spec.h"
#include "dng/profile/dng_hue_sat_map.h"
#include "dng/profile/dng_tone_curve.h"
#include "dng/profile/dng_tone_curve_acr3_default.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Rounds to the nearest whole value, giving 0 for anything at or below -0.5 and saturating at the
// 32-bit maximum; 1999.6 becomes 2000 and -3 becomes 0.
uint32_t RoundSize(double x) { return x + 0.5 <= 0 ? 0u : uint32_t(std::min(x + 0.5, 4294967295.0)); }

// The bound is a quarter of the 32-bit range, so the buffer's byte size at four bytes per float
// also fits in 32 bits; larger counts throw an overflow.
size_t CheckedBufferCount(uint64_t count) {
    if (count > std::numeric_limits<uint32_t>::max() / 4)
        ThrowOverflow("Arithmetic overflow computing buffer size.");
    return size_t(count);
}

// Hands the kernel suite the map's three division counts and its delta array read as floats.
dng_hue_sat_table_view ViewOf(const dng_hue_sat_map& map) {
    return {map.HueDivisions(), map.SatDivisions(), map.ValDivisions(),
            reinterpret_cast<const float*>(map.GetConstDeltas())};
}

} // namespace

// ---- 1-D functions.

double dng_function_zero_offset::Evaluate(double x) const {
    // Maps black to 0 and 1 to 1 linearly, clamped to [0, 1]; with black 0.1, x = 0.55 gives 0.45
    // / 0.9 = 0.5.
    return std::clamp((x - fBlack) * fScale, 0.0, 1.0);
}

// The toe radius is half of minBlack, capped at 1/16 of the white-minus-black span. fQScale makes
// the quadratic meet the line: at x = black + r the toe gives fQScale * (2r)^2 = slope * r, the
// line's value there. A zero radius gives fQScale 0 and an empty toe range.
dng_function_exposure_ramp::dng_function_exposure_ramp(double white, double black, double minBlack)
    : fSlope(1.0 / (white - black)), fBlack(black), fRadius(std::min(0.5 * minBlack, 0.0625 / fSlope)),
      fQScale(fRadius > 0.0 ? fSlope / (4.0 * fRadius) : 0.0) {}

// With white 1, black 0.02 and minBlack 0.02, the slope is 1/0.98 and the radius 0.01. Values up
// to 0.01 give 0, values from 0.03 follow the line capped at 1, and the quadratic covers the gap.
double dng_function_exposure_ramp::Evaluate(double x) const {
    if (x <= fBlack - fRadius) return 0.0;
    if (x >= fBlack + fRadius) return std::min((x - fBlack) * fSlope, 1.0);
    const double y = x - (fBlack - fRadius);
    return fQScale * y * y;
}

// For negative exposure the slope 2^exposure is below 1. The quadratic above 0.25 matches the
// line's value and slope at 0.25 and reaches 1 at 1. Exposure -1 gives slope 0.5, fA = 8/9 and fB
// = fC = 1/18, so 0.25 maps to 0.125.
dng_function_exposure_tone::dng_function_exposure_tone(double exposure) : fIsNOP(exposure >= 0.0) {
    if (fIsNOP) return;
    fSlope = std::pow(2.0, exposure);
    fA = 16.0 / 9.0 * (1.0 - fSlope);
    fB = fSlope - 0.5 * fA;
    fC = 1.0 - fA - fB;
}

double dng_function_exposure_tone::Evaluate(double x) const {
    if (fIsNOP) return x;
    if (x <= 0.25) return x * fSlope;
    return (fA * x + fB) * x + fC;
}

// Interpolates linearly between entries i and i + 1 of the table at 1024 steps per unit, so up to
// entry 1024 is read. x = 1 gives i = 1023 and f = 1, which is exactly table[1024]. Inputs outside
// [0, 1] extrapolate from the end intervals.
double dng_tone_curve_default_function::Evaluate(double x) const {
    const auto& table = dng_tone_curve_acr3_default::table();
    const float y = float(x) * 1024.0f;
    const int32_t i = std::clamp(int32_t(y), 0, 1023);
    const float f = y - float(i);
    return table[size_t(i)] * (1.0f - f) + table[size_t(i) + 1] * f;
}

const dng_1d_function& dng_tone_curve_default_function::Get() {
    static const dng_tone_curve_default_function instance;
    return instance;
}

// ---- Render settings.

dng_render::dng_render(dng_host& host, const dng_negative& negative)
    : fHost(host), fNegative(negative), fToneCurve(&dng_tone_curve_default_function::Get()),
      fFinalSpace(&dng_space_sRGB::Get()) {
    // A nonzero colorimetric reference turns off the shadow setting and the default curve; a valid
    // profile tone curve below still replaces the identity.
    if (negative.ColorimetricReference() != 0) {
        fShadows = 0.0;
        fToneCurve = &dng_1d_identity::Get();
    }
    // A valid profile curve is solved into a spline that this object owns, and fToneCurve points
    // at it.
    const dng_camera_profile* profile = negative.FindCameraProfile(dng_camera_profile_id(), true);
    if (profile) {
        if (profile->ToneCurve().IsValid()) {
            fProfileToneCurve = std::make_unique<dng_spline_solver>();
            profile->ToneCurve().Solve(*fProfileToneCurve);
            fToneCurve = fProfileToneCurve.get();
        }
        if (profile->DefaultBlackRender() == 1) fShadows = 0.0;
    }
}

dng_render::~dng_render() = default;

// A 4000 x 3000 crop at scale 1 with maximum size 1024 has aspect 1.333, giving width 1024 and
// height 768. A zero maximum means no limit, and the point is returned height first.
dng_point dng_render::FinalSize() const {
    const double w = fNegative.DefaultCropSizeH().AsDouble() * fNegative.DefaultScaleH().AsDouble();
    const double h = fNegative.DefaultCropSizeV().AsDouble() * fNegative.DefaultScaleV().AsDouble();
    uint32_t width = RoundSize(w), height = RoundSize(h);
    if (fMaximumSize && std::max(width, height) > fMaximumSize) {
        const double aspect = w / h;
        if (aspect >= 1.0) {
            width = fMaximumSize;
            height = std::max(1u, RoundSize(fMaximumSize / aspect));
        } else {
            height = fMaximumSize;
            width = std::max(1u, RoundSize(fMaximumSize * aspect));
        }
    }
    // Checked before the narrowing casts, since RoundSize can return up to the 32-bit maximum.
    if (width > INT32_MAX || height > INT32_MAX) ThrowOverflow();
    return dng_point(int32_t(height), int32_t(width));
}

dng_image* dng_render::Render() {
    const dng_image* source = fNegative.Stage3Image();
    if (!source) ThrowProgramError("Rendering needs a stage-3 image");
    const dng_image* mask = fNegative.TransparencyMask();
    // A crop larger than the image never reads beyond it.
    dng_rect srcArea = fNegative.DefaultCropArea() & source->Bounds();
    const dng_point finalSize = FinalSize();
    if (finalSize.v <= 0 || finalSize.h <= 0 || srcArea.IsEmpty()) ThrowProgramError("Empty render");
    if (uint32_t(finalSize.v) > dng_image::kMaxDimension || uint32_t(finalSize.h) > dng_image::kMaxDimension)
        ThrowBadFormat("Rendered image too large");

    std::unique_ptr<dng_image> resampled, resampledMask;
    // dng_point is (v, h), so this compares the crop's height and width with the final size. After
    // resampling, the source is the final-sized image at origin, and the task offset becomes zero.
    if (dng_point(int32_t(srcArea.H()), int32_t(srcArea.W())) != finalSize) {
        const dng_rect finalBounds(finalSize);
        resampled.reset(fHost.CreateImage(finalBounds, source->Planes(), source->PixelType()));
        ResampleImage(fHost, *source, *resampled, srcArea, finalBounds, dng_resample_bicubic::Get());
        if (mask) {
            resampledMask.reset(fHost.CreateImage(finalBounds, mask->Planes(), mask->PixelType()));
            ResampleImage(fHost, *mask, *resampledMask, srcArea, finalBounds, dng_resample_bicubic::Get());
            mask = resampledMask.get();
        }
        source = resampled.get();
        srcArea = finalBounds;
    }

    // A monochrome final space gets one plane; every other space gets three.
    const uint32_t planes = fFinalSpace->IsMonochrome() ? 1 : 3;
    std::unique_ptr<dng_image> result(
        fHost.CreateImage(dng_rect(srcArea.H(), srcArea.W()), planes, fFinalPixelType));
    // The result starts at the origin, and the task reads the source shifted by the crop's
    // top-left corner.
    dng_render_task task(*source, mask, *result, fNegative, *this, srcArea.TL());
    fHost.PerformAreaTask(task, result->Bounds());
    return result.release();
}

// ---- Render task.

dng_render_task::dng_render_task(const dng_image& srcImage, const dng_image* srcMask, dng_image& dstImage,
                                 const dng_negative& negative, const dng_render& params,
                                 const dng_point& srcOffset)
    : dng_filter_task("dng_render_task", srcImage, dstImage), fSrcMask(srcMask), fNegative(negative),
      fParams(params), fSrcOffset(srcOffset) {
    // The filter task hands both buffers to ProcessArea as floats, whatever the images store.
    fSrcPixelType = ttFloat;
    fDstPixelType = ttFloat;
}

dng_render_task::~dng_render_task() {
    fMaskBuffers.clear();
    fRowBuffers.clear();
}

// Each destination area maps to the same-sized source area moved by the crop offset.
dng_rect dng_render_task::SrcArea(const dng_rect& dstArea) {
    return dng_rect(dstArea.t + fSrcOffset.v, dstArea.l + fSrcOffset.h, dstArea.b + fSrcOffset.v,
                    dstArea.r + fSrcOffset.h);
}

void dng_render_task::Start(uint32_t threadCount, const dng_rect& dstArea, const dng_point& tileSize,
                            dng_memory_allocator* allocator, dng_abort_sniffer* sniffer) {
    dng_filter_task::Start(threadCount, dstArea, tileSize, allocator, sniffer);
    // Without an allocator, the tables come from the default allocator.
    dng_memory_allocator& a = allocator ? *allocator : gDefaultDNGMemoryAllocator;
    const dng_camera_profile_id noProfile;

    // Stage-3 black is on a 16-bit scale; ProcessArea tests the same condition before using this
    // table.
    if (fNegative.Stage3BlackLevel() != 0)
        fZeroOffsetRamp.Initialize(a, dng_function_zero_offset(fNegative.Stage3BlackLevel() / 65535.0));

    // Colour setup runs only for multi-channel negatives. White comes from an explicit setting
    // (both coordinates positive), else the camera neutral, else the camera white xy, else the
    // fixed coordinate.
    if (fNegative.ColorChannels() > 1) {
        std::unique_ptr<dng_color_spec> spec(fNegative.MakeColorSpec(noProfile));
        dng_xy_coord white(0.3324, 0.3474);
        if (fParams.WhiteX() > 0.0 && fParams.WhiteY() > 0.0) {
            white = dng_xy_coord(fParams.WhiteX(), fParams.WhiteY());
        } else if (fNegative.HasCameraNeutral()) {
            white = spec->NeutralToXY(fNegative.CameraNeutral());
        } else if (fNegative.HasCameraWhiteXY()) {
            fNegative.CameraWhiteXY(white.x, white.y);
        }
        spec->SetWhiteXY(white);
        fCameraWhite = spec->CameraWhite();
        fCameraToRGB = dng_space_ProPhoto::Get().MatrixFromPCS() * spec->CameraToPCS();
        if (const dng_camera_profile* profile = fNegative.FindCameraProfile(noProfile, true)) {
            fHueSatMap.reset(profile->HueSatMapForWhite(spec->WhiteXY()));
            const dng_hue_sat_map& look = profile->LookTable();
            // The look table is used only when its hue and value divisions are nonzero, it has
            // more than one saturation division, and it reports valid.
            if (look.HueDivisions() != 0 && look.SatDivisions() > 1 && look.ValDivisions() != 0 &&
                look.IsValid())
                fLookTable = std::make_unique<dng_hue_sat_map>(look);
            if (profile->HueSatMapEncoding() != 0)
                dng_hue_sat_map::BuildMapEncodingTables(a, profile->HueSatMapEncoding(), fHueSatEncode,
                                                        fHueSatDecode, false);
            if (profile->LookTableEncoding() != 0)
                dng_hue_sat_map::BuildMapEncodingTables(a, profile->LookTableEncoding(), fLookEncode,
                                                        fLookDecode, false);
        }
    }

    // Exposure is in stops, with the gain removed as log2. Only positive exposure lowers white: +1
    // stop gives 0.5, so input 0.5 reaches 1. Black is shadows * shadowScale * gain / 1000, kept
    // below white; shadows 5 with scale and gain 1 gives 0.005.
    const double gain = fNegative.Stage3Gain();
    const double exposure = fParams.Exposure() + fNegative.TotalBaselineExposure(noProfile) - std::log2(gain);
    const double white = 1.0 / std::pow(2.0, std::max(0.0, exposure));
    const double black = std::min(fParams.Shadows() * fNegative.ShadowScale() * gain * 0.001, 0.99 * white);
    fExposureRamp.Initialize(a, dng_function_exposure_ramp(white, black, black));

    const dng_function_exposure_tone exposureTone(exposure);
    // The exposure tone handles negative exposure and is combined with the tone curve into one
    // table.
    fToneTable.Initialize(a, dng_1d_concatenate(exposureTone, fParams.ToneCurve()));

    const dng_color_space& final = fParams.FinalSpace();
    fRGBtoFinal = final.MatrixFromPCS() * dng_space_ProPhoto::Get().MatrixToPCS();
    fEncodeGamma.Initialize(a, final.GammaFunction());

    // Each thread gets one row buffer for three planes of tile width. The mask buffer holds a
    // whole tile, because the mask is read once per area.
    const uint64_t rowFloats = uint64_t(tileSize.h) * 3;
    fRowBuffers.assign(threadCount, std::vector<float>(CheckedBufferCount(rowFloats)));
    if (fSrcMask)
        fMaskBuffers.assign(threadCount,
                            std::vector<float>(CheckedBufferCount(uint64_t(tileSize.h) * tileSize.v)));
}

void dng_render_task::ProcessArea(uint32_t threadIndex, dng_pixel_buffer& src, dng_pixel_buffer& dst) {
    const dng_rect& srcArea = src.area;
    const dng_rect& dstArea = dst.area;
    const uint32_t count = srcArea.W();
    const uint32_t srcPlanes = src.planes;
    float* rowR = fRowBuffers[threadIndex].data();
    float* rowG = rowR + count;
    float* rowB = rowG + count;
    const KernelSuite& k = gKernelSuite;

    dng_pixel_buffer maskBuffer;
    if (fSrcMask) {
        maskBuffer = dng_pixel_buffer(srcArea, 0, 1, ttFloat, dng_pixel_buffer::interleaved,
                                      fMaskBuffers[threadIndex].data());
        fSrcMask->Get(maskBuffer);
    }

    for (int32_t srcRow = srcArea.t; srcRow < srcArea.b; ++srcRow) {
        // The black offset is removed in place in the source buffer, before colour conversion.
        if (fNegative.Stage3BlackLevel() != 0)
            for (uint32_t p = 0; p < srcPlanes; ++p) {
                float* s = src.DirtyPixelAs<float>(srcRow, srcArea.l, src.plane + p);
                k.SuiteTable1D(s, s, count, fZeroOffsetRamp);
            }
        auto plane = [&](uint32_t p) { return src.ConstPixelAs<float>(srcRow, srcArea.l, src.plane + p); };
        // A single plane is copied into all three rows, so monochrome skips the matrix and hue/sat
        // map but passes through the same exposure, look and tone steps.
        if (srcPlanes == 1) {
            k.SuiteCopyBytes(plane(0), rowR, count * 4);
            k.SuiteCopyBytes(plane(0), rowG, count * 4);
            k.SuiteCopyBytes(plane(0), rowB, count * 4);
        } else {
            if (srcPlanes == 3)
                k.SuiteCameraToRGB3(plane(0), plane(1), plane(2), rowR, rowG, rowB, count, fCameraWhite,
                                    fCameraToRGB);
            else
                k.SuiteCameraToRGB4(plane(0), plane(1), plane(2), plane(3), rowR, rowG, rowB, count,
                                    fCameraWhite, fCameraToRGB);
            // The profile's hue/sat map acts before the exposure ramp; the look table acts after
            // it.
            if (fHueSatMap)
                k.SuiteHueSatMap(rowR, rowG, rowB, rowR, rowG, rowB, count, ViewOf(*fHueSatMap),
                                 fHueSatEncode.get(), fHueSatDecode.get());
        }
        k.SuiteTable1D(rowR, rowR, count, fExposureRamp);
        k.SuiteTable1D(rowG, rowG, count, fExposureRamp);
        k.SuiteTable1D(rowB, rowB, count, fExposureRamp);
        if (fLookTable)
            k.SuiteHueSatMap(rowR, rowG, rowB, rowR, rowG, rowB, count, ViewOf(*fLookTable),
                             fLookEncode.get(), fLookDecode.get());
        k.SuiteRGBTone(rowR, rowG, rowB, rowR, rowG, rowB, count, fToneTable);

        // Source and destination rows differ by a constant: the crop offset.
        const int32_t dstRow = srcRow + (dstArea.t - srcArea.t);
        if (dst.planes == 1) {
            float* d = dst.DirtyPixelAs<float>(dstRow, dstArea.l, dst.plane);
            k.SuiteRGBToGray(rowR, rowG, rowB, d, count, fRGBtoFinal);
            k.SuiteTable1D(d, d, count, fEncodeGamma);
        } else {
            float* d0 = dst.DirtyPixelAs<float>(dstRow, dstArea.l, dst.plane);
            float* d1 = dst.DirtyPixelAs<float>(dstRow, dstArea.l, dst.plane + 1);
            float* d2 = dst.DirtyPixelAs<float>(dstRow, dstArea.l, dst.plane + 2);
            k.SuiteRGBToRGB(rowR, rowG, rowB, d0, d1, d2, count, fRGBtoFinal);
            k.SuiteTable1D(d0, d0, count, fEncodeGamma);
            k.SuiteTable1D(d1, d1, count, fEncodeGamma);
            k.SuiteTable1D(d2, d2, count, fEncodeGamma);
        }
        // The mask blends toward white: d becomes 1 - (1 - d) * m. With m = 0 the result is 1,
        // with m = 1 it is unchanged, and d = 0.2 with m = 0.5 gives 0.6.
        if (fSrcMask) {
            const float* m = maskBuffer.ConstPixelAs<float>(srcRow, srcArea.l, 0);
            for (uint32_t p = 0; p < dst.planes; ++p) {
                float* d = dst.DirtyPixelAs<float>(dstRow, dstArea.l, dst.plane + p);
                for (uint32_t i = 0; i < count; ++i)
                    d[i] = 1.0f - (1.0f - d[i]) * m[i];
            }
        }
    }
}
