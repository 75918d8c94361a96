/*
 * Writes failure and status texts into the state's fixed decoder_message buffer. decoder_fail,
 * memory_error and fail_truncated then throw a DecoderText, while count_data_error and the set_
 * routines only leave text and return. Every write is bounded by the buffer's size, so a long path
 * or name is cut short rather than written past the end.
 */
#include "raw/core/DecoderError.h"

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace raw {

void decoder_fail(DecoderState& s, const char* format, ...) {
    va_list args;
    va_start(args, format);
    // vsnprintf cuts the text to the buffer and always terminates it, so the thrown pointer names
    // a complete string.
    std::vsnprintf(s.decoder_message, sizeof s.decoder_message, format, args);
    va_end(args);
    throw DecoderText{s.decoder_message};
}

void memory_error(DecoderState& s, const void* pointer, const char* where) {
    if (pointer) return;
    std::snprintf(s.decoder_message, sizeof s.decoder_message, "%s: Could not allocate memory in %s",
                  s.input_path ? s.input_path : "", where);
    // The thrown text is the constant, not the buffer: a catcher sees the short fixed sentence
    // while decoder_message keeps the path and the place.
    throw DecoderText{kOutOfMemoryText};
}

void count_data_error(DecoderState& s) {
    // Only the first error writes the message; later errors leave whatever reason is there by
    // then.
    if (s.data_error_count == 0) set_decoder_message(s, kDataErrorText);
    // Reads past the end are what a cut-short file gives; the road then names the cause.
    if (s.input_file && std::feof(s.input_file)) s.input_ended = true;
    // A damaged stream can run dry billions of times; the count saturates.
    if (s.data_error_count < INT32_MAX) ++s.data_error_count;
}

void set_truncated_reason(DecoderState& s, uint64_t file_length, uint64_t needed, const char* part) {
    // A needed of 0 never exceeds the length, so it selects the sentence without a byte count.
    if (needed > file_length)
        std::snprintf(s.decoder_message, sizeof s.decoder_message,
                      "The file is truncated: it ends at byte %llu, but %s needs %llu bytes.",
                      static_cast<unsigned long long>(file_length), part,
                      static_cast<unsigned long long>(needed));
    else
        std::snprintf(s.decoder_message, sizeof s.decoder_message,
                      "The file is truncated: it ends at byte %llu, before the end of %s.",
                      static_cast<unsigned long long>(file_length), part);
}

void fail_truncated(DecoderState& s, uint64_t file_length, uint64_t needed) {
    set_truncated_reason(s, file_length, needed);
    throw DecoderText{s.decoder_message};
}

void set_unread_compression_reason(DecoderState& s, const char* name, uint32_t code) {
    std::snprintf(s.decoder_message, sizeof s.decoder_message,
                  "This file's sensor data uses %s compression (code %u), which Lumivar does not read.", name,
                  code);
}

void set_too_small_reason(DecoderState& s, uint32_t width, uint32_t height, uint32_t smallest) {
    std::snprintf(s.decoder_message, sizeof s.decoder_message,
                  "The image is only %u x %u pixels; Lumivar develops images of at least %u x %u pixels.",
                  width, height, smallest, smallest);
}

void set_not_raw_reason(DecoderState& s, const char* kind) {
    std::snprintf(s.decoder_message, sizeof s.decoder_message,
                  "This file is a %s image, not a camera raw file.", kind);
}

void set_decoder_message(DecoderState& s, const char* text) {
    // Copying the buffer onto itself would make snprintf's source and destination overlap, so that
    // case returns with the text unchanged.
    if (text == s.decoder_message) return;
    std::snprintf(s.decoder_message, sizeof s.decoder_message, "%s", text ? text : "");
}

} // namespace raw
