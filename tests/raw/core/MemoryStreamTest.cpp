/*
 * Checks that open_memory_stream gives a FILE* that behaves step for step like a temporary file
 * holding the same bytes. Each step makes one stdio call and renders its result, position and
 * end-of-file flag as text, so the two streams are compared by string. The same run of seeks,
 * reads and getc calls goes over twelve bytes and over none.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "raw/core/MemoryStream.h"

namespace {

using Stream = std::unique_ptr<FILE, int (*)(FILE*)>;

Stream fileHolding(const std::vector<uint8_t>& bytes) {
    Stream file(std::tmpfile(), std::fclose);
    // Writing nothing is skipped; rewind returns to offset 0 and clears the error indicator.
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), file.get());
    std::rewind(file.get());
    return file;
}

// One step on a stream, told as text: what the call returned, then where the stream stands.
struct Step {
    const char* name;
    std::string (*run)(FILE*);
};

// Position comes from ftello and the flag from feof, so a difference in either shows in the text.
std::string where(FILE* f) { return " at " + std::to_string(ftello(f)) + (std::feof(f) ? " eof" : ""); }

std::string seek(FILE* f, off_t offset, int whence) {
    return std::to_string(fseeko(f, offset, whence) == 0) + where(f);
}

std::string read(FILE* f, size_t n) {
    // No step asks for more than 16 bytes, and only the got bytes enter the text.
    char bytes[16] = {};
    const size_t got = std::fread(bytes, 1, n, f);
    return std::string(bytes, got) + where(f);
}

} // namespace

// Loaders and header walks seek wherever a file points, past its end too; over bytes held
// in memory every step must come out as over a file holding them.
TEST(MemoryStream, EveryStepAsOverAFile) {
    // From position 1000 a relative -995 lands at 5; a seek to -1 must fail identically on both
    // streams; the empty run gives every read nothing.
    const Step steps[] = {
        {"read 4", [](FILE* f) { return read(f, 4); }},
        {"seek 7", [](FILE* f) { return seek(f, 7, SEEK_SET); }},
        {"getc", [](FILE* f) { return std::to_string(std::fgetc(f)) + where(f); }},
        {"seek past the end", [](FILE* f) { return seek(f, 1000, SEEK_SET); }},
        {"read there", [](FILE* f) { return read(f, 4); }},
        {"back from past the end", [](FILE* f) { return seek(f, -995, SEEK_CUR); }},
        {"read 3", [](FILE* f) { return read(f, 3); }},
        {"before the start", [](FILE* f) { return seek(f, -1, SEEK_SET); }},
        {"from the end", [](FILE* f) { return seek(f, -2, SEEK_END); }},
        {"read over the end", [](FILE* f) { return read(f, 8); }},
        {"past the end from the end", [](FILE* f) { return seek(f, 3, SEEK_END); }},
        {"getc there", [](FILE* f) { return std::to_string(std::fgetc(f)) + where(f); }},
        {"rewind", [](FILE* f) { return seek(f, 0, SEEK_SET); }},
        {"read 16", [](FILE* f) { return read(f, 16); }},
    };
    for (const std::vector<uint8_t>& bytes :
         {std::vector<uint8_t>{'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l'},
          std::vector<uint8_t>{}}) {
        SCOPED_TRACE(bytes.size());
        Stream file = fileHolding(bytes);
        Stream held(raw::open_memory_stream(bytes), std::fclose);
        ASSERT_TRUE(file && held);
        for (const Step& step : steps)
            EXPECT_EQ(step.run(held.get()), step.run(file.get())) << step.name;
    }
}
