/*
 * Turns camera readings into EXIF rational fields and derives the values a file may leave out.
 * SetExposureTime and SetFNumber clear a value and its APEX partner, round the input to a tidy
 * rational, then compute the partner from that rational, so the two always agree.
 * SetShutterSpeedValue and SetApertureValue act only while the direct value is still absent, so a
 * direct value set first takes priority. PostParse is meant to run once all tags are read: it
 * fills DateTime and ISO from related fields and drops GPS references whose values are missing.
 * CopyGPSFrom and operator== cover the GPS fields member by member, so a new GPS member needs
 * adding to CopyGPSFrom, SameGPS and PostParse.
 */
#include "dng/metadata/dng_exif.h"

#include "dng/foundation/dng_exceptions.h"
#include "dng/foundation/dng_tag_codes.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Shutter times cameras and tools write, longest first.
constexpr double kStandardTimes[] = {
    30.0,       25.0,       20.0,        15.0,        13.0,        10.0,       8.0,        6.0,
    5.0,        4.0,        3.2,         3.0,         2.5,         2.0,        1.6,        1.5,
    1.3,        1.0,        0.8,         0.7,         0.6,         0.5,        0.4,        0.3,
    1.0 / 4,    1.0 / 5,    1.0 / 6,     1.0 / 8,     1.0 / 10,    1.0 / 13,   1.0 / 15,   1.0 / 20,
    1.0 / 25,   1.0 / 30,   1.0 / 40,    1.0 / 45,    1.0 / 50,    1.0 / 60,   1.0 / 80,   1.0 / 90,
    1.0 / 100,  1.0 / 125,  1.0 / 160,   1.0 / 180,   1.0 / 200,   1.0 / 250,  1.0 / 320,  1.0 / 350,
    1.0 / 400,  1.0 / 500,  1.0 / 640,   1.0 / 750,   1.0 / 800,   1.0 / 1000, 1.0 / 1250, 1.0 / 1500,
    1.0 / 1600, 1.0 / 2000, 1.0 / 2500,  1.0 / 3000,  1.0 / 3200,  1.0 / 4000, 1.0 / 5000, 1.0 / 6000,
    1.0 / 6400, 1.0 / 8000, 1.0 / 10000, 1.0 / 12000, 1.0 / 12800, 1.0 / 16000};
static_assert(std::size(kStandardTimes) == 70);

// Scans kStandardTimes in list order and returns the first entry within ±2% of t. For example, t =
// 0.0165 lies in 1/60's window of 0.01633 to 0.017, so result becomes exactly 1/60.
bool FindStandardTime(double t, double& result) {
    for (double v : kStandardTimes)
        if (t >= 0.98 * v && t <= 1.02 * v) {
            result = v;
            return true;
        }
    return false;
}

// Rounds halves upward before clamping to uint32, so 2.5 gives 3 and 2.4 gives 2.
uint32_t RoundHalfUp(double x) { return dng_clamped_uint32(std::floor(x + 0.5)); }

// x with the given denominator, reduced by common factors of 10.
dng_urational Decimal(double x, uint32_t denominator) {
    // For example, Decimal(3.0, 10) builds 30/10 and reduces it to 3/1, while Decimal(2.5, 10)
    // stays 25/10 because 25 has no factor of 10.
    dng_urational r(RoundHalfUp(x * denominator), denominator);
    r.ReduceByFactor(10);
    return r;
}

// An APEX value in millionths, reduced by common factors of 10.
dng_srational ApexMillionths(double x) {
    dng_srational r;
    // With 6.0, this gives 6000000/1000000, which the reduction brings down to 6/1.
    r.SetDouble(x, 1000000);
    r.ReduceByFactor(10);
    return r;
}

bool Same(const dng_date_time_info& a, const dng_date_time_info& b) {
    // Dates match only if the date-only flag, subseconds and time zone also match, not just the
    // date and time.
    return a.DateTime() == b.DateTime() && a.IsDateOnly() == b.IsDateOnly() &&
           a.Subseconds() == b.Subseconds() && a.TimeZone() == b.TimeZone();
}

bool Same(const dng_date_time_storage_info& a, const dng_date_time_storage_info& b) {
    return a.Offset() == b.Offset() && a.Format() == b.Format();
}

// Compares fixed-size arrays element by element; the sizes must match at compile time.
template <typename T, std::size_t N> bool Same(const T (&a)[N], const T (&b)[N]) {
    return std::equal(std::begin(a), std::end(a), std::begin(b));
}

// Compares every GPS member, including the reference strings that PostParse may have cleared.
bool SameGPS(const dng_exif& a, const dng_exif& b) {
    return a.fGPSVersionID == b.fGPSVersionID && a.fGPSLatitudeRef == b.fGPSLatitudeRef &&
           Same(a.fGPSLatitude, b.fGPSLatitude) && a.fGPSLongitudeRef == b.fGPSLongitudeRef &&
           Same(a.fGPSLongitude, b.fGPSLongitude) && a.fGPSAltitudeRef == b.fGPSAltitudeRef &&
           a.fGPSAltitude == b.fGPSAltitude && Same(a.fGPSTimeStamp, b.fGPSTimeStamp) &&
           a.fGPSSatellites == b.fGPSSatellites && a.fGPSStatus == b.fGPSStatus &&
           a.fGPSMeasureMode == b.fGPSMeasureMode && a.fGPSDOP == b.fGPSDOP &&
           a.fGPSSpeedRef == b.fGPSSpeedRef && a.fGPSSpeed == b.fGPSSpeed &&
           a.fGPSTrackRef == b.fGPSTrackRef && a.fGPSTrack == b.fGPSTrack &&
           a.fGPSImgDirectionRef == b.fGPSImgDirectionRef && a.fGPSImgDirection == b.fGPSImgDirection &&
           a.fGPSMapDatum == b.fGPSMapDatum && a.fGPSDestLatitudeRef == b.fGPSDestLatitudeRef &&
           Same(a.fGPSDestLatitude, b.fGPSDestLatitude) && a.fGPSDestLongitudeRef == b.fGPSDestLongitudeRef &&
           Same(a.fGPSDestLongitude, b.fGPSDestLongitude) && a.fGPSDestBearingRef == b.fGPSDestBearingRef &&
           a.fGPSDestBearing == b.fGPSDestBearing && a.fGPSDestDistanceRef == b.fGPSDestDistanceRef &&
           a.fGPSDestDistance == b.fGPSDestDistance && a.fGPSProcessingMethod == b.fGPSProcessingMethod &&
           a.fGPSAreaInformation == b.fGPSAreaInformation && a.fGPSDateStamp == b.fGPSDateStamp &&
           a.fGPSDifferential == b.fGPSDifferential && a.fGPSHPositioningError == b.fGPSHPositioningError;
}

} // namespace

// fCFAPattern is the one member the header leaves uninitialized. Filling it with 0xFF gives
// default objects identical bytes, which the memcmp in operator== depends on.
dng_exif::dng_exif() { std::memset(fCFAPattern, 0xFF, sizeof(fCFAPattern)); }

dng_exif* dng_exif::Clone() const {
    // The new copy is made by the defaulted copy constructor, so it carries every field, including
    // fCFAPattern.
    return dng_guard_allocation([&] { return new dng_exif(*this); });
}

bool dng_exif::ParseTag(dng_stream& stream, uint32_t parentCode, uint32_t tagCode, uint32_t tagType,
                        uint32_t tagCount, uint64_t tagOffset) {
    // Chooses the handler by the directory that holds the tag; tags from any other directory are
    // declined.
    switch (parentCode) {
    case 0:
        // IFD0 tags are offered to the TIFF/EP handler only if the plain IFD0 handler declines
        // them.
        return Parse_ifd0(stream, tagCode, tagType, tagCount, tagOffset) ||
               Parse_ifd0_tiff_ep(stream, tagCode, tagType, tagCount, tagOffset);
    case tcExifIFD:
        return Parse_ifd0_exif(stream, tagCode, tagType, tagCount, tagOffset);
    case tcGPSInfo:
        return Parse_gps(stream, tagCode, tagType, tagCount, tagOffset);
    case tcInteroperabilityIFD:
        return Parse_interoperability(stream, tagCode, tagType, tagCount, tagOffset);
    default:
        return false;
    }
}

bool dng_exif::Parse_ifd0(dng_stream&, uint32_t, uint32_t, uint32_t, uint64_t) { return false; }

bool dng_exif::Parse_ifd0_tiff_ep(dng_stream&, uint32_t, uint32_t, uint32_t, uint64_t) { return false; }

bool dng_exif::Parse_ifd0_exif(dng_stream&, uint32_t, uint32_t, uint32_t, uint64_t) { return false; }

bool dng_exif::Parse_gps(dng_stream&, uint32_t, uint32_t, uint32_t, uint64_t) { return false; }

bool dng_exif::Parse_interoperability(dng_stream&, uint32_t, uint32_t, uint32_t, uint64_t) { return false; }

void dng_exif::PostParse() {
    // A DateTime that is present is never overwritten; only a missing one falls back to
    // DateTimeOriginal.
    if (fDateTime.NotValid() && fDateTimeOriginal.IsValid()) fDateTime = fDateTimeOriginal;
    // The sensitivity fields are consulted only when no ISO rating was read. If the chosen field
    // is itself 0, the rating stays 0.
    if (fISOSpeedRatings[0] == 0) {
        // Sensitivity types: 1 SOS, 2 REI, 3 ISO speed, 4 to 7 their combinations.
        switch (fSensitivityType) {
        case 1:
        case 4:
        case 5:
        case 7:
            fISOSpeedRatings[0] = fStandardOutputSensitivity;
            break;
        case 2:
        case 6:
            fISOSpeedRatings[0] = fRecommendedExposureIndex;
            break;
        case 3:
            fISOSpeedRatings[0] = fISOSpeed;
            break;
        default:
            // With no sensitivity type, the exposure index is used and rounded; for example, 199.6
            // becomes 200.
            if (fExposureIndex.IsValid()) fISOSpeedRatings[0] = RoundHalfUp(fExposureIndex.AsDouble());
            break;
        }
    }
    // A reference without its value says nothing.
    if (fGPSLatitude[0].NotValid()) fGPSLatitudeRef.Clear();
    if (fGPSLongitude[0].NotValid()) fGPSLongitudeRef.Clear();
    // The altitude reference is a number, not a string, so it is reset to kAbsent instead of
    // cleared.
    if (fGPSAltitude.NotValid()) fGPSAltitudeRef = kAbsent;
    if (fGPSSpeed.NotValid()) fGPSSpeedRef.Clear();
    if (fGPSTrack.NotValid()) fGPSTrackRef.Clear();
    if (fGPSImgDirection.NotValid()) fGPSImgDirectionRef.Clear();
    if (fGPSDestLatitude[0].NotValid()) fGPSDestLatitudeRef.Clear();
    if (fGPSDestLongitude[0].NotValid()) fGPSDestLongitudeRef.Clear();
    if (fGPSDestBearing.NotValid()) fGPSDestBearingRef.Clear();
    if (fGPSDestDistance.NotValid()) fGPSDestDistanceRef.Clear();
}

// Copies field by field and leaves all non-GPS members untouched.
void dng_exif::CopyGPSFrom(const dng_exif& other) {
    fGPSVersionID = other.fGPSVersionID;
    fGPSLatitudeRef = other.fGPSLatitudeRef;
    std::copy(std::begin(other.fGPSLatitude), std::end(other.fGPSLatitude), fGPSLatitude);
    fGPSLongitudeRef = other.fGPSLongitudeRef;
    std::copy(std::begin(other.fGPSLongitude), std::end(other.fGPSLongitude), fGPSLongitude);
    fGPSAltitudeRef = other.fGPSAltitudeRef;
    fGPSAltitude = other.fGPSAltitude;
    std::copy(std::begin(other.fGPSTimeStamp), std::end(other.fGPSTimeStamp), fGPSTimeStamp);
    fGPSSatellites = other.fGPSSatellites;
    fGPSStatus = other.fGPSStatus;
    fGPSMeasureMode = other.fGPSMeasureMode;
    fGPSDOP = other.fGPSDOP;
    fGPSSpeedRef = other.fGPSSpeedRef;
    fGPSSpeed = other.fGPSSpeed;
    fGPSTrackRef = other.fGPSTrackRef;
    fGPSTrack = other.fGPSTrack;
    fGPSImgDirectionRef = other.fGPSImgDirectionRef;
    fGPSImgDirection = other.fGPSImgDirection;
    fGPSMapDatum = other.fGPSMapDatum;
    fGPSDestLatitudeRef = other.fGPSDestLatitudeRef;
    std::copy(std::begin(other.fGPSDestLatitude), std::end(other.fGPSDestLatitude), fGPSDestLatitude);
    fGPSDestLongitudeRef = other.fGPSDestLongitudeRef;
    std::copy(std::begin(other.fGPSDestLongitude), std::end(other.fGPSDestLongitude), fGPSDestLongitude);
    fGPSDestBearingRef = other.fGPSDestBearingRef;
    fGPSDestBearing = other.fGPSDestBearing;
    fGPSDestDistanceRef = other.fGPSDestDistanceRef;
    fGPSDestDistance = other.fGPSDestDistance;
    fGPSProcessingMethod = other.fGPSProcessingMethod;
    fGPSAreaInformation = other.fGPSAreaInformation;
    fGPSDateStamp = other.fGPSDateStamp;
    fGPSDifferential = other.fGPSDifferential;
    fGPSHPositioningError = other.fGPSHPositioningError;
}

double dng_exif::SnapExposureTime(double t) {
    // Zero, negative values and NaN all give 0, which SetExposureTime then rejects in its range
    // check.
    if (!(t > 0.0)) return 0.0;
    double standard = 0.0;
    if (FindStandardTime(t, standard)) return standard;
    // Cameras report some times from a binary series (1/64 for 1/60, 1/512 for 1/500).
    if (t < 0.1 && FindStandardTime(t * (t >= 0.01 ? 1.0666666666666667 : 1.024), standard)) return standard;
    // Long times that are not standard round to whole seconds (47.3 gives 47), and from 0.5 s they
    // round to tenths (0.93 gives about 0.9).
    if (t >= 10.0) return std::floor(t + 0.5);
    if (t >= 0.5) return std::floor(10.0 * t + 0.5) * 0.1;
    // Shorter times become base/n, with n the nearest whole number, so the result steps in units
    // of base. For example, 0.0095 uses base 0.2: 0.2/0.0095 ≈ 21.05 rounds to 21, giving 0.2/21,
    // which is 1/105.
    double base = 0.001;
    if (t >= 0.05)
        base = 1.0;
    else if (t >= 1.0 / 130.0)
        base = 0.2;
    else if (t >= 1.0 / 750.0)
        base = 0.1;
    else if (t >= 1.0 / 1300.0)
        base = 0.02;
    else if (t >= 1.0 / 15000.0)
        base = 0.01;
    return base / std::floor(base / t + 0.5);
}

void dng_exif::SetExposureTime(double t, bool snap) {
    // Both fields are cleared first, so an out-of-range input leaves both absent instead of stale.
    fExposureTime = dng_urational();
    fShutterSpeedValue = dng_srational();
    if (snap) t = SnapExposureTime(t);
    // The negated test also rejects NaN. The bounds 2^-30 and 2^30 keep 1/t and the rounded values
    // within uint32.
    if (!(t >= std::ldexp(1.0, -30) && t <= std::ldexp(1.0, 30))) return;
    if (t >= 100.0) {
        fExposureTime = dng_urational(RoundHalfUp(t), 1);
    } else if (t >= 1.0) {
        // Times from 1 s to 100 s are kept in tenths, for example 2.5 as 25/10 and 3.0 as 3/1.
        fExposureTime = Decimal(t, 10);
    } else if (t <= 0.1) {
        // Times up to 0.1 s become 1 over a whole number; for example, 0.016667 becomes 1/60.
        fExposureTime = dng_urational(1, RoundHalfUp(1.0 / t));
    } else {
        // Starts from hundredths, then prefers 1/i when t is within 1% of it. For example, 0.3333
        // first gives 33/100, and then i = 3 replaces it with 1/3.
        fExposureTime = Decimal(t, 100);
        for (uint32_t i = 2; i <= 9; ++i) {
            const double ratio = (1.0 / i) / t;
            if (ratio >= 0.99 && ratio <= 1.01) {
                fExposureTime = dng_urational(1, i);
                break;
            }
        }
    }
    // Taken from the stored rational, not the raw input, so the pair stays consistent. For
    // example, 1/60 gives -log2(1/60) ≈ 5.906891.
    fShutterSpeedValue = ApexMillionths(-std::log2(fExposureTime.AsDouble()));
}

void dng_exif::SetShutterSpeedValue(double apex) {
    // The snapped time tidies the APEX result; for example, apex 6 gives 1/64, which snaps to
    // 1/60.
    if (fExposureTime.NotValid()) SetExposureTime(std::exp2(-apex), true);
}

void dng_exif::SetFNumber(double f) {
    fFNumber = dng_urational();
    fApertureValue = dng_urational();
    // Any result is limited to (0, 32768]; outside that range, or for NaN, both fields remain
    // absent.
    if (!(f > 0.0 && f <= 32768.0)) return;
    // Above f/10 the value rounds to a whole number (11.3 gives 11), from 1 to 10 to tenths (5.6
    // gives 56/10), and below 1 to hundredths.
    if (f > 10.0)
        fFNumber = dng_urational(RoundHalfUp(f), 1);
    else if (f >= 1.0)
        fFNumber = Decimal(f, 10);
    else
        fFNumber = Decimal(f, 100);
    const double apex = 2.0 * std::log2(fFNumber.AsDouble());
    // An f-number below 1 gives a negative APEX value, which the unsigned field cannot hold, so
    // ApertureValue stays absent. The test also guarantees that value.n is non-negative for the
    // cast.
    if (apex >= 0.0 && apex <= 99.99) {
        const dng_srational value = ApexMillionths(apex);
        fApertureValue = dng_urational(uint32_t(value.n), uint32_t(value.d));
    }
}

void dng_exif::SetApertureValue(double apex) {
    // For example, apex 5 gives 2^2.5 ≈ 5.657, which SetFNumber stores as 57/10.
    if (fFNumber.NotValid()) SetFNumber(std::exp2(0.5 * apex));
}

bool dng_exif::HasLensRange() const {
    // True only when all four entries have a non-zero denominator; a single absent entry makes it
    // false.
    return std::all_of(std::begin(fLensRange), std::end(fLensRange),
                       [](const dng_urational& r) { return r.d != 0; });
}

// Each group is computed separately and then combined, so every member is compared, with no early
// exit between groups.
bool dng_exif::operator==(const dng_exif& o) const {
    const bool texts = fImageDescription == o.fImageDescription && fMake == o.fMake && fModel == o.fModel &&
                       fSoftware == o.fSoftware && fArtist == o.fArtist && fCopyright == o.fCopyright &&
                       fCopyright2 == o.fCopyright2 && fTitle == o.fTitle && fUserComment == o.fUserComment;
    const bool dates = Same(fDateTime, o.fDateTime) && Same(fDateTimeStorageInfo, o.fDateTimeStorageInfo) &&
                       Same(fDateTimeOriginal, o.fDateTimeOriginal) &&
                       Same(fDateTimeOriginalStorageInfo, o.fDateTimeOriginalStorageInfo) &&
                       Same(fDateTimeDigitized, o.fDateTimeDigitized) &&
                       Same(fDateTimeDigitizedStorageInfo, o.fDateTimeDigitizedStorageInfo);
    const bool versions = fTIFF_EP_StandardID == o.fTIFF_EP_StandardID && fExifVersion == o.fExifVersion &&
                          fFlashPixVersion == o.fFlashPixVersion;
    const bool exposure =
        fExposureTime == o.fExposureTime && fFNumber == o.fFNumber &&
        fShutterSpeedValue == o.fShutterSpeedValue && fApertureValue == o.fApertureValue &&
        fBrightnessValue == o.fBrightnessValue && fExposureBiasValue == o.fExposureBiasValue &&
        fMaxApertureValue == o.fMaxApertureValue && fSubjectDistance == o.fSubjectDistance &&
        fFocalLength == o.fFocalLength && fDigitalZoomRatio == o.fDigitalZoomRatio &&
        fExposureIndex == o.fExposureIndex && fCompressedBitsPerPixel == o.fCompressedBitsPerPixel &&
        fGamma == o.fGamma && fBatteryLevelR == o.fBatteryLevelR && fBatteryLevelA == o.fBatteryLevelA &&
        fApproxFocusDistance == o.fApproxFocusDistance;
    const bool enums = fExposureProgram == o.fExposureProgram && fMeteringMode == o.fMeteringMode &&
                       fLightSource == o.fLightSource && fFlash == o.fFlash && fFlashMask == o.fFlashMask &&
                       fSensingMethod == o.fSensingMethod && fColorSpace == o.fColorSpace &&
                       fFileSource == o.fFileSource && fSceneType == o.fSceneType &&
                       fCustomRendered == o.fCustomRendered && fExposureMode == o.fExposureMode &&
                       fWhiteBalance == o.fWhiteBalance && fSceneCaptureType == o.fSceneCaptureType &&
                       fGainControl == o.fGainControl && fContrast == o.fContrast &&
                       fSaturation == o.fSaturation && fSharpness == o.fSharpness &&
                       fSubjectDistanceRange == o.fSubjectDistanceRange &&
                       fSelfTimerMode == o.fSelfTimerMode && fImageNumber == o.fImageNumber;
    const bool sensitivity =
        fFocalLengthIn35mmFilm == o.fFocalLengthIn35mmFilm && Same(fISOSpeedRatings, o.fISOSpeedRatings) &&
        fSensitivityType == o.fSensitivityType &&
        fStandardOutputSensitivity == o.fStandardOutputSensitivity &&
        fRecommendedExposureIndex == o.fRecommendedExposureIndex && fISOSpeed == o.fISOSpeed &&
        fISOSpeedLatitudeyyy == o.fISOSpeedLatitudeyyy && fISOSpeedLatitudezzz == o.fISOSpeedLatitudezzz;
    const bool layout = fSubjectAreaCount == o.fSubjectAreaCount && Same(fSubjectArea, o.fSubjectArea) &&
                        fComponentsConfiguration == o.fComponentsConfiguration &&
                        fPixelXDimension == o.fPixelXDimension && fPixelYDimension == o.fPixelYDimension &&
                        fFocalPlaneXResolution == o.fFocalPlaneXResolution &&
                        fFocalPlaneYResolution == o.fFocalPlaneYResolution &&
                        fFocalPlaneResolutionUnit == o.fFocalPlaneResolutionUnit &&
                        fCFARepeatPatternRows == o.fCFARepeatPatternRows &&
                        fCFARepeatPatternCols == o.fCFARepeatPatternCols &&
                        std::memcmp(fCFAPattern, o.fCFAPattern, sizeof(fCFAPattern)) == 0 &&
                        fImageUniqueID == o.fImageUniqueID;
    const bool sameGPS = SameGPS(*this, o);
    const bool interop = fInteroperabilityIndex == o.fInteroperabilityIndex &&
                         fInteroperabilityVersion == o.fInteroperabilityVersion &&
                         fRelatedImageFileFormat == o.fRelatedImageFileFormat &&
                         fRelatedImageWidth == o.fRelatedImageWidth &&
                         fRelatedImageLength == o.fRelatedImageLength;
    const bool lens = fCameraSerialNumber == o.fCameraSerialNumber && Same(fLensInfo, o.fLensInfo) &&
                      fLensName == o.fLensName && fLensID == o.fLensID && fLensMake == o.fLensMake &&
                      fLensSerialNumber == o.fLensSerialNumber && fCameraOwnerName == o.fCameraOwnerName &&
                      fBodySerialNumber == o.fBodySerialNumber && fFirmware == o.fFirmware &&
                      fFlashCompensation == o.fFlashCompensation && Same(fLensRange, o.fLensRange);
    const bool environment = fTemperature == o.fTemperature && fHumidity == o.fHumidity &&
                             fPressure == o.fPressure && fWaterDepth == o.fWaterDepth &&
                             fAcceleration == o.fAcceleration &&
                             fCameraElevationAngle == o.fCameraElevationAngle;
    return texts && dates && versions && exposure && enums && sensitivity && layout && sameGPS && interop &&
           lens && environment;
}
