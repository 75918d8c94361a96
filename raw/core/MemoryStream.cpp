#include "raw/core/MemoryStream.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>

namespace raw {
namespace {

// stdio copies a whole buffer in at every seek outside it, and a header walk seeks to each
// entry's value and back. The bytes are already in memory, so a small buffer serves: it
// keeps the byte-by-byte readers' calls few without copying kilobytes per seek.
inline constexpr size_t kBufferBytes = 512;

struct Held {
    std::span<const uint8_t> bytes;
    int64_t position = 0;
    char buffer[kBufferBytes];
};

ssize_t read_held(void* cookie, char* to, size_t size) {
    Held& held = *static_cast<Held*>(cookie);
    if (held.position >= int64_t(held.bytes.size())) return 0;
    const size_t n = std::min(size, held.bytes.size() - size_t(held.position));
    std::memcpy(to, held.bytes.data() + held.position, n);
    held.position += int64_t(n);
    return ssize_t(n);
}

int seek_held(void* cookie, off64_t* offset, int whence) {
    Held& held = *static_cast<Held*>(cookie);
    const int64_t base = whence == SEEK_SET   ? 0
                         : whence == SEEK_CUR ? held.position
                         : whence == SEEK_END ? int64_t(held.bytes.size())
                                              : -1;
    if (base < 0 || (*offset < 0 && -*offset > base) || (*offset > 0 && *offset > INT64_MAX - base)) {
        errno = EINVAL;
        return -1;
    }
    held.position = base + *offset;
    *offset = held.position;
    return 0;
}

int close_held(void* cookie) {
    delete static_cast<Held*>(cookie);
    return 0;
}

} // namespace

FILE* open_memory_stream(std::span<const uint8_t> bytes) {
    auto* held = new (std::nothrow) Held;
    if (!held) return nullptr;
    held->bytes = bytes;
    FILE* stream = fopencookie(held, "rb", {read_held, nullptr, seek_held, close_held});
    if (!stream) {
        delete held;
        return nullptr;
    }
    // The buffer lives in the cookie, which the stream's close releases.
    setvbuf(stream, held->buffer, _IOFBF, kBufferBytes);
    return stream;
}

} // namespace raw
