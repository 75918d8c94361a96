// The median and mean stages against the described maths, on synthetic pictures.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

#include "pipeline/AlphaSetTiledEngine.h"
#include "pipeline/CopyTiledEngine.h"
#include "pipeline/MeanTiledEngine.h"
#include "pipeline/MedianTiledEngine.h"
#include "pipeline/SharpeningTiledEngine.h"
#include "settings/Schema.h"
#include "tests/tiling/StageSource.h"

namespace {

using Plane = std::vector<int32_t>;

// Builds a settings dictionary that holds only the artifact-filter key. Each setParameters call in
// these tests therefore changes just that one value.
platform::Dictionary artifactFilter(double x) {
    return {{settings::ArtifactFilter.c_str(), platform::Value(x)}};
}

// Configures a median stage on one colour channel: edges are ignored, edge tiles are reprocessed,
// and the border is 2 pixels both ways. This is the same 2-pixel band that referenceMedian leaves
// untouched, so the two can be compared pixel for pixel.
std::shared_ptr<MedianTiledEngine> median(std::shared_ptr<TiledEngine> source, int32_t color) {
    auto engine = std::make_shared<MedianTiledEngine>(std::move(source), "", false);
    engine->setIgnoreEdges(true);
    engine->setReprocessEdgeTiles(true);
    engine->setVerticalBorder(2);
    engine->setHorizontalBorder(2);
    engine->setColorToProcess(color);
    return engine;
}

// A picture with colour noise that differs in every tile, so seams would show.
StageSource::Pixel noisy(int32_t x, int32_t y) {
    // Each coordinate is multiplied by its own constant and the two products are xor-ed
    // (multiplication binds tighter than ^). The result h is a per-pixel value whose low bits and
    // whose bits from 12 up set the red and blue offsets below.
    const uint32_t h = uint32_t(x) * 2654435761u ^ uint32_t(y) * 40503u;
    // Green stays within 20000..28999. With the offsets below (red ±2000, blue ±3000), red stays
    // within 18000..30999 and blue within 17000..31999, so the uint16_t casts never wrap.
    const auto g = uint16_t(20000 + (x * 7 + y * 13) % 9000);
    // Alpha is left at 0, which is why the alpha-set test below expects it to become 65535.
    return {uint16_t(g + (h % 4001) - 2000), g, uint16_t(g + ((h >> 12) % 6001) - 3000), 0};
}

// Repeated whole-picture 3 x 3 medians of channel - green; the 2-pixel band stays as it is.
void referenceMedian(const ImageBuffer& in, int32_t channel, int32_t passes, std::vector<Plane>& rgb) {
    // Unpacks the three colour channels into flat row-major planes, one int32 per sample, so
    // passes can read and write without the 16-bit limit until the final clamp.
    const int32_t w = in.imageWidth(), h = in.imageHeight();
    rgb.assign(3, Plane(size_t(w) * h));
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c)
                rgb[c][size_t(y) * w + x] = pixelAt(in, x, y)[c];
    // Each pass reads only the previous pass's plane and writes into the copy next. A pixel
    // therefore never sees a neighbour already filtered in the same pass, unlike an in-place
    // sweep.
    for (int32_t pass = 0; pass < passes; ++pass) {
        Plane next = rgb[channel];
        // Rows and columns 0, 1, h−2, h−1 and w−2, w−1 are never written, so the 2-pixel band
        // keeps its input values.
        for (int32_t y = 2; y < h - 2; ++y)
            for (int32_t x = 2; x < w - 2; ++x) {
                std::array<int32_t, 9> d;
                for (int32_t k = 0; k < 9; ++k) {
                    // k walks the 3 × 3 window: k / 3 − 1 is the row offset and k % 3 − 1 the
                    // column offset. For example, k = 5 gives (x + 1, y) and k = 0 gives (x − 1, y
                    // − 1).
                    const size_t i = size_t(y + k / 3 - 1) * w + x + k % 3 - 1;
                    // The median is taken of the channel minus green. Green itself is never
                    // changed; only the colour's departure from green is smoothed.
                    d[k] = rgb[channel][i] - rgb[1][i];
                }
                // nth_element places the fifth smallest of the nine at d[4], which is the median,
                // without sorting the rest.
                std::nth_element(d.begin(), d.begin() + 4, d.end());
                // Green is added back and the sum clamped to 0..65535, the range a 16-bit output
                // can hold.
                next[size_t(y) * w + x] = std::clamp(rgb[1][size_t(y) * w + x] + d[4], 0, 65535);
            }
        rgb[channel] = next;
    }
}

// Compares the three colour channels only, ignoring alpha. Every mismatch is counted, but wrong++
// < 5 post-increments, so only the first five are reported by position; the final EXPECT_EQ shows
// the total.
void expectRgb(const ImageBuffer& out, const std::vector<Plane>& rgb) {
    const int32_t w = out.imageWidth(), h = out.imageHeight();
    int64_t wrong = 0;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c)
                if (pixelAt(out, x, y)[c] != rgb[c][size_t(y) * w + x] && wrong++ < 5)
                    ADD_FAILURE() << "pixel " << x << "," << y << " channel " << c;
    EXPECT_EQ(wrong, 0);
}

} // namespace

// The table fixes how one artifact-filter value sets the median's filter passes, its
// numberOfPasses (1 when the median does no filtering, otherwise equal to the median count) and
// the mean's passes. Just above 1/6 the median jumps from 0 to 2 passes. The mean starts only
// above 0.5. An out-of-range 1.5 behaves as 0.
TEST(ArtifactFilterSettings, PassCountsFollowTheSetting) {
    struct Case {
        double setting;
        int32_t medianPasses, basePasses, meanPasses;
    } cases[] = {{0.0, 0, 1, 0}, {0.1, 0, 1, 0},  {1.0 / 6 + 1e-6, 2, 2, 0},
                 {0.5, 6, 6, 0}, {0.75, 6, 6, 2}, {0.9, 6, 6, 4},
                 {1.0, 6, 6, 6}, {1.5, 0, 1, 0}};
    auto source = std::make_shared<StageSource>(8, 8, noisy);
    auto med = median(source, 0);
    auto mean = std::make_shared<MeanTiledEngine>(med, "", false);
    for (const Case& c : cases) {
        // Only the mean stage is given the settings, with no key. The median's counts changing
        // shows the dictionary travels upstream to it.
        mean->setParameters(std::nullopt, artifactFilter(c.setting));
        EXPECT_EQ(med->medianFilterPasses(), c.medianPasses) << c.setting;
        EXPECT_EQ(med->numberOfPasses(), c.basePasses) << c.setting;
        EXPECT_EQ(mean->numberOfFilterPasses(), c.meanPasses) << c.setting;
    }
}

// The sharpening stage sits downstream of the median. A key names which stage should reread the
// shared dictionary, and the whole dictionary is passed up the chain either way.
TEST(ArtifactFilterSettings, KeysReachOnlyTheirStageButTravelUpstream) {
    auto source = std::make_shared<StageSource>(8, 8, noisy);
    auto med = median(source, 0);
    auto sharp = std::make_shared<SharpeningTiledEngine>(med, "", false);
    platform::Dictionary settings = artifactFilter(0.5);
    settings[settings::InputRadius.c_str()] = platform::Value(2.0);
    settings[settings::InputIntensity.c_str()] = platform::Value(0.5);
    // The artifact-filter key reaches the median, which takes 6 passes at 0.5. The sharpening
    // stage ignores it even though radius and intensity are already in the dictionary.
    sharp->setParameters(std::string(settings::ArtifactFilter.c_str()), settings);
    EXPECT_EQ(med->medianFilterPasses(), 6);
    EXPECT_EQ(sharp->radius(), 0.0f); // not its key
    sharp->setParameters(std::string(settings::InputRadius.c_str()), settings);
    EXPECT_EQ(sharp->radius(), 2.0f);
    EXPECT_EQ(sharp->intensity(), 0.5f);
    settings[settings::ArtifactFilter.c_str()] = platform::Value(0.0);
    // The artifact filter is now 0.0, but the key is the sharpening stage's, so the median keeps
    // its 6 passes.
    sharp->setParameters(std::string(settings::InputRadius.c_str()), settings);
    EXPECT_EQ(med->medianFilterPasses(), 6); // the median ignores the other stage's key
}

// Red minus green is 0 everywhere but 8000 at the centre. The 3 × 3 median there sees eight zeros
// and one 8000, so red returns to 1000 + 0.
TEST(MedianTiledEngine, RemovesAnIsolatedColourSpike) {
    auto source = std::make_shared<StageSource>(9, 9, [](int32_t x, int32_t y) {
        return StageSource::Pixel{uint16_t(x == 4 && y == 4 ? 9000 : 1000), 1000, 3000, 0};
    });
    auto red = median(source, 0);
    red->setParameters(std::nullopt, artifactFilter(0.2));
    auto out = red->runProcessToCompletion(TileRegion::null());
    ASSERT_TRUE(out && out->buffer);
    EXPECT_EQ(pixelAt(*out->buffer, 4, 4)[0], 1000);
    EXPECT_EQ(pixelAt(*out->buffer, 4, 4)[2], 3000);      // the other colour is left alone
    EXPECT_EQ(pixelAt(source->picture(), 4, 4)[0], 9000); // the source is not written
}

// Zero passes on both medians: referenceMedian with 0 passes only unpacks the source, so every
// pixel, band included, must equal the input.
TEST(MedianTiledEngine, SettingZeroCopiesEveryPixelIncludingTheBorderBand) {
    auto source = std::make_shared<StageSource>(40, 30, noisy);
    auto red = median(source, 0);
    auto blue = median(red, 2);
    blue->setParameters(std::nullopt, artifactFilter(0.0));
    auto out = blue->runProcessToCompletion(TileRegion::null());
    ASSERT_TRUE(out && out->buffer);
    std::vector<Plane> rgb;
    referenceMedian(source->picture(), 0, 0, rgb);
    expectRgb(*out->buffer, rgb);
}

// Two medians share one buffer across several tiles; each must match the whole-picture maths.
TEST(MedianTiledEngine, ManyTilesMatchTheWholePictureReference) {
    // 1100 × 700 is large enough to span several tiles, so tile seams would show up as mismatches
    // against the whole-picture reference.
    auto source = std::make_shared<StageSource>(1100, 700, noisy);
    auto red = median(source, 0);
    auto blue = median(red, 2);
    blue->setParameters(std::nullopt, artifactFilter(0.4)); // n = 2: four passes
    auto out = blue->runProcessToCompletion(TileRegion::null());
    ASSERT_TRUE(out && out->buffer);
    std::vector<Plane> afterRed, expected;
    referenceMedian(source->picture(), 0, 4, afterRed);
    // The red result is packed into a fresh 16-bit image so the blue reference starts from the
    // picture the red stage hands on. The cast back is lossless because referenceMedian has
    // already clamped to 0..65535.
    auto redDone = ImageBufferU16::create(1100, 700);
    for (int32_t y = 0; y < 700; ++y)
        for (int32_t x = 0; x < 1100; ++x)
            for (int c = 0; c < 3; ++c)
                redDone->bufferU16ForRow(size_t(y), size_t(x))[c] =
                    uint16_t(afterRed[c][size_t(y) * 1100 + x]);
    referenceMedian(*redDone, 2, 4, expected);
    expectRgb(*out->buffer, expected);
}

TEST(MeanTiledEngine, AveragesTheDifferenceInPlace) {
    // Green ramps, red minus green is 250 except a spike of 2750 at the centre.
    auto source = std::make_shared<StageSource>(9, 9, [](int32_t x, int32_t y) {
        const auto g = uint16_t(1000 + 10 * x);
        return StageSource::Pixel{uint16_t(g + (x == 4 && y == 4 ? 2750 : 250)), g, uint16_t(g - 100), 0};
    });
    auto red = median(source, 0);
    auto mean = std::make_shared<MeanTiledEngine>(red, "", false);
    // A 2-pixel border on each side gives the 5 × 5 window that the divisions by 25 below assume.
    mean->setVerticalBorder(2);
    mean->setHorizontalBorder(2);
    mean->setParameters(std::nullopt, artifactFilter(0.0));
    // This must follow setParameters. Per the table above, setting 0.0 leaves the mean at 0
    // passes, and it also keeps the median at 0, so only one mean pass acts.
    mean->setNumberOfFilterPasses(1);
    auto out = mean->runProcessToCompletion(TileRegion::null());
    ASSERT_TRUE(out && out->buffer);
    const ImageBuffer& b = *out->buffer;
    // First pixel of the sweep: 24 x 250 + 2750 = 8750, / 25 = 350.
    EXPECT_EQ(pixelAt(b, 2, 2)[0], 1020 + 350);
    // A constant difference survives: blue minus green is -100 everywhere.
    EXPECT_EQ(pixelAt(b, 4, 4)[2], 1040 - 100);
    // Next pixel sees the first result: 23 x 250 + 2750 + 350 = 8850, / 25 = 354.
    EXPECT_EQ(pixelAt(b, 3, 2)[0], 1030 + 354);
    // At x = 0 green is 1000 and red is 1000 + 250 = 1250, untouched because it lies in the band.
    EXPECT_EQ(pixelAt(b, 0, 0)[0], 1250);             // the band keeps its pixels
    // The mean writes into the median's local output buffer instead of allocating its own, and
    // takes ownership of it.
    EXPECT_EQ(out->buffer, red->localOutputBuffer()); // in the median's buffer
    EXPECT_EQ(b.bufferOwner(), mean.get());
}

// Alpha from noisy is 0. Expecting 65535 with red, green and blue unchanged shows the copy passes
// pixels through as they are and the alpha-set stage replaces only alpha. ASSERT_EQ stops at the
// first bad pixel.
TEST(PassThroughStages, CopyKeepsPixelsAndAlphaSetMakesThemOpaque) {
    auto source = std::make_shared<StageSource>(30, 20, noisy);
    auto copy = std::make_shared<CopyTiledEngine>(source, "", false);
    auto opaque = std::make_shared<AlphaSetTiledEngine>(copy, "", false);
    auto out = opaque->runProcessToCompletion(TileRegion::null());
    ASSERT_TRUE(out && out->buffer);
    for (int32_t y = 0; y < 20; ++y)
        for (int32_t x = 0; x < 30; ++x) {
            auto want = noisy(x, y);
            want[3] = 65535;
            ASSERT_EQ(pixelAt(*out->buffer, x, y), want) << x << "," << y;
        }
}
