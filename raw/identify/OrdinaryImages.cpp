// Pictures that are not camera raw files, whatever their name says.
#include <cstring>

#include "raw/identify/Identify.h"
#include "raw/identify/IdentifyReading.h"

namespace raw {
namespace {

// A JPEG stream whose frame is lossy: its segments run from the start marker to a frame
// header of a lossy kind. Lossless frames hold sensor data; a segment chain that breaks
// (raw data straight after the EXIF block) is a camera's own layout.
bool lossy_jpeg(FILE* f) {
    constexpr int kMostSegments = 256;
    if (std::fseek(f, 2, SEEK_SET) != 0) return false;
    for (int i = 0; i < kMostSegments; ++i) {
        if (std::fgetc(f) != 0xFF) return false;
        int marker = std::fgetc(f);
        while (marker == 0xFF)
            marker = std::fgetc(f);
        if (marker == EOF) return false;
        const bool frame =
            (marker >= 0xC0 && marker <= 0xCF) && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        // 0xC3, 0xC7, 0xCB and 0xCF are the lossless frames.
        if (frame) return (marker & 3) != 3;
        if (marker == 0xDA || marker == 0xD9) return false;
        const int high = std::fgetc(f), low = std::fgetc(f);
        if (high == EOF || low == EOF) return false;
        const long length = high << 8 | low;
        if (length < 2 || std::fseek(f, length - 2, SEEK_CUR) != 0) return false;
    }
    return false;
}

// Raspberry Pi camera files are JPEG pictures with the sensor data at a fixed distance
// from their end.
bool carries_appended_raw(FILE* f, uint64_t file_length) {
    constexpr uint64_t kFromEnd = 6404096;
    if (file_length < kFromEnd) return false;
    char tag[4] = {};
    return fseeko(f, off_t(file_length - kFromEnd), SEEK_SET) == 0 && std::fread(tag, 1, 4, f) == 4 &&
           std::memcmp(tag, "BRCM", 4) == 0;
}

// Photo CD files: an image pack carries its signature after the 2048-byte lead-in, an
// overview pack at its start.
bool photo_cd(FILE* f, const uint8_t (&head)[8]) {
    if (std::memcmp(head, "PCD_OPA", 7) == 0) return true;
    char signature[7] = {};
    return std::fseek(f, 2048, SEEK_SET) == 0 &&
           std::fread(signature, 1, sizeof signature, f) == sizeof signature &&
           std::memcmp(signature, "PCD_IPI", sizeof signature) == 0;
}

} // namespace

const char* ordinary_image_kind(DecoderState& s, uint64_t file_length) {
    FILE* f = s.input_file;
    if (!f) return nullptr;
    uint8_t head[8] = {};
    std::rewind(f);
    const size_t got = std::fread(head, 1, sizeof head, f);
    const char* kind = nullptr;
    if (got == 8 && std::memcmp(head, "\x89PNG\r\n\x1a\n", 8) == 0)
        kind = "PNG";
    else if (got >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF && lossy_jpeg(f) &&
             !carries_appended_raw(f, file_length))
        kind = "JPEG";
    else if (photo_cd(f, head))
        kind = "Photo CD";
    std::clearerr(f);
    std::rewind(f);
    return kind;
}

} // namespace raw
