/*
 * Checks the reader-writer lock: readers share it, a writer excludes every other reader and
 * writer, and a blocked writer proceeds once the last reader leaves. fromOtherThread makes one
 * attempt from a fresh thread, releases whatever it got, and reports whether it got it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <shared_mutex>
#include <thread>

#include "tiling/ReadWriteLock.h"

namespace {

bool fromOtherThread(bool (ReadWriteLock::*attempt)(), ReadWriteLock& lock) {
    bool taken = false;
    std::thread([&] {
        taken = (lock.*attempt)();
        if (taken) lock.unlock();
    }).join();
    return taken;
}

// Held through the standard holders, as every user holds it.
TEST(ReadWriteLock, ReadersShareAndExcludeAWriter) {
    auto lock = ReadWriteLock::create();
    ASSERT_TRUE(lock);
    {
        const std::shared_lock reading(*lock);
        EXPECT_TRUE(fromOtherThread(&ReadWriteLock::canReadLock, *lock));
        EXPECT_FALSE(fromOtherThread(&ReadWriteLock::canWriteLock, *lock));
        // Even the thread holding the read lock cannot take the write lock as well.
        EXPECT_FALSE(lock->canWriteLock());
    }
    EXPECT_TRUE(fromOtherThread(&ReadWriteLock::canWriteLock, *lock));
}

TEST(ReadWriteLock, AWriterExcludesEveryone) {
    auto lock = ReadWriteLock::create();
    ASSERT_TRUE(lock->canWriteLock());
    // The writer's own thread cannot also read.
    EXPECT_FALSE(lock->canReadLock());
    EXPECT_FALSE(fromOtherThread(&ReadWriteLock::canReadLock, *lock));
    lock->unlock();
    EXPECT_TRUE(lock->canReadLock());
    lock->unlock();
}

TEST(ReadWriteLock, WaitingWriterGetsInWhenTheLastReaderLeaves) {
    auto lock = ReadWriteLock::create();
    lock->lockForRead();
    std::atomic<bool> writing{false};
    std::thread writer([&] {
        const std::unique_lock write(*lock);
        writing = true;
    });
    // The writer is blocked by the read lock held here, so writing must still be false until the
    // unlock below.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(writing);
    lock->unlock();
    writer.join();
    EXPECT_TRUE(writing);
}

} // namespace
