/*
 * POSIX-thread wrappers. dng_mutex is a recursive pthread mutex, and dng_scoped_mutex_lock holds
 * one for a scope. dng_condition_variable waits on a dng_mutex's underlying handle until an
 * absolute wall-clock deadline. The priority manager uses both to block callers whose priority is
 * below the highest one with a nonzero counter. SniffForAbort runs that wait before asking the
 * sniffer whether to abort.
 */
#include "dng/foundation/dng_mutex.h"

#include "dng/foundation/dng_abort_sniffer.h"
#include "dng/foundation/dng_exceptions.h"

#include <cerrno>
#include <cmath>
#include <sys/time.h>

dng_mutex::dng_mutex(const char* name, uint32_t level) : fLevel(level), fName(name) {
    pthread_mutexattr_t attributes;
    if (pthread_mutexattr_init(&attributes) != 0) ThrowMemoryFull();
    // Recursive, so one thread can lock again. Wait relies on this: it holds fMutex while calling
    // MinimumPriority, which locks it too.
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    const int result = pthread_mutex_init(&fPthreadMutex, &attributes);
    pthread_mutexattr_destroy(&attributes);
    if (result != 0) ThrowMemoryFull();
}

dng_mutex::~dng_mutex() { pthread_mutex_destroy(&fPthreadMutex); }

void dng_mutex::Lock() {
    if (pthread_mutex_lock(&fPthreadMutex) != 0) ThrowProgramError();
}

void dng_mutex::Unlock() { pthread_mutex_unlock(&fPthreadMutex); }

dng_scoped_mutex_lock::dng_scoped_mutex_lock(dng_mutex* mutex) : fMutex(mutex) {
    if (fMutex) fMutex->Lock();
}

dng_scoped_mutex_lock::~dng_scoped_mutex_lock() {
    if (fMutex) fMutex->Unlock();
}

dng_condition_variable::dng_condition_variable() {
    if (pthread_cond_init(&fPthreadCondition, nullptr) != 0) ThrowProgramError();
}

dng_condition_variable::~dng_condition_variable() { pthread_cond_destroy(&fPthreadCondition); }

bool dng_condition_variable::Wait(dng_mutex& mutex, double timeoutSeconds) {
    if (timeoutSeconds < 0.0) {
        pthread_cond_wait(&fPthreadCondition, &mutex.fPthreadMutex);
        return true;
    }
    timeval now;
    gettimeofday(&now, nullptr);
    // Absolute seconds since the epoch. With now = 100.25 s and a timeout of 1.5, the deadline is
    // 101.75, giving tv_sec 101 and tv_nsec 750000000.
    const double deadline = double(now.tv_sec) + double(now.tv_usec) * 1.0e-6 + timeoutSeconds;
    timespec until;
    until.tv_sec = time_t(std::floor(deadline));
    until.tv_nsec = long((deadline - std::floor(deadline)) * 1.0e9);
    // Guards against rounding that would produce a full second of nanoseconds.
    if (until.tv_nsec >= 1000000000L) until.tv_nsec = 999999999L;
    // Any return other than ETIMEDOUT counts as woken, including spurious wakeups, so callers
    // re-check their condition.
    return pthread_cond_timedwait(&fPthreadCondition, &mutex.fPthreadMutex, &until) != ETIMEDOUT;
}

void dng_condition_variable::Broadcast() {
    if (pthread_cond_broadcast(&fPthreadCondition) != 0) ThrowProgramError();
}

dng_priority_manager::dng_priority_manager() : fMutex("dng_priority_manager::fMutex", 0x70000000) {}

int32_t dng_priority_manager::MinimumPriority() {
    dng_scoped_mutex_lock lock(fMutex);
    if (fCounter[dng_priority_high]) return dng_priority_high;
    if (fCounter[dng_priority_medium]) return dng_priority_medium;
    return dng_priority_low;
}

void dng_priority_manager::Wait(dng_abort_sniffer& sniffer) {
    const int32_t priority = sniffer.Priority();
    // A priority above medium never waits.
    if (priority > dng_priority_medium) return;
    dng_scoped_mutex_lock lock(fMutex);
    // The condition is re-checked after every wake; the wait releases fMutex while blocked.
    while (priority < MinimumPriority())
        fCondition.Wait(fMutex);
}

dng_priority_manager& gDNGPriorityManager() {
    // Constructed on the first call, and its initialisation is thread-safe under C++ rules.
    static dng_priority_manager manager;
    return manager;
}

void dng_abort_sniffer::SniffForAbort(dng_abort_sniffer* sniffer) {
    if (!sniffer) return;
    // Only sniffers that opt in take part in the priority wait.
    if (sniffer->SupportsPriorityWait()) gDNGPriorityManager().Wait(*sniffer);
    sniffer->Sniff();
}
