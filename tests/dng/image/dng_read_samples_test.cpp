// The real DNG samples read into negatives whose geometry, levels, mosaic and colour matrices
// are what exiftool reads from the same files.
#include "tests/dng/DngErrorMatchers.h"
#include "tests/dng/DngStreams.h"
#include "tests/support/Samples.h"

#include "dng/foundation/dng_exceptions.h"
#include "dng/foundation/dng_tag_types.h"
#include "dng/image/dng_image.h"
#include "dng/image/dng_linearization_info.h"
#include "dng/image/dng_mosaic_info.h"
#include "dng/image/dng_pixel_buffer.h"
#include "dng/profile/dng_camera_profile.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// One row of expected values per sample file. `width` and `height` are the stage-1 image size.
// `active` is a `dng_rect` in (top, left, bottom, right) order, so (0, 0, 1112, 1952) covers 1112
// rows by 1952 columns. The crop fields hold the default crop size and origin, horizontal before
// vertical.
struct SampleCase {
    const char* file;
    uint32_t width, height;
    dng_rect active;
    uint32_t cropW, cropH, cropX, cropY;
    double black[4]; // pattern cells (0,0), (0,1), (1,0), (1,1) of plane 0
    double white;
    uint8_t cfa[4]; // row-major 2 x 2
    // Expected ColorMatrix1 in row-major order. Only its shape is checked, since the profile's
    // matrix may differ from it by one common factor.
    double colorMatrix1[9];
    // Expected camera neutral. A first entry of 0 (the synthetic file) turns the neutral check
    // off.
    double neutral[3];
    // Expected entry counts of opcode lists 1, 2 and 3, in that order.
    size_t opcodes[3];
};

// One entry per file. Each entry becomes one instance of the parameterised test below, named by
// its index in this array.
const SampleCase kSamples[] = {
    {"BMPCC_cinemadng_frame.dng",
     1952,
     1112,
     dng_rect(0, 0, 1112, 1952),
     1920,
     1080,
     16,
     16,
     {256, 256, 256, 256},
     51080,
     {1, 2, 0, 1},
     {1.31197, -0.49679, 0.01156, -0.41723, 1.44237, 0.04528, 0.06723, 0.2171, 0.72651},
     {0.8722, 1, 0.5928},
     {0, 0, 0}},
    {"Pixel7_small.dng",
     510,
     382,
     dng_rect(0, 0, 382, 510),
     494,
     366,
     8,
     8,
     {1024.554688, 1024.730469, 1023.78125, 1023.929688},
     16368,
     {0, 1, 1, 2},
     {1.1556, -0.6598, 0.0696, -0.2355, 1.051, 0.2134, 0.0221, 0.1384, 0.6547},
     {1, 0.956079, 0.356516},
     {0, 4, 1}},
    {"lumivar-chart.dng",
     360,
     240,
     dng_rect(0, 0, 240, 360),
     360,
     240,
     0,
     0,
     {64, 64, 64, 64},
     4095,
     {0, 1, 1, 2},
     {3.2406, -1.5372, -0.4986, -0.9689, 1.8758, 0.0415, 0.0557, -0.204, 1.057},
     {1, 1, 1},
     {0, 0, 0}},
    {"synthetic_1024_rggb_uncompressed.dng",
     1024,
     1024,
     dng_rect(0, 0, 1024, 1024),
     1024,
     1024,
     0,
     0,
     {0, 0, 0, 0},
     65535,
     {0, 1, 1, 2},
     {1, 0, 0, 0, 1, 0, 0, 0, 1},
     {0, 0, 0},
     {0, 0, 0}},
};

class SampleNegative : public ::testing::TestWithParam<SampleCase> {};

TEST_P(SampleNegative, MatchesWhatExiftoolReads) {
    const SampleCase& c = GetParam();
    // The chart is the repository's own; the others come from the samples folder.
    const bool bundled = std::string(c.file) == "lumivar-chart.dng";
    // Only the files from the samples folder go through `LV_REQUIRE_SAMPLE`. The chart's path
    // comes from `LUMIVAR_CHART_DNG` instead.
    if (!bundled) LV_REQUIRE_SAMPLE(c.file);
    const std::filesystem::path path =
        bundled ? std::filesystem::path(LUMIVAR_CHART_DNG) : testsupport::samplePath(c.file);
    dng_host host;
    dng_file_stream stream(path.c_str());
    auto negative = dngtest::ReadNegative(host, stream);

    const dng_image* raw = negative->Stage1Image();
    ASSERT_NE(raw, nullptr);
    EXPECT_EQ(raw->Width(), c.width);
    EXPECT_EQ(raw->Height(), c.height);
    EXPECT_EQ(raw->Planes(), 1u);

    const dng_linearization_info& lin = *negative->GetLinearizationInfo();
    EXPECT_EQ(lin.fActiveArea, c.active);
    // The crop values come back as rationals. They are compared as doubles against the whole
    // numbers in the table.
    EXPECT_EQ(negative->DefaultCropSizeH().AsDouble(), c.cropW);
    EXPECT_EQ(negative->DefaultCropSizeV().AsDouble(), c.cropH);
    EXPECT_EQ(negative->DefaultCropOriginH().AsDouble(), c.cropX);
    EXPECT_EQ(negative->DefaultCropOriginV().AsDouble(), c.cropY);
    // `k` walks the 2 x 2 cells in row-major order: row k / 2, column k % 2. Each index is taken
    // modulo the black pattern's repeat, so a 1 x 1 pattern reads its one cell four times (k = 3
    // gives [0][0]). The 1/256 tolerance lets fractional blacks such as 1024.554688 match.
    for (int k = 0; k < 4; ++k)
        EXPECT_NEAR(lin.fBlackLevel[k / 2 % lin.fBlackLevelRepeatRows][k % 2 % lin.fBlackLevelRepeatCols][0],
                    c.black[k], 1.0 / 256)
            << k;
    EXPECT_EQ(lin.fWhiteLevel[0], c.white);

    const dng_mosaic_info& mosaic = *negative->GetMosaicInfo();
    // Every sample must have a 2 x 2 CFA pattern before its four cells are compared with the
    // table's colour indices.
    EXPECT_EQ(mosaic.fCFAPatternSize, dng_point(2, 2));
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(mosaic.fCFAPattern[k / 2][k % 2], c.cfa[k]) << k;

    // The file must yield exactly one profile. Otherwise the matrix checks below would have
    // nothing to index.
    ASSERT_EQ(negative->ProfileCount(), 1u);
    const dng_matrix& m = negative->ProfileByIndex(0).ColorMatrix1();
    ASSERT_EQ(m.Rows(), 3u);
    // The profile keeps the matrix scaled so that white's largest channel is 1: the tag's values
    // up to one common factor.
    const double scale = m[0][0] / c.colorMatrix1[0];
    for (int k = 0; k < 9; ++k)
        EXPECT_NEAR(m[k / 3][k % 3], c.colorMatrix1[k] * scale, 1e-4) << k;
    // Files whose table neutral starts with 0 skip this check.
    if (c.neutral[0] > 0) {
        for (uint32_t k = 0; k < 3; ++k)
            EXPECT_NEAR(negative->CameraNeutral()[k], c.neutral[k], 1e-5);
    }

    // The list counts are exact. A file whose opcodes go unread would fail here.
    EXPECT_EQ(negative->OpcodeList1().Count(), c.opcodes[0]);
    EXPECT_EQ(negative->OpcodeList2().Count(), c.opcodes[1]);
    EXPECT_EQ(negative->OpcodeList3().Count(), c.opcodes[2]);
}

// The suite names its instances by array index (0 to 3), not by file name.
INSTANTIATE_TEST_SUITE_P(Samples, SampleNegative, ::testing::ValuesIn(kSamples),
                         [](const auto& info) { return std::to_string(info.index); });

// Codings without a decoder here end in the bad-format code, never in a half-read image.
TEST(SampleNegative, JpegXlAndVc5CodedFilesRefuseCleanly) {
    // A file absent from the samples folder is skipped silently by the `continue` rather than
    // reported.
    for (const char* file : {"NikonZ9_jxl_linear.dng", "Hero7_GOPR8508.GPR"}) {
        if (!std::filesystem::exists(testsupport::samplePath(file))) continue;
        dng_host host;
        dng_file_stream stream(testsupport::samplePath(file).c_str());
        // Reading must throw `dng_error_bad_format` from `ReadNegative` itself, before any
        // negative is returned.
        EXPECT_DNG_ERROR(dngtest::ReadNegative(host, stream), dng_error_bad_format);
    }
}

} // namespace

namespace {

// Lossy JPEG tiles of 8-bit linear RGB decode through libjpeg-turbo.
TEST(SampleNegative, LossyJpegLinearRawReads) {
    LV_REQUIRE_SAMPLE("canon_eos_6d_lossy_linear.dng");
    dng_host host;
    dng_file_stream stream(testsupport::samplePath("canon_eos_6d_lossy_linear.dng").c_str());
    auto negative = dngtest::ReadNegative(host, stream);
    const dng_image& raw = *negative->Stage1Image();
    // `dng_rect(816, 1224)` is 816 rows by 1224 columns, starting at the origin.
    EXPECT_EQ(raw.Bounds(), dng_rect(816, 1224));
    EXPECT_EQ(raw.Planes(), 3u);
    EXPECT_EQ(raw.PixelType(), ttByte);
    std::vector<uint8_t> row(1224 * 3);
    // One full row from the middle of the image (row 408), with all three planes interleaved into
    // `row`.
    dng_pixel_buffer buffer(dng_rect(408, 0, 409, 1224), 0, 3, ttByte, dng_pixel_buffer::interleaved,
                            row.data());
    raw.Get(buffer);
    uint64_t sum = 0;
    for (uint8_t v : row)
        sum += v;
    // An average above 4 per byte shows that real image data was decoded, not a row of near-zero
    // values.
    EXPECT_GT(sum, row.size() * 4u);
    // Stages 2 and 3 are built in order. Stage 3 must keep three planes.
    negative->BuildStage2Image(host);
    negative->BuildStage3Image(host);
    EXPECT_EQ(negative->Stage3Image()->Planes(), 3u);
}

} // namespace
