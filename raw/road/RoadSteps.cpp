/*
 * Shared steps of the decode. Buffers come from file_backed_calloc, and memory_error checks each
 * one under a label the caller gives. Black levels are normalised in place. finish_development
 * runs the post-demosaic chain in a fixed order: the green merge before median filtering and
 * highlights, then rotation, colour conversion and finally stretch.
 */
#include "raw/road/RoadSteps.h"

#include <algorithm>

#include "raw/core/DecoderError.h"
#include "raw/core/FileBackedMemory.h"
#include "raw/develop/Highlights.h"
#include "raw/loaders/LoaderTable.h"
#include "raw/loaders/Loaders.h"
#include "raw/output/ColourOutput.h"

namespace raw {
namespace {

template <typename T> T* allocate(DecoderState& s, uint64_t count, uint64_t size, const char* where) {
    void* block = file_backed_calloc(s, count, size);
    memory_error(s, block, where);
    return static_cast<T*>(block);
}

} // namespace

void allocate_decode_buffers(DecoderState& s, const char* where) {
    s.pixel_image = allocate<uint16_t[4]>(s, uint64_t(s.image_height) * s.image_width, 8, where);
    if (s.meta_block_length) s.meta_block = allocate<uint8_t>(s, s.meta_block_length, 1, where);
    if (s.cfa_pattern || s.colour_count == 1) {
        const uint64_t per_photosite = loads_rendered_data(s.raw_loader) ? 4 : 1;
        // Seven rows beyond sensor_height are allocated, with four values a photosite when the
        // loader delivers rendered data; a 4000 x 3000 mosaic takes 3007 x 4000 two-byte values.
        const uint64_t values = (uint64_t(s.sensor_height) + 7) * s.sensor_width * per_photosite;
        s.raw_buffer = allocate<uint16_t>(s, values, 2, "raw_image");
    }
}

void normalise_blacks(DecoderState& s) {
    uint16_t* cb = s.channel_black;
    // Example: channel blacks 260, 256, 258, 256 give m = 256 and leave 4, 0, 2, 0; pattern cells
    // 10, 12 give p = 10, black_level grows by 266 and each channel black ends as its remainder
    // plus black_level.
    uint16_t m = std::min(std::min(cb[0], cb[1]), std::min(cb[2], cb[3]));
    for (int c = 0; c < 4; ++c)
        cb[c] -= m;
    // The pattern can claim more cells than the record holds.
    const uint64_t slots = sizeof s.channel_black / sizeof s.channel_black[0] - 6;
    // cb[4] x cb[5] pattern cells start at cb[6], capped at the slots the array has left.
    uint64_t n = std::min<uint64_t>(uint64_t(cb[4]) * cb[5], slots);
    uint16_t p = cb[6];
    for (uint64_t i = 0; i < n; ++i)
        p = std::min(p, cb[6 + i]);
    for (uint64_t i = 0; i < n; ++i)
        cb[6 + i] -= p;
    s.black_level += uint32_t(m) + p;
    for (int c = 0; c < 4; ++c)
        cb[c] = uint16_t(cb[c] + s.black_level);
}

void merge_green_channels(DecoderState& s) {
    s.colour_count = 3;
    const uint64_t pixels = uint64_t(s.image_height) * s.image_width;
    // The sum is taken in int before the shift, so it cannot wrap: greens 1000 and 1003 give 1001.
    for (uint64_t i = 0; i < pixels; ++i)
        s.pixel_image[i][1] = uint16_t((s.pixel_image[i][1] + s.pixel_image[i][3]) >> 1);
}

void finish_development(DecoderState& s, finishing_options options) {
    if (s.merge_greens) merge_green_channels(s);
    // Foveon images skip median passes and highlights; highlight_mode 2 blends, any higher mode
    // calls recover_highlights.
    if (!s.foveon_sensor) {
        if (s.colour_count == 3) median_filter(s);
        if (s.highlight_mode == 2)
            blend_highlights(s);
        else if (s.highlight_mode > 2)
            recover_highlights(s);
    }
    if (options.rotate_and_stretch) fuji_rotate(s);
    // Up to three colours take the threaded converter; four colours take convert_to_rgb,
    // optionally forced to output space 1 first.
    if (s.colour_count < 4) {
        convert_to_rgb_threaded(s);
    } else {
        if (options.four_colours_in_srgb) s.output_space = 1;
        convert_to_rgb(s);
    }
    if (options.rotate_and_stretch) stretch(s);
}

} // namespace raw
