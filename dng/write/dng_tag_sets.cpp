/*
 * Builds the tag sets the writer attaches to TIFF directories: the image layout of any IFD, EXIF
 * data split over the main directory and separate EXIF and GPS directories, and the ranges,
 * mosaic, color and camera-profile tags of raw data. Each constructor reads one source object and
 * calls AddTag for each value that is present, skipping fields that hold their unset value, so a
 * set is complete once its constructor returns. Values built on the spot go through Hold, while
 * arrays already in members or in the source are passed by pointer. exif_tag_set also fills the
 * EXIF and GPS directories it owns.
 */
#include "dng/write/dng_tag_sets.h"

#include "dng/foundation/dng_memory.h"
#include "dng/foundation/dng_tag_codes.h"
#include "dng/image/dng_ifd.h"
#include "dng/image/dng_linearization_info.h"
#include "dng/image/dng_mosaic_info.h"
#include "dng/image/dng_negative.h"
#include "dng/metadata/dng_exif.h"
#include "dng/profile/dng_camera_profile.h"

#include <algorithm>

namespace {
// A 32-bit EXIF number written as SHORT (or BYTE) counts as set only when it fits.
bool IsSet16(uint32_t value) { return value <= 0xFFFF; }

// Writes the most significant byte first, 0x01020304 giving 01 02 03 04; used for the four-byte
// version tags.
uint32_t BigEndianBytes(uint32_t value, uint8_t out[4]) {
    for (int i = 0; i < 4; ++i)
        out[i] = uint8_t(value >> (24 - 8 * i));
    return 4;
}
} // namespace

dng_basic_tag_set::dng_basic_tag_set(dng_tiff_directory& directory, const dng_ifd& ifd) {
    // Per-sample arrays hold four entries, so sample counts for those tags are clamped to 4.
    const uint32_t samples = std::min(ifd.fSamplesPerPixel, 4u);
    const uint32_t tiles = ifd.TilesAcross() * ifd.TilesDown();
    // One offset and byte count per strip or tile, zero-filled here and set later, as a JPEG
    // preview's WriteData does through SetTileOffset and SetTileByteCount.
    fTileOffsets.assign(tiles, 0);
    fTileByteCounts.assign(tiles, 0);
    for (uint32_t i = 0; i < samples; ++i) {
        // Every BitsPerSample entry takes the first sample's depth.
        fBitsPerSample[i] = uint16_t(ifd.fBitsPerSample[0]);
        fExtraSamples[i] = uint16_t(ifd.fExtraSamples[i]);
        fSampleFormat[i] = uint16_t(i == 0 ? ifd.fSampleFormat[0] : ifd.fSampleFormat[i]);
    }
    fSubTileBlockSize[0] = uint16_t(ifd.fSubTileBlockRows);
    fSubTileBlockSize[1] = uint16_t(ifd.fSubTileBlockCols);

    AddTag<tag_uint32>(directory, tcNewSubFileType, ifd.fNewSubFileType);
    AddTag<tag_uint32>(directory, tcImageWidth, ifd.fImageWidth);
    AddTag<tag_uint32>(directory, tcImageLength, ifd.fImageLength);
    AddTag<tag_uint16_ptr>(directory, tcBitsPerSample, fBitsPerSample, samples);
    AddTag<tag_uint16>(directory, tcCompression, uint16_t(ifd.fCompression));
    AddTag<tag_uint16>(directory, tcPhotometricInterpretation, uint16_t(ifd.fPhotometricInterpretation));
    const uint32_t bits = ifd.fBitsPerSample[0];
    // FillOrder appears only for depths that are not 8, 16 or 32, e.g. 12-bit data.
    if (bits != 8 && bits != 16 && bits != 32) AddTag<tag_uint16>(directory, tcFillOrder, uint16_t(1));
    AddTag<tag_uint16>(directory, tcSamplesPerPixel, uint16_t(ifd.fSamplesPerPixel));
    // Samples are always written interleaved.
    AddTag<tag_uint16>(directory, tcPlanarConfiguration, uint16_t(1));
    // Predictor, SampleFormat and RowInterleaveFactor are written only when not 1,
    // SubTileBlockSize only when not 1x1, and ExtraSamples only when there are some, at most four.
    if (ifd.fPredictor != 1) AddTag<tag_uint16>(directory, tcPredictor, uint16_t(ifd.fPredictor));
    if (ifd.fUsesTiles) AddTag<tag_uint32>(directory, tcTileWidth, ifd.fTileWidth);
    // Strip layouts use RowsPerStrip, StripOffsets and StripByteCounts, tiled ones TileLength,
    // TileOffsets and TileByteCounts; TileWidth appears only for tiles.
    AddTag<tag_uint32>(directory, ifd.fUsesStrips ? tcRowsPerStrip : tcTileLength, ifd.fTileLength);
    AddTag<tag_uint32_ptr>(directory, ifd.fUsesStrips ? tcStripOffsets : tcTileOffsets, fTileOffsets.data(),
                           tiles);
    AddTag<tag_uint32_ptr>(directory, ifd.fUsesStrips ? tcStripByteCounts : tcTileByteCounts,
                           fTileByteCounts.data(), tiles);
    if (ifd.fExtraSamplesCount)
        AddTag<tag_uint16_ptr>(directory, tcExtraSamples, fExtraSamples,
                               std::min(ifd.fExtraSamplesCount, 4u));
    if (ifd.fSampleFormat[0] != 1) AddTag<tag_uint16_ptr>(directory, tcSampleFormat, fSampleFormat, samples);
    if (ifd.fRowInterleaveFactor != 1)
        AddTag<tag_uint16>(directory, tcRowInterleaveFactor, uint16_t(ifd.fRowInterleaveFactor));
    if (ifd.fSubTileBlockRows != 1 || ifd.fSubTileBlockCols != 1)
        AddTag<tag_uint16_ptr>(directory, tcSubTileBlockSize, fSubTileBlockSize, 2);
}

exif_tag_set::exif_tag_set(dng_tiff_directory& directory, const dng_exif& exif, bool makerNoteSafe,
                           const void* makerNoteData, uint32_t makerNoteLength, bool insideDNG) {
    // Main tags go to directory and the others to fExifIFD and fGPSIFD; both sub-directory passes
    // must run before the emptiness checks that decide whether the link tags exist.
    AddMainTags(directory, exif, makerNoteSafe, makerNoteData, insideDNG);
    AddExifTags(exif, makerNoteSafe, makerNoteData, makerNoteLength);
    AddGPSTags(exif);
    // A link tag is added with value 0, only for a non-empty sub-directory, and the returned tag
    // is kept in fExifLink or fGPSLink.
    if (!fExifIFD.IsEmpty()) fExifLink = AddTag<tag_uint32>(directory, tcExifIFD, 0u);
    if (!fGPSIFD.IsEmpty()) fGPSLink = AddTag<tag_uint32>(directory, tcGPSInfo, 0u);
}

void exif_tag_set::AddMainTags(dng_tiff_directory& dir, const dng_exif& exif, bool makerNoteSafe,
                               const void* makerNoteData, bool insideDNG) {
    const std::pair<uint16_t, const dng_string*> texts[] = {{tcImageDescription, &exif.fImageDescription},
                                                            {tcMake, &exif.fMake},
                                                            {tcModel, &exif.fModel},
                                                            {tcSoftware, &exif.fSoftware},
                                                            {tcArtist, &exif.fArtist},
                                                            {tcCopyright, &exif.fCopyright}};
    // Text tags are written only when non-empty.
    for (const auto& [code, text] : texts)
        if (text->NotEmpty()) AddTag<tag_string>(dir, code, *text);
    if (exif.fDateTime.IsValid()) AddTag<tag_exif_date_time>(dir, tcDateTime, exif.fDateTime.DateTime());
    // Serial number, image number, self-timer mode, battery level and lens info go into the main
    // directory only inside a DNG; image number is skipped when it equals kAbsent.
    if (insideDNG) {
        if (exif.fCameraSerialNumber.NotEmpty())
            AddTag<tag_string>(dir, tcCameraSerialNumber, exif.fCameraSerialNumber);
        if (exif.fImageNumber != dng_exif::kAbsent) AddTag<tag_uint32>(dir, tcImageNumber, exif.fImageNumber);
        if (IsSet16(exif.fSelfTimerMode))
            AddTag<tag_uint16>(dir, tcSelfTimerMode, uint16_t(exif.fSelfTimerMode));
        // Battery level is written once: as text when set, otherwise as a valid rational.
        if (exif.fBatteryLevelA.NotEmpty())
            AddTag<tag_string>(dir, tcBatteryLevel, exif.fBatteryLevelA);
        else if (exif.fBatteryLevelR.IsValid())
            AddTag<tag_urational>(dir, tcBatteryLevel, exif.fBatteryLevelR);
        // Lens info needs its first two entries valid but writes all four.
        if (exif.fLensInfo[0].IsValid() && exif.fLensInfo[1].IsValid())
            AddTag<tag_urational_ptr>(dir, tcLensInfo, exif.fLensInfo, 4);
    }
    // Matches the condition under which AddExifTags writes the MakerNote itself.
    if (makerNoteData && makerNoteSafe) AddTag<tag_uint16>(dir, tcMakerNoteSafety, uint16_t(1));
}

void exif_tag_set::AddExifTags(const dng_exif& exif, bool makerNoteSafe, const void* makerNoteData,
                               uint32_t makerNoteLength) {
    dng_tiff_directory& dir = fExifIFD;
    // Later groups are gated on these: 2.3 tags need v230, 2.31 tags v231.
    const bool v230 = exif.AtLeastVersion0230();
    const bool v231 = exif.AtLeastVersion0231();
    // A zero version means unset; a set one goes out as its four bytes, most significant first,
    // typed UNDEFINED.
    if (exif.fExifVersion) {
        uint8_t bytes[4];
        BigEndianBytes(exif.fExifVersion, bytes);
        AddTag<tag_data_ptr>(dir, tcExifVersion, ttUndefined, 4,
                             Hold(std::vector<uint8_t>(bytes, bytes + 4)));
    }
    if (exif.fFlashPixVersion) {
        uint8_t bytes[4];
        BigEndianBytes(exif.fFlashPixVersion, bytes);
        AddTag<tag_data_ptr>(dir, tcFlashPixVersion, ttUndefined, 4,
                             Hold(std::vector<uint8_t>(bytes, bytes + 4)));
    }
    const std::pair<uint16_t, const dng_urational*> urationals[] = {
        {tcExposureTime, &exif.fExposureTime},
        {tcFNumber, &exif.fFNumber},
        {tcApertureValue, &exif.fApertureValue},
        {tcMaxApertureValue, &exif.fMaxApertureValue},
        {tcSubjectDistance, &exif.fSubjectDistance},
        {tcFocalLength, &exif.fFocalLength},
        {tcDigitalZoomRatio, &exif.fDigitalZoomRatio},
        {tcExposureIndex, &exif.fExposureIndex},
        {tcFocalPlaneXResolution, &exif.fFocalPlaneXResolution},
        {tcFocalPlaneYResolution, &exif.fFocalPlaneYResolution}};
    // Rationals are written only when valid.
    for (const auto& [code, value] : urationals)
        if (value->IsValid()) AddTag<tag_urational>(dir, code, *value);
    const std::pair<uint16_t, const dng_srational*> srationals[] = {
        {tcShutterSpeedValue, &exif.fShutterSpeedValue},
        {tcBrightnessValue, &exif.fBrightnessValue},
        {tcExposureBiasValue, &exif.fExposureBiasValue}};
    for (const auto& [code, value] : srationals)
        if (value->IsValid()) AddTag<tag_srational>(dir, code, *value);
    // Only the first ISO rating is used, clamped to fit SHORT: 100000 becomes 65535, and 0 writes
    // nothing.
    if (exif.fISOSpeedRatings[0])
        AddTag<tag_uint16>(dir, tcISOSpeedRatings,
                           uint16_t(std::min<uint32_t>(exif.fISOSpeedRatings[0], 65535)));
    const std::pair<uint16_t, uint32_t> shorts[] = {
        {tcFlash, exif.fFlash},
        {tcExposureProgram, exif.fExposureProgram},
        {tcMeteringMode, exif.fMeteringMode},
        {tcLightSource, exif.fLightSource},
        {tcSensingMethod, exif.fSensingMethod},
        {tcCustomRendered, exif.fCustomRendered},
        {tcExposureMode, exif.fExposureMode},
        {tcWhiteBalance, exif.fWhiteBalance},
        {tcSceneCaptureType, exif.fSceneCaptureType},
        {tcGainControl, exif.fGainControl},
        {tcContrast, exif.fContrast},
        {tcSaturation, exif.fSaturation},
        {tcSharpness, exif.fSharpness},
        {tcSubjectDistanceRange, exif.fSubjectDistanceRange},
        {tcFocalPlaneResolutionUnit, exif.fFocalPlaneResolutionUnit}};
    // Values above 0xFFFF mean unset and are skipped, while 0 is written.
    for (const auto& [code, value] : shorts)
        if (IsSet16(value)) AddTag<tag_uint16>(dir, code, uint16_t(value));
    // Focal length in 35 mm film also skips 0.
    if (exif.fFocalLengthIn35mmFilm && IsSet16(exif.fFocalLengthIn35mmFilm))
        AddTag<tag_uint16>(dir, tcFocalLengthIn35mmFilm, uint16_t(exif.fFocalLengthIn35mmFilm));
    const std::pair<uint16_t, uint32_t> undefinedBytes[] = {{tcFileSource, exif.fFileSource},
                                                            {tcSceneType, exif.fSceneType}};
    // File source and scene type are one UNDEFINED byte each, skipped above 255.
    for (const auto& [code, value] : undefinedBytes)
        if (value <= 255)
            AddTag<tag_data_ptr>(dir, code, ttUndefined, 1, Hold(std::vector<uint8_t>{uint8_t(value)}));
    // The CFA pattern needs both repeat dimensions nonzero and is read from the start of
    // fCFAPattern.
    if (exif.fCFARepeatPatternRows && exif.fCFARepeatPatternCols)
        AddTag<tag_cfa_pattern>(dir, tcExifCFAPattern, exif.fCFARepeatPatternRows, exif.fCFARepeatPatternCols,
                                &exif.fCFAPattern[0][0]);
    // ColorSpace is written only for 1 or 0xFFFF; any other value is left out.
    if (exif.fColorSpace == 1 || exif.fColorSpace == 0xFFFF)
        AddTag<tag_uint16>(dir, tcColorSpace, uint16_t(exif.fColorSpace));
    if (exif.fSubjectAreaCount) {
        std::vector<uint16_t> area;
        // Subject area keeps at most four entries, each cut to 16 bits.
        for (uint32_t i = 0; i < std::min(exif.fSubjectAreaCount, 4u); ++i)
            area.push_back(uint16_t(exif.fSubjectArea[i]));
        const uint32_t count = uint32_t(area.size());
        AddTag<tag_uint16_ptr>(dir, tcSubjectArea, Hold(std::move(area)), count);
    }

    struct DateTags {
        const dng_date_time_info& date;
        uint16_t dateCode, subsecCode, offsetCode;
    };
    // DateTime itself goes in the main directory (dateCode 0 skips it here), but its subseconds
    // and offset belong to the EXIF directory; original and digitized dates write all three tags.
    const DateTags dates[] = {
        {exif.fDateTime, 0, tcSubsecTime, tcOffsetTime},
        {exif.fDateTimeOriginal, tcDateTimeOriginal, tcSubsecTimeOriginal, tcOffsetTimeOriginal},
        {exif.fDateTimeDigitized, tcDateTimeDigitized, tcSubsecTimeDigitized, tcOffsetTimeDigitized}};
    for (const DateTags& d : dates) {
        if (!d.date.IsValid()) continue;
        if (d.dateCode) AddTag<tag_exif_date_time>(dir, d.dateCode, d.date.DateTime());
        if (d.date.Subseconds().NotEmpty()) AddTag<tag_string>(dir, d.subsecCode, d.date.Subseconds());
        // Offset tags need EXIF 2.31 and a time zone on the date.
        if (v231 && d.date.HasTimeZone()) AddTag<tag_string>(dir, d.offsetCode, d.date.OffsetTime());
    }

    if (makerNoteData && makerNoteSafe)
        AddTag<tag_data_ptr>(dir, tcMakerNote, ttUndefined, makerNoteLength, makerNoteData);
    if (exif.fUserComment.NotEmpty()) AddTag<tag_encoded_text>(dir, tcUserComment, exif.fUserComment);
    // The unique ID goes out as hex text built in a 33-byte buffer.
    if (exif.fImageUniqueID.IsValid()) {
        char hex[33];
        exif.fImageUniqueID.ToHexString(hex);
        dng_string s;
        s.Set(hex);
        AddTag<tag_string>(dir, tcImageUniqueID, s);
    }

    if (v230) {
        // Sensitivity type is skipped when 0 or wider than 16 bits.
        if (exif.fSensitivityType && IsSet16(exif.fSensitivityType))
            AddTag<tag_uint16>(dir, tcSensitivityType, uint16_t(exif.fSensitivityType));
        // The three sensitivity values need a sensitivity type and a first ISO rating, and each is
        // skipped when 0; the two latitude values go in only as a pair.
        if (exif.fSensitivityType && exif.fISOSpeedRatings[0]) {
            const std::pair<uint16_t, uint32_t> longs[] = {
                {tcStandardOutputSensitivity, exif.fStandardOutputSensitivity},
                {tcRecommendedExposureIndex, exif.fRecommendedExposureIndex},
                {tcISOSpeed, exif.fISOSpeed}};
            for (const auto& [code, value] : longs)
                if (value) AddTag<tag_uint32>(dir, code, value);
            if (exif.fISOSpeedLatitudeyyy && exif.fISOSpeedLatitudezzz) {
                AddTag<tag_uint32>(dir, tcISOSpeedLatitudeyyy, exif.fISOSpeedLatitudeyyy);
                AddTag<tag_uint32>(dir, tcISOSpeedLatitudezzz, exif.fISOSpeedLatitudezzz);
            }
        }
        const std::pair<uint16_t, const dng_string*> texts[] = {
            {tcCameraOwnerName, &exif.fCameraOwnerName},
            {tcBodySerialNumber, &exif.fBodySerialNumber},
            {tcLensMake, &exif.fLensMake},
            {tcLensModel, &exif.fLensName},
            {tcLensSerialNumber, &exif.fLensSerialNumber}};
        for (const auto& [code, text] : texts)
            if (text->NotEmpty()) AddTag<tag_string>(dir, code, *text);
        // LensSpecification reuses the lens-info rationals under the same rule as LensInfo.
        if (exif.fLensInfo[0].IsValid() && exif.fLensInfo[1].IsValid())
            AddTag<tag_urational_ptr>(dir, tcLensSpecification, exif.fLensInfo, 4);
    }
    // EXIF 2.31 environment values are written only when valid.
    if (v231) {
        const std::pair<uint16_t, const dng_srational*> signedValues[] = {
            {tcTemperature, &exif.fTemperature},
            {tcWaterDepth, &exif.fWaterDepth},
            {tcCameraElevationAngle, &exif.fCameraElevationAngle}};
        for (const auto& [code, value] : signedValues)
            if (value->IsValid()) AddTag<tag_srational>(dir, code, *value);
        const std::pair<uint16_t, const dng_urational*> unsignedValues[] = {
            {tcHumidity, &exif.fHumidity},
            {tcPressure, &exif.fPressure},
            {tcAcceleration, &exif.fAcceleration}};
        for (const auto& [code, value] : unsignedValues)
            if (value->IsValid()) AddTag<tag_urational>(dir, code, *value);
    }
}

void exif_tag_set::AddGPSTags(const dng_exif& exif) {
    dng_tiff_directory& dir = fGPSIFD;
    // A nonzero GPS version goes out as four BYTE values, most significant first.
    if (exif.fGPSVersionID) {
        uint8_t bytes[4];
        BigEndianBytes(exif.fGPSVersionID, bytes);
        AddTag<tag_uint8_ptr>(dir, tcGPSVersionID, Hold(std::vector<uint8_t>(bytes, bytes + 4)), 4);
    }
    struct Position {
        uint16_t refCode, valueCode;
        const dng_string& ref;
        const dng_urational* value;
    };
    const Position positions[] = {
        {tcGPSLatitudeRef, tcGPSLatitude, exif.fGPSLatitudeRef, exif.fGPSLatitude},
        {tcGPSLongitudeRef, tcGPSLongitude, exif.fGPSLongitudeRef, exif.fGPSLongitude},
        {tcGPSDestLatitudeRef, tcGPSDestLatitude, exif.fGPSDestLatitudeRef, exif.fGPSDestLatitude},
        {tcGPSDestLongitudeRef, tcGPSDestLongitude, exif.fGPSDestLongitudeRef, exif.fGPSDestLongitude}};
    // A position needs both its reference text and a valid first value, and then both tags are
    // written, the value as three rationals.
    for (const Position& p : positions)
        if (p.ref.NotEmpty() && p.value[0].IsValid()) {
            AddTag<tag_string>(dir, p.refCode, p.ref);
            AddTag<tag_urational_ptr>(dir, p.valueCode, p.value, 3);
        }
    // Altitude reference is one byte, skipped above 255.
    if (exif.fGPSAltitudeRef <= 255) AddTag<tag_uint8>(dir, tcGPSAltitudeRef, uint8_t(exif.fGPSAltitudeRef));
    const std::pair<uint16_t, const dng_urational*> values[] = {{tcGPSAltitude, &exif.fGPSAltitude},
                                                                {tcGPSDOP, &exif.fGPSDOP},
                                                                {tcGPSSpeed, &exif.fGPSSpeed},
                                                                {tcGPSTrack, &exif.fGPSTrack},
                                                                {tcGPSImgDirection, &exif.fGPSImgDirection},
                                                                {tcGPSDestBearing, &exif.fGPSDestBearing},
                                                                {tcGPSDestDistance, &exif.fGPSDestDistance}};
    for (const auto& [code, value] : values)
        if (value->IsValid()) AddTag<tag_urational>(dir, code, *value);
    // The time stamp is three rationals, gated on the first.
    if (exif.fGPSTimeStamp[0].IsValid())
        AddTag<tag_urational_ptr>(dir, tcGPSTimeStamp, exif.fGPSTimeStamp, 3);
    const std::pair<uint16_t, const dng_string*> texts[] = {{tcGPSSatellites, &exif.fGPSSatellites},
                                                            {tcGPSStatus, &exif.fGPSStatus},
                                                            {tcGPSMeasureMode, &exif.fGPSMeasureMode},
                                                            {tcGPSSpeedRef, &exif.fGPSSpeedRef},
                                                            {tcGPSTrackRef, &exif.fGPSTrackRef},
                                                            {tcGPSImgDirectionRef, &exif.fGPSImgDirectionRef},
                                                            {tcGPSMapDatum, &exif.fGPSMapDatum},
                                                            {tcGPSDestBearingRef, &exif.fGPSDestBearingRef},
                                                            {tcGPSDestDistanceRef, &exif.fGPSDestDistanceRef},
                                                            {tcGPSDateStamp, &exif.fGPSDateStamp}};
    for (const auto& [code, text] : texts)
        if (text->NotEmpty()) AddTag<tag_string>(dir, code, *text);
    if (exif.fGPSProcessingMethod.NotEmpty())
        AddTag<tag_encoded_text>(dir, tcGPSProcessingMethod, exif.fGPSProcessingMethod);
    if (exif.fGPSAreaInformation.NotEmpty())
        AddTag<tag_encoded_text>(dir, tcGPSAreaInformation, exif.fGPSAreaInformation);
    if (IsSet16(exif.fGPSDifferential))
        AddTag<tag_uint16>(dir, tcGPSDifferential, uint16_t(exif.fGPSDifferential));
    // Horizontal positioning error also needs EXIF 2.3 or later.
    if (exif.fGPSHPositioningError.IsValid() && exif.AtLeastVersion0230())
        AddTag<tag_urational>(dir, tcGPSHPositioningError, exif.fGPSHPositioningError);
}

range_tag_set::range_tag_set(dng_tiff_directory& dir, const dng_negative& negative) {
    // Per-plane tags use the raw image's plane count, at most 4, or 1 without a raw image.
    const uint32_t planes = negative.HasRawImage() ? std::min(negative.RawImage().Planes(), 4u) : 1;
    // With linearization info every range tag comes from it; without it only a nonzero raw black
    // level is written, once per plane.
    if (const dng_linearization_info* info = negative.GetLinearizationInfo()) {
        if (info->fActiveArea.NotEmpty()) {
            const dng_rect& a = info->fActiveArea;
            // Rectangles go out as top, left, bottom, right.
            AddTag<tag_uint32_ptr>(
                dir, tcActiveArea,
                Hold(std::vector<uint32_t>{uint32_t(a.t), uint32_t(a.l), uint32_t(a.b), uint32_t(a.r)}), 4);
        }
        // Each masked area adds four values, for at most kMaxMaskedAreas areas: two areas give
        // eight.
        if (info->fMaskedAreaCount) {
            std::vector<uint32_t> areas;
            for (uint32_t i = 0;
                 i < std::min(info->fMaskedAreaCount, dng_linearization_info::kMaxMaskedAreas); ++i) {
                const dng_rect& a = info->fMaskedArea[i];
                areas.insert(areas.end(), {uint32_t(a.t), uint32_t(a.l), uint32_t(a.b), uint32_t(a.r)});
            }
            const uint32_t count = uint32_t(areas.size());
            AddTag<tag_uint32_ptr>(dir, tcMaskedAreas, Hold(std::move(areas)), count);
        }
        if (info->fLinearizationTable)
            AddTag<tag_uint16_ptr>(dir, tcLinearizationTable, info->fLinearizationTable->Buffer_uint16(),
                                   info->LinearizationTableEntries());
        // BlackLevelRepeatDim is always written here, and black levels follow row by row, column
        // by column, plane by plane: a 2x2 repeat with 3 planes gives 12 rationals.
        const uint32_t rows = info->fBlackLevelRepeatRows;
        const uint32_t cols = info->fBlackLevelRepeatCols;
        AddTag<tag_uint16_ptr>(dir, tcBlackLevelRepeatDim,
                               Hold(std::vector<uint16_t>{uint16_t(rows), uint16_t(cols)}), 2);
        std::vector<dng_urational> black;
        for (uint32_t row = 0; row < rows; ++row)
            for (uint32_t col = 0; col < cols; ++col)
                for (uint32_t plane = 0; plane < planes; ++plane)
                    black.push_back(info->BlackLevelRational(row, col, plane));
        const uint32_t count = uint32_t(black.size());
        AddTag<tag_urational_ptr>(dir, tcBlackLevel, Hold(std::move(black)), count);
        // Delta tags are skipped when their count is 0; horizontal deltas come from columns and
        // vertical ones from rows.
        auto addDeltas = [&](uint16_t code, uint32_t n, auto delta) {
            if (n == 0) return;
            std::vector<dng_srational> values;
            for (uint32_t i = 0; i < n; ++i)
                values.push_back(delta(i));
            AddTag<tag_srational_ptr>(dir, code, Hold(std::move(values)), n);
        };
        addDeltas(tcBlackLevelDeltaH, info->ColumnDeltaCount(),
                  [&](uint32_t i) { return info->ColumnDeltaRational(i); });
        addDeltas(tcBlackLevelDeltaV, info->RowDeltaCount(),
                  [&](uint32_t i) { return info->RowDeltaRational(i); });
    } else if (const uint16_t black = negative.RawImageBlackLevel()) {
        AddTag<tag_urational_ptr>(dir, tcBlackLevel,
                                  Hold(std::vector<dng_urational>(planes, dng_urational(black, 1))), planes);
    }
    // WhiteLevel uses one type for all planes: LONG when any plane reaches 65536, SHORT otherwise,
    // so levels 65535 and 65536 together both go out as LONG.
    std::vector<uint32_t> white;
    bool needsLong = false;
    for (uint32_t plane = 0; plane < planes; ++plane) {
        white.push_back(negative.WhiteLevel(plane));
        needsLong = needsLong || white.back() >= 65536;
    }
    if (needsLong) {
        AddTag<tag_uint32_ptr>(dir, tcWhiteLevel, Hold(std::move(white)), planes);
    } else {
        // Every level is below 65536 here, so narrowing keeps each value.
        std::vector<uint16_t> white16(white.begin(), white.end());
        AddTag<tag_uint16_ptr>(dir, tcWhiteLevel, Hold(std::move(white16)), planes);
    }
}

mosaic_tag_set::mosaic_tag_set(dng_tiff_directory& dir, const dng_mosaic_info& info) {
    // Only color filter arrays get mosaic tags.
    if (!info.IsColorFilterArray()) return;
    const uint32_t rows = uint32_t(info.fCFAPatternSize.v);
    const uint32_t cols = uint32_t(info.fCFAPatternSize.h);
    AddTag<tag_uint16_ptr>(dir, tcCFARepeatPatternDim,
                           Hold(std::vector<uint16_t>{uint16_t(rows), uint16_t(cols)}), 2);
    // The pattern is flattened row-major, so a 2x2 pattern gives four bytes, matching the rows *
    // cols count.
    std::vector<uint8_t> pattern;
    for (uint32_t row = 0; row < rows; ++row)
        for (uint32_t col = 0; col < cols; ++col)
            pattern.push_back(info.fCFAPattern[row][col]);
    AddTag<tag_uint8_ptr>(dir, tcCFAPattern, Hold(std::move(pattern)), rows * cols);
    // Plane colors come straight from the info, one byte per color plane.
    AddTag<tag_uint8_ptr>(dir, tcCFAPlaneColor, info.fCFAPlaneColor, info.fColorPlanes);
    AddTag<tag_uint16>(dir, tcCFALayout, uint16_t(info.fCFALayout));
    // BayerGreenSplit only for a 2x2 pattern with 3 color planes.
    if (rows == 2 && cols == 2 && info.fColorPlanes == 3)
        AddTag<tag_uint32>(dir, tcBayerGreenSplit, info.fBayerGreenSplit);
}

color_tag_set::color_tag_set(dng_tiff_directory& dir, const dng_negative& negative) {
    const uint32_t n = negative.ColorChannels();
    // Negatives with at most one color channel get no color tags.
    if (n <= 1) return;
    // A calibration matrix is written only when it is n by n.
    if (negative.CameraCalibration1().Rows() == n && negative.CameraCalibration1().Cols() == n)
        AddTag<tag_matrix>(dir, tcCameraCalibration1, negative.CameraCalibration1());
    if (negative.CameraCalibration2().Rows() == n && negative.CameraCalibration2().Cols() == n)
        AddTag<tag_matrix>(dir, tcCameraCalibration2, negative.CameraCalibration2());
    const bool hasCalibration =
        negative.CameraCalibration1().NotEmpty() || negative.CameraCalibration2().NotEmpty();
    // The signature needs at least one non-empty calibration matrix.
    if (hasCalibration && negative.CameraCalibrationSignature().NotEmpty())
        AddTag<tag_string>(dir, tcCameraCalibrationSignature, negative.CameraCalibrationSignature());
    if (negative.AsShotProfileName().NotEmpty())
        AddTag<tag_string>(dir, tcAsShotProfileName, negative.AsShotProfileName());
    std::vector<dng_urational> balance;
    for (uint32_t i = 0; i < n; ++i)
        balance.push_back(negative.AnalogBalanceR(i));
    // Analog balance always has n values.
    AddTag<tag_urational_ptr>(dir, tcAnalogBalance, Hold(std::move(balance)), n);
    // Camera neutral wins over white XY; with neither, no as-shot white is written.
    if (negative.HasCameraNeutral()) {
        std::vector<dng_urational> neutral;
        for (uint32_t i = 0; i < n; ++i)
            neutral.push_back(negative.CameraNeutralR(i));
        AddTag<tag_urational_ptr>(dir, tcAsShotNeutral, Hold(std::move(neutral)), n);
    } else if (negative.HasCameraWhiteXY()) {
        dng_urational x, y;
        negative.GetCameraWhiteXY(x, y);
        AddTag<tag_urational_ptr>(dir, tcAsShotWhiteXY, Hold(std::vector<dng_urational>{x, y}), 2);
    }
    // LinearResponseLimit is always written for color negatives.
    AddTag<tag_urational>(dir, tcLinearResponseLimit, negative.LinearResponseLimitR());
}

namespace {
// A map counts as usable only with hue and value divisions, more than one saturation division, and
// delta data.
bool MapUsable(const dng_hue_sat_map& map) {
    return map.HueDivisions() && map.SatDivisions() > 1 && map.ValDivisions() && map.GetConstDeltas();
}

// Three floats per entry, hue shift, saturation scale and value scale, so the data tag count is 3
// * DeltasCount.
std::vector<float> MapData(const dng_hue_sat_map& map) {
    std::vector<float> data;
    const dng_hue_sat_map::HSBModify* deltas = map.GetConstDeltas();
    for (uint32_t i = 0; i < map.DeltasCount(); ++i)
        data.insert(data.end(), {deltas[i].fHueShift, deltas[i].fSatScale, deltas[i].fValScale});
    return data;
}
} // namespace

profile_tag_set::profile_tag_set(dng_tiff_directory& dir, const dng_camera_profile& profile) {
    // No tags without ColorMatrix1; c, its row count, is the channel count the other matrices are
    // checked against.
    if (!profile.HasColorMatrix1()) return;
    const uint32_t c = profile.ColorMatrix1().Rows();
    struct Illuminant {
        uint16_t illuminantCode, colorCode, forwardCode, reductionCode;
        uint32_t light;
        const dng_matrix &color, &forward, &reduction;
    };
    const Illuminant sets[2] = {{tcCalibrationIlluminant1, tcColorMatrix1, tcForwardMatrix1,
                                 tcReductionMatrix1, profile.CalibrationIlluminant1(), profile.ColorMatrix1(),
                                 profile.ForwardMatrix1(), profile.ReductionMatrix1()},
                                {tcCalibrationIlluminant2, tcColorMatrix2, tcForwardMatrix2,
                                 tcReductionMatrix2, profile.CalibrationIlluminant2(), profile.ColorMatrix2(),
                                 profile.ForwardMatrix2(), profile.ReductionMatrix2()}};
    // The second illuminant's tags need ColorMatrix2. Each pass writes illuminant and color
    // matrix, the forward matrix only when non-empty with 3 * c elements, and the reduction matrix
    // only for more than three channels with 3 * c elements; for c = 4 both need 12.
    for (int i = 0; i < 2; ++i) {
        const Illuminant& s = sets[i];
        if (i == 1 && !profile.HasColorMatrix2()) break;
        AddTag<tag_uint16>(dir, s.illuminantCode, uint16_t(s.light));
        AddTag<tag_matrix>(dir, s.colorCode, s.color);
        if (s.forward.Rows() * s.forward.Cols() == 3 * c && s.forward.NotEmpty())
            AddTag<tag_matrix>(dir, s.forwardCode, s.forward);
        if (c > 3 && s.reduction.Rows() * s.reduction.Cols() == 3 * c)
            AddTag<tag_matrix>(dir, s.reductionCode, s.reduction);
    }
    if (profile.Name().NotEmpty()) AddTag<tag_string>(dir, tcProfileName, profile.Name(), false);
    if (profile.ProfileCalibrationSignature().NotEmpty())
        AddTag<tag_string>(dir, tcProfileCalibrationSignature, profile.ProfileCalibrationSignature(), false);
    AddTag<tag_uint32>(dir, tcProfileEmbedPolicy, profile.EmbedPolicy());
    if (profile.Copyright().NotEmpty())
        AddTag<tag_string>(dir, tcProfileCopyright, profile.Copyright(), false);

    // Map 2 counts only with ColorMatrix2. Dimensions are written once, from map 1 when usable,
    // else from map 2, and each usable map gets its own data tag.
    const bool map1 = MapUsable(profile.HueSatDeltas1());
    const bool map2 = MapUsable(profile.HueSatDeltas2()) && profile.HasColorMatrix2();
    if (map1 || map2) {
        const dng_hue_sat_map& first = map1 ? profile.HueSatDeltas1() : profile.HueSatDeltas2();
        AddTag<tag_uint32_ptr>(
            dir, tcProfileHueSatMapDims,
            Hold(std::vector<uint32_t>{first.HueDivisions(), first.SatDivisions(), first.ValDivisions()}), 3);
        // Encoding tags are skipped when 0.
        if (profile.HueSatMapEncoding())
            AddTag<tag_uint32>(dir, tcProfileHueSatMapEncoding, profile.HueSatMapEncoding());
        const std::pair<uint16_t, const dng_hue_sat_map*> maps[] = {
            {tcProfileHueSatMapData1, map1 ? &profile.HueSatDeltas1() : nullptr},
            {tcProfileHueSatMapData2, map2 ? &profile.HueSatDeltas2() : nullptr}};
        for (const auto& [code, map] : maps)
            if (map) AddTag<tag_real32_ptr>(dir, code, Hold(MapData(*map)), 3 * map->DeltasCount());
    }
    const dng_hue_sat_map& look = profile.LookTable();
    // The look table follows the same usability rule, with dimensions, data and a nonzero
    // encoding.
    if (MapUsable(look)) {
        AddTag<tag_uint32_ptr>(
            dir, tcProfileLookTableDims,
            Hold(std::vector<uint32_t>{look.HueDivisions(), look.SatDivisions(), look.ValDivisions()}), 3);
        AddTag<tag_real32_ptr>(dir, tcProfileLookTableData, Hold(MapData(look)), 3 * look.DeltasCount());
        if (profile.LookTableEncoding())
            AddTag<tag_uint32>(dir, tcProfileLookTableEncoding, profile.LookTableEncoding());
    }
    const dng_srational& offset = profile.BaselineExposureOffset();
    // BaselineExposureOffset is skipped when invalid or 0.
    if (offset.IsValid() && offset.n != 0) AddTag<tag_srational>(dir, tcBaselineExposureOffset, offset);
    if (profile.DefaultBlackRender())
        AddTag<tag_uint32>(dir, tcDefaultBlackRender, profile.DefaultBlackRender());
    // Tone-curve points go out as h, v float pairs, so 4 points give 8 values.
    if (profile.ToneCurve().IsValid()) {
        std::vector<float> curve;
        for (const dng_point_real64& p : profile.ToneCurve().fCoord)
            curve.insert(curve.end(), {float(p.h), float(p.v)});
        const uint32_t count = uint32_t(curve.size());
        AddTag<tag_real32_ptr>(dir, tcProfileToneCurve, Hold(std::move(curve)), count);
    }
}
