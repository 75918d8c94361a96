#include "display/DelayedDispatch.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "platform/ProcessThreads.h"

namespace {

class Timer : public platform::ThreadOwner {
  public:
    static Timer& shared() {
        static auto* timer = new Timer(); // leaked: tasks may be handed over while statics go
        return *timer;
    }

    void add(std::chrono::steady_clock::time_point due, platform::DispatchQueue& queue, platform::Task task) {
        platform::noteTaskTaken();
        {
            std::lock_guard guard(lock_);
            pending_.emplace(due, Entry{&queue, std::move(task)});
            // Started on first use, and again after the process's threads were stopped.
            if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
        }
        changed_.notify_one();
    }

    // At the end of the program what waits for its time is dropped: the queues it would
    // go to are no longer drained.
    bool settle() override {
        std::multimap<std::chrono::steady_clock::time_point, Entry> dropped;
        std::unique_lock guard(lock_);
        dropped.swap(pending_);
        const bool busy = !dropped.empty() || handing_;
        handedOver_.wait(guard, [this] { return !handing_; });
        guard.unlock();
        return busy; // the dropped tasks go here, with the lock let go
    }

    void stopThreads() override {
        std::thread ending;
        {
            std::lock_guard guard(lock_);
            stopping_ = true;
            ending = std::move(thread_);
        }
        changed_.notify_all();
        if (ending.joinable()) ending.join();
        std::lock_guard guard(lock_);
        stopping_ = false;
    }

  private:
    struct Entry {
        platform::DispatchQueue* queue;
        platform::Task task;
    };

    Timer() { platform::addThreadOwner(*this); }

    void run() {
        std::unique_lock guard(lock_);
        while (!stopping_) {
            if (pending_.empty()) {
                changed_.wait(guard);
                continue;
            }
            auto first = pending_.begin();
            // A copy: the entry may be dropped while this waits.
            const auto due = first->first;
            if (due > std::chrono::steady_clock::now()) {
                changed_.wait_until(guard, due);
                continue;
            }
            Entry entry = std::move(first->second);
            pending_.erase(first);
            handing_ = true;
            guard.unlock();
            entry.queue->async(std::move(entry.task));
            guard.lock();
            handing_ = false;
            handedOver_.notify_all();
        }
    }

    std::mutex lock_;
    std::condition_variable changed_;
    std::condition_variable handedOver_;
    std::multimap<std::chrono::steady_clock::time_point, Entry> pending_;
    bool handing_ = false; // an entry is on its way to its queue
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace

void dispatchAfter(std::chrono::milliseconds delay, platform::DispatchQueue& queue, platform::Task task) {
    Timer::shared().add(std::chrono::steady_clock::now() + delay, queue, std::move(task));
}
