/*
 * Runs check without root rights. If the process is not root, it simply calls check. As root it
 * hands folder and everything under it to the uid and gid kNobody, forks, drops to that identity
 * in the child, and reads the child's exit status. The result is check's answer, or nullopt when
 * the ownership change, fork, drop or wait fails.
 */
#include "tests/support/Unprivileged.h"

#include <cerrno>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

namespace {

constexpr uid_t kNobody = 65534;

} // namespace

std::optional<bool> runUnprivileged(const std::filesystem::path& folder, const std::function<bool()>& check) {
    if (::geteuid() != 0) return check();
    if (::chown(folder.c_str(), kNobody, kNobody) != 0) return std::nullopt;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (::lchown(entry.path().c_str(), kNobody, kNobody) != 0) return std::nullopt;
    const pid_t child = ::fork();
    if (child < 0) return std::nullopt;
    if (child == 0) {
        // Groups and gid are dropped before the uid, because after setuid the child could no
        // longer change them. Exit code 2 marks a failed drop, and _exit skips the parent's exit
        // handlers.
        const bool dropped = ::setgroups(0, nullptr) == 0 && ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0;
        ::_exit(dropped ? (check() ? 0 : 1) : 2);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0)
        if (errno != EINTR) return std::nullopt;
    if (!WIFEXITED(status) || WEXITSTATUS(status) == 2) return std::nullopt;
    return WEXITSTATUS(status) == 0;
}

} // namespace testsupport
