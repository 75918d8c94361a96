/*
 * Reads 16-, 32- and 64-bit values in the file's byte order, turns TIFF field values into floats,
 * and tells the input's length. KnownInputLength stores the length in the state for its lifetime;
 * input_length and note_structure_end use that stored length only while its stream is still the
 * input.
 */
#include "raw/core/InputReaders.h"

#include <sys/stat.h>

#include <bit>
#include <cstdio>
#include <cstring>

#include "raw/core/DecoderError.h"

namespace raw {
namespace {

template <int N> uint64_t bytes_value(const DecoderState& s, const uint8_t* b) {
    uint64_t v = 0;
    for (int i = 0; i < N; ++i) {
        // Bytes are taken most significant first: for bytes 12 34, big endian reads k = 0 then 1
        // and gives 0x1234, little endian reads k = 1 then 0 and gives 0x3412.
        int k = s.byte_order == kBigEndian ? i : N - 1 - i;
        v = (v << 8) | b[k];
    }
    return v;
}

// One decode at a time owns the input stream, so its lock can be skipped.
template <int N> uint64_t read_value(DecoderState& s) {
    uint8_t b[N];
    for (int i = 0; i < N; ++i) {
        int c = getc_unlocked(s.input_file);
        b[i] = c == EOF ? 0xFF : uint8_t(c);
    }
    return bytes_value<N>(s, b);
}

} // namespace

uint16_t bytes_u16(const DecoderState& s, const uint8_t* bytes) { return uint16_t(bytes_value<2>(s, bytes)); }

uint32_t bytes_u32(const DecoderState& s, const uint8_t* bytes) { return uint32_t(bytes_value<4>(s, bytes)); }

uint16_t read_u16(DecoderState& s) { return uint16_t(read_value<2>(s)); }

uint32_t read_u32(DecoderState& s) { return uint32_t(read_value<4>(s)); }

uint32_t read_int_by_type(DecoderState& s, uint32_t type) { return type == 3 ? read_u16(s) : read_u32(s); }

float read_real_by_type(DecoderState& s, uint32_t type) {
    switch (type) {
    case 3:
        return float(read_u16(s));
    case 4:
        return float(read_u32(s));
    case 5: {
        float num = float(read_u32(s));
        return num / float(read_u32(s));
    }
    case 8:
        return float(int16_t(read_u16(s)));
    case 9:
        return float(int32_t(read_u32(s)));
    case 10: {
        float num = float(int32_t(read_u32(s)));
        float den = float(int32_t(read_u32(s)));
        // Both parts are made signed before dividing; a zero denominator returns 0.
        return den == 0 ? 0.0f : num / den;
    }
    case 11:
        return std::bit_cast<float>(read_u32(s));
    case 12:
        // The 8 bytes are put together in the file's order, reinterpreted as a double, then
        // narrowed to float.
        return float(std::bit_cast<double>(read_value<8>(s)));
    default: {
        int c = getc_unlocked(s.input_file);
        return float(c == EOF ? 0xFF : c);
    }
    }
}

void read_u16_array(DecoderState& s, uint16_t* buffer, uint64_t n) {
    uint64_t got = std::fread(buffer, 2, n, s.input_file);
    // Only a shortfall counts an error, and got rather than n bounds the swap, so slots that were
    // not read keep what the buffer already held.
    if (got < n) count_data_error(s);
    if (s.byte_order == kBigEndian) {
        for (uint64_t i = 0; i < got; ++i)
            buffer[i] = uint16_t((buffer[i] >> 8) | (buffer[i] << 8));
    }
}

int64_t stream_length(FILE* f) {
    // fstat leaves the stream's buffer and position alone, where seeking to the end and
    // back would refill the buffer.
    struct stat st;
    // The fstat size is used only for a regular file; pipes and other streams fall back to seeking
    // to the end and back.
    if (const int fd = fileno(f); fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
        return int64_t(st.st_size);
    const off_t here = ftello(f);
    if (here < 0 || fseeko(f, 0, SEEK_END) != 0) return 0;
    const off_t end = ftello(f);
    fseeko(f, here, SEEK_SET);
    return end < 0 ? 0 : int64_t(end);
}

uint64_t input_length(DecoderState& s) {
    if (!s.input_file) return 0;
    if (s.input_file == s.known_length_input) return s.known_input_length;
    return uint64_t(stream_length(s.input_file));
}

void note_structure_end(DecoderState& s, uint64_t end) {
    // structure_end is only ever raised, and only while the input is the stream whose length is
    // held.
    if (s.input_file && s.input_file == s.known_length_input && end > s.structure_end) s.structure_end = end;
}

KnownInputLength::KnownInputLength(DecoderState& s)
    : s_(s), saved_input_(s.known_length_input), saved_length_(s.known_input_length) {
    // With no input nothing is stored, but the destructor still puts back the saved pair.
    if (!s.input_file) return;
    const uint64_t length = input_length(s);
    s.known_length_input = s.input_file;
    s.known_input_length = length;
}

KnownInputLength::~KnownInputLength() {
    // Putting back the saved pair lets these guards nest: an inner one leaves the outer one's
    // stored length in place.
    s_.known_length_input = saved_input_;
    s_.known_input_length = saved_length_;
}

} // namespace raw
