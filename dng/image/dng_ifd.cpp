/*
 * Derives storage facts from a dng_ifd's hand-set fields: the uncompressed byte size of one tile
 * or strip, the pixel tag type, whether the data is baseline JPEG, and the counts and rectangles
 * of the tile grid. FindTileSize, FindStripSize and SetSingleStrip write fTileWidth, fTileLength
 * and the strip and tile flags. TilesAcross, TilesDown, TilesPerImage and TileArea then read those
 * fields, so a writer sizes the grid before it asks for tile areas. Grid divisions go through
 * DivideUp64, which gives 0 instead of dividing by a zero tile side.
 */
#include "dng/image/dng_ifd.h"

#include "dng/foundation/dng_exceptions.h"
#include "dng/foundation/dng_tag_codes.h"
#include "dng/foundation/dng_tag_types.h"
#include "dng/image/dng_read_image.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {
// Ceiling division in 64 bits, so a + b cannot wrap for 32-bit inputs; e.g. 1000 pixels in
// 256-wide tiles gives 4.
uint32_t DivideUp64(uint64_t a, uint64_t b) { return b == 0 ? 0 : uint32_t((a + b - 1) / b); }

// Rounded up to a multiple of `cell`, as the tile and strip layouts want their sides.
uint32_t RoundUpToCell(uint32_t w, uint32_t cell) {
    // The cell must be nonzero; both callers check that before calling. Example: w 250 and cell 16
    // give t 265, 265 % 16 = 9, so the result is 256.
    const uint64_t t = uint64_t(cell) + w - 1;
    return uint32_t(t - t % cell);
}
} // namespace

// fCFAPattern is the only array in the class without an initializer, so every byte of it is set to
// 255 here.
dng_ifd::dng_ifd() { std::memset(fCFAPattern, 255, sizeof(fCFAPattern)); }

// The copy comes from the defaulted copy constructor, preview info and noise profile included.
dng_ifd* dng_ifd::Clone() const {
    return dng_guard_allocation([&] { return new dng_ifd(*this); });
}

uint32_t dng_ifd::TileByteCount(const dng_rect& area) const {
    // Only uncompressed data has a size that follows from the geometry.
    if (fCompression != ccUncompressed) return 0;
    const uint32_t w = area.W();
    const uint32_t h = area.H();
    // Samples of a pixel lie together, so a row's bits are rounded up to whole bytes once; e.g. w
    // 3, 12 bits, 3 samples gives 108 bits, so 14 bytes per row.
    if (fPlanarConfiguration == 1) return ((w * fBitsPerSample[0] * fSamplesPerPixel + 7) / 8) * h;
    // For separate planes each plane's rows are rounded on their own; with fPlanarConfiguration 2
    // this is one plane's tile, since each plane has its own tiles.
    uint32_t bytes = ((w * fBitsPerSample[0] + 7) / 8) * h;
    if (fPlanarConfiguration == kRowInterleaved) bytes *= fSamplesPerPixel;
    return bytes;
}

uint32_t dng_ifd::PixelType() const {
    // Sample format 3 takes precedence over the bit width; otherwise the first sample's width
    // picks the smallest integer type, e.g. 12 bits gives ttShort.
    if (fSampleFormat[0] == 3) return ttFloat;
    if (fBitsPerSample[0] <= 8) return ttByte;
    if (fBitsPerSample[0] <= 16) return ttShort;
    return ttLong;
}

bool dng_ifd::IsBaselineJPEG() const {
    // Only 8-bit unsigned samples can be baseline.
    if (fBitsPerSample[0] != 8 || fSampleFormat[0] != 1) return false;
    if (fCompression == ccLossyJPEG) return true;
    if (fCompression != ccJPEG) return false;
    // Under ccJPEG, only 3-sample chunky YCbCr or 1-sample BlackIsZero count.
    if (fPhotometricInterpretation == piYCbCr) return fSamplesPerPixel == 3 && fPlanarConfiguration == 1;
    if (fPhotometricInterpretation == piBlackIsZero) return fSamplesPerPixel == 1;
    return false;
}

uint32_t dng_ifd::TilesAcross() const { return DivideUp64(fImageWidth, fTileWidth); }

uint32_t dng_ifd::TilesDown() const { return DivideUp64(fImageLength, fTileLength); }

uint32_t dng_ifd::TilesPerImage() const {
    uint32_t total = TilesAcross() * TilesDown();
    // With planar configuration 2 each sample plane has its own full grid, so 4 across by 3 down
    // with 3 samples gives 36.
    if (fPlanarConfiguration == 2) total *= fSamplesPerPixel;
    return total;
}

dng_rect dng_ifd::TileArea(uint32_t rowIndex, uint32_t colIndex) const {
    dng_rect r;
    r.t = int32_t(rowIndex * fTileLength);
    r.l = int32_t(colIndex * fTileWidth);
    r.b = r.t + int32_t(fTileLength);
    r.r = r.l + int32_t(fTileWidth);
    // Only strips are cut at the image's bottom; a tile keeps its full size even where it passes
    // the right or bottom edge.
    if (fUsesStrips && r.b > int32_t(fImageLength)) r.b = int32_t(fImageLength);
    return r;
}

// One strip as wide and tall as the whole image; fUsesTiles is left as it was.
void dng_ifd::SetSingleStrip() {
    fTileWidth = fImageWidth;
    fTileLength = fImageLength;
    fUsesStrips = true;
}

void dng_ifd::FindTileSize(uint32_t bytesPerTile, uint32_t cellH, uint32_t cellV) {
    const uint32_t bytesPerPixel = BytesPerPixel();
    // Zero cells would make RoundUpToCell divide by zero.
    if (bytesPerPixel == 0 || cellH == 0 || cellV == 0)
        ThrowProgramError("Bad arguments to dng_ifd::FindTileSize");
    const uint32_t pixelsPerTile = bytesPerTile / bytesPerPixel;
    // The side of a square holding the budget's pixels, rounded; e.g. 131072 bytes at 2 bytes per
    // pixel is 65536 pixels, side 256.
    const uint32_t side = uint32_t(std::sqrt(double(pixelsPerTile)) + 0.5);
    fTileWidth = std::min(fImageWidth, side);
    // Zero when the image has no width or the budget holds less than one pixel.
    if (fTileWidth == 0) ThrowProgramError("Bad number of tiles across in dng_ifd::FindTileSize");
    const uint32_t across = DivideUp64(fImageWidth, fTileWidth);
    // Tiles are evened out over the width: width 1000 with side 256 needs 4 across, 1000 / 4 =
    // 250, rounded up to 256 for a 16 cell.
    fTileWidth = RoundUpToCell(DivideUp64(fImageWidth, across), cellH);

    // At least one row even when the tile is wider than the budget, and never more rows than the
    // image has.
    const uint32_t rows = std::max(1u, std::min(pixelsPerTile / fTileWidth, fImageLength));
    const uint32_t down = DivideUp64(fImageLength, rows);
    // Continuing the example with length 700: 256 rows gives 3 down, 700 / 3 rounds up to 234 and
    // then to 240, and 3 × 240 covers 700.
    fTileLength = RoundUpToCell(DivideUp64(fImageLength, down), cellV);
    fUsesStrips = false;
    fUsesTiles = true;
}

void dng_ifd::FindStripSize(uint32_t bytesPerStrip, uint32_t cellV) {
    const uint32_t bytesPerPixel = BytesPerPixel();
    if (fImageWidth == 0 || bytesPerPixel == 0 || cellV == 0)
        ThrowProgramError("Bad arguments to dng_ifd::FindStripSize");
    const uint32_t pixels = bytesPerStrip / bytesPerPixel;
    fTileWidth = fImageWidth;
    // Example: width 4000 at 2 bytes per pixel with 131072 bytes gives 16 rows; length 3000 then
    // needs 188 strips, and 3000 / 188 rounds up to 16 rows per strip.
    const uint32_t rows = std::max(1u, std::min(pixels / fImageWidth, fImageLength));
    const uint32_t strips = DivideUp64(fImageLength, rows);
    fTileLength = RoundUpToCell(DivideUp64(fImageLength, strips), cellV);
    fUsesStrips = true;
    fUsesTiles = false;
}
