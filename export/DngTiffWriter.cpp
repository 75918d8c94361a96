/*
 * Turns a caller's buffer of 16-bit samples, either a 2×2 Bayer mosaic or linear RGB in ProPhoto
 * primaries, into a DNG negative and writes it as a DNG or as a rendered 16-bit ProPhoto TIFF.
 * setImage must succeed first: it reads the samples into the stage-1 image, records which pixels
 * are grey, and builds the negative with its profile and default EXIF. The text and EXIF setters
 * then edit that negative, and writeFile builds stages 2 and 3, adds an 8-bit preview and an
 * optional embedded original for DNG, and commits the output. Every step that can throw runs
 * inside Guarded, which turns the exception into a platform::Error.
 */
#include "export/DngTiffWriter.h"

#include "dng/foundation/dng_atomic_file_stream.h"
#include "dng/foundation/dng_date_time.h"
#include "dng/foundation/dng_exceptions.h"
#include "dng/foundation/dng_file_stream.h"
#include "dng/foundation/dng_memory.h"
#include "dng/foundation/dng_memory_stream.h"
#include "dng/foundation/dng_orientation.h"
#include "dng/foundation/dng_tag_types.h"
#include "dng/image/dng_ifd.h"
#include "dng/image/dng_negative.h"
#include "dng/image/dng_render.h"
#include "dng/image/dng_simple_image.h"
#include "dng/metadata/dng_exif.h"
#include "dng/profile/dng_camera_profile.h"
#include "dng/profile/dng_color_space.h"
#include "dng/write/dng_image_writer.h"
#include "dng/write/dng_preview.h"
#include "platform/Log.h"
#include "platform/ParallelRows.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <exception>
#include <string>
#include <vector>
#include <zlib.h>

namespace {

// Size of each piece of an embedded original; each piece is deflated on its own.
constexpr uint32_t kChunk = 65536;
// Output room for one piece's deflate: twice kChunk.
constexpr uint32_t kDeflateArea = 131072;

// The error a user sees for a DNG code: the code's text, then the system's reason when a
// system call failed, after the file it failed on when the step names one (in a batch's
// summary, "Could not open file" alone would seem to be about the photo).
platform::Error DngError(int32_t code, int systemError = 0, const char* file = nullptr) {
    // For example, a failed open of "a.dng" reads as the code's text, then " a.dng: ", then the
    // system's message and a full stop.
    std::string text = dng_error_text(code);
    if (systemError) {
        text += " ";
        if (file) text += std::string(file) + ": ";
        text += std::string(std::strerror(systemError)) + ".";
    }
    return {std::string(kDngErrorDomain), code, std::move(text)};
}

// Runs one step on `file` (none: no file of its own); false, with the DNG error of whatever
// it threw, when it throws. The throw site's own reason goes to the log.
template <typename Step> bool Guarded(platform::Error* error, Step&& step, const char* file = nullptr) {
    // Each exception type is mapped separately. The system exception is checked first, so its
    // system error and the step's file reach the message.
    try {
        step();
        return true;
    } catch (const dng_system_exception& e) {
        LV_LOG("DNG export failed: %s", e.what());
        return platform::fail(error, DngError(e.ErrorCode(), e.SystemError(), file));
    } catch (const dng_exception& e) {
        LV_LOG("DNG export failed: %s", e.what());
        return platform::fail(error, DngError(e.ErrorCode()));
    } catch (const std::bad_alloc&) {
        // Out of memory writes nothing to the log and reports dng_error_memory.
        return platform::fail(error, DngError(dng_error_memory));
    } catch (...) {
        // Anything else, including std exceptions other than bad_alloc, becomes dng_error_unknown.
        return platform::fail(error, DngError(dng_error_unknown));
    }
}

// Case-insensitive substring test. Only `text` is lowered (a copy, taken by value), so `part` must
// already be lower case; "Adobe DNG" contains "dng".
bool Contains(std::string text, const char* part) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return text.find(part) != std::string::npos;
}

// Maps the writer's pattern constant to the phase that SetBayerMosaic takes. -1 marks a code it
// does not know; 0 (no pattern) also gives -1, but setImage only rejects -1 when a pattern is set.
int32_t BayerPhase(uint32_t code) {
    switch (code) {
    case DngTiffWriter::kCFA_GRBG:
        return 0;
    case DngTiffWriter::kCFA_RGGB:
        return 1;
    case DngTiffWriter::kCFA_GBRG:
        return 2;
    case DngTiffWriter::kCFA_BGGR:
        return 3;
    default:
        return -1;
    }
}

// Rows the grey pass reads at a time, so it never holds a second whole image.
constexpr uint32_t kGreyBandRows = 256;

// The render's colour matrices leave a grey's channels a few levels apart (its camera white
// is a rounded chromaticity, and the arithmetic is single precision), but the exports of a
// monochrome image are R = G = B. Every pixel that was grey in the buffer (`grey`, row by
// row) takes its rendered green in red and blue too. `rendered` has the buffer's size and
// three 16-bit planes.
void KeepGreysGrey(const std::vector<bool>& grey, dng_image& rendered) {
    const uint32_t width = rendered.Width();
    // Rounded up: a height of 600 gives 3 bands, of rows 0–255, 256–511 and 512–599 (88 rows).
    const size_t bands = (rendered.Height() + kGreyBandRows - 1) / kGreyBandRows;
    // The bands are apart, so they are mended side by side.
    platform::parallelRows(bands, 1, [&](const platform::RowRange& range) {
        // Each worker reuses one buffer for all of its bands.
        std::vector<uint16_t> out;
        for (size_t band = range.first; band < range.last; ++band) {
            const uint32_t top = uint32_t(band) * kGreyBandRows;
            const uint32_t rows = std::min(kGreyBandRows, rendered.Height() - top);
            // Top, left, bottom, right: the band spans the full width.
            const dng_rect area(int32_t(top), 0, int32_t(top + rows), int32_t(width));
            out.resize(size_t(rows) * width * 3);
            // The buffer views `out` as interleaved RGB. Get fills it from the image, and Put
            // writes the mended samples back over the same area.
            dng_pixel_buffer buffer(area, 0, 3, ttShort, dng_pixel_buffer::interleaved, out.data());
            rendered.Get(buffer);
            // The flags are row-major over the whole image, so the band's first flag is at top ×
            // width.
            const size_t first = size_t(top) * width;
            for (size_t i = 0; i < size_t(rows) * width; ++i)
                if (grey[first + i]) out[3 * i] = out[3 * i + 2] = out[3 * i + 1];
            rendered.Put(buffer);
        }
    });
}

// An 8-bit RGB preview of a grey image, made grey: each pixel takes its green.
void MakeGrey8(dng_image& image) {
    if (image.Planes() != 3 || image.PixelType() != ttByte) return;
    const dng_rect area = image.Bounds();
    // The whole image is read at once, which is fine here because the preview is rendered no
    // larger than 256 pixels.
    std::vector<uint8_t> samples(size_t(area.W()) * area.H() * 3);
    dng_pixel_buffer buffer(area, 0, 3, ttByte, dng_pixel_buffer::interleaved, samples.data());
    image.Get(buffer);
    for (size_t i = 0; i < samples.size(); i += 3)
        samples[i] = samples[i + 2] = samples[i + 1];
    image.Put(buffer);
}

// The caller's samples as a stream, read in place: copying them into a memory stream first
// would only double the work (bench/README.md, bench_dng_export).
class SampleStream : public dng_stream {
  public:
    // Keeps only the pointer: the samples must stay alive until ReadImage has finished with this
    // stream.
    SampleStream(const uint16_t* samples, uint64_t bytes)
        : fData(reinterpret_cast<const uint8_t*>(samples)), fBytes(bytes) {}

  protected:
    uint64_t DoGetLength() override { return fBytes; }
    void DoRead(void* data, uint32_t count, uint64_t offset) override {
        // Reads straight from the caller's memory at the requested byte offset.
        std::memcpy(data, fData + offset, count);
    }

  private:
    const uint8_t* fData;
    uint64_t fBytes;
};

// The directory that describes the caller's buffer: one uncompressed strip of 16-bit samples
// in the machine's order, a mosaic or linear RGB, uncropped and unscaled.
dng_ifd SourceDirectory(uint32_t width, uint32_t height, uint32_t planes, bool cfa) {
    // Compression 1 is uncompressed, SetSingleStrip makes the buffer one strip, and sample format
    // 1 is unsigned integer.
    dng_ifd ifd;
    ifd.fNewSubFileType = 0;
    ifd.fImageWidth = width;
    ifd.fImageLength = height;
    for (uint32_t& bits : ifd.fBitsPerSample)
        bits = 16;
    ifd.fCompression = 1;
    ifd.fPredictor = 1;
    // 32803 is TIFF's CFA photometric value and 34892 is DNG's LinearRaw.
    ifd.fPhotometricInterpretation = cfa ? 32803 : 34892;
    ifd.fFillOrder = 1;
    ifd.fSamplesPerPixel = planes;
    ifd.fPlanarConfiguration = 1;
    ifd.SetSingleStrip();
    ifd.fTileOffsetsType = ttLong;
    ifd.fSampleFormat[0] = 1;
    ifd.fCFALayout = 1;
    // Only a mosaic has a repeat pattern, 2×2 as BayerPhase assumes.
    if (cfa) {
        ifd.fCFARepeatPatternRows = 2;
        ifd.fCFARepeatPatternCols = 2;
    }
    ifd.fBlackLevelRepeatRows = ifd.fBlackLevelRepeatCols = 1;
    // Every plane's white is the full 16-bit range, matching the white levels that setImage gives
    // the negative.
    for (double& white : ifd.fWhiteLevel)
        white = 65535.0;
    ifd.fDefaultCropSizeH = dng_urational(width, 1);
    ifd.fDefaultCropSizeV = dng_urational(height, 1);
    ifd.fChromaBlurRadius = dng_urational(0, 0);
    ifd.fAntiAliasStrength = dng_urational(100, 100);
    // Origin 0,0: the whole buffer is the active area.
    ifd.fActiveArea = dng_rect(height, width);
    return ifd;
}

// The current local date, time and zone as ISO 8601 text, stamped on the DNG preview.
std::string ISO8601Now() {
    dng_date_time_info now;
    CurrentDateTimeAndZone(now);
    return now.EncodeISO8601().Get();
}

} // namespace

// Built once, on first call. Each row sums to the D50 white point (0.9642, 1.0, 0.8249), so
// ProPhoto's white maps to D50.
const dng_matrix_3by3& DngTiffWriter::ProPhotoToXYZ() {
    static const dng_matrix_3by3 matrix(0.7977, 0.1352, 0.0313, 0.288, 0.7119, 0.0001, 0, 0, 0.8249);
    return matrix;
}

// The camera matrix starts as ProPhoto to XYZ, which setImage inverts into the profile's colour
// matrix.
DngTiffWriter::DngTiffWriter(int32_t width, int32_t height)
    : width_(width), height_(height), cameraMatrix_(ProPhotoToXYZ()) {
    // Baseline TIFF requires a resolution; an image that carries none gets the usual one.
    resolution_.fXResolution = dng_urational(72, 1);
    resolution_.fYResolution = dng_urational(72, 1);
    // ResolutionUnit 2 is inches, so the default is 72 dpi.
    resolution_.fResolutionUnit = 2;
}

void DngTiffWriter::setResolution(double x, double y, uint32_t unit) {
    // Rejects zero, negatives, NaN (every comparison fails) and values of 4e9 or more, as well as
    // units outside TIFF's 1 to 3. A rejected call leaves the earlier resolution in place.
    if (!(x > 0 && y > 0 && x < 4e9 && y < 4e9) || unit < 1 || unit > 3) return;
    resolution_.fXResolution.SetDouble(x);
    resolution_.fYResolution.SetDouble(y);
    resolution_.fResolutionUnit = uint16_t(unit);
}

DngTiffWriter::~DngTiffWriter() = default;

// Two guarded steps. If reading fails, no negative is built, and negative_ changes only when the
// second step finishes.
bool DngTiffWriter::setImage(const uint16_t* samples, int orientation, platform::Error* error) {
    std::unique_ptr<dng_simple_image> image;
    dng_ifd source;
    const bool read = Guarded(error, [&] {
        const int32_t phase = BayerPhase(cfaPattern_);
        // An unknown pattern would make a mosaic of no colours: refuse it rather than write it.
        if (cfaPattern_ && phase < 0) ThrowProgramError("Unknown CFA pattern code");
        // The mosaic's crop keeps two pixels off each edge.
        const int32_t minimum = cfaPattern_ ? 5 : 1;
        if (!samples || width_ < minimum || height_ < minimum) ThrowProgramError("Image too small");
        // For example, 4000 × 3000 RGB comes to 4000·3000·3·2 = 72,000,000 bytes.
        const uint64_t bytes = uint64_t(width_) * uint64_t(height_) * planes() * 2;

        host_.SetMinimumSize(0);
        host_.SetPreferredSize(0);
        host_.SetMaximumSize(0);
        host_.ValidateSizes();
        host_.SetSaveDNGVersion(0x01040000);
        // A buffer without a mosaic is saved as a linear DNG.
        host_.SetSaveLinearDNG(cfaPattern_ == 0);

        // A 1 TiB cap, checked before the image is allocated.
        if (bytes > (uint64_t(1) << 40)) ThrowOverflow();
        // dng_rect takes height then width here, giving an origin of 0,0.
        image = std::make_unique<dng_simple_image>(dng_rect(uint32_t(height_), uint32_t(width_)), planes(),
                                                   ttShort, host_.Allocator());
        source = SourceDirectory(uint32_t(width_), uint32_t(height_), planes(), cfaPattern_ != 0);
        SampleStream stream(samples, bytes);
        source.ReadImage(host_, stream, *image);
        // Must run while the caller's samples are still valid: the flags come from the buffer, not
        // from the image.
        markGreys(samples);
    });
    if (!read) return false;

    return Guarded(error, [&] {
        std::unique_ptr<dng_negative> negative(host_.MakeNegative());
        const bool cfa = cfaPattern_ != 0;
        negative->SetDefaultScale(source.fDefaultScaleH, source.fDefaultScaleV);
        if (cfa) {
            // A width of 100 gives origin 2 and a crop width of 96.
            negative->SetDefaultCropOrigin(2, 2);
            negative->SetDefaultCropSize(uint32_t(width_ - 4), uint32_t(height_ - 4));
        } else {
            negative->SetDefaultCropOrigin(0, 0);
            negative->SetDefaultCropSize(uint32_t(width_), uint32_t(height_));
        }
        negative->SetActiveArea(source.fActiveArea);
        negative->SetColorChannels(3);
        if (cfa) {
            negative->SetColorKeys(0, 1, 2, 255);
            // Never -1 here, because step one threw for unknown codes.
            negative->SetBayerMosaic(uint32_t(BayerPhase(cfaPattern_)));
        }
        for (int32_t plane = 0; plane < 3; ++plane) {
            negative->SetWhiteLevel(65535, plane);
            negative->SetBlackLevel(0, plane);
        }
        // Neutral baselines: no exposure offset and unit noise, sharpness, anti-alias strength and
        // linear-response limit.
        negative->SetBaselineExposure(dng_srational(0, 100));
        negative->SetBaselineNoise(dng_urational(100, 100));
        negative->SetBaselineSharpness(dng_urational(100, 100));
        negative->SetAntiAliasStrength(dng_urational(100, 100));
        negative->SetLinearResponseLimit(dng_urational(100, 100));
        negative->SetShadowScale(dng_urational(1, 1));
        negative->SetAnalogBalance(dng_vector_3(1, 1, 1));
        dng_orientation base;
        base.SetFromTIFF(uint32_t(orientation));
        negative->SetBaseOrientation(base);
        // 0 (scene-referred) for a mosaic and 1 (output-referred) for linear RGB, in DNG's terms.
        negative->SetColorimetricReference(cfa ? 0 : 1);

        // A DNG colour matrix maps XYZ to the camera's values; the "camera" here is linear
        // ProPhoto, so the matrix is the inverse of ProPhoto to XYZ.
        const dng_matrix xyzToCamera = Invert(cameraMatrix_);
        auto profile = std::make_unique<dng_camera_profile>();
        profile->SetName("Lumivar DNG Profile");
        profile->SetColorMatrix1(xyzToCamera);
        // EXIF light source 23 is D50 and 21 is D65. A mosaic gets the same matrix under both, so
        // blending between the illuminants changes nothing.
        profile->SetCalibrationIlluminant1(23);
        if (cfa) {
            profile->SetColorMatrix2(xyzToCamera);
            profile->SetCalibrationIlluminant2(21);
        }
        negative->AddProfile(std::move(profile));
        // D50's xy chromaticity, matching the white that ProPhoto maps to.
        negative->SetCameraWhiteXY(0.3457, 0.3585);
        dng_exif& exif = *negative->GetExif();
        exif.fMake.Set("Unknown");
        exif.fModel.Set("Generic PCD scanner");
        exif.fSoftware.Set("Lumivar V1.0.0");
        // EXIF 2.x readers expect the directory to name the FlashPix version it follows.
        exif.fFlashPixVersion = 0x30313030; // "0100"
        // The stage-1 image moves into the negative, leaving `image` empty.
        negative->SetStage1Image(std::move(image));
        // Replaced only at the end, so a throw above leaves the previous negative in place.
        negative_ = std::move(negative);
    });
}

// Every text setter goes through this one conversion.
void DngTiffWriter::setText(dng_string& field, const char* text) { field.Set_UTF8_or_System(text); }

// Redone on every setImage. A mosaic leaves the flags empty and allGrey_ false, so the grey
// mending and the grey preview are skipped.
void DngTiffWriter::markGreys(const uint16_t* samples) {
    greyPixels_.clear();
    allGrey_ = false;
    if (cfaPattern_) return;
    const size_t pixels = size_t(width_) * size_t(height_);
    greyPixels_.resize(pixels);
    // Chunks of whole 64-bit words of the flags, so no two workers write one word.
    constexpr size_t kChunk = 64 * 4096;
    // Atomic because workers clear it concurrently; it only ever goes from true to false.
    std::atomic<bool> allGrey = true;
    platform::parallelRows((pixels + kChunk - 1) / kChunk, 1, [&](const platform::RowRange& chunks) {
        bool chunkGrey = true;
        // With 600,000 pixels there are 3 chunks, and the last one covers pixels 524,288 to
        // 599,999.
        for (size_t i = chunks.first * kChunk; i < std::min(pixels, chunks.last * kChunk); ++i) {
            const uint16_t* pixel = samples + 3 * i;
            const bool grey = pixel[0] == pixel[1] && pixel[1] == pixel[2];
            greyPixels_[i] = grey;
            chunkGrey = chunkGrey && grey;
        }
        if (!chunkGrey) allGrey = false;
    });
    allGrey_ = allGrey;
}

// Each of these setters does nothing until setImage has produced a negative.
void DngTiffWriter::setMake(const char* text) {
    if (hasNegative()) setText(negative_->GetExif()->fMake, text);
}
void DngTiffWriter::setModel(const char* text) {
    if (hasNegative()) setText(negative_->GetExif()->fModel, text);
}
void DngTiffWriter::setSoftware(const char* text) {
    if (hasNegative()) setText(negative_->GetExif()->fSoftware, text);
}
void DngTiffWriter::setImageDescription(const char* text) {
    if (hasNegative()) setText(negative_->GetExif()->fImageDescription, text);
}
void DngTiffWriter::setCopyright(const char* text) {
    if (hasNegative()) setText(negative_->GetExif()->fCopyright, text);
}
void DngTiffWriter::setUserComment(const char* text) {
    if (hasNegative()) setText(negative_->GetExif()->fUserComment, text);
}

// The name becomes both the original raw file name and the image description, overwriting any
// description set earlier.
void DngTiffWriter::setDocumentName(const char* text) {
    if (!hasNegative()) return;
    dng_string name;
    name.Set_UTF8_or_System(text);
    negative_->SetOriginalRawFileName(name.Get());
    negative_->GetExif()->fImageDescription = name;
}

// Fills only fields that are still invalid, so a date set through setEXIFField wins whichever call
// comes first. Unparseable text is ignored.
void DngTiffWriter::setDateTime(const char* text) {
    if (!hasNegative() || !text) return;
    dng_date_time dt;
    if (!dt.Parse(text)) return;
    dng_exif& exif = *negative_->GetExif();
    for (dng_date_time_info* field : {&exif.fDateTimeOriginal, &exif.fDateTimeDigitized})
        if (field->NotValid()) field->SetDateTime(dt);
}

// `text` must be non-null even for numeric keys. Integers come from iValue and reals from fValue,
// and keys not listed are ignored.
void DngTiffWriter::setEXIFField(MetadataKey key, const char* text, int32_t iValue, double fValue) {
    if (!hasNegative() || !text) return;
    dng_exif& exif = *negative_->GetExif();
    auto parsedDate = [&](dng_date_time_info& field) {
        dng_date_time dt;
        if (!dt.Parse(text)) return;
        field.SetDateTime(dt);
    };
    // A negative value marks the field absent instead of wrapping to a huge number.
    auto unsignedInt = [&](uint32_t& field) { field = iValue < 0 ? dng_exif::kAbsent : uint32_t(iValue); };
    switch (key) {
    case MetadataKey::TIFFImageDescription:
        setText(exif.fImageDescription, text);
        break;
    case MetadataKey::TIFFMake:
        setText(exif.fMake, text);
        break;
    case MetadataKey::TIFFModel:
        setText(exif.fModel, text);
        break;
    case MetadataKey::TIFFSoftware:
        setText(exif.fSoftware, text);
        break;
    case MetadataKey::TIFFArtist:
        setText(exif.fArtist, text);
        break;
    case MetadataKey::TIFFCopyright:
        setText(exif.fCopyright, text);
        break;
    case MetadataKey::ExifUserComment:
        setText(exif.fUserComment, text);
        break;
    // The TIFF date is stored as the original capture date.
    case MetadataKey::TIFFDateTime:
    case MetadataKey::ExifDateTimeOriginal:
        parsedDate(exif.fDateTimeOriginal);
        break;
    case MetadataKey::ExifDateTimeDigitized:
        parsedDate(exif.fDateTimeDigitized);
        break;
    case MetadataKey::ExifExposureTime:
        exif.SetExposureTime(fValue, false);
        break;
    case MetadataKey::ExifFNumber:
        exif.SetFNumber(fValue);
        break;
    case MetadataKey::ExifShutterSpeedValue:
        exif.SetShutterSpeedValue(fValue);
        break;
    case MetadataKey::ExifApertureValue:
        exif.SetApertureValue(fValue);
        break;
    case MetadataKey::ExifBrightnessValue:
        exif.fBrightnessValue.SetDouble(fValue);
        break;
    case MetadataKey::ExifExposureBiasValue:
        exif.fExposureBiasValue.SetDouble(fValue);
        break;
    case MetadataKey::ExifAuxFlashCompensation:
        exif.fFlashCompensation.SetDouble(fValue);
        break;
    case MetadataKey::ExifMaxApertureValue:
        exif.fMaxApertureValue.SetDouble(fValue);
        break;
    case MetadataKey::ExifSubjectDistance:
        exif.fSubjectDistance.SetDouble(fValue);
        break;
    case MetadataKey::ExifFocalLength:
        exif.fFocalLength.SetDouble(fValue);
        break;
    case MetadataKey::ExifExposureIndex:
        exif.fExposureIndex.SetDouble(fValue);
        break;
    case MetadataKey::ExifDigitalZoomRatio:
        exif.fDigitalZoomRatio.SetDouble(fValue);
        break;
    case MetadataKey::ExifExposureProgram:
        unsignedInt(exif.fExposureProgram);
        break;
    case MetadataKey::ExifMeteringMode:
        unsignedInt(exif.fMeteringMode);
        break;
    case MetadataKey::ExifLightSource:
        unsignedInt(exif.fLightSource);
        break;
    case MetadataKey::ExifFlash:
        unsignedInt(exif.fFlash);
        break;
    case MetadataKey::ExifSensingMethod:
        unsignedInt(exif.fSensingMethod);
        break;
    case MetadataKey::ExifFileSource:
        unsignedInt(exif.fFileSource);
        break;
    case MetadataKey::ExifSceneType:
        unsignedInt(exif.fSceneType);
        break;
    case MetadataKey::ExifCustomRendered:
        unsignedInt(exif.fCustomRendered);
        break;
    case MetadataKey::ExifExposureMode:
        unsignedInt(exif.fExposureMode);
        break;
    case MetadataKey::ExifWhiteBalance:
        unsignedInt(exif.fWhiteBalance);
        break;
    case MetadataKey::ExifFocalLenIn35mmFilm:
        // Unlike the fields above, a negative value here stores 0, not kAbsent; ISO speed does the
        // same.
        exif.fFocalLengthIn35mmFilm = iValue < 0 ? 0 : uint32_t(iValue);
        break;
    case MetadataKey::ExifSceneCaptureType:
        unsignedInt(exif.fSceneCaptureType);
        break;
    case MetadataKey::ExifGainControl:
        unsignedInt(exif.fGainControl);
        break;
    case MetadataKey::ExifContrast:
        unsignedInt(exif.fContrast);
        break;
    case MetadataKey::ExifSaturation:
        unsignedInt(exif.fSaturation);
        break;
    case MetadataKey::ExifSharpness:
        unsignedInt(exif.fSharpness);
        break;
    case MetadataKey::ExifSubjectDistRange:
        unsignedInt(exif.fSubjectDistanceRange);
        break;
    case MetadataKey::ExifISOSpeedRatings:
        exif.fISOSpeedRatings[0] = iValue < 0 ? 0 : uint32_t(iValue);
        break;
    case MetadataKey::ExifImageUniqueID:
        unsignedInt(exif.fImageNumber);
        break;
    case MetadataKey::ExifAuxLensModel:
        setText(exif.fLensName, text);
        break;
    case MetadataKey::ExifAuxSerialNumber:
        setText(exif.fCameraSerialNumber, text);
        break;
    case MetadataKey::ExifAuxLensID:
        setText(exif.fLensID, text);
        break;
    case MetadataKey::ExifAuxLensSerialNumber:
        setText(exif.fLensSerialNumber, text);
        break;
    case MetadataKey::ExifAuxOwnerName:
        setText(exif.fCameraOwnerName, text);
        break;
    case MetadataKey::ExifAuxFirmware:
        setText(exif.fFirmware, text);
        break;
    default:
        break;
    }
}

// Builds a big-endian block from the input: its length, then a table of chunks + 1 offsets from
// the block's start, then each 64 KiB chunk deflated alone, then 7 zero words. For 100,000 bytes
// there are 2 chunks, the table starts at 4, and the first chunk starts at 16. Empty input gives
// length 0, a one-entry table holding 8, and the zeros.
void DngTiffWriter::BuildEmbeddedBlock(const uint8_t* data, uint64_t length, dng_host& host,
                                       std::unique_ptr<dng_memory_block>& block) {
    // Keeps the length and every offset below 32 bits, with headroom.
    if (length > 0xFFFFFFFFu - 65536) Throw_dng_error(dng_error_overflow);
    const uint32_t chunks = uint32_t((length + kChunk - 1) / kChunk);
    dng_memory_stream stream(host.Allocator());
    stream.SetBigEndian();
    stream.Put_uint32(uint32_t(length));
    std::vector<uint32_t> ends;
    std::vector<uint8_t> compressed(kDeflateArea);
    // The table first, with room for every chunk's end; it is filled once the sizes are known.
    const uint64_t tableAt = stream.Position();
    for (uint32_t i = 0; i <= chunks; ++i)
        stream.Put_uint32(0);
    // The length word plus chunks + 1 table words: 4 + 4·(chunks + 1).
    uint32_t position = 8 + 4 * chunks;
    for (uint32_t i = 0; i < chunks; ++i) {
        const uint32_t size = uint32_t(std::min<uint64_t>(kChunk, length - uint64_t(i) * kChunk));
        // A fresh zlib stream per chunk, so each chunk can be inflated without the others.
        z_stream z{};
        if (deflateInit(&z, Z_DEFAULT_COMPRESSION) != Z_OK)
            ThrowProgramError("zlib could not start a deflate stream");
        // zlib's input pointer is not const, but deflate only reads the input.
        z.next_in = const_cast<Bytef*>(data + uint64_t(i) * kChunk);
        z.avail_in = size;
        z.next_out = compressed.data();
        z.avail_out = kDeflateArea;
        const int ret = deflate(&z, Z_FINISH);
        const uint32_t produced = kDeflateArea - z.avail_out;
        deflateEnd(&z);
        // A 64 KiB chunk always deflates within twice its size in one call.
        if (ret != Z_STREAM_END) ThrowProgramError("ret == Z_STREAM_END in writeFile of DngTiffWriter");
        stream.Put(compressed.data(), produced);
        position += produced;
        ends.push_back(position);
    }
    for (int i = 0; i < 7; ++i)
        stream.Put_uint32(0);
    // Goes back to fill the zeros reserved earlier: the first chunk's start, then each chunk's
    // end.
    stream.SetWritePosition(tableAt);
    stream.Put_uint32(8 + 4 * chunks);
    for (uint32_t end : ends)
        stream.Put_uint32(end);
    block = stream.AsMemoryBlock(host.Allocator());
}

bool DngTiffWriter::writeFile(const char* outputPath, const char* embedPath, const char* type,
                              platform::Error* error) {
    // Fails when setImage never succeeded.
    if (!negative_) return platform::fail(error, DngError(dng_error_unknown));
    const std::string typeText = type ? type : "";
    // Nothing is opened before the file type is known.
    const bool dng = Contains(typeText, "dng");
    if (!dng && !Contains(typeText, "tif")) return platform::fail(error, DngError(dng_error_unknown));
    dng_negative& negative = *negative_;

    const bool built = Guarded(error, [&] {
        const dng_exif& exif = *negative.GetExif();
        // Readers recognise the camera by this name: the make and model as they stand now,
        // after the image's own metadata replaced the defaults.
        const std::string model = std::string(exif.fMake.Get()) + " " + exif.fModel.Get();
        // Read at write time, so a make or model set after setImage is used.
        negative.SetModelName(model.c_str());
        negative.SetLocalName(model.c_str());
        negative.ValidateRawImageDigest(host_);
        // A TIFF stores no raw image: without a DNG version to save, the stages keep no copy
        // of one (a whole image more at the peak).
        if (!dng) host_.SetSaveDNGVersion(0);
        // Metadata is synchronized before the stages are built, and stage 3 is built from stage 2.
        negative.Metadata().SynchronizeMetadata();
        negative.BuildStage2Image(host_);
        negative.BuildStage3Image(host_);
    });
    if (!built) return false;

    dng_preview_list previews;
    if (dng) {
        const bool previewed = Guarded(error, [&] {
            // The preview is 8-bit, at most 256 pixels, in gray gamma 2.2 for one channel and sRGB
            // otherwise.
            dng_render render(host_, negative);
            const bool gray = negative.ColorChannels() == 1;
            render.SetFinalSpace(gray ? dng_space_GrayGamma22::Get() : dng_space_sRGB::Get());
            render.SetFinalPixelType(ttByte);
            render.SetMaximumSize(256);
            auto preview = std::make_unique<dng_image_preview>();
            preview->fImage.reset(render.Render());
            // A grey source keeps the render's small colour drift out of the preview as well.
            if (!gray && allGrey_) MakeGrey8(*preview->fImage);
            dng_preview_info& info = preview->fInfo;
            const dng_string& software = negative.GetExif()->fSoftware;
            info.fApplicationName.Set(software.NotEmpty() ? software.Get() : "Lumivar");
            info.fApplicationVersion.Set("1.0");
            info.fSettingsName.Set("Default");
            // Matches the final space chosen above: 1 for gray gamma 2.2, 2 for sRGB.
            info.fColorSpace = preview->fImage->Planes() == 1 ? 1 : 2;
            info.fDateTime.Set(ISO8601Now().c_str());
            // Append takes a dng_preview pointer, so ownership moves from the concrete type.
            std::unique_ptr<dng_preview> owned(preview.release());
            previews.Append(owned);
        });
        if (!previewed) return false;
    }

    if (embedPath) {
        const auto embed = [&] {
            // The whole file is read into memory, with the same size limit as BuildEmbeddedBlock;
            // an empty file skips the read.
            dng_file_stream file(embedPath, false, 8192);
            const uint64_t length = file.Length();
            if (length > 0xFFFFFFFFu - 65536) Throw_dng_error(dng_error_overflow);
            std::vector<uint8_t> bytes(length);
            if (length) file.Get(bytes.data(), uint32_t(length));
            std::unique_ptr<dng_memory_block> block;
            BuildEmbeddedBlock(bytes.data(), length, host_, block);
            dng_md5_printer printer;
            // The digest covers the compressed block, not the original bytes.
            printer.Process(block->Buffer(), block->LogicalSize());
            negative.SetOriginalRawFileDigest(printer.Result());
            negative.SetOriginalRawFileData(std::move(block));
            negative.ValidateOriginalRawFileDigest();
        };
        // Passing embedPath makes a system error name the embedded file, not the photo.
        if (!Guarded(error, embed, embedPath)) return false;
    }

    const auto write = [&] {
        // Only Commit at the end finalizes the output, and a throw before it skips the Commit.
        dng_atomic_file_stream stream(outputPath);
        dng_image_writer writer;
        if (dng) {
            writer.WriteDNG(host_, stream, negative, negative.Metadata(), &previews, 7, false);
        } else {
            // The TIFF is rendered at full size as 16-bit ProPhoto.
            dng_render render(host_, negative);
            render.SetFinalSpace(dng_space_ProPhoto::Get());
            render.SetFinalPixelType(ttShort);
            render.SetMaximumSize(0);
            std::unique_ptr<dng_image> image(render.Render());
            // The flags index the buffer's pixels, so they are applied only when the render has
            // the buffer's shape and 16-bit RGB samples.
            if (!greyPixels_.empty() && image->Planes() == 3 && image->PixelType() == ttShort &&
                image->Width() == uint32_t(width_) && image->Height() == uint32_t(height_))
                KeepGreysGrey(greyPixels_, *image);
            // Rotated after mending, because the flags are in the buffer's unrotated order.
            image->Rotate(negative.Metadata().BaseOrientation());
            writer.WriteTIFF(host_, stream, *image, image->Planes() < 3 ? 1 : 2, 1, &negative,
                             &dng_space_ProPhoto::Get(), &resolution_);
        }
        stream.Commit();
    };
    // outputPath is named in system errors from the write.
    return Guarded(error, write, outputPath);
}
