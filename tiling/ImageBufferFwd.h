#pragma once
// The two kinds of image buffer, for headers that only name them.
#include <cstdint>

template <class Sample> class ImageBufferOf;
using ImageBufferU16 = ImageBufferOf<uint16_t>;
using ImageBufferF32 = ImageBufferOf<float>;
