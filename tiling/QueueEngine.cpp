/*
 * Keeps one never-destroyed engine that hands out the shared concurrent queue, plus a processor
 * count and a serial queue that are each made once, under call_once, on first request.
 */
#include "tiling/QueueEngine.h"

#include <algorithm>
#include <string>
#include <thread>

#include "platform/AppIdentifier.h"

QueueEngine& QueueEngine::sharedQueueEngine() {
    // Never freed: workers may still reach it while static objects are destroyed at exit.
    static QueueEngine* instance = new QueueEngine;
    return *instance;
}

platform::ConcurrentQueue& QueueEngine::sharedQueue() { return platform::ConcurrentQueue::shared(); }

uint64_t QueueEngine::optimalNumberOfTasks() {
    // hardware_concurrency may report 0 when the count is unknown; the max makes the result at
    // least 1.
    std::call_once(countOnce_, [this] { pCount_ = std::max(1u, std::thread::hardware_concurrency()); });
    return pCount_;
}

platform::SerialQueue& QueueEngine::slowSerialQueue() {
    std::call_once(serialOnce_, [this] {
        sQueue_ =
            std::make_unique<platform::SerialQueue>(std::string(kApplicationIdentifier) + ".slowSerialQueue");
    });
    return *sQueue_;
}
