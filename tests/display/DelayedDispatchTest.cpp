/*
 * Checks that stopping the process threads discards a dispatch still waiting out its hour, leaving
 * nothing for the main queue, and that a later dispatch starts the timer again and runs on the
 * main queue.
 */
#include "display/DelayedDispatch.h"

#include <gtest/gtest.h>

#include <atomic>

#include "platform/MainQueue.h"
#include "platform/ProcessThreads.h"

using namespace std::chrono_literals;

TEST(DelayedDispatch, StoppingDropsWhatWaitsAndEndsTheTimerWhichStartsAgainWhenNeeded) {
    platform::MainQueue main;
    const int others = platform::stopProcessThreads(); // threads of Qt's, if any
    std::atomic<bool> farRan{false};
    dispatchAfter(1h, main, [&] { farRan = true; });
    EXPECT_EQ(platform::stopProcessThreads(), others);
    EXPECT_EQ(main.drain(), 0u);
    EXPECT_FALSE(farRan.load());

    bool nearRan = false;
    dispatchAfter(5ms, main, [&] { nearRan = true; });
    EXPECT_TRUE(main.runUntil([&] { return nearRan; }, 60s));
    EXPECT_EQ(platform::stopProcessThreads(), others);
}
