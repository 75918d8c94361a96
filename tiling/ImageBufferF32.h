#pragma once
// Buffers of float samples: 16 bytes a pixel.
#include "tiling/ImageBufferOf.h"
