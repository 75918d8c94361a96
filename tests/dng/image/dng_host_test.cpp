/*
 * Tests area-task tiling and execution, tile iteration, dng_host size validation and defaults, and
 * the mutex and condition variable wrappers. RecordingTask stores the thread count and tile size
 * it receives in Start, each tile passed to ProcessArea, and whether Finish ran; it can also throw
 * at a chosen tile. CountingSniffer cancels on a chosen Sniff call. ExpectPartition checks a
 * recorded tile list against its area. The tests call ChooseTileSize, RunAreaTask and
 * PerformAreaTask directly with these objects.
 */
#include "dng/foundation/dng_abort_sniffer.h"
#include "dng/foundation/dng_area_task.h"
#include "dng/foundation/dng_memory.h"
#include "dng/foundation/dng_mutex.h"
#include "dng/image/dng_host.h"
#include "platform/ConcurrentQueue.h"

#include "tests/dng/DngErrorMatchers.h"

#include <chrono>
#include <memory>
#include <vector>

namespace {
// fMaxTileSize caps the tile size ChooseTileSize may pick, and fUnitCell is the granule its sizes
// are aligned to.
class RecordingTask : public dng_area_task {
  public:
    RecordingTask(dng_point limit = dng_point(256, 256), dng_point granule = dng_point(1, 1)) {
        fMaxTileSize = limit;
        fUnitCell = granule;
    }
    void Start(uint32_t threads, const dng_rect&, const dng_point& size, dng_memory_allocator*,
               dng_abort_sniffer*) override {
        startThreads = threads;
        tileSize = size;
    }
    void ProcessArea(uint32_t thread, const dng_rect& tile, dng_abort_sniffer*) override {
        // Every run here uses one worker, so every tile must arrive on thread 0.
        EXPECT_EQ(thread, 0u);
        tiles.push_back(tile);
        // failAt counts tiles from 1, and 0 disables it. Throwing from ProcessArea lets a test
        // check that the run stops and Finish is skipped.
        if (failAt && tiles.size() == failAt) ThrowBadFormat();
    }
    void Finish(uint32_t) override { finished = true; }

    std::vector<dng_rect> tiles;
    dng_point tileSize;
    uint32_t startThreads = 0;
    std::size_t failAt = 0;
    bool finished = false;
};

class CountingSniffer : public dng_abort_sniffer {
  public:
    void Sniff() override {
        // calls counts from 1. With stopAt at -1 the comparison never matches, so the sniffer
        // never cancels.
        if (++calls == stopAt) Throw_dng_error(dng_error_user_canceled);
    }
    int calls = 0;
    int stopAt = -1;
};

// Checks that the tiles cover the area exactly once, in row-major order.
void ExpectPartition(const std::vector<dng_rect>& tiles, const dng_rect& area) {
    // One counter per pixel, indexed relative to the area's top-left corner so that negative
    // coordinates still map into the vector.
    std::vector<int> hits(std::size_t(area.W()) * area.H(), 0);
    for (const dng_rect& t : tiles) {
        // The intersection equals the tile only when the tile lies wholly inside the area.
        ASSERT_EQ(t & area, t) << "tile outside the area";
        for (int32_t r = t.t; r < t.b; ++r)
            for (int32_t c = t.l; c < t.r; ++c)
                ++hits[std::size_t(r - area.t) * area.W() + (c - area.l)];
    }
    for (int h : hits)
        ASSERT_EQ(h, 1);
    // Row-major means each tile starts on a later row, or on the same row further right.
    for (std::size_t i = 1; i < tiles.size(); ++i) {
        const dng_rect& a = tiles[i - 1];
        const dng_rect& b = tiles[i];
        EXPECT_TRUE(b.t > a.t || (b.t == a.t && b.l > a.l)) << "not row-major at tile " << i;
    }
}
} // namespace

TEST(DngAreaTask, TilesPartitionTheAreaInRowMajorOrder) {
    // Cases are an area that needs many tiles, a 300 by 257 area with a negative top edge, and a
    // single pixel.
    const dng_rect areas[] = {dng_rect(0, 0, 1000, 1000), dng_rect(-7, 13, 293, 270), dng_rect(5, 5, 6, 6)};
    for (const dng_rect& area : areas) {
        RecordingTask task;
        dng_host host;
        // One worker takes the tiles in order; several share them out.
        host.SetAreaTaskThreadCount(1);
        host.PerformAreaTask(task, area);
        EXPECT_EQ(task.startThreads, 1u);
        EXPECT_TRUE(task.finished);
        ExpectPartition(task.tiles, area);
    }
}

TEST(DngAreaTask, ChooseTileSizeCases) {
    struct Case {
        dng_rect area;
        dng_point limit, granule, expected;
    };
    // The tile count per side is the area divided by the limit, rounded up, and the area is then
    // split evenly. For example, 1000 needs 4 tiles of 250, and 257 needs 2 tiles of 128.5, which
    // rounds up to 129. An area within the limit is one tile. Sizes then move to a multiple of the
    // granule: 7 with granule 2 becomes 8, and 200 with granule 3 becomes 201. With limit 100 and
    // granule 16, 100 becomes 96 and stays under the limit.
    const Case cases[] = {
        {dng_rect(1000u, 1000u), {256, 256}, {1, 1}, {250, 250}},
        {dng_rect(300u, 257u), {256, 256}, {1, 1}, {150, 129}},
        {dng_rect(100u, 40u), {256, 256}, {1, 1}, {100, 40}},
        {dng_rect(7u, 7u), {256, 256}, {2, 2}, {8, 8}},
        {dng_rect(600u, 600u), {256, 256}, {3, 5}, {201, 200}},
        {dng_rect(600u, 600u), {100, 100}, {16, 16}, {96, 96}},
    };
    for (const auto& c : cases) {
        RecordingTask task(c.limit, c.granule);
        EXPECT_EQ(ChooseTileSize(task, c.area), c.expected) << c.area.H() << "x" << c.area.W();
    }
}

TEST(DngAreaTask, ErrorsStopTheRunBeforeFinish) {
    RecordingTask task;
    // The second tile throws, so two tiles are recorded and Finish never runs.
    task.failAt = 2;
    EXPECT_DNG_ERROR(RunAreaTask(task, dng_rect(600u, 600u), nullptr, nullptr, nullptr),
                     dng_error_bad_format);
    EXPECT_EQ(task.tiles.size(), 2u);
    EXPECT_FALSE(task.finished);

    RecordingTask sniffed;
    CountingSniffer sniffer;
    // The third Sniff call cancels the run after two tiles, which shows that Sniff is called once
    // before each tile.
    sniffer.stopAt = 3;
    EXPECT_DNG_ERROR(RunAreaTask(sniffed, dng_rect(600u, 600u), nullptr, &sniffer, nullptr),
                     dng_error_user_canceled);
    EXPECT_EQ(sniffed.tiles.size(), 2u) << "the sniffer runs before each tile";
}

TEST(DngTileIterator, BandsAnchoredAtTheArea) {
    // 4 by 4 tiles are laid from the area's own top-left corner, so rows 5 to 13 split at row 9
    // into two tiles. An area with no rows yields no tile.
    dng_tile_iterator bands(dng_point(4, 4), dng_rect(5, 0, 13, 4));
    dng_rect tile;
    ASSERT_TRUE(bands.GetOneTile(tile));
    EXPECT_EQ(tile, dng_rect(5, 0, 9, 4));
    ASSERT_TRUE(bands.GetOneTile(tile));
    EXPECT_EQ(tile, dng_rect(9, 0, 13, 4));
    EXPECT_FALSE(bands.GetOneTile(tile));

    dng_tile_iterator empty(dng_point(4, 4), dng_rect(5, 5, 5, 9));
    EXPECT_FALSE(empty.GetOneTile(tile));

    // A grid that starts away from the area: cells stay aligned with the grid.
    dng_tile_iterator grid(dng_rect(0, 0, 10, 10), dng_rect(-5, 3, 12, 8));
    std::vector<dng_rect> tiles;
    while (grid.GetOneTile(tile))
        tiles.push_back(tile);
    // Grid cells are 10 rows tall from row 0, so the area's rows -5 to 12 split at 0 and 10 into
    // three tiles.
    const std::vector<dng_rect> expected = {dng_rect(-5, 3, 0, 8), dng_rect(0, 3, 10, 8),
                                            dng_rect(10, 3, 12, 8)};
    EXPECT_EQ(tiles, expected);
}

TEST(DngHost, SizesAndSettings) {
    struct Case {
        uint32_t minimum, preferred, maximum;
        uint32_t expectMinimum, expectPreferred, expectMaximum;
    };
    // A zero minimum is derived from the preferred size: 1024 gives 980 and 5000 gives 4352, but
    // 300 stays 300. A preferred size above a nonzero maximum is lowered to it. A zero preferred
    // size takes the maximum. A minimum above the preferred size is lowered to it. All-zero input
    // stays zero.
    const Case cases[] = {
        {0, 0, 0, 0, 0, 0},
        {0, 1024, 0, 980, 1024, 0},
        {0, 2048, 500, 490, 500, 500},
        {0, 0, 3000, 2560, 3000, 3000},
        {0, 5000, 0, 4352, 5000, 0},
        {0, 300, 0, 300, 300, 0},
        {2000, 1000, 0, 1000, 1000, 0},
        {100, 1024, 0, 100, 1024, 0},
    };
    for (const auto& c : cases) {
        dng_host host;
        host.SetMinimumSize(c.minimum);
        host.SetPreferredSize(c.preferred);
        host.SetMaximumSize(c.maximum);
        host.ValidateSizes();
        EXPECT_EQ(host.MinimumSize(), c.expectMinimum) << c.minimum << "/" << c.preferred << "/" << c.maximum;
        EXPECT_EQ(host.PreferredSize(), c.expectPreferred);
        EXPECT_EQ(host.MaximumSize(), c.expectMaximum);
    }

    dng_host host;
    // Out-of-memory and user cancellation count as transient, while end of file does not.
    EXPECT_TRUE(host.IsTransientCode(dng_error_memory));
    EXPECT_TRUE(host.IsTransientCode(dng_error_user_canceled));
    EXPECT_FALSE(host.IsTransientCode(dng_error_end_of_file));
    EXPECT_EQ(&host.Allocator(), &gDefaultDNGMemoryAllocator);
    // By default the thread count follows the shared queue's concurrency, and setting it overrides
    // that.
    EXPECT_EQ(host.AreaTaskThreadCount(), uint32_t(platform::ConcurrentQueue::shared().concurrency()));
    host.SetAreaTaskThreadCount(1);
    EXPECT_EQ(host.AreaTaskThreadCount(), 1u);
    EXPECT_EQ(host.CropFactor(), 1.0);
    EXPECT_EQ(host.SaveDNGVersion(), 0u);
    // Allocate hands the block to the caller, and unique_ptr frees it.
    std::unique_ptr<dng_memory_block> block(host.Allocate(64));
    EXPECT_EQ(block->LogicalSize(), 64u);
}

TEST(DngMutex, RecursiveAndTimedWait) {
    dng_mutex mutex("test", 1);
    {
        // Locking twice on one thread must not block, and a lock made from a null pointer must be
        // accepted.
        dng_scoped_mutex_lock outer(mutex);
        dng_scoped_mutex_lock inner(&mutex);
        dng_scoped_mutex_lock none(nullptr);
    }
    dng_condition_variable condition;
    dng_scoped_mutex_lock lock(mutex);
    const auto start = std::chrono::steady_clock::now();
    // With no signal, Wait returns false after its 0.2 second timeout. The 150 ms bound allows for
    // clock slack while still proving that it waited.
    EXPECT_FALSE(condition.Wait(mutex, 0.2));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(150)) << "it really waited";
    condition.Broadcast();
    // With no priority raised, the manager reports low as its minimum.
    EXPECT_EQ(gDNGPriorityManager().MinimumPriority(), dng_priority_low);
}
