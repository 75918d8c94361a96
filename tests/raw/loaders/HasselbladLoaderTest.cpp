/*
 * Tests hasselblad_load_raw and hasselblad_data_end on hand-made files: a fixed lossless-JPEG
 * header followed by Huffman-coded differences written with BitWriter and stored as little-endian
 * words. Differences are written in pairs, with both length codes first and then both values,
 * which is the order the loader reads. The tests cover prediction for one shot, halving and shot
 * choice for two, averaging of a fifth shot, rejected or cut input, and the smallest data size the
 * size check accepts.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "raw/loaders/Hasselblad.h"
#include "raw/loaders/Loaders.h"
#include "tests/raw/LoaderRig.h"
#include "tests/raw/WordStream.h"
#include "tests/support/BitWriter.h"

using namespace raw;
using testsupport::BitWriter;
using testsupport::LoaderRig;

namespace {

// A lossless-JPEG header whose table 0 codes the lengths 4 ("0"), 0 ("10") and 8 ("11").
// Its one-component frame header is followed by the byte such files carry there.
std::vector<uint8_t> header(uint8_t predictor) {
    return {0xFF, 0xD8, 0xFF, 0xC4, 0x00, 22,   0x00, 1, 2,    0,    0,    0,         0,  0,    0, 0,    0, 0,
            0,    0,    0,    0,    0,    4,    0,    8, 0xFF, 0xC3, 0x00, 11,        12, 0x00, 2, 0x00, 2, 1,
            1,    0x11, 0,    0,    0xFF, 0xDA, 0x00, 8, 1,    1,    0x00, predictor, 0,  0};
}

struct Diff {
    // The length picks a code from the header's table; bits holds that many raw difference bits,
    // sign-extended as in JPEG, so a clear top bit means a negative value.
    int length; // 0, 4 or 8
    uint32_t bits;
};

// Any length other than 0, 4 or 8 writes nothing, so Diff values must keep to those three.
void put_length(BitWriter& w, int length) {
    if (length == 4) w.put(0b0, 1);
    if (length == 0) w.put(0b10, 2);
    if (length == 8) w.put(0b11, 2);
}

// Differences in pairs: both lengths, then both values.
void put_pairs(BitWriter& w, const std::vector<Diff>& diffs) {
    // An odd last difference has no partner and is not written.
    for (size_t i = 0; i + 1 < diffs.size(); i += 2) {
        put_length(w, diffs[i].length);
        put_length(w, diffs[i + 1].length);
        w.put(diffs[i].bits, diffs[i].length);
        w.put(diffs[i + 1].bits, diffs[i + 1].length);
    }
}

std::vector<uint8_t> file(uint8_t predictor, BitWriter& w) {
    std::vector<uint8_t> out = header(predictor);
    // 64 zero bits follow the coded differences, so the stream does not end right after the last
    // code.
    w.put(0, 32).put(0, 32);
    const std::vector<uint8_t> bytes = testsupport::littleEndianWords(w);
    out.insert(out.end(), bytes.begin(), bytes.end());
    return out;
}

const Diff kZero{0, 0};

} // namespace

TEST(Hasselblad, SingleShotPredictsFromTwoColumnsLeft) {
    BitWriter w;
    // Row 0: +10 (top bit set) and 3 - 15 = -12, then nothing; row 1: +128, 0, then nothing.
    put_pairs(w, {{4, 0b1010}, {4, 0b0011}, kZero, kZero});
    put_pairs(w, {{8, 0x80}, kZero, kZero, kZero});
    // Predictions start at 32768 and then come from the photosite two columns to the left. Row 0
    // is 32768 + 10, 32768 - 12, and then repeats those with zero differences; row 1 gives 32768 +
    // 128 and 32768.
    LoaderRig rig(file(1, w), 4, 2);
    rig.s->samples_per_pixel = 1;
    rig.run(hasselblad_load_raw);
    EXPECT_EQ(rig.raw, (std::vector<uint16_t>{32778, 32756, 32778, 32756, 32896, 32768, 32896, 32768}));
    EXPECT_EQ(rig.s->merge_greens, 0);
}

TEST(Hasselblad, TwoShotsHalveValuesAndKeepTheChosenShot) {
    BitWriter w;
    // Column 0: shots +10, +12; column 1: shots 0, +144.
    put_pairs(w, {{4, 0b1010}, {4, 0b1100}, kZero, {8, 0x90}});
    LoaderRig rig(file(1, w), 2, 1);
    rig.s->samples_per_pixel = 2;
    rig.s->shot_index = 2;
    // The black level at index 6 is halved along with the values, from 100 to 50.
    rig.s->channel_black[6] = 100;
    rig.run(hasselblad_load_raw);
    // The kept values are the second shot's, predicted from the first shot of the same column:
    // 32768 + 10 + 12 = 32790, halved to 16395.
    EXPECT_EQ(rig.raw, (std::vector<uint16_t>{(32768 + 22) >> 1, (32768 + 144) >> 1}));
    EXPECT_EQ(rig.s->channel_black[6], 50);
}

TEST(Hasselblad, FifthShotIsAveragedIntoThePixel) {
    BitWriter w;
    // Ten differences per row are two columns of five shots.
    std::vector<Diff> row0(10, kZero), row1(10, kZero);
    row0[4] = {8, 0x90}; // column 0, shot 4
    put_pairs(w, row0);
    put_pairs(w, row1);
    LoaderRig rig(file(1, w), 2, 2);
    rig.usePixels();
    rig.s->samples_per_pixel = 5;
    rig.run(hasselblad_load_raw);
    // Shot 4 decodes to 32768 + 144, halved to 16456, and is averaged with the channel's 16384 to
    // give (16384 + 16456) >> 1 = 16420.
    EXPECT_EQ(rig.pixel(0, 0)[0], (16384 + ((32768 + 144) >> 1)) >> 1);
    EXPECT_EQ(rig.pixel(0, 0)[1], 16384);
    EXPECT_EQ(rig.pixel(1, 0)[0], 16384); // shot 1 of row 0 one row down
    EXPECT_EQ(rig.pixel(1, 0)[3], 16384); // shot 0 of row 1
    EXPECT_EQ(rig.s->merge_greens, 1);
}

TEST(Hasselblad, RejectedHeadersAndDamageLeaveTheBufferAlone) {
    std::vector<uint8_t> not_jpeg(64, 0x11);
    LoaderRig rig(not_jpeg, 4, 2);
    rig.run(hasselblad_load_raw);
    EXPECT_EQ(rig.raw, std::vector<uint16_t>(8, 0));

    BitWriter w;
    LoaderRig many(file(1, w), 4, 2);
    // A shot count far above what the loader takes is refused with a data error before anything is
    // written.
    many.s->samples_per_pixel = 1000;
    many.run(hasselblad_load_raw);
    EXPECT_EQ(many.raw, std::vector<uint16_t>(8, 0));
    EXPECT_GT(many.s->data_error_count, 0);

    // Data that ends early stops the rows with a data error.
    BitWriter short_data;
    put_pairs(short_data, {{4, 0b1010}, {4, 0b0011}});
    std::vector<uint8_t> bytes = file(1, short_data);
    // Only two differences are coded for a 64 x 64 sensor, so the first photosite still decodes to
    // 32768 + 10 before the rows stop.
    LoaderRig cut(bytes, 64, 64);
    cut.s->samples_per_pixel = 1;
    cut.run(hasselblad_load_raw);
    EXPECT_EQ(cut.at(0, 0), 32778);
    EXPECT_GT(cut.s->data_error_count, 0);
}

TEST(Hasselblad, DataNeedTwoBitsAPhotositeOfEveryShotAtTheLeast) {
    // The header's table: its shortest code ("10", length 0) takes 2 bits with no difference.
    const uint64_t data_start = header(1).size();
    struct Case {
        const char* what;
        uint16_t width, height;
        uint32_t shots;
        uint64_t end;
    };
    // The minimum is the header size plus width * height * shots * 2 bits; for example, 64 * 32 *
    // 2 / 8 = 512 bytes for one shot. The camera-sized case needs 64-bit arithmetic for 12,000,000
    // bytes. A count of 0 is taken as one shot, while 17 shots, like a file that is not JPEG,
    // gives 0.
    const Case cases[] = {
        {"one shot", 64, 32, 1, data_start + 64 * 32 * 2 / 8},
        {"no shot count is one", 64, 32, 0, data_start + 64 * 32 * 2 / 8},
        {"four shots", 64, 32, 4, data_start + 4 * 64 * 32 * 2 / 8},
        {"a camera-sized claim", 8000, 6000, 1, data_start + 8000ull * 6000 * 2 / 8},
        {"more shots than any back takes", 64, 32, 17, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BitWriter w;
        LoaderRig rig(file(1, w), c.width, c.height);
        rig.s->samples_per_pixel = c.shots;
        EXPECT_EQ(hasselblad_data_end(*rig.s), c.end);
    }
    LoaderRig not_jpeg(std::vector<uint8_t>(64, 0x11), 64, 32);
    EXPECT_EQ(hasselblad_data_end(*not_jpeg.s), 0u);
}
