// The builds of the stage-2 (linear) and stage-3 (full colour) images, and the choice of the
// stage the DNG writer stores as raw.
#include "dng/image/dng_negative.h"

#include "dng/foundation/dng_exceptions.h"
#include "dng/foundation/dng_tag_types.h"
#include "dng/image/dng_host.h"
#include "dng/image/dng_image.h"
#include "dng/image/dng_linearization_info.h"
#include "dng/image/dng_mosaic_info.h"

#include <cmath>

namespace {

// DNG version 1.4 packed one byte per part, in the form SaveDNGVersion is compared against.
constexpr uint32_t kVersion1_4 = 0x01040000;

// A null image gives a null pointer instead of a clone.
std::unique_ptr<dng_image> CloneOf(const dng_image* image) {
    return image ? std::unique_ptr<dng_image>(image->Clone()) : nullptr;
}

// A list the writer must store as it is rather than apply ahead of time.
bool Forced(const dng_opcode_list& list) { return list.AlwaysApply(); }

} // namespace

// True only when saving at a nonzero version below 1.4 a float stage-2 image from a raw stage
// later than after list 1.
bool dng_negative::NeedDefloatStage2(dng_host& host) const {
    const uint32_t version = host.SaveDNGVersion();
    return fStage2Image && fStage2Image->PixelType() == ttFloat &&
           fRawImageStage > rawImageStagePostOpcode1 && version != 0 && version < kVersion1_4;
}

// Always throws, so reaching it with NeedDefloatStage2 true ends the build.
void dng_negative::DefloatStage2(dng_host&) { ThrowNotYetImplemented("dng_negative::DefloatStage2"); }

// With a nonzero save version, chooses the stage stored as raw, then applies list 1, linearizes
// and applies list 2, cloning the image, mask and depth map at the chosen stage; lists applied
// before that stage are cleared.
void dng_negative::BuildStage2Image(dng_host& host) {
    const uint32_t version = host.SaveDNGVersion();
    if (version != 0) {
        // Checked in priority order: a mask below 1.4, list 3 needing a newer version for its
        // required opcodes, a forced list 3 or a nonzero preferred size all store the image after
        // list 3; e.g. version 1.3 with a mask gives post-opcode-3.
        if ((fTransparencyMask && version < kVersion1_4) || version < fOpcodeList3.MinVersion(false) ||
            Forced(fOpcodeList3) || host.PreferredSize() != 0) {
            fRawImageStage = rawImageStagePostOpcode3;
        } else if (host.SaveLinearDNG(*this)) {
            fRawImageStage =
                version < fOpcodeList3.MinVersion(true) ? rawImageStagePostOpcode3 : rawImageStagePreOpcode3;
        } else if (version < fOpcodeList2.MinVersion(false) || Forced(fOpcodeList2)) {
            fRawImageStage = rawImageStagePostOpcode2;
        } else {
            fRawImageStage = (version < fOpcodeList1.MinVersion(false) || Forced(fOpcodeList1))
                                 ? rawImageStagePostOpcode1
                                 : rawImageStagePreOpcode1;
            // Float raw data needs a 1.4 reader; older ones get the linearized image.
            if (fStage1Image && fStage1Image->PixelType() == ttFloat && version < kVersion1_4)
                fRawImageStage = rawImageStagePostOpcode2;
        }
        // Once the stored stage is past the untouched stage-1 data, the alternative size is
        // switched off and its size reset to 0.
        if (fRawImageStage > rawImageStagePreOpcode1 && host.UseAlternativeSize()) {
            host.SetUseAlternativeSize(false);
            host.SetAlternativePreferredSize(0);
        }
    }

    auto keepRawCopies = [&](const dng_image* image) {
        fRawImage = CloneOf(image);
        if (fTransparencyMask) fRawTransparencyMask = CloneOf(fTransparencyMask.get());
        if (fDepthMap) fRawDepthMap = CloneOf(fDepthMap.get());
    };

    // At any later stage the stored digests, raw JPEG and float bit depth no longer describe the
    // data that will be stored, so they are cleared.
    if (fRawImageStage != rawImageStagePreOpcode1) {
        ClearRawImageDigest();
        ClearRawJPEGImageDigest();
        ClearRawJPEGImage();
        fRawFloatBitDepth = 0;
    } else {
        keepRawCopies(fStage1Image.get());
    }

    if (!fStage1Image) ThrowProgramError("No stage-1 image to build from");
    // The list may replace the stage-1 image held in the slot.
    host.ApplyOpcodeList(fOpcodeList1, *this, fStage1Image);

    if (fRawImageStage > rawImageStagePreOpcode1) {
        fOpcodeList1.Clear();
        if (fRawImageStage == rawImageStagePostOpcode1) keepRawCopies(fStage1Image.get());
    }

    // Prepare has to run before Linearize, which reads fStage1Image; stage 1 is released right
    // after.
    NeededLinearizationInfo().Prepare(host, *this);
    Linearize(host);
    fStage1Image.reset();
    // Linearization info is kept only when the stored raw image precedes list 2.
    if (fRawImageStage >= rawImageStagePostOpcode2) fLinearizationInfo.reset();

    host.ApplyOpcodeList(fOpcodeList2, *this, fStage2Image);
    if (fRawImageStage >= rawImageStagePostOpcode2) fOpcodeList2.Clear();

    PostLinearizeHook(host);
    if (NeedDefloatStage2(host)) DefloatStage2(host);

    // The stored image is stage 2, so its black level is taken from the stage-3 black level.
    if (fRawImageStage == rawImageStagePostOpcode2) {
        keepRawCopies(fStage2Image.get());
        fRawImageBlackLevel = fStage3BlackLevel;
    }
}

// Stage 2 covers the active area with its origin at 0,0; 32-bit integer and float sources become
// float, all others 16-bit.
void dng_negative::Linearize(dng_host& host) {
    dng_linearization_info& info = NeededLinearizationInfo();
    const dng_rect& active = info.fActiveArea;
    const uint32_t srcType = fStage1Image->PixelType();
    const uint32_t dstType = srcType == ttLong || srcType == ttFloat ? ttFloat : ttShort;
    fStage2Image.reset(host.CreateImage(dng_rect(active.H(), active.W()), fStage1Image->Planes(), dstType));
    // A copy that changes nothing would cost a whole image of memory traffic: stage 1 is let go
    // right after, so it becomes stage 2 (its untouched replacement is freed).
    if (!info.Linearize(host, *this, *fStage1Image, *fStage2Image)) fStage2Image = std::move(fStage1Image);
}

// Builds stage 3 from stage 2, and when the stored raw image is stage 3, rescales the crop to its
// pixels, clones it, then applies list 3.
void dng_negative::BuildStage3Image(dng_host& host, int32_t srcPlane) {
    if (fMosaicInfo) fMosaicInfo->PrepareFromNegative(host, *this);
    DoBuildStage3(host, srcPlane, nullptr);
    if (!host.KeepStage2()) fStage2Image.reset();

    if (fRawImageStage >= rawImageStagePreOpcode3) {
        if (!host.KeepStage2()) fMosaicInfo.reset();
        // The raw image written is stage 3, so the crop is expressed in its pixels.
        if (fRawToFullScaleH > 1.0) {
            const uint32_t e = uint32_t(std::floor(fRawToFullScaleH + 0.5));
            fDefaultCropSizeH.n *= e;
            fDefaultCropOriginH.n *= e;
            fDefaultScaleH.d *= e;
            fRawToFullScaleH /= e;
        }
        if (fRawToFullScaleV > 1.0) {
            const uint32_t e = uint32_t(std::floor(fRawToFullScaleV + 0.5));
            fDefaultCropSizeV.n *= e;
            fDefaultCropOriginV.n *= e;
            fDefaultScaleV.d *= e;
            fRawToFullScaleV /= e;
        }
    }

    // Resized before list 3 so the cloned raw mask matches stage 3, and again after since list 3
    // may change stage 3's size.
    ResizeTransparencyMask(host, false);

    if (fRawImageStage == rawImageStagePreOpcode3) {
        fRawImage = CloneOf(fStage3Image.get());
        fRawImageBlackLevel = fStage3BlackLevel;
        if (fTransparencyMask) fRawTransparencyMask = CloneOf(fTransparencyMask.get());
        if (fDepthMap) fRawDepthMap = CloneOf(fDepthMap.get());
    }

    host.ApplyOpcodeList(fOpcodeList3, *this, fStage3Image);
    if (fRawImageStage > rawImageStagePreOpcode3 && !host.KeepStage2()) fOpcodeList3.Clear();

    ResizeTransparencyMask(host, false);
    ResizeDepthMap(host);
    // Set from the image left after list 3.
    fFloatingPoint = fStage3Image && fStage3Image->PixelType() == ttFloat;
}

// A multi-plane colour filter array with no chosen plane is merged, any other one interpolated,
// and the size ratios recorded; without a colour filter array, stage 2 becomes stage 3 as it is
// and the ratios are not set.
void dng_negative::DoBuildStage3(dng_host& host, int32_t srcPlane, std::vector<dng_matrix>* scaleMatrices) {
    if (!fStage2Image) ThrowProgramError("No stage-2 image to build from");
    if (fMosaicInfo && fMosaicInfo->IsColorFilterArray()) {
        if (srcPlane < 0 && fStage2Image->Planes() > 1)
            MergeStage3(host, scaleMatrices);
        else
            InterpolateStage3(host, srcPlane, scaleMatrices);
        fRawToFullScaleH = double(fStage3Image->Width()) / fStage2Image->Width();
        fRawToFullScaleV = double(fStage3Image->Height()) / fStage2Image->Height();
        return;
    }
    fStage3Image = std::move(fStage2Image);
}

void dng_negative::InterpolateStage3(dng_host& host, int32_t srcPlane,
                                     std::vector<dng_matrix>* scaleMatrices) {
    dng_mosaic_info& info = *fMosaicInfo;
    // The alternative size wins only when enabled and nonzero; any downscale other than 1 x 1
    // marks the negative a preview.
    const uint32_t preferred = host.UseAlternativeSize() && host.AlternativePreferredSize() != 0
                                   ? host.AlternativePreferredSize()
                                   : host.PreferredSize();
    const dng_point downScale = info.DownScaleFactor(host.MinimumSize(), preferred, host.CropFactor());
    if (downScale != dng_point(1, 1)) SetIsPreview(true);
    const dng_point size = info.DestinationSize(downScale);
    if (size.v <= 0 || size.h <= 0) ThrowBadFormat("No stage-3 size for this mosaic");
    fStage3Image.reset(host.CreateImage(dng_rect(size), info.fColorPlanes, fStage2Image->PixelType()));
    // A negative or out-of-range source plane falls back to plane 0.
    if (srcPlane < 0 || uint32_t(srcPlane) >= fStage2Image->Planes()) srcPlane = 0;
    info.Interpolate(host, *this, *fStage2Image, *fStage3Image, downScale, uint32_t(srcPlane), scaleMatrices);
}

// Interpolates from plane 0 and sets the stage-3 gain to 2 raised to the baseline exposure, e.g.
// 1.0 gives 2.0.
void dng_negative::MergeStage3(dng_host& host, std::vector<dng_matrix>* scaleMatrices) {
    InterpolateStage3(host, 0, scaleMatrices);
    fStage3Gain = std::pow(2.0, BaselineExposure());
}

// Nothing is done when the bounds already match and either the mask is 8-bit or no conversion is
// asked for; otherwise the mask is resampled to stage 3's bounds. The raw mask bit depth becomes 0
// with no raw mask copy, 8 after a conversion, and is otherwise unchanged.
void dng_negative::ResizeTransparencyMask(dng_host& host, bool convertTo8Bit) {
    if (!fTransparencyMask || !fStage3Image) return;
    const dng_rect bounds = fStage3Image->Bounds();
    if (fTransparencyMask->Bounds() == bounds && (fTransparencyMask->PixelType() == ttByte || !convertTo8Bit))
        return;
    std::unique_ptr<dng_image> resized(
        host.CreateImage(bounds, 1, convertTo8Bit ? uint32_t(ttByte) : fTransparencyMask->PixelType()));
    host.ResampleInto(*fTransparencyMask, *resized);
    fTransparencyMask = std::move(resized);
    if (!fRawTransparencyMask)
        fRawTransparencyMaskBitDepth = 0;
    else if (convertTo8Bit)
        fRawTransparencyMaskBitDepth = 8;
}

void dng_negative::ResizeDepthMap(dng_host& host) {
    if (!fDepthMap || !fStage3Image || fDepthMap->Bounds() == fStage3Image->Bounds()) return;
    const dng_rect bounds = fStage3Image->Bounds();
    // The pre-resize depth map is kept as the raw one only when there is none yet and it has fewer
    // pixels than stage 3; 64-bit products keep the area comparison from overflowing.
    if (!fRawDepthMap &&
        uint64_t(fDepthMap->Width()) * fDepthMap->Height() < uint64_t(bounds.W()) * bounds.H())
        fRawDepthMap = CloneOf(fDepthMap.get());
    std::unique_ptr<dng_image> resized(host.CreateImage(bounds, 1, fDepthMap->PixelType()));
    host.ResampleInto(*fDepthMap, *resized);
    fDepthMap = std::move(resized);
}
