/*
 * Gives 16-bit buffers their factory, copy, sibling and row access through the shared helpers with
 * the float flag cleared. Crops give thin rectangles a one-pixel size, starting a pixel earlier.
 */
#include "tiling/ImageBufferU16.h"

std::shared_ptr<ImageBufferU16> ImageBufferU16::create(uint16_t width, uint16_t height,
                                                       std::shared_ptr<FileBackedFactoryNSData> storage,
                                                       std::shared_ptr<BufferProfile> profile) {
    return createOf<ImageBufferU16>(false, width, height, std::move(storage), std::move(profile));
}

std::shared_ptr<ImageBufferU16> ImageBufferU16::createWithCopyFrom(const ImageBuffer& source) {
    return copyOf<ImageBufferU16>(source);
}

std::shared_ptr<ImageBuffer>
ImageBufferU16::makeSibling(uint16_t width, uint16_t height,
                            std::shared_ptr<FileBackedFactoryNSData> storage) const {
    return create(width, height, std::move(storage));
}

uint16_t* ImageBufferU16::bufferU16ForRow(size_t row) const { return bufferU16ForRow(row, 0); }

uint16_t* ImageBufferU16::bufferU16ForRow(size_t row, size_t col) const {
    // Each pixel is four consecutive 16-bit samples at this address.
    return reinterpret_cast<uint16_t*>(pixelAddress(row, col));
}

std::shared_ptr<ImageBuffer> ImageBufferU16::croppedImageFromBuffer(const platform::Rect& rect) const {
    platform::Rect inside = rect.intersection(extent());
    if (inside.isNull()) return nullptr;
    // Example: x 10, width 0.4 becomes x 9, width 1, so after truncation in cropTo the view is
    // column 9 alone. At x 1 or less nothing changes.
    if (inside.width <= 1 && inside.x > 1) inside.x -= 1, inside.width = 1;
    if (inside.height <= 1 && inside.y > 1) inside.y -= 1, inside.height = 1;
    return cropTo(inside);
}
