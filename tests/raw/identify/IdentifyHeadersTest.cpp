/*
 * Tests how identification reads file headers using small synthetic files instead of camera files.
 * Each test builds bytes with Bytes, writing magic text and little- or big-endian fields at fixed
 * offsets, runs identifykit::identify or identifyInto, and checks the resulting DecoderState:
 * names, frame sizes, data offset, depth and the chosen loader. Some tests call single steps such
 * as choose_fuji_loader or recognise_container on a hand-prepared state, and one goes through
 * DCRaw::loadFile under its decode lock to see the status text. Corrupt headers surface as a
 * thrown DecoderText whose text is compared, and a fixed-seed noise test runs every listed magic
 * through cut-short and random files.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>

#include "raw/core/DecoderError.h"
#include "raw/core/InputReaders.h"
#include "raw/identify/Identify.h"
#include "raw/loaders/Loaders.h"
#include "raw/road/DCRaw.h"
#include "tests/raw/IdentifyKit.h"
#include "tests/support/TempHome.h"

using namespace raw;
using identifykit::Bytes;
using identifykit::identify;

namespace {

// Builds a minimal NokiaRaw file: magic at 0, data offset 512 at 300, data size at 304, width and
// height as 16-bit fields at 308 and 310. The file is padded to exactly 512 + dataSize, so the
// data ends at the end of the file.
Bytes nokiaRaw(uint32_t dataSize, uint16_t width, uint16_t height) {
    Bytes file;
    file.text(0, "NOKIARAW").le32(300, 512).le32(304, dataSize).le16(308, width).le16(310, height);
    return file.resize(512 + dataSize);
}

} // namespace

TEST(IdentifyHeaders, NokiaRawDerivesDepthAndStoredRowsFromTheDataSize) {
    // 100 x 50 visible at 10 bits is 6250 bytes; 6750 bytes hold 54 rows of 125 bytes.
    auto s = identify(nokiaRaw(6750, 100, 50).data());
    EXPECT_STREQ(s->camera_make, "Nokia");
    EXPECT_STREQ(s->camera_model, "100x50");
    EXPECT_EQ(s->byte_order, kLittleEndian);
    EXPECT_EQ(s->sensor_data_offset, 512u);
    EXPECT_EQ(s->bits_per_sample, 10u);
    EXPECT_EQ(s->raw_loader, nokia_load_raw);
    EXPECT_EQ(s->visible_width, 100);
    EXPECT_EQ(s->visible_height, 50);
    EXPECT_EQ(s->sensor_height, 54);
    EXPECT_EQ(s->sensor_width, 100);
    EXPECT_EQ(s->margin_top, 4);
    EXPECT_EQ(s->masked_areas[0][3], 1);
    EXPECT_EQ(s->cfa_pattern, 0xe1e1e1e1u) << "0x61 pattern with its second green marked";
    EXPECT_EQ(s->raw_count, 1u);

    // 5000 bytes for 100 x 50 is 5000 * 8 / 5000 = 8 bits with no spare rows, so the eight-bit
    // loader is chosen and no top margin is made.
    auto eight = identify(nokiaRaw(5000, 100, 50).data());
    EXPECT_EQ(eight->raw_loader, eight_bit_load_raw);
    EXPECT_EQ(eight->sensor_height, 50);
    EXPECT_EQ(eight->margin_top, 0);
    EXPECT_EQ(eight->raw_count, 1u);
}

TEST(IdentifyHeaders, NokiaRawRefusals) {
    struct Corrupt {
        uint32_t size;
        uint16_t width, height;
    };
    // A zero data size, a zero width or a zero height each make identification throw the same
    // corruption text rather than go on.
    for (Corrupt c : {Corrupt{0, 100, 50}, Corrupt{6750, 0, 50}, Corrupt{6750, 100, 0}}) {
        SCOPED_TRACE(testing::Message() << c.size << " bytes, " << c.width << " x " << c.height);
        auto s = identifykit::freshState(); // the thrown text lives in its message buffer
        try {
            identifykit::identifyInto(*s, nokiaRaw(c.size, c.width, c.height).data());
            ADD_FAILURE() << "identification went on";
        } catch (const DecoderText& thrown) {
            EXPECT_STREQ(thrown.text, "Corrupt NokiaRaw file");
        }
    }
    // 12 bits has no loader; 1 bit on a 3-photosite row gives rows of 0 bytes.
    EXPECT_EQ(identify(nokiaRaw(7500, 100, 50).data())->raw_count, 0u);
    auto thin = identify(nokiaRaw(12, 3, 30).data());
    EXPECT_EQ(thin->raw_count, 0u);
    EXPECT_EQ(thin->margin_top, 0) << "no wrapped margin";
}

TEST(IdentifyHeaders, ArriHeader) {
    Bytes file;
    file.text(0, "ARRI").le32(20, 2880).le32(24, 1620).text(668, "ALEXA").resize(8192);
    auto s = identify(file.data());
    EXPECT_STREQ(s->camera_make, "ARRI");
    EXPECT_STREQ(s->camera_model, "ALEXA");
    EXPECT_EQ(s->visible_width, 2880);
    EXPECT_EQ(s->visible_height, 1620);
    EXPECT_EQ(s->sensor_width, 2880);
    EXPECT_EQ(s->sensor_height, 1620);
    EXPECT_EQ(s->sensor_data_offset, 4096u);
    EXPECT_EQ(s->raw_loader, packed_bits_load_raw);
    EXPECT_EQ(s->loader_flags, 88u);
    EXPECT_EQ(s->bits_per_sample, 12u);
    EXPECT_EQ(s->white_level, 4095u);
    EXPECT_EQ(s->raw_count, 1u);

    file.le32(20, 70000); // wider than any 16-bit size
    // The widened header is refused without a throw: identification ends with no raw to load.
    EXPECT_EQ(identify(file.data())->raw_count, 0u);
}

TEST(IdentifyHeaders, XpdsHeader) {
    Bytes file;
    // Height is written before width, at odd offsets 2089 and 2091, and the maker and model are
    // separate texts at 2048 and 2149.
    file.text(0, "XPDS").text(2048, "Bolex").le16(2089, 1080).le16(2091, 2048).text(2149, "D16");
    // The file ends exactly at the data offset 0x10000, so this checks only what the header fields
    // give.
    auto s = identify(file.resize(0x10000).data());
    EXPECT_STREQ(s->camera_make, "Bolex");
    EXPECT_STREQ(s->camera_model, "D16");
    EXPECT_EQ(s->sensor_height, 1080);
    EXPECT_EQ(s->sensor_width, 2048);
    EXPECT_EQ(s->sensor_data_offset, 0x10000u);
    EXPECT_EQ(s->raw_loader, three_per_word_load_raw);
    EXPECT_EQ(s->raw_count, 1u);
}

TEST(IdentifyHeaders, FujifilmHeaderWordsAreBigEndian) {
    Bytes file;
    file.text(0, "FUJIFILM").be32(84, 148).be32(88, 1000).be32(92, 2000).be32(100, 4000);
    // The header's offsets and lengths are written big-endian. Reading them in the other byte
    // order would give values far outside the 6000-byte file.
    file.be32(120, 3001).be32(128, 5000).be32(2000, 0).resize(6000);
    auto first = identify(file.data());
    EXPECT_EQ(first->thumbnail_offset, 148u);
    EXPECT_EQ(first->thumbnail_length, 1000u);
    EXPECT_EQ(first->sensor_data_offset, 4000u);
    // The hook runs on the state before identification, so asking for shot 1 makes it take the
    // second data offset, 5000 instead of 4000.
    auto second = identify(file.data(), [](DecoderState& s) { s.shot_index = 1; });
    EXPECT_EQ(second->sensor_data_offset, 5000u) << "the second frame's data";
}

TEST(IdentifyHeaders, FujifilmLoaderFollowsTheDataDirectory) {
    struct Case {
        uint32_t ifdWidth, byteCount, flags;
        uint64_t fileLength;
        Routine loader;
        uint32_t flagsAfter;
    } cases[] = {
        {100, 10000, 0, 0, plain_words_load_raw, 0},          // 2 bytes per photosite
        {100, 7500, 0, 0, packed_bits_load_raw, 24},          // 12 bits packed
        {100, 7499, 5, 0, packed_bits_load_raw, 5},           // within one byte; flags kept
        {100, 7502, 0, 0, fuji_compressed_load_raw, 0},       // anything else
        {64, 0, 0, 1000 + 10000, plain_words_load_raw, 0},    // other size, room for words
        {64, 0, 0, 1000 + 9999, fuji_compressed_load_raw, 0}, // other size, too little data
    };
    // Each case calls choose_fuji_loader on a hand-built 100 x 50 state at 12 bits. For 100 x 50,
    // 2 bytes per photosite is 10000 bytes and 12 packed bits is 7500. When the directory width
    // differs from the sensor width, the file length decides instead: 1000 + 10000 leaves room for
    // 16-bit words and 1000 + 9999 does not.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.ifdWidth << " wide, " << c.byteCount << " bytes");
        auto s = identifykit::freshState();
        s->sensor_width = 100;
        s->sensor_height = 50;
        s->bits_per_sample = 12;
        s->loader_flags = c.flags;
        s->sensor_data_offset = 1000;
        s->ifd_table[1].width = c.ifdWidth;
        s->ifd_table[1].height = 50;
        s->ifd_table[1].byte_count = c.byteCount;
        choose_fuji_loader(*s, c.fileLength);
        EXPECT_EQ(s->raw_loader, c.loader);
        EXPECT_EQ(s->loader_flags, c.flagsAfter);
    }
}

TEST(IdentifyHeaders, NamedByTheirHeaderText) {
    struct Case {
        Bytes file;
        const char *make, *model;
        Routine loader;
    } cases[] = {
        {Bytes(64).text(0, "qktk"), "Apple", "QuickTake 100", quicktake_100_load_raw},
        {Bytes(64).text(0, "qktn"), "Apple", "QuickTake 150", radc_load_raw},
        {Bytes(64).text(0, "PXN"), "Logitech", "Fotoman Pixtura", radc_load_raw},
        {Bytes(64).text(0, "qktkx"), "", "", nullptr}, // the whole text must match
        {Bytes(64).text(4, "RED1"), "Red", "One", empty_loader},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        // The Red case prints a refusal on stderr. Capturing it keeps test output quiet, and every
        // capture must be paired with the GetCapturedStderr call below.
        testing::internal::CaptureStderr(); // the Red refusal
        auto s = identify(c.file.data());
        testing::internal::GetCapturedStderr();
        EXPECT_STREQ(s->camera_make, c.make);
        // An empty make means nothing was recognised, so the model is not compared.
        if (c.make[0]) {
            EXPECT_STREQ(s->camera_model, c.model);
        }
        EXPECT_EQ(s->raw_loader, c.loader);
    }
}

TEST(IdentifyHeaders, ContaxWhiteBalanceAndPhoneHeader) {
    Bytes contax;
    // The four 32-bit words at 60 to 72 land in multipliers 0, 1, 3 and 2: the third and fourth
    // words are swapped.
    contax.text(25, "ARECOYK").le32(60, 10).le32(64, 20).le32(68, 30).le32(72, 40).resize(128);
    auto s = identify(contax.data());
    EXPECT_STREQ(s->camera_make, "Contax");
    EXPECT_STREQ(s->camera_model, "N Digital");
    EXPECT_EQ(s->as_shot_multipliers[0], 10);
    EXPECT_EQ(s->as_shot_multipliers[1], 20);
    EXPECT_EQ(s->as_shot_multipliers[3], 30);
    EXPECT_EQ(s->as_shot_multipliers[2], 40);

    Bytes phone;
    phone.text(0, std::string("\x00\x01\x00\x01\x00\x40", 6))
        .text(6, "Maker")
        .text(14, "Phone")
        .text(22, "Second");
    // Data offset 1024 at 38, width at 42 and height at 44. The file holds the offset plus one
    // byte for each of the 640 x 480 photosites.
    phone.le16(38, 1024).le16(42, 640).le16(44, 480).resize(1024 + 640 * 480);
    auto p = identify(phone.data());
    EXPECT_STREQ(p->camera_make, "Maker");
    EXPECT_STREQ(p->camera_model, "Phone");
    EXPECT_STREQ(p->model_text_2, "Second");
    EXPECT_EQ(p->sensor_data_offset, 1024u);
    EXPECT_EQ(p->sensor_width, 640);
    EXPECT_EQ(p->sensor_height, 480);
    EXPECT_EQ(p->raw_loader, nokia_load_raw);
}

TEST(IdentifyHeaders, ExifJpegTakesItsDataOffsetFromTheSegmentLength) {
    Bytes file;
    // The APP1 segment length is the big-endian 0x0100 = 256 at bytes 4 and 5. It counts its own
    // two bytes, so the next marker starts at 4 + 256 = 260, where 0xFF is written and the data
    // offset is expected.
    file.u8(0, 0xFF).u8(1, 0xD8).u8(2, 0xFF).u8(3, 0xE1).u8(4, 0x01).u8(5, 0x00).text(6, "Exif");
    file.u8(260, 0xFF).resize(512);
    auto s = identify(file.data());
    EXPECT_EQ(s->sensor_data_offset, 260u);
    EXPECT_EQ(s->thumbnail_offset, 0u);
}

// A file of a size the table knows and no header of its own.
TEST(IdentifyHeaders, FileSizeTableRows) {
    struct Case {
        uint32_t size;
        const char *make, *model;
        uint16_t sensorWidth, sensorHeight, visibleWidth, visibleHeight;
        uint32_t pattern, bits, flags, white;
        int colours, orientation, zeroBad;
        uint16_t order;
        Routine loader;
    } cases[] = {
        {1581060, "Nikon", "E900", 1305, 969, 1287, 963, 0x1e1e1e1e, 10, 518, 1008, 4, 0, 0, 0,
         packed_bits_load_raw},
        {5298000, "Canon", "PowerShot SD300", 2400, 1766, 2344, 1752, 0xb4b4b4b4, 10, 40 | 0x300, 1023, 3, 0,
         1, 0, packed_bits_load_raw},
        {2937856, "Casio", "EX-S20", 1621, 1208, 1620, 1208, 0xb4b4b4b4, 12, 512, 3968, 3, 3, 0, 0,
         packed_bits_load_raw},
        {1138688, "Minolta", "RD175", 1534, 986, 1534, 986, 0xe1e1e1e1, 6, 0, 63, 3, 0, 0, 0,
         line_remap_8bit_load_raw},
        {2868726, "Baumer", "TXG14", 1384, 1036, 1384, 1036, 0x4b4b4b4b, 12, 0, 4095, 3, 2, 0, kLittleEndian,
         plain_words_load_raw},
        {12582980, "Sinar", "3072x2048", 3072, 2048, 3072, 2048, 0xe1e1e1e1, 14, 0, 16383, 3, 0, 0,
         kBigEndian, plain_words_load_raw},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        // The file is all zero bytes with no header, so only its size can select a table row.
        auto s = identify(Bytes(c.size).data());
        EXPECT_STREQ(s->camera_make, c.make);
        EXPECT_STREQ(s->camera_model, c.model);
        EXPECT_EQ(s->sensor_width, c.sensorWidth);
        EXPECT_EQ(s->sensor_height, c.sensorHeight);
        EXPECT_EQ(s->visible_width, c.visibleWidth);
        EXPECT_EQ(s->visible_height, c.visibleHeight);
        EXPECT_EQ(s->cfa_pattern, c.pattern);
        EXPECT_EQ(s->colour_count, c.colours);
        EXPECT_EQ(s->bits_per_sample, c.bits);
        EXPECT_EQ(s->loader_flags, c.flags);
        EXPECT_EQ(s->white_level, c.white);
        EXPECT_EQ(s->orientation_code, c.orientation);
        EXPECT_EQ(s->zero_pixels_bad, c.zeroBad);
        // An order of 0 means the row leaves byte order unchecked.
        if (c.order) {
            EXPECT_EQ(s->byte_order, c.order);
        }
        EXPECT_EQ(s->raw_loader, c.loader);
        EXPECT_EQ(s->raw_count, 1u);
    }
}

TEST(IdentifyHeaders, FileSizeTableNeedsAKnownLayoutAndGivesWayToHeaders) {
    auto unknownLayout = identify(Bytes(786432).data()); // a listed size without a layout
    EXPECT_STREQ(unknownLayout->camera_make, "");
    EXPECT_EQ(unknownLayout->raw_count, 0u);
    EXPECT_EQ(unknownLayout->orientation_code, 0);

    // The NokiaRaw header padded to the E900's table size is still named by its header, not by the
    // size.
    auto headed = identify(nokiaRaw(6750, 100, 50).resize(1581060).data());
    EXPECT_STREQ(headed->camera_make, "Nokia");

    auto empty = identify({});
    EXPECT_STREQ(empty->camera_make, "");
    EXPECT_EQ(empty->raw_count, 0u);
}

// Sizes must be distinct for one row to decide, and a row with a layout must give a depth
// that has a loader.
TEST(IdentifyHeaders, TableRowsAreDistinctAndTheirLayoutsLoadable) {
    for (int i = 0; i < kFileSizeRows; ++i) {
        const file_size_row& row = file_size_table[i];
        SCOPED_TRACE(row.file_size);
        EXPECT_NE(row.make[0], 0);
        for (int j = i + 1; j < kFileSizeRows; ++j)
            EXPECT_NE(row.file_size, file_size_table[j].file_size);
        // A row with no raw width has no layout, so only its size and maker are checked.
        if (!row.raw_width) continue;
        // The depth is the data's bits per photosite with integer division. Spare bytes at the end
        // therefore still round down to a listed depth, while a wrong size shows up as a depth
        // with no loader.
        const uint64_t bits =
            (row.file_size - row.data_offset) * 8 / (uint64_t(row.raw_width) * row.raw_height);
        EXPECT_TRUE(bits == 6 || bits == 8 || bits == 10 || bits == 12 || bits == 16) << bits;
    }
}

TEST(IdentifyHeaders, CorruptNokiaRawIsTheLoadStatus) {
    testsupport::TempHome home;
    const auto path = testsupport::writeFile(home.path(), "IMG.raw", nokiaRaw(0, 100, 50).data());
    std::scoped_lock lock(DCRaw::decodeLock());
    DCRaw decoder;
    // pixelSize starts at 1, so the check below shows that a failed load sets it back to 0.
    uint64_t pixelSize = 1;
    EXPECT_FALSE(decoder.loadFile(path.string(), &pixelSize));
    EXPECT_EQ(decoder.dcStatus(), "Corrupt NokiaRaw file");
    EXPECT_EQ(pixelSize, 0u);
}

// Every header cut short or filled with noise ends identification with a state or the one
// text identification raises; the sanitizers watch for reads outside the file or the state.
TEST(IdentifyHeaders, ShortAndNoisyHeadersEndCleanly) {
    const std::string magics[] = {"NOKIARAW",
                                  "ARRI",
                                  "XPDS",
                                  "FUJIFILM",
                                  "qktk",
                                  "PXN",
                                  "RIFF",
                                  "PWAD",
                                  "CI",
                                  "IIII",
                                  "MMMM",
                                  "II*",
                                  "MM",
                                  std::string("\x00\x01\x00\x01\x00\x40", 6),
                                  std::string("\xFF\xD8\xFF\xE1\x00\x10"
                                              "Exif",
                                              10),
                                  std::string("\0\0\0\0RED1", 8),
                                  std::string("\0\0\0\0ftypcrx ", 12)};
    // A fixed seed makes the noise identical on every run. Each call steps a linear congruential
    // generator and keeps the byte from bit 16 upward.
    uint32_t seed = 12345;
    auto noise = [&seed] { return uint8_t((seed = seed * 1103515245 + 12345) >> 16); };
    for (const std::string& magic : magics) {
        // The sizes are: empty, the magic alone, just around 32 bytes, and larger files reaching
        // past header fields at offsets such as 300, 668 and 2089.
        for (size_t size : {size_t(0), magic.size(), size_t(31), size_t(33), size_t(304), size_t(700),
                            size_t(2100), size_t(5000)}) {
            SCOPED_TRACE(testing::Message() << magic << " in " << size << " bytes");
            Bytes file(size);
            for (size_t i = 0; i < size; ++i)
                file.u8(i, noise());
            // The magic overwrites the start of the noise. The resize matters when size is smaller
            // than the magic, including 0, so that the whole magic is still present.
            file.text(0, magic).resize(std::max(size, magic.size()));
            auto s = identifykit::freshState();
            testing::internal::CaptureStderr(); // refusals of codecs not carried
            try {
                identifykit::identifyInto(*s, file.data());
            } catch (const DecoderText& thrown) {
                EXPECT_STREQ(thrown.text, "Corrupt NokiaRaw file");
            }
            testing::internal::GetCapturedStderr();
            // Whenever a raw is accepted, its visible frame must be at least 22 wide and fit
            // inside the sensor width from its left margin.
            if (s->raw_count) {
                EXPECT_GE(s->visible_width, 22);
                EXPECT_LE(uint64_t(s->margin_left) + s->visible_width, s->sensor_width);
            }
        }
    }
}

// Raspberry Pi camera JPEGs hold their sensor data after a "BRCMn" block a fixed distance
// before the end; a file shorter than that distance must not be read before its start.
TEST(IdentifyHeaders, OmniVisionBlockIsLookedForOnlyInsideTheFile) {
    constexpr size_t kFromEnd = 6404096;
    auto recognise = [](const Bytes& file) {
        auto s = identifykit::freshState();
        // The state starts as the JPEG's EXIF reading would leave it: the model set, a 2592 width
        // and one raw. Only recognise_container runs on it.
        std::strcpy(s->camera_model, "ov5647"); // what the JPEG's EXIF block names
        s->sensor_width = 2592;
        // The memory file lives only inside the lambda, so input_file is cleared before it goes
        // out of scope and the returned state holds no pointer to it.
        testsupport::MemoryFile memory(file.data());
        s->input_file = memory.get();
        s->raw_count = 1;
        recognise_container(*s);
        s->input_file = nullptr;
        return s;
    };
    // A file of kFromEnd + 64 bytes puts the block at 64, exactly kFromEnd before the end. The
    // data is expected 32768 bytes past that block.
    auto pi = recognise(Bytes(kFromEnd + 64).text(64, std::string("BRCMn\0", 6)));
    EXPECT_STREQ(pi->camera_make, "OmniVision");
    EXPECT_EQ(pi->sensor_data_offset, 64u + 32768u);
    EXPECT_EQ(pi->visible_width, 2592);
    EXPECT_EQ(pi->sensor_width, 2611);
    EXPECT_EQ(pi->raw_loader, nokia_load_raw);
    EXPECT_EQ(pi->cfa_pattern, 0x16161616u);
    EXPECT_EQ(pi->raw_count, 1u);

    // At 1000 bytes, the position kFromEnd before the end would lie before the file's start, so
    // nothing is recognised and the raw count drops to 0.
    auto shortFile = recognise(Bytes(1000).text(0, "BRCMn"));
    EXPECT_STREQ(shortFile->camera_make, "");
    EXPECT_EQ(shortFile->raw_count, 0u);
}
