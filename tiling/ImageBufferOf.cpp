/*
 * Defines the factories and cropping once for both sample types, chooses behaviour by kIsFloat at
 * compile time, and instantiates both types here.
 */
#include "tiling/ImageBufferOf.h"

template <class Sample>
std::shared_ptr<ImageBufferOf<Sample>>
ImageBufferOf<Sample>::create(uint16_t width, uint16_t height,
                              std::shared_ptr<FileBackedFactoryNSData> storage,
                              std::shared_ptr<BufferProfile> profile) {
    // kIsFloat also sets the pixel size createOf reserves: 16 bytes for float, 8 for 16-bit.
    return createOf<ImageBufferOf>(kIsFloat, width, height, std::move(storage), std::move(profile));
}

template <class Sample>
std::shared_ptr<ImageBufferOf<Sample>> ImageBufferOf<Sample>::createWithCopyFrom(const ImageBuffer& source) {
    return copyOf<ImageBufferOf>(source);
}

template <class Sample>
std::shared_ptr<ImageBuffer>
ImageBufferOf<Sample>::makeSibling(uint16_t width, uint16_t height,
                                   std::shared_ptr<FileBackedFactoryNSData> storage) const {
    return create(width, height, std::move(storage));
}

template <class Sample>
std::shared_ptr<ImageBuffer> ImageBufferOf<Sample>::croppedImageFromBuffer(const platform::Rect& rect) const {
    if constexpr (kIsFloat) {
        return ImageBuffer::croppedImageFromBuffer(rect);
    } else {
        platform::Rect inside = rect.intersection(extent());
        if (inside.isNull()) return nullptr;
        // Example: x 5.5, width 0.5 becomes x 4.5, width 1. At x 1 or less the rectangle is left
        // alone.
        if (inside.width <= 1 && inside.x > 1) inside.x -= 1, inside.width = 1;
        if (inside.height <= 1 && inside.y > 1) inside.y -= 1, inside.height = 1;
        return cropTo(inside);
    }
}

// Explicit instantiation emits every member of both types in this translation unit, matching the
// extern declarations.
template class ImageBufferOf<uint16_t>;
template class ImageBufferOf<float>;
