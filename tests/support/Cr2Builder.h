#pragma once
// CR2 files built in the tests: a TIFF chain as the camera writes it (a JPEG preview that
// carries the camera's names, a thumbnail, the raw directory the CR2 header points at) and
// a small mosaic coded as lossless JPEG, two components a line as the cameras store it.
#include <cstdint>
#include <vector>

namespace testsupport::cr2 {

enum class Layout {
    DirectoriesFirst, // every directory ahead of the data, as cameras write them
    RawDirectoryLast, // the raw directory after all the data
};

inline constexpr int kWidth = 96, kHeight = 64; // the mosaic, in photosites

struct File {
    std::vector<uint8_t> bytes;
    uint32_t rawDirectory = 0; // where the raw directory starts
    uint32_t rawData = 0;      // where its lossless JPEG stream starts
    uint32_t namesEnd = 0;     // the first directory's values end: the camera is named
};

File file(Layout layout);

} // namespace testsupport::cr2
