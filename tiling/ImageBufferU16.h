#pragma once
// Buffers of 16-bit samples: 8 bytes a pixel.
#include "tiling/ImageBufferOf.h"
