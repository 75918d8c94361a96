/*
 * Takes the artifact-filter setting to choose a pass count, then, tile by tile, replaces red and
 * blue with green plus the 5 x 5 mean of their difference from green, sweeping rows in order.
 */
#include "pipeline/MeanTiledEngine.h"

#include "pipeline/StageParameters.h"
#include "pipeline/TileArea.h"

void MeanTiledEngine::takeParameters(const platform::Dictionary& parameters) {
    // The setting is scaled to 0 to 6 and truncated: 0.75 gives n 4, so 2 passes; n 5 gives 4, n 6
    // gives 6, and any lower n gives none.
    const auto n = int32_t(6.0f * stages::floatSetting(parameters, settings::ArtifactFilter));
    numberOfFilterPasses_ = n >= 4 && n <= 6 ? 2 * n - 6 : 0;
    // Tiles and edges are marked for redoing, so the new pass count applies on the next run.
    markAllDirty();
    setEdgesDone(false);
}

std::shared_ptr<TileProcess> MeanTiledEngine::runProcessToCompletion(const TileRegion& region) {
    auto process = TiledEngine::runProcessToCompletion(region);
    if (process && process->buffer) process->buffer->setBufferOwner(this);
    return process;
}

// The mean works in place by design: pixels later in the sweep see the earlier results.
// A tile given a separate destination first takes the source's pixels.
void MeanTiledEngine::processTile(int32_t colStart, int32_t colEnd, int32_t rowStart, int32_t rowEnd,
                                  ImageBuffer* src, ImageBuffer* dest, int32_t) {
    if (!dest) return;
    if (src && src != dest) {
        const auto all = stages::withBorderBand({colStart, colEnd, rowStart, rowEnd}, *dest,
                                                horizontalBorder(), verticalBorder());
        copyTile(all.colStart, all.colEnd, all.rowStart, all.rowEnd, src, dest);
    }
    for (int32_t pass = 0; pass < numberOfFilterPasses_; ++pass)
        for (const int32_t channel : {0, 2})
            for (int32_t row = rowStart; row < rowEnd; ++row)
                for (int32_t col = colStart; col < colEnd; ++col) {
                    int64_t sum = 0;
                    // Reads two pixels on every side, so the tile needs a border of at least two;
                    // each pixel has four samples, with green at index 1.
                    for (int32_t dy = -2; dy <= 2; ++dy) {
                        const uint16_t* line = dest->bufferU16ForRow(size_t(row + dy));
                        for (int32_t dx = -2; dx <= 2; ++dx) {
                            const uint16_t* p = line + 4 * (col + dx);
                            sum += int64_t(p[channel]) - int64_t(p[1]);
                        }
                    }
                    uint16_t* p = dest->bufferU16ForRow(size_t(row)) + 4 * col;
                    // The division truncates toward zero: 25 differences of 10 sum to 250 and set
                    // the channel to green plus 10.
                    p[channel] = stages::clampU16(int64_t(p[1]) + sum / 25);
                }
}
