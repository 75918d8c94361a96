/*
 * Implements the shared loader helpers. The guards count one data error instead of failing when
 * the raw buffer or pixel image is missing. Reads pad a short file with 0xFF bytes, and seeks send
 * offsets no file can have to the end. The buffer and decoder-table owners free what they hold
 * when the loader leaves scope.
 */
#include "raw/loaders/LoaderSupport.h"

#include <cstdlib>
#include <cstring>

#include "raw/core/BitReader.h"
#include "raw/core/DecoderError.h"
#include "raw/core/FileBackedMemory.h"

namespace raw::loader {

bool require_raw_buffer(DecoderState& s) {
    if (has_raw_buffer(s)) return true;
    count_data_error(s);
    return false;
}

bool require_pixel_image(DecoderState& s) {
    if (s.pixel_image && s.image_width && s.image_height) return true;
    count_data_error(s);
    return false;
}

// With no input file nothing is read, so the whole buffer becomes 0xFF. For example, n = 10 with
// got = 6 fills bytes 6 to 9 with 0xFF and counts one error.
bool read_bytes(DecoderState& s, uint8_t* buffer, size_t n) {
    size_t got = s.input_file ? std::fread(buffer, 1, n, s.input_file) : 0;
    if (got == n) return true;
    std::memset(buffer + got, 0xFF, n - got);
    count_data_error(s);
    return false;
}

void seek_to(DecoderState& s, uint64_t offset) {
    if (!s.input_file) return;
    // Offsets above INT64_MAX cannot be an off_t, so the input moves to the end, where later reads
    // come up short and pad.
    if (offset <= uint64_t(INT64_MAX))
        fseeko(s.input_file, off_t(offset), SEEK_SET);
    else
        fseeko(s.input_file, 0, SEEK_END);
}

LoaderBuffer::LoaderBuffer(DecoderState& s, uint64_t count, uint64_t size, const char* where, Kind kind)
    : s_(s), kind_(kind) {
    uint64_t bytes = 0;
    if (kind == Kind::heap) {
        // The heap block is allocated only when count times size passes checked_size and fits
        // size_t, so block_ can stay null. A zero count or size is raised to 1 so calloc gets a
        // real request. memory_error then receives block_ along with the location text.
        if (checked_size(count, size, bytes) && bytes <= SIZE_MAX)
            block_ = std::calloc(count ? count : 1, size ? size : 1);
    } else {
        block_ = file_backed_calloc(s, count ? count : 1, size ? size : 1);
    }
    memory_error(s, block_, where);
}

LoaderBuffer::~LoaderBuffer() {
    if (kind_ == Kind::heap)
        std::free(block_);
    else
        file_backed_free(s_, block_);
}

void DecoderTable::build(const uint8_t* source, size_t length) {
    // The previous table is freed first, so rebuilding an owner does not leak the old one.
    release();
    const uint8_t* cursor = source;
    table_ = make_decoder(s_, cursor, source + length);
}

void DecoderTable::release() {
    file_backed_free(s_, table_);
    table_ = nullptr;
}

// table_[0] is the peek width and table_ + 1 the look-up, the same layout read_bits takes.
uint32_t DecoderTable::symbol() const { return read_bits(s_, table_[0], table_ + 1); }

} // namespace raw::loader
