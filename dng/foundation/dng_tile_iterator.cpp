/*
 * Splits an area into grid cells. Initialize turns the area's edges into inclusive ranges of cell
 * indices by floor division. GetOneTile then walks each row left to right, clipping the edge cells
 * to the area. An empty area leaves the ranges at 0..-1, so GetOneTile returns false at once.
 */
#include "dng/foundation/dng_tile_iterator.h"

#include "dng/foundation/dng_exceptions.h"

#include <algorithm>

namespace {
// Floor division, so areas above or left of the grid origin still find their cells.
int64_t FloorDiv(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
} // namespace

dng_tile_iterator::dng_tile_iterator(const dng_point& tileSize, const dng_rect& area) {
    if (area.IsEmpty()) return;
    dng_rect grid = area;
    // The grid is one cell anchored at the area's top-left, with its edges summed in 64 bits and
    // capped at the area's own edges.
    grid.b = int32_t(std::min<int64_t>(int64_t(area.t) + tileSize.v, area.b));
    grid.r = int32_t(std::min<int64_t>(int64_t(area.l) + tileSize.h, area.r));
    Initialize(grid, area);
}

dng_tile_iterator::dng_tile_iterator(const dng_rect& grid, const dng_rect& area) { Initialize(grid, area); }

void dng_tile_iterator::Initialize(const dng_rect& grid, const dng_rect& area) {
    fArea = area;
    if (area.IsEmpty()) return;
    if (grid.IsEmpty()) ThrowProgramError();
    fTileWidth = grid.Width();
    fTileHeight = grid.Height();
    fLeftPage = FloorDiv(int64_t(area.l) - grid.l, fTileWidth);
    // r is exclusive, so r - 1 names the last column: grid l 0, width 4, area l 2, r 10 gives
    // pages 0 to 2.
    fRightPage = FloorDiv(int64_t(area.r) - 1 - grid.l, fTileWidth);
    fTopPage = FloorDiv(int64_t(area.t) - grid.t, fTileHeight);
    fBottomPage = FloorDiv(int64_t(area.b) - 1 - grid.t, fTileHeight);
    fHorizontalPage = fLeftPage;
    fVerticalPage = fTopPage;
    fTileLeft = grid.l + fTileWidth * fLeftPage;
    fTileTop = grid.t + fTileHeight * fTopPage;
    fRowLeft = fTileLeft;
}

bool dng_tile_iterator::GetOneTile(dng_rect& tile) {
    if (fVerticalPage > fBottomPage) return false;
    tile.t = fVerticalPage == fTopPage ? fArea.t : int32_t(fTileTop);
    tile.b = fVerticalPage == fBottomPage ? fArea.b : int32_t(fTileTop + fTileHeight);
    tile.l = fHorizontalPage == fLeftPage ? fArea.l : int32_t(fTileLeft);
    tile.r = fHorizontalPage == fRightPage ? fArea.r : int32_t(fTileLeft + fTileWidth);
    // At the last column the walk moves down one row and restarts at fRowLeft.
    if (fHorizontalPage < fRightPage) {
        ++fHorizontalPage;
        fTileLeft += fTileWidth;
    } else {
        ++fVerticalPage;
        fTileTop += fTileHeight;
        fHorizontalPage = fLeftPage;
        fTileLeft = fRowLeft;
    }
    return true;
}
