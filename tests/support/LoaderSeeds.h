#pragma once
// Small but complete raw files, one per loader the TIFF-shaped containers select: the
// frame, the camera and the data length that pick the loader, and data of that length.
// The fuzzer starts from them, so its mutations land in the loaders, not in identification.
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

struct LoaderSeed {
    std::string name;   // a file name with the format's usual extension
    std::string loader; // the loader identification picks, as the loader table names it
    std::vector<uint8_t> bytes;
};

// With a claimed size, the frame tags claim it while the data stays that of the small frame.
std::vector<LoaderSeed> loaderSeeds(uint32_t claimedWidth = 0, uint32_t claimedHeight = 0);

} // namespace testsupport
