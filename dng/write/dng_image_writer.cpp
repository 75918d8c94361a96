/*
 * Writes a DNG file, and a plain TIFF, in two passes. First every directory and its tag sets are
 * planned and the directories' offsets laid out from byte 8; then the image data goes after them,
 * and only then are the header and directories written back at the start. WriteDNG builds one
 * DngFilePlan and runs its steps in a fixed order: encoding, raw and preview directories, IFD 0
 * and raw-directory tags, layout, data, directories. Tags point at plan-owned arrays and digest
 * buffers whose values are filled after the tags are added but before the directories go out.
 * Digest jobs may run on other threads during the data pass and are joined before any directory is
 * written.
 */
#include "dng/write/dng_image_writer.h"

#include "dng/foundation/dng_exceptions.h"
#include "dng/foundation/dng_memory.h"
#include "dng/foundation/dng_memory_stream.h"
#include "dng/foundation/dng_stream.h"
#include "dng/foundation/dng_tag_codes.h"
#include "dng/foundation/dng_tag_types.h"
#include "dng/image/dng_host.h"
#include "dng/image/dng_ifd.h"
#include "dng/image/dng_image.h"
#include "dng/image/dng_linearization_info.h"
#include "dng/image/dng_mosaic_info.h"
#include "dng/image/dng_negative.h"
#include "dng/image/dng_read_image.h"
#include "dng/metadata/dng_exif.h"
#include "dng/metadata/dng_metadata.h"
#include "dng/metadata/dng_xmp.h"
#include "dng/profile/dng_camera_profile.h"
#include "dng/profile/dng_color_space.h"
#include "dng/write/dng_preview.h"
#include "dng/write/dng_tag_sets.h"

#include <algorithm>
#include <cstring>
#include <future>
#include <vector>

namespace {

// Versions pack one number per byte, most significant first; for example, VersionBytes turns
// 0x01040000 into the bytes 1, 4, 0, 0.
constexpr uint32_t kVersion1_1 = 0x01010000;
constexpr uint32_t kVersion1_3 = 0x01030000;
constexpr uint32_t kVersion1_4 = 0x01040000;
// TIFF offsets are 32 bits, so every position written must stay below this bound.
constexpr uint64_t kFourGiB = uint64_t(1) << 32;
// The version this writer writes, whatever the oldest reader it allows.
constexpr uint32_t kDNGVersion = kVersion1_4;
// This is the NewSubFileType value given to the transparency mask's directory.
constexpr uint32_t kSubFileTransparencyMask = 4;

// A directory and the tag sets that fill it, written in the order they were added.
struct PlannedIFD {
    dng_tiff_directory directory;
    // The image's own basic set is kept apart from the other sets because the data writers need it
    // by name to record where the data landed.
    std::unique_ptr<dng_basic_tag_set> basic;
    std::vector<std::unique_ptr<dng_tag_set_base>> sets;
    // LayOut sets this offset; it stays zero until then.
    uint32_t offset = 0;
};

// Wraps the base's AddTag, Make and Hold for the free planning functions. Each misc_tags is then
// moved into a PlannedIFD's sets, so it stays alive until the directories are written.
class misc_tags : public dng_tag_set_base {
  public:
    template <typename Tag, typename... Args> Tag* Add(dng_tiff_directory& directory, Args&&... args) {
        return AddTag<Tag>(directory, std::forward<Args>(args)...);
    }
    // Makes a tag without adding it, so the caller can inspect it first, as the XMP tag's Count is
    // checked, before adding it to a directory.
    template <typename Tag, typename... Args> Tag* Create(Args&&... args) {
        return Make<Tag>(std::forward<Args>(args)...);
    }
    // The vector is taken by value, so the values are copied before the caller's source changes; a
    // tag that needs an array built on the spot points at the held copy.
    template <typename T> const T* Keep(std::vector<T> values) { return Hold(std::move(values)); }
};

void VersionBytes(uint32_t version, uint8_t out[4]) {
    for (int i = 0; i < 4; ++i)
        out[i] = uint8_t(version >> (24 - 8 * i));
}

// A length of exactly 2^32 already fails, since the largest usable offset is 2^32 - 1.
void RequireBelow4GiB(uint64_t length, int32_t code) {
    if (length >= kFourGiB) Throw_dng_error(code);
}

// Lays the directories out back to back from offset 8.
uint32_t LayOut(const std::vector<PlannedIFD*>& ifds, const std::vector<const dng_tiff_directory*>& tail,
                std::vector<uint32_t>& tailOffsets) {
    // Layout starts at 8, the size of the header PutHeader writes: a two-byte order mark, 42, and
    // the four-byte offset of the first directory.
    uint64_t offset = 8;
    for (PlannedIFD* ifd : ifds) {
        // Planned directories come first in the given order, so the first one gets offset 8, the
        // offset the header names.
        ifd->offset = uint32_t(offset);
        offset += ifd->directory.Size();
    }
    // Tail directories such as EXIF and GPS follow the image directories; their offsets are
    // returned through tailOffsets in tail order.
    for (const dng_tiff_directory* directory : tail) {
        tailOffsets.push_back(uint32_t(offset));
        offset += directory->Size();
    }
    // Any wrap in the uint32 casts above is caught here, because the 64-bit total is checked
    // before anything is written; the returned end is where the data starts.
    RequireBelow4GiB(offset, dng_error_overflow);
    return uint32_t(offset);
}

// Size, samples, bits, sample format, compression with its predictor, and tiles or one strip,
// of a directory of raw data (the raw image, its transparency mask).
void SetRawDataLayout(dng_ifd& ifd, const dng_image& image, uint32_t bits, uint32_t compression,
                      uint32_t patternCols) {
    const bool isFloat = image.PixelType() == ttFloat;
    ifd.fImageWidth = image.Width();
    ifd.fImageLength = image.Height();
    ifd.fSamplesPerPixel = image.Planes();
    ifd.fCompression = compression;
    // Every entry of fBitsPerSample is set, not only those of the image's planes.
    for (uint32_t& b : ifd.fBitsPerSample)
        b = bits;
    // Float images get sample format 3 on every entry; integer images keep the dng_ifd defaults.
    if (isFloat)
        for (uint32_t& f : ifd.fSampleFormat)
            f = 3;
    if (compression == ccDeflate) {
        // The differences reach over the mosaic's repeat so like colours meet.
        if (isFloat)
            ifd.fPredictor = patternCols == 2   ? cpFloatingPointX2
                             : patternCols == 4 ? cpFloatingPointX4
                                                : cpFloatingPoint;
        else
            ifd.fPredictor = patternCols == 2   ? cpHorizontalDifferenceX2
                             : patternCols == 4 ? cpHorizontalDifferenceX4
                                                : cpHorizontalDifference;
    }
    // Compressions 7 and 8 are tiled, each with its own size passed to FindTileSize; every other
    // compression, uncompressed included, is one strip.
    if (compression == 7)
        ifd.FindTileSize(131072, 16, 16);
    else if (compression == 8)
        ifd.FindTileSize(524288, 16, 16);
    else
        ifd.SetSingleStrip();
}

// Everything of the EXIF record but the camera: how and with what the picture was taken goes,
// what it shows, who made it and when stays.
void KeepNonCameraExif(dng_exif& exif) {
    // A fresh record is built and only the listed fields are copied into it. Every field not named
    // here, including each camera and shooting setting, falls back to dng_exif's defaults.
    dng_exif kept;
    kept.fImageDescription = exif.fImageDescription;
    kept.fSoftware = exif.fSoftware;
    kept.fArtist = exif.fArtist;
    kept.fCopyright = exif.fCopyright;
    kept.fCopyright2 = exif.fCopyright2;
    kept.fTitle = exif.fTitle;
    kept.fUserComment = exif.fUserComment;
    kept.fDateTime = exif.fDateTime;
    kept.fDateTimeStorageInfo = exif.fDateTimeStorageInfo;
    kept.fDateTimeOriginal = exif.fDateTimeOriginal;
    kept.fDateTimeOriginalStorageInfo = exif.fDateTimeOriginalStorageInfo;
    kept.fDateTimeDigitized = exif.fDateTimeDigitized;
    kept.fDateTimeDigitizedStorageInfo = exif.fDateTimeDigitizedStorageInfo;
    kept.fExifVersion = exif.fExifVersion;
    kept.fFlashPixVersion = exif.fFlashPixVersion;
    kept.fColorSpace = exif.fColorSpace;
    kept.fPixelXDimension = exif.fPixelXDimension;
    kept.fPixelYDimension = exif.fPixelYDimension;
    kept.fImageUniqueID = exif.fImageUniqueID;
    // GPS survives this step; removing the location is a separate choice made in
    // RemoveMetadataSubset.
    kept.CopyGPSFrom(exif);
    exif = kept;
}

// What a metadata subset other than "all" leaves out of the file.
void RemoveMetadataSubset(dng_metadata& metadata, uint32_t subset) {
    if (subset == kMetadataSubset_All) return;
    dng_exif* exif = metadata.GetExif();
    dng_xmp* xmp = metadata.GetXMP();
    if (subset <= kMetadataSubset_CopyrightAndContact) {
        // The copyright, and for 1 its creator (the IPTC contact fields live in XMP only).
        if (exif) {
            dng_exif kept;
            kept.fCopyright = exif->fCopyright;
            kept.fCopyright2 = exif->fCopyright2;
            if (subset == kMetadataSubset_CopyrightAndContact) kept.fArtist = exif->fArtist;
            kept.fExifVersion = exif->fExifVersion;
            *exif = kept;
        }
        metadata.ClearMakerNote();
        if (xmp)
            for (dng_xmp_namespace ns :
                 {dng_xmp_namespace::tiff, dng_xmp_namespace::exif, dng_xmp_namespace::exifAux,
                  dng_xmp_namespace::exifEX, dng_xmp_namespace::xmp, dng_xmp_namespace::photoshop,
                  dng_xmp_namespace::iptcExt, dng_xmp_namespace::rawSettings,
                  dng_xmp_namespace::rawSavedSettings, dng_xmp_namespace::xmpMM, dng_xmp_namespace::mediaPro})
                xmp->RemoveProperties(ns);
        // The finer removals below never apply to these two subsets.
        return;
    }
    // The remaining subsets combine three independent removals. AllExceptCameraInfo, for example,
    // sets withoutCameraRaw and withoutCamera but not withoutLocation, so GPS stays.
    const bool withoutCameraRaw = subset == kMetadataSubset_AllExceptCameraInfo ||
                                  subset == kMetadataSubset_AllExceptCameraAndLocation ||
                                  subset == kMetadataSubset_AllExceptCameraRawInfo ||
                                  subset == kMetadataSubset_AllExceptCameraRawInfoAndLocation;
    const bool withoutCamera =
        subset == kMetadataSubset_AllExceptCameraInfo || subset == kMetadataSubset_AllExceptCameraAndLocation;
    const bool withoutLocation = subset == kMetadataSubset_AllExceptLocationInfo ||
                                 subset == kMetadataSubset_AllExceptCameraAndLocation ||
                                 subset == kMetadataSubset_AllExceptCameraRawInfoAndLocation;
    if (withoutCameraRaw && xmp)
        for (dng_xmp_namespace ns :
             {dng_xmp_namespace::rawSettings, dng_xmp_namespace::rawSavedSettings, dng_xmp_namespace::xmpMM})
            xmp->RemoveProperties(ns);
    if (withoutCamera) {
        if (exif) KeepNonCameraExif(*exif);
        metadata.ClearMakerNote();
        if (xmp)
            for (dng_xmp_namespace ns : {dng_xmp_namespace::exifAux, dng_xmp_namespace::exifEX})
                xmp->RemoveProperties(ns);
    }
    if (withoutLocation) {
        // Copying GPS from a default record blanks the location fields while the rest of the EXIF
        // stays as it was.
        if (exif) exif->CopyGPSFrom(dng_exif());
        if (xmp) {
            // XMP location data is removed property by property across three namespaces; other
            // properties in those namespaces stay.
            for (const char* name : {"City", "State", "Country"})
                xmp->Remove(dng_xmp_namespace::photoshop, name);
            for (const char* name : {"Location", "CountryCode"})
                xmp->Remove(dng_xmp_namespace::iptcCore, name);
            for (const char* name : {"LocationCreated", "LocationShown"})
                xmp->Remove(dng_xmp_namespace::iptcExt, name);
        }
    }
}

void PutHeader(dng_stream& stream) {
    // The header is written last, after the data, so the write position is rewound to the start.
    // The byte-order mark follows the stream's endianness, and the first directory is always named
    // at 8, matching LayOut.
    stream.SetWritePosition(0);
    stream.Put_uint16(stream.BigEndian() ? 0x4D4D : 0x4949);
    stream.Put_uint16(42);
    stream.Put_uint32(8);
}

// Everything one DNG file is made of, planned before a byte is written: the directories in
// file order, the tag sets that fill them, and the digest jobs that run beside the data.
struct DngFilePlan {
    dng_image_writer& writer;
    dng_host& host;
    dng_negative& negative;
    // This is a clone, so PrepareMetadata's edits never reach the caller's metadata.
    std::unique_ptr<dng_metadata> metadata;
    bool uncompressed = false;

    // The encoding.
    const dng_image* rawImage = nullptr;
    const dng_image* mask = nullptr;
    const dng_mosaic_info* mosaic = nullptr;
    // This is true when the caller allows 1.4 readers. It selects the new digest tag, and it lets
    // 32-bit integer data be deflated.
    bool use14 = false;
    bool isFloat = false;
    bool isCFA = false;
    uint32_t compression = ccUncompressed;
    // ChooseEncoding raises this to the highest minimum any feature in the file needs.
    uint32_t backwardVersion = kVersion1_1;

    // The image directories.
    dng_ifd rawIFD;
    dng_ifd maskIFD;
    // This is the number of CFA columns that JPEG encoding treats as separate channels (1 means
    // none); it is passed to WriteImage for the raw image.
    uint32_t fakeChannels = 1;
    // When this is null, the raw image itself is IFD 0 and rawPlan stays unused.
    const dng_preview* ifd0Preview = nullptr;
    PlannedIFD ifd0Plan;
    PlannedIFD rawPlan;
    PlannedIFD maskPlan;
    std::vector<std::unique_ptr<PlannedIFD>> previewPlans;
    // Previews appear here in the order their data is written, IFD 0's first, matching ifd0Plan
    // followed by previewPlans.
    std::vector<const dng_preview*> previewOrder;
    // This points at the raw basic set whether that set lives in rawPlan.basic or in
    // ifd0Plan.sets.
    dng_basic_tag_set* rawBasic = nullptr;

    // What IFD 0 points at, filled in once the layout is known.
    std::vector<const dng_camera_profile*> extraProfiles;
    // A tag points at this array's storage, so its size is fixed when the tag is added; WriteData
    // only overwrites its values.
    std::vector<uint32_t> extraProfileOffsets;
    // The spooled opcode lists are kept here because their tags point into these buffers until the
    // directories are written.
    std::unique_ptr<dng_memory_block> opcodeBlocks[3];
    exif_tag_set* exifSet = nullptr;
    // Directories are listed in file order; the first is IFD 0, and the others become its SubIFDs.
    std::vector<PlannedIFD*> order;
    std::vector<uint32_t> subIFDs;
    std::vector<const dng_tiff_directory*> tail;
    uint32_t dataStart = 0;

    // Declared last, so that a throw waits for the jobs before what they fill goes.
    dng_fingerprint uniqueID;
    std::future<void> digest, identity;

    DngFilePlan(dng_image_writer& w, dng_host& h, dng_negative& n, const dng_metadata& sourceMetadata)
        : writer(w), host(h), negative(n), metadata(sourceMetadata.Clone(h.Allocator())) {}

    dng_tiff_directory& IFD0() { return ifd0Plan.directory; }
    // With a preview in IFD 0, the raw image gets its own directory; otherwise IFD 0 is the raw
    // directory.
    dng_tiff_directory& RawDirectory() { return (ifd0Preview ? rawPlan : ifd0Plan).directory; }
};

// Compression by sample type, and the oldest reader version that can read the result.
void ChooseEncoding(DngFilePlan& plan, uint32_t compatibilityVersion) {
    dng_negative& negative = plan.negative;
    const dng_image& rawImage = negative.RawImage();
    plan.rawImage = &rawImage;
    plan.use14 = compatibilityVersion >= kVersion1_4;
    if (!plan.use14 || plan.uncompressed) negative.ClearRawImageDigest();
    // The depth-map and enhanced-image directories are never written by this program.
    if (negative.DepthMap()) ThrowNotYetImplemented("Depth maps are not written");
    plan.mask = negative.RawTransparencyMask();

    // Nothing is compressed when uncompressed is set; otherwise the default is JPEG. Float data
    // deflates instead. 32-bit integers deflate only for 1.4 readers and are otherwise stored raw,
    // even when compression was allowed.
    plan.compression = plan.uncompressed ? ccUncompressed : ccJPEG;
    plan.isFloat = rawImage.PixelType() == ttFloat;
    if (plan.isFloat && !plan.uncompressed) plan.compression = ccDeflate;
    if (rawImage.PixelType() == ttLong)
        plan.compression = (plan.use14 && !plan.uncompressed) ? ccDeflate : ccUncompressed;

    plan.mosaic = negative.GetMosaicInfo();
    plan.isCFA = plan.mosaic && plan.mosaic->IsColorFilterArray();

    // The backward version starts at 1.1 and is raised by each feature. For example, float data
    // with an opcode list needing 1.3 still ends at 1.4.
    uint32_t backward = kVersion1_1;
    backward = std::max(backward, negative.OpcodeList1().MinVersion(false));
    backward = std::max(backward, negative.OpcodeList2().MinVersion(false));
    backward = std::max(backward, negative.OpcodeList3().MinVersion(false));
    if (plan.isCFA && plan.mosaic->fCFALayout > 5) backward = std::max(backward, kVersion1_3);
    if (plan.isFloat || plan.mask || (rawImage.PixelType() == ttLong && plan.use14))
        backward = std::max(backward, kVersion1_4);
    // A feature needing more than the version this writer writes is a program error, not a file
    // error.
    if (backward > kDNGVersion) ThrowProgramError();
    plan.backwardVersion = backward;
}

// The raw image's directory and the transparency mask's.
void PlanRawDirectories(DngFilePlan& plan) {
    dng_negative& negative = plan.negative;
    const dng_image& rawImage = *plan.rawImage;
    dng_ifd& rawIFD = plan.rawIFD;
    rawIFD.fPhotometricInterpretation = plan.isCFA ? piCFA : piLinearRaw;
    // Bits start at the pixel size. A 16-bit image whose linearization table is under 514 bytes is
    // written as 8 bits instead.
    uint32_t bits = 8 * rawImage.PixelSize();
    if (rawImage.PixelType() == ttShort) {
        const dng_linearization_info* info = negative.GetLinearizationInfo();
        if (info && info->fLinearizationTable && info->fLinearizationTable->LogicalSize() < 514) bits = 8;
    }
    // Float data keeps its recorded depth only when that depth is 16 or 24; anything else is
    // written as 32.
    if (plan.isFloat)
        bits = negative.RawFloatBitDepth() == 16 || negative.RawFloatBitDepth() == 24
                   ? negative.RawFloatBitDepth()
                   : 32;
    SetRawDataLayout(rawIFD, rawImage, bits, plan.compression,
                     plan.isCFA ? uint32_t(plan.mosaic->fCFAPatternSize.h) : 1);
    if (plan.compression == ccJPEG && plan.isCFA) {
        const int32_t patternCols = plan.mosaic->fCFAPatternSize.h;
        // fakeChannels starts at the pattern width (2 or 4, else 1) and is halved until
        // fakeChannels times samples per pixel is at most 4; a 4-wide pattern on 2 samples drops
        // to 2.
        plan.fakeChannels = patternCols == 2 ? 2 : patternCols == 4 ? 4 : 1;
        while (plan.fakeChannels > 1 && plan.fakeChannels * rawIFD.fSamplesPerPixel > 4)
            plan.fakeChannels /= 2;
    }

    // The transparency mask: deflated like float data unless nothing is compressed.
    if (plan.mask) {
        // The mask gets its own dng_ifd, marked as a transparency mask, and is always a
        // single-pattern layout (patternCols 1).
        plan.maskIFD.fNewSubFileType = kSubFileTransparencyMask;
        plan.maskIFD.fPhotometricInterpretation = piTransparencyMask;
        SetRawDataLayout(plan.maskIFD, *plan.mask, negative.RawTransparencyMaskBitDepth(),
                         plan.uncompressed ? ccUncompressed : ccDeflate, 1);
    }
}

// IFD 0 is the smallest preview when there is one; the other previews follow in list order.
void PlanPreviewDirectories(DngFilePlan& plan, const dng_preview_list* previews) {
    if (!previews) return;
    // Only a strictly smaller preview replaces the current choice, so among equal sizes the first
    // listed becomes IFD 0. Any non-empty list sets ifd0Preview.
    for (uint32_t i = 0; i < previews->Count(); ++i)
        if (!plan.ifd0Preview || previews->Preview(i).PixelCount() < plan.ifd0Preview->PixelCount())
            plan.ifd0Preview = &previews->Preview(i);
    if (plan.ifd0Preview) {
        // Each preview fills its own directory through its AddTagSet, and the returned basic set
        // is later passed back to the preview's WriteData.
        plan.ifd0Plan.basic = plan.ifd0Preview->AddTagSet(plan.ifd0Plan.directory);
        plan.previewOrder.push_back(plan.ifd0Preview);
    }
    for (uint32_t i = 0; i < previews->Count(); ++i) {
        if (&previews->Preview(i) == plan.ifd0Preview) continue;
        auto previewPlan = std::make_unique<PlannedIFD>();
        previewPlan->basic = previews->Preview(i).AddTagSet(previewPlan->directory);
        plan.previewOrder.push_back(&previews->Preview(i));
        plan.previewPlans.push_back(std::move(previewPlan));
    }
}

// Versions, camera names, orientation and the baseline values.
void AddIdentityTags(DngFilePlan& plan) {
    dng_negative& negative = plan.negative;
    dng_tiff_directory& ifd0 = plan.IFD0();
    auto misc = std::make_unique<misc_tags>();
    misc_tags& tags = *misc;
    uint8_t versionBytes[4];
    // The bytes are copied into a vector by Keep, so reusing versionBytes for the backward version
    // leaves the first tag's bytes intact.
    VersionBytes(kDNGVersion, versionBytes);
    tags.Add<tag_uint8_ptr>(ifd0, tcDNGVersion,
                            tags.Keep(std::vector<uint8_t>(versionBytes, versionBytes + 4)), 4);
    VersionBytes(plan.backwardVersion, versionBytes);
    tags.Add<tag_uint8_ptr>(ifd0, tcDNGBackwardVersion,
                            tags.Keep(std::vector<uint8_t>(versionBytes, versionBytes + 4)), 4);
    tags.Add<tag_string>(ifd0, tcUniqueCameraModel, negative.ModelName());
    if (negative.LocalName().NotEmpty())
        tags.Add<tag_string>(ifd0, tcLocalizedCameraModel, negative.LocalName(), false);
    // The orientation comes from the cloned metadata, so it reflects any changes PrepareMetadata
    // made.
    tags.Add<tag_uint16>(ifd0, tcOrientation, uint16_t(plan.metadata->BaseOrientation().ToTIFF()));
    tags.Add<tag_srational>(ifd0, tcBaselineExposure, negative.BaselineExposureR());
    tags.Add<tag_urational>(ifd0, tcBaselineNoise, negative.BaselineNoiseR());
    tags.Add<tag_urational>(ifd0, tcBaselineSharpness, negative.BaselineSharpnessR());
    tags.Add<tag_urational>(ifd0, tcShadowScale, negative.ShadowScaleR());
    // Private data is written only when its length is non-zero, because the tag points straight
    // into the negative's buffer.
    if (negative.PrivateLength())
        tags.Add<tag_data_ptr>(ifd0, tcDNGPrivateData, ttByte, negative.PrivateLength(),
                               negative.PrivateData()->Buffer());
    if (negative.ColorimetricReference())
        tags.Add<tag_uint16>(ifd0, tcColorimetricReference, uint16_t(negative.ColorimetricReference()));
    // All the tags above belong to this one set, which IFD 0's list keeps alive.
    plan.ifd0Plan.sets.push_back(std::move(misc));
}

// The embedded profile goes into IFD 0; every other one is an extra profile, in list order.
void AddProfileTags(DngFilePlan& plan) {
    dng_negative& negative = plan.negative;
    dng_tiff_directory& ifd0 = plan.IFD0();
    const dng_camera_profile* embedded = negative.ProfileToEmbed();
    // Profiles are compared by address, so only the very object ProfileToEmbed returns is left
    // out. With no embedded profile, every profile becomes an extra one.
    for (uint32_t i = 0; i < negative.ProfileCount(); ++i)
        if (&negative.ProfileByIndex(i) != embedded)
            plan.extraProfiles.push_back(&negative.ProfileByIndex(i));
    if (embedded) plan.ifd0Plan.sets.push_back(std::make_unique<profile_tag_set>(ifd0, *embedded));
    // The colour set is always added, with or without an embedded profile.
    plan.ifd0Plan.sets.push_back(std::make_unique<color_tag_set>(ifd0, negative));
}

// The extra profiles' offsets, the digests, the original file and XMP; then EXIF.
void AddDigestAndOriginalTags(DngFilePlan& plan) {
    dng_negative& negative = plan.negative;
    dng_tiff_directory& ifd0 = plan.IFD0();
    auto more = std::make_unique<misc_tags>();
    misc_tags& tags = *more;
    // The array is sized before the tag takes its pointer. Its zeros become real offsets in
    // WriteData, which runs before the directories are written.
    plan.extraProfileOffsets.assign(plan.extraProfiles.size(), 0);
    if (!plan.extraProfileOffsets.empty())
        tags.Add<tag_uint32_ptr>(ifd0, tcExtraCameraProfiles, plan.extraProfileOffsets.data(),
                                 uint32_t(plan.extraProfileOffsets.size()));

    // The digest and the unique ID are only read when the directories go out, after the data:
    // with threads to spare they are computed while the tiles are encoded.
    const bool use14 = plan.use14;
    // Both digest tags take the 16-byte buffers that the jobs below fill: the negative's digest
    // and plan.uniqueID.
    tags.Add<tag_uint8_ptr>(ifd0, use14 ? tcNewRawImageDigest : tcRawImageDigest,
                            use14 ? negative.NewRawImageDigest().data : negative.RawImageDigest().data, 16);
    tags.Add<tag_uint8_ptr>(ifd0, tcRawDataUniqueID, plan.uniqueID.data, 16);
    // The jobs outlive this step: they hold the plan, which waits for them.
    DngFilePlan* jobPlan = &plan;
    auto findDigest = [jobPlan, use14] {
        // Each job builds its own dng_host on the shared allocator and sniffer instead of using
        // plan.host, which the data pass is using at the same time.
        dng_host digestHost(&jobPlan->host.Allocator(), jobPlan->host.Sniffer());
        if (use14)
            jobPlan->negative.FindNewRawImageDigest(digestHost);
        else
            jobPlan->negative.FindRawImageDigest(digestHost);
    };
    auto findUniqueID = [jobPlan] {
        dng_host digestHost(&jobPlan->host.Allocator(), jobPlan->host.Sniffer());
        jobPlan->negative.FindRawDataUniqueID(digestHost);
        // This copies the ID into the buffer the RawDataUniqueID tag already points at.
        jobPlan->uniqueID = jobPlan->negative.RawDataUniqueID();
    };
    dng_host& host = plan.host;
    // The ID is made from the tiled digest. Where the file's digest is that one too, the ID
    // follows it in one job; the classic digest of plain integer data is another pass over
    // the image, which runs beside it.
    const bool oneDigest = use14 || plan.isFloat || plan.mask;
    // For example, float data or any 1.4 file runs one job, while 16-bit integer data for older
    // readers without a mask runs two jobs side by side.
    if (host.AreaTaskThreadCount() > 1 && oneDigest) {
        plan.digest = std::async(std::launch::async, [findDigest, findUniqueID] {
            findDigest();
            findUniqueID();
        });
    } else if (host.AreaTaskThreadCount() > 1) {
        plan.digest = std::async(std::launch::async, findDigest);
        plan.identity = std::async(std::launch::async, findUniqueID);
    } else {
        // With a single area-task thread, both digests are computed here, before any data is
        // written.
        findDigest();
        findUniqueID();
    }
    if (negative.OriginalRawFileName().NotEmpty())
        tags.Add<tag_string>(ifd0, tcOriginalRawFileName, negative.OriginalRawFileName(), false);
    if (negative.HasOriginalRawFileData()) {
        const dng_memory_block* data = negative.OriginalRawFileData();
        tags.Add<tag_data_ptr>(ifd0, tcOriginalRawFileData, ttUndefined, data->LogicalSize(), data->Buffer());
        tags.Add<tag_uint8_ptr>(ifd0, tcOriginalRawFileDigest, negative.OriginalRawFileDigest().data, 16);
    }
    // The XMP tag is made first and added only when its Count is non-zero, so empty XMP writes no
    // tag.
    if (tag_xmp* xmp = tags.Create<tag_xmp>(plan.metadata->GetXMP()); xmp->Count()) ifd0.Add(xmp);
    const dng_memory_block* makerNote = plan.metadata->MakerNote();
    plan.ifd0Plan.sets.push_back(std::move(more));
    if (const dng_exif* exif = plan.metadata->GetExif()) {
        // exifSet is remembered so LayOutDirectories can place its EXIF and GPS directories and
        // give their offsets back to it.
        auto set = std::make_unique<exif_tag_set>(ifd0, *exif, plan.metadata->IsMakerNoteSafe(),
                                                  makerNote ? makerNote->Buffer() : nullptr,
                                                  makerNote ? makerNote->LogicalSize() : 0, true);
        plan.exifSet = set.get();
        plan.ifd0Plan.sets.push_back(std::move(set));
    }
}

// The original sizes in IFD 0; the raw directory's basic set, mosaic, scale, crop, opcode
// and noise tags; its ranges.
void AddRawImageTags(DngFilePlan& plan) {
    dng_negative& negative = plan.negative;
    dng_tiff_directory& ifd0 = plan.IFD0();
    auto sizes = std::make_unique<misc_tags>();
    misc_tags& tags = *sizes;
    const dng_point originalFinal = negative.OriginalDefaultFinalSize();
    // The original final size is written only when it is set, a stage 3 image exists, and it
    // differs from the current default final size.
    if (originalFinal != dng_point() && negative.Stage3Image() &&
        originalFinal !=
            dng_point(int32_t(negative.DefaultFinalHeight()), int32_t(negative.DefaultFinalWidth())))
        tags.Add<tag_uint32_ptr>(
            ifd0, tcOriginalDefaultFinalSize,
            tags.Keep(std::vector<uint32_t>{uint32_t(originalFinal.h), uint32_t(originalFinal.v)}), 2);
    const dng_point originalBest = negative.OriginalBestQualityFinalSize();
    if (originalBest != dng_point() && negative.Stage3Image() &&
        originalBest !=
            dng_point(int32_t(negative.BestQualityFinalHeight()), int32_t(negative.BestQualityFinalWidth())))
        tags.Add<tag_uint32_ptr>(
            ifd0, tcOriginalBestQualityFinalSize,
            tags.Keep(std::vector<uint32_t>{uint32_t(originalBest.h), uint32_t(originalBest.v)}), 2);
    // Both original crop sizes must be valid, and at least one must differ from the current crop
    // size.
    if (negative.OriginalDefaultCropSizeH().IsValid() && negative.OriginalDefaultCropSizeV().IsValid() &&
        (negative.OriginalDefaultCropSizeH() != negative.DefaultCropSizeH() ||
         negative.OriginalDefaultCropSizeV() != negative.DefaultCropSizeV()))
        tags.Add<tag_urational_ptr>(
            ifd0, tcOriginalDefaultCropSize,
            tags.Keep(std::vector<dng_urational>{negative.OriginalDefaultCropSizeH(),
                                                 negative.OriginalDefaultCropSizeV()}),
            2);

    dng_tiff_directory& raw = plan.RawDirectory();
    auto rawBasic = std::make_unique<dng_basic_tag_set>(raw, plan.rawIFD);
    plan.rawBasic = rawBasic.get();
    // The raw basic set belongs to rawPlan when the raw image has its own directory, and to IFD
    // 0's list otherwise; rawBasic reaches it in both cases.
    if (plan.ifd0Preview)
        plan.rawPlan.basic = std::move(rawBasic);
    else
        plan.ifd0Plan.sets.push_back(std::move(rawBasic));
    // The mosaic set fills the raw directory but is owned by IFD 0's list, like the range set
    // below.
    if (plan.isCFA) plan.ifd0Plan.sets.push_back(std::make_unique<mosaic_tag_set>(raw, *plan.mosaic));
    tags.Add<tag_urational_ptr>(
        raw, tcDefaultScale,
        tags.Keep(std::vector<dng_urational>{negative.DefaultScaleH(), negative.DefaultScaleV()}), 2);
    tags.Add<tag_urational>(raw, tcBestQualityScale, negative.BestQualityScale());
    tags.Add<tag_urational_ptr>(
        raw, tcDefaultCropOrigin,
        tags.Keep(std::vector<dng_urational>{negative.DefaultCropOriginH(), negative.DefaultCropOriginV()}),
        2);
    tags.Add<tag_urational_ptr>(
        raw, tcDefaultCropSize,
        tags.Keep(std::vector<dng_urational>{negative.DefaultCropSizeH(), negative.DefaultCropSizeV()}), 2);
    if (negative.HasDefaultUserCrop())
        tags.Add<tag_urational_ptr>(
            raw, tcDefaultUserCrop,
            tags.Keep(std::vector<dng_urational>{negative.DefaultUserCropT(), negative.DefaultUserCropL(),
                                                 negative.DefaultUserCropB(), negative.DefaultUserCropR()}),
            4);
    // A rational with a zero denominator counts as unset and writes no tag.
    if (negative.ChromaBlurRadius().d)
        tags.Add<tag_urational>(raw, tcChromaBlurRadius, negative.ChromaBlurRadius());
    if (negative.AntiAliasStrength().d)
        tags.Add<tag_urational>(raw, tcAntiAliasStrength, negative.AntiAliasStrength());
    const dng_opcode_list* lists[3] = {&negative.OpcodeList1(), &negative.OpcodeList2(),
                                       &negative.OpcodeList3()};
    const uint16_t listCodes[3] = {tcOpcodeList1, tcOpcodeList2, tcOpcodeList3};
    // Each non-empty opcode list is spooled once, and its tag points into the block kept in
    // plan.opcodeBlocks.
    for (int i = 0; i < 3; ++i)
        if (lists[i]->NotEmpty()) {
            plan.opcodeBlocks[i] = lists[i]->Spool(plan.host);
            tags.Add<tag_data_ptr>(raw, listCodes[i], ttUndefined, plan.opcodeBlocks[i]->LogicalSize(),
                                   plan.opcodeBlocks[i]->Buffer());
        }
    std::vector<dng_tiff_directory*> noiseTargets{&raw};
    // With a preview in IFD 0, the noise tags go into both IFD 0 and the raw directory; otherwise
    // only into raw, which is then IFD 0.
    if (plan.ifd0Preview) noiseTargets.push_back(&ifd0);
    for (dng_tiff_directory* target : noiseTargets) {
        if (negative.NoiseReductionApplied().d)
            tags.Add<tag_urational>(*target, tcNoiseReductionApplied, negative.NoiseReductionApplied());
        if (negative.HasNoiseProfile()) tags.Add<tag_dng_noise_profile>(*target, negative.NoiseProfile());
    }
    plan.ifd0Plan.sets.push_back(std::move(sizes));
    // The range set describes the raw directory and is added last among these, after the sizes
    // set.
    plan.ifd0Plan.sets.push_back(std::make_unique<range_tag_set>(raw, negative));

    if (plan.mask)
        plan.maskPlan.basic = std::make_unique<dng_basic_tag_set>(plan.maskPlan.directory, plan.maskIFD);
}

// Every directory's offset, then the data's start; SubIFDs lists every other image
// directory in directory order, and EXIF and GPS go last.
void LayOutDirectories(DngFilePlan& plan) {
    // File order is IFD 0, then the raw directory if it is separate, then the mask, then the
    // remaining previews.
    plan.order.push_back(&plan.ifd0Plan);
    if (plan.ifd0Preview) plan.order.push_back(&plan.rawPlan);
    if (plan.mask) plan.order.push_back(&plan.maskPlan);
    for (auto& previewPlan : plan.previewPlans)
        plan.order.push_back(previewPlan.get());
    // There is one SubIFD entry per directory after IFD 0. For example, a preview, the raw image,
    // a mask and one more preview give 3 entries; IFD 0 alone adds no SubIFDs tag.
    plan.subIFDs.assign(plan.order.size() - 1, 0);
    auto subs = std::make_unique<misc_tags>();
    if (!plan.subIFDs.empty())
        subs->Add<tag_uint32_ptr>(plan.IFD0(), tcSubIFDs, plan.subIFDs.data(), uint32_t(plan.subIFDs.size()));
    // This set goes in before LayOut, because its tag adds to IFD 0's size and every later offset
    // depends on that size.
    plan.ifd0Plan.sets.push_back(std::move(subs));

    // EXIF and GPS follow all image directories, in that order, which is what tailOffsets[0] and
    // [1] rely on below.
    if (plan.exifSet) {
        plan.tail.push_back(&plan.exifSet->ExifIFD());
        plan.tail.push_back(&plan.exifSet->GPSIFD());
    }
    std::vector<uint32_t> tailOffsets;
    plan.dataStart = LayOut(plan.order, plan.tail, tailOffsets);
    for (size_t i = 1; i < plan.order.size(); ++i)
        plan.subIFDs[i - 1] = plan.order[i]->offset;
    if (plan.exifSet) {
        plan.exifSet->SetExifOffset(tailOffsets[0]);
        plan.exifSet->SetGPSOffset(tailOffsets[1]);
    }
}

// Extra profiles, previews, the raw image and the mask, after the directories' room.
void WriteData(DngFilePlan& plan, dng_stream& stream, int32_t tooBigCode) {
    // The data starts right after the last directory's room, as LayOut computed.
    stream.SetWritePosition(plan.dataStart);
    for (size_t i = 0; i < plan.extraProfiles.size(); ++i) {
        plan.extraProfileOffsets[i] = uint32_t(stream.Position());
        tiff_dng_extended_color_profile extended(*plan.extraProfiles[i]);
        extended.Put(stream, false);
        // Each profile is padded to an even length; for example, one ending at byte 1001 gets a
        // zero byte so the next starts at 1002.
        if (stream.Position() & 1) stream.Put_uint8(0);
        RequireBelow4GiB(stream.Position(), tooBigCode);
    }
    for (size_t i = 0; i < plan.previewOrder.size(); ++i) {
        PlannedIFD& previewPlan =
            i == 0 && plan.ifd0Preview ? plan.ifd0Plan : *plan.previewPlans[i - (plan.ifd0Preview ? 1 : 0)];
        plan.previewOrder[i]->WriteData(plan.host, plan.writer, *previewPlan.basic, stream);
    }
    // The raw image goes after the previews, and the mask after the raw image; each writer call
    // records its data's place through the basic set it is given.
    plan.writer.WriteImage(plan.host, plan.rawIFD, *plan.rawBasic, stream, *plan.rawImage, plan.fakeChannels);
    if (plan.mask) plan.writer.WriteImage(plan.host, plan.maskIFD, *plan.maskPlan.basic, stream, *plan.mask);
    // The digest jobs are joined before the directories are written; get() also rethrows any
    // exception a job raised.
    if (plan.digest.valid()) plan.digest.get();
    if (plan.identity.valid()) plan.identity.get();
    RequireBelow4GiB(stream.Position(), tooBigCode);
    // The stream is cut to what was written, so bytes from earlier, longer contents do not remain.
    stream.SetLength(stream.Position());
}

// The header and the directories, now that every offset and digest is known.
void WriteDirectories(const DngFilePlan& plan, dng_stream& stream) {
    // The header and directories are written only now, once every offset and digest they point at
    // is final.
    PutHeader(stream);
    for (PlannedIFD* directoryPlan : plan.order)
        directoryPlan->directory.Put(stream);
    for (const dng_tiff_directory* directory : plan.tail)
        directory->Put(stream);
    stream.Flush();
}

} // namespace

void dng_image_writer::EncodeJPEGPreview(dng_host&, const dng_image&, dng_jpeg_preview&, int32_t) {
    // Embedded JPEG previews cannot be encoded by this writer; this call always throws.
    ThrowProgramError("No JPEG encoder");
}

void dng_image_writer::SetExifColorSpace(dng_metadata& metadata, const void* profileData,
                                         uint32_t profileSize) {
    dng_exif* exif = metadata.GetExif();
    if (!exif) return;
    uint32_t srgbSize = 0;
    const uint8_t* srgbData = nullptr;
    // The comparison is byte for byte against the sRGB space's ICC profile: the same size and the
    // same bytes give 1. Anything else, including no profile, gives 0xFFFF, and with no EXIF
    // record nothing changes.
    const bool isSRGB = profileData && dng_space_sRGB::Get().ICCProfile(srgbSize, srgbData) &&
                        srgbSize == profileSize && std::memcmp(srgbData, profileData, profileSize) == 0;
    exif->fColorSpace = isSRGB ? 1 : 0xFFFF;
}

void dng_image_writer::PrepareMetadata(dng_host&, dng_metadata& metadata, uint32_t subset, const char*,
                                       const char* software) {
    dng_exif* exif = metadata.GetExif();
    dng_xmp* xmp = metadata.GetXMP();
    if (!exif && !xmp) return;
    // A null or empty software name leaves both the EXIF and XMP creator fields as they were.
    if (software && *software) {
        if (exif) exif->fSoftware.Set(software);
        if (xmp) xmp->Set(dng_xmp_namespace::xmp, "CreatorTool", software);
    }
    if (exif) {
        // Metadata is synchronised before the version check, so the check sees the merged record.
        metadata.SynchronizeMetadata();
        // An older EXIF record is raised to 0231, and XMP, when present, records the same version.
        if (!exif->AtLeastVersion0231()) {
            exif->SetVersion0231();
            if (xmp) xmp->Set(dng_xmp_namespace::exif, "ExifVersion", "0231");
        }
    }
    if (xmp)
        for (dng_xmp_namespace ns :
             {dng_xmp_namespace::dc, dng_xmp_namespace::xmp, dng_xmp_namespace::photoshop,
              dng_xmp_namespace::iptcCore, dng_xmp_namespace::xmpRights, dng_xmp_namespace::mediaPro})
            xmp->PruneNamespace(ns);

    // The subset is removed after pruning and synchronising, so nothing those steps add back
    // survives it.
    RemoveMetadataSubset(metadata, subset);

    // The DNG and TIFF forms of the XMP differ only in properties this program does not keep.
    if (xmp) {
        xmp->Remove(dng_xmp_namespace::photoshop, "SidecarForExtension");
        xmp->Remove(dng_xmp_namespace::photoshop, "EmbeddedXMPDigest");
    }
}

void dng_image_writer::WriteDNG(dng_host& host, dng_stream& stream, dng_negative& negative,
                                const dng_preview_list* previews, uint32_t compatibilityVersion,
                                bool uncompressed) {
    // This overload writes the negative's own metadata.
    WriteDNG(host, stream, negative, negative.Metadata(), previews, compatibilityVersion, uncompressed);
}

void dng_image_writer::WriteDNG(dng_host& host, dng_stream& stream, dng_negative& negative,
                                const dng_metadata& sourceMetadata, const dng_preview_list* previews,
                                uint32_t compatibilityVersion, bool uncompressed) {
    DngFilePlan plan(*this, host, negative, sourceMetadata);
    // A DNG always keeps the full metadata subset and sets no software name.
    PrepareMetadata(host, *plan.metadata, kMetadataSubset_All, "image/dng", nullptr);
    plan.uncompressed = uncompressed;
    ChooseEncoding(plan, compatibilityVersion);
    PlanRawDirectories(plan);
    PlanPreviewDirectories(plan, previews);
    AddIdentityTags(plan);
    AddProfileTags(plan);
    AddDigestAndOriginalTags(plan);
    AddRawImageTags(plan);
    LayOutDirectories(plan);
    // The too-big code is stored on the writer as well as passed to WriteData.
    fTooBigCode = dng_error_image_too_big_dng;
    WriteData(plan, stream, fTooBigCode);
    // This call must follow WriteData, which fills the extra profile offsets and joins the digest
    // jobs.
    WriteDirectories(plan, stream);
}

void dng_image_writer::WriteTIFF(dng_host& host, dng_stream& stream, const dng_image& image,
                                 uint32_t photometric, uint32_t compression, const dng_negative* negative,
                                 const dng_color_space* space, const dng_resolution* resolution,
                                 const dng_jpeg_preview* thumbnail, const dng_memory_block* imageResources,
                                 uint32_t metadataSubset, bool hasTransparency) {
    uint32_t profileSize = 0;
    const uint8_t* profileData = nullptr;
    // A colour space without an ICC profile writes no profile tag, and its EXIF colour space
    // becomes the non-sRGB value.
    if (space && !space->ICCProfile(profileSize, profileData)) {
        profileSize = 0;
        profileData = nullptr;
    }
    WriteTIFF(host, stream, image, photometric, compression, negative ? &negative->Metadata() : nullptr,
              profileData, profileSize, resolution, thumbnail, imageResources, metadataSubset,
              hasTransparency);
}

void dng_image_writer::WriteTIFF(dng_host& host, dng_stream& stream, const dng_image& image,
                                 uint32_t photometric, uint32_t compression,
                                 const dng_metadata* sourceMetadata, const void* profileData,
                                 uint32_t profileSize, const dng_resolution* resolution,
                                 const dng_jpeg_preview* thumbnail, const dng_memory_block* imageResources,
                                 uint32_t metadataSubset, bool hasTransparency) {
    std::unique_ptr<dng_metadata> metadata;
    // Without source metadata, no XMP, IPTC or IPTC digest is written, and EXIF comes from an
    // empty record.
    if (sourceMetadata) {
        metadata.reset(sourceMetadata->Clone(host.Allocator()));
        PrepareMetadata(host, *metadata, metadataSubset, "image/tiff", nullptr);
        SetExifColorSpace(*metadata, profileData, profileSize);
    }

    dng_ifd ifd;
    ifd.fImageWidth = image.Width();
    ifd.fImageLength = image.Height();
    ifd.fSamplesPerPixel = image.Planes();
    for (uint32_t& b : ifd.fBitsPerSample)
        b = 8 * image.PixelSize();
    ifd.fPhotometricInterpretation = photometric;
    ifd.fCompression = compression;
    // Compression 1 is one strip; anything else gets strips from FindStripSize and predictor 2.
    if (compression == 1) {
        ifd.SetSingleStrip();
    } else {
        ifd.FindStripSize(131072, 16);
        ifd.fPredictor = 2;
    }
    uint32_t colorSamples = 0;
    // colorSamples is how many planes the photometric code counts as colour. Planes beyond that
    // become extra samples; for example, 4 planes with code 2 give one extra sample. Unlisted
    // codes add none.
    switch (photometric) {
    case 1:
        colorSamples = 1;
        break;
    case 2:
    case 8:
    case 9:
        colorSamples = 3;
        break;
    case 5:
        colorSamples = 4;
        break;
    default:
        break;
    }
    if (colorSamples && image.Planes() > colorSamples) {
        ifd.fExtraSamplesCount = std::min(image.Planes() - colorSamples, dng_ifd::kMaxSamples);
        // Only the first extra sample is marked, and only when hasTransparency is set.
        if (hasTransparency) ifd.fExtraSamples[0] = 1;
    }
    if (image.PixelType() == ttFloat)
        for (uint32_t& f : ifd.fSampleFormat)
            f = 3;

    PlannedIFD plan;
    dng_tiff_directory& dir = plan.directory;
    plan.basic = std::make_unique<dng_basic_tag_set>(dir, ifd);
    auto misc = std::make_unique<misc_tags>();
    misc_tags& tags = *misc;
    // The resolution tags are written only when both denominators are non-zero.
    if (resolution && resolution->fXResolution.d && resolution->fYResolution.d) {
        tags.Add<tag_urational>(dir, 282, resolution->fXResolution);
        tags.Add<tag_urational>(dir, 283, resolution->fYResolution);
        tags.Add<tag_uint16>(dir, 296, resolution->fResolutionUnit);
    }
    if (profileData && profileSize) tags.Add<tag_icc_profile>(dir, profileData, profileSize);
    if (metadata && metadata->GetXMP())
        if (tag_xmp* xmp = tags.Create<tag_xmp>(metadata->GetXMP()); xmp->Count()) dir.Add(xmp);
    if (metadata && metadata->IPTCLength())
        tags.Add<tag_iptc>(dir, metadata->IPTCData(), metadata->IPTCLength());

    // Photoshop image resources.
    dng_memory_stream resources(host.Allocator());
    // The resource block is written in the file's byte order, because it goes into the file as raw
    // bytes.
    resources.SetBigEndian(stream.BigEndian());
    if (thumbnail) thumbnail->SpoolAdobeThumbnail(resources);
    // A resource record holding the 16-byte IPTC digest is added only when the digest is valid,
    // after any thumbnail resource.
    if (metadata && metadata->IPTCLength()) {
        const dng_fingerprint digest = metadata->IPTCDigest();
        if (digest.IsValid()) {
            resources.Put_uint32(0x3842494D);
            resources.Put_uint16(0x0425);
            resources.Put_uint16(0);
            resources.Put_uint32(16);
            resources.Put(digest.data, 16);
        }
    }
    // The caller's own resources are appended after those built here.
    if (imageResources) resources.Put(imageResources->Buffer(), imageResources->LogicalSize());
    std::unique_ptr<dng_memory_block> resourceBlock;
    // Only a non-empty stream becomes a block and a tag; resourceBlock keeps the block alive until
    // the directory is written, since the tag points into it.
    if (resources.Length()) {
        resourceBlock = resources.AsMemoryBlock(host.Allocator());
        tags.Add<tag_data_ptr>(dir, 34377, ttByte, resourceBlock->LogicalSize(), resourceBlock->Buffer());
    }
    plan.sets.push_back(std::move(misc));

    dng_exif emptyExif;
    // Without EXIF metadata an empty record is used, so EXIF and GPS directories are still
    // written.
    const dng_exif& exif = metadata && metadata->GetExif() ? *metadata->GetExif() : emptyExif;
    auto exifSet = std::make_unique<exif_tag_set>(dir, exif);
    std::vector<const dng_tiff_directory*> tail{&exifSet->ExifIFD(), &exifSet->GPSIFD()};
    std::vector<uint32_t> tailOffsets;
    // The layout is a single image directory, with EXIF and GPS after it.
    const uint32_t dataStart = LayOut({&plan}, tail, tailOffsets);
    exifSet->SetExifOffset(tailOffsets[0]);
    exifSet->SetGPSOffset(tailOffsets[1]);

    fTooBigCode = dng_error_image_too_big_tiff;
    stream.SetWritePosition(dataStart);
    // Unlike WriteDNG, there are no digest jobs here: the data goes out, then the header and
    // directories.
    WriteImage(host, ifd, *plan.basic, stream, image);
    RequireBelow4GiB(stream.Position(), fTooBigCode);
    stream.SetLength(stream.Position());

    PutHeader(stream);
    plan.directory.Put(stream);
    for (const dng_tiff_directory* directory : tail)
        directory->Put(stream);
    stream.Flush();
}
