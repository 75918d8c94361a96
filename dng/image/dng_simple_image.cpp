/*
 * Keeps an image in one allocated block described by a single interleaved pixel buffer, and serves
 * tile requests by pointing into that block rather than copying. Trim and Rotate change only the
 * buffer's data pointer, steps and bounds, so later reads see a trimmed or reoriented view of the
 * same memory. Clone allocates a fresh block from the same allocator and copies the pixels over in
 * parallel bands.
 */
#include "dng/image/dng_simple_image.h"

#include "dng/foundation/dng_exceptions.h"
#include "dng/foundation/dng_memory.h"
#include "dng/foundation/dng_orientation.h"
#include "dng/foundation/dng_utils.h"
#include "dng/image/dng_tile_buffer.h"
#include "platform/ParallelRows.h"

#include <utility>

dng_simple_image::dng_simple_image(const dng_rect& bounds, uint32_t planes, uint32_t pixelType,
                                   dng_memory_allocator& allocator)
    : dng_image(bounds, planes, pixelType), fAllocator(allocator) {
    const uint32_t bytes = ComputeBufferSize(pixelType, bounds.Size(), planes, pad32Bytes);
    fMemory.reset(dng_guard_allocation([&] { return allocator.Allocate(bytes); }));
    // A null block throws rather than leaving the image without memory.
    if (!fMemory) ThrowMemoryFull();
    fBuffer =
        dng_pixel_buffer(bounds, 0, planes, pixelType, dng_pixel_buffer::interleaved, fMemory->Buffer());
}

dng_simple_image::~dng_simple_image() = default;

dng_image* dng_simple_image::Clone() const {
    // The unique_ptr owns the copy until it is complete, so a throw during copying frees it.
    auto result = std::make_unique<dng_simple_image>(fBounds, fPlanes, fPixelType, fAllocator);
    // A full-size image is copied (and its fresh pages touched) on all workers, in bands of rows.
    platform::parallelRows(uint32_t(fBounds.H()), 64, [&](const platform::RowRange& rows) {
        // rows.first and rows.last give the band's top and exclusive bottom relative to the
        // bounds.
        const dng_rect band(fBounds.t + int32_t(rows.first), fBounds.l, fBounds.t + int32_t(rows.last),
                            fBounds.r);
        result->fBuffer.CopyArea(fBuffer, band, 0, 0, fPlanes);
    });
    return result.release();
}

void dng_simple_image::SetPixelType(uint32_t pixelType) {
    dng_image::SetPixelType(pixelType);
    // Tile buffers copy the pixel type from fBuffer, so it must follow the image's.
    fBuffer.pixelType = pixelType;
}

void dng_simple_image::Trim(const dng_rect& r) {
    // Outside the bounds the data pointer would leave the block.
    if ((r & fBounds) != r || r.IsEmpty())
        ThrowProgramError("Trim is not support by this dng_image subclass");
    // No pixel moves. Bounds (0,0,100,100) trimmed to (10,20,50,60) put data at pixel (10,20), and
    // the bounds become (0,0,40,40).
    fBuffer.data = fBuffer.DirtyPixel(r.t, r.l, 0);
    fBounds = dng_rect(0, 0, int32_t(r.H()), int32_t(r.W()));
    fBuffer.area = fBounds;
}

void dng_simple_image::Rotate(const dng_orientation& orientation) {
    const int32_t W = int32_t(fBounds.W());
    const int32_t H = int32_t(fBounds.H());
    // Both flips run before the bounds change, so DirtyPixel still uses the original area. A
    // horizontal flip starts at the top-right pixel and walks the columns backwards.
    if (orientation.FlipsHorizontally()) {
        fBuffer.data = fBuffer.DirtyPixel(fBounds.t, fBounds.r - 1, 0);
        fBuffer.colStep = -fBuffer.colStep;
    }
    if (orientation.FlipsVertically()) {
        // After a horizontal flip colStep is already negated, so this lands on the bottom-right
        // pixel, which gives a half turn.
        fBuffer.data = fBuffer.DirtyPixel(fBounds.b - 1, fBounds.l, 0);
        fBuffer.rowStep = -fBuffer.rowStep;
    }
    if (orientation.FlipsDiagonally()) {
        // Swapping the steps transposes the view, so an image 100 wide by 50 high becomes 50 wide
        // by 100 high at the same top-left.
        std::swap(fBuffer.rowStep, fBuffer.colStep);
        fBounds = dng_rect(fBounds.t, fBounds.l, fBounds.t + W, fBounds.l + H);
    } else {
        fBounds = dng_rect(fBounds.t, fBounds.l, fBounds.t + H, fBounds.l + W);
    }
    fBuffer.area = fBounds;
}

void dng_simple_image::AcquireTileBuffer(dng_tile_buffer& buffer, const dng_rect& area, bool dirty) const {
    buffer.area = area;
    buffer.plane = fBuffer.plane;
    buffer.planes = fBuffer.planes;
    buffer.rowStep = fBuffer.rowStep;
    buffer.colStep = fBuffer.colStep;
    buffer.planeStep = fBuffer.planeStep;
    buffer.pixelType = fBuffer.pixelType;
    buffer.pixelSize = fBuffer.pixelSize;
    // The tile points straight into the block, so writes through a dirty tile change the image.
    // The const_cast lets both kinds of tile share this path.
    buffer.data = const_cast<void*>(fBuffer.ConstPixel(area.t, area.l, fBuffer.plane));
    buffer.dirty = dirty;
}
