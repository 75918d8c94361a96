/*
 * Splits an area into tiles and runs a task over them, either on the calling thread or across
 * workers of a shared queue. Tiles come from nesting the task's three repeat patterns, pattern 3
 * outermost, then cutting each pattern-1 cell into tiles of the size ChooseTileSize picks. Both
 * runners call Start, then ProcessArea for each tile, then Finish. The threaded runner first lists
 * every tile in single-thread order and lets workers claim them through an atomic counter.
 */
#include "dng/foundation/dng_area_task.h"

#include "dng/foundation/dng_abort_sniffer.h"
#include "dng/foundation/dng_exceptions.h"
#include "dng/foundation/dng_safe_arithmetic.h"

#include "platform/ConcurrentQueue.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <vector>

namespace {
// An empty pattern means no repeating structure, so the whole area acts as one cell.
dng_rect PatternOrArea(const dng_rect& pattern, const dng_rect& area) {
    return pattern.IsEmpty() ? area : pattern;
}

// The size of each of `count` near-equal pieces of `extent`, at most `limit` long.
uint32_t EvenPiece(uint32_t extent, int32_t limit) {
    // Example: extent 1000 with limit 256 gives maxPiece 256, 4 pieces and a piece of 250, instead
    // of three of 256 and one of 232. A limit of 0 or less makes pieces of 1, and an extent of 0
    // gives 0.
    const uint32_t maxPiece = std::max<uint32_t>(1, std::min<int64_t>(extent, std::max(limit, 0)));
    const uint32_t pieces = std::max<uint32_t>(1, SafeUint32DivideUp(extent, maxPiece));
    return SafeUint32DivideUp(extent, pieces);
}

int32_t RoundUpToGranule(uint32_t size, int32_t granule) {
    // A granule of 0 or 1 means no rounding; the rounded size is capped at INT32_MAX so the cast
    // to int32_t keeps its value.
    if (granule <= 1) return int32_t(size);
    uint32_t rounded;
    if (!RoundUpUint32ToMultiple(size, uint32_t(granule), &rounded)) ThrowOverflow();
    return int32_t(std::min<uint32_t>(rounded, INT32_MAX));
}
} // namespace

dng_area_task::dng_area_task(const char* name) { fName.Set(name); }

void dng_area_task::Start(uint32_t, const dng_rect&, const dng_point&, dng_memory_allocator*,
                          dng_abort_sniffer*) {}

void dng_area_task::Finish(uint32_t) {}

std::unique_ptr<dng_tile_iterator> dng_area_task::MakeAreaIterator(uint32_t, const dng_rect& pattern,
                                                                   const dng_rect& area) {
    return dng_guard_allocation([&] { return std::make_unique<dng_tile_iterator>(pattern, area); });
}

std::unique_ptr<dng_tile_iterator> dng_area_task::MakeTileIterator(uint32_t, const dng_point& tileSize,
                                                                   const dng_rect& area) {
    return dng_guard_allocation([&] { return std::make_unique<dng_tile_iterator>(tileSize, area); });
}

dng_point ChooseTileSize(const dng_area_task& task, const dng_rect& area) {
    const dng_rect patterns[3] = {PatternOrArea(task.RepeatPattern1(), area),
                                  PatternOrArea(task.RepeatPattern2(), area),
                                  PatternOrArea(task.RepeatPattern3(), area)};
    uint32_t width = patterns[0].Width();
    uint32_t height = patterns[0].Height();
    for (const dng_rect& pattern : patterns) {
        width = std::min(width, pattern.Width());
        height = std::min(height, pattern.Height());
    }

    const dng_point limit = task.TileSizeLimit();
    const dng_point granule = task.TileGranule();
    int32_t tileWidth = RoundUpToGranule(EvenPiece(width, limit.h), granule.h);
    int32_t tileHeight = RoundUpToGranule(EvenPiece(height, limit.v), granule.v);
    // Rounding up to the granule can overshoot the limit; the fallback is the largest multiple of
    // the granule within the limit, for example 255 for limit 256 and granule 3.
    if (tileHeight > limit.v) tileHeight = limit.v - (granule.v > 0 ? limit.v % granule.v : 0);
    if (tileWidth > limit.h) tileWidth = limit.h - (granule.h > 0 ? limit.h % granule.h : 0);
    return dng_point(tileHeight, tileWidth);
}

void dng_area_task::ProcessOnThread(uint32_t threadIndex, const dng_rect& area, const dng_point& tileSize,
                                    dng_abort_sniffer* sniffer, dng_area_task_progress* progress) {
    const dng_rect pattern1 = PatternOrArea(RepeatPattern1(), area);
    const dng_rect pattern2 = PatternOrArea(RepeatPattern2(), area);
    const dng_rect pattern3 = PatternOrArea(RepeatPattern3(), area);
    dng_rect r3, r2, r1, tile;
    // Works from the coarsest pattern inward, and the iterator factories are virtual, so a
    // subclass may change how each level is walked.
    for (auto it3 = MakeAreaIterator(threadIndex, pattern3, area); it3->GetOneTile(r3);)
        for (auto it2 = MakeAreaIterator(threadIndex, pattern2, r3); it2->GetOneTile(r2);)
            for (auto it1 = MakeAreaIterator(threadIndex, pattern1, r2); it1->GetOneTile(r1);)
                for (auto tiles = MakeTileIterator(threadIndex, tileSize, r1); tiles->GetOneTile(tile);) {
                    // The sniffer is checked before every tile, so a throw from it stops the work
                    // between tiles and leaves this function.
                    dng_abort_sniffer::SniffForAbort(sniffer);
                    ProcessArea(threadIndex, tile, sniffer);
                    if (progress) progress->FinishedTile(tile);
                }
}

void RunAreaTask(dng_area_task& task, const dng_rect& area, dng_memory_allocator* allocator,
                 dng_abort_sniffer* sniffer, dng_area_task_progress* progress) {
    const dng_point tileSize = ChooseTileSize(task, area);
    task.Start(1, area, tileSize, allocator, sniffer);
    task.ProcessOnThread(0, area, tileSize, sniffer, progress);
    task.Finish(1);
}

void RunAreaTaskThreaded(dng_area_task& task, const dng_rect& area, uint32_t threads,
                         dng_memory_allocator* allocator, dng_abort_sniffer* sniffer,
                         dng_area_task_progress* progress) {
    // With one thread or an empty area, the single-thread runner does the work and calls Start and
    // Finish with a count of 1.
    if (threads <= 1 || area.IsEmpty()) {
        RunAreaTask(task, area, allocator, sniffer, progress);
        return;
    }
    const dng_point tileSize = ChooseTileSize(task, area);
    // The tiles in the order one thread would take them; workers share them out.
    std::vector<dng_rect> tiles;
    const dng_rect pattern1 = PatternOrArea(task.RepeatPattern1(), area);
    const dng_rect pattern2 = PatternOrArea(task.RepeatPattern2(), area);
    const dng_rect pattern3 = PatternOrArea(task.RepeatPattern3(), area);
    dng_rect r3, r2, r1, tile;
    // Thread index 0 is used for every iterator here, because the list is built once before any
    // worker starts.
    for (auto it3 = task.MakeAreaIterator(0, pattern3, area); it3->GetOneTile(r3);)
        for (auto it2 = task.MakeAreaIterator(0, pattern2, r3); it2->GetOneTile(r2);)
            for (auto it1 = task.MakeAreaIterator(0, pattern1, r2); it1->GetOneTile(r1);)
                for (auto it = task.MakeTileIterator(0, tileSize, r1); it->GetOneTile(tile);)
                    dng_guard_allocation([&] { tiles.push_back(tile); });
    // There are never more workers than tiles. If that leaves one, the single-thread path walks
    // the area again and also reports progress, which the worker loop does not.
    threads = uint32_t(std::min<size_t>(threads, tiles.size()));
    if (threads <= 1) {
        RunAreaTask(task, area, allocator, sniffer, progress);
        return;
    }
    task.Start(threads, area, tileSize, allocator, sniffer);
    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false};
    std::exception_ptr error;
    std::mutex errorLock;
    platform::ConcurrentQueue::shared().apply(threads, [&](size_t threadIndex) {
        try {
            // Each claim takes the next index from the shared counter, so no tile goes to two
            // workers; after a failure, others stop at their next claim.
            for (size_t i = next++; i < tiles.size() && !failed; i = next++) {
                dng_abort_sniffer::SniffForAbort(sniffer);
                task.ProcessArea(uint32_t(threadIndex), tiles[i], sniffer);
            }
        } catch (...) {
            std::lock_guard<std::mutex> lock(errorLock);
            // Only the first exception is kept, and the flag makes the other workers stop taking
            // tiles.
            if (!error) error = std::current_exception();
            failed = true;
        }
    });
    // The error is rethrown only after apply returns, and then Finish is never called.
    if (error) std::rethrow_exception(error);
    task.Finish(threads);
}
