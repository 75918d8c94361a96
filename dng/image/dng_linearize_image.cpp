/*
 * Converts a raw image's active area into linear samples scaled from black to white, plane by
 * plane, as an area task run over tiles. Each dng_linearize_plane builds its tables once in its
 * constructor: for 8- and 16-bit sources a per-value lookup that folds in the linearization table
 * and levels, plus black tables indexed by row (1-D) and by row and column (2-D). Process reads a
 * source tile, maps samples through the lookup or a scale, subtracts blacks by pattern phase from
 * the active area's origin, and writes the tile shifted into destination coordinates. Linearize
 * checks the active area and skips the task when nothing would change.
 */
#include "dng/image/dng_linearize_image.h"

#include "dng/foundation/dng_exceptions.h"
#include "dng/foundation/dng_memory.h"
#include "dng/foundation/dng_tag_types.h"
#include "dng/foundation/dng_utils.h"
#include "dng/image/dng_host.h"
#include "dng/image/dng_image.h"
#include "dng/image/dng_linearization_info.h"
#include "dng/image/dng_negative.h"
#include "dng/image/dng_pixel_buffer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Rounded half away from zero and saturated: levels a file makes extreme must not overflow.
int32_t RoundToInt(double x) {
    // NaN fails both comparisons below and lands here; x != x tells it apart from large negatives,
    // giving 0 rather than INT32_MIN.
    if (!(x > -2147483648.0)) return x != x ? 0 : INT32_MIN;
    if (x >= 2147483647.0) return INT32_MAX;
    return int32_t(x < 0 ? -std::floor(-x + 0.5) : std::floor(x + 0.5));
}

// 8- and 16-bit sources have few enough values to map every one through a precomputed lookup;
// wider sources are scaled per sample.
bool IsSmall(uint32_t pixelType) { return pixelType == ttByte || pixelType == ttShort; }

// A missing block gives null; the constructor reads it only when the matching delta count is
// nonzero.
const double* Deltas(const std::unique_ptr<dng_memory_block>& block) {
    return block ? block->Buffer_real64() : nullptr;
}

} // namespace

dng_linearize_plane::dng_linearize_plane(dng_host&, const dng_linearization_info& info,
                                         uint16_t dstBlackLevel, bool clipBlacks, const dng_image& srcImage,
                                         dng_image& dstImage, uint32_t plane)
    : fSrcImage(srcImage), fDstImage(dstImage), fPlane(plane), fActiveArea(info.fActiveArea),
      fSrcPixelType(srcImage.PixelType()), fDstPixelType(dstImage.PixelType()) {
    // Accepted pairs: a source of 8, 16 or 32-bit integers or float, into a 16-bit or float
    // destination, with a float source only into float.
    const uint32_t s = fSrcPixelType, d = fDstPixelType;
    if ((s != ttByte && s != ttShort && s != ttLong && s != ttFloat) || (d != ttShort && d != ttFloat) ||
        (s == ttFloat && d != ttFloat))
        ThrowProgramError("Unsupported pixel types for linearization");
    // Real32 selects float arithmetic and float tables; otherwise tables hold integers in 1/256 of
    // an output code. A 32-bit source always takes the float path, and a float source does too
    // because its destination must be float.
    fReal32 = s == ttLong || d == ttFloat;

    const double white = info.fWhiteLevel[plane];
    const double black = info.MaxBlackLevel(plane);
    if (white - black <= 0) ThrowBadFormat("White level not above the black level");
    // g maps the span from black to white onto 0..1. Example: white 2000 and black 1000 give g =
    // 0.001; with dstBlackLevel B = 0 the output range R is 65535.
    const double g = 1.0 / (white - black);
    fScale = float(g);
    const double B = dstBlackLevel;
    const double R = 65535.0 - B;

    // A repeat of 0 is read as 1, and the clamp keeps pattern indices below kMaxBlackPattern.
    const uint32_t repeatRows =
        std::clamp(info.fBlackLevelRepeatRows, 1u, dng_linearization_info::kMaxBlackPattern);
    const uint32_t repeatCols =
        std::clamp(info.fBlackLevelRepeatCols, 1u, dng_linearization_info::kMaxBlackPattern);
    const uint32_t colDeltas = info.ColumnDeltaCount();
    const uint32_t rowDeltas = info.RowDeltaCount();
    const double* deltaH = Deltas(info.fBlackDeltaH);
    const double* deltaV = Deltas(info.fBlackDeltaV);
    // Deltas shorter than the active area would be read past their end.
    if (colDeltas && colDeltas < fActiveArea.W())
        ThrowBadFormat("BlackLevelDeltaH shorter than the active area");
    if (rowDeltas && rowDeltas < fActiveArea.H())
        ThrowBadFormat("BlackLevelDeltaV shorter than the active area");

    // Integer entries are value times R times 256, a black in 1/256 of an output code. Example: a
    // black of 1000 with g = 0.001 and R = 65535 stores 16776960.
    auto store = [&](double value, std::vector<int32_t>& ints, std::vector<float>& floats) {
        if (fReal32)
            floats.push_back(float(value));
        else
            ints.push_back(RoundToInt(value * R * 256.0));
    };

    // A 2-D table is needed when blacks vary by column: with column deltas it spans the whole
    // active width, pattern repeated along it plus each column's delta; with only a pattern of two
    // or more columns it is one pattern wide. Either way it is one pattern tall.
    if (colDeltas) {
        fBlack2DRows = repeatRows;
        fBlack2DCols = fActiveArea.W();
    } else if (repeatCols >= 2) {
        fBlack2DRows = repeatRows;
        fBlack2DCols = repeatCols;
    }
    dng_guard_allocation([&] {
        for (uint32_t i = 0; i < fBlack2DRows; ++i)
            for (uint32_t j = 0; j < fBlack2DCols; ++j)
                store((info.fBlackLevel[i][j % repeatCols][plane] + (colDeltas ? deltaH[j] : 0.0)) * g,
                      fBlack2DInt, fBlack2DFloat);
    });

    // When a 2-D table exists it already carries the pattern, so 1-D entries hold only row deltas.
    // Without one, a 1-D table is built for a pattern taller than one row, and for any wide
    // source, whose path has no lookup to fold a single black into.
    const bool has2D = fBlack2DRows != 0;
    if (rowDeltas)
        fBlack1DRows = fActiveArea.H();
    else if (!has2D && (repeatRows > 1 || !IsSmall(s)))
        fBlack1DRows = repeatRows;
    dng_guard_allocation([&] {
        for (uint32_t i = 0; i < fBlack1DRows; ++i)
            store(
                ((has2D ? 0.0 : info.fBlackLevel[i % repeatRows][0][plane]) + (rowDeltas ? deltaV[i] : 0.0)) *
                    g,
                fBlack1DInt, fBlack1DFloat);
    });
    // A 1-D table of zeros subtracts nothing, so it is dropped; for a wide source with a black of
    // 0 this leaves no black tables at all.
    const bool all0 =
        std::all_of(fBlack1DInt.begin(), fBlack1DInt.end(), [](int32_t v) { return v == 0; }) &&
        std::all_of(fBlack1DFloat.begin(), fBlack1DFloat.end(), [](float v) { return v == 0.0f; });
    if (fBlack1DRows && all0) {
        fBlack1DRows = 0;
        fBlack1DInt.clear();
        fBlack1DFloat.clear();
    }

    // Wide sources stop here; they use fScale and the float tables per sample.
    if (!IsSmall(s)) return;
    const uint32_t tableCount = info.LinearizationTableEntries();
    const uint16_t* table = info.fLinearizationTable ? info.fLinearizationTable->Buffer_uint16() : nullptr;
    // Maps a stored value through the linearization table, clamping values past its end to the
    // last entry; with no table the value is its own level.
    auto L = [&](uint32_t v) -> double {
        return table && tableCount ? table[std::min(v, tableCount - 1)] : double(v);
    };
    // With black tables the lookup carries only the scale and, in integer mode, the destination
    // black B, in 1/256 units; blacks are subtracted per sample later. It always has 65536
    // four-byte entries, of which a byte source uses the first 256. Example: level 1500 with g =
    // 0.001, R = 65535, B = 0 stores 25165440.
    if (fBlack1DRows || fBlack2DRows) {
        fLookupCount = 65536;
        fLookup.resize(size_t(fLookupCount) * 4);
        for (uint32_t v = 0; v < fLookupCount; ++v) {
            if (fReal32) {
                const float f = float(L(v) * g);
                std::memcpy(&fLookup[size_t(v) * 4], &f, 4);
            } else {
                const int32_t i = RoundToInt((L(v) * g * R + B) * 256.0);
                std::memcpy(&fLookup[size_t(v) * 4], &i, 4);
            }
        }
        return;
    }
    // With no black tables the single black at pattern position [0][0] is folded into the lookup,
    // sized to the source's value count and holding 16-bit codes or floats as the destination
    // does.
    fLookupCount = s == ttByte ? 256 : 65536;
    const double black00 = info.fBlackLevel[0][0][plane];
    fLookup.resize(size_t(fLookupCount) * (d == ttShort ? 2 : 4));
    for (uint32_t v = 0; v < fLookupCount; ++v) {
        // Example: black 1000, white 2000, B = 0: level 1500 gives y = 0.5 and code 32768 after
        // rounding 32767.5 away from zero; level 900 gives -0.1, clipped to 0 when clipBlacks is
        // set.
        double y = (L(v) - black00) * g;
        if (clipBlacks) y = std::clamp(y, 0.0, 1.0);
        if (d == ttShort) {
            // The outer clamp covers y outside 0..1 when clipBlacks is off.
            const uint16_t out = uint16_t(std::clamp(RoundToInt(y * R + B), 0, 65535));
            std::memcpy(&fLookup[size_t(v) * 2], &out, 2);
        } else {
            const float f = float(y);
            std::memcpy(&fLookup[size_t(v) * 4], &f, 4);
        }
    }
    // A 16-bit to 16-bit lookup that maps each value onto itself, as with no table, black 0, white
    // 65535 and B 0, marks the plane as passing through; the scan stops at the first mismatch.
    if (s == ttShort && d == ttShort) {
        const uint16_t* lut = reinterpret_cast<const uint16_t*>(fLookup.data());
        fPassesThrough = true;
        for (uint32_t v = 0; v < fLookupCount && fPassesThrough; ++v)
            fPassesThrough = lut[v] == v;
    }
}

// The row wraps by the table height; the entry comes from whichever table the arithmetic mode
// filled, and 0 without a table.
double dng_linearize_plane::Black1D(int32_t row) const {
    if (!fBlack1DRows) return 0.0;
    const size_t i = size_t(row % int32_t(fBlack1DRows));
    return fReal32 ? fBlack1DFloat[i] : fBlack1DInt[i];
}

// Row and column wrap by the table's height and width.
double dng_linearize_plane::Black2D(int32_t row, int32_t col) const {
    if (!fBlack2DRows) return 0.0;
    const size_t i = size_t(row % int32_t(fBlack2DRows)) * fBlack2DCols + size_t(col % int32_t(fBlack2DCols));
    return fReal32 ? fBlack2DFloat[i] : fBlack2DInt[i];
}

// dstArea is in active-area coordinates, so y and dstArea.l give the black patterns' phase from
// the active area's origin; source and destination rows are counted from dstArea.t with their own
// steps.
template <typename S>
void dng_linearize_plane::ProcessSmall(const dng_rect& dstArea, const void* src, int32_t srcRowStep,
                                       void* dst, int32_t dstRowStep) {
    const uint32_t width = dstArea.W();
    const bool tables = fBlack1DRows || fBlack2DRows;
    for (int32_t y = dstArea.t; y < dstArea.b; ++y) {
        const S* s = static_cast<const S*>(src) + int64_t(y - dstArea.t) * srcRowStep;
        // Without black tables each sample is one lookup.
        if (!tables) {
            if (fDstPixelType == ttShort) {
                const uint16_t* lut = reinterpret_cast<const uint16_t*>(fLookup.data());
                uint16_t* d = static_cast<uint16_t*>(dst) + int64_t(y - dstArea.t) * dstRowStep;
                for (uint32_t x = 0; x < width; ++x)
                    d[x] = lut[s[x]];
            } else {
                const float* lut = reinterpret_cast<const float*>(fLookup.data());
                float* d = static_cast<float*>(dst) + int64_t(y - dstArea.t) * dstRowStep;
                for (uint32_t x = 0; x < width; ++x)
                    d[x] = lut[s[x]];
            }
            continue;
        }
        const int32_t* b2 =
            fBlack2DRows ? fBlack2DInt.data() + size_t(y % int32_t(fBlack2DRows)) * fBlack2DCols : nullptr;
        const float* f2 = fBlack2DRows && fReal32
                              ? fBlack2DFloat.data() + size_t(y % int32_t(fBlack2DRows)) * fBlack2DCols
                              : nullptr;
        // Integer mode only occurs with a 16-bit destination.
        if (!fReal32) {
            const int32_t* lut = reinterpret_cast<const int32_t*>(fLookup.data());
            const int32_t b1 = fBlack1DRows ? fBlack1DInt[size_t(y % int32_t(fBlack1DRows))] : 0;
            uint16_t* d = static_cast<uint16_t*>(dst) + int64_t(y - dstArea.t) * dstRowStep;
            // The column phase starts at the tile's left edge and wraps at the table width: a tile
            // at column 5 with a 2-wide pattern starts at phase 1.
            uint32_t col = fBlack2DRows ? uint32_t(dstArea.l) % fBlack2DCols : 0;
            for (uint32_t x = 0; x < width; ++x) {
                // Lookup minus blacks, all in 1/256 of a code, plus 128 to round, then shifted
                // down. Example: 25165440 - 16776960 + 128 = 8388608, shifted to 32768. Results
                // below 0 become 0, and from 65536 times 256 = 16777216 up become 65535.
                int64_t v = int64_t(lut[s[x]]) - b1 + 128;
                if (b2) {
                    v -= b2[col];
                    if (++col == fBlack2DCols) col = 0;
                }
                d[x] = v < 0 ? 0 : v >= 16777216 ? 65535 : uint16_t(v >> 8);
            }
        } else {
            const float* lut = reinterpret_cast<const float*>(fLookup.data());
            const float b1 = fBlack1DRows ? fBlack1DFloat[size_t(y % int32_t(fBlack1DRows))] : 0.0f;
            float* d = static_cast<float*>(dst) + int64_t(y - dstArea.t) * dstRowStep;
            uint32_t col = fBlack2DRows ? uint32_t(dstArea.l) % fBlack2DCols : 0;
            for (uint32_t x = 0; x < width; ++x) {
                float v = lut[s[x]] - b1;
                if (f2) {
                    v -= f2[col];
                    if (++col == fBlack2DCols) col = 0;
                }
                // Float mode clamps to 0..1 whatever clipBlacks says.
                d[x] = std::clamp(v, 0.0f, 1.0f);
            }
        }
    }
}

// Each sample is scaled by fScale, then the row black and the row-and-column black are subtracted.
template <typename S>
void dng_linearize_plane::ProcessWide(const dng_rect& dstArea, const void* src, int32_t srcRowStep, void* dst,
                                      int32_t dstRowStep) {
    const uint32_t width = dstArea.W();
    const bool isFloat = fSrcPixelType == ttFloat;
    for (int32_t y = dstArea.t; y < dstArea.b; ++y) {
        const S* s = static_cast<const S*>(src) + int64_t(y - dstArea.t) * srcRowStep;
        const float b1 = fBlack1DRows ? fBlack1DFloat[size_t(y % int32_t(fBlack1DRows))] : 0.0f;
        const float* f2 =
            fBlack2DRows ? fBlack2DFloat.data() + size_t(y % int32_t(fBlack2DRows)) * fBlack2DCols : nullptr;
        uint32_t col = fBlack2DRows ? uint32_t(dstArea.l) % fBlack2DCols : 0;
        for (uint32_t x = 0; x < width; ++x) {
            float v = float(s[x]) * fScale - b1;
            if (f2) {
                v -= f2[col];
                if (++col == fBlack2DCols) col = 0;
            }
            // Integer sources are clamped to 0..1; float sources keep values outside it.
            if (!isFloat) v = std::clamp(v, 0.0f, 1.0f);
            // A 16-bit destination takes v times 65535 rounded half up, so 1.0 gives 65535.
            if (fDstPixelType == ttFloat)
                (static_cast<float*>(dst) + int64_t(y - dstArea.t) * dstRowStep)[x] = v;
            else
                (static_cast<uint16_t*>(dst) + int64_t(y - dstArea.t) * dstRowStep)[x] =
                    uint16_t(v * 65535.0f + 0.5f);
        }
    }
}

// srcTile is in source coordinates; subtracting the active area's top-left gives the destination
// area, so a tile at (100, 200) with the active area at (10, 20) writes at (90, 180).
void dng_linearize_plane::Process(const dng_rect& srcTile) {
    const dng_rect dstArea(srcTile.t - fActiveArea.t, srcTile.l - fActiveArea.l, srcTile.b - fActiveArea.t,
                           srcTile.r - fActiveArea.l);
    const uint32_t w = srcTile.W(), h = srcTile.H();
    // An empty tile reads and writes nothing.
    if (w == 0 || h == 0) return;
    const uint32_t srcSize = TagTypeSize(fSrcPixelType);
    const uint32_t dstSize = TagTypeSize(fDstPixelType);
    // Both tiles are packed, one plane, with a row step of the tile width.
    std::vector<uint8_t> srcData(size_t(w) * h * srcSize);
    std::vector<uint8_t> dstData(size_t(w) * h * dstSize);
    dng_pixel_buffer srcBuffer(srcTile, fPlane, 1, fSrcPixelType, dng_pixel_buffer::interleaved,
                               srcData.data());
    fSrcImage.Get(srcBuffer);
    const int32_t step = int32_t(w);
    switch (fSrcPixelType) {
    case ttByte:
        ProcessSmall<uint8_t>(dstArea, srcData.data(), step, dstData.data(), step);
        break;
    case ttShort:
        ProcessSmall<uint16_t>(dstArea, srcData.data(), step, dstData.data(), step);
        break;
    case ttLong:
        ProcessWide<uint32_t>(dstArea, srcData.data(), step, dstData.data(), step);
        break;
    // Float is the only type left after the constructor's checks.
    default:
        ProcessWide<float>(dstArea, srcData.data(), step, dstData.data(), step);
        break;
    }
    dng_pixel_buffer dstBuffer(dstArea, fPlane, 1, fDstPixelType, dng_pixel_buffer::interleaved,
                               dstData.data());
    fDstImage.Put(dstBuffer);
}

dng_linearize_image::dng_linearize_image(dng_host& host, const dng_linearization_info& info,
                                         uint16_t dstBlackLevel, bool clipBlacks, const dng_image& srcImage,
                                         dng_image& dstImage)
    : dng_area_task("dng_linearization_image"), fActiveArea(info.fActiveArea) {
    fMaxTileSize = dng_point(1024, 1024);
    // Tiles are capped at 1024 by 1024; planes beyond kMaxPlanes get no plane object and are not
    // processed.
    const uint32_t planes = std::min(srcImage.Planes(), dng_linearization_info::kMaxPlanes);
    for (uint32_t p = 0; p < planes; ++p)
        fPlanes.push_back(std::make_unique<dng_linearize_plane>(host, info, dstBlackLevel, clipBlacks,
                                                                srcImage, dstImage, p));
}

// True only when every source plane has a plane object, pixel types and bounds match, the active
// area is the whole source and each plane's lookup maps every 16-bit value onto itself.
bool dng_linearize_image::PassesThrough(const dng_image& srcImage, const dng_image& dstImage) const {
    return fPlanes.size() == srcImage.Planes() && srcImage.Planes() == dstImage.Planes() &&
           srcImage.PixelType() == dstImage.PixelType() && fActiveArea == srcImage.Bounds() &&
           srcImage.Bounds() == dstImage.Bounds() &&
           std::all_of(fPlanes.begin(), fPlanes.end(),
                       [](const auto& plane) { return plane->PassesThrough(); });
}

// Each plane reads and writes its own plane of the tile; the tile is in source coordinates, since
// the task runs over the active area.
void dng_linearize_image::ProcessArea(uint32_t, const dng_rect& tile, dng_abort_sniffer*) {
    for (auto& plane : fPlanes)
        plane->Process(tile);
}

bool dng_linearization_info::Linearize(dng_host& host, dng_negative& negative, const dng_image& srcImage,
                                       dng_image& dstImage) {
    // The active area must be non-empty and lie inside the source bounds, so tile reads stay
    // within the image.
    if ((fActiveArea & srcImage.Bounds()) != fActiveArea || fActiveArea.IsEmpty())
        ThrowBadFormat("Active area outside the raw image");
    // The destination black is the negative's stage-3 black level, and blacks are clipped.
    dng_linearize_image task(host, *this, negative.Stage3BlackLevel(), true, srcImage, dstImage);
    // When the source already equals the result the task never runs and false is returned, leaving
    // the destination untouched.
    if (task.PassesThrough(srcImage, dstImage)) return false;
    host.PerformAreaTask(task, fActiveArea);
    return true;
}
