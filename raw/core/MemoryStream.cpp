#include "raw/core/MemoryStream.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>

namespace raw {
namespace {

struct Held {
    std::span<const uint8_t> bytes;
    int64_t position = 0;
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
    auto* held = new (std::nothrow) Held{bytes};
    if (!held) return nullptr;
    FILE* stream = fopencookie(held, "rb", {read_held, nullptr, seek_held, close_held});
    if (!stream) delete held;
    return stream;
}

} // namespace raw
