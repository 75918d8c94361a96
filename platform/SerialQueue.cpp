#include "platform/SerialQueue.h"

#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <pthread.h>
#include <thread>

#include "platform/ProcessThreads.h"

namespace platform {
namespace {
thread_local const void* currentQueue = nullptr;
} // namespace

// Shared with the worker, which may outlive the queue object when the queue is destroyed
// from one of its own tasks.
struct SerialQueue::State : ThreadOwner {
    std::string label;
    std::mutex lock;
    std::condition_variable wake;
    std::condition_variable idle;
    std::deque<Task> tasks;
    bool running = false; // a task is under way
    bool stopping = false;
    bool listed = false; // among the process's thread owners
    std::thread worker;

    ~State() override {
        if (!worker.joinable()) return;
        // The worker let go of the queue last, as it ended: it cannot join itself.
        if (worker.get_id() == std::this_thread::get_id())
            joinLater(std::move(worker));
        else
            worker.join();
    }

    void run() {
        currentQueue = this;
        std::unique_lock<std::mutex> guard(lock);
        for (;;) {
            wake.wait(guard, [this] { return stopping || !tasks.empty(); });
            if (tasks.empty()) return;
            Task task = std::move(tasks.front());
            tasks.pop_front();
            running = true;
            guard.unlock();
            runTask(task, label.c_str());
            task = nullptr; // release what the task holds before taking the lock again
            guard.lock();
            running = false;
            if (tasks.empty()) idle.notify_all();
        }
    }

    bool settle() override {
        if (currentQueue == this) return false;
        std::unique_lock<std::mutex> guard(lock);
        if (tasks.empty() && !running) return false;
        idle.wait(guard, [this] { return tasks.empty() && !running; });
        return true;
    }

    // Only once the process's queues are all idle, so no task starts a worker meanwhile.
    void stopThreads() override {
        std::thread ending;
        {
            std::lock_guard<std::mutex> guard(lock);
            if (!worker.joinable() || currentQueue == this) return;
            stopping = true;
            ending = std::move(worker);
        }
        wake.notify_all();
        ending.join();
        std::lock_guard<std::mutex> guard(lock);
        stopping = false;
    }
};

SerialQueue::SerialQueue(std::string label) : state_(std::make_shared<State>()) {
    state_->label = std::move(label);
}

SerialQueue::~SerialQueue() {
    {
        std::lock_guard<std::mutex> guard(state_->lock);
        state_->stopping = true;
    }
    state_->wake.notify_all();
    // From one of its own tasks the worker finishes the queue on its own and the state,
    // which it holds, hands it over to be joined.
    if (state_->worker.joinable() && !isCurrent()) state_->worker.join();
}

const std::string& SerialQueue::label() const { return state_->label; }

bool SerialQueue::isCurrent() const { return currentQueue == state_.get(); }

void SerialQueue::async(Task task) {
    noteTaskTaken();
    std::lock_guard<std::mutex> guard(state_->lock);
    state_->tasks.push_back(std::move(task));
    if (!state_->worker.joinable()) {
        // Started on first use: many queues are created and never given work.
        state_->worker = std::thread([state = state_] { state->run(); });
        pthread_setname_np(state_->worker.native_handle(), state_->label.substr(0, 15).c_str());
        if (!state_->listed) addThreadOwner(state_);
        state_->listed = true;
    }
    state_->wake.notify_one();
}

void SerialQueue::sync(Task task) {
    if (isCurrent()) {
        task();
        return;
    }
    std::packaged_task<void()> job(std::move(task));
    std::future<void> done = job.get_future();
    async([&job] { job(); });
    done.get();
}

} // namespace platform
