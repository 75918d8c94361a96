// libFuzzer target: identify and develop arbitrary bytes, as the folder browser does with
// every file it finds. A crash, hang, leak or sanitizer report is a finding.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/FuzzScratch.h"
#include "raw/core/BandRunner.h"
#include "tests/support/DecodeBytes.h"

namespace {

testsupport::DecodeLimits limits;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Bands inline: the same work, without thread start-up dominating each run.
    raw::set_band_threads_enabled(false);
    if (const char* cap = std::getenv("LUMIVAR_FUZZ_MAX_PIXELS"))
        limits.maxPixels = std::strtoull(cap, nullptr, 10);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Read where the bytes lie: through a file, stdio makes a system call for every seek of
    // the header walk, and grown inputs hold directories of thousands of entries. Named in
    // an empty folder, so there is no companion JPEG or bad-pixel list beside it.
    static const std::string name = (fuzzing::scratch().folder() / "input.raw").string();
    testsupport::decodeBytesInMemory(data, size, name, limits);
    return 0;
}
