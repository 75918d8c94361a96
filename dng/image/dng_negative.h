/*
 * Gathers everything needed to turn one raw capture into a DNG or TIFF file into a single object
 * that is not copyable, and is created only through Make. Plain values are copied in by setters.
 * Images, memory blocks, profiles and descriptions are held through unique_ptr, so each setter
 * that takes one frees the one it replaces. The pipeline is split into virtual steps (description
 * factories, Linearize, the stage-3 steps, empty hooks) next to the non-virtual BuildStage2Image
 * and BuildStage3Image, so a subclass can replace single steps. Building and digest methods take
 * the host as an argument instead of storing it, and only the allocator reference is kept for the
 * negative's whole life.
 */
#pragma once
// One raw photograph on its way into a DNG or TIFF file: camera names, crop and scale, colour
// description and camera profiles, exposure and noise hints, linearization and mosaic
// descriptions, the three opcode lists, the image of each processing stage and the digests
// that identify the raw data.
#include "dng/foundation/dng_fingerprint.h"
#include "dng/foundation/dng_matrix.h"
#include "dng/foundation/dng_point.h"
#include "dng/foundation/dng_rational.h"
#include "dng/foundation/dng_rect.h"
#include "dng/foundation/dng_string.h"
#include "dng/foundation/dng_uncopyable.h"
#include "dng/image/dng_image.h"
#include "dng/image/dng_opcode_list.h"
#include "dng/metadata/dng_metadata.h"
#include "dng/metadata/dng_noise_profile.h"
#include "dng/profile/dng_camera_profile.h"
#include "dng/profile/dng_camera_profile_id.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

// These types are only declared, which is enough because the class holds them only by pointer,
// reference or unique_ptr; a file that dereferences them must include their own headers.
class dng_color_spec;
class dng_host;
class dng_jpeg_image;
class dng_linearization_info;
class dng_memory_allocator;
class dng_memory_block;
class dng_mosaic_info;

// Which processing stage the stored raw image is taken from.
enum dng_raw_image_stage : uint32_t {
    // The values are explicit and ordered by pipeline position. Stage 2 has only a post-opcode
    // value, while stages 1 and 3 each have one value before and one after their list.
    rawImageStagePreOpcode1 = 0,
    rawImageStagePostOpcode1 = 1,
    rawImageStagePostOpcode2 = 2,
    rawImageStagePreOpcode3 = 3,
    rawImageStagePostOpcode3 = 4,
    // This is the default of fRawImageStage, so a new negative keeps no intermediate raw stage
    // until SetRawImageStage is called.
    rawImageStageNone = 5
};

// Copying is blocked, so a negative is always passed by pointer or reference. The sole owners of
// its images, a mutex and an allocator reference all sit inside it.
class dng_negative : private dng_uncopyable {
  public:
    // The caller owns the result; a failure while building destroys the half-built negative.
    static dng_negative* Make(dng_host& host);

    // The destructor is defined out of line, so the unique_ptr members of forward-declared types
    // are destroyed where those types are complete. It is virtual, so deleting the pointer from
    // Make also runs a subclass's destructor.
    virtual ~dng_negative();

    // ---- Reading side: present so a reader can override them; this program reads no DNG.
    virtual uint32_t ReadHook(uint32_t recordValue) { return recordValue; }

    virtual const dng_camera_profile* FindCameraProfile(const dng_camera_profile_id& id,
                                                        bool useDefaultIfNoMatch = true) const;
    virtual const dng_camera_profile* ProfileToEmbed() const;
    // The caller owns the result.
    virtual dng_color_spec* MakeColorSpec(const dng_camera_profile_id& id) const;
    virtual void RecomputeRawDataUniqueID(dng_host& host);

    // These reading steps have empty bodies, so an override is needed only for the steps a format
    // actually uses.
    virtual void ReadFromInfo() {}
    virtual void FinishReading() {}
    virtual bool MakeFourColorBayer();
    virtual void ReadOpcodeLists() {}
    virtual void ReadStage1Image() {}
    virtual void ReadTransparencyMask() {}
    // Both reserved queries answer 0 unless a subclass overrides them.
    virtual uint32_t ReservedQueryA() const { return 0; }
    virtual void ResizeTransparencyMask(dng_host& host, bool convertTo8Bit);
    virtual uint32_t ReservedQueryB() const { return 0; }
    // Declared [[noreturn]], so every call must leave by exception or termination, and any
    // override must keep that promise.
    [[noreturn]] virtual void UnsupportedStep();
    virtual void ResizeDepthMap(dng_host& host);

    // ---- Building the stages.
    virtual void Initialize() {}
    // These factories are virtual and return owning pointers, so a subclass can supply its own
    // description type while the negative still owns and frees it.
    virtual std::unique_ptr<dng_linearization_info> MakeLinearizationInfo();
    virtual std::unique_ptr<dng_mosaic_info> MakeMosaicInfo();
    virtual void Linearize(dng_host& host);
    virtual void PostLinearizeHook(dng_host& /*host*/) {}
    virtual bool NeedDefloatStage2(dng_host& host) const;
    // Also [[noreturn]], like UnsupportedStep, so code placed after a call to it is never reached.
    [[noreturn]] virtual void DefloatStage2(dng_host& host);
    // `scaleMatrices` may be null; when given it receives one matrix per destination plane.
    virtual void InterpolateStage3(dng_host& host, int32_t srcPlane, std::vector<dng_matrix>* scaleMatrices);
    virtual void MergeStage3(dng_host& host, std::vector<dng_matrix>* scaleMatrices);
    virtual void DoBuildStage3(dng_host& host, int32_t srcPlane, std::vector<dng_matrix>* scaleMatrices);
    virtual void FinalHook() {}

    // These two are not virtual, so a subclass changes the build only through the virtual steps
    // above.
    void BuildStage2Image(dng_host& host);
    void BuildStage3Image(dng_host& host, int32_t srcPlane = -1);

    // ---- Names.
    const dng_string& ModelName() const { return fModelName; }
    void SetModelName(const char* name) { fModelName.Set(name); }
    const dng_string& LocalName() const { return fLocalName; }
    void SetLocalName(const char* name) { fLocalName.Set(name); }

    // ---- Geometry, in raw pixels.
    const dng_urational& DefaultCropSizeH() const { return fDefaultCropSizeH; }
    const dng_urational& DefaultCropSizeV() const { return fDefaultCropSizeV; }
    void SetDefaultCropSize(const dng_urational& h, const dng_urational& v) {
        fDefaultCropSizeH = h;
        fDefaultCropSizeV = v;
    }
    // This is the whole-pixel overload; each count becomes count over 1, so 4000 and 3000 give
    // 4000/1 and 3000/1.
    void SetDefaultCropSize(uint32_t h, uint32_t v) {
        SetDefaultCropSize(dng_urational(h, 1), dng_urational(v, 1));
    }
    const dng_urational& DefaultCropOriginH() const { return fDefaultCropOriginH; }
    const dng_urational& DefaultCropOriginV() const { return fDefaultCropOriginV; }
    void SetDefaultCropOrigin(const dng_urational& h, const dng_urational& v) {
        fDefaultCropOriginH = h;
        fDefaultCropOriginV = v;
    }
    // Same conversion as the size overload: 12 and 8 become 12/1 and 8/1.
    void SetDefaultCropOrigin(uint32_t h, uint32_t v) {
        SetDefaultCropOrigin(dng_urational(h, 1), dng_urational(v, 1));
    }
    // Fractions of the default crop.
    const dng_urational& DefaultUserCropT() const { return fDefaultUserCropT; }
    const dng_urational& DefaultUserCropL() const { return fDefaultUserCropL; }
    const dng_urational& DefaultUserCropB() const { return fDefaultUserCropB; }
    const dng_urational& DefaultUserCropR() const { return fDefaultUserCropR; }
    void SetDefaultUserCrop(const dng_urational& t, const dng_urational& l, const dng_urational& b,
                            const dng_urational& r);
    // False for the full frame (0, 0, 1, 1).
    bool HasDefaultUserCrop() const;

    const dng_urational& DefaultScaleH() const { return fDefaultScaleH; }
    const dng_urational& DefaultScaleV() const { return fDefaultScaleV; }
    // Each scale starts at 1/1. The setter stores both values without any check.
    void SetDefaultScale(const dng_urational& h, const dng_urational& v) {
        fDefaultScaleH = h;
        fDefaultScaleV = v;
    }
    const dng_urational& BestQualityScale() const { return fBestQualityScale; }
    void SetBestQualityScale(const dng_urational& scale) { fBestQualityScale = scale; }

    // The Original* sizes are stored exactly as given; nothing in this class derives them from the
    // current crop or scale.
    const dng_point& OriginalDefaultFinalSize() const { return fOriginalDefaultFinalSize; }
    void SetOriginalDefaultFinalSize(const dng_point& size) { fOriginalDefaultFinalSize = size; }
    const dng_point& OriginalBestQualityFinalSize() const { return fOriginalBestQualityFinalSize; }
    void SetOriginalBestQualityFinalSize(const dng_point& size) { fOriginalBestQualityFinalSize = size; }
    const dng_urational& OriginalDefaultCropSizeH() const { return fOriginalDefaultCropSizeH; }
    const dng_urational& OriginalDefaultCropSizeV() const { return fOriginalDefaultCropSizeV; }
    void SetOriginalDefaultCropSize(const dng_urational& h, const dng_urational& v) {
        fOriginalDefaultCropSizeH = h;
        fOriginalDefaultCropSizeV = v;
    }

    // Stage-3 size over stage-2 size.
    double RawToFullScaleH() const { return fRawToFullScaleH; }
    double RawToFullScaleV() const { return fRawToFullScaleV; }
    void SetRawToFullScale(double h, double v) {
        fRawToFullScaleH = h;
        fRawToFullScaleV = v;
    }

    // The default crop in stage-3 pixels, moved (never shrunk) to lie inside the stage-3 image.
    dng_rect DefaultCropArea() const;
    uint32_t DefaultFinalWidth() const;
    uint32_t DefaultFinalHeight() const;
    uint32_t BestQualityFinalWidth() const;
    uint32_t BestQualityFinalHeight() const;
    // Final height for a final width of 1: the default crop's aspect and default scales.
    double FinalHeightPerCropWidth() const;

    // ---- Exposure, noise and rendering hints.
    const dng_urational& BaselineNoiseR() const { return fBaselineNoise; }
    // With the default 100/100 this reads 1.0. The rational accessor keeps the exact stored
    // fraction for writing.
    double BaselineNoise() const { return fBaselineNoise.AsDouble(); }
    void SetBaselineNoise(const dng_urational& noise) { fBaselineNoise = noise; }
    const dng_urational& NoiseReductionApplied() const { return fNoiseReductionApplied; }
    void SetNoiseReductionApplied(const dng_urational& value) { fNoiseReductionApplied = value; }
    const dng_urational& RawNoiseReductionApplied() const { return fRawNoiseReductionApplied; }
    void SetRawNoiseReductionApplied(const dng_urational& value) { fRawNoiseReductionApplied = value; }
    const dng_noise_profile& NoiseProfile() const { return fNoiseProfile; }
    void SetNoiseProfile(const dng_noise_profile& profile) { fNoiseProfile = profile; }
    // The result depends on fColorChannels, so changing the channel count after setting a profile
    // can change the answer.
    bool HasNoiseProfile() const { return fNoiseProfile.IsValidForNegative(fColorChannels); }
    const dng_noise_profile& RawNoiseProfile() const { return fRawNoiseProfile; }
    void SetRawNoiseProfile(const dng_noise_profile& profile) { fRawNoiseProfile = profile; }

    const dng_srational& BaselineExposureR() const { return fBaselineExposure; }
    // A signed rational, so the exposure can be negative. The default 0/100 reads 0.0.
    double BaselineExposure() const { return fBaselineExposure.AsDouble(); }
    void SetBaselineExposure(const dng_srational& exposure) { fBaselineExposure = exposure; }
    // BaselineExposure plus the offset of the profile the ID finds.
    double TotalBaselineExposure(const dng_camera_profile_id& id) const;

    const dng_urational& BaselineSharpnessR() const { return fBaselineSharpness; }
    double BaselineSharpness() const { return fBaselineSharpness.AsDouble(); }
    void SetBaselineSharpness(const dng_urational& sharpness) { fBaselineSharpness = sharpness; }
    const dng_urational& RawBaselineSharpness() const { return fRawBaselineSharpness; }
    void SetRawBaselineSharpness(const dng_urational& sharpness) { fRawBaselineSharpness = sharpness; }
    const dng_urational& ChromaBlurRadius() const { return fChromaBlurRadius; }
    void SetChromaBlurRadius(const dng_urational& radius) { fChromaBlurRadius = radius; }
    const dng_urational& AntiAliasStrength() const { return fAntiAliasStrength; }
    void SetAntiAliasStrength(const dng_urational& strength) { fAntiAliasStrength = strength; }
    const dng_urational& LinearResponseLimitR() const { return fLinearResponseLimit; }
    double LinearResponseLimit() const { return fLinearResponseLimit.AsDouble(); }
    void SetLinearResponseLimit(const dng_urational& limit) { fLinearResponseLimit = limit; }
    const dng_urational& ShadowScaleR() const { return fShadowScale; }
    double ShadowScale() const { return fShadowScale.AsDouble(); }
    // Kept only for a value in (0, 1].
    void SetShadowScale(const dng_urational& scale);

    // 0 scene-referred, 1 output-referred.
    uint32_t ColorimetricReference() const { return fColorimetricReference; }
    void SetColorimetricReference(uint32_t reference) { fColorimetricReference = reference; }
    bool IsFloatingPoint() const { return fFloatingPoint; }
    void SetFloatingPoint(bool isFloatingPoint) { fFloatingPoint = isFloatingPoint; }

    // ---- Colour.
    uint32_t ColorChannels() const { return fColorChannels; }
    // Stored without a check; HasNoiseProfile tests the noise profile against this count.
    void SetColorChannels(uint32_t channels) { fColorChannels = channels; }

    // Normalised so the smallest gain is 1; invalid gains clear the balance.
    void SetAnalogBalance(const dng_vector& balance);
    const dng_vector& AnalogBalanceVector() const { return fAnalogBalance; }
    double AnalogBalance(uint32_t channel) const;
    dng_urational AnalogBalanceR(uint32_t channel) const;

    // The camera neutral, normalised so the largest entry is 1.
    void SetCameraNeutral(const dng_vector& neutral);
    void ClearCameraNeutral() { fCameraNeutral.Clear(); }
    // This tests the vector for being non-empty, so it turns false after ClearCameraNeutral.
    bool HasCameraNeutral() const { return fCameraNeutral.NotEmpty(); }
    const dng_vector& CameraNeutral() const { return fCameraNeutral; }
    dng_urational CameraNeutralR(uint32_t channel) const;

    // Both coordinates above 0, else the white is cleared.
    void SetCameraWhiteXY(double x, double y);
    // This uses the same rule as SetCameraWhiteXY, so the default 0, 0 reads as no white.
    bool HasCameraWhiteXY() const { return fCameraWhiteX > 0.0 && fCameraWhiteY > 0.0; }
    // This gives the stored doubles; GetCameraWhiteXY gives the same white as rationals.
    void CameraWhiteXY(double& x, double& y) const {
        x = fCameraWhiteX;
        y = fCameraWhiteY;
    }
    void GetCameraWhiteXY(dng_urational& x, dng_urational& y) const;

    const dng_matrix& CameraCalibration1() const { return fCameraCalibration1; }
    const dng_matrix& CameraCalibration2() const { return fCameraCalibration2; }
    void SetCameraCalibration1(const dng_matrix& m) { fCameraCalibration1 = m; }
    void SetCameraCalibration2(const dng_matrix& m) { fCameraCalibration2 = m; }
    const dng_string& CameraCalibrationSignature() const { return fCameraCalibrationSignature; }
    void SetCameraCalibrationSignature(const char* signature) { fCameraCalibrationSignature.Set(signature); }

    // Takes the profile; see the .cpp for how an equal one already held is replaced.
    void AddProfile(std::unique_ptr<dng_camera_profile> profile);
    // Counts the profiles AddProfile has taken.
    uint32_t ProfileCount() const { return uint32_t(fCameraProfiles.size()); }
    // Index must be below ProfileCount(). The returned reference lives only until the profile is
    // replaced or ClearProfiles runs.
    const dng_camera_profile& ProfileByIndex(uint32_t index) const { return *fCameraProfiles[index]; }
    // Destroys every held profile, so references obtained earlier from ProfileByIndex stop being
    // valid.
    void ClearProfiles() { fCameraProfiles.clear(); }

    const dng_string& AsShotProfileName() const { return fAsShotProfileName; }
    void SetAsShotProfileName(const char* name) { fAsShotProfileName.Set(name); }

    // ---- Digests (dng_negative_digests.cpp).
    const dng_fingerprint& RawImageDigest() const { return fRawImageDigest; }
    void SetRawImageDigest(const dng_fingerprint& digest) { fRawImageDigest = digest; }
    const dng_fingerprint& NewRawImageDigest() const { return fNewRawImageDigest; }
    void SetNewRawImageDigest(const dng_fingerprint& digest) { fNewRawImageDigest = digest; }
    // Resets the classic and the new digest together.
    void ClearRawImageDigest() {
        fRawImageDigest = dng_fingerprint();
        fNewRawImageDigest = dng_fingerprint();
    }
    const dng_fingerprint& RawJPEGImageDigest() const { return fRawJPEGImageDigest; }
    void SetRawJPEGImageDigest(const dng_fingerprint& digest) { fRawJPEGImageDigest = digest; }
    void ClearRawJPEGImageDigest() { fRawJPEGImageDigest = dng_fingerprint(); }

    void FindRawImageDigest(dng_host& host);
    void FindNewRawImageDigest(dng_host& host);
    void FindRawJPEGImageDigest(dng_host& host);
    void ValidateRawImageDigest(dng_host& host);

    // With EnhanceParams set, the ID answered is mixed with them; the stored one is not.
    dng_fingerprint RawDataUniqueID() const;
    void SetRawDataUniqueID(const dng_fingerprint& id);
    void FindRawDataUniqueID(dng_host& host);

    const dng_string& OriginalRawFileName() const { return fOriginalRawFileName; }
    void SetOriginalRawFileName(const char* name) { fOriginalRawFileName.Set(name); }
    // True exactly when SetOriginalRawFileData has been given a non-null block.
    bool HasOriginalRawFileData() const { return fOriginalRawFileData != nullptr; }
    const dng_memory_block* OriginalRawFileData() const { return fOriginalRawFileData.get(); }
    // Takes ownership of the block, freeing any block held before.
    void SetOriginalRawFileData(std::unique_ptr<dng_memory_block> data);
    const dng_fingerprint& OriginalRawFileDigest() const { return fOriginalRawFileDigest; }
    void SetOriginalRawFileDigest(const dng_fingerprint& digest) { fOriginalRawFileDigest = digest; }
    void FindOriginalRawFileDigest();
    void ValidateOriginalRawFileDigest();

    // Returns null when no private data has been set or after ClearPrivateData.
    const dng_memory_block* PrivateData() const { return fDNGPrivateData.get(); }
    uint32_t PrivateLength() const;
    // Takes ownership; passing null behaves like ClearPrivateData.
    void SetPrivateData(std::unique_ptr<dng_memory_block> block) { fDNGPrivateData = std::move(block); }
    void ClearPrivateData() { fDNGPrivateData.reset(); }

    // ---- Metadata.
    dng_metadata& Metadata() { return fMetadata; }
    const dng_metadata& Metadata() const { return fMetadata; }
    dng_exif* GetExif() { return fMetadata.GetExif(); }
    const dng_exif* GetExif() const { return fMetadata.GetExif(); }
    dng_xmp* GetXMP() { return fMetadata.GetXMP(); }
    const dng_xmp* GetXMP() const { return fMetadata.GetXMP(); }
    const dng_orientation& BaseOrientation() const { return fMetadata.BaseOrientation(); }
    void SetBaseOrientation(const dng_orientation& orientation) { fMetadata.SetBaseOrientation(orientation); }

    // ---- Levels and mosaic: these create the description on first use.
    const dng_linearization_info* GetLinearizationInfo() const { return fLinearizationInfo.get(); }
    dng_linearization_info* GetLinearizationInfo() { return fLinearizationInfo.get(); }
    void ClearLinearizationInfo();
    void SetActiveArea(const dng_rect& area);
    // A negative plane sets every plane.
    void SetWhiteLevel(uint32_t white, int32_t plane = -1);
    void SetBlackLevel(double black, int32_t plane = -1);
    // 65535 (or 1 for float raw data) without a linearization description.
    uint32_t WhiteLevel(uint32_t plane = 0) const;

    const dng_mosaic_info* GetMosaicInfo() const { return fMosaicInfo.get(); }
    dng_mosaic_info* GetMosaicInfo() { return fMosaicInfo.get(); }
    void ClearMosaicInfo();
    // Colour keys are given per colour. color3 defaults to 255, so a three-colour caller leaves
    // the fourth key at that value.
    void SetColorKeys(uint8_t color0, uint8_t color1, uint8_t color2, uint8_t color3 = 255);
    // Phases 0 to 3 place the first plane's colour at the four cells of a 2 x 2 Bayer pattern.
    void SetBayerMosaic(uint32_t phase);

    // ---- Opcode lists, applied to stages 1, 2 and 3.
    dng_opcode_list& OpcodeList1() { return fOpcodeList1; }
    dng_opcode_list& OpcodeList2() { return fOpcodeList2; }
    dng_opcode_list& OpcodeList3() { return fOpcodeList3; }
    const dng_opcode_list& OpcodeList1() const { return fOpcodeList1; }
    const dng_opcode_list& OpcodeList2() const { return fOpcodeList2; }
    const dng_opcode_list& OpcodeList3() const { return fOpcodeList3; }
    // Set-only: nothing in this class resets it, so once any opcode is skipped it stays true.
    bool OpcodeSkipped() const { return fOpcodeSkipped; }
    void SetOpcodeSkipped() { fOpcodeSkipped = true; }

    // ---- Stage images; each setter takes ownership and deletes the image it replaces.
    const dng_image* Stage1Image() const { return fStage1Image.get(); }
    const dng_image* Stage2Image() const { return fStage2Image.get(); }
    const dng_image* Stage3Image() const { return fStage3Image.get(); }
    void SetStage1Image(std::unique_ptr<dng_image> image) { fStage1Image = std::move(image); }
    void SetStage2Image(std::unique_ptr<dng_image> image) { fStage2Image = std::move(image); }
    void SetStage3Image(std::unique_ptr<dng_image> image) { fStage3Image = std::move(image); }
    // Starts at 1.0 and is stored without a check.
    double Stage3Gain() const { return fStage3Gain; }
    void SetStage3Gain(double gain) { fStage3Gain = gain; }
    uint16_t Stage3BlackLevel() const { return fStage3BlackLevel; }
    void SetStage3BlackLevel(uint16_t level) { fStage3BlackLevel = level; }

    // Once set, these stay set for the negative's life.
    bool IsPreview() const { return fIsPreview; }
    // The new value is ORed with the old, so SetIsPreview(true) followed by SetIsPreview(false)
    // still leaves true.
    void SetIsPreview(bool preview) { fIsPreview = fIsPreview || preview; }
    bool IsDamaged() const { return fIsDamaged; }
    void SetIsDamaged(bool damaged) { fIsDamaged = fIsDamaged || damaged; }

    // Holds rawImageStageNone until it is set; the setter does not touch fRawImage.
    dng_raw_image_stage RawImageStage() const { return fRawImageStage; }
    void SetRawImageStage(dng_raw_image_stage stage) { fRawImageStage = stage; }
    // The kept raw image, else stage 1, else the alternate raw image, else stage 3.
    const dng_image& RawImage() const;
    bool HasRawImage() const;
    // Takes ownership of the image and frees the one held before. Its stage is recorded separately
    // through SetRawImageStage.
    void SetRawImage(std::unique_ptr<dng_image> image) { fRawImage = std::move(image); }
    uint16_t RawImageBlackLevel() const;
    void SetRawImageBlackLevel(uint16_t level) { fRawImageBlackLevel = level; }
    uint32_t RawFloatBitDepth() const { return fRawFloatBitDepth; }
    void SetRawFloatBitDepth(uint32_t depth) { fRawFloatBitDepth = depth; }
    const dng_jpeg_image* RawJPEGImage() const { return fRawJPEGImage.get(); }
    void SetRawJPEGImage(std::unique_ptr<dng_jpeg_image> image);
    void ClearRawJPEGImage();

    // Returns null until a mask is set.
    const dng_image* TransparencyMask() const { return fTransparencyMask.get(); }
    void SetTransparencyMask(std::unique_ptr<dng_image> mask) { fTransparencyMask = std::move(mask); }
    const dng_image* RawTransparencyMask() const;
    void SetRawTransparencyMask(std::unique_ptr<dng_image> mask) { fRawTransparencyMask = std::move(mask); }
    uint32_t RawTransparencyMaskBitDepth() const;
    void SetRawTransparencyMaskBitDepth(uint32_t depth) { fRawTransparencyMaskBitDepth = depth; }

    const dng_image* AlternateRawImage() const { return fAlternateRawImage.get(); }
    void SetAlternateRawImage(std::unique_ptr<dng_image> image) { fAlternateRawImage = std::move(image); }

    const dng_image* DepthMap() const { return fDepthMap.get(); }
    void SetDepthMap(std::unique_ptr<dng_image> map) { fDepthMap = std::move(map); }
    const dng_image* RawDepthMap() const { return fRawDepthMap.get(); }
    void SetRawDepthMap(std::unique_ptr<dng_image> map) { fRawDepthMap = std::move(map); }
    // The depth fields below are stored as given, with no range or consistency check against each
    // other.
    uint16_t DepthFormat() const { return fDepthFormat; }
    void SetDepthFormat(uint16_t format) { fDepthFormat = format; }
    const dng_urational& DepthNear() const { return fDepthNear; }
    void SetDepthNear(const dng_urational& value) { fDepthNear = value; }
    const dng_urational& DepthFar() const { return fDepthFar; }
    void SetDepthFar(const dng_urational& value) { fDepthFar = value; }
    uint16_t DepthUnits() const { return fDepthUnits; }
    void SetDepthUnits(uint16_t units) { fDepthUnits = units; }
    uint16_t DepthMeasureType() const { return fDepthMeasureType; }
    void SetDepthMeasureType(uint16_t type) { fDepthMeasureType = type; }

    const dng_string& EnhanceParams() const { return fEnhanceParams; }
    void SetEnhanceParams(const char* params) { fEnhanceParams.Set(params); }

    // This method is const yet returns a non-const reference, because the negative only refers to
    // the allocator and does not own it.
    dng_memory_allocator& Allocator() const { return fAllocator; }

  protected:
    // Protected, so outside code gets a negative only through Make or through a subclass.
    explicit dng_negative(dng_host& host);

    // Creates the descriptions the level and mosaic setters fill.
    dng_linearization_info& NeededLinearizationInfo();
    dng_mosaic_info& NeededMosaicInfo();

  private:
    dng_fingerprint FindImageDigest(dng_host& host, const dng_image& image, uint32_t pixelType) const;
    dng_fingerprint ComputeNewRawImageDigest(dng_host& host) const;
    dng_fingerprint ComputeClassicRawImageDigest(dng_host& host) const;
    void ValidateStoredDigest(dng_host& host, bool isNewDigest, const dng_fingerprint& stored);

    // This is a reference, so the allocator must outlive the negative and can never be swapped for
    // another.
    dng_memory_allocator& fAllocator;

    dng_string fModelName;
    dng_string fLocalName;

    dng_urational fDefaultCropSizeH;
    dng_urational fDefaultCropSizeV;
    // The crop origin starts at 0/1, the top-left corner of the raw image.
    dng_urational fDefaultCropOriginH{0, 1};
    dng_urational fDefaultCropOriginV{0, 1};
    // T, L, B and R start at 0, 0, 1, 1, the full frame, so HasDefaultUserCrop starts false.
    dng_urational fDefaultUserCropT{0, 1};
    dng_urational fDefaultUserCropL{0, 1};
    dng_urational fDefaultUserCropB{1, 1};
    dng_urational fDefaultUserCropR{1, 1};
    // The default and best-quality scales start at 1/1, which means no stretch.
    dng_urational fDefaultScaleH{1, 1};
    dng_urational fDefaultScaleV{1, 1};
    dng_urational fBestQualityScale{1, 1};
    dng_point fOriginalDefaultFinalSize;
    dng_point fOriginalBestQualityFinalSize;
    dng_urational fOriginalDefaultCropSizeH;
    dng_urational fOriginalDefaultCropSizeV;
    // Both start at 1.0, meaning stage 3 is the same size as stage 2 until SetRawToFullScale is
    // called.
    double fRawToFullScaleH = 1.0;
    double fRawToFullScaleV = 1.0;

    // Several hints start at 100/100, which AsDouble reads as 1.0.
    dng_urational fBaselineNoise{100, 100};
    dng_urational fNoiseReductionApplied;
    dng_urational fRawNoiseReductionApplied;
    dng_noise_profile fNoiseProfile;
    dng_noise_profile fRawNoiseProfile;
    dng_srational fBaselineExposure{0, 100};
    dng_urational fBaselineSharpness{100, 100};
    dng_urational fRawBaselineSharpness;
    dng_urational fChromaBlurRadius;
    dng_urational fAntiAliasStrength{100, 100};
    dng_urational fLinearResponseLimit{100, 100};
    dng_urational fShadowScale{1, 1};
    // These start as 0 and false, which are scene-referred and integer data.
    uint32_t fColorimetricReference = 0;
    bool fFloatingPoint = false;

    // Starts at 0 until SetColorChannels is called, so HasNoiseProfile is checked against zero
    // channels before then.
    uint32_t fColorChannels = 0;
    dng_vector fAnalogBalance;
    dng_vector fCameraNeutral;
    double fCameraWhiteX = 0.0;
    double fCameraWhiteY = 0.0;
    dng_matrix fCameraCalibration1;
    dng_matrix fCameraCalibration2;
    dng_string fCameraCalibrationSignature;
    // Each profile is owned by the vector and freed by ClearProfiles or by the negative's
    // destructor.
    std::vector<std::unique_ptr<dng_camera_profile>> fCameraProfiles;
    dng_string fAsShotProfileName;

    dng_fingerprint fRawImageDigest;
    dng_fingerprint fNewRawImageDigest;
    dng_fingerprint fRawDataUniqueID;
    // The mutex is mutable, so the const RawDataUniqueID can lock it while another thread sets the
    // ID.
    mutable std::mutex fRawDataUniqueIDMutex;
    dng_string fOriginalRawFileName;
    std::unique_ptr<dng_memory_block> fOriginalRawFileData;
    dng_fingerprint fOriginalRawFileDigest;
    std::unique_ptr<dng_memory_block> fDNGPrivateData;

    dng_metadata fMetadata;

    // Null until created by NeededLinearizationInfo or NeededMosaicInfo; the Clear methods return
    // them to null.
    std::unique_ptr<dng_linearization_info> fLinearizationInfo;
    std::unique_ptr<dng_mosaic_info> fMosaicInfo;
    // The constructor argument is the stage number each list is applied to.
    dng_opcode_list fOpcodeList1{1};
    dng_opcode_list fOpcodeList2{2};
    dng_opcode_list fOpcodeList3{3};
    bool fOpcodeSkipped = false;

    // Each stage image is solely owned here. The const getters lend raw pointers that stay valid
    // only until the matching setter replaces the image.
    std::unique_ptr<dng_image> fStage1Image;
    std::unique_ptr<dng_image> fStage2Image;
    std::unique_ptr<dng_image> fStage3Image;
    // A gain of 1.0 leaves stage 3 unscaled. The black level is 16-bit, as are fRawImageBlackLevel
    // and the depth fields below.
    double fStage3Gain = 1.0;
    uint16_t fStage3BlackLevel = 0;
    // These two only ever go from false to true, through the ORing setters.
    bool fIsPreview = false;
    bool fIsDamaged = false;

    dng_raw_image_stage fRawImageStage = rawImageStageNone;
    // This is the kept raw image. Its stage is in fRawImageStage and its black level in
    // fRawImageBlackLevel, and all three are set independently.
    std::unique_ptr<dng_image> fRawImage;
    uint16_t fRawImageBlackLevel = 0;
    // The bit depths start at 0 and are stored as given.
    uint32_t fRawFloatBitDepth = 0;
    std::unique_ptr<dng_jpeg_image> fRawJPEGImage;
    dng_fingerprint fRawJPEGImageDigest;
    std::unique_ptr<dng_image> fTransparencyMask;
    std::unique_ptr<dng_image> fRawTransparencyMask;
    uint32_t fRawTransparencyMaskBitDepth = 0;
    // The alternate raw image, depth maps and masks are all null until they are set.
    std::unique_ptr<dng_image> fAlternateRawImage;
    std::unique_ptr<dng_image> fDepthMap;
    std::unique_ptr<dng_image> fRawDepthMap;
    uint16_t fDepthFormat = 0;
    dng_urational fDepthNear;
    dng_urational fDepthFar;
    uint16_t fDepthUnits = 0;
    uint16_t fDepthMeasureType = 0;
    // Starts empty. RawDataUniqueID reads it to decide whether its answer is mixed with these
    // parameters.
    dng_string fEnhanceParams;
};
