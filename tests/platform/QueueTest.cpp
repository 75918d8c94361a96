/*
 * Tests of the platform's queues. A concurrent queue has a fixed number of workers, and its
 * dispatch groups and apply are expected to finish their own work on the waiting thread. The tests
 * also cover row chunking, a serial queue's order and nested sync, a main queue that is drained by
 * hand with a wake handler, and stopProcessThreads, which must wait out work that queues more
 * work. Several tests fill every worker first, so that progress can only come from the thread that
 * waits.
 */
#include "platform/ConcurrentQueue.h"
#include "platform/DispatchGroup.h"
#include "platform/MainQueue.h"
#include "platform/ParallelRows.h"
#include "platform/ProcessThreads.h"
#include "platform/SerialQueue.h"
#include "tests/support/OccupiedPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace platform;
using namespace std::chrono_literals;

// Thirty-two outer tasks on eight workers all end up blocked in inner.wait; if a wait only slept,
// the inner and innermost tasks queued behind them could never start.
TEST(ConcurrentQueue, TasksWaitingOnGroupsCannotStarveTheWorkers) {
    // Every worker blocks in an outer task waiting on inner tasks; only a wait that runs
    // other tasks gets through.
    ConcurrentQueue queue(8);
    std::atomic<int> leaves{0};
    DispatchGroup outer(queue);
    for (int i = 0; i < 32; ++i)
        outer.async([&] {
            DispatchGroup inner(queue);
            for (int j = 0; j < 16; ++j)
                inner.async([&] {
                    DispatchGroup innermost(queue);
                    for (int k = 0; k < 4; ++k)
                        innermost.async([&] { ++leaves; });
                    innermost.wait();
                });
            inner.wait();
            queue.apply(8, [&](size_t) { ++leaves; });
        });
    outer.wait();
    // Each outer task adds 16 × 4 = 64 innermost leaves plus 8 from apply, so 72; times 32 outer
    // tasks gives 2304.
    EXPECT_EQ(leaves.load(), 32 * (16 * 4 + 8));
}

// With every worker taken, a waiter finishes its own group alone, and never runs a task
// queued by someone else: that task might want a lock the waiter's caller holds.
TEST(ConcurrentQueue, AWaitRunsOnlyItsOwnTasks) {
    ConcurrentQueue queue(4);
    const auto waiter = std::this_thread::get_id();
    std::atomic<int> foreignHere{0}, foreignRan{0}, own{0};
    {
        // The test depends on busy keeping every worker occupied until the block ends, so the
        // group's sixteen tasks and apply's sixteen indices can only run on this thread.
        testsupport::OccupiedPool busy(queue);
        for (int i = 0; i < 8; ++i)
            queue.async([&] {
                foreignHere += std::this_thread::get_id() == waiter;
                ++foreignRan;
            });
        DispatchGroup group(queue);
        for (int i = 0; i < 16; ++i)
            group.async([&] { ++own; });
        group.wait();
        EXPECT_EQ(own.load(), 16);
        queue.apply(16, [&](size_t) { ++own; });
        EXPECT_EQ(own.load(), 32);
        // None of the eight foreign tasks ran while the workers were held, so neither wait nor
        // apply picked them up here.
        EXPECT_EQ(foreignRan.load(), 0);
    }
    // Once busy releases the workers they take the foreign tasks; spin until all eight have run,
    // then check that none ran on the waiter's thread.
    while (foreignRan < 8)
        std::this_thread::yield();
    EXPECT_EQ(foreignHere.load(), 0);
}

TEST(ConcurrentQueue, ApplyRunsEveryIndexOnceAndPassesTheFirstExceptionOn) {
    ConcurrentQueue queue(8);
    // The vector is sized once at construction: atomics cannot be moved, so it could not grow
    // later.
    std::vector<std::atomic<int>> hits(1000);
    queue.apply(hits.size(), [&](size_t i) { ++hits[i]; });
    for (size_t i = 0; i < hits.size(); ++i)
        ASSERT_EQ(hits[i].load(), 1) << i;
    // A count of zero must call nothing; the FAIL inside would mark the test failed if it were
    // called.
    queue.apply(0, [](size_t) { FAIL(); });
    std::atomic<int> ran{0};
    EXPECT_THROW(queue.apply(100,
                             [&](size_t i) {
                                 ++ran;
                                 if (i == 50) throw std::runtime_error("index 50");
                             }),
                 std::runtime_error);
    // At least 51 calls, index 50's own included, must be counted before the exception reaches the
    // caller.
    EXPECT_GE(ran.load(), 51);
}

TEST(ParallelRows, CoverEveryRowOnceInChunksOfTheGrain) {
    // Row counts around the grain of 8: none, one, one short chunk, one full chunk, a full chunk
    // plus one row, and 1001 = 125 × 8 + 1, whose last chunk holds one row.
    for (size_t rows : {size_t(0), size_t(1), size_t(7), size_t(8), size_t(9), size_t(1001)}) {
        SCOPED_TRACE(rows);
        std::vector<std::atomic<int>> hits(rows);
        std::atomic<bool> chunkTooLong{false};
        parallelRows(rows, 8, [&](const RowRange& r) {
            // Only chunks longer than the grain are flagged; a shorter last chunk is allowed.
            chunkTooLong = chunkTooLong || r.size() > 8;
            for (size_t row = r.begin(); row != r.end(); ++row)
                ++hits[row];
        });
        EXPECT_FALSE(chunkTooLong);
        for (size_t i = 0; i < rows; ++i)
            ASSERT_EQ(hits[i].load(), 1) << i;
    }
}

// The queue's destructor must wait for all 200 counting tasks, even though an earlier task threw.
TEST(ConcurrentQueue, DestructionWaitsForAsyncTasksAndSurvivesThrowingOnes) {
    std::atomic<int> ran{0};
    {
        ConcurrentQueue queue(4);
        queue.async([] { throw std::runtime_error("a task failed"); });
        for (int i = 0; i < 200; ++i)
            queue.async([&] { ++ran; });
    }
    EXPECT_EQ(ran.load(), 200);
}

// Every task blocks on the shared future until release, so a notify that fired too early would see
// fewer than ten.
TEST(DispatchGroup, NotifyRunsOnceEveryTaskHasRun) {
    ConcurrentQueue queue(4);
    MainQueue main;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> finished{0};
    int finishedWhenNotified = -1;

    DispatchGroup group(queue);
    for (int i = 0; i < 10; ++i)
        group.async([&] {
            released.wait();
            ++finished;
        });
    group.notify(main, [&] { finishedWhenNotified = finished.load(); });
    // drain returns how many posts it ran; zero shows the notify was not posted while tasks were
    // still blocked.
    EXPECT_EQ(main.drain(), 0u);
    release.set_value();
    // runUntil keeps running main-queue posts until the predicate holds, giving up after 60
    // seconds.
    ASSERT_TRUE(main.runUntil([&] { return finishedWhenNotified >= 0; }, 60s));
    EXPECT_EQ(finishedWhenNotified, 10);

    bool emptyGroupNotified = false;
    DispatchGroup empty(queue);
    // A group with no tasks still posts its notify, which the next drain runs.
    empty.notify(main, [&] { emptyGroupNotified = true; });
    main.drain();
    EXPECT_TRUE(emptyGroupNotified);
}

TEST(SerialQueue, RunsTasksOneAtATimeInOrder) {
    SerialQueue queue("test.serial");
    std::vector<int> order;
    std::atomic<int> running{0};
    bool overlapped = false;
    for (int i = 0; i < 500; ++i)
        queue.async([&, i] {
            // order and overlapped are plain variables; they stay sound only because the queue
            // runs one task at a time, which running checks.
            overlapped |= ++running > 1;
            order.push_back(i);
            --running;
        });
    bool onQueue = false;
    // The sync is queued after the 500 asyncs, so by the time it returns they have all run;
    // isCurrent is true inside it and false back on the test thread.
    queue.sync([&] { onQueue = queue.isCurrent(); });
    EXPECT_TRUE(onQueue);
    EXPECT_FALSE(queue.isCurrent());
    EXPECT_FALSE(overlapped);
    ASSERT_EQ(order.size(), 500u);
    for (int i = 0; i < 500; ++i)
        ASSERT_EQ(order[size_t(i)], i);
}

TEST(SerialQueue, SyncFromItsOwnTaskRunsAtOnceAndPassesExceptionsBack) {
    SerialQueue queue;
    int steps = 0;
    queue.sync([&] {
        // A sync from the queue's own task runs at once; waiting behind itself would never end.
        queue.sync([&] { ++steps; });
        ++steps;
    });
    EXPECT_EQ(steps, 2);
    // The exception thrown inside the task comes back out of sync.
    EXPECT_THROW(queue.sync([] { throw std::runtime_error("x"); }), std::runtime_error);
}

TEST(SerialQueue, DestructionDrainsWhatIsQueued) {
    std::atomic<int> ran{0};
    {
        SerialQueue queue;
        // The first task sleeps, so the other hundred are still queued when the destructor starts.
        queue.async([] { std::this_thread::sleep_for(10ms); });
        for (int i = 0; i < 100; ++i)
            queue.async([&] { ++ran; });
    }
    EXPECT_EQ(ran.load(), 100);

    // The last owner let go inside one of the queue's own tasks.
    std::promise<void> done;
    {
        auto queue = std::make_shared<SerialQueue>();
        // The lambda's copy is the last owner once the block ends, so reset destroys the queue on
        // its own worker, and the task after it must still run.
        queue->async([queue]() mutable { queue.reset(); });
        queue->async([&] { done.set_value(); });
    }
    done.get_future().wait();
}

TEST(MainQueue, DrainRunsPostsInOrderIncludingThoseOfTasks) {
    MainQueue main;
    int wakes = 0;
    main.setWakeHandler([&] { ++wakes; });
    std::vector<int> order;
    main.async([&] {
        order.push_back(1);
        // A post made inside a task goes behind the one already queued, which gives the order 1,
        // 2, 3.
        main.async([&] { order.push_back(3); });
    });
    main.async([&] { order.push_back(2); });
    EXPECT_EQ(main.drain(), 3u);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    // The wake handler is called once per post: three posts, three wakes.
    EXPECT_EQ(wakes, 3);

    // With the handler cleared, a post from another thread still reaches runUntil, and wakes stays
    // at three.
    main.setWakeHandler(nullptr);
    std::thread poster([&] { main.async([&] { order.push_back(4); }); });
    EXPECT_TRUE(main.runUntil([&] { return order.size() == 4; }, 60s));
    poster.join();
    EXPECT_EQ(wakes, 3);
}

TEST(MainQueue, KnowsTheMainThread) {
    // The thread running the tests counts as the main thread.
    EXPECT_TRUE(MainQueue::isMainThread());
    bool elsewhere = true;
    std::thread([&] { elsewhere = MainQueue::isMainThread(); }).join();
    EXPECT_FALSE(elsewhere);
}

TEST(ProcessThreads, WorkQueuingWorkRunsOutThenNoWorkerIsLeft) {
    // A chain of tasks that crosses the shared queue, a serial queue and a queue of its own,
    // each step queued by the one before: stopping must wait for the last of them.
    const int others = stopProcessThreads(); // not ours: a sanitizer's, say
    ConcurrentQueue own(3);
    SerialQueue serial("test.chain");
    std::atomic<int> steps{0};
    // step(60) runs once on the caller and then queues 60 more steps, 61 in all; each is placed on
    // the shared, serial or own queue by left % 3.
    std::function<void(int)> step = [&](int left) {
        ++steps;
        if (left == 0) return;
        DispatchQueue* next[] = {&ConcurrentQueue::shared(), &serial, &own};
        next[left % 3]->async([&step, left] {
            std::this_thread::sleep_for(1ms);
            step(left - 1);
        });
    };
    step(60);
    // The result equals the count from before the chain, so stopping waited for all 61 steps and
    // left no worker of these queues.
    EXPECT_EQ(stopProcessThreads(), others);
    EXPECT_EQ(steps.load(), 61);

    // The queues start their workers again on the next task, and stop them again.
    std::promise<void> sharedRan, serialRan;
    // The queues start workers again on demand after a stop.
    ConcurrentQueue::shared().async([&] { sharedRan.set_value(); });
    serial.async([&] { serialRan.set_value(); });
    sharedRan.get_future().wait();
    serialRan.get_future().wait();
    EXPECT_EQ(stopProcessThreads(), others);
}

namespace {
// Stands for a task that hands work to a queue already looked at, then ends before its own
// queue is looked at: the queue it handed to is idle no longer, its own is idle again.
class HandsOnceThenIdle : public ThreadOwner {
  public:
    HandsOnceThenIdle(SerialQueue& next, std::atomic<bool>& ran) : next_(next), ran_(ran) {}
    // Returns false on every call; only the first call hands work on.
    bool settle() override {
        if (handed_) return false;
        handed_ = true;
        // The 50ms sleep makes the hand-off reach next after the stop has already looked at it.
        ConcurrentQueue::shared().async([this] {
            std::this_thread::sleep_for(50ms);
            next_.async([this] { ran_ = true; });
        });
        return false;
    }
    void stopThreads() override {}

  private:
    SerialQueue& next_;
    std::atomic<bool>& ran_;
    bool handed_ = false;
};
} // namespace

TEST(ProcessThreads, WorkHandedToAQueueAlreadyFoundIdleIsWaitedFor) {
    std::promise<void> started;
    ConcurrentQueue::shared().async([&] { started.set_value(); }); // listed before the owner
    started.get_future().wait();
    const int others = stopProcessThreads();
    SerialQueue next("test.next");
    std::atomic<bool> ran{false};
    auto owner = std::make_shared<HandsOnceThenIdle>(next, ran);
    // During stopProcessThreads the owner's settle is called, which starts the hand-off.
    addThreadOwner(owner);
    // The stop must look again at next and wait for its task, so ran is true when it returns.
    EXPECT_EQ(stopProcessThreads(), others);
    EXPECT_TRUE(ran.load());
}

TEST(ProcessThreads, AQueueLetGoInItsOwnTaskLeavesNoWorker) {
    // Same self-release as in the SerialQueue test, but here the check is that no worker of the
    // queue is left.
    const int others = stopProcessThreads();
    std::promise<void> done;
    {
        auto queue = std::make_shared<SerialQueue>();
        queue->async([queue]() mutable { queue.reset(); });
        queue->async([&] { done.set_value(); });
    }
    done.get_future().wait();
    EXPECT_EQ(stopProcessThreads(), others);
}
