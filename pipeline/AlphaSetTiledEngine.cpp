/*
 * Sets the alpha sample of each pixel in the tile to 65535 in the destination's 16-bit rows; the
 * source is ignored.
 */
#include "pipeline/AlphaSetTiledEngine.h"

void AlphaSetTiledEngine::processTile(int32_t colStart, int32_t colEnd, int32_t rowStart, int32_t rowEnd,
                                      ImageBuffer*, ImageBuffer* dest, int32_t) {
    if (!dest) return;
    for (int32_t row = rowStart; row < rowEnd; ++row) {
        uint16_t* p = dest->bufferU16ForRow(size_t(row));
        // Four samples a pixel, alpha last: column 10's alpha is p[43].
        for (int32_t col = colStart; col < colEnd; ++col)
            p[4 * col + 3] = 65535;
    }
}
