/*
 * Parses a DCP header and its tag directory into the info fields. ReadDCP saves the stream's swap
 * setting, and ReadDirectory checks the byte-order mark and magic, sets endianness, and visits
 * each 12-byte entry. For each entry it seeks to the value, inline or at an offset, and hands it
 * to ReadProfileTag. Matrices, strings and scalars are read at once; map and tone-curve data are
 * only validated and recorded as offset and count for dng_camera_profile to read. The channel
 * count is set by the first colour matrix, so forward and reduction matrices only load after one.
 */
#include "dng/profile/dng_camera_profile_info.h"

#include "dng/foundation/dng_exceptions.h"
#include "dng/foundation/dng_safe_arithmetic.h"
#include "dng/foundation/dng_stream.h"
#include "dng/foundation/dng_tag_codes.h"
#include "dng/foundation/dng_tag_types.h"
#include "dng/metadata/dng_tag_readers.h"

#include <algorithm>

namespace {

// Byte-order marks: II is little-endian, MM big-endian.
constexpr uint16_t kByteOrderII = 0x4949;
constexpr uint16_t kByteOrderMM = 0x4D4D;
constexpr uint16_t kMagicDCP = 0x4352;
// Each entry is a 2-byte tag, 2-byte type, 4-byte count and 4-byte value or offset.
constexpr uint32_t kEntrySize = 12;

constexpr uint32_t kMaxChannels = 4;

} // namespace

bool dng_camera_profile_info::ReadDCP(dng_stream& stream, int32_t* failure) {
    // Saved so the caller's swap setting is restored whether parsing succeeds or throws.
    const bool oldSwap = stream.SwapBytes();
    bool ok = false;
    try {
        ReadDirectory(stream, stream.Position());
        ok = true;
    } catch (const dng_exception& e) {
        if (failure) *failure = e.ErrorCode();
    } catch (...) {
        if (failure) *failure = dng_error_unknown;
    }
    stream.SetSwapBytes(oldSwap);
    return ok;
}

void dng_camera_profile_info::ReadDirectory(dng_stream& stream, uint64_t start) {
    // The marks read the same in either byte order; the one found then sets the stream's
    // endianness for everything after.
    stream.SetSwapBytes(false);
    const uint16_t order = stream.Get_uint16();
    if (order != kByteOrderII && order != kByteOrderMM) ThrowBadFormat();
    fBigEndian = order == kByteOrderMM;
    stream.SetBigEndian(fBigEndian);
    if (stream.Get_uint16() != kMagicDCP) ThrowBadFormat();

    // File offsets are relative to start, where the header began.
    const uint64_t directory = start + stream.Get_uint32();
    stream.SetReadPosition(directory);
    const uint32_t entries = stream.Get_uint16();
    if (entries == 0) ThrowBadFormat();
    for (uint32_t i = 0; i < entries; ++i) {
        // Re-seeks to each entry because reading a tag moves the stream.
        stream.SetReadPosition(directory + 2 + uint64_t(kEntrySize) * i);
        const uint32_t tag = stream.Get_uint16();
        const uint32_t type = stream.Get_uint16();
        const uint32_t count = stream.Get_uint32();
        // Values over four bytes live at an offset: nine srationals take 72 bytes, while one short
        // fits in the field itself.
        if (uint64_t(count) * TagTypeSize(type) > 4) stream.SetReadPosition(start + stream.Get_uint32());
        ReadProfileTag(stream, 0, tag, type, count, stream.Position());
    }
}

void dng_camera_profile_info::ReadColorMatrix(dng_stream& stream, uint32_t tagCode, uint32_t tagType,
                                              uint32_t tagCount, bool second) {
    const bool channelsKnown = fColorPlanes != 0;
    // The first colour matrix fixes the channel count: 9 values give 3, 12 give 4, larger counts
    // cap at 4, and fewer than 6 give under 2 so the tag is ignored.
    const uint32_t channels = channelsKnown ? fColorPlanes : std::min(tagCount / 3, kMaxChannels);
    if (channels < 2) return;
    fColorPlanes = channels;
    // A lone second matrix stands in for the first.
    dng_matrix& target = second && channelsKnown ? fColorMatrix2 : fColorMatrix1;
    ReadMatrixTag(stream, 0, tagCode, tagType, tagCount, channels, 3, target);
}

void dng_camera_profile_info::ReadMapDimensions(dng_stream& stream, uint32_t tagType, uint32_t tagCount,
                                                uint32_t& hues, uint32_t& sats, uint32_t& vals) {
    hues = stream.TagValue_uint32(tagType);
    sats = stream.TagValue_uint32(tagType);
    // A two-value dimensions tag means a single value division.
    vals = tagCount < 3 ? 1 : stream.TagValue_uint32(tagType);
}

bool dng_camera_profile_info::MapDataCountMatches(uint32_t tagCount, uint32_t hues, uint32_t sats,
                                                  uint32_t vals) {
    // Zero saturations would make sats - 1 wrap, so they are rejected first. Example: 90 hues, 30
    // saturations, 1 value accept 7830 or 8100 floats.
    if (sats == 0) return false;
    const uint32_t withoutZero = SafeUint32Mult(SafeUint32Mult3(hues, sats - 1, vals), 3);
    const uint32_t full = SafeUint32Mult(SafeUint32Mult3(hues, sats, vals), 3);
    return tagCount == withoutZero || tagCount == full;
}

bool dng_camera_profile_info::ReadProfileTag(dng_stream& stream, uint32_t parentCode, uint32_t tagCode,
                                             uint32_t tagType, uint32_t tagCount, uint64_t tagOffset) {
    switch (tagCode) {
    case tcUniqueCameraModel:
        ReadStringTag(stream, parentCode, tagCode, tagCount, fUniqueCameraModel, true);
        break;
    case tcColorMatrix1:
    case tcColorMatrix2:
        ReadColorMatrix(stream, tagCode, tagType, tagCount, tagCode == tcColorMatrix2);
        break;
    case tcReductionMatrix1:
    case tcReductionMatrix2:
    case tcForwardMatrix1:
    case tcForwardMatrix2: {
        // Ignored unless an earlier colour matrix set the channel count; the expected shape is 3 ×
        // channels.
        if (fColorPlanes < 2) break;
        dng_matrix& target = tagCode == tcReductionMatrix1   ? fReductionMatrix1
                             : tagCode == tcReductionMatrix2 ? fReductionMatrix2
                             : tagCode == tcForwardMatrix1   ? fForwardMatrix1
                                                             : fForwardMatrix2;
        ReadMatrixTag(stream, parentCode, tagCode, tagType, tagCount, 3, fColorPlanes, target);
        break;
    }
    case tcCalibrationIlluminant1:
        fCalibrationIlluminant1 = stream.TagValue_uint32(tagType);
        break;
    case tcCalibrationIlluminant2:
        fCalibrationIlluminant2 = stream.TagValue_uint32(tagType);
        break;
    case tcProfileCalibrationSignature:
        ReadStringTag(stream, parentCode, tagCode, tagCount, fProfileCalibrationSignature, false);
        break;
    case tcProfileName:
        ReadStringTag(stream, parentCode, tagCode, tagCount, fProfileName, false);
        break;
    case tcProfileCopyright:
        ReadStringTag(stream, parentCode, tagCode, tagCount, fProfileCopyright, false);
        break;
    case tcProfileHueSatMapDims:
        ReadMapDimensions(stream, tagType, tagCount, fProfileHues, fProfileSats, fProfileVals);
        break;
    case tcProfileHueSatMapData1:
    case tcProfileHueSatMapData2: {
        // Map data must be float and match a dimensions tag read before it; only position and
        // count are kept.
        if (!TagTypeIs(parentCode, tagCode, tagType, ttFloat)) break;
        if (!MapDataCountMatches(tagCount, fProfileHues, fProfileSats, fProfileVals)) break;
        const bool first = tagCode == tcProfileHueSatMapData1;
        (first ? fHueSatDeltas1Offset : fHueSatDeltas2Offset) = tagOffset;
        (first ? fHueSatDeltas1Count : fHueSatDeltas2Count) = tagCount;
        break;
    }
    case tcProfileToneCurve:
        if (!TagTypeIs(parentCode, tagCode, tagType, ttFloat)) break;
        // At least two points, each a pair of floats.
        if (tagCount < 4 || tagCount % 2 != 0) break;
        fToneCurveOffset = tagOffset;
        fToneCurveCount = tagCount;
        break;
    case tcProfileEmbedPolicy:
        fEmbedPolicy = stream.TagValue_uint32(tagType);
        break;
    case tcProfileLookTableDims:
        ReadMapDimensions(stream, tagType, tagCount, fLookTableHues, fLookTableSats, fLookTableVals);
        break;
    case tcProfileLookTableData:
        if (!TagTypeIs(parentCode, tagCode, tagType, ttFloat)) break;
        if (!MapDataCountMatches(tagCount, fLookTableHues, fLookTableSats, fLookTableVals)) break;
        fLookTableOffset = tagOffset;
        fLookTableCount = tagCount;
        break;
    case tcProfileHueSatMapEncoding:
        fHueSatMapEncoding = stream.TagValue_uint32(tagType);
        break;
    case tcProfileLookTableEncoding:
        fLookTableEncoding = stream.TagValue_uint32(tagType);
        break;
    case tcBaselineExposureOffset:
        fBaselineExposureOffset = stream.TagValue_srational(tagType);
        break;
    case tcDefaultBlackRender:
        fDefaultBlackRender = stream.TagValue_uint32(tagType);
        break;
    default:
        // Unknown tags report false so callers can handle them.
        return false;
    }
    return true;
}
