/*
 * Wraps a Photo CD image pack for the pipeline: a decoder made on first use parses the pack at the
 * preferred resolution level, builds the higher levels when an image is first needed, and yields
 * either 16-bit interleaved samples or float planes. Most public methods take lock_ and hand over
 * to a *Locked helper, which expects that lock held and does not take it again. preProcessLocked
 * must succeed before buildLevelsLocked and the conversions run; genImagesLocked chains both,
 * fills theImage_ and, for full images, matches it from the scanner profile into bufferProfile().
 * Failures land in error_ through failLocked, and getParameters reports them beside the metadata
 * dictionary built at parse time.
 */
#include "photocd/wrapper/PhotoCdImageWrapper.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <system_error>
#include <utility>

#include "color/CIImageTable.h"
#include "color/ColorHelper.h"
#include "color/ColorMatchTiledEngine.h"
#include "color/ProfileManager.h"
#include "photocd/PcdHeaderInfo.h"
#include "photocd/pcdDecode.h"
#include "platform/ImageProperties.h"
#include "platform/Log.h"
#include "platform/UserDefaults.h"
#include "raw/wrapper/RawOpenErrors.h"
#include "settings/UserDefaultKeys.h"
#include "tiling/ImageBufferU16.h"

namespace {

// Preferences read from UserDefaults: the interpolation choice at parse, the resolution level, and
// whether the scanner profile is picked from the pack's metadata.
constexpr std::string_view kUseAdvancedInterpolation = settings::defaults::UseAdvancedInterpolation;
constexpr std::string_view kResolutionSelect = settings::defaults::ResolutionSelect;
constexpr std::string_view kAutomaticColorProfile = settings::defaults::AutomaticColorProfile;

// Decoder colour modes.
constexpr int kModeRGB = 0;
constexpr int kModeCCIR709 = 1;
// preProcessLocked starts the decoder in sRGB; genImagesLocked switches to RGB or YCC by profile,
// and getImageTable may switch to any of the four.
constexpr int kModeSRGB = 2;
constexpr int kModeYCC = 3;

// Metadata items the wrapper reads.
constexpr int kItemMedium = 4;
constexpr int kItemScannerVendor = 6;
constexpr int kItemScannerProduct = 7;
constexpr int kItemSbaCommand = 15;
constexpr int kItemFilm = 16;
constexpr int kItemCopyright = 17;

// compare() limits the count to what the text holds, so a shorter text never matches: "sR" against
// "sRGB" compares "sR" with "sRGB" and fails.
bool startsWith(const std::string& text, const char* prefix) {
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

// Casting to unsigned char keeps std::tolower defined for bytes above 127.
std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// The disc keeps each pack's extension in IPE/<pack name>/64BASE/INFO.IC beside the image
// folder. A disc mounted with lower-cased names has it spelt that way, which a file system
// that ignores case would find as well.
std::filesystem::path ipeIndexPath(const std::filesystem::path& pack) {
    // The disc folder is the pack's grandparent: for /cd/PHOTO_CD/IMAGES/IMG0001.PCD it is
    // /cd/PHOTO_CD and the stem is IMG0001.
    const std::filesystem::path disc = pack.parent_path().parent_path();
    const std::string stem = pack.stem().string();
    const std::filesystem::path upper = disc / "IPE" / stem / "64BASE" / "INFO.IC";
    const std::filesystem::path lower = disc / "ipe" / lowered(stem) / "64base" / "info.ic";
    std::error_code ec;
    // The lower-case path wins only when the upper-case one is absent and it exists; with neither
    // present the upper-case path goes on, so the status check reports it missing. The error_code
    // overloads turn file system errors into "does not exist" instead of throwing.
    if (!std::filesystem::exists(upper, ec) && std::filesystem::exists(lower, ec)) return lower;
    return upper;
}

unsigned ipeStatusOf(const std::filesystem::path& index) {
    std::error_code ec;
    // Three outcomes: absent (or unreadable as a directory entry), present but not readable by
    // access(), or readable.
    if (!std::filesystem::exists(index, ec)) return PhotoCdImageWrapper::kIpeMissing;
    return access(index.c_str(), R_OK) == 0 ? PhotoCdImageWrapper::kIpeReadable
                                            : PhotoCdImageWrapper::kIpeUnreadable;
}

// The preference below 1 asks for the smallest level, above 4 for 64Base.
int preferredLevel(int64_t selected) {
    // Values 1 to 4 pass unchanged; 0 or -2 give 0, and 5 or 9 give 5.
    if (selected < 1) return 0;
    return selected > 4 ? 5 : int(selected);
}

} // namespace

PhotoCdImageWrapper::PhotoCdImageWrapper(std::filesystem::path file, std::optional<std::string> fileUUID,
                                         bool thumbNail)
    : ImageWrapper(std::move(file), std::move(fileUUID), thumbNail) {}

PhotoCdImageWrapper::~PhotoCdImageWrapper() = default;

std::unique_ptr<pcdDecode> PhotoCdImageWrapper::createDecoder() { return std::make_unique<pcdDecode>(); }

// --- parsing --------------------------------------------------------------------------------

bool PhotoCdImageWrapper::preProcess() {
    // preProcessLocked is also reached from the other entry points already holding the lock, so
    // the lock is taken only here.
    std::lock_guard<std::mutex> guard(lock_);
    return preProcessLocked();
}

bool PhotoCdImageWrapper::preProcessLocked() {
    // A decoder marks that parsing was tried, so a failed parse is answered from parseOK_ and
    // never retried.
    if (decoder_) return parseOK_;
    const platform::UserDefaults& defaults = platform::UserDefaults::standard();
    decoder_ = createDecoder();
    isOutputReferred_ = true;
    decoder_->setInterpolation(defaults.boolForKey(kUseAdvancedInterpolation) ? 2 : 1);
    decoder_->setColorMode(kModeSRGB);

    // The index path is passed to the parser in every case, but its status is only checked when
    // 64Base is wanted for a full image; otherwise ipeStatus_ stays kIpeNotWanted.
    const std::filesystem::path ipePath = ipeIndexPath(fileSource_);
    ipeStatus_ = kIpeNotWanted;
    const int level = preferredLevel(defaults.integerForKey(kResolutionSelect));
    if (level == 5 && !wantThumbNail_) ipeStatus_ = ipeStatusOf(ipePath);

    // Browser thumbnails are always the smallest level.
    parseOK_ = decoder_->parseFile(fileSource_.string(), ipePath.string(), wantThumbNail_ ? 0 : level);
    if (!parseOK_) {
        // The decoder's own message is preferred; with none, the NoImage text from the error table
        // is used.
        failLocked(decoder_->errorText(), raw::errors::Table.text(raw::errors::NoImage));
        return false;
    }
    // The decoder's size is narrowed to 16 bits, matching the buffer sizes used below.
    imageWidth_ = uint16_t(decoder_->width());
    imageHeight_ = uint16_t(decoder_->height());
    // Built once here so that getParameters can report it without reading the decoder again.
    metaData_ = metaDataDictionaryLocked();
    return true;
}

// Every failure carries a text, so "status" never reads "Ok" for a file that failed.
void PhotoCdImageWrapper::failLocked(const std::string& decoderText, std::string_view fallback) {
    // Each call replaces error_, so the latest failure is the one getParameters reports.
    error_ =
        raw::errors::Table.withReason(raw::errors::NoImage, decoderText.empty() ? fallback : decoderText);
}

// Levels that could not be built are never read: the decoder dropped the image.
bool PhotoCdImageWrapper::buildLevelsLocked() {
    // Both flags memoize the outcome: buildHigherLevels runs at most once, whether it succeeds or
    // fails.
    if (havePostProcessed_) return true;
    if (buildFailed_) return false;
    if (!decoder_->buildHigherLevels()) {
        buildFailed_ = true;
        failLocked(decoder_->errorText(), raw::errors::BuildFailedText);
        return false;
    }
    havePostProcessed_ = true;
    return true;
}

// --- images ---------------------------------------------------------------------------------

void PhotoCdImageWrapper::genImages() {
    std::lock_guard<std::mutex> guard(lock_);
    genImagesLocked();
}

void PhotoCdImageWrapper::genImagesLocked() {
    // On a parse or build failure theImage_ is left as it was, which is null since nothing
    // converted yet.
    if (!preProcessLocked() || !buildLevelsLocked()) return;
    Profile profile = scannerProfile_;
    // An explicit scanner profile is used unless it is missing or marked automatic; then the
    // pack's metadata chooses one.
    if (!profile || profile->isAutoProfile()) profile = detectScannerProfileLocked();
    const int mode = profile->spaceType() == ColorSyncProfileWrap::kSpaceRGB ? kModeRGB : kModeYCC;
    // The existing image is reused only if the decoder is still in the mode this profile needs;
    // setScannerProfile clears theImage_, so a new profile with the same mode still converts
    // again.
    if (theImage_ && decoder_->colorMode() == mode) return;
    decoder_->setColorMode(mode);
    // convertLocked may have made a buffer before the read failed; resetting drops the half-filled
    // image.
    if (!convertLocked(profile)) {
        theImage_.reset();
        return;
    }
    if (wantThumbNail_) return;
    // Matched under the wrapper lock: the conversion's row chunks take no lock, and this
    // thread runs nothing else while it waits for them (parallelRows).
    ColorMatchTiledEngine match(platform::Size{double(imageWidth_), double(imageHeight_)}, "0", true);
    // Converted in place from the scanner profile into the linear ProPhoto space bufferProfile()
    // returns.
    match.setSrcProfile(profile);
    match.setDestProfile(bufferProfile());
    match.convertBuffer(*theImage_);
}

// The decoder's samples into a new theImage: R, G, B of each pixel, and an opaque alpha for
// thumbnails; full images keep the cleared alpha. A new buffer each time, so that whoever
// holds the previous image keeps it whole.
bool PhotoCdImageWrapper::convertLocked(const Profile& scanner) {
    // The buffer is tagged with the scanner profile, which thumbnails keep since they are not
    // matched.
    theImage_ = ImageBufferU16::create(imageWidth_, imageHeight_, nullptr, scanner);
    if (!theImage_) {
        LV_LOG("%s no memory for %u x %u pixels", "-[PhotoCdImageWrapper genImages]", unsigned(imageWidth_),
               unsigned(imageHeight_));
        return false;
    }
    uint16_t* p = theImage_->bufferU16ForRow(0);
    // Samples go out with a stride of 4: pixel 2's red lands at p[8], green at p[9], blue at
    // p[10], and alpha at p[11] only for thumbnails.
    if (!decoder_->read16BitImage(p, p + 1, p + 2, wantThumbNail_ ? p + 3 : nullptr, 4)) {
        failLocked(decoder_->errorText(), raw::errors::BuildFailedText);
        return false;
    }
    return true;
}

std::shared_ptr<const uint16_t[]> PhotoCdImageWrapper::masterImageBytes() {
    std::lock_guard<std::mutex> guard(lock_);
    // Full-image rows only; thumbnail wrappers are turned away before any conversion.
    if (wantThumbNail_) {
        LV_LOG("Error - %s call on thumbnail image", "-[PhotoCdImageWrapper masterImageBytes]");
        return nullptr;
    }
    genImagesLocked();
    if (!theImage_) return nullptr;
    // Shares theImage, so the rows outlive a new conversion.
    return std::shared_ptr<const uint16_t[]>(theImage_, theImage_->bufferU16ForRow(0));
}

std::shared_ptr<platform::Bitmap> PhotoCdImageWrapper::getImageRep(const Profile& profile) {
    {
        // The lock is released before genCIImage, which takes the same std::mutex; holding it
        // there would deadlock.
        std::lock_guard<std::mutex> guard(lock_);
        if (!preProcessLocked()) return nullptr;
    }
    return genCIImage(profile);
}

std::shared_ptr<platform::Bitmap> PhotoCdImageWrapper::genCIImage(const Profile& profile) {
    std::lock_guard<std::mutex> guard(lock_);
    if (!wantThumbNail_) {
        LV_LOG("Error - %s call on non-thumbnail image", "-[PhotoCdImageWrapper genCIImage:]");
        return nullptr;
    }
    genImagesLocked();
    if (!theImage_) return nullptr;
    ProfileManager& profiles = ProfileManager::sharedManager();
    // With no profile given, the tag follows the decoder's mode: CCIR 709 for that mode, sRGB for
    // every other.
    Profile tag = profile;
    if (!tag)
        tag =
            decoder_->colorMode() == kModeCCIR709 ? profiles.getCCIR709Profile() : profiles.getSRGBProfile();
    namespace bi = platform::bitmap_info;
    // Four 16-bit samples make 8 bytes a pixel: a 768-pixel row is 6144 bytes.
    const size_t rowBytes = size_t(imageWidth_) * 8;
    const platform::BitmapLayout layout{imageWidth_, imageHeight_, 16,
                                        64,          rowBytes,     bi::kAlphaLast | bi::kByteOrder16Little};
    auto image = platform::Bitmap::createOwned(layout, tag->cgColorSpace());
    if (!image || !image->mutableData()) return nullptr;
    // Each row is read through bufferU16ForRow, so the bitmap's rows stay rowBytes apart whatever
    // the source's row spacing.
    for (uint16_t row = 0; row < imageHeight_; ++row)
        std::memcpy(image->mutableData() + row * rowBytes, theImage_->bufferU16ForRow(row), rowBytes);
    return image;
}

std::shared_ptr<platform::Bitmap> PhotoCdImageWrapper::getImageTable(const Profile& profile) {
    std::lock_guard<std::mutex> guard(lock_);
    if (!preProcessLocked() || !buildLevelsLocked()) return nullptr;
    ProfileManager& profiles = ProfileManager::sharedManager();
    int mode = decoder_->colorMode();
    Profile space = profile;
    if (profile) {
        // A 3CLR profile asks for YCC; otherwise a description starting with "sRGB" picks sRGB
        // mode and anything else plain RGB.
        if (profile->spaceType() == ColorSyncProfileWrap::kSpace3CLR)
            mode = kModeYCC;
        else
            mode = startsWith(profile->description(), "sRGB") ? kModeSRGB : kModeRGB;
    } else {
        // Without a profile the current mode is kept, except that YCC becomes CCIR 709, and the
        // space is the matching CCIR 709 or sRGB profile.
        if (mode == kModeYCC) mode = kModeCCIR709;
        space = mode == kModeCCIR709 ? profiles.getCCIR709Profile() : profiles.getSRGBProfile();
    }
    auto table = CIImageTable::createWithSizeAsImage(imageWidth_, imageHeight_, space, false);
    // Returns before touching the decoder, so a failed table leaves its colour mode unchanged.
    if (!table || !table->isValid()) return nullptr;
    // The decoder keeps this mode, so a later genImages finds a different mode and converts again.
    decoder_->setColorMode(mode);
    const CIImageTable::Buffers b = table->getBuffers();
    if (!decoder_->readFloatImage(b.r, b.g, b.b, b.a, int(b.step))) return nullptr;
    // A non-zero result means the conversion into ProPhoto failed.
    if (table->convertToColorSpace(profiles.getProPhotoProfile()) != 0) return nullptr;
    platform::Image::Ptr image = table->genImage();
    if (!image) return nullptr;
    const platform::Bitmap& pixels = *image->bitmap();
    return platform::Bitmap::createView(pixels.layout(), pixels.data(), image, pixels.colorSpace());
}

// --- profiles -------------------------------------------------------------------------------

PhotoCdImageWrapper::Profile PhotoCdImageWrapper::detectScannerProfile() {
    std::lock_guard<std::mutex> guard(lock_);
    return detectScannerProfileLocked();
}

PhotoCdImageWrapper::Profile PhotoCdImageWrapper::detectScannerProfileLocked() const {
    ProfileManager& profiles = ProfileManager::sharedManager();
    // With automatic profiles off, the general-purpose profile, also the final fallback below, is
    // used whatever the metadata says.
    if (!platform::UserDefaults::standard().boolForKey(kAutomaticColorProfile))
        return profiles.getTarnwellXgProfile();
    // The 4000-series scanners name themselves with a 4.
    const bool family4 = itemLocked(kItemScannerProduct, false).find('4') != std::string::npos;
    const std::string medium = itemLocked(kItemMedium, false);
    // The medium must match exactly; any other medium, including an empty one, gets the
    // general-purpose profile.
    if (medium == "color reversal") {
        const std::string film = itemLocked(kItemFilm, false);
        // Within a family, a film text starting with either prefix picks one reversal profile and
        // every other film the second.
        if (startsWith(film, "KODAK 4050 K14") || startsWith(film, "KODAK UNIVERSAL K14"))
            return family4 ? profiles.getTarnwell4kProfile() : profiles.getTarnwell2kProfile();
        return family4 ? profiles.getTarnwell4eProfile() : profiles.getTarnwell2eProfile();
    }
    if (medium == "color negative") return profiles.getTarnwellXnProfile();
    return profiles.getTarnwellXgProfile();
}

void PhotoCdImageWrapper::setScannerProfile(Profile profile) {
    std::lock_guard<std::mutex> guard(lock_);
    scannerProfile_ = std::move(profile);
    // Dropping the image makes the next genImages convert again with the new profile.
    theImage_.reset();
}

PhotoCdImageWrapper::Profile PhotoCdImageWrapper::bufferProfile() {
    // The linear ProPhoto (D65) space that full images are matched into and that getImageTable's
    // planes are not.
    return ProfileManager::sharedManager().getProPhotoGamma1_D65Profile();
}

// --- metadata and parameters ------------------------------------------------------------------

std::string PhotoCdImageWrapper::itemLocked(int index, bool wantName) const {
    // Without a parsed decoder or outside the item range, both name and value are empty.
    if (!decoder_ || index < 0 || index >= photocd::kMetadataItemCount) return {};
    std::string name, value;
    decoder_->metadataByIndex(index, name, value);
    std::string& text = wantName ? name : value;
    // Over-long text is cut to kMetaDataTextLimit: a 200-character value keeps its first 127.
    if (text.size() > size_t(kMetaDataTextLimit)) text.resize(kMetaDataTextLimit);
    return text;
}

std::string PhotoCdImageWrapper::metaDataValue(int index) {
    std::lock_guard<std::mutex> guard(lock_);
    return itemLocked(index, false);
}

std::string PhotoCdImageWrapper::metaDataName(int index) {
    std::lock_guard<std::mutex> guard(lock_);
    return itemLocked(index, true);
}

platform::Array PhotoCdImageWrapper::metaDataArray() {
    std::lock_guard<std::mutex> guard(lock_);
    const auto entry = [](std::string name, std::string value) {
        return platform::Value(platform::Dictionary{{"Name", std::move(name)}, {"Value", std::move(value)}});
    };
    // The two size entries come first, so the array holds kMetadataItemCount plus two entries.
    platform::Array items{entry("Image Width", std::to_string(imageWidth_)),
                          entry("Image Height", std::to_string(imageHeight_))};
    for (int i = 0; i < photocd::kMetadataItemCount; ++i)
        items.push_back(entry(itemLocked(i, true), itemLocked(i, false)));
    return items;
}

std::string PhotoCdImageWrapper::getEXIFDateTime() {
    std::lock_guard<std::mutex> guard(lock_);
    return exifDateTimeLocked();
}

std::string PhotoCdImageWrapper::exifDateTimeLocked() const {
    if (!decoder_) return {};
    const int64_t seconds = decoder_->scanningTime();
    // Zero seconds means the pack carries no scanning time, and every date field then stays empty.
    if (seconds == 0) return {};
    const std::time_t when = std::time_t(seconds);
    std::tm local{};
    char text[32];
    tzset(); // TZ may have changed since the last conversion
    // The 32-byte buffer holds the 19 characters and terminator; strftime returning 0 or a failed
    // conversion gives an empty result.
    if (!localtime_r(&when, &local) || !std::strftime(text, sizeof text, "%Y:%m:%d %H:%M:%S", &local))
        return {};
    return text;
}

std::optional<std::string> PhotoCdImageWrapper::getErrorString() {
    std::lock_guard<std::mutex> guard(lock_);
    if (!decoder_ || decoder_->errorText().empty()) return std::nullopt;
    return decoder_->errorText();
}

std::optional<platform::Dictionary> PhotoCdImageWrapper::metaDataDictionary() {
    std::lock_guard<std::mutex> guard(lock_);
    return metaDataDictionaryLocked();
}

std::optional<platform::Dictionary> PhotoCdImageWrapper::metaDataDictionaryLocked() const {
    if (!decoder_) return std::nullopt;
    // Reads "<medium>: <film>. SBA settings <command>"; empty items leave the separators in place.
    const std::string summary = itemLocked(kItemMedium, false) + ": " + itemLocked(kItemFilm, false) +
                                ". SBA settings " + itemLocked(kItemSbaCommand, false);
    // One time fills the original, digitized and TIFF date fields alike.
    const std::string when = exifDateTimeLocked();
    platform::Dictionary exif{
        {platform::kCGImagePropertyExifDateTimeOriginal, when},
        {platform::kCGImagePropertyExifDateTimeDigitized, when},
        {platform::kCGImagePropertyExifUserComment, summary},
        {platform::kCGImagePropertyExifFileSource, int64_t(1)},
    };
    platform::Dictionary tiff{
        {platform::kCGImagePropertyTIFFImageDescription, summary},
        {platform::kCGImagePropertyTIFFDocumentName, fileSource_.filename().string()},
        {platform::kCGImagePropertyTIFFSoftware, kSoftware},
        {platform::kCGImagePropertyTIFFMake, itemLocked(kItemScannerVendor, false)},
        {platform::kCGImagePropertyTIFFModel, itemLocked(kItemScannerProduct, false)},
        {platform::kCGImagePropertyTIFFCopyright, itemLocked(kItemCopyright, false)},
        {platform::kCGImagePropertyTIFFDateTime, when},
    };
    return platform::Dictionary{{platform::kCGImagePropertyExifDictionary, std::move(exif)},
                                {platform::kCGImagePropertyTIFFDictionary, std::move(tiff)}};
}

std::optional<platform::Dictionary> PhotoCdImageWrapper::getParameters() {
    std::lock_guard<std::mutex> guard(lock_);
    platform::Dictionary p;
    // The UUID appears only when one was given.
    if (uuid_) p["UUID"] = *uuid_;
    p["width"] = int64_t(imageWidth_);
    p["height"] = int64_t(imageHeight_);
    p["model"] = itemLocked(kItemScannerProduct, false);
    p["make"] = itemLocked(kItemScannerVendor, false);
    // The white point and matrix are the fixed D65 and sRGB values, whatever the scanner.
    const XYCoord white = ColorHelper::D65_xy_coord();
    p["asShotWhitex"] = white[0];
    p["asShotWhitey"] = white[1];
    const Matrix3x3 fromXYZ = ColorHelper::XYZFromsRGB_D65();
    // Keys run cameraFromXYZ00 to cameraFromXYZ22, row digit then column digit.
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col)
            p["cameraFromXYZ" + std::to_string(row) + std::to_string(col)] = fromXYZ[row][col];
    p["ipeStatus"] = int64_t(ipeStatus_);
    p["isOutputReferred"] = true;
    // "Ok" only when no failure was recorded through failLocked.
    p["status"] = error_ ? error_->failureReason : std::string("Ok");
    // metaData_ is set only by a successful parse, so a failed pack has no cameraMetadata.
    if (metaData_) p["cameraMetadata"] = *metaData_;
    return p;
}
