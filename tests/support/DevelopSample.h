#pragma once
// Real camera files developed as the raw wrapper asks for its master rendering (linear
// ProPhoto, highlights rebuilt), and the JPEGs they carry. Header-only, so only the
// programs that include it need the decoder and JPEG libraries.
#include <gtest/gtest.h>

#include <turbojpeg.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "raw/road/DCRaw.h"
#include "tests/support/Samples.h"

namespace testsupport {

struct DevelopedSample {
    std::vector<uint16_t> pixels; // four values a pixel
    int width = 0, height = 0;
};

// Skips the test when the sample is absent and fails it when the file does not develop.
// `beforeDevelop` runs on the identified file, under the decode lock, and may change what
// the development uses (the decoder's state); `afterDevelop` runs on the developed file, still
// under the lock, and may read what the development measured.
inline void developSample(const char* name, DevelopedSample& out,
                          const std::function<void(DCRaw&)>& beforeDevelop = {},
                          const std::function<void(DCRaw&)>& afterDevelop = {}) {
    LV_REQUIRE_SAMPLE(name);
    std::scoped_lock lock(DCRaw::decodeLock());
    DCRaw decoder;
    decoder.setOutputColorSpace(4);
    decoder.setRecoverHighlights(true);
    const std::string path = samplePath(name).string();
    ASSERT_TRUE(decoder.loadFile(path, nullptr)) << decoder.dcStatus();
    if (beforeDevelop) beforeDevelop(decoder);
    uint16_t* buffer = nullptr;
    uint16_t w = 0, h = 0;
    const bool ok = decoder.processFileAndCreateBuffer(path, &buffer, 0, &w, &h);
    if (ok) out.pixels.assign(buffer, buffer + size_t(w) * h * 4);
    std::free(buffer);
    ASSERT_TRUE(ok) << decoder.dcStatus();
    out.width = w;
    out.height = h;
    if (afterDevelop) afterDevelop(decoder);
}

// The pixels (TJPF_RGB, TJPF_GRAY, ...) of the JPEG held in `length` bytes at `offset` of a
// file; empty when they do not decode.
inline std::vector<uint8_t> jpegInFile(const std::string& path, uint64_t offset, size_t length,
                                       TJPF pixelFormat, int& width, int& height) {
    std::vector<unsigned char> jpeg(length);
    std::ifstream in(path, std::ios::binary);
    in.seekg(std::streamoff(offset));
    in.read(reinterpret_cast<char*>(jpeg.data()), std::streamsize(length));
    tjhandle tj = tjInitDecompress();
    int subsampling = 0, colourspace = 0;
    std::vector<uint8_t> pixels;
    if (tjDecompressHeader3(tj, jpeg.data(), length, &width, &height, &subsampling, &colourspace) == 0) {
        pixels.resize(size_t(width) * height * size_t(tjPixelSize[pixelFormat]));
        if (tjDecompress2(tj, jpeg.data(), length, pixels.data(), width, 0, height, pixelFormat, 0) != 0)
            pixels.clear();
    }
    tjDestroy(tj);
    return pixels;
}

} // namespace testsupport
