/*
 * Turns SIGTERM, SIGHUP and SIGINT into calls of a callback on the main thread through a socket
 * pair. The handler writes the signal's number as one byte. A QSocketNotifier on the other end
 * wakes the event loop, which reads the bytes and calls quit_. The destructor puts the earlier
 * handlers back and closes both ends.
 */
#include "app/shell/TerminationSignals.h"

#include <QSocketNotifier>
#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Its size also sets the size of gPrevious, which holds one saved handler per signal.
constexpr std::array<int, 3> kSignals{SIGTERM, SIGHUP, SIGINT};

// One set of handlers per process: the pipe's write end is all the handler touches.
int gWriteEnd = -1;
int gReadEnd = -1;
std::array<struct sigaction, kSignals.size()> gPrevious{};

void onSignal(int number) {
    // write may change errno, so the handler restores it and the interrupted code sees its own
    // value.
    const int saved = errno;
    const auto byte = static_cast<unsigned char>(number);
    const ssize_t written = ::write(gWriteEnd, &byte, 1); // a full pipe already holds a quit
    static_cast<void>(written);
    errno = saved;
}

} // namespace

TerminationSignals::TerminationSignals(std::function<void(int)> quit, QObject* parent)
    : QObject(parent), quit_(std::move(quit)) {
    int ends[2];
    // Only the first instance installs anything. If the pair already exists or socketpair fails,
    // notifier_ stays null and the destructor does nothing. Non-blocking ends keep the handler's
    // write and the read loop from stalling.
    if (gWriteEnd >= 0 || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, ends) != 0)
        return;
    gReadEnd = ends[0];
    gWriteEnd = ends[1];
    notifier_ = new QSocketNotifier(gReadEnd, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] {
        unsigned char byte = 0;
        // Reads until the socket is empty, so two signals that arrive before one wake-up each call
        // quit_.
        while (::read(gReadEnd, &byte, 1) == 1)
            if (quit_) quit_(byte);
    });
    for (size_t i = 0; i < kSignals.size(); ++i) {
        struct sigaction action {};
        action.sa_handler = onSignal;
        sigemptyset(&action.sa_mask);
        // SA_RESTART makes system calls interrupted by the signal resume instead of failing.
        action.sa_flags = SA_RESTART;
        ::sigaction(kSignals[i], &action, &gPrevious[i]);
    }
}

TerminationSignals::~TerminationSignals() {
    // With no notifier the constructor installed nothing, so there is nothing to restore.
    if (!notifier_) return;
    for (size_t i = 0; i < kSignals.size(); ++i)
        ::sigaction(kSignals[i], &gPrevious[i], nullptr);
    // The notifier is deleted before its descriptor is closed.
    delete notifier_;
    ::close(gWriteEnd);
    ::close(gReadEnd);
    // Resetting both ends lets a later TerminationSignals install the handlers again.
    gWriteEnd = gReadEnd = -1;
}
