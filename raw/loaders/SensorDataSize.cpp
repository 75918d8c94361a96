#include "raw/loaders/SensorDataSize.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "raw/core/DecoderError.h"
#include "raw/core/InputReaders.h"
#include "raw/fuji/FujiCompressed.h"
#include "raw/loaders/CanonCrw.h"
#include "raw/loaders/DngSensorData.h"
#include "raw/loaders/Hasselblad.h"
#include "raw/loaders/HuffmanDelta.h"
#include "raw/loaders/LoaderSupport.h"
#include "raw/loaders/Loaders.h"
#include "raw/loaders/LosslessJpeg.h"
#include "raw/loaders/PanasonicBits.h"

namespace raw {
namespace {

// Sizes that follow from the frame alone: the bytes a loader reads from
// sensor_data_offset (a lower bound where rows carry padding), 0 when the frame cannot tell.
uint64_t frame_photosites(const DecoderState& s) { return uint64_t(s.sensor_width) * s.sensor_height; }

uint64_t plain_words_bytes(const DecoderState& s) { return frame_photosites(s) * 2; }

uint64_t eight_bit_bytes(const DecoderState& s) { return frame_photosites(s); }

uint64_t packed_bits_bytes(const DecoderState& s) {
    // The second half of the rows may sit anywhere after the first.
    if ((s.loader_flags & 6) == 6 || s.bits_per_sample == 0 || s.bits_per_sample > 16) return 0;
    return uint64_t(s.sensor_height) * (uint64_t(s.sensor_width) * s.bits_per_sample / 8);
}

uint64_t sony_arw2_bytes(const DecoderState& s) {
    return uint64_t(std::min(s.visible_height, s.sensor_height)) * s.sensor_width;
}

bool tiled(const DecoderState& s) { return s.tiff_tile_length && s.tiff_tile_length < uint32_t(kNoRestart); }

uint64_t packed_dng_bytes(const DecoderState& s) {
    // Tiled data is not read as one run from sensor_data_offset.
    if (tiled(s) || s.bits_per_sample == 0 || s.bits_per_sample > 16) return 0;
    const uint64_t samples = uint64_t(s.sensor_width) * dng_samples_per_pixel(s);
    const uint64_t row = s.bits_per_sample == 16 ? samples * 2 : (samples * s.bits_per_sample + 7) / 8;
    return uint64_t(s.sensor_height) * row;
}

// Ten bits in five bytes for every four photosites, a row at a time.
uint64_t ten_bit_rows_bytes(const DecoderState& s) {
    return uint64_t(s.sensor_height) * ((uint64_t(s.sensor_width) * 5 + 1) / 4);
}

// Three ten-bit samples in every 32-bit word, a row at a time.
uint64_t three_per_word_bytes(const DecoderState& s) {
    return uint64_t(s.sensor_height) * ((uint64_t(s.sensor_width) + 2) / 3 * 4);
}

// QuickTake 100: four bits for one half of the grid, two for the other.
uint64_t quicktake_100_bytes(const DecoderState& s) {
    return uint64_t(s.visible_height) * (s.visible_width / 2) * 6 / 8;
}

// QuickTake 150: every band of four rows reads three 6-bit multipliers, and each of its
// four passes at least one code of a bit or more for every 16 columns of half the width.
uint64_t radc_bytes(const DecoderState& s) {
    const uint64_t bands = (uint64_t(s.visible_height) + 3) / 4;
    const uint64_t per_pass = (uint64_t(s.visible_width / 2) + 15) / 16;
    return bands * (18 + 4 * per_pass) / 8;
}

struct SizedLoader {
    Routine loader;
    uint64_t (*bytes)(const DecoderState&);
};

constexpr SizedLoader kSizedLoaders[] = {
    {plain_words_load_raw, plain_words_bytes},         {eight_bit_load_raw, eight_bit_bytes},
    {packed_bits_load_raw, packed_bits_bytes},         {sony_arw2_load_raw, sony_arw2_bytes},
    {packed_dng_load_raw, packed_dng_bytes},           {nokia_load_raw, ten_bit_rows_bytes},
    {three_per_word_load_raw, three_per_word_bytes},   {quicktake_100_load_raw, quicktake_100_bytes},
    {panasonic_blocks_load_raw, panasonic_data_bytes}, {radc_load_raw, radc_bytes},
    {phase_one_plain_load_raw, plain_words_bytes},
};

// Loaders whose fixed code tables spend at least one bit on every photosite (the Kodak
// blocks at least four): however well the data compresses, the file holds an eighth of a
// byte per photosite. Counted from the file's start, as some keep their data in strips
// anywhere in the file.
constexpr Routine kAtLeastOneBitPerPhotosite[] = {
    nikon_compressed_load_raw, sony_huffman_load_raw, kodak_262_load_raw,
    kodak_block_load_raw,      kodak_ycc_load_raw,    kodak_rgb_blocks_load_raw,
};

uint64_t coded_data_end(const DecoderState& s) {
    for (Routine loader : kAtLeastOneBitPerPhotosite)
        if (loader == s.raw_loader) {
            const uint64_t photosites = uint64_t(std::min(s.visible_width, s.sensor_width)) *
                                        std::min(s.visible_height, s.sensor_height);
            return photosites / 8;
        }
    return 0;
}

// Huffman differences: every photosite takes at least the table's shortest code with its
// difference bits, once the table is read.
uint64_t huffman_delta_bytes(DecoderState& s) {
    uint32_t fewest = 0;
    if (s.raw_loader == huffman_delta_load_raw) {
        uint16_t table[1 + kHuffmanDeltaEntries];
        huffman_delta_read_table(s, table);
        fewest = huffman_delta_fewest_bits(table);
    } else if (s.raw_loader == samsung_huffman_load_raw) {
        uint16_t table[1 + kSamsungHuffmanEntries];
        samsung_huffman_table(table);
        fewest = huffman_delta_fewest_bits(table);
    }
    return frame_photosites(s) * fewest / 8;
}

// Rows found through a strip table of 32-bit offsets and read in 32-bit words: the table,
// and one row's words from sensor_data_offset, where every row starts or after.
uint64_t strip_rows_end(const DecoderState& s, uint64_t row_bits) {
    const uint64_t table_end = s.strip_table_offset + uint64_t(s.sensor_height) * 4;
    if (!s.sensor_height) return table_end;
    return std::max(table_end, s.sensor_data_offset + (row_bits + 31) / 32 * 4);
}

// Samsung blocks of 16 columns: at least a flag and four width changes (9 bits) a block.
uint64_t samsung_block_end(const DecoderState& s) {
    return strip_rows_end(s, (uint64_t(s.sensor_width) + 15) / 16 * 9);
}

// Phase One rows: at least a bit for each column parity every 8 columns, and 16 bits for
// each column past the last 8.
uint64_t phase_one_compressed_end(const DecoderState& s) {
    return strip_rows_end(s, uint64_t(s.sensor_width) / 8 * 2 + s.sensor_width % 8 * 16);
}

// Samsung adaptive rows start on 16-byte steps after a 14-byte header, and a row of at
// least one 16-column block reads at least one 32-bit word.
uint64_t samsung_adaptive_end(const DecoderState& s) {
    if (s.sensor_width < 16) return 0;
    return s.sensor_data_offset + uint64_t(s.sensor_height) * 16 + 4;
}

// Multi-shot loaders read rows of 16-bit words from wherever their table points: the file
// holds at least one frame of them (a mosaic keeps one plane, which a shot past the planes
// never reads).
uint64_t shot_words_end(const DecoderState& s) {
    const bool reads_a_plane =
        s.raw_loader == sinar_4shot_load_raw ||
        (s.raw_loader == leaf_hdr_load_raw && (!s.cfa_pattern || s.shot_index < s.samples_per_pixel));
    return reads_a_plane ? frame_photosites(s) * 2 : 0;
}

uint64_t table_coded_end(DecoderState& s) {
    if (s.raw_loader == huffman_delta_load_raw || s.raw_loader == samsung_huffman_load_raw)
        return s.sensor_data_offset + huffman_delta_bytes(s);
    if (s.raw_loader == samsung_block_load_raw) return samsung_block_end(s);
    if (s.raw_loader == samsung_adaptive_load_raw) return samsung_adaptive_end(s);
    if (s.raw_loader == phase_one_load_raw_c) return phase_one_compressed_end(s);
    if (s.raw_loader == hasselblad_load_raw) return hasselblad_data_end(s);
    if (s.raw_loader == canon_crw_load_raw) return canon_crw_data_end(s);
    // Compressed Fuji strips: their sizes are in a table after the stream's header.
    if (s.raw_loader == fuji_compressed_load_raw)
        return XTransCompressed::streamEnd(s.input_file, s.sensor_data_offset);
    return 0;
}

// Tiles of a DNG: the end of the last byte any tile's offset and byte count name.
uint64_t tiles_end(DecoderState& s) {
    if (!tiled(s) || !s.tile_counts_at || !s.tiff_tile_width) return 0;
    const uint64_t across = (uint64_t(s.sensor_width) + s.tiff_tile_width - 1) / s.tiff_tile_width;
    const uint64_t down = (uint64_t(s.sensor_height) + s.tiff_tile_length - 1) / s.tiff_tile_length;
    // More tiles than any real frame has: the lists are damaged, and decoding will say so.
    constexpr uint64_t kMostTiles = 1u << 20;
    const uint64_t tiles = across * down;
    if (tiles == 0 || tiles > kMostTiles) return 0;
    const uint64_t length = input_length(s);
    const uint64_t count_size = s.tile_counts_type == 3 ? 2 : 4;
    // The lists themselves must be in the file before they can be read.
    if (s.sensor_data_offset + tiles * 4 > length || uint64_t(s.tile_counts_at) + tiles * count_size > length)
        return 0;
    uint64_t end = 0;
    for (uint64_t i = 0; i < tiles; ++i) {
        loader::seek_to(s, s.sensor_data_offset + i * 4);
        const uint64_t offset = read_u32(s);
        loader::seek_to(s, uint64_t(s.tile_counts_at) + i * count_size);
        const uint64_t count = read_int_by_type(s, s.tile_counts_type == 3 ? 3 : 4);
        end = std::max(end, offset + count);
    }
    return end;
}

uint64_t declared_end(const DecoderState& s) {
    const uint64_t start = s.declared_data_start, length = s.declared_data_length;
    // Only a block the loader starts in describes what it reads.
    if (!length || s.sensor_data_offset < start || s.sensor_data_offset - start >= length) return 0;
    return start + length;
}

// The loader met the end of the file, or identification had already met it in the
// structure that leads to the data (what the loader read is then not what it expects).
bool ran_out(DecoderState& s) {
    return s.input_ended || (s.input_file && std::feof(s.input_file)) || s.structure_end > input_length(s);
}

void name_truncation(DecoderState& s) {
    const uint64_t length = input_length(s);
    set_truncated_reason(s, length, sensor_data_end(s));
}

} // namespace

uint64_t sensor_data_end(DecoderState& s) {
    uint64_t end = declared_end(s);
    for (const SizedLoader& sized : kSizedLoaders)
        if (sized.loader == s.raw_loader) {
            const uint64_t bytes = sized.bytes(s);
            if (bytes) end = std::max(end, s.sensor_data_offset + bytes);
        }
    if (s.raw_loader == dng_ljpeg_load_raw) end = std::max(end, tiles_end(s));
    return std::max({end, coded_data_end(s), table_coded_end(s), shot_words_end(s)});
}

void refuse_unreadable_sensor_data(DecoderState& s) {
    const uint64_t length = input_length(s);
    if (!length) return; // a stream of unknown length: decoding will tell
    const uint64_t end = sensor_data_end(s);
    if (end > length) fail_truncated(s, length, end);
    if (s.sensor_data_offset >= length) fail_truncated(s, length, 0);
    // Compressed Fuji data: the loader would leave its own text and let development run on.
    if (s.raw_loader == fuji_compressed_load_raw &&
        XTransCompressed::headerRefused(s.input_file, s.sensor_data_offset, s.sensor_width, s.sensor_height))
        throw DecoderText{kDamagedOrTruncatedText};
}

void load_sensor_data(DecoderState& s) {
    s.input_ended = false;
    const KnownInputLength length(s);
    loader::seek_to(s, s.sensor_data_offset);
    try {
        s.raw_loader(s);
    } catch (const DecoderText& thrown) {
        const bool memory = thrown.text && std::strcmp(thrown.text, kOutOfMemoryText) == 0;
        if (memory || !ran_out(s)) throw;
        name_truncation(s);
        throw DecoderText{s.decoder_message};
    }
    if (s.decoder_message[0] && ran_out(s)) name_truncation(s);
}

} // namespace raw
