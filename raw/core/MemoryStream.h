#pragma once
// A read-only stream over bytes held in memory, for decoding bytes that are not in a file
// of their own.
#include <cstdint>
#include <cstdio>
#include <span>

namespace raw {

// Behaves as a stream over a file of those bytes: a seek past the end succeeds and reads
// there find the end. fmemopen refuses such a seek and leaves the position where it was, so
// a loader sent past the end would read on from there. The bytes must outlive the stream;
// null when no stream could be made.
FILE* open_memory_stream(std::span<const uint8_t> bytes);

} // namespace raw
