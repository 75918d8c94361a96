/*
 * Maps TIFF, EXIF, DNG and GPS tag numbers to rows and finds a table's row for a tag. Each row
 * holds the tag, a name that dumpTag prints, an optional dictionary key, a property key, a type
 * override and an enabled flag. exifEngine looks up every entry through findExifTag, skips rows
 * that are disabled or have no property key, and stores the converted value under the row's
 * property, inside the row's dictionary when one is given. exifMainTags and exifGpsTags hand out
 * spans over the two constant arrays, and findExifTag recognises those exact spans to use an index
 * built on its first call; any other span is searched row by row. Every path returns a tag's first
 * row, so a tag listed twice, such as 196608, resolves to the earlier entry.
 */
#include "raw/tiff/exifTagTables.h"

#include "platform/ImageProperties.h"

#include <array>
#include <vector>

namespace raw {
namespace {

using namespace platform;

// Short aliases for the dictionary keys used in the tables below. store creates the nested
// dictionary named by a row's dictionary column under the root the first time a row needs it. A
// null dictionary column, as for ImageWidth and ImageLength, puts the property directly in the
// root, where postProcess keeps only the largest width and height seen.
constexpr const char* kTIFF = kCGImagePropertyTIFFDictionary;
// Holds most EXIF rows, including ExposureTime and FNumber. A row's override column replaces the
// field's type only when the entry's own type is 7 (undefined). For example, ExifVersion stored as
// the four undefined bytes "0230" is read through kVersionDigits and comes out as [2, 3], and
// UserComment is read through kUserComment, which looks at its 8-byte character-code header.
constexpr const char* kExif = kCGImagePropertyExifDictionary;
// Receives the owner, serial-number and lens rows 42032 to 42037. The table lists 42033 ahead of
// 42032, which changes nothing, because every lookup goes by tag number and not by position.
constexpr const char* kExifAux = kCGImagePropertyExifAuxDictionary;
// Receives the two version tags, the camera model names, the serial number and the lens info. For
// the version tags, addEntry rewrites the field to type 1 with half the count, so a four-byte
// DNGVersion of 1, 4, 0, 0 is converted as two single bytes and stored as the array [1, 4].
constexpr const char* kDNG = kCGImagePropertyDNGDictionary;
// Only kGpsTags rows use this key, so every GPS value that is kept lands in this one nested
// dictionary.
constexpr const char* kGPS = kCGImagePropertyGPSDictionary;

// Rows without a property key, and rows not enabled, are kept so that the names serve
// dumpTag and so that a tag listed twice resolves to its first row.
// clang-format off
constexpr std::array kMainTags = std::to_array<ExifTagRow>({
    {46, "JpgFromRaw", nullptr, nullptr, kNoOverride, false},
    {254, "NewSubFileType", nullptr, nullptr, kNoOverride, false},
    {255, "SubFileType", nullptr, nullptr, kNoOverride, false},
    {256, "ImageWidth", nullptr, kCGImagePropertyPixelWidth, kNoOverride, true},
    {257, "ImageLength", nullptr, kCGImagePropertyPixelHeight, kNoOverride, true},
    {258, "BitsPerSample", nullptr, kCGImagePropertyDepth, kNoOverride, true},
    {259, "Compression", kTIFF, kCGImagePropertyTIFFCompression, kNoOverride, false},
    {262, "PhotometricInterpretation", kTIFF, kCGImagePropertyTIFFPhotometricInterpretation, kNoOverride, false},
    {263, "Thresholding", nullptr, nullptr, kNoOverride, false},
    {264, "CellWidth", nullptr, nullptr, kNoOverride, false},
    {265, "CellLength", nullptr, nullptr, kNoOverride, false},
    {266, "FillOrder", nullptr, nullptr, kNoOverride, false},
    {270, "ImageDescription", kTIFF, kCGImagePropertyTIFFImageDescription, kNoOverride, true},
    {271, "Make", kTIFF, kCGImagePropertyTIFFMake, kNoOverride, true},
    {272, "Model", kTIFF, kCGImagePropertyTIFFModel, kNoOverride, true},
    {273, "StripOffsets", nullptr, nullptr, kNoOverride, false},
    {274, "Orientation", kTIFF, kCGImagePropertyTIFFOrientation, kNoOverride, false},
    {277, "SamplesPerPixel", nullptr, nullptr, kNoOverride, false},
    {278, "RowsPerStrip", nullptr, nullptr, kNoOverride, false},
    {279, "StripByteCounts", nullptr, nullptr, kNoOverride, false},
    {280, "MinSampleValue", nullptr, nullptr, kNoOverride, false},
    {281, "MaxSampleValue", nullptr, nullptr, kNoOverride, false},
    {282, "XResolution", kTIFF, kCGImagePropertyTIFFXResolution, kNoOverride, false},
    {283, "YResolution", kTIFF, kCGImagePropertyTIFFYResolution, kNoOverride, false},
    {284, "PlanarConfiguration", nullptr, nullptr, kNoOverride, false},
    {285, "FreeOffsets", nullptr, nullptr, kNoOverride, false},
    {286, "FreeByteCounts", nullptr, nullptr, kNoOverride, false},
    {290, "GrayResponseUnit", nullptr, nullptr, kNoOverride, false},
    {291, "GrayResponseCurve", nullptr, nullptr, kNoOverride, false},
    {296, "ResolutionUnit", kTIFF, kCGImagePropertyTIFFResolutionUnit, kNoOverride, false},
    {301, "TransferFunction", kTIFF, kCGImagePropertyTIFFTransferFunction, kNoOverride, false},
    {305, "Software", kTIFF, kCGImagePropertyTIFFSoftware, kNoOverride, true},
    {306, "DateTime", kTIFF, kCGImagePropertyTIFFDateTime, kNoOverride, true},
    {315, "Artist", kTIFF, kCGImagePropertyTIFFArtist, kNoOverride, true},
    {316, "HostComputer", kTIFF, kCGImagePropertyTIFFHostComputer, kNoOverride, true},
    {317, "Predictor", nullptr, nullptr, kNoOverride, false},
    {318, "WhitePoint", kTIFF, kCGImagePropertyTIFFWhitePoint, kNoOverride, false},
    {319, "PrimaryChromaticities", kTIFF, kCGImagePropertyTIFFPrimaryChromaticities, kNoOverride, false},
    {320, "ColorMap", nullptr, nullptr, kNoOverride, false},
    {322, "TileWidth", nullptr, nullptr, kNoOverride, false},
    {323, "TileLength", nullptr, nullptr, kNoOverride, false},
    {324, "TileOffsets", nullptr, nullptr, kNoOverride, false},
    {325, "TileByteCounts", nullptr, nullptr, kNoOverride, false},
    {330, "SubIFDs", nullptr, nullptr, kNoOverride, false},
    {338, "ExtraSamples", nullptr, nullptr, kNoOverride, false},
    {339, "SampleFormat", nullptr, nullptr, kNoOverride, false},
    {347, "JPEGTables", nullptr, nullptr, kNoOverride, false},
    {512, "JPEGProc", nullptr, nullptr, kNoOverride, false},
    {513, "JPEGInterchangeFormat", nullptr, nullptr, kNoOverride, false},
    {514, "JPEGInterchangeFormatLength", nullptr, nullptr, kNoOverride, false},
    {529, "YCbCrCoefficients", nullptr, nullptr, kNoOverride, false},
    {530, "YCbCrSubSampling", nullptr, nullptr, kNoOverride, false},
    {531, "YCbCrPositioning", nullptr, nullptr, kNoOverride, false},
    {532, "ReferenceBlackWhite", nullptr, nullptr, kNoOverride, false},
    {700, "XMP", nullptr, nullptr, kNoOverride, false},
    {33405, "KodakCameraSerialNumber", nullptr, nullptr, kNoOverride, false},
    {33421, "CFARepeatPatternDim", nullptr, nullptr, kNoOverride, false},
    {33422, "CFAPattern", nullptr, nullptr, kNoOverride, false},
    {33423, "BatteryLevel", nullptr, nullptr, kNoOverride, false},
    {33424, "KodakDCRPrivateIFD", nullptr, nullptr, kNoOverride, false},
    {33432, "Copyright", kTIFF, kCGImagePropertyTIFFCopyright, kNoOverride, true},
    {33434, "ExposureTime", kExif, kCGImagePropertyExifExposureTime, kNoOverride, true},
    {33437, "FNumber", kExif, kCGImagePropertyExifFNumber, kNoOverride, true},
    {33723, "IPTC_NAA", nullptr, nullptr, kNoOverride, false},
    {34310, "LeafPKTS", nullptr, nullptr, kNoOverride, false},
    {34377, "AdobeData", nullptr, nullptr, kNoOverride, false},
    {34665, "ExifIFD", nullptr, nullptr, kNoOverride, false},
    {34675, "ICCProfile", nullptr, nullptr, kNoOverride, false},
    {34850, "ExposureProgram", kExif, kCGImagePropertyExifExposureProgram, kNoOverride, true},
    {34852, "SpectralSensitivity", kExif, kCGImagePropertyExifSpectralSensitivity, kNoOverride, false},
    {34853, "GPSInfo", nullptr, nullptr, kNoOverride, false},
    {34855, "ISOSpeedRatings", kExif, kCGImagePropertyExifISOSpeedRatings, kNoOverride, true},
    {34856, "OECF", kExif, kCGImagePropertyExifOECF, kNoOverride, false},
    {34857, "Interlace", nullptr, nullptr, kNoOverride, false},
    {34858, "TimeZoneOffset", nullptr, nullptr, kNoOverride, true},
    {34859, "SelfTimerMode", nullptr, nullptr, kNoOverride, true},
    {36864, "ExifVersion", kExif, kCGImagePropertyExifVersion, kVersionDigits, true},
    {36867, "DateTimeOriginal", kExif, kCGImagePropertyExifDateTimeOriginal, kNoOverride, true},
    {36868, "DateTimeDigitized", kExif, kCGImagePropertyExifDateTimeDigitized, kNoOverride, true},
    {37121, "ComponentsConfiguration", kExif, kCGImagePropertyExifComponentsConfiguration, kByteNumbers, false},
    {37122, "CompressedBitsPerPixel", kExif, kCGImagePropertyExifCompressedBitsPerPixel, kNoOverride, true},
    {37377, "ShutterSpeedValue", kExif, kCGImagePropertyExifShutterSpeedValue, kNoOverride, true},
    {37378, "ApertureValue", kExif, kCGImagePropertyExifApertureValue, kNoOverride, true},
    {37379, "BrightnessValue", kExif, kCGImagePropertyExifBrightnessValue, kNoOverride, true},
    {37380, "ExposureBiasValue", kExif, kCGImagePropertyExifExposureBiasValue, kNoOverride, true},
    {37381, "MaxApertureValue", kExif, kCGImagePropertyExifMaxApertureValue, kNoOverride, true},
    {37382, "SubjectDistance", kExif, kCGImagePropertyExifSubjectDistance, kNoOverride, true},
    {37383, "MeteringMode", kExif, kCGImagePropertyExifMeteringMode, kNoOverride, true},
    {37384, "LightSource", kExif, kCGImagePropertyExifLightSource, kNoOverride, true},
    {37385, "Flash", kExif, kCGImagePropertyExifFlash, kNoOverride, true},
    {37386, "FocalLength", kExif, kCGImagePropertyExifFocalLength, kNoOverride, true},
    {37387, "FlashEnergy", nullptr, nullptr, kNoOverride, true},
    {37388, "SpatialFrequencyResponse", nullptr, nullptr, kNoOverride, false},
    {37389, "Noise", nullptr, nullptr, kNoOverride, true},
    {37390, "FocalPlaneXResolution", nullptr, nullptr, kNoOverride, true},
    {37391, "FocalPlaneYResolution", nullptr, nullptr, kNoOverride, true},
    {37392, "FocalPlaneResolutionUnit", nullptr, nullptr, kNoOverride, true},
    {37393, "ImageNumber", nullptr, nullptr, kNoOverride, true},
    {37394, "SecurityClassification", nullptr, nullptr, kNoOverride, true},
    {37395, "ImageHistory", nullptr, nullptr, kNoOverride, true},
    {37396, "SubjectArea", kExif, kCGImagePropertyExifSubjectArea, kNoOverride, true},
    {37397, "ExposureIndex", nullptr, nullptr, kNoOverride, true},
    {37398, "TIFF_EP_StandardID", nullptr, nullptr, kNoOverride, false},
    {37399, "SensingMethod", nullptr, nullptr, kNoOverride, true},
    {37500, "MakerNote", kExif, kCGImagePropertyExifMakerNote, kNoOverride, false},
    {37510, "UserComment", kExif, kCGImagePropertyExifUserComment, kUserComment, true},
    {37520, "SubsecTime", kExif, kCGImagePropertyExifSubsecTime, kNoOverride, true},
    {37521, "SubsecTimeOriginal", kExif, kCGImagePropertyExifSubsecTimeOrginal, kNoOverride, true},
    {37522, "SubsecTimeDigitized", kExif, kCGImagePropertyExifSubsecTimeDigitized, kNoOverride, true},
    {37724, "AdobeLayerData", nullptr, nullptr, kNoOverride, false},
    {40960, "FlashPixVersion", kExif, kCGImagePropertyExifFlashPixVersion, kVersionDigits, true},
    {40961, "ColorSpace", kExif, kCGImagePropertyExifColorSpace, kNoOverride, false},
    {40962, "PixelXDimension", kExif, kCGImagePropertyExifPixelXDimension, kNoOverride, false},
    {40963, "PixelYDimension", kExif, kCGImagePropertyExifPixelYDimension, kNoOverride, false},
    {40964, "RelatedSoundFile", kExif, kCGImagePropertyExifRelatedSoundFile, kNoOverride, false},
    {40965, "InteroperabilityIFD", nullptr, nullptr, kNoOverride, false},
    {41483, "FlashEnergyExif", kExif, kCGImagePropertyExifFlashEnergy, kNoOverride, false},
    {41484, "SpatialFrequencyResponseExif", kExif, kCGImagePropertyExifSpatialFrequencyResponse, kNoOverride, true},
    {41486, "FocalPlaneXResolutionExif", kExif, kCGImagePropertyExifFocalPlaneXResolution, kNoOverride, true},
    {41487, "FocalPlaneYResolutionExif", kExif, kCGImagePropertyExifFocalPlaneYResolution, kNoOverride, true},
    {41488, "FocalPlaneResolutionUnitExif", kExif, kCGImagePropertyExifFocalPlaneResolutionUnit, kNoOverride, true},
    {41492, "SubjectLocation", kExif, kCGImagePropertyExifSubjectLocation, kNoOverride, true},
    {41493, "ExposureIndexExif", kExif, kCGImagePropertyExifExposureIndex, kNoOverride, true},
    {41495, "SensingMethodExif", kExif, kCGImagePropertyExifSensingMethod, kNoOverride, true},
    {41728, "FileSource", kExif, kCGImagePropertyExifFileSource, kNoOverride, true},
    {41729, "SceneType", kExif, kCGImagePropertyExifSceneType, kNoOverride, true},
    {41730, "CFAPatternExif", kExif, kCGImagePropertyExifCFAPattern, kNoOverride, true},
    {41985, "CustomRendered", kExif, kCGImagePropertyExifCustomRendered, kNoOverride, true},
    {41986, "ExposureMode", kExif, kCGImagePropertyExifExposureMode, kNoOverride, true},
    {41987, "WhiteBalance", kExif, kCGImagePropertyExifWhiteBalance, kNoOverride, false},
    {41988, "DigitalZoomRatio", kExif, kCGImagePropertyExifDigitalZoomRatio, kNoOverride, true},
    {41989, "FocalLengthIn35mmFilm", kExif, kCGImagePropertyExifFocalLenIn35mmFilm, kNoOverride, true},
    {41990, "SceneCaptureType", kExif, kCGImagePropertyExifSceneCaptureType, kNoOverride, true},
    {41991, "GainControl", kExif, kCGImagePropertyExifGainControl, kNoOverride, true},
    {41992, "Contrast", kExif, kCGImagePropertyExifContrast, kNoOverride, true},
    {41993, "Saturation", kExif, kCGImagePropertyExifSaturation, kNoOverride, true},
    {41994, "Sharpness", kExif, kCGImagePropertyExifSharpness, kNoOverride, true},
    {41995, "DeviceSettingDescription", kExif, kCGImagePropertyExifDeviceSettingDescription, kNoOverride, true},
    {41996, "SubjectDistanceRange", kExif, kCGImagePropertyExifSubjectDistRange, kNoOverride, true},
    {42016, "ImageUniqueID", kExif, kCGImagePropertyExifImageUniqueID, kNoOverride, true},
    {42033, "AuxSerialNumber", kExifAux, kCGImagePropertyExifAuxSerialNumber, kNoOverride, true},
    {42032, "OwnerName", kExifAux, kCGImagePropertyExifAuxOwnerName, kNoOverride, true},
    {42034, "AuxLensInfo", kExifAux, kCGImagePropertyExifAuxLensInfo, kNoOverride, true},
    {42036, "AuxLensModel", kExifAux, kCGImagePropertyExifAuxLensModel, kNoOverride, true},
    {42037, "AuxLensSerialNumber", kExifAux, kCGImagePropertyExifAuxLensSerialNumber, kNoOverride, true},
    {42240, "Gamma", kExif, kCGImagePropertyExifGamma, kNoOverride, false},
    {50341, "PrintImageMakchingInfo", nullptr, nullptr, kNoOverride, false},
    {50706, "DNGVersion", kDNG, kCGImagePropertyDNGVersion, kVersionDigits, true},
    {50707, "DNGBackwardVersion", kDNG, kCGImagePropertyDNGBackwardVersion, kVersionDigits, true},
    {50708, "UniqueCameraModel", kDNG, kCGImagePropertyDNGUniqueCameraModel, kNoOverride, true},
    {50709, "LocalizedCameraModel", kDNG, kCGImagePropertyDNGLocalizedCameraModel, kNoOverride, true},
    {50710, "CFAPlaneColor", nullptr, nullptr, kNoOverride, false},
    {50711, "CFALayout", nullptr, nullptr, kNoOverride, false},
    {50712, "LinearizationTable", nullptr, nullptr, kNoOverride, false},
    {50713, "BlackLevelRepeatDim", nullptr, nullptr, kNoOverride, false},
    {50714, "BlackLevel", nullptr, nullptr, kNoOverride, false},
    {50715, "BlackLevelDeltaH", nullptr, nullptr, kNoOverride, false},
    {50716, "BlackLevelDeltaV", nullptr, nullptr, kNoOverride, false},
    {50717, "WhiteLevel", nullptr, nullptr, kNoOverride, false},
    {50718, "DefaultScale", nullptr, nullptr, kNoOverride, false},
    {50719, "DefaultCropOrigin", nullptr, nullptr, kNoOverride, false},
    {50720, "DefaultCropSize", nullptr, nullptr, kNoOverride, false},
    {50721, "ColorMatrix1", nullptr, nullptr, kNoOverride, false},
    {50722, "ColorMatrix2", nullptr, nullptr, kNoOverride, false},
    {50723, "CameraCalibration1", nullptr, nullptr, kNoOverride, false},
    {50724, "CameraCalibration2", nullptr, nullptr, kNoOverride, false},
    {50725, "ReductionMatrix1", nullptr, nullptr, kNoOverride, false},
    {50726, "ReductionMatrix2", nullptr, nullptr, kNoOverride, false},
    {50727, "AnalogBalance", nullptr, nullptr, kNoOverride, false},
    {50728, "AsShotNeutral", nullptr, nullptr, kNoOverride, false},
    {50729, "AsShotWhiteXY", nullptr, nullptr, kNoOverride, false},
    {50730, "BaselineExposure", nullptr, nullptr, kNoOverride, false},
    {50731, "BaselineNoise", nullptr, nullptr, kNoOverride, false},
    {50732, "BaselineSharpness", nullptr, nullptr, kNoOverride, false},
    {50733, "BayerGreenSplit", nullptr, nullptr, kNoOverride, false},
    {50734, "LinearResponseLimit", nullptr, nullptr, kNoOverride, false},
    {50735, "CameraSerialNumber", kDNG, kCGImagePropertyDNGCameraSerialNumber, kNoOverride, true},
    {50736, "LensInfo", kDNG, kCGImagePropertyDNGLensInfo, kNoOverride, true},
    {50737, "ChromaBlurRadius", nullptr, nullptr, kNoOverride, true},
    {50738, "AntiAliasStrength", nullptr, nullptr, kNoOverride, true},
    {50739, "ShadowScale", nullptr, nullptr, kNoOverride, true},
    {50740, "DNGPrivateData", nullptr, nullptr, kNoOverride, false},
    {50741, "MakerNoteSafety", nullptr, nullptr, kNoOverride, false},
    {50778, "CalibrationIlluminant1", nullptr, nullptr, kNoOverride, false},
    {50779, "CalibrationIlluminant2", nullptr, nullptr, kNoOverride, false},
    {50780, "BestQualityScale", nullptr, nullptr, kNoOverride, false},
    {50781, "RawDataUniqueID", nullptr, nullptr, kNoOverride, false},
    {50827, "OriginalRawFileName", nullptr, nullptr, kNoOverride, true},
    {50828, "OriginalRawFileData", nullptr, nullptr, kNoOverride, true},
    {50829, "ActiveArea", nullptr, nullptr, kNoOverride, false},
    {50830, "MaskedAreas", nullptr, nullptr, kNoOverride, false},
    {50831, "AsShotICCProfile", nullptr, nullptr, kNoOverride, false},
    {50832, "AsShotPreProfileMatrix", nullptr, nullptr, kNoOverride, false},
    {50833, "CurrentICCProfile", nullptr, nullptr, kNoOverride, false},
    {50834, "CurrentPreProfileMatrix", nullptr, nullptr, kNoOverride, false},
    {50879, "ColorimetricReference", nullptr, nullptr, kNoOverride, false},
    {50931, "CameraCalibrationSignature", nullptr, nullptr, kNoOverride, false},
    {50932, "ProfileCalibrationSignature", nullptr, nullptr, kNoOverride, false},
    {50933, "ExtraCameraProfiles", nullptr, nullptr, kNoOverride, false},
    {50934, "AsShotProfileName", nullptr, nullptr, kNoOverride, false},
    {50935, "NoiseReductionApplied", nullptr, nullptr, kNoOverride, true},
    {50936, "ProfileName", nullptr, nullptr, kNoOverride, false},
    {50937, "ProfileHueSatMapDims", nullptr, nullptr, kNoOverride, false},
    {50938, "ProfileHueSatMapData1", nullptr, nullptr, kNoOverride, false},
    {50939, "ProfileHueSatMapData2", nullptr, nullptr, kNoOverride, false},
    {50940, "ProfileToneCurve", nullptr, nullptr, kNoOverride, false},
    {50941, "ProfileEmbedPolicy", nullptr, nullptr, kNoOverride, false},
    {50942, "ProfileCopyright", nullptr, nullptr, kNoOverride, false},
    {50964, "ForwardMatrix1", nullptr, nullptr, kNoOverride, false},
    {50965, "ForwardMatrix2", nullptr, nullptr, kNoOverride, false},
    {50966, "PreviewApplicationName", nullptr, nullptr, kNoOverride, false},
    {50967, "PreviewApplicationVersion", nullptr, nullptr, kVersionDigits, false},
    {50968, "PreviewSettingsName", nullptr, nullptr, kNoOverride, false},
    {50969, "PreviewSettingsDigest", nullptr, nullptr, kNoOverride, false},
    {50970, "PreviewColorSpace", nullptr, nullptr, kNoOverride, false},
    {50971, "PreviewDateTime", nullptr, nullptr, kNoOverride, false},
    {50972, "RawImageDigest", nullptr, nullptr, kNoOverride, false},
    {50973, "OriginalRawFileDigest", nullptr, nullptr, kNoOverride, false},
    {50974, "SubTileBlockSize", nullptr, nullptr, kNoOverride, false},
    {50975, "RowInterleaveFactor", nullptr, nullptr, kNoOverride, false},
    {50981, "ProfileLookTableDims", nullptr, nullptr, kNoOverride, false},
    {50982, "ProfileLookTableData", nullptr, nullptr, kNoOverride, false},
    {65024, "KodakKDCPrivateIFD", nullptr, nullptr, kNoOverride, false},
    {65536, "FirstSubIFD", nullptr, nullptr, kNoOverride, false},
    {131071, "LastSubIFD", nullptr, nullptr, kNoOverride, false},
    {131072, "FirstChainedIFD", nullptr, nullptr, kNoOverride, false},
    {196607, "LastChainedIFD", nullptr, nullptr, kNoOverride, false},
    {196608, "FirstMakerNoteIFD", nullptr, nullptr, kNoOverride, false},
    {262143, "LastMakerNoteIFD", nullptr, nullptr, kNoOverride, false},
    {196608, "CanonMakerNote", nullptr, nullptr, kNoOverride, false},
    {196609, "EpsonMakerNote", nullptr, nullptr, kNoOverride, false},
    {196610, "FujiMakerNote", nullptr, nullptr, kNoOverride, false},
    {196611, "KodakMakerNote", nullptr, nullptr, kNoOverride, false},
    {196612, "KodakMakerNote65280", nullptr, nullptr, kNoOverride, false},
    {196613, "LeicaMakerNote", nullptr, nullptr, kNoOverride, false},
    {196614, "MamiyaMakerNote", nullptr, nullptr, kNoOverride, false},
    {196615, "MinoltaMakerNote", nullptr, nullptr, kNoOverride, false},
    {196616, "NikonMakerNote", nullptr, nullptr, kNoOverride, false},
    {196617, "OlympusMakerNote", nullptr, nullptr, kNoOverride, false},
    {196618, "OlympusMakerNote8208", nullptr, nullptr, kNoOverride, false},
    {196619, "OlympusMakerNote8224", nullptr, nullptr, kNoOverride, false},
    {196620, "OlympusMakerNote8240", nullptr, nullptr, kNoOverride, false},
    {196621, "OlympusMakerNote8256", nullptr, nullptr, kNoOverride, false},
    {196622, "OlympusMakerNote8272", nullptr, nullptr, kNoOverride, false},
    {196623, "OlympusMakerNote12288", nullptr, nullptr, kNoOverride, false},
    {196624, "PanasonicMakerNote", nullptr, nullptr, kNoOverride, false},
    {196625, "PentaxMakerNote", nullptr, nullptr, kNoOverride, false},
    {196626, "PhaseOneMakerNote", nullptr, nullptr, kNoOverride, false},
    {196627, "RicohMakerNote", nullptr, nullptr, kNoOverride, false},
    {196628, "RicohMakerNoteCameraInfo", nullptr, nullptr, kNoOverride, false},
    {196629, "SonyMakerNote", nullptr, nullptr, kNoOverride, false},
    {196630, "SonyMakerNoteSubInfo", nullptr, nullptr, kNoOverride, false},
    {196631, "SonyPrivateIFD1", nullptr, nullptr, kNoOverride, false},
    {196632, "SonyPrivateIFD2", nullptr, nullptr, kNoOverride, false},
    {196633, "SonyPrivateIFD3A", nullptr, nullptr, kNoOverride, false},
    {196634, "SonyPrivateIFD3B", nullptr, nullptr, kNoOverride, false},
    {196635, "SonyPrivateIFD3C", nullptr, nullptr, kNoOverride, false},
    {262144, "CanonCRW", nullptr, nullptr, kNoOverride, false},
    {262145, "ContaxRAW", nullptr, nullptr, kNoOverride, false},
    {262146, "ContaxHeader", nullptr, nullptr, kNoOverride, false},
    {262147, "FujiRAF", nullptr, nullptr, kNoOverride, false},
    {262148, "FujiHeader", nullptr, nullptr, kNoOverride, false},
    {262149, "FujiRawInfo1", nullptr, nullptr, kNoOverride, false},
    {262150, "FujiRawInfo2", nullptr, nullptr, kNoOverride, false},
    {262151, "LeafMOS", nullptr, nullptr, kNoOverride, false},
    {262152, "MinoltaMRW", nullptr, nullptr, kNoOverride, false},
    {262153, "PanasonicRAW", nullptr, nullptr, kNoOverride, false},
    {262154, "FoveonX3F", nullptr, nullptr, kNoOverride, false},
    {262155, "JPEG", nullptr, nullptr, kNoOverride, false},
    {262156, "AdobePS", nullptr, nullptr, kNoOverride, false},
});

// Looked up instead of the main table when addTag is called with gps set. GPS tag numbers restart
// at 0 and would collide with main-table numbers, so they are kept in a table of their own.
// postProcess turns tags 2, 4, 20 and 22 from a degrees, minutes, seconds triple into decimal
// degrees, e.g. [51, 30, 36] gives 51 + 30/60 + 36/3600 = 51.51. It turns tag 7 into text, e.g.
// [12, 34, 56] gives "12:34:56.00".
constexpr std::array kGpsTags = std::to_array<ExifTagRow>({
    {0, "GPS tag version", kGPS, kCGImagePropertyGPSVersion, kNoOverride, true},
    {1, "North or South Latitude", kGPS, kCGImagePropertyGPSLatitudeRef, kNoOverride, true},
    {2, "Latitude", kGPS, kCGImagePropertyGPSLatitude, kNoOverride, true},
    {3, "East or West Longitude", kGPS, kCGImagePropertyGPSLongitudeRef, kNoOverride, true},
    {4, "Longitude", kGPS, kCGImagePropertyGPSLongitude, kNoOverride, true},
    {5, "Altitude reference", kGPS, kCGImagePropertyGPSAltitudeRef, kNoOverride, true},
    {6, "Altitude", kGPS, kCGImagePropertyGPSAltitude, kNoOverride, true},
    {7, "GPS time (atomic clock)", kGPS, kCGImagePropertyGPSTimeStamp, kNoOverride, true},
    {8, "GPS satellites used for measurement", kGPS, kCGImagePropertyGPSSatellites, kNoOverride, true},
    {9, "GPS receiver status", kGPS, kCGImagePropertyGPSStatus, kNoOverride, true},
    {10, "GPS measurement mode", kGPS, kCGImagePropertyGPSMeasureMode, kNoOverride, true},
    {11, "Measurement precision", kGPS, kCGImagePropertyGPSDOP, kNoOverride, true},
    {12, "Speed unit", kGPS, kCGImagePropertyGPSSpeedRef, kNoOverride, true},
    {13, "Speed of GPS receiver", kGPS, kCGImagePropertyGPSSpeed, kNoOverride, true},
    {14, "Reference for direction of movement", kGPS, kCGImagePropertyGPSTrackRef, kNoOverride, true},
    {15, "Direction of movement", kGPS, kCGImagePropertyGPSTrack, kNoOverride, true},
    {16, "Reference for direction of image", kGPS, kCGImagePropertyGPSImgDirectionRef, kNoOverride, true},
    {17, "Direction of image", kGPS, kCGImagePropertyGPSImgDirection, kNoOverride, true},
    {18, "Geodetic survey data used", kGPS, kCGImagePropertyGPSMapDatum, kNoOverride, true},
    {19, "Reference for latitude of destination", kGPS, kCGImagePropertyGPSDestLatitudeRef, kNoOverride, true},
    {20, "Latitude of destination", kGPS, kCGImagePropertyGPSDestLatitude, kNoOverride, true},
    {21, "Reference for longitude of destination", kGPS, kCGImagePropertyGPSDestLongitudeRef, kNoOverride, true},
    {22, "Longitude of destination", kGPS, kCGImagePropertyGPSDestLongitude, kNoOverride, true},
    {23, "Reference for bearing of destination", kGPS, kCGImagePropertyGPSDestBearingRef, kNoOverride, true},
    {24, "Bearing of destination", kGPS, kCGImagePropertyGPSDestBearing, kNoOverride, true},
    {25, "Reference for distance to destination", kGPS, kCGImagePropertyGPSDestDistanceRef, kNoOverride, true},
    {26, "Distance to destination", kGPS, kCGImagePropertyGPSDestDistance, kNoOverride, true},
    {27, "Name of GPS processing method", kGPS, kCGImagePropertyGPSProcessingMethod, kNoOverride, true},
    {28, "Name of GPS area", kGPS, kCGImagePropertyGPSAreaInformation, kNoOverride, true},
    {29, "GPS date", kGPS, kCGImagePropertyGPSDateStamp, kNoOverride, true},
    {30, "GPS differential correction", kGPS, kCGImagePropertyGPSDifferental, kNoOverride, true},
});

// clang-format on

} // namespace

// Returns a span over the constexpr array itself. findExifTag uses its index only when handed the
// same data pointer and size, so callers should pass this span on unchanged; a subspan falls back
// to the row-by-row search.
std::span<const ExifTagRow> exifMainTags() { return kMainTags; }
// The GPS span, passed by addEntry when its gps flag is set; dumpTag accepts it as well for
// printing GPS tag names.
std::span<const ExifTagRow> exifGpsTags() { return kGpsTags; }

namespace {

// Each tag's first row, by the tag itself: every directory entry of every file is looked
// up, and a search per entry adds up over directories of thousands of entries. The few
// rows past 16 bits (sub-directory ranges, maker notes) are searched in table order.
class TagIndex {
  public:
    // first_ has one slot per 16-bit tag, 65536 slots of two bytes each, and every slot starts as
    // kNone. Row positions are stored as uint16_t, so the table must stay under 65535 rows for
    // every position to fit and to stay distinct from kNone.
    explicit TagIndex(std::span<const ExifTagRow> table) : table_(table), first_(kTags, kNone) {
        // Walks the rows from last to first, so that when a tag is listed twice the earlier row is
        // written last and wins, matching the first-match rule of the row-by-row search. The i-- >
        // 0 test visits size-1 down to 0 and stops without wrapping the unsigned counter.
        for (size_t i = table.size(); i-- > 0;)
            if (table[i].tag < kTags) first_[table[i].tag] = uint16_t(i);
        // Tags of 65536 and up have no slot in first_, so they are kept as pointers in table
        // order. For 196608, listed as FirstMakerNoteIFD and again as CanonMakerNote, find
        // therefore returns FirstMakerNoteIFD.
        for (const ExifTagRow& row : table)
            if (row.tag >= kTags) wide_.push_back(&row);
    }
    // Tests identity, not content: the span must point at the same array and have the same length.
    // An equal copy of the table stored elsewhere is not recognised; it goes to the row-by-row
    // search, which gives the same first-row answer, only more slowly.
    bool indexes(std::span<const ExifTagRow> table) const {
        return table.data() == table_.data() && table.size() == table_.size();
    }
    // A narrow tag costs one array read and a wide tag costs a scan of the few wide rows. It
    // returns null for a tag with no row, which addEntry and addValue take as a reason to skip the
    // value.
    const ExifTagRow* find(uint32_t tag) const {
        // kNone marks a slot with no row. Any other slot holds a position taken from this same
        // span, so indexing table_ with it stays in range.
        if (tag < kTags) return first_[tag] == kNone ? nullptr : &table_[first_[tag]];
        // Scans in table order, so a duplicated wide tag also resolves to its first row.
        for (const ExifTagRow* row : wide_)
            if (row->tag == tag) return row;
        // Also reached for a wide tag that has no row in the table at all.
        return nullptr;
    }

  private:
    // Tags read from a directory entry come through get16 in addIFDEntry, so they always fall in
    // this range. Only tags passed as uint32_t to addTag or addValue can exceed it.
    static constexpr uint32_t kTags = 1u << 16;
    // 0xFFFF can never be a real row's position as long as the table has at most 65535 rows, so it
    // marks an empty slot.
    static constexpr uint16_t kNone = 0xFFFF;
    // A view of the table's storage and not a copy. It stays valid because both indexes wrap
    // static constexpr arrays.
    std::span<const ExifTagRow> table_;
    // 65536 two-byte slots, 128 KiB for each of the two static indexes, allocated once for the
    // life of the program.
    std::vector<uint16_t> first_;
    // Pointers into table_. For the main table this holds the sub-directory range bounds, the
    // maker-note entries and the raw-format entries from 65536 upward; the GPS table, whose tags
    // stop at 30, leaves it empty.
    std::vector<const ExifTagRow*> wide_;
};

} // namespace

// Returns the first row whose tag matches, or null. addEntry and addValue pass one of the two
// spans above, while dumpTag passes whatever table it is given.
const ExifTagRow* findExifTag(std::span<const ExifTagRow> table, uint32_t tag) {
    // Function-local statics are built on the first call and, from C++11 on, initialised exactly
    // once even if threads race on that call. Both indexes are built together, so the first lookup
    // of either kind pays for both.
    static const TagIndex mainIndex(kMainTags), gpsIndex(kGpsTags);
    // Each identity check is two comparisons, so trying the main index first costs little on GPS
    // lookups.
    if (mainIndex.indexes(table)) return mainIndex.find(tag);
    if (gpsIndex.indexes(table)) return gpsIndex.find(tag);
    // Covers any other table, including a subspan of the two above. The scan also returns the
    // first match, so every path agrees on which row wins for a duplicated tag.
    for (const ExifTagRow& row : table)
        if (row.tag == tag) return &row;
    // A tag missing from the table gives null, which dumpTag prints as "Unknown tag".
    return nullptr;
}

} // namespace raw
