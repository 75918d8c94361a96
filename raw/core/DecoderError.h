#pragma once
// How the decoder fails: a routine writes its text into decoder_message and throws a
// DecoderText; DCRaw catches every throw and reports the message as its status.
// Damaged data does not throw: it counts a data error and the decode goes on.
#include "raw/core/DecoderState.h"

namespace raw {

// The thrown object. `text` points at a constant or at the state's own message buffer.
struct DecoderText {
    const char* text;
};

// Writes at most 511 characters into decoder_message and throws them.
[[noreturn]] void decoder_fail(DecoderState& s, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// Returns when `pointer` is set; otherwise leaves "<path>: Could not allocate memory in
// <where>" in decoder_message and throws "Could not allocate memory".
void memory_error(DecoderState& s, const void* pointer, const char* where);

// Counts damaged or short data; the first one leaves "Unsupported file type".
void count_data_error(DecoderState& s);

// Copies `text` into decoder_message, bounded to the buffer.
void set_decoder_message(DecoderState& s, const char* text);

inline constexpr const char* kOutOfMemoryText = "Could not allocate memory";
inline constexpr const char* kDataErrorText = "Unsupported file type";
// What DCRaw reports for a file no container or camera test recognised.
inline constexpr const char* kNotParsedText = "Could not parse raw file";
inline constexpr const char* kFoveonText = "Foveron sensors aren't supported";

// The reasons a photographer reads when a file cannot be developed. DCRaw (and through it
// the window, the batch and render_file) and the command line all take them from here.
inline constexpr const char* kCr3DamagedText = "The CR3 sensor data is damaged or truncated.";
inline constexpr const char* kDamagedDataText = "The file's sensor data is damaged.";
// Sensor data that is there but cannot start decoding (a stream too short for its header,
// or not of the kind its directory says): cut short or damaged, the bytes cannot tell which.
inline constexpr const char* kDamagedOrTruncatedText = "The sensor data is damaged or truncated.";

// "The file is truncated: it ends at byte N, but its sensor data needs M bytes."; without a
// known need (`needed` 0) the sentence says only that the data runs past the end. `part`
// names what the file was cut in ("its thumbnail" for an extracted preview).
void set_truncated_reason(DecoderState& s, uint64_t file_length, uint64_t needed,
                          const char* part = "its sensor data");
[[noreturn]] void fail_truncated(DecoderState& s, uint64_t file_length, uint64_t needed);

// "This file's sensor data uses <name> compression (code N), which Lumivar does not read."
void set_unread_compression_reason(DecoderState& s, const char* name, uint32_t code);

// "The image is only W x H pixels; Lumivar develops images of at least S x S pixels."
void set_too_small_reason(DecoderState& s, uint32_t width, uint32_t height, uint32_t smallest);

// "This file is a <kind> image, not a camera raw file." (kind: "JPEG", "TIFF", "PNG", "Photo CD").
void set_not_raw_reason(DecoderState& s, const char* kind);

} // namespace raw
