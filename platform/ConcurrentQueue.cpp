#include "platform/ConcurrentQueue.h"

#include <algorithm>
#include <atomic>
#include <exception>

#include <oneapi/tbb/info.h>

#include "platform/DispatchGroup.h"

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

namespace platform {

namespace {

thread_local ConcurrentQueue* runningQueue = nullptr;

} // namespace

ConcurrentQueue& ConcurrentQueue::shared() {
    // Leaked on purpose: tasks may still run while static objects are destroyed at exit.
    static auto* queue = new ConcurrentQueue(tbb::info::default_concurrency());
    return *queue;
}

ConcurrentQueue::ConcurrentQueue(int concurrency)
    : concurrency_(std::max(1, concurrency)), pool_(std::make_shared<Pool>(*this, concurrency_)) {
    addThreadOwner(pool_);
}

ConcurrentQueue* ConcurrentQueue::current() { return runningQueue; }

ConcurrentQueue::~ConcurrentQueue() { pool_->settle(); }

bool ConcurrentQueue::Pool::settle() {
    std::unique_lock<std::mutex> guard(lock);
    if (pending == 0) return false;
    allDone.wait(guard, [this] { return pending == 0; });
    return true;
}

// oneTBB keeps its workers for the arena's next task until the arena ends.
void ConcurrentQueue::Pool::stopThreads() { arena.terminate(); }

// The task crosses to the worker through the locked list, not inside oneTBB, whose own
// hand-over a race detector cannot see; oneTBB carries only the queue's address.
void ConcurrentQueue::async(Task task) {
    noteTaskTaken();
    {
        std::lock_guard<std::mutex> guard(pool_->lock);
        pool_->tasks.push_back(std::move(task));
        ++pool_->pending;
    }
#if defined(__SANITIZE_THREAD__)
    // The pool is made on the heap, maybe after oneTBB's workers started: that it is made
    // before a worker reaches it is oneTBB's hand-over, which the detector cannot see.
    __tsan_release(pool_.get());
#endif
    pool_->wakeWorker();
}

// One call per task handed in, so the list is never empty here.
void ConcurrentQueue::Pool::runNext() {
#if defined(__SANITIZE_THREAD__)
    __tsan_acquire(this);
#endif
    Task task;
    {
        std::lock_guard<std::mutex> guard(lock);
        task = std::move(tasks.front());
        tasks.pop_front();
    }
    ConcurrentQueue* const outer = runningQueue;
    runningQueue = &queue;
    runTask(task, "the concurrent queue");
    runningQueue = outer;
    task = nullptr; // what it holds goes before the queue counts it done
    std::lock_guard<std::mutex> guard(lock);
    if (--pending == 0) allDone.notify_all();
}

// As many takers as workers share the indices; the caller is one of them (DispatchGroup).
void ConcurrentQueue::apply(size_t count, const std::function<void(size_t)>& body) {
    std::atomic<size_t> next{0};
    std::mutex errorLock;
    std::exception_ptr error;
    DispatchGroup group(*this);
    const size_t takers = std::min(count, size_t(concurrency_));
    for (size_t t = 0; t < takers; ++t)
        group.async([&] {
            try {
                for (size_t i = next++; i < count; i = next++)
                    body(i);
            } catch (...) {
                std::lock_guard<std::mutex> guard(errorLock);
                if (!error) error = std::current_exception();
            }
        });
    group.wait();
    if (error) std::rethrow_exception(error);
}

} // namespace platform
