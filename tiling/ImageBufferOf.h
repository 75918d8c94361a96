#pragma once
// Buffers of one sample type: 16-bit samples (ImageBufferU16, 8 bytes a pixel) or float
// samples (ImageBufferF32, 16 bytes a pixel). A buffer hands out rows of its own type only;
// the other type's rows are null.
#include <cstdint>
#include <memory>
#include <type_traits>

#include "tiling/ImageBuffer.h"
#include "tiling/ImageBufferFwd.h"

template <class Sample> class ImageBufferOf final : public ImageBuffer {
    static_assert(std::is_same_v<Sample, uint16_t> || std::is_same_v<Sample, float>);

  public:
    static constexpr bool kIsFloat = std::is_same_v<Sample, float>;

    // Fresh zero-filled storage when `storage` is null; null when there is none, or when
    // the given storage is too small for the size.
    static std::shared_ptr<ImageBufferOf> create(uint16_t width, uint16_t height,
                                                 std::shared_ptr<FileBackedFactoryNSData> storage = nullptr,
                                                 std::shared_ptr<BufferProfile> profile = nullptr);
    // A copy of the source's pixels (16-bit to float: / 65325; float to 16-bit: x 65325,
    // saturated), size and profile; the valid region is not copied.
    static std::shared_ptr<ImageBufferOf> createWithCopyFrom(const ImageBuffer& source);

    uint16_t* bufferU16ForRow(size_t row) const override { return rowOf<uint16_t>(row, 0); }
    uint16_t* bufferU16ForRow(size_t row, size_t col) const override { return rowOf<uint16_t>(row, col); }
    float* bufferFloatForRow(size_t row) const override { return rowOf<float>(row, 0); }
    float* bufferFloatForRow(size_t row, size_t col) const override { return rowOf<float>(row, col); }
    // 16-bit buffers: a crop at most one pixel wide (or high) beyond column (or row) 1
    // becomes exactly one pixel, starting one earlier.
    std::shared_ptr<ImageBuffer> croppedImageFromBuffer(const platform::Rect& rect) const override;

  private:
    friend class ImageBuffer;
    using ImageBuffer::ImageBuffer;
    std::shared_ptr<ImageBuffer> makeSibling(uint16_t width, uint16_t height,
                                             std::shared_ptr<FileBackedFactoryNSData> storage) const override;
    template <class Wanted> Wanted* rowOf(size_t row, size_t col) const {
        if constexpr (std::is_same_v<Wanted, Sample>)
            return reinterpret_cast<Wanted*>(pixelAddress(row, col));
        else
            return nullptr;
    }
};

extern template class ImageBufferOf<uint16_t>;
extern template class ImageBufferOf<float>;
