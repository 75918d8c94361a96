/*
 * Declares dng_ifd, a record of public fields with virtual methods, and dng_preview_info, which it
 * carries by value. Any caller sets the fields directly. The methods in dng_ifd.cpp derive byte
 * counts, pixel type and the tile grid from them, and those in dng_ifd_read.cpp copy them into a
 * read layout for the image reader. Up to kMaxHeldTiles tile offsets and byte counts live in the
 * arrays here; past that, the matching Type, Count and Offset fields say where the list lies in
 * the stream.
 */
#pragma once
// One TIFF image file directory as the writers fill it by hand: geometry, sample layout,
// compression, the strip or tile grid with its offsets, and the DNG raw-image fields. No
// directory is ever parsed from a file here.
#include "dng/foundation/dng_fingerprint.h"
#include "dng/foundation/dng_rational.h"
#include "dng/foundation/dng_rect.h"
#include "dng/foundation/dng_string.h"
#include "dng/metadata/dng_noise_profile.h"

#include <cstdint>

class dng_host;
class dng_image;
class dng_jpeg_image;
class dng_stream;

// What a stored preview says about itself.
class dng_preview_info {
  public:
    // A primary preview is written with subfile type 1, an alternate one with 65537.
    bool fIsPrimary = true;
    dng_string fApplicationName;
    dng_string fApplicationVersion;
    dng_string fSettingsName;
    dng_fingerprint fSettingsDigest;
    // -1 unknown; 1 gray gamma 2.2, 2 sRGB, ...
    int32_t fColorSpace = -1;
    dng_string fDateTime;
    double fRawToPreviewGain = 1.0;
    uint32_t fCacheVersion = 0;

    // Copyable by value, which dng_ifd's defaulted copy and Clone need for fPreviewInfo.
    dng_preview_info() = default;
    dng_preview_info(const dng_preview_info&) = default;
    dng_preview_info& operator=(const dng_preview_info&) = default;
    ~dng_preview_info() = default;
};

class dng_ifd {
  public:
    // Size of fTileOffset and fTileByteCount; with a count above this, the reader fetches each
    // value from the stream at the matching Offset field.
    static constexpr uint32_t kMaxHeldTiles = 32;
    // Size of every per-sample array; only the first entry of fBitsPerSample and fSampleFormat
    // feeds the size and type methods.
    static constexpr uint32_t kMaxSamples = 4;
    static constexpr uint32_t kMaxMaskedAreas = 4;
    // Side of the square repeat pattern that fBlackLevel holds.
    static constexpr uint32_t kMaxBlackPattern = 8;
    // A planar configuration value for which TileByteCount multiplies one plane's row bytes by the
    // sample count.
    static constexpr uint32_t kRowInterleaved = 100000;

    bool fUsesNewSubFileType = false;
    uint32_t fNewSubFileType = 0;
    uint32_t fImageWidth = 0;
    uint32_t fImageLength = 0;
    // Only [0] is read by BytesPerPixel, TileByteCount, PixelType and IsBaselineJPEG.
    uint32_t fBitsPerSample[kMaxSamples] = {0, 0, 0, 0};
    // 1 is TIFF's no compression, the only case for which TileByteCount returns a size.
    uint32_t fCompression = 1;
    // The deflate level 1 to 9 the writer uses; any other value means zlib's default.
    int32_t fCompressionQuality = -1;
    uint32_t fPredictor = 1;
    uint32_t fPhotometricInterpretation = 0xFFFFFFFF;
    uint32_t fFillOrder = 1;
    uint32_t fOrientation = 0;
    uint32_t fOrientationType = 0;
    int64_t fOrientationOffset = -1;
    bool fOrientationBigEndian = false;
    uint32_t fSamplesPerPixel = 1;
    // 1 keeps a pixel's samples together; 2 gives each sample plane its own tiles, which
    // TilesPerImage multiplies in.
    uint32_t fPlanarConfiguration = 1;
    double fXResolution = 0.0;
    double fYResolution = 0.0;
    uint32_t fResolutionUnit = 0;

    // Set by SetSingleStrip, FindTileSize and FindStripSize; strips span the full width, and
    // TileArea clips only strips at the bottom.
    bool fUsesStrips = false;
    bool fUsesTiles = false;
    // For strips the width is the image width and the length is the rows per strip.
    uint32_t fTileWidth = 0;
    uint32_t fTileLength = 0;
    // How the reader finds offsets beyond kMaxHeldTiles: a ttShort type means 2-byte entries, any
    // other type 4-byte ones, starting at fTileOffsetsOffset.
    uint32_t fTileOffsetsType = 0;
    uint32_t fTileOffsetsCount = 0;
    uint64_t fTileOffsetsOffset = 0;
    uint64_t fTileOffset[kMaxHeldTiles] = {};
    // A zero count lets the reader compute each byte count from TileByteCount instead of reading
    // one.
    uint32_t fTileByteCountsType = 0;
    uint32_t fTileByteCountsCount = 0;
    uint64_t fTileByteCountsOffset = 0;
    uint32_t fTileByteCount[kMaxHeldTiles] = {};

    uint32_t fSubIFDsCount = 0;
    uint64_t fSubIFDsOffset = 0;
    uint32_t fExtraSamplesCount = 0;
    uint32_t fExtraSamples[kMaxSamples] = {};
    uint32_t fSampleFormat[kMaxSamples] = {1, 1, 1, 1};
    uint32_t fJPEGTablesCount = 0;
    uint64_t fJPEGTablesOffset = 0;
    uint64_t fJPEGInterchangeFormat = 0;
    uint32_t fJPEGInterchangeFormatLength = 0;
    double fYCbCrCoefficientR = 0.0;
    double fYCbCrCoefficientG = 0.0;
    double fYCbCrCoefficientB = 0.0;
    uint32_t fYCbCrSubSampleH = 0;
    uint32_t fYCbCrSubSampleV = 0;
    uint32_t fYCbCrPositioning = 0;
    double fReferenceBlackWhite[6] = {};

    uint32_t fCFARepeatPatternRows = 0;
    uint32_t fCFARepeatPatternCols = 0;
    // Rows and columns up to fCFARepeatPatternRows and Cols are meaningful; the constructor fills
    // the rest with 255.
    uint8_t fCFAPattern[8][8];
    uint8_t fCFAPlaneColor[kMaxSamples] = {0, 1, 2, 255};
    uint32_t fCFALayout = 1;

    uint32_t fLinearizationTableType = 0;
    uint32_t fLinearizationTableCount = 0;
    uint64_t fLinearizationTableOffset = 0;
    uint32_t fBlackLevelRepeatRows = 1;
    uint32_t fBlackLevelRepeatCols = 1;
    // Indexed [pattern row][pattern column][sample], within fBlackLevelRepeatRows by
    // fBlackLevelRepeatCols.
    double fBlackLevel[kMaxBlackPattern][kMaxBlackPattern][kMaxSamples] = {};
    uint32_t fBlackLevelDeltaHType = 0;
    uint32_t fBlackLevelDeltaHCount = 0;
    uint64_t fBlackLevelDeltaHOffset = 0;
    uint32_t fBlackLevelDeltaVType = 0;
    uint32_t fBlackLevelDeltaVCount = 0;
    uint64_t fBlackLevelDeltaVOffset = 0;
    double fWhiteLevel[kMaxSamples] = {-1.0, -1.0, -1.0, -1.0};

    dng_urational fDefaultScaleH{1, 1};
    dng_urational fDefaultScaleV{1, 1};
    dng_urational fBestQualityScale{1, 1};
    dng_urational fDefaultCropOriginH{0, 1};
    dng_urational fDefaultCropOriginV{0, 1};
    dng_urational fDefaultCropSizeH{0, 0};
    dng_urational fDefaultCropSizeV{0, 0};
    dng_urational fDefaultUserCropT{0, 1};
    dng_urational fDefaultUserCropL{0, 1};
    dng_urational fDefaultUserCropB{1, 1};
    dng_urational fDefaultUserCropR{1, 1};
    uint32_t fBayerGreenSplit = 0;
    dng_urational fChromaBlurRadius{0, 0};
    dng_urational fAntiAliasStrength{1, 1};
    dng_rect fActiveArea;
    uint32_t fMaskedAreaCount = 0;
    dng_rect fMaskedArea[kMaxMaskedAreas];
    uint32_t fRowInterleaveFactor = 1;
    uint32_t fSubTileBlockRows = 1;
    uint32_t fSubTileBlockCols = 1;

    dng_preview_info fPreviewInfo;

    uint32_t fOpcodeList1Count = 0;
    uint64_t fOpcodeList1Offset = 0;
    uint32_t fOpcodeList2Count = 0;
    uint64_t fOpcodeList2Offset = 0;
    uint32_t fOpcodeList3Count = 0;
    uint64_t fOpcodeList3Offset = 0;
    dng_noise_profile fNoiseProfile;
    // Right shift the reader applies to 16-bit samples.
    uint32_t fSampleBitShift = 0;

    // Fills fCFAPattern; every other field takes its in-class default.
    dng_ifd();
    dng_ifd(const dng_ifd&) = default;
    dng_ifd& operator=(const dng_ifd&) = default;
    virtual ~dng_ifd() = default;

    // The caller owns the copy.
    virtual dng_ifd* Clone() const;
    // Uncompressed bytes of a tile or strip over `area`; 0 for compressed data.
    virtual uint32_t TileByteCount(const dng_rect& area) const;
    // Tag type chosen from the first sample's format and bit width.
    virtual uint32_t PixelType() const;
    virtual bool IsBaselineJPEG() const;
    // Asks the image reader whether it accepts this directory's layout, built without a stream.
    virtual bool CanRead() const;
    // Builds the layout from these fields with the stream and lets the image reader fill image;
    // jpegDigest goes to the reader.
    virtual void ReadImage(dng_host& host, dng_stream& stream, dng_image& image,
                           dng_jpeg_image* jpegImage = nullptr, dng_fingerprint* jpegDigest = nullptr) const;

    // Each sample is rounded up to whole bytes before multiplying, e.g. 12 bits × 3 samples is 2 ×
    // 3 = 6 bytes.
    uint32_t BytesPerPixel() const { return ((fBitsPerSample[0] + 7) / 8) * fSamplesPerPixel; }
    uint32_t TilesAcross() const;
    uint32_t TilesDown() const;
    uint32_t TilesPerImage() const;
    // Row index first; the result is in pixel coordinates from the image's top-left.
    dng_rect TileArea(uint32_t rowIndex, uint32_t colIndex) const;

    void SetSingleStrip();
    // Balanced tiles of about bytesPerTile, each side a multiple of its cell.
    void FindTileSize(uint32_t bytesPerTile = 128 * 1024, uint32_t cellH = 16, uint32_t cellV = 16);
    // Full-width strips of about bytesPerStrip, their height a multiple of cellV.
    void FindStripSize(uint32_t bytesPerStrip = 128 * 1024, uint32_t cellV = 1);
};
