#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "raw/colour/CameraColour.h"
#include "raw/core/DecoderError.h"
#include "raw/core/InputReaders.h"
#include "raw/identify/Identify.h"
#include "raw/identify/IdentifyReading.h"
#include "raw/loaders/LoaderTable.h"
#include "raw/loaders/Loaders.h"
#include "raw/loaders/LosslessJpeg.h"
#include "raw/loaders/SensorDataSize.h"

namespace raw {
namespace {

constexpr uint32_t kUnsetPattern = 0xFFFFFFFF;
// The smallest width and height the decoder develops.
constexpr uint16_t kSmallestSide = 22;

void name_unnamed_model(DecoderState& s) {
    if (!s.camera_model[0])
        std::snprintf(s.camera_model, sizeof s.camera_model, "%dx%d", s.visible_width, s.visible_height);
}

void read_thumbnail_size(DecoderState& s) {
    if (!s.thumbnail_offset || s.thumbnail_height || !seek_to(s, s.thumbnail_offset)) return;
    ljpeg_header jh{};
    if (!ljpeg_start(s, jh, true)) return;
    s.thumbnail_width = fit16(uint32_t(jh.wide));
    s.thumbnail_height = fit16(uint32_t(jh.high));
}

void choose_colours(DecoderState& s) {
    if (s.embedded_matrix_refused) s.use_embedded_matrix = 0;
    if (s.use_embedded_matrix && (s.use_as_shot_wb || s.dng_version_word) &&
        s.embedded_matrix[0][0] > 0.125f) {
        std::memcpy(s.rgb_from_camera, s.embedded_matrix, sizeof s.rgb_from_camera);
        set_camera_matrix_from_coeffs(s, s.rgb_from_camera);
        s.camera_colour_output = 0;
        s.colour_matrix_source = colours_from_file;
    } else if (s.camera_colour_output) {
        lookup_camera_colours(s, s.camera_make, s.camera_model);
        if (s.raw_loader == radc_load_raw && s.camera_colour_output)
            lookup_camera_colours(s, "Apple", "QuickTake");
    }
    // Data the camera already rendered has its colours; a mean camera would only distort them.
    if (s.camera_colour_output && s.colour_matrix_source == colours_fallback) {
        if (loads_rendered_data(s.raw_loader))
            s.colour_matrix_source = colours_unknown;
        else
            apply_colour_fallback(s);
    }
}

uint16_t shrink(uint16_t value, uint16_t by) { return value > by ? uint16_t(value - by) : 0; }

// Sensors laid out at 45 degrees are rotated upright, which makes the image larger than the
// stored frame; ordinary frames are at least as large as their visible area.
void settle_frame(DecoderState& s) {
    if (!s.rotated_width) {
        s.sensor_height = std::max(s.sensor_height, s.visible_height);
        s.sensor_width = std::max(s.sensor_width, s.visible_width);
        return;
    }
    const int layout = s.fuji_sensor_layout ? 1 : 0;
    s.rotated_width = uint16_t(s.visible_width >> (layout ? 0 : 1));
    s.cfa_pattern = (s.rotated_width & 1) ? 0x94949494 : 0x49494949;
    const uint32_t width = uint32_t(s.rotated_width) + (s.visible_height >> layout);
    s.visible_width = fit16(width); // too wide to hold: refused below
    s.visible_height = fit16(width - 1);
    s.pixel_aspect_ratio = 1;
}

void default_levels(DecoderState& s) {
    if (!s.bits_per_sample) s.bits_per_sample = 12;
    if (!s.white_level) s.white_level = uint32_t((uint64_t(1) << std::min(s.bits_per_sample, 32u)) - 1);
}

bool readable(const DecoderState& s) {
    // No colour channel at all can only come from a damaged header.
    return s.raw_loader && s.visible_width >= kSmallestSide && s.visible_height >= kSmallestSide &&
           s.bits_per_sample <= 16 && s.samples_per_pixel <= 6 && s.colour_count >= 1 && s.colour_count <= 4;
}

// Data that needs a codec this decoder does not carry. Null for any other file.
const char* missing_codec(const DecoderState& s) {
    if (s.raw_loader != empty_loader) return nullptr;
    if (std::strcmp(s.camera_make, "Red") == 0) return "libjasper";
    if (s.dng_version_word && s.compression_code == 34892) return "libjpeg";
    if (std::strcmp(s.camera_make, "Kodak") == 0 && s.compression_code == 7) return "libjpeg";
    return nullptr;
}

void refuse_unreadable(DecoderState& s) {
    if (!readable(s)) s.raw_count = 0;
    if (const char* codec = missing_codec(s)) {
        std::fprintf(stderr, "%s: Error - Not linked with %s!!\n", s.input_path ? s.input_path : "", codec);
        s.raw_count = 0;
    }
}

// The crop copies visible_width x visible_height photosites of the raw buffer starting at
// the margins; a frame that cannot hold them would be read outside the buffer. Loaders
// without a raw buffer fill the image directly and have no crop.
void refuse_overflowing_margins(DecoderState& s) {
    if (!s.cfa_pattern && s.colour_count != 1) return;
    if (s.rotated_width) {
        // The rotation reads rows inside the frame by construction, and diagonal columns.
        const uint64_t columns = uint64_t(s.rotated_width) * (s.fuji_sensor_layout ? 1 : 2);
        if (s.margin_left + columns > s.sensor_width) s.raw_count = 0;
        return;
    }
    if (uint64_t(s.margin_top) + s.visible_height > s.sensor_height ||
        uint64_t(s.margin_left) + s.visible_width > s.sensor_width)
        s.raw_count = 0;
}

void spread_green_pattern(DecoderState& s) {
    if (s.cfa_pattern < kPatternBayerMin || s.colour_count != 3) return;
    const uint32_t p = s.cfa_pattern;
    s.cfa_pattern = p | (((p >> 2 & 0x22222222) | (p << 2 & 0x88888888)) & p << 1);
}

} // namespace

void apply_final_steps(DecoderState& s, bool dng) {
    if (!dng) {
        name_unnamed_model(s);
        if (s.cfa_pattern == kUnsetPattern) s.cfa_pattern = 0x94949494;
        read_thumbnail_size(s);
    }
    choose_colours(s);
    if (std::strcmp(s.camera_model, "R9 - Digital Back DMR") == 0) {
        s.visible_width = shrink(s.visible_width, 4);
        s.visible_height = shrink(s.visible_height, 4);
    }
    settle_frame(s);
    default_levels(s);
    refuse_unreadable(s);
    if (!s.colour_letters[0]) set_text(s.colour_letters, s.colour_count == 3 ? "RGB" : "GMCY");
    if (!s.sensor_height) s.sensor_height = s.visible_height;
    if (!s.sensor_width) s.sensor_width = s.visible_width;
    spread_green_pattern(s);
    refuse_overflowing_margins(s);
}

namespace {

// The name of a compression whose sensor data no loader here reads; null for any other.
const char* unread_compression(const DecoderState& s) {
    if (missing_codec(s) && std::strcmp(s.camera_make, "Kodak") == 0) return "Kodak JPEG";
    if (!s.dng_version_word) return nullptr;
    switch (s.compression_code) {
    case 9:
        return "VC-5";
    case 34892:
        return "lossy JPEG";
    case 52546:
        return "JPEG XL";
    default:
        return nullptr;
    }
}

struct Head {
    uint8_t bytes[32] = {};
    bool read = false;
};

Head read_head(DecoderState& s) {
    Head head;
    std::rewind(s.input_file);
    head.read = std::fread(head.bytes, 1, sizeof head.bytes, s.input_file) == sizeof head.bytes;
    std::clearerr(s.input_file);
    return head;
}

// Where the file ends before what leads to its sensor data: a directory, box or track
// identification followed, a directory's data, or (once a camera is named) what the chosen
// loader would read. `needed` is the loader's need when that is what lies past the end.
struct CutShort {
    bool cut = false;
    uint64_t needed = 0;
};

CutShort cut_short(DecoderState& s) {
    const uint64_t length = input_length(s);
    if (!length) return {};
    if (s.structure_end > length) return {true, 0};
    for (uint32_t i = 0; i < std::min<uint32_t>(s.ifd_count, kMaxIfds); ++i) {
        const ifd_record& r = s.ifd_table[i];
        if (r.data_offset && (r.data_offset >= length || uint64_t(r.data_offset) + r.byte_count > length))
            return {true, 0};
    }
    // The directories are whole: a loader a container header chose (Phase One's) may still
    // need more than the file holds.
    if (s.camera_make[0] && s.raw_loader && s.raw_loader != empty_loader) {
        const uint64_t end = sensor_data_end(s);
        if (end > length) return {true, end};
        if (s.sensor_data_offset >= length) return {true, 0};
    }
    return {};
}

// A directory whose data should start with a lossless JPEG frame (its size is learnt from
// it) where the file holds something else: the sensor data are there, but not readable.
bool frame_unreadable(const DecoderState& s) {
    if (!s.camera_make[0]) return false;
    for (uint32_t i = 0; i < std::min<uint32_t>(s.ifd_count, kMaxIfds); ++i) {
        const ifd_record& r = s.ifd_table[i];
        if (r.frame_unread && (r.compression == 6 || r.compression == 7)) return true;
    }
    return false;
}

// Sensor data a loader could read, refused only for its size: a well-formed file, not an
// unreadable one. A size of 0 is one the header lacks or that does not fit: no size to name.
bool too_small(const DecoderState& s) {
    return s.raw_loader && s.raw_loader != empty_loader && s.visible_width && s.visible_height &&
           (s.visible_width < kSmallestSide || s.visible_height < kSmallestSide);
}

// A TIFF file none of whose images is sensor data: no colour-filter or linear raw image,
// no DNG, and none of the raw layouts known by their header (CR2, Phase One's block).
bool tiff_picture(DecoderState& s, const Head& h) {
    if (!h.read) return false;
    const uint8_t* head = h.bytes;
    const bool tiff = (head[0] == 'I' && head[1] == 'I' && head[2] == 42 && head[3] == 0) ||
                      (head[0] == 'M' && head[1] == 'M' && head[2] == 0 && head[3] == 42);
    const std::string_view text(reinterpret_cast<const char*>(head), sizeof h.bytes);
    const bool phase_one = text.find("IIII") != text.npos || text.find("MMMM") != text.npos;
    if (!tiff || phase_one || s.dng_version_word || (head[8] == 'C' && head[9] == 'R')) return false;
    for (uint32_t i = 0; i < std::min<uint32_t>(s.ifd_count, kMaxIfds); ++i)
        if (s.ifd_table[i].photometric == 32803 || s.ifd_table[i].photometric == 34892) return false;
    return s.ifd_count > 0;
}

} // namespace

void name_refusal(DecoderState& s) {
    if (s.decoder_message[0] || !s.input_file) return;
    const Head head = read_head(s);
    if (const char* compression = unread_compression(s))
        set_unread_compression_reason(s, compression, s.compression_code);
    else if (const CutShort cut = cut_short(s); cut.cut)
        set_truncated_reason(s, input_length(s), cut.needed);
    else if (frame_unreadable(s))
        set_decoder_message(s, kDamagedOrTruncatedText);
    else if (too_small(s))
        set_too_small_reason(s, s.visible_width, s.visible_height, kSmallestSide);
    else if (head.read && std::memcmp(head.bytes, "FOVb", 4) == 0)
        set_decoder_message(s, kFoveonText);
    else if (tiff_picture(s, head)) {
        set_not_raw_reason(s, "TIFF");
        // Its EXIF names the camera that took the picture, not a raw file's camera.
        s.camera_make[0] = s.camera_model[0] = 0;
    }
}

} // namespace raw
