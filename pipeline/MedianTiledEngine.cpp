/*
 * Filters one colour channel, chosen per instance, by replacing it with green plus the median of
 * its difference from green over each 3 x 3 neighbourhood. The artifact-filter setting picks the
 * pass count. The first pass stages the tile and its border band into the destination. After that,
 * passes move the result between the colour and the alpha sample, which serves as scratch space.
 * With no passes, a tile is only copied.
 */
#include "pipeline/MedianTiledEngine.h"

#include <cstdio>
#include <utility>

#include "pipeline/StageParameters.h"
#include "pipeline/TileArea.h"

namespace {

// The fourth sample of each four-sample pixel, used as scratch between passes.
constexpr int32_t kAlpha = 3;

// A fixed sequence of compare-and-swap steps that leaves the median of the nine values at index 4;
// it reorders the caller's array.
int32_t medianOfNine(int32_t* p) {
    static constexpr std::pair<int, int> kSteps[] = {{1, 2}, {4, 5}, {7, 8}, {0, 1}, {3, 4}, {6, 7}, {1, 2},
                                                     {4, 5}, {7, 8}, {0, 3}, {5, 8}, {4, 7}, {3, 6}, {1, 4},
                                                     {2, 5}, {4, 7}, {4, 2}, {6, 4}, {4, 2}};
    for (const auto& [a, b] : kSteps)
        if (p[a] > p[b]) std::swap(p[a], p[b]);
    return p[4];
}

} // namespace

std::string MedianTiledEngine::engineName() const {
    // The colour index is appended, so instances that filter different colours get different
    // names.
    return TiledStage::engineName() + "_" + std::to_string(colorToProcess_);
}

void MedianTiledEngine::takeParameters(const platform::Dictionary& parameters) {
    static constexpr int32_t kPasses[] = {0, 2, 4, 6, 6, 6, 6};
    const auto n = int32_t(6.0f * stages::floatSetting(parameters, settings::ArtifactFilter));
    // The setting is scaled and truncated to 0 to 6: n 1 gives 2 passes, n 2 gives 4, n 3 and up
    // give 6, and n 0 gives none.
    medianFilterPasses_ = n >= 1 && n <= 6 ? kPasses[n] : 0;
    // Without filtering, one pass still runs, so tiles are copied.
    setNumberOfPasses(medianFilterPasses_ >= 2 ? medianFilterPasses_ : 1);
    markAllDirty();
    setEdgesDone(false);
}

// Neighbouring tiles run at once, so a pass never reads a sample that the same pass writes:
// passes alternate between filtering the colour into alpha and alpha back into the colour.
// The pass count is even, so the colour holds the last pass's result.
void MedianTiledEngine::processTile(int32_t colStart, int32_t colEnd, int32_t rowStart, int32_t rowEnd,
                                    ImageBuffer* src, ImageBuffer* dest, int32_t pass) {
    if (!dest) return;
    // Only the first pass reads the source; later passes read what earlier passes left in the
    // destination.
    const ImageBuffer& input = (pass == 0 && src) ? *src : *dest;
    if (medianFilterPasses_ == 0) {
        if (src && src != dest) {
            const auto all = stages::withBorderBand({colStart, colEnd, rowStart, rowEnd}, *dest,
                                                    horizontalBorder(), verticalBorder());
            copyTile(all.colStart, all.colEnd, all.rowStart, all.rowEnd, src, dest);
        }
        return;
    }
    if (pass == 0) stage(colStart, colEnd, rowStart, rowEnd, input, *dest);
    const bool intoAlpha = pass % 2 == 0;
    filter(colStart, colEnd, rowStart, rowEnd, input, intoAlpha ? colorToProcess_ : kAlpha, *dest,
           intoAlpha ? kAlpha : colorToProcess_);
}

// Copies the tile (and its share of the border band) and gives the unfiltered band pixels
// their colour in alpha too, since later passes read the band from either.
void MedianTiledEngine::stage(int32_t colStart, int32_t colEnd, int32_t rowStart, int32_t rowEnd,
                              const ImageBuffer& src, ImageBuffer& dest) const {
    const stages::TileArea own{colStart, colEnd, rowStart, rowEnd};
    const auto all = stages::withBorderBand(own, dest, horizontalBorder(), verticalBorder());
    for (int32_t row = all.rowStart; row < all.rowEnd; ++row) {
        const uint16_t* in = src.bufferU16ForRow(size_t(row));
        uint16_t* out = dest.bufferU16ForRow(size_t(row));
        for (int32_t col = all.colStart; col < all.colEnd; ++col) {
            const uint16_t* p = in + 4 * col;
            uint16_t* q = out + 4 * col;
            // Skips the copy when the source and destination are the same buffer.
            if (p != q) q[0] = p[0], q[1] = p[1], q[2] = p[2];
            // Pixels inside the tile get their alpha from the first pass's filter instead.
            if (!own.contains(col, row)) q[kAlpha] = p[colorToProcess_];
        }
    }
}

void MedianTiledEngine::filter(int32_t colStart, int32_t colEnd, int32_t rowStart, int32_t rowEnd,
                               const ImageBuffer& input, int32_t readChannel, ImageBuffer& dest,
                               int32_t writeChannel) {
    // Cancellation is checked once per row, so the rest of the tile is left unfiltered.
    for (int32_t row = rowStart; row < rowEnd && !isCanceled(); ++row) {
        const uint16_t* lines[3] = {input.bufferU16ForRow(size_t(row - 1)),
                                    input.bufferU16ForRow(size_t(row)),
                                    input.bufferU16ForRow(size_t(row + 1))};
        uint16_t* out = dest.bufferU16ForRow(size_t(row));
        for (int32_t col = colStart; col < colEnd; ++col) {
            int32_t diffs[9];
            int k = 0;
            for (const uint16_t* line : lines)
                for (int32_t dx = -1; dx <= 1; ++dx) {
                    const uint16_t* p = line + 4 * (col + dx);
                    diffs[k++] = int32_t(p[readChannel]) - int32_t(p[1]);
                }
            // Green plus the median difference: eight differences of 5 and one of 100 give 5, so a
            // single outlier is dropped.
            out[4 * col + writeChannel] = stages::clampU16(
                int64_t(input.bufferU16ForRow(size_t(row))[4 * col + 1]) + medianOfNine(diffs));
        }
    }
}
