#pragma once
// Why each shared sample that cannot be developed is refused: the kind of failure a
// photographer would name and the reason the decoder gives, which the window, the batch,
// render_file and the command line all pass on (the command line after its own "Cannot
// decode file" where it prints that). Header-only files are truncated where their
// structure points past their end, damaged where it points at a stand-in for the data.
#include <string_view>

namespace testsupport {

enum class Refusal { truncated, unread_compression, not_raw, damaged, unknown_format };

struct SampleRefusal {
    const char* file;
    Refusal kind;
    const char* reason;
};

inline constexpr SampleRefusal kSampleRefusals[] = {
    // The raw directory's strip holds 16 bytes of text where the lossless JPEG should be.
    {"CanonRaw.cr2", Refusal::damaged, "The sensor data is damaged or truncated."},
    {"CanonRaw.cr3", Refusal::truncated,
     "The file is truncated: it ends at byte 52502, but its sensor data needs 32340426 bytes."},
    {"CanonRaw.crw", Refusal::truncated,
     "The file is truncated: it ends at byte 6816, but its sensor data needs 1681048 bytes."},
    {"D7100_truncated.NEF", Refusal::truncated,
     "The file is truncated: it ends at byte 3477280, but its sensor data needs 28842901 bytes."},
    {"DC120_P003911_jpeg.KDC", Refusal::unread_compression,
     "This file's sensor data uses Kodak JPEG compression (code 7), which Lumivar does not read."},
    // A 22-byte stand-in where the tile's stream should be.
    {"DNG.dng", Refusal::damaged, "The sensor data is damaged or truncated."},
    // The header declares 22 bytes of sensor data, which hold no valid stream header.
    {"FujiFilm.raf", Refusal::damaged, "The sensor data is damaged or truncated."},
    {"Hero7_GOPR8508.GPR", Refusal::unread_compression,
     "This file's sensor data uses VC-5 compression (code 9), which Lumivar does not read."},
    {"Minolta.mrw", Refusal::truncated,
     "The file is truncated: it ends at byte 2596, but its sensor data needs 12056628 bytes."},
    {"Nikon.nef", Refusal::truncated,
     "The file is truncated: it ends at byte 6188, but its sensor data needs 765068 bytes."},
    {"NikonZ9_jxl_linear.dng", Refusal::unread_compression,
     "This file's sensor data uses JPEG XL compression (code 52546), which Lumivar does not read."},
    {"Panasonic.rw2", Refusal::truncated,
     "The file is truncated: it ends at byte 12344, but its sensor data needs 20524114 bytes."},
    // The compressed rows' offset table alone runs past the end.
    {"PhaseOne.iiq", Refusal::truncated,
     "The file is truncated: it ends at byte 3364, but its sensor data needs 22288 bytes."},
    {"SLT-A55V_truncated.ARW", Refusal::truncated,
     "The file is truncated: it ends at byte 1293760, but its sensor data needs 17474560 bytes."},
    // A layered-photodiode file: known by its header, not read.
    {"Sigma.x3f", Refusal::unknown_format, "Foveron sensors aren't supported"},
    {"canon_eos_6d_lossy_linear.dng", Refusal::unread_compression,
     "This file's sensor data uses lossy JPEG compression (code 34892), which Lumivar does not read."},
    {"iPhone12Pro_header_only.dng", Refusal::truncated,
     "The file is truncated: it ends at byte 64104, but its sensor data needs 29195592 bytes."},
};

// The beginning every text of a kind shares.
inline std::string_view refusalOpening(Refusal kind) {
    switch (kind) {
    case Refusal::truncated:
        return "The file is truncated: it ends at byte ";
    case Refusal::unread_compression:
        return "This file's sensor data uses ";
    case Refusal::not_raw:
        return "This file is a ";
    case Refusal::damaged:
    case Refusal::unknown_format:
        break;
    }
    return "";
}

} // namespace testsupport
