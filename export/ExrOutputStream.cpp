/*
 * Gives OpenEXR a stream that writes into a hidden temporary file beside the target. Only commit
 * renames that file over the target. The calls run in this order: construct, then write as often
 * as needed, then commit. Every failure goes through fail, which keeps the first message and
 * throws. The destructor closes and unlinks whatever commit did not finish, so a failed or
 * abandoned stream leaves the target untouched.
 */
#include "export/ExrOutputStream.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/AtomicFile.h"

namespace fs = std::filesystem;

ExrOutputStream::ExrOutputStream(const fs::path& target) : Imf::OStream(target.c_str()), target_(target) {
    // The refusal is an errno-style value, passed to strerror.
    if (const int refusal = platform::replaceRefusal(target_)) fail("Cannot replace", refusal);
    // Hidden and beside the target, so the rename never crosses file systems.
    fs::path pattern = target_.parent_path() / ("." + target_.filename().string() + ".XXXXXX");
    std::string name = pattern.string();
    // mkostemp fills in the XXXXXX of name in place. O_CLOEXEC keeps the descriptor out of child
    // processes.
    fd_ = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd_ < 0) fail("Cannot create a temporary file for", errno);
    // Set only after mkostemp succeeds, so the destructor unlinks only a file this made.
    temporary_ = name;
    // A file written over keeps its permissions; a new one gets the usual ones.
    struct stat existing {};
    ::fchmod(fd_, ::stat(target_.c_str(), &existing) == 0 ? (existing.st_mode & 07777) : 0644);
}

ExrOutputStream::~ExrOutputStream() {
    if (fd_ >= 0) ::close(fd_);
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
}

void ExrOutputStream::fail(const char* what, int err) {
    std::string message = std::string(what) + " " + target_.string() + ": " + std::strerror(err);
    // Kept so commit still throws if the library swallowed an earlier throw.
    if (firstError_.empty()) firstError_ = message;
    throw std::runtime_error(message);
}

void ExrOutputStream::write(const char c[], int n) {
    if (fd_ < 0) fail("Cannot write", EBADF);
    // A negative n writes nothing.
    size_t left = n > 0 ? size_t(n) : 0;
    while (left > 0) {
        ssize_t done = ::pwrite(fd_, c, left, off_t(position_));
        if (done < 0 && errno == EINTR) continue;
        // A zero-byte write would loop forever, so it is reported as ENOSPC.
        if (done <= 0) fail("Cannot write", done < 0 ? errno : ENOSPC);
        c += done;
        left -= size_t(done);
        position_ += uint64_t(done);
    }
}

void ExrOutputStream::commit() {
    if (!firstError_.empty()) throw std::runtime_error(firstError_);
    if (fd_ < 0) fail("Cannot write", EBADF);
    int fd = fd_;
    // Cleared before close, so the destructor never closes the descriptor twice. temporary_ stays
    // set, so a failure below still unlinks the file.
    fd_ = -1;
    int syncError = ::fsync(fd) != 0 ? errno : 0;
    int closeError = ::close(fd) != 0 ? errno : 0;
    if (syncError || closeError) fail("Cannot write", syncError ? syncError : closeError);
    // fsync comes first so the renamed file's bytes are on disk.
    if (::rename(temporary_.c_str(), target_.c_str()) != 0) fail("Cannot replace", errno);
    // The temporary name is now the target, so the destructor must not unlink it.
    temporary_.clear();
}
