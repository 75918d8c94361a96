#include "platform/ProcessThreads.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <new>
#include <sstream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <oneapi/tbb/global_control.h>

namespace platform {
namespace {

struct Owners {
    std::mutex lock;
    std::vector<std::weak_ptr<ThreadOwner>> list;
    size_t pruneAt = 64; // an owner that is gone still holds its memory through its entry

    void add(std::weak_ptr<ThreadOwner> owner) {
        std::lock_guard guard(lock);
        if (list.size() >= pruneAt) {
            prune();
            pruneAt = std::max<size_t>(64, 2 * list.size());
        }
        list.push_back(std::move(owner));
    }

    void prune() {
        std::erase_if(list, [](const std::weak_ptr<ThreadOwner>& entry) { return entry.expired(); });
    }

    // The owners still there; the lock is let go before any of them is asked to wait.
    std::vector<std::shared_ptr<ThreadOwner>> present() {
        std::vector<std::shared_ptr<ThreadOwner>> owners;
        std::lock_guard guard(lock);
        prune();
        for (const auto& entry : list)
            if (auto owner = entry.lock()) owners.push_back(std::move(owner));
        return owners;
    }
};

Owners& owners() {
    static auto* all = new Owners; // owners register from any thread until the very end
    return *all;
}

struct Ending {
    std::mutex lock;
    std::thread last;

    void join() {
        std::thread previous;
        {
            std::lock_guard guard(lock);
            previous = std::move(last);
        }
        if (previous.joinable()) previous.join();
    }
};

Ending& ending() {
    static auto* threads = new Ending;
    return *threads;
}

std::atomic<unsigned long> tasksTaken{0};

// A joined thread stays listed until the kernel has let it go, a moment after the join;
// it is already marked as exiting then.
bool exiting(const std::filesystem::path& task) {
    std::ifstream stat(task / "stat");
    std::string line;
    if (!std::getline(stat, line)) return true; // gone while being read
    const size_t name = line.rfind(')');
    if (name == std::string::npos) return false;
    std::istringstream fields(line.substr(name + 1));
    std::string field;
    unsigned long flags = 0;
    for (int i = 0; i < 7 && fields >> field; ++i)
        if (i == 6) flags = std::strtoul(field.c_str(), nullptr, 10);
    constexpr unsigned long kExiting = 0x4; // PF_EXITING
    return (flags & kExiting) != 0;
}

int threadsBesidesCaller() {
    std::error_code error;
    int count = 0;
    for (std::filesystem::directory_iterator it("/proc/self/task", error), end; !error && it != end;
         it.increment(error))
        if (!exiting(it->path())) ++count;
    return error ? -1 : count - 1;
}

} // namespace

void noteTaskTaken() { tasksTaken.fetch_add(1, std::memory_order_acq_rel); }

void addThreadOwner(std::weak_ptr<ThreadOwner> owner) { owners().add(std::move(owner)); }

void addThreadOwner(ThreadOwner& lasting) {
    static auto* kept = new std::vector<std::shared_ptr<ThreadOwner>>; // the strong references
    std::shared_ptr<ThreadOwner> entry(&lasting, [](ThreadOwner*) {});
    {
        std::lock_guard guard(owners().lock);
        kept->push_back(entry);
    }
    addThreadOwner(std::weak_ptr<ThreadOwner>(entry));
}

void joinLater(std::thread thread) {
    std::thread previous;
    {
        std::lock_guard guard(ending().lock);
        previous = std::exchange(ending().last, std::move(thread));
    }
    // It handed itself over as its last step, so it is all but gone.
    if (previous.joinable()) previous.join();
}

int stopProcessThreads() {
    // Work on one queue hands work to another, so the rounds go on until one finds all idle
    // and no task was taken in while it looked.
    for (bool busy = true; busy;) {
        const unsigned long before = tasksTaken.load(std::memory_order_acquire);
        busy = false;
        for (const auto& owner : owners().present())
            busy = owner->settle() || busy;
        busy = busy || tasksTaken.load(std::memory_order_acquire) != before;
    }
    for (const auto& owner : owners().present())
        owner->stopThreads();
    ending().join();
    // With every arena ended, oneTBB can join its workers; without this its exit handler
    // only tells them to go and they end while the leak check runs.
    tbb::task_scheduler_handle scheduler{tbb::attach{}};
    (void)tbb::finalize(scheduler, std::nothrow);
    return threadsBesidesCaller();
}

} // namespace platform
