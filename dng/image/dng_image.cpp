/*
 * Carries out the base raster's copying in terms of tiles. Reads, writes, fills, comparisons and
 * copies between images walk the area in RepeatingTile-sized pieces and move pixels through
 * dng_const_tile_buffer or dng_dirty_tile_buffer, which get their storage from AcquireTileBuffer,
 * a hook the base class leaves throwing. Get clips its buffer to the bounds and reads the inside
 * with DoGet. If asked, it fills the outside through FillEdges, which splits it into up to eight
 * bands and hands each to GetEdge to zero or to GetRepeat to replicate edge pixels. Put clips both
 * area and planes before DoPut.
 */
#include "dng/image/dng_image.h"

#include "dng/foundation/dng_exceptions.h"
#include "dng/foundation/dng_orientation.h"
#include "dng/foundation/dng_tag_types.h"
#include "dng/foundation/dng_tile_iterator.h"
#include "dng/image/dng_pixel_buffer.h"
#include "dng/image/dng_tile_buffer.h"

#include <algorithm>

namespace {

// A copy of `buffer` narrowed to `area`, its data pointer moved to the area's first pixel.
dng_pixel_buffer Narrowed(const dng_pixel_buffer& buffer, const dng_rect& area) {
    // The copy keeps the strides and plane fields, so only the area and the start pointer change;
    // area must lie within buffer.area.
    dng_pixel_buffer temp(buffer);
    temp.area = area;
    temp.data = const_cast<void*>(buffer.ConstPixel(area.t, area.l, buffer.plane));
    return temp;
}

// Walks `area` in pieces that lie within one tile of each image; stops when `visit` says false.
template <typename Visit>
bool ForEachSharedTile(const dng_image& first, const dng_image& second, const dng_rect& area, Visit&& visit) {
    // The outer walk follows the first image's tiles, clipped to area and its bounds; the inner
    // walk splits each of those by the second image's tiles, so each piece reaches into one tile
    // of each image.
    dng_tile_iterator firstIter(first.RepeatingTile(), area & first.Bounds());
    dng_rect firstTile;
    while (firstIter.GetOneTile(firstTile)) {
        dng_tile_iterator secondIter(second.RepeatingTile(), firstTile & second.Bounds());
        dng_rect piece;
        while (secondIter.GetOneTile(piece))
            if (!visit(piece)) return false;
    }
    return true;
}

} // namespace

dng_image::dng_image(const dng_rect& bounds, uint32_t planes, uint32_t pixelType)
    : fBounds(bounds), fPlanes(planes), fPixelType(pixelType) {
    // A zero pixel size means a type with no known size.
    if (bounds.IsEmpty() || planes == 0 || TagTypeSize(pixelType) == 0) Throw_dng_error(dng_error_bad_format);
    // Each side is capped at kMaxDimension.
    if (bounds.W() > kMaxDimension || bounds.H() > kMaxDimension)
        Throw_dng_error(dng_error_bad_format, "dng_image bounds too large");
}

uint32_t dng_image::PixelSize() const { return TagTypeSize(fPixelType); }

// Signed and unsigned types of one size share a range; float and any other type give 0.
uint32_t dng_image::PixelRange() const {
    switch (fPixelType) {
    case ttByte:
    case ttSByte:
        return 0xFF;
    case ttShort:
    case ttSShort:
        return 0xFFFF;
    case ttLong:
    case ttSLong:
        return 0xFFFFFFFF;
    default:
        return 0;
    }
}

// Subclasses that can copy their storage override this.
dng_image* dng_image::Clone() const {
    ThrowProgramError("Clone is not supported by this dng_image subclass");
}

// Only a type of the same byte size is accepted, e.g. ttShort to ttSShort.
void dng_image::SetPixelType(uint32_t pixelType) {
    if (TagTypeSize(pixelType) != PixelSize())
        ThrowProgramError("Cannot change pixel size for existing image");
    fPixelType = pixelType;
}

void dng_image::Trim(const dng_rect& r) {
    // The base only accepts trimming to its own bounds, which changes nothing.
    if (r != fBounds) ThrowProgramError("Trim is not support by this dng_image subclass");
}

void dng_image::Rotate(const dng_orientation& orientation) {
    // Only the normal orientation is accepted, which changes nothing.
    if (orientation.Code() != dng_orientation::kNormal)
        ThrowProgramError("Rotate is not support by this dng_image subclass");
}

// The base class holds no pixels, so every tile buffer over a plain dng_image ends here.
void dng_image::AcquireTileBuffer(dng_tile_buffer&, const dng_rect&, bool) const { ThrowProgramError(); }

bool dng_image::EqualArea(const dng_image& other, const dng_rect& area, uint32_t plane,
                          uint32_t planes) const {
    // An image equals itself; otherwise pieces are compared until the first one differs, when
    // ForEachSharedTile stops early and returns false.
    if (&other == this) return true;
    return ForEachSharedTile(*this, other, area, [&](const dng_rect& piece) {
        dng_const_tile_buffer mine(*this, piece);
        dng_const_tile_buffer theirs(other, piece);
        return mine.EqualArea(theirs, piece, plane, planes);
    });
}

void dng_image::DoGet(dng_pixel_buffer& buffer) const {
    // The same planes are copied from each tile into the buffer, tile by tile.
    dng_tile_iterator iter(RepeatingTile(), buffer.area & fBounds);
    dng_rect tile;
    while (iter.GetOneTile(tile)) {
        dng_const_tile_buffer tileBuffer(*this, tile);
        buffer.CopyArea(tileBuffer, tile, buffer.plane, buffer.plane, buffer.planes);
    }
}

void dng_image::DoPut(const dng_pixel_buffer& buffer) {
    dng_tile_iterator iter(RepeatingTile(), buffer.area & fBounds);
    dng_rect tile;
    while (iter.GetOneTile(tile)) {
        // A dirty tile buffer is used because the tile is written.
        dng_dirty_tile_buffer tileBuffer(*this, tile);
        tileBuffer.CopyArea(buffer, tile, buffer.plane, buffer.plane, buffer.planes);
    }
}

void dng_image::CopyArea(const dng_image& src, const dng_rect& area, uint32_t srcPlane, uint32_t dstPlane,
                         uint32_t planes) {
    if (&src == this) return;
    ForEachSharedTile(*this, src, area, [&](const dng_rect& piece) {
        dng_dirty_tile_buffer destBuffer(*this, piece);
        dng_const_tile_buffer srcBuffer(src, piece);
        destBuffer.CopyArea(srcBuffer, piece, srcPlane, dstPlane, planes);
        return true;
    });
}

void dng_image::SetConstant(uint32_t value, const dng_rect& area) {
    dng_tile_iterator iter(RepeatingTile(), area & fBounds);
    dng_rect tile;
    while (iter.GetOneTile(tile)) {
        dng_dirty_tile_buffer buffer(*this, tile);
        // Every plane from 0 gets the value, whatever planes a caller may have in mind.
        buffer.SetAreaConstant(tile, 0, fPlanes, value);
    }
}

void dng_image::Get(dng_pixel_buffer& buffer, edge_option edge, uint32_t repeatV, uint32_t repeatH) const {
    const dng_rect overlap = buffer.area & fBounds;
    if (overlap.NotEmpty()) {
        // The inside part is read through a narrowed copy, so DoGet writes into the right spot of
        // the caller's memory.
        dng_pixel_buffer temp = Narrowed(buffer, overlap);
        DoGet(temp);
    }
    // Nothing lies outside the bounds, or the caller asked for no edges.
    if (edge == edge_none || buffer.area == overlap) return;
    FillEdges(buffer, edge, repeatV, repeatH);
}

void dng_image::FillEdges(dng_pixel_buffer& buffer, edge_option edge, uint32_t repeatV,
                          uint32_t repeatH) const {
    // A strip taller or wider than the image, or empty, would read outside it or repeat nothing.
    const int32_t rv = int32_t(std::clamp<uint32_t>(repeatV, 1, Height()));
    const int32_t rh = int32_t(std::clamp<uint32_t>(repeatH, 1, Width()));
    const dng_rect a = buffer.area;
    const dng_rect& B = fBounds;
    // Three bands per axis: before the bounds, within them and after them. E.g. area rows -2 to 10
    // and bounds rows 0 to 8 give bands [-2,0), [0,8) and [8,10).
    const int32_t rowLo[3] = {a.t, B.t, B.b};
    const int32_t rowHi[3] = {B.t, B.b, a.b};
    const int32_t colLo[3] = {a.l, B.l, B.r};
    const int32_t colHi[3] = {B.l, B.r, a.r};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            // The centre cell is the inside part Get has already read.
            if (i == 1 && j == 1) continue;
            // Each band is cut to the buffer's area, so sides where the buffer stays inside the
            // bounds give empty bands.
            const dng_rect D(std::max(a.t, rowLo[i]), std::max(a.l, colLo[j]), std::min(a.b, rowHi[i]),
                             std::min(a.r, colHi[j]));
            if (D.IsEmpty()) continue;
            // Before the bounds the source is the first rv rows, within them the band's own rows,
            // after them the last rv rows; e.g. rv 2 and B.b 8 take rows 6 to 8 for the bottom
            // band.
            const int32_t srcT = i == 0 ? B.t : i == 1 ? D.t : B.b - rv;
            const int32_t srcB = i == 0 ? B.t + rv : i == 1 ? D.b : B.b;
            // The same choice across columns; a corner band takes the rv × rh block at its corner
            // of the image.
            const int32_t srcL = j == 0 ? B.l : j == 1 ? D.l : B.r - rh;
            const int32_t srcR = j == 0 ? B.l + rh : j == 1 ? D.r : B.r;
            GetEdge(buffer, edge, dng_rect(srcT, srcL, srcB, srcR), D);
        }
    }
}

void dng_image::GetEdge(dng_pixel_buffer& buffer, edge_option edge, const dng_rect& srcArea,
                        const dng_rect& dstArea) const {
    switch (edge) {
    case edge_zero:
        buffer.SetAreaZero(dstArea, buffer.plane, buffer.planes);
        return;
    case edge_repeat:
        GetRepeat(buffer, srcArea, dstArea);
        return;
    case edge_repeat_zero_last: {
        // The last plane is held out of the repeat, e.g. 4 planes repeat the first 3.
        if (buffer.planes > 1) {
            dng_pixel_buffer temp(buffer);
            temp.planes = buffer.planes - 1;
            GetRepeat(temp, srcArea, dstArea);
        }
        // The buffer's last plane is zeroed in every case.
        buffer.SetAreaZero(dstArea, buffer.plane + buffer.planes - 1, 1);
        return;
    }
    default:
        // edge_none and unknown values end here; FillEdges is only reached for other options.
        ThrowProgramError();
    }
}

void dng_image::GetRepeat(dng_pixel_buffer& buffer, const dng_rect& srcArea, const dng_rect& dstArea) const {
    dng_rect source = srcArea;
    // When the source strip lies in the buffer, Get has already read it and it can be repeated in
    // place; otherwise it must first be read from the image.
    if ((srcArea & buffer.area) != srcArea) {
        // Lay one cell of the source at dst's corner, in dst's phase, and repeat that instead.
        const dng_point phase = dng_pixel_buffer::RepeatPhase(srcArea, dstArea);
        const int32_t h = int32_t(srcArea.H());
        const int32_t w = int32_t(srcArea.W());
        // The cell laid at dst's corner wraps where the phase says. E.g. h 4, phase.v 1 and dst.t
        // 10 give midRow 13: rows 10 to 13 come from source rows t+1 to t+4, row 13 from row t.
        const int32_t midRow = dstArea.t + h - phase.v;
        const int32_t midCol = dstArea.l + w - phase.h;
        const dng_rect pieces[4] = {
            dng_rect(dstArea.t, dstArea.l, midRow, midCol),
            dng_rect(dstArea.t, midCol, midRow, dstArea.l + w),
            dng_rect(midRow, dstArea.l, dstArea.t + h, midCol),
            dng_rect(midRow, midCol, dstArea.t + h, dstArea.l + w),
        };
        const dng_point sourceOrigin[4] = {
            dng_point(srcArea.t + phase.v, srcArea.l + phase.h),
            dng_point(srcArea.t + phase.v, srcArea.l),
            dng_point(srcArea.t, srcArea.l + phase.h),
            dng_point(srcArea.t, srcArea.l),
        };
        for (int k = 0; k < 4; ++k) {
            // Pieces are cut to dst when dst is smaller than one cell.
            const dng_rect piece = pieces[k] & dstArea;
            if (piece.IsEmpty()) continue;
            // The source start moves by as much as the piece was cut at its top or left.
            const int32_t t = sourceOrigin[k].v + (piece.t - pieces[k].t);
            const int32_t l = sourceOrigin[k].h + (piece.l - pieces[k].l);
            dng_pixel_buffer temp(buffer);
            // The area is given in image coordinates while data points at dst's pixel, so DoGet
            // writes source pixels straight into place.
            temp.area = dng_rect(t, l, t + int32_t(piece.H()), l + int32_t(piece.W()));
            temp.data = buffer.DirtyPixel(piece.t, piece.l, buffer.plane);
            DoGet(temp);
        }
        // The cell just laid at dst's corner becomes the pattern that RepeatArea spreads over dst.
        source = dng_rect(dstArea.t, dstArea.l, dstArea.t + h, dstArea.l + w) & dstArea;
    }
    buffer.RepeatArea(source, dstArea);
}

void dng_image::Put(const dng_pixel_buffer& buffer) {
    const dng_rect overlap = buffer.area & fBounds;
    // Nothing is written when the buffer misses the bounds or starts past the image's last plane.
    if (overlap.IsEmpty() || buffer.plane >= fPlanes) return;
    dng_pixel_buffer temp = Narrowed(buffer, overlap);
    // The planes are cut to those the image has, e.g. 3 image planes with the buffer at plane 1
    // asking for 4 gives 2.
    temp.planes = std::min(temp.planes, fPlanes - temp.plane);
    DoPut(temp);
}
