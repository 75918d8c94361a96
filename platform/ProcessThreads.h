#pragma once
// The threads of the process's queues, and how a program ends with none of them running.
// LeakSanitizer's check at exit stops every thread and reads its stack; a worker still
// running then, or one a library's exit handler is tearing down, can crash the check. So
// the last step of a program is stopProcessThreads(): queued work finishes, then every
// worker is joined, oneTBB's own included.
#include <memory>
#include <thread>

namespace platform {

// A queue or timer whose threads outlive the tasks they run.
class ThreadOwner {
  public:
    virtual ~ThreadOwner() = default;
    // Waits until nothing it was given is queued or running; true when something was.
    // Called with no lock held.
    virtual bool settle() = 0;
    // Joins its threads, which are idle; the next task starts them again.
    virtual void stopThreads() = 0;
};

// Every owner calls this as it takes a task in. A task can hand work to an owner already
// found idle and then end before its own owner is looked at; the count shows that.
void noteTaskTaken();

// An owner that may go: once it has, it drops out of the list.
void addThreadOwner(std::weak_ptr<ThreadOwner> owner);
// An owner that lives as long as the process.
void addThreadOwner(ThreadOwner& lasting);

// A thread that ends on its own and that nobody waits for (a queue let go in one of its own
// tasks): the next such thread's hand-over, or stopProcessThreads(), joins it.
void joinLater(std::thread ending);

// Lets the work of every owner run out, work queued by that work included, then joins
// every owner's threads and oneTBB's workers. Returns how many threads the process still
// runs besides the caller's: threads of libraries that cannot be stopped from here.
int stopProcessThreads();

} // namespace platform
