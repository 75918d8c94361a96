#pragma once
// One 8-bit sample plane; residual planes hold signed bytes in the same storage.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>

namespace photocd {

// Zeroed samples from calloc, whose large blocks come from the system already zeroed: a
// residual plane of tens of megabytes costs only the pages its records write, not a fill
// of all of them.
class PcdSamples {
  public:
    PcdSamples() = default;
    // Throws std::bad_alloc when the memory cannot be had.
    explicit PcdSamples(size_t count) : bytes_(static_cast<uint8_t*>(std::calloc(count, 1))), size_(count) {
        if (count && !bytes_) throw std::bad_alloc();
    }
    PcdSamples(PcdSamples&& other) noexcept : bytes_(std::move(other.bytes_)), size_(other.size_) {
        other.size_ = 0;
    }
    PcdSamples& operator=(PcdSamples&& other) noexcept {
        bytes_ = std::move(other.bytes_);
        size_ = other.size_;
        other.size_ = 0;
        return *this;
    }

    bool empty() const { return size_ == 0; }
    size_t size() const { return size_; }
    uint8_t* data() { return bytes_.get(); }
    const uint8_t* data() const { return bytes_.get(); }
    uint8_t* begin() { return data(); }
    uint8_t* end() { return data() + size_; }
    const uint8_t* begin() const { return data(); }
    const uint8_t* end() const { return data() + size_; }
    uint8_t& operator[](size_t i) { return bytes_[i]; }
    uint8_t operator[](size_t i) const { return bytes_[i]; }

  private:
    struct Free {
        void operator()(uint8_t* p) const { std::free(p); }
    };
    std::unique_ptr<uint8_t[], Free> bytes_;
    size_t size_ = 0;
};

struct PcdPlane {
    int width = 0;
    int height = 0;
    PcdSamples data;

    bool empty() const { return data.empty(); }
    // Zero-filled; throws std::bad_alloc when the memory cannot be had.
    void allocate(int w, int h) {
        release(); // the old block goes first, so the two are never held at once
        data = PcdSamples(static_cast<size_t>(w) * static_cast<size_t>(h));
        width = w;
        height = h;
    }
    void release() {
        data = PcdSamples();
        width = height = 0;
    }
    uint8_t* row(int r) { return data.data() + static_cast<size_t>(r) * static_cast<size_t>(width); }
    const uint8_t* row(int r) const {
        return data.data() + static_cast<size_t>(r) * static_cast<size_t>(width);
    }
    uint8_t at(int r, int c) const { return row(r)[c]; }
};

} // namespace photocd
