// The road from a DNG file to a full-colour stage-3 image: linearization, demosaicing, the
// opcode lists and the choice of the stage kept as raw.
#include "tests/dng/DngErrorMatchers.h"
#include "tests/dng/DngFixtures.h"
#include "tests/dng/DngStreams.h"
#include "tests/support/Samples.h"
#include "tests/support/SyntheticDng.h"

#include "dng/foundation/dng_exceptions.h"
#include "dng/foundation/dng_tag_types.h"
#include "dng/image/dng_image.h"
#include "dng/image/dng_linearization_info.h"
#include "dng/image/dng_mosaic_info.h"
#include "dng/image/dng_pixel_buffer.h"
#include "dng/image/dng_simple_image.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Reads plane `plane` of the whole image as 16-bit samples in row-major order.
std::vector<uint16_t> Plane16(const dng_image& image, uint32_t plane) {
    std::vector<uint16_t> out(size_t(image.Width()) * image.Height());
    dng_pixel_buffer buffer(image.Bounds(), plane, 1, ttShort, dng_pixel_buffer::interleaved, out.data());
    image.Get(buffer);
    return out;
}

// Builds a 16-bit image from `v`. `v` holds the pixels in row-major order with the planes
// interleaved, so it needs width * height * planes entries. The `const_cast` only serves the
// buffer's pointer type, because `Put` reads from it.
std::unique_ptr<dng_image> Image16(uint32_t width, uint32_t height, uint32_t planes,
                                   const std::vector<uint16_t>& v) {
    auto image = std::make_unique<dng_simple_image>(dng_rect(height, width), planes, ttShort,
                                                    gDefaultDNGMemoryAllocator);
    dng_pixel_buffer buffer(image->Bounds(), 0, planes, ttShort, dng_pixel_buffer::interleaved,
                            const_cast<uint16_t*>(v.data()));
    image->Put(buffer);
    return image;
}

// Wraps a stage-1 image in a new negative. A single plane is taken as a three-colour mosaic;
// otherwise each plane is one colour channel. The default crop covers the whole image.
std::unique_ptr<dng_negative> NegativeOver(dng_host& host, std::unique_ptr<dng_image> stage1) {
    std::unique_ptr<dng_negative> n(host.MakeNegative());
    n->SetColorChannels(stage1->Planes() == 1 ? 3 : stage1->Planes());
    n->SetDefaultCropSize(stage1->Width(), stage1->Height());
    n->SetStage1Image(std::move(stage1));
    return n;
}

// Stage 2 maps each sample to (in - black) * 65535 / (white - black), clamped to 0 to 65535. For
// example, 2048 * 65535 / 4095 = 32775.6, which rounds to 32776. 5000 lies above white, so it
// clips to 65535. 100 lies below black 512, so it clips to 0.
TEST(Linearize, WhiteAndBlackLevelsScaleToTheFullRange) {
    struct Case {
        double black, white;
        uint16_t in, out;
    } cases[] = {{0, 4095, 4095, 65535}, {0, 4095, 2048, 32776}, {0, 4095, 5000, 65535},
                 {512, 4095, 100, 0},    {0, 65535, 1234, 1234}, {0, 65535, 65535, 65535}};
    for (const Case& c : cases) {
        dng_host host;
        auto n = NegativeOver(host, Image16(1, 1, 1, {c.in}));
        n->SetWhiteLevel(uint32_t(c.white));
        n->SetBlackLevel(c.black);
        n->BuildStage2Image(host);
        EXPECT_EQ(Plane16(*n->Stage2Image(), 0)[0], c.out) << c.black << " " << c.white << " " << c.in;
    }
}

TEST(Linearize, AnImageThatMapsOntoItselfIsStage2AsItIs) {
    // Only where every value of every plane maps onto itself over the whole image is stage 1
    // taken as stage 2; any level or area that changes a value still converts.
    struct Case {
        uint32_t white, black;
        bool wholeArea, same;
    } cases[] = {
        {65535, 0, true, true}, {65534, 0, true, false}, {65535, 1, true, false}, {65535, 0, false, false}};
    // Four pixels of three interleaved planes, so plane p holds v[p], v[3 + p], v[6 + p] and v[9 +
    // p].
    const std::vector<uint16_t> v = {0, 1, 2, 30000, 30001, 30002, 65535, 65534, 65533, 7, 8, 9};
    for (const Case& c : cases) {
        dng_host host;
        auto stage1 = Image16(4, 1, 3, v);
        const dng_image* first = stage1.get();
        auto n = NegativeOver(host, std::move(stage1));
        n->SetWhiteLevel(c.white);
        n->SetBlackLevel(c.black);
        // This active area starts at column 1 and drops the first pixel. The kept image would then
        // differ from stage 1, even with the levels unchanged.
        if (!c.wholeArea) n->SetActiveArea(dng_rect(0, 1, 1, 4));
        n->BuildStage2Image(host);
        // The check is on object identity: stage 2 is the very stage-1 object only in the first
        // case.
        EXPECT_EQ(n->Stage2Image() == first, c.same) << c.white << " " << c.black << " " << c.wholeArea;
        if (c.same) {
            for (uint32_t p = 0; p < 3; ++p)
                EXPECT_EQ(Plane16(*n->Stage2Image(), p),
                          (std::vector<uint16_t>{v[p], v[3 + p], v[6 + p], v[9 + p]}));
        }
    }
}

TEST(Linearize, BlackPatternFollowsTheActiveAreaOrigin) {
    // Blacks 100 and 200 in a 1 x 2 pattern; the active area starts at column 1, so its first
    // column takes the pattern's first black.
    dng_host host;
    auto n = NegativeOver(host, Image16(3, 1, 1, {1000, 1100, 1200}));
    n->SetWhiteLevel(65535);
    n->SetActiveArea(dng_rect(0, 1, 1, 3));
    dng_linearization_info& lin = *n->GetLinearizationInfo();
    lin.fBlackLevelRepeatCols = 2;
    lin.fBlackLevel[0][0][0] = 100;
    lin.fBlackLevel[0][1][0] = 200;
    n->BuildStage2Image(host);
    const std::vector<uint16_t> out = Plane16(*n->Stage2Image(), 0);
    ASSERT_EQ(out.size(), 2u);
    // Both outputs are divided by 65535 - 200, the range above the larger black, whichever black
    // the pixel subtracts.
    EXPECT_NEAR(out[0], (1100.0 - 100) * 65535 / (65535 - 200), 1.0);
    EXPECT_NEAR(out[1], (1200.0 - 200) * 65535 / (65535 - 200), 1.0);
}

TEST(Linearize, SamplesFarAboveALowWhiteSaturate) {
    // White 255 with a black pattern: 16-bit samples far above white take the integer tables
    // past 32 bits, and must come out white rather than wrap.
    dng_host host;
    auto n = NegativeOver(host, Image16(4, 1, 1, {100, 300, 65535, 10}));
    n->SetWhiteLevel(255);
    dng_linearization_info& lin = *n->GetLinearizationInfo();
    lin.fBlackLevelRepeatCols = 2;
    lin.fBlackLevel[0][0][0] = 10;
    lin.fBlackLevel[0][1][0] = 10;
    n->BuildStage2Image(host);
    const std::vector<uint16_t> out = Plane16(*n->Stage2Image(), 0);
    // 100 - 10 = 90 out of 255 - 10 = 245. 300 and 65535 lie above white and saturate. 10 sits at
    // its black and gives 0.
    EXPECT_NEAR(out[0], 90.0 / 245 * 65535, 1.0);
    EXPECT_EQ(out[1], 65535);
    EXPECT_EQ(out[2], 65535);
    EXPECT_EQ(out[3], 0);
}

TEST(Linearize, WhiteAtTheBlackLevelIsBadFormat) {
    dng_host host;
    auto n = NegativeOver(host, Image16(1, 1, 1, {10}));
    n->SetWhiteLevel(512);
    n->SetBlackLevel(512);
    // White equal to black leaves no range to scale by, so building stage 2 must throw bad-format.
    EXPECT_DNG_ERROR(n->BuildStage2Image(host), dng_error_bad_format);
}

TEST(Demosaic, ConstantMosaicStaysConstantEverywhere) {
    dng_host host;
    // The 7 x 5 size is odd, so the mosaic ends partway through a 2 x 2 block at the right and
    // bottom edges. Those edge pixels must stay constant too.
    auto n = NegativeOver(host, Image16(7, 5, 1, std::vector<uint16_t>(35, 4321)));
    n->SetColorKeys(0, 1, 2);
    n->SetBayerMosaic(1);
    n->BuildStage2Image(host);
    n->BuildStage3Image(host);
    const dng_image& s3 = *n->Stage3Image();
    ASSERT_EQ(s3.Planes(), 3u);
    for (uint32_t p = 0; p < 3; ++p)
        for (uint16_t v : Plane16(s3, p))
            ASSERT_EQ(v, 4321);
}

TEST(Demosaic, BilinearInterpolationOfAnRggbRamp) {
    // A horizontal ramp: each colour's missing values are the means of its neighbours.
    std::vector<uint16_t> v;
    for (int r = 0; r < 6; ++r)
        for (int c = 0; c < 6; ++c)
            v.push_back(uint16_t(1000 + 100 * c));
    dng_host host;
    auto n = NegativeOver(host, Image16(6, 6, 1, v));
    n->SetColorKeys(0, 1, 2);
    n->SetBayerMosaic(1); // red at (0, 0)
    n->BuildStage2Image(host);
    n->BuildStage3Image(host);
    const std::vector<uint16_t> red = Plane16(*n->Stage3Image(), 0);
    const std::vector<uint16_t> green = Plane16(*n->Stage3Image(), 1);
    // Reds sit on even rows and even columns. At (2, 3) the reds at columns 2 and 4 hold 1200 and
    // 1400, and their mean is 1300.
    EXPECT_EQ(red[2 * 6 + 3], 1300);   // green site between reds at columns 2 and 4
    // (3, 3) is a blue site. Its diagonal reds lie in columns 2 and 4 of rows 2 and 4, and they
    // also average to 1300.
    EXPECT_EQ(red[3 * 6 + 3], 1300);   // blue site: four diagonal reds
    // At red site (2, 2), the greens at columns 1 and 3 (1100 and 1300) and above and below (1200
    // each) average to 1200.
    EXPECT_EQ(green[2 * 6 + 2], 1200); // red site: four green neighbours
}

TEST(StageBuilds, LinearImageMovesIntoStage3AndKeepsACopyAsRaw) {
    dng_host host;
    // DNG version 1.4 with linear saving enabled.
    host.SetSaveDNGVersion(0x01040000);
    host.SetSaveLinearDNG(true);
    std::vector<uint16_t> v(4 * 3 * 3);
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = uint16_t(i * 1000);
    auto n = NegativeOver(host, Image16(4, 3, 3, v));
    n->SetWhiteLevel(65535);
    n->BuildStage2Image(host);
    const dng_image* stage2 = n->Stage2Image();
    n->BuildStage3Image(host);
    EXPECT_EQ(n->RawImageStage(), rawImageStagePreOpcode3);
    // The stage-2 object itself becomes stage 3 and stage 2 is cleared. The raw image kept for
    // saving is a separate copy whose three planes match stage 3, with raw-to-full scales of 1.
    EXPECT_EQ(n->Stage3Image(), stage2);
    EXPECT_EQ(n->Stage2Image(), nullptr);
    ASSERT_TRUE(n->HasRawImage());
    EXPECT_NE(&n->RawImage(), n->Stage3Image());
    EXPECT_TRUE(n->RawImage().EqualArea(*n->Stage3Image(), n->Stage3Image()->Bounds(), 0, 3));
    EXPECT_EQ(n->RawToFullScaleH(), 1.0);
    EXPECT_EQ(n->RawToFullScaleV(), 1.0);
}

TEST(StageBuilds, MosaicKeepsStage1AsRawWithListsAndLevels) {
    dng_host host;
    host.SetSaveDNGVersion(0x01040000);
    auto n = NegativeOver(host, Image16(4, 4, 1, std::vector<uint16_t>(16, 300)));
    n->SetColorKeys(0, 1, 2);
    n->SetBayerMosaic(1);
    n->SetWhiteLevel(4095);
    n->BuildStage2Image(host);
    n->BuildStage3Image(host);
    // For a mosaic, the raw stage is before opcode list 1. The raw image keeps the unlinearized
    // 300 with a single plane, and the linearization and mosaic info stay on the negative.
    EXPECT_EQ(n->RawImageStage(), rawImageStagePreOpcode1);
    ASSERT_TRUE(n->HasRawImage());
    EXPECT_EQ(n->RawImage().Planes(), 1u);
    EXPECT_EQ(Plane16(n->RawImage(), 0)[0], 300);
    EXPECT_NE(n->GetLinearizationInfo(), nullptr);
    EXPECT_NE(n->GetMosaicInfo(), nullptr);
    EXPECT_EQ(n->Stage3Image()->Planes(), 3u);
}

// The synthetic camera's lossless JPEG file and its uncompressed twin hold the same mosaic.
TEST(StageBuilds, LosslessJpegAndUncompressedFilesReadTheSame) {
    testsupport::SyntheticDngSpec spec;
    spec.width = 40;
    spec.height = 30;
    dng_host host;
    auto plainStream = dngtest::StreamOver(testsupport::buildSyntheticDng(spec));
    spec.losslessJpeg = true;
    auto jpegStream = dngtest::StreamOver(testsupport::buildSyntheticDng(spec));
    auto plain = dngtest::ReadNegative(host, *plainStream);
    auto jpeg = dngtest::ReadNegative(host, *jpegStream);
    EXPECT_EQ(Plane16(*plain->Stage1Image(), 0), Plane16(*jpeg->Stage1Image(), 0));

    const std::vector<uint16_t> raw = Plane16(*plain->Stage1Image(), 0);
    plain->BuildStage2Image(host);
    const std::vector<uint16_t> linear = Plane16(*plain->Stage2Image(), 0);
    for (size_t i = 0; i < raw.size(); ++i) {
        // The expected linear value uses black 64 and white 4095, clamped to the 16-bit range. The
        // 0.5 tolerance allows only rounding.
        const double expected = std::clamp((raw[i] - 64.0) * 65535.0 / (4095 - 64), 0.0, 65535.0);
        ASSERT_NEAR(linear[i], expected, 0.5) << i;
    }
    plain->BuildStage3Image(host);
    EXPECT_EQ(plain->Stage3Image()->Planes(), 3u);
    // `dng_rect(30, 40)` is 30 rows by 40 columns, the full synthetic size.
    EXPECT_EQ(plain->Stage3Image()->Bounds(), dng_rect(30, 40));
}

TEST(StageBuilds, RealSamplesReachStage3) {
    for (const char* file :
         {"Pixel7_small.dng", "BMPCC_cinemadng_frame.dng", "synthetic_1024_rggb_uncompressed.dng"}) {
        if (!std::filesystem::exists(testsupport::samplePath(file))) continue;
        dng_host host;
        dng_file_stream stream(testsupport::samplePath(file).c_str());
        auto n = dngtest::ReadNegative(host, stream);
        // The active area is read before the builds, and stage 3 must match its height and width.
        const dng_rect active = n->GetLinearizationInfo()->fActiveArea;
        n->BuildStage2Image(host);
        n->BuildStage3Image(host);
        const dng_image& s3 = *n->Stage3Image();
        EXPECT_EQ(s3.Bounds(), dng_rect(active.H(), active.W())) << file;
        EXPECT_EQ(s3.Planes(), 3u) << file;
        // Some light reached every plane.
        for (uint32_t p = 0; p < 3; ++p) {
            const std::vector<uint16_t> v = Plane16(s3, p);
            double sum = 0;
            for (uint16_t x : v)
                sum += x;
            // A mean above 10 per plane shows that each colour received data after demosaicing.
            EXPECT_GT(sum / double(v.size()), 10.0) << file << " plane " << p;
        }
    }
}

} // namespace

namespace {

// The road's area tasks share tiles out among the workers; what they make must not depend on
// how many there are.
TEST(StageBuilds, ResultsDoNotDependOnTheThreadCount) {
    testsupport::SyntheticDngSpec spec;
    spec.width = 600;
    spec.height = 400;
    const std::vector<uint8_t> file = testsupport::buildSyntheticDng(spec);
    std::vector<std::vector<uint16_t>> results;
    // The same file is built with 1, 3 and 8 area-task threads. Each run gathers stage 3's three
    // planes plus a resample to half size, 300 x 200. Every run must equal the single-threaded
    // one, sample for sample.
    for (const uint32_t threads : {1u, 3u, 8u}) {
        dng_host host;
        host.SetAreaTaskThreadCount(threads);
        auto stream = dngtest::StreamOver(file);
        auto n = dngtest::ReadNegative(host, *stream);
        n->BuildStage2Image(host);
        n->BuildStage3Image(host);
        std::vector<uint16_t> all;
        for (uint32_t p = 0; p < 3; ++p) {
            const std::vector<uint16_t> plane = Plane16(*n->Stage3Image(), p);
            all.insert(all.end(), plane.begin(), plane.end());
        }
        dng_simple_image half(dng_rect(200, 300), 3, ttShort, gDefaultDNGMemoryAllocator);
        host.ResampleInto(*n->Stage3Image(), half);
        for (uint32_t p = 0; p < 3; ++p) {
            const std::vector<uint16_t> plane = Plane16(half, p);
            all.insert(all.end(), plane.begin(), plane.end());
        }
        results.push_back(std::move(all));
    }
    EXPECT_EQ(results[0], results[1]);
    EXPECT_EQ(results[0], results[2]);
}

} // namespace

namespace {

TEST(Demosaic, SizesAndFactorsForDownscaling) {
    dng_mosaic_info info;
    info.fCFAPatternSize = dng_point(2, 2);
    info.fColorPlanes = 3;
    const uint8_t rggb[2][2] = {{0, 1}, {1, 2}};
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 2; ++c)
            info.fCFAPattern[r][c] = rggb[r][c];
    info.fCFAPlaneColor[0] = 0;
    info.fCFAPlaneColor[1] = 1;
    info.fCFAPlaneColor[2] = 2;
    // `fSrcSize` is (rows, columns): 400 rows by 600 columns.
    info.fSrcSize = dng_point(400, 600);
    info.fCroppedSize = dng_point(400, 600);
    // `DestinationSize` takes (vertical, horizontal) factors. Factor 3 gives 400 / 3 = 133 rows
    // and 600 / 3 = 200 columns. A vertical factor of 65 gives an empty (0, 0).
    EXPECT_EQ(info.DestinationSize(dng_point(1, 1)), dng_point(400, 600));
    EXPECT_EQ(info.DestinationSize(dng_point(65, 1)), dng_point(0, 0));
    EXPECT_EQ(info.DestinationSize(dng_point(3, 3)), dng_point(133, 200));
    // With no minimum and no preferred size, the factor stays at 1 both ways.
    EXPECT_EQ(info.DownScaleFactor(0, 0, 1.0), dng_point(1, 1));
    // A 1 x 1 block misses colours, 2 x 2 holds them all.
    EXPECT_FALSE(info.IsSafeDownScale(dng_point(1, 1)));
    EXPECT_TRUE(info.IsSafeDownScale(dng_point(2, 2)));
    // Preferred 150 of 600: factor 4 gives exactly 150; a minimum of 200 stops at 3.
    EXPECT_EQ(info.DownScaleFactor(100, 150, 1.0), dng_point(4, 4));
    EXPECT_EQ(info.DownScaleFactor(200, 150, 1.0), dng_point(3, 3));
}

TEST(Demosaic, PreferredSizeBuildsAPreviewOfBlockMeans) {
    // Red 1000, greens 2000, blue 3000: every 2 x 2 block means back to the three colours.
    std::vector<uint16_t> v;
    for (int r = 0; r < 40; ++r)
        for (int c = 0; c < 60; ++c)
            v.push_back(uint16_t(r % 2 == 0 ? (c % 2 == 0 ? 1000 : 2000) : (c % 2 == 0 ? 2000 : 3000)));
    dng_host host;
    // A preferred size of 30 for a 60-column image picks a factor of 2. Each 2 x 2 block then
    // becomes one stage-3 pixel, so the image is 20 x 30.
    host.SetPreferredSize(30);
    auto n = NegativeOver(host, Image16(60, 40, 1, v));
    n->SetColorKeys(0, 1, 2);
    n->SetBayerMosaic(1);
    n->BuildStage2Image(host);
    n->BuildStage3Image(host);
    EXPECT_TRUE(n->IsPreview());
    const dng_image& s3 = *n->Stage3Image();
    EXPECT_EQ(s3.Bounds(), dng_rect(20, 30));
    const uint16_t expected[3] = {1000, 2000, 3000};
    for (uint32_t p = 0; p < 3; ++p)
        for (uint16_t x : Plane16(s3, p))
            ASSERT_EQ(x, expected[p]) << p;
    // Halving the columns leaves a raw-to-full horizontal scale of 0.5, and the negative is marked
    // as a preview.
    EXPECT_DOUBLE_EQ(n->RawToFullScaleH(), 0.5);
}

} // namespace
