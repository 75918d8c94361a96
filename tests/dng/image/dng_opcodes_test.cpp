// Opcodes read from their stream form: what they do to an image, how unknown and too-new
// ones are treated, and that a list writes back the bytes it was read from.
#include "tests/dng/DngErrorMatchers.h"
#include "tests/dng/DngStreams.h"
#include "tests/support/Samples.h"

#include "dng/foundation/dng_exceptions.h"
#include "dng/foundation/dng_tag_types.h"
#include "dng/image/dng_image.h"
#include "dng/image/dng_opcode_list.h"
#include "dng/image/dng_opcodes.h"
#include "dng/image/dng_pixel_buffer.h"
#include "dng/image/dng_simple_image.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Big-endian opcode-list bytes, written by hand.
class ListWriter {
  public:
    // Appends one entry as four big-endian words (id, version, flags and the byte count of the
    // parameters), then the parameters as given, and raises the count that Bytes puts in front.
    // For example, Opcode(99, 0x01040000, 1, {1, 2, 3, 4, 5}) adds 16 header bytes and then 5
    // parameter bytes.
    ListWriter& Opcode(uint32_t id, uint32_t version, uint32_t flags, const std::vector<uint8_t>& params) {
        ++fCount;
        U32(fBody, id);
        U32(fBody, version);
        U32(fBody, flags);
        U32(fBody, uint32_t(params.size()));
        fBody.insert(fBody.end(), params.begin(), params.end());
        return *this;
    }
    // The opcode count is written only here, ahead of the body, so any number of Opcode calls may
    // come first. Calling it again gives the same bytes.
    std::vector<uint8_t> Bytes() const {
        std::vector<uint8_t> out;
        U32(out, fCount);
        out.insert(out.end(), fBody.begin(), fBody.end());
        return out;
    }
    // Most significant byte first, shifting by 24, 16, 8 and then 0: 0x01030000 becomes 01 03 00
    // 00.
    static void U32(std::vector<uint8_t>& v, uint32_t x) {
        for (int s = 24; s >= 0; s -= 8)
            v.push_back(uint8_t(x >> s));
    }
    static void U16(std::vector<uint8_t>& v, uint16_t x) {
        v.push_back(uint8_t(x >> 8));
        v.push_back(uint8_t(x));
    }
    // The float's bit pattern is copied rather than converted, so the IEEE bits go out big-endian
    // and a reader can rebuild the exact value.
    static void F32(std::vector<uint8_t>& v, float f) {
        uint32_t x;
        std::memcpy(&x, &f, 4);
        U32(v, x);
    }
    // The high 32 bits go first, so the eight bytes of the double come out big-endian.
    static void F64(std::vector<uint8_t>& v, double d) {
        uint64_t x;
        std::memcpy(&x, &d, 8);
        U32(v, uint32_t(x >> 32));
        U32(v, uint32_t(x));
    }

  private:
    // The number of Opcode calls, written as the list's leading word.
    uint32_t fCount = 0;
    std::vector<uint8_t> fBody;
};

// The eight words that open the parameters of an area opcode, in this order. For example, Area(0,
// 0, 4, 4, 0, 1, 2, 2) covers the whole 4 x 4 image, plane 0 only, and touches every second row
// and every second column.
std::vector<uint8_t> Area(uint32_t t, uint32_t l, uint32_t b, uint32_t r, uint32_t plane, uint32_t planes,
                          uint32_t rowPitch, uint32_t colPitch) {
    std::vector<uint8_t> v;
    for (uint32_t x : {t, l, b, r, plane, planes, rowPitch, colPitch})
        ListWriter::U32(v, x);
    return v;
}

// The area is taken by value and extended with the entry count and then one 16-bit word for each
// entry.
std::vector<uint8_t> MapTable(std::vector<uint8_t> area, const std::vector<uint16_t>& table) {
    ListWriter::U32(area, uint32_t(table.size()));
    for (uint16_t x : table)
        ListWriter::U16(area, x);
    return area;
}

// After the area come the grid's point counts, its spacing (chosen so that rows - 1 steps span 0
// to 1, and 1.0 for a single point to avoid dividing by zero), an origin of (0, 0), a map plane
// count of 1, and then the gains. The number of gains is not checked against rows x cols, so a
// test can write too few.
std::vector<uint8_t> GainMap(std::vector<uint8_t> area, uint32_t rows, uint32_t cols,
                             const std::vector<float>& gains) {
    ListWriter::U32(area, rows);
    ListWriter::U32(area, cols);
    ListWriter::F64(area, rows > 1 ? 1.0 / (rows - 1) : 1.0);
    ListWriter::F64(area, cols > 1 ? 1.0 / (cols - 1) : 1.0);
    ListWriter::F64(area, 0.0);
    ListWriter::F64(area, 0.0);
    ListWriter::U32(area, 1);
    for (float g : gains)
        ListWriter::F32(area, g);
    return area;
}

// A count followed by that many floats, as DeltaPerRow and ScalePerColumn take after their area.
std::vector<uint8_t> FloatTable(std::vector<uint8_t> area, const std::vector<float>& values) {
    ListWriter::U32(area, uint32_t(values.size()));
    for (float x : values)
        ListWriter::F32(area, x);
    return area;
}

// The whole buffer is parsed as one list starting at offset 0. Parse errors reach the caller as
// DNG exceptions.
void Parse(dng_host& host, const std::vector<uint8_t>& bytes, dng_opcode_list& list) {
    auto stream = dngtest::StreamOver(bytes);
    ParseOpcodeList(host, *stream, 0, uint32_t(bytes.size()), list);
}

// A null block from Spool gives an empty vector. Otherwise LogicalSize bytes are copied, not the
// block's allocated size.
std::vector<uint8_t> Spooled(dng_host& host, const dng_opcode_list& list) {
    std::unique_ptr<dng_memory_block> block = list.Spool(host);
    if (!block) return {};
    const uint8_t* p = block->Buffer_uint8();
    return std::vector<uint8_t>(p, p + block->LogicalSize());
}

// A 4 x 4 single-plane 16-bit image in which row r, column c holds base + 4r + c. With a base of
// 100 the samples run from 100 to 115.
std::unique_ptr<dng_image> Image4x4(uint16_t base) {
    auto image = std::make_unique<dng_simple_image>(dng_rect(4, 4), 1, ttShort, gDefaultDNGMemoryAllocator);
    std::vector<uint16_t> v(16);
    for (size_t i = 0; i < 16; ++i)
        v[i] = uint16_t(base + i);
    dng_pixel_buffer b(image->Bounds(), 0, 1, ttShort, dng_pixel_buffer::interleaved, v.data());
    image->Put(b);
    return image;
}

// The samples are read back row by row, so index i is row i / 4, column i % 4 of a 4 x 4 image.
std::vector<uint16_t> Values(const dng_image& image) {
    std::vector<uint16_t> v(size_t(image.Width()) * image.Height());
    dng_pixel_buffer b(image.Bounds(), 0, 1, ttShort, dng_pixel_buffer::interleaved, v.data());
    image.Get(b);
    return v;
}

// Parses the bytes as list 2, applies it to a fresh ramp image from Image4x4 and returns the
// resulting samples.
std::vector<uint16_t> Applied(const std::vector<uint8_t>& list, uint16_t base = 100) {
    dng_host host;
    std::unique_ptr<dng_negative> negative(host.MakeNegative());
    dng_opcode_list opcodes(2);
    Parse(host, list, opcodes);
    std::unique_ptr<dng_image> image = Image4x4(base);
    opcodes.Apply(host, *negative, image);
    return Values(*image);
}

TEST(Opcodes, ListsWriteBackTheBytesTheyWereReadFrom) {
    // The list mixes flags 0 and 1, uses a pitch of 2, and includes an unknown id 99 with a newer
    // version. Writing back byte for byte means even the unknown opcode's parameters are kept
    // verbatim.
    const std::vector<uint8_t> bytes =
        ListWriter()
            .Opcode(dngOpcode_GainMap, 0x01030000, 0,
                    GainMap(Area(0, 0, 4, 4, 0, 1, 1, 1), 2, 2, {1, 2, 3, 4}))
            .Opcode(dngOpcode_MapTable, 0x01030000, 1, MapTable(Area(0, 0, 4, 4, 0, 1, 2, 2), {5, 6, 7}))
            .Opcode(dngOpcode_DeltaPerRow, 0x01030000, 0,
                    FloatTable(Area(0, 0, 4, 4, 0, 1, 1, 1), {0, 0, 0, 0.5f}))
            .Opcode(dngOpcode_ScalePerColumn, 0x01030000, 0, FloatTable(Area(0, 0, 4, 4, 0, 1, 1, 2), {1, 2}))
            .Opcode(99, 0x01040000, 1, {1, 2, 3, 4, 5})
            .Bytes();
    dng_host host;
    dng_opcode_list list(2);
    Parse(host, bytes, list);
    // A count of 5 shows that the unknown opcode 99 is held in the list, not dropped.
    EXPECT_EQ(list.Count(), 5u);
    EXPECT_EQ(Spooled(host, list), bytes);
}

TEST(Opcodes, RealListsRoundTrip) {
    LV_REQUIRE_SAMPLE("Pixel7_small.dng");
    dng_host host;
    dng_file_stream stream(testsupport::samplePath("Pixel7_small.dng").c_str());
    dng_info info;
    info.Parse(host, stream);
    const dng_parsed_ifd& ifd = info.MainIFD();
    for (int k : {1, 2}) {
        // The IFD's count is used here as the byte length of the stored list. Those raw bytes are
        // read first, then the same range is parsed.
        std::vector<uint8_t> stored(ifd.fOpcodeListCount[k]);
        stream.SetReadPosition(ifd.fOpcodeListOffset[k]);
        stream.Get(stored.data(), uint32_t(stored.size()));
        // Index k of the IFD arrays is list k + 1, so this checks lists 2 and 3.
        dng_opcode_list list(uint32_t(k + 1));
        // The offset is passed explicitly, so the read position left by the Get above does not
        // matter.
        ParseOpcodeList(host, stream, ifd.fOpcodeListOffset[k], ifd.fOpcodeListCount[k], list);
        EXPECT_EQ(Spooled(host, list), stored) << "list " << k + 1;
    }
}

TEST(Opcodes, TablesDeltasScalesAndGainsChangeTheirAreas) {
    // MapTable on every second row and column from (0, 0): 100 -> table[100] (the last entry).
    const auto table = Applied(
        ListWriter()
            .Opcode(dngOpcode_MapTable, 0x01030000, 0, MapTable(Area(0, 0, 4, 4, 0, 1, 2, 2), {1, 2, 3}))
            .Bytes());
    // Only indices 0, 2, 8 and 10 (rows 0 and 2, columns 0 and 2) lie on the pitch-2 grid. Their
    // values 100, 102, 108 and 110 all exceed the three-entry table, so each one becomes 3.
    EXPECT_EQ(table, (std::vector<uint16_t>{3, 101, 3, 103, 104, 105, 106, 107, 3, 109, 3, 111, 112, 113, 114,
                                            115}));

    // A gain of 2 everywhere doubles every sample.
    const auto gain = Applied(
        ListWriter()
            .Opcode(dngOpcode_GainMap, 0x01030000, 0, GainMap(Area(0, 0, 4, 4, 0, 1, 1, 1), 1, 1, {2.0f}))
            .Bytes());
    // A 1 x 1 gain map applies its single gain everywhere, so sample i, which starts at 100 + i,
    // becomes 200 + 2i.
    for (size_t i = 0; i < 16; ++i)
        EXPECT_EQ(gain[i], 2 * (100 + i));

    // One delta per row, in units of the full range.
    const float d = 1000.0f / 65535.0f;
    const auto delta = Applied(ListWriter()
                                   .Opcode(dngOpcode_DeltaPerRow, 0x01030000, 0,
                                           FloatTable(Area(0, 0, 4, 4, 0, 1, 1, 1), {0, d, 0, 0}))
                                   .Bytes());
    // Index 4 is row 1, column 0: 104 + 1000 = 1104. Row 0 has a delta of 0, so index 0 stays at
    // 100.
    EXPECT_EQ(delta[4], 1104);
    EXPECT_EQ(delta[0], 100);

    const auto scale = Applied(ListWriter()
                                   .Opcode(dngOpcode_ScalePerColumn, 0x01030000, 0,
                                           FloatTable(Area(0, 0, 4, 4, 0, 1, 1, 1), {1, 1, 1, 3}))
                                   .Bytes());
    // Only column 3 is scaled by 3: index 3 (row 0, column 3) goes from 103 to 309, while column 2
    // keeps 102.
    EXPECT_EQ(scale[3], 309);
    EXPECT_EQ(scale[2], 102);
}

// The parameters are one plane, then kr0 to kr3, kt0 and kt1 for that plane, then an optical
// centre of (0.5, 0.5) in normalised coordinates.
std::vector<uint8_t> Warp(double kr0, double kr1) {
    std::vector<uint8_t> v;
    ListWriter::U32(v, 1);
    for (double k : {kr0, kr1, 0.0, 0.0, 0.0, 0.0, 0.5, 0.5})
        ListWriter::F64(v, k);
    return v;
}

TEST(Opcodes, RectilinearWarpKeepsTheIdentityAndMovesTowardsTheCentre) {
    // kr0 = 1 maps every pixel onto itself.
    EXPECT_EQ(Applied(ListWriter().Opcode(dngOpcode_WarpRectilinear, 0x01030000, 0, Warp(1, 0)).Bytes()),
              Values(*Image4x4(100)));
    // Any warp of a flat image leaves it flat.
    dng_host host;
    std::unique_ptr<dng_negative> negative(host.MakeNegative());
    // A 9 x 13 image, neither square nor 4 x 4, so the warp's centre and radius are not those of
    // the ramp image.
    dng_opcode_list list(3);
    Parse(host, ListWriter().Opcode(dngOpcode_WarpRectilinear, 0x01030000, 0, Warp(0.8, 0.3)).Bytes(), list);
    std::unique_ptr<dng_image> image =
        std::make_unique<dng_simple_image>(dng_rect(9, 13), 1, ttShort, gDefaultDNGMemoryAllocator);
    // Every output sample is resampled from constant input, so it must come back as exactly 777.
    image->SetConstant(777, image->Bounds());
    list.Apply(host, *negative, image);
    for (uint16_t v : Values(*image))
        ASSERT_EQ(v, 777);
    // Halving distances: the corner's source lies halfway to the centre.
    dng_opcode_list half(3);
    Parse(host, ListWriter().Opcode(dngOpcode_WarpRectilinear, 0x01030000, 0, Warp(0.5, 0)).Bytes(), half);
    double sx, sy;
    // For a 10-row, 20-column rect the centre is at x = 10, y = 5. With kr0 = 0.5 the point (0, 0)
    // takes its source from 10 + 0.5 * (0 - 10) = 5 and 5 + 0.5 * (0 - 5) = 2.5.
    static_cast<const dng_opcode_WarpRectilinear&>(half.Entry(0)).SourceOf(dng_rect(10, 20), 0, 0, 0, sx, sy);
    EXPECT_DOUBLE_EQ(sx, 5.0);
    EXPECT_DOUBLE_EQ(sy, 2.5);
}

TEST(Opcodes, VignetteBrightensTheCornersAndBadPixelsTakeTheirNeighbours) {
    // k0 = 1: gain 1 + r^2, so the centre keeps its value and the corners nearly double.
    std::vector<uint8_t> vignette;
    // The parameters are k0 to k4, then an optical centre of (0.5, 0.5).
    for (double k : {1.0, 0.0, 0.0, 0.0, 0.0, 0.5, 0.5})
        ListWriter::F64(vignette, k);
    const auto v =
        Applied(ListWriter().Opcode(dngOpcode_FixVignetteRadial, 0x01030000, 0, vignette).Bytes(), 1000);
    // Pixel (0, 0) centres 1.5 pixels from the centre each way; the corner distance is sqrt(8).
    EXPECT_NEAR(v[0], 1000 * (1 + 4.5 / 8), 1);
    // Index 5 is pixel (1, 1), half a pixel from the centre each way, so r^2 = 0.5 / 8. 1005 *
    // 1.0625 is about 1068, well below the corner's 1562.
    EXPECT_LT(v[5], v[0]);

    // A marker value of 105 at (1, 1), a blue site of an RGGB mosaic: the blues two away that lie
    // inside (107, 113, 115) replace it.
    std::vector<uint8_t> constant;
    // The parameters are the bad value 105 and a Bayer phase of 0. In the ramp image only index 5,
    // pixel (1, 1), holds 105.
    ListWriter::U32(constant, 105);
    ListWriter::U32(constant, 0);
    const auto fixedConstant =
        Applied(ListWriter().Opcode(dngOpcode_FixBadPixelsConstant, 0x01030000, 0, constant).Bytes());
    // 112 is the mean of 107, 113 and 115 (335 / 3), rounded.
    EXPECT_EQ(fixedConstant[5], 112);
    // A listed point: (0, 0) is red; its reds two away are 102, 108 and 110.
    std::vector<uint8_t> list;
    // The parameters are Bayer phase 0, one bad point, no bad rectangles, and then that point as
    // row 0, column 0.
    for (uint32_t x : {0u, 1u, 0u, 0u, 0u})
        ListWriter::U32(list, x);
    const auto fixedList =
        Applied(ListWriter().Opcode(dngOpcode_FixBadPixelsList, 0x01030000, 0, list).Bytes());
    // 107 is (102 + 108 + 110) / 3 = 106.67, rounded. Neighbouring index 1 is not listed, so it
    // stays at 101.
    EXPECT_EQ(fixedList[0], 107);
    EXPECT_EQ(fixedList[1], 101);
}

TEST(Opcodes, UnknownAndTooNewOpcodesAreSkippedOnlyWhenOptional) {
    const std::vector<uint16_t> untouched = Values(*Image4x4(100));
    // Flag 1 marks an opcode optional. An unknown optional opcode leaves the image untouched,
    // while the same opcode with flag 0 ends in dng_error_bad_format.
    EXPECT_EQ(Applied(ListWriter().Opcode(77, 0x01030000, 1, {9, 9}).Bytes()), untouched);
    EXPECT_DNG_ERROR(Applied(ListWriter().Opcode(77, 0x01030000, 0, {9, 9}).Bytes()), dng_error_bad_format);
    // Applied, this one-entry table would turn every sample into 0, so an untouched image proves
    // the too-new version was skipped.
    const auto tooNew = MapTable(Area(0, 0, 4, 4, 0, 1, 1, 1), {0});
    EXPECT_EQ(Applied(ListWriter().Opcode(dngOpcode_MapTable, 0x01060000, 1, tooNew).Bytes()), untouched);
    EXPECT_DNG_ERROR(Applied(ListWriter().Opcode(dngOpcode_MapTable, 0x01060000, 0, tooNew).Bytes()),
                     dng_error_bad_format);
}

TEST(Opcodes, ParametersThatDoNotHoldTogetherAreBadFormat) {
    // The table claims two 16-bit entries, but after pop_back only 3 of its 4 bytes are present.
    auto shortTable = MapTable(Area(0, 0, 4, 4, 0, 1, 1, 1), {1, 2});
    shortTable.pop_back();
    const std::vector<std::vector<uint8_t>> lists = {
        // A table one byte short of its count.
        ListWriter().Opcode(dngOpcode_MapTable, 0x01030000, 0, shortTable).Bytes(),
        // Fewer row deltas than the area has rows.
        ListWriter()
            .Opcode(dngOpcode_DeltaPerRow, 0x01030000, 0, FloatTable(Area(0, 0, 4, 4, 0, 1, 1, 1), {1}))
            .Bytes(),
        // A pitch of zero, an area upside down.
        ListWriter()
            .Opcode(dngOpcode_MapTable, 0x01030000, 0, MapTable(Area(0, 0, 4, 4, 0, 1, 0, 1), {1}))
            .Bytes(),
        ListWriter()
            .Opcode(dngOpcode_MapTable, 0x01030000, 0, MapTable(Area(4, 0, 0, 4, 0, 1, 1, 1), {1}))
            .Bytes(),
        // A gain map whose grid is larger than its data.
        ListWriter()
            .Opcode(dngOpcode_GainMap, 0x01030000, 0, GainMap(Area(0, 0, 4, 4, 0, 1, 1, 1), 3, 3, {1}))
            .Bytes(),
    };
    // Each case gets a fresh host and list, so one failure leaves nothing behind for the next.
    for (const auto& bytes : lists) {
        dng_host host;
        dng_opcode_list list(2);
        EXPECT_DNG_ERROR(Parse(host, bytes, list), dng_error_bad_format);
    }
    // A count of opcodes the list cannot hold.
    std::vector<uint8_t> huge;
    // Only the count word is written and no opcodes follow it.
    ListWriter::U32(huge, 0x7FFFFFFF);
    dng_host host;
    dng_opcode_list list(2);
    EXPECT_DNG_ERROR(Parse(host, huge, list), dng_error_bad_format);
}

} // namespace
