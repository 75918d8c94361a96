/*
 * Copies the tile through copyTile; nothing happens when either buffer is null or both are the
 * same buffer.
 */
#include "pipeline/CopyTiledEngine.h"

void CopyTiledEngine::processTile(int32_t colStart, int32_t colEnd, int32_t rowStart, int32_t rowEnd,
                                  ImageBuffer* src, ImageBuffer* dest, int32_t) {
    if (src && dest && src != dest) copyTile(colStart, colEnd, rowStart, rowEnd, src, dest);
}
