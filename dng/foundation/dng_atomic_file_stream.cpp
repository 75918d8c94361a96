#include "dng/foundation/dng_atomic_file_stream.h"

#include "dng/foundation/dng_exceptions.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr uint64_t kBlock = 4096;
constexpr size_t kStage = 4 << 20;

} // namespace

dng_atomic_file_stream::dng_atomic_file_stream(const char* path, uint32_t bufferSize)
    : dng_stream(static_cast<dng_abort_sniffer*>(nullptr), bufferSize, 0), fFile(path) {
    platform::Error why;
    if (!fFile.open(&why)) Throw_dng_system_error(dng_error_open_file, int(why.code));
    fFD = ::open(fFile.temporaryPath().c_str(), O_RDWR | O_CLOEXEC);
    if (fFD < 0) Throw_dng_system_error(dng_error_open_file, errno);
    // Whole blocks go past the page cache where the file system takes it, as every export
    // does (platform::AtomicFile): -1 where it does not.
    fDirectFD = ::open(fFile.temporaryPath().c_str(), O_WRONLY | O_DIRECT | O_CLOEXEC);
}

dng_atomic_file_stream::~dng_atomic_file_stream() {
    if (fFD >= 0) ::close(fFD);
    if (fDirectFD >= 0) ::close(fDirectFD);
}

void dng_atomic_file_stream::Commit() {
    Flush();
    if (fDirectFD >= 0) ::close(fDirectFD);
    fDirectFD = -1;
    const int fd = fFD;
    fFD = -1;
    if (::fsync(fd) != 0) {
        const int err = errno;
        ::close(fd);
        Throw_dng_system_error(dng_error_write_file, err);
    }
    if (::close(fd) != 0) Throw_dng_system_error(dng_error_write_file, errno);
    platform::Error why;
    if (!fFile.commit(&why)) Throw_dng_system_error(dng_error_write_file, int(why.code));
}

uint64_t dng_atomic_file_stream::DoGetLength() {
    struct stat info {};
    if (fFD < 0 || ::fstat(fFD, &info) != 0) Throw_dng_error(dng_error_read_file);
    return uint64_t(info.st_size);
}

void dng_atomic_file_stream::DoRead(void* data, uint32_t count, uint64_t offset) {
    auto* bytes = static_cast<char*>(data);
    while (count) {
        const ssize_t n = ::pread(fFD, bytes, count, off_t(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) Throw_dng_error(dng_error_read_file);
        bytes += n;
        count -= uint32_t(n);
        offset += uint64_t(n);
    }
}

void dng_atomic_file_stream::DoSetLength(uint64_t length) {
    if (fFD < 0) Throw_dng_error(dng_error_write_file);
    if (::ftruncate(fFD, off_t(length)) != 0) Throw_dng_system_error(dng_error_write_file, errno);
}

void dng_atomic_file_stream::DoWrite(const void* data, uint32_t count, uint64_t offset) {
    const auto* bytes = static_cast<const char*>(data);
    // The whole blocks inside the range past the cache; the ends, and whatever the file
    // system refuses to take that way, through it.
    const uint64_t first = (offset + kBlock - 1) / kBlock * kBlock, last = (offset + count) / kBlock * kBlock;
    if (fDirectFD >= 0 && last > first) {
        WriteCached(bytes, uint32_t(first - offset), offset);
        const uint64_t direct = WriteDirect(bytes + (first - offset), last - first, first);
        const uint64_t rest = first + direct;
        WriteCached(bytes + (rest - offset), uint32_t(offset + count - rest), rest);
        return;
    }
    WriteCached(bytes, count, offset);
}

uint64_t dng_atomic_file_stream::WriteDirect(const char* bytes, uint64_t count, uint64_t offset) {
    if (!fStage) fStage.reset(static_cast<char*>(std::aligned_alloc(kBlock, kStage)));
    if (!fStage) return 0;
    uint64_t done = 0;
    while (done < count && fDirectFD >= 0) {
        const size_t n = size_t(std::min<uint64_t>(kStage, count - done));
        std::memcpy(fStage.get(), bytes + done, n);
        const ssize_t written = ::pwrite(fDirectFD, fStage.get(), n, off_t(offset + done));
        if (written < 0 && errno == EINTR) continue;
        if (written < 0 && errno == EINVAL) {
            // An alignment the device wants larger: the cache takes the rest, and the file.
            ::close(fDirectFD);
            fDirectFD = -1;
            break;
        }
        if (written <= 0) Throw_dng_system_error(dng_error_write_file, written < 0 ? errno : ENOSPC);
        done += uint64_t(written);
        // A short write ends off a block: the cache writes on from there.
        if (size_t(written) < n) break;
    }
    return done;
}

void dng_atomic_file_stream::WriteCached(const char* bytes, uint32_t count, uint64_t offset) {
    while (count) {
        if (fFD < 0) Throw_dng_error(dng_error_write_file);
        const ssize_t n = ::pwrite(fFD, bytes, count, off_t(offset));
        if (n < 0 && errno == EINTR) continue;
        // A write of nothing at all is the disk being full, as the next write would say.
        if (n <= 0) Throw_dng_system_error(dng_error_write_file, n < 0 ? errno : ENOSPC);
        bytes += n;
        count -= uint32_t(n);
        offset += uint64_t(n);
    }
}
