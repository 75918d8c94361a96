// How much of the file the sensor data needs, and the truncation reason when the file holds
// less: before decoding where the size is known, after the loader met the end otherwise.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "raw/core/DecoderError.h"
#include "raw/loaders/Loaders.h"
#include "raw/loaders/SensorDataSize.h"
#include "tests/raw/LoaderRig.h"
#include "tests/support/DecodeBytes.h"
#include "tests/support/MemoryFile.h"
#include "tests/support/SyntheticDng.h"

using namespace raw;

namespace {

constexpr uint64_t kOffset = 512;

struct Sized {
    const char* name;
    Routine loader;
    uint32_t bits;
    uint64_t bytes; // what a 6000 x 4000 frame of it needs from the data offset
};

// A record as identification leaves it: the frame and loader, the file a few kilobytes.
std::unique_ptr<DecoderState> claiming(testsupport::MemoryFile& file, const Sized& c) {
    auto s = std::make_unique<DecoderState>();
    s->input_file = file.get();
    s->sensor_width = s->visible_width = 6000;
    s->sensor_height = s->visible_height = 4000;
    s->bits_per_sample = c.bits;
    s->samples_per_pixel = 1;
    s->raw_loader = c.loader;
    s->sensor_data_offset = kOffset;
    return s;
}

std::string refusal(DecoderState& s) {
    try {
        refuse_unreadable_sensor_data(s);
    } catch (const DecoderText& thrown) {
        return thrown.text;
    }
    return "";
}

} // namespace

TEST(SensorDataSize, AFrameLargerThanTheFileIsRefusedBeforeDecoding) {
    const Sized cases[] = {
        {"16-bit words", plain_words_load_raw, 16, 6000ull * 4000 * 2},
        {"8-bit", eight_bit_load_raw, 8, 6000ull * 4000},
        {"12-bit packed", packed_bits_load_raw, 12, 6000ull * 4000 * 12 / 8},
        {"Sony blocks", sony_arw2_load_raw, 8, 6000ull * 4000},
        {"DNG 16-bit", packed_dng_load_raw, 16, 6000ull * 4000 * 2},
        {"DNG 14-bit", packed_dng_load_raw, 14, 4000ull * (6000 * 14 / 8)},
        {"10-bit in five bytes", nokia_load_raw, 10, 4000ull * 7500},
        {"three in a word", three_per_word_load_raw, 10, 4000ull * 2000 * 4},
        {"QuickTake 100", quicktake_100_load_raw, 8, 4000ull * 3000 * 6 / 8},
        {"QuickTake 150", radc_load_raw, 8, 1000ull * (18 + 4 * 188) / 8},
        {"Samsung Huffman", samsung_huffman_load_raw, 12, 6000ull * 4000 * 6 / 8},
        {"Samsung adaptive", samsung_adaptive_load_raw, 12, 4000ull * 16 + 4},
        {"Phase One words", phase_one_plain_load_raw, 16, 6000ull * 4000 * 2},
    };
    for (const Sized& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::MemoryFile small(std::vector<uint8_t>(4096, 0x55));
        auto s = claiming(small, c);
        EXPECT_EQ(sensor_data_end(*s), kOffset + c.bytes);
        EXPECT_EQ(refusal(*s), "The file is truncated: it ends at byte 4096, but its sensor data needs " +
                                   std::to_string(kOffset + c.bytes) + " bytes.");
        EXPECT_EQ(s->raw_buffer, nullptr); // nothing was allocated for it

        // A file that holds it all passes.
        testsupport::MemoryFile whole(std::vector<uint8_t>(kOffset + c.bytes, 0));
        s = claiming(whole, c);
        EXPECT_EQ(refusal(*s), "");
    }
}

TEST(SensorDataSize, TheContainersDeclaredBlockCountsWhereTheDataStartInIt) {
    testsupport::MemoryFile file(std::vector<uint8_t>(4096, 0));
    // Lossless JPEG codes from tables in the data, which may be any length: only decoding can tell.
    const Sized compressed{"compressed", ljpeg_sensor_load_raw, 12, 0};
    auto s = claiming(file, compressed);
    EXPECT_EQ(refusal(*s), ""); // nothing tells how long compressed data are

    s->declared_data_start = 256;
    s->declared_data_length = 100000;
    EXPECT_EQ(refusal(*s),
              "The file is truncated: it ends at byte 4096, but its sensor data needs 100256 bytes.");
    // Data a loader reads from elsewhere than the declared block: the block says nothing.
    s->sensor_data_offset = 200000;
    EXPECT_EQ(sensor_data_end(*s), 0u);
    EXPECT_EQ(refusal(*s), "The file is truncated: it ends at byte 4096, before the end of its sensor data.");
}

TEST(SensorDataSize, CodesOfAtLeastOneBitNeedAnEighthOfAByteAPhotosite) {
    // However well it compresses, 6000 x 4000 photosites take 3,000,000 bytes of such codes,
    // counted from the file's start (some keep their strips anywhere in it).
    for (const Sized& c :
         {Sized{"Nikon", nikon_compressed_load_raw, 12, 0}, Sized{"Sony", sony_huffman_load_raw, 12, 0},
          Sized{"Kodak 262", kodak_262_load_raw, 8, 0}, Sized{"Kodak blocks", kodak_block_load_raw, 12, 0},
          Sized{"Kodak YCC", kodak_ycc_load_raw, 12, 0},
          Sized{"Kodak RGB", kodak_rgb_blocks_load_raw, 12, 0}}) {
        SCOPED_TRACE(c.name);
        testsupport::MemoryFile small(std::vector<uint8_t>(4096, 0x55));
        auto s = claiming(small, c);
        EXPECT_EQ(refusal(*s),
                  "The file is truncated: it ends at byte 4096, but its sensor data needs 3000000 bytes.");
        // A file that holds them passes.
        testsupport::MemoryFile whole(std::vector<uint8_t>(3000000, 0));
        s = claiming(whole, c);
        EXPECT_EQ(refusal(*s), "");
        // The visible frame, where it is the smaller, is what a loader fills.
        s = claiming(small, c);
        s->visible_width = 64;
        s->visible_height = 512;
        EXPECT_EQ(refusal(*s), "");
    }
}

TEST(SensorDataSize, ALoaderThatMeetsTheEndNamesTheTruncation) {
    // 4 x 4 words of which the file holds a row and a half: the loader runs out.
    testsupport::LoaderRig cut(testsupport::le16(std::vector<uint16_t>(6, 100)), 4, 4);
    cut.s->raw_loader = plain_words_load_raw;
    cut.s->white_level = 4095;
    load_sensor_data(*cut.s);
    EXPECT_STREQ(cut.s->decoder_message,
                 "The file is truncated: it ends at byte 12, but its sensor data needs 32 bytes.");

    // Damaged values in a whole file stay a data error.
    testsupport::LoaderRig damaged(testsupport::le16(std::vector<uint16_t>(16, 0xFFFF)), 4, 4);
    damaged.s->raw_loader = plain_words_load_raw;
    damaged.s->white_level = 4095;
    load_sensor_data(*damaged.s);
    EXPECT_STREQ(damaged.s->decoder_message, kDataErrorText);
}

TEST(SensorDataSize, TheDecoderRefusesACutDngWithItsSizes) {
    testsupport::SyntheticDngSpec spec;
    spec.width = 640;
    spec.height = 480;
    for (const bool lossless : {false, true}) {
        SCOPED_TRACE(lossless ? "lossless JPEG tile" : "16-bit strip");
        spec.losslessJpeg = lossless;
        std::vector<uint8_t> bytes = testsupport::buildSyntheticDng(spec);
        const size_t whole = bytes.size();
        EXPECT_EQ(testsupport::decodeBytes(bytes.data(), bytes.size(), {.maxPixels = 1 << 20}).status, "ok");
        // The data lie at the end of these files: half of it is gone.
        bytes.resize(whole - (lossless ? 20000 : 640 * 480));
        const testsupport::DecodeOutcome cut =
            testsupport::decodeBytes(bytes.data(), bytes.size(), {.maxPixels = 1 << 20});
        EXPECT_FALSE(cut.decoded);
        EXPECT_EQ(cut.status, "The file is truncated: it ends at byte " + std::to_string(bytes.size()) +
                                  ", but its sensor data needs " + std::to_string(whole) + " bytes.");
    }
}

TEST(SensorDataSize, ATableReadFromTheFileBoundsTheCodedData) {
    struct Case {
        const char* name;
        std::vector<uint16_t> starts;
        std::vector<uint8_t> lengths;
        uint64_t needed; // from the data offset, for 6000 x 4000 photosites; 0 for no bound
    };
    const Case cases[] = {
        // '0' for a difference of no bits: one bit a photosite.
        {"shortest code one bit", {0x000, 0x800, 0xC00}, {1, 2, 2}, 6000ull * 4000 / 8},
        // The one-bit code carries a one-bit difference: two bits a photosite.
        {"difference bits count", {0x000, 0x800, 0x400, 0x200}, {3, 1, 2, 3}, 6000ull * 4000 * 2 / 8},
        // Look-up values no code covers take no bits: nothing bounds the data.
        {"values without a code", {0x000}, {1}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes(8, 0);
        testsupport::append(bytes, testsupport::le16({uint16_t(c.starts.size() + 4)})); // (n + 16) & 15
        bytes.resize(bytes.size() + 12, 0);
        testsupport::append(bytes, testsupport::le16(c.starts));
        testsupport::append(bytes, c.lengths);
        bytes.resize(4096, 0x55);
        testsupport::MemoryFile small(bytes);
        auto s = claiming(small, Sized{c.name, huffman_delta_load_raw, 12, 0});
        s->maker_data_offset = 8;
        if (!c.needed) {
            EXPECT_EQ(refusal(*s), "");
            continue;
        }
        EXPECT_EQ(refusal(*s), "The file is truncated: it ends at byte 4096, but its sensor data needs " +
                                   std::to_string(kOffset + c.needed) + " bytes.");
        bytes.resize(kOffset + c.needed, 0);
        testsupport::MemoryFile whole(bytes);
        s = claiming(whole, Sized{c.name, huffman_delta_load_raw, 12, 0});
        s->maker_data_offset = 8;
        EXPECT_EQ(refusal(*s), "");
    }
}

TEST(SensorDataSize, RowsThroughAStripTableNeedTheTableAndOneRow) {
    const struct {
        Sized loader;
        uint64_t oneRow; // the least bytes a row of 6000 columns reads
    } cases[] = {
        {{"Samsung blocks", samsung_block_load_raw, 12, 0}, 106 * 4}, // 375 blocks of nine bits
        {{"Phase One", phase_one_load_raw_c, 16, 0}, 47 * 4},         // 750 groups of two bits
    };
    testsupport::MemoryFile small(std::vector<uint8_t>(4096, 0));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.loader.name);
        auto s = claiming(small, c.loader);
        // 4000 row offsets of four bytes from byte 1024.
        s->strip_table_offset = 1024;
        EXPECT_EQ(refusal(*s),
                  "The file is truncated: it ends at byte 4096, but its sensor data needs 17024 bytes.");
        // A short frame: the table fits, but not one row.
        s->sensor_height = s->visible_height = 2;
        s->sensor_data_offset = 4000;
        EXPECT_EQ(refusal(*s), "The file is truncated: it ends at byte 4096, but its sensor data needs " +
                                   std::to_string(4000 + c.oneRow) + " bytes.");
        s->sensor_data_offset = 4096 - c.oneRow;
        EXPECT_EQ(refusal(*s), "");
    }
}

TEST(SensorDataSize, PanasonicEncodingsNeedTheirBlocks) {
    const struct {
        int32_t encoding;
        uint64_t bytes;
    } cases[] = {
        {4, 6000ull * 4000},             // a flag or a step of eight bits a photosite
        {5, 4000ull * 600 * 16},         // ten 12-bit samples a 16-byte block
        {6, 4000ull * (6000 / 11) * 16}, // eleven
        {7, 4000ull * 600 * 16},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.encoding);
        testsupport::MemoryFile small(std::vector<uint8_t>(4096, 0));
        auto s = claiming(small, Sized{"Panasonic", panasonic_blocks_load_raw, 12, 0});
        s->panasonic_encoding = c.encoding;
        s->panasonic_bit_depth = 12;
        EXPECT_EQ(sensor_data_end(*s), kOffset + c.bytes);
    }
}
