/*
 * Holds one raw image's metadata and images: camera profiles, calibration, balance and neutral
 * vectors, crop geometry, level and mosaic descriptions, and the raw and staged images. Make
 * constructs and initializes an instance. The linearization and mosaic descriptions are created
 * lazily through the Needed accessors, which call the overridable Make factories. Profile lookup
 * falls back in stages: name and fingerprint, then name, then fingerprint, then the newest version
 * of the base name, then optionally the first profile. Double values are rounded to millionths, so
 * they convert to rationals over 1,000,000 without loss.
 */
#include "dng/image/dng_negative.h"

#include "dng/foundation/dng_exceptions.h"
#include "dng/foundation/dng_memory.h"
#include "dng/foundation/dng_rational.h"
#include "dng/foundation/dng_tag_types.h"
#include "dng/image/dng_host.h"
#include "dng/image/dng_image.h"
#include "dng/image/dng_jpeg_image.h"
#include "dng/image/dng_linearization_info.h"
#include "dng/image/dng_mosaic_info.h"
#include "dng/profile/dng_camera_profile.h"
#include "dng/profile/dng_color_spec.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr double kMillionths = 1000000.0;

// Rounds to six decimal places; for example, 0.1234567 becomes 0.123457.
double RoundToMillionths(double x) { return std::round(x * kMillionths) / kMillionths; }

dng_urational Millionths(double x) {
    dng_urational r;
    r.SetDouble(x, uint32_t(kMillionths));
    return r;
}

// v / divisor in millionths; empty unless the divisor is positive.
dng_vector Normalized(const dng_vector& v, double divisor) {
    // A non-positive or NaN divisor yields an empty vector instead of infinities.
    if (!(divisor > 0.0)) return dng_vector();
    dng_vector result = v;
    for (uint32_t i = 0; i < result.Count(); ++i)
        result[i] = RoundToMillionths(result[i] / divisor);
    return result;
}

// Half away from zero, saturating at the 32-bit range.
int32_t RoundInt32(double x) { return dng_clamped_int32(std::round(x)); }

// x + 0.5 truncated, never below 0.
uint32_t RoundedSize(double x) { return dng_clamped_uint32(x + 0.5); }

// A scaled crop edge that starts at `origin` with `size` moved back inside [0, limit).
void KeepInside(int32_t& origin, int32_t size, int32_t limit) {
    // Only an overrun of the far edge moves the origin. For example, origin 10 with size 100 and
    // limit 105 becomes 5.
    if (origin + size > limit) origin = limit - size;
}
} // namespace

dng_negative* dng_negative::Make(dng_host& host) {
    // The unique_ptr deletes the negative if Initialize throws; release then hands ownership to
    // the caller.
    std::unique_ptr<dng_negative> negative(dng_guard_allocation([&] { return new dng_negative(host); }));
    negative->Initialize();
    return negative.release();
}

dng_negative::dng_negative(dng_host& host) : fAllocator(host.Allocator()), fMetadata(host) {}

dng_negative::~dng_negative() = default;

// ---- Profiles.

void dng_negative::AddProfile(std::unique_ptr<dng_camera_profile> profile) {
    // A null profile is ignored, and an unnamed one gets the name "Embedded".
    if (!profile) return;
    if (profile->Name().IsEmpty()) profile->SetName("Embedded");
    // A profile added again under its own name replaces the one made before it had a name.
    if (!fCameraProfiles.empty() && fCameraProfiles.front()->Name().Matches("Embedded", true) &&
        *fCameraProfiles.front() == *profile)
        fCameraProfiles.erase(fCameraProfiles.begin());
    // A profile with equal contents and the same name is removed, so the new copy ends up last in
    // the list.
    const auto same = std::find_if(fCameraProfiles.begin(), fCameraProfiles.end(), [&](const auto& p) {
        return *p == *profile && p->Name() == profile->Name();
    });
    if (same != fCameraProfiles.end()) fCameraProfiles.erase(same);
    dng_guard_allocation([&] { fCameraProfiles.push_back(std::move(profile)); });
}

const dng_camera_profile* dng_negative::FindCameraProfile(const dng_camera_profile_id& id,
                                                          bool useDefaultIfNoMatch) const {
    // With no profiles the result is null, even when a default was asked for.
    if (fCameraProfiles.empty()) return nullptr;
    const dng_string& name = id.Name();
    const dng_fingerprint& fingerprint = id.Fingerprint();
    const auto first = [&](auto matches) -> dng_camera_profile* {
        for (const auto& p : fCameraProfiles)
            if (matches(*p)) return p.get();
        return nullptr;
    };
    // Exact matches are tried first, then name alone, then fingerprint alone, each returning the
    // earliest profile that matches.
    if (name.NotEmpty() && fingerprint.IsValid())
        if (auto* p = first(
                [&](dng_camera_profile& p) { return p.Name() == name && p.Fingerprint() == fingerprint; }))
            return p;
    if (name.NotEmpty())
        if (auto* p = first([&](dng_camera_profile& p) { return p.Name() == name; })) return p;
    if (fingerprint.IsValid())
        if (auto* p = first([&](dng_camera_profile& p) { return p.Fingerprint() == fingerprint; })) return p;
    if (name.NotEmpty()) {
        // The newest version of the same base name.
        dng_string baseName;
        int32_t version = 0;
        dng_camera_profile::SplitProfileName(name, baseName, version);
        const dng_camera_profile* best = nullptr;
        int32_t bestVersion = 0;
        for (const auto& p : fCameraProfiles) {
            if (!p->Name().StartsWith(baseName.Get(), false)) continue;
            dng_string testBase;
            int32_t testVersion = 0;
            dng_camera_profile::SplitProfileName(p->Name(), testBase, testVersion);
            // Versions must be strictly greater to replace the current best, so the earliest
            // profile wins among equal versions.
            if (!best || testVersion > bestVersion) {
                best = p.get();
                bestVersion = testVersion;
            }
        }
        if (best) return best;
    }
    return useDefaultIfNoMatch ? fCameraProfiles.front().get() : nullptr;
}

// A profile marked as preferred wins. Otherwise the first with an embed policy of at most 3, other
// than 2, is chosen, and failing that the first profile.
const dng_camera_profile* dng_negative::ProfileToEmbed() const {
    if (fCameraProfiles.empty()) return nullptr;
    for (const auto& p : fCameraProfiles)
        if (p->WasPreferredForEmbedding()) return p.get();
    // Policy 2 forbids embedding.
    for (const auto& p : fCameraProfiles)
        if (p->EmbedPolicy() <= 3 && p->EmbedPolicy() != 2) return p.get();
    return fCameraProfiles.front().get();
}

dng_color_spec* dng_negative::MakeColorSpec(const dng_camera_profile_id& id) const {
    // The camera description copies the channel count, calibrations, signature and analog balance.
    // The profile is looked up with the default allowed, so it is null only when no profiles
    // exist.
    dng_color_spec_camera camera;
    camera.channels = fColorChannels;
    camera.calibrationSignature = fCameraCalibrationSignature;
    camera.cameraCalibration1 = fCameraCalibration1;
    camera.cameraCalibration2 = fCameraCalibration2;
    camera.analogBalance = fAnalogBalance;
    const dng_camera_profile* profile = FindCameraProfile(id, true);
    return dng_guard_allocation([&] { return new dng_color_spec(camera, profile); });
}

double dng_negative::TotalBaselineExposure(const dng_camera_profile_id& id) const {
    // The profile's offset is added only when some profile is found.
    double total = BaselineExposure();
    if (const dng_camera_profile* profile = FindCameraProfile(id, true))
        total += profile->BaselineExposureOffset().AsDouble();
    return total;
}

bool dng_negative::MakeFourColorBayer() {
    // Conversion needs three channels and mosaic info whose SplitGreen agrees. The base SplitGreen
    // always answers false.
    if (fColorChannels != 3 || !fMosaicInfo || !fMosaicInfo->SplitGreen()) return false;
    fColorChannels = 4;
    if (fCameraNeutral.Count() == 3) {
        dng_vector neutral(4);
        for (uint32_t i = 0; i < 3; ++i)
            neutral[i] = fCameraNeutral[i];
        // The fourth neutral entry repeats the green one.
        neutral[3] = fCameraNeutral[1];
        fCameraNeutral = neutral;
    }
    // The calibrations and their signature are cleared along with the change of channel count.
    fCameraCalibration1.Clear();
    fCameraCalibration2.Clear();
    fCameraCalibrationSignature.Clear();
    for (auto& p : fCameraProfiles)
        p->SetFourColorBayer();
    return true;
}

void dng_negative::UnsupportedStep() { ThrowNotYetImplemented(); }

std::unique_ptr<dng_linearization_info> dng_negative::MakeLinearizationInfo() {
    return std::unique_ptr<dng_linearization_info>(
        dng_guard_allocation([] { return new dng_linearization_info; }));
}

std::unique_ptr<dng_mosaic_info> dng_negative::MakeMosaicInfo() {
    return std::unique_ptr<dng_mosaic_info>(dng_guard_allocation([] { return new dng_mosaic_info; }));
}

// ---- Geometry.

void dng_negative::SetDefaultUserCrop(const dng_urational& t, const dng_urational& l, const dng_urational& b,
                                      const dng_urational& r) {
    fDefaultUserCropT = t;
    fDefaultUserCropL = l;
    fDefaultUserCropB = b;
    fDefaultUserCropR = r;
}

bool dng_negative::HasDefaultUserCrop() const {
    // The full-frame default crop is (0, 0, 1, 1), so any other edge counts as a user crop.
    return fDefaultUserCropT.AsDouble() != 0.0 || fDefaultUserCropL.AsDouble() != 0.0 ||
           fDefaultUserCropB.AsDouble() != 1.0 || fDefaultUserCropR.AsDouble() != 1.0;
}

dng_rect dng_negative::DefaultCropArea() const {
    // Crop origin and size are scaled by the raw-to-full factors and rounded; for example, an
    // origin of 8.5 at scale 2 becomes 17. With a stage-3 image, origins that overrun its edges
    // are pulled back.
    int32_t originH = RoundInt32(fDefaultCropOriginH.AsDouble() * fRawToFullScaleH);
    int32_t originV = RoundInt32(fDefaultCropOriginV.AsDouble() * fRawToFullScaleV);
    const int32_t sizeH = RoundInt32(fDefaultCropSizeH.AsDouble() * fRawToFullScaleH);
    const int32_t sizeV = RoundInt32(fDefaultCropSizeV.AsDouble() * fRawToFullScaleV);
    if (fStage3Image) {
        KeepInside(originV, sizeV, int32_t(fStage3Image->Height()));
        KeepInside(originH, sizeH, int32_t(fStage3Image->Width()));
    }
    return dng_rect(originV, originH, originV + sizeV, originH + sizeH);
}

uint32_t dng_negative::DefaultFinalWidth() const {
    // Crop size times the default scale, rounded; for example, 4000 × 1.0 gives 4000.
    return RoundedSize(fDefaultCropSizeH.AsDouble() * fDefaultScaleH.AsDouble());
}

uint32_t dng_negative::DefaultFinalHeight() const {
    return RoundedSize(fDefaultCropSizeV.AsDouble() * fDefaultScaleV.AsDouble());
}

uint32_t dng_negative::BestQualityFinalWidth() const {
    return RoundedSize(fDefaultCropSizeH.AsDouble() *
                       (fBestQualityScale.AsDouble() * fDefaultScaleH.AsDouble()));
}

double dng_negative::FinalHeightPerCropWidth() const {
    const double width = fDefaultCropSizeH.AsDouble() * fDefaultScaleH.AsDouble();
    const double height = fDefaultCropSizeV.AsDouble() * fDefaultScaleV.AsDouble();
    // A zero or negative width gives 1 rather than dividing by zero.
    return width > 0.0 ? height / width : 1.0;
}

uint32_t dng_negative::BestQualityFinalHeight() const {
    // Height comes from the width and the final aspect ratio. For example, a 4000 × 3000 crop at
    // best-quality scale 1.5 gives a width of 6000 and a height of 6000 × 0.75 = 4500.
    return RoundedSize(double(BestQualityFinalWidth()) * FinalHeightPerCropWidth());
}

// ---- Exposure hints and colour.

void dng_negative::SetShadowScale(const dng_urational& scale) {
    // A zero denominator is ignored, and only scales in (0, 1] are stored.
    if (scale.d == 0) return;
    const double s = scale.AsDouble();
    if (s > 0.0 && s <= 1.0) fShadowScale = scale;
}

void dng_negative::SetAnalogBalance(const dng_vector& balance) {
    // The balance is divided by its smallest entry, so that entry becomes 1; for example, (2, 4,
    // 8) becomes (1, 2, 4).
    fAnalogBalance = Normalized(balance, balance.NotEmpty() ? balance.MinEntry() : 0.0);
}

double dng_negative::AnalogBalance(uint32_t channel) const {
    // Channels past the stored vector read as a neutral 1.0.
    return channel < fAnalogBalance.Count() ? fAnalogBalance[channel] : 1.0;
}

dng_urational dng_negative::AnalogBalanceR(uint32_t channel) const {
    return Millionths(AnalogBalance(channel));
}

void dng_negative::SetCameraNeutral(const dng_vector& neutral) {
    // The neutral is divided by its largest entry; for example, (2, 4, 1) becomes (0.5, 1, 0.25).
    fCameraNeutral = Normalized(neutral, neutral.NotEmpty() ? neutral.MaxEntry() : 0.0);
}

dng_urational dng_negative::CameraNeutralR(uint32_t channel) const {
    // Channels past the stored vector read as 0.
    return Millionths(channel < fCameraNeutral.Count() ? fCameraNeutral[channel] : 0.0);
}

void dng_negative::SetCameraWhiteXY(double x, double y) {
    // Both coordinates must be positive; otherwise both are stored as 0.
    if (x > 0.0 && y > 0.0) {
        fCameraWhiteX = RoundToMillionths(x);
        fCameraWhiteY = RoundToMillionths(y);
    } else {
        fCameraWhiteX = 0.0;
        fCameraWhiteY = 0.0;
    }
}

void dng_negative::GetCameraWhiteXY(dng_urational& x, dng_urational& y) const {
    x = Millionths(fCameraWhiteX);
    y = Millionths(fCameraWhiteY);
}

void dng_negative::SetOriginalRawFileData(std::unique_ptr<dng_memory_block> data) {
    fOriginalRawFileData = std::move(data);
}

uint32_t dng_negative::PrivateLength() const { return fDNGPrivateData ? fDNGPrivateData->LogicalSize() : 0; }

// ---- Levels and mosaic.

dng_linearization_info& dng_negative::NeededLinearizationInfo() {
    // Created on first use, so every level setter works without a prior explicit allocation.
    if (!fLinearizationInfo) fLinearizationInfo = MakeLinearizationInfo();
    return *fLinearizationInfo;
}

void dng_negative::ClearLinearizationInfo() { fLinearizationInfo.reset(); }

void dng_negative::SetActiveArea(const dng_rect& area) { NeededLinearizationInfo().fActiveArea = area; }

void dng_negative::SetWhiteLevel(uint32_t white, int32_t plane) {
    dng_linearization_info& info = NeededLinearizationInfo();
    // A negative plane sets every plane; a plane past kMaxPlanes is ignored.
    if (plane < 0) {
        std::fill(std::begin(info.fWhiteLevel), std::end(info.fWhiteLevel), double(white));
    } else if (uint32_t(plane) < dng_linearization_info::kMaxPlanes) {
        info.fWhiteLevel[plane] = double(white);
    }
}

void dng_negative::SetBlackLevel(double black, int32_t plane) {
    dng_linearization_info& info = NeededLinearizationInfo();
    // The black-level repeat is reset to 1 × 1, so only the first cell's values apply. The blacks
    // are then rounded.
    info.fBlackLevelRepeatRows = 1;
    info.fBlackLevelRepeatCols = 1;
    if (plane < 0) {
        std::fill(std::begin(info.fBlackLevel[0][0]), std::end(info.fBlackLevel[0][0]), black);
    } else if (uint32_t(plane) < dng_linearization_info::kMaxPlanes) {
        info.fBlackLevel[0][0][plane] = black;
    }
    info.RoundBlacks();
}

uint32_t dng_negative::WhiteLevel(uint32_t plane) const {
    // Without level info, float raw data has white level 1 and anything else has 65535. A plane
    // past the table reads plane 0.
    if (!fLinearizationInfo) return HasRawImage() && RawImage().PixelType() == ttFloat ? 1 : 65535;
    if (plane >= dng_linearization_info::kMaxPlanes) plane = 0;
    return dng_clamped_uint32(fLinearizationInfo->fWhiteLevel[plane] + 0.5);
}

dng_mosaic_info& dng_negative::NeededMosaicInfo() {
    if (!fMosaicInfo) fMosaicInfo = MakeMosaicInfo();
    return *fMosaicInfo;
}

void dng_negative::ClearMosaicInfo() { fMosaicInfo.reset(); }

void dng_negative::SetColorKeys(uint8_t color0, uint8_t color1, uint8_t color2, uint8_t color3) {
    dng_mosaic_info& info = NeededMosaicInfo();
    // All four keys are stored even for three-plane mosaics. SetBayerMosaic reads keys 0 to 2, so
    // the keys must be set first.
    info.fCFAPlaneColor[0] = color0;
    info.fCFAPlaneColor[1] = color1;
    info.fCFAPlaneColor[2] = color2;
    info.fCFAPlaneColor[3] = color3;
}

void dng_negative::SetBayerMosaic(uint32_t phase) {
    dng_mosaic_info& info = NeededMosaicInfo();
    const uint8_t c0 = info.fCFAPlaneColor[0];
    const uint8_t c1 = info.fCFAPlaneColor[1];
    const uint8_t c2 = info.fCFAPlaneColor[2];
    // Rows 0 and 1 of the 2 x 2 pattern for each phase.
    const uint8_t patterns[4][2][2] = {
        {{c1, c0}, {c2, c1}}, {{c0, c1}, {c1, c2}}, {{c2, c1}, {c1, c0}}, {{c1, c2}, {c0, c1}}};
    info.fCFAPatternSize = dng_point(2, 2);
    // Phases of 4 or more leave the pattern cells as they were but still set the size, plane count
    // and layout.
    if (phase < 4)
        for (uint32_t row = 0; row < 2; ++row)
            for (uint32_t col = 0; col < 2; ++col)
                info.fCFAPattern[row][col] = patterns[phase][row][col];
    info.fColorPlanes = 3;
    info.fCFALayout = 1;
}

// ---- Images.

const dng_image& dng_negative::RawImage() const {
    // The raw image, stage 1, the alternate raw and stage 3 are tried in that order; throws if
    // none exists.
    if (fRawImage) return *fRawImage;
    if (fStage1Image) return *fStage1Image;
    if (fAlternateRawImage) return *fAlternateRawImage;
    if (fStage3Image) return *fStage3Image;
    ThrowProgramError("dng_negative::RawImage with no raw image");
}

bool dng_negative::HasRawImage() const {
    return fRawImage || fStage1Image || fAlternateRawImage || fStage3Image;
}

uint16_t dng_negative::RawImageBlackLevel() const {
    // Stage 1 has black level 0, and the stage-3 level covers the remaining cases.
    if (fRawImage) return fRawImageBlackLevel;
    if (fStage1Image) return 0;
    return fStage3BlackLevel;
}

void dng_negative::SetRawJPEGImage(std::unique_ptr<dng_jpeg_image> image) {
    fRawJPEGImage = std::move(image);
}

void dng_negative::ClearRawJPEGImage() { fRawJPEGImage.reset(); }

const dng_image* dng_negative::RawTransparencyMask() const {
    // A separate raw mask is preferred over the stage-3 transparency mask.
    return fRawTransparencyMask ? fRawTransparencyMask.get() : fTransparencyMask.get();
}

uint32_t dng_negative::RawTransparencyMaskBitDepth() const {
    // An explicit bit depth wins; otherwise it follows the mask's pixel type, 0 without a mask,
    // and any other type throws.
    if (fRawTransparencyMaskBitDepth) return fRawTransparencyMaskBitDepth;
    const dng_image* mask = RawTransparencyMask();
    if (!mask) return 0;
    switch (mask->PixelType()) {
    case ttByte:
        return 8;
    case ttShort:
        return 16;
    case ttFloat:
        return 32;
    default:
        ThrowProgramError();
    }
}
