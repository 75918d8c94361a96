// The sharpening stage: kernel size and shape, and the unsharp result in square-root space.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>
#include <thread>
#include <vector>

#include "pipeline/SharpeningTiledEngine.h"
#include "settings/Schema.h"
#include "tests/support/Gate.h"
#include "tests/tiling/StageSource.h"

namespace {

// Builds a sharpening stage over the given source with the radius and intensity passed as the
// InputRadius and InputIntensity settings.
std::shared_ptr<SharpeningTiledEngine> sharpening(std::shared_ptr<TiledEngine> source, double radius,
                                                  double intensity) {
    auto engine = std::make_shared<SharpeningTiledEngine>(std::move(source), "", false);
    engine->setParameters(std::nullopt, {{settings::InputRadius.c_str(), platform::Value(radius)},
                                         {settings::InputIntensity.c_str(), platform::Value(intensity)}});
    return engine;
}

// The whole-picture convolution of the square roots with the stage's kernel, in T, taken
// row of the kernel by row, left to right; pixels the kernel cannot cover keep their value.
// Near a sample at or above the clip level (any channel, within the kernel's reach and a
// pixel more) the sum stays between the pixel's own root and the highest root it reads.
template <typename T>
T rootSum(const ImageBuffer& in, const SharpeningTiledEngine& stage, int32_t x, int32_t y, int c) {
    // h is half the kernel length, rounded down: a length of 3 gives 1, and a length of 9 gives 4.
    const int32_t h = stage.length() / 2, w = in.imageWidth(), ht = in.imageHeight();
    // Scales a sample to 0..1 and takes its square root; the sharpening is done on these roots.
    auto root = [&](int32_t px, int32_t py) { return std::sqrt(T(pixelAt(in, px, py)[c]) / T(65535)); };
    // A pixel within h of any edge keeps its own root; in a 20-wide picture with h of 1, x = 0 and
    // x = 19 are left as they were.
    if (x < h || y < h || x + h >= w || y + h >= ht) return root(x, y);
    T v = 0, high = 0;
    for (int32_t dy = -h; dy <= h; ++dy)
        for (int32_t dx = -h; dx <= h; ++dx) {
            // The kernel is stored row-major, length by length; the loops follow the order the
            // stage is expected to use, which matters when the float version has to match it
            // exactly.
            v += stage.kernel()[size_t(dy + h) * stage.length() + size_t(dx + h)] * root(x + dx, y + dy);
            // high is the largest root the kernel reads; the pixel's own root is among them, so it
            // is never below root(x, y), and std::clamp below needs that.
            high = std::max(high, root(x + dx, y + dy));
        }
    // The clip check looks further than the kernel itself, by kClipReachBeyondKernel pixels on
    // each side, clipped to the picture.
    const int32_t reach = h + SharpeningTiledEngine::kClipReachBeyondKernel;
    for (int32_t py = std::max(y - reach, 0); py <= std::min(y + reach, ht - 1); ++py)
        for (int32_t px = std::max(x - reach, 0); px <= std::min(x + reach, w - 1); ++px) {
            const auto p = pixelAt(in, px, py);
            // A single channel at or above the clip level anywhere in reach is enough to stop both
            // undershoot below the pixel's own root and overshoot above the brightest sample read.
            if (std::max({p[0], p[1], p[2]}) >= stage.clipLevel()) return std::clamp(v, root(x, y), high);
        }
    return v;
}

// The reference in double: the root sum squared, scaled by 65325 (the float unit, as the alpha of
// 65325 in IntensityZeroOnlyRescalesToTheFloatUnit shows), rounded and clamped to 0..65535; the
// tests allow this to be off by 1.
double expectedSample(const ImageBuffer& in, const SharpeningTiledEngine& stage, int32_t x, int32_t y,
                      int c) {
    const double v = rootSum<double>(in, stage, x, y, c);
    return std::clamp(std::round(v * v * 65325.0), 0.0, 65535.0);
}

// The stage's own result: the sum in float, squared back at the float unit and rounded
// half away from zero.
uint16_t exactSample(const ImageBuffer& in, const SharpeningTiledEngine& stage, int32_t x, int32_t y, int c) {
    // Sums in float, in the same order as the stage, so it can be compared for exact equality.
    const float v = rootSum<float>(in, stage, x, y, c);
    // The square is taken in double, from the float sum.
    const double square = double(v) * v * kU16PerFloatUnit;
    // Adding 0.5 before truncating rounds a positive value half away from zero; a sum of 0 or less
    // gives 0, and anything above 65535 is capped there.
    return square > 0 ? uint16_t(std::min(square, 65535.0) + 0.5) : 0;
}

} // namespace

TEST(SharpeningTiledEngine, KernelLengthFollowsTheRadius) {
    struct Case {
        double radius;
        int32_t length;
        float radiusAfterRun;
    } cases[] = {{0.8, 3, 0.8f}, {4.0, 5, 4.0f}, {0.01, 3, 0.05f}, {16.0, 9, 16.0f}, {1.0, 3, 1.0f}};
    for (const Case& c : cases) {
        // The picture's content does not matter here; only the kernel the run builds is checked.
        auto source = std::make_shared<StageSource>(16, 16, [](int32_t, int32_t) {
            return StageSource::Pixel{1, 2, 3, 4};
        });
        auto stage = sharpening(source, c.radius, 1.0);
        ASSERT_TRUE(stage->runProcessToCompletion(TileRegion::null()));
        EXPECT_EQ(stage->length(), c.length) << c.radius;
        EXPECT_FLOAT_EQ(stage->radius(), c.radiusAfterRun) << c.radius;
        const auto& k = stage->kernel();
        ASSERT_EQ(k.size(), size_t(c.length) * c.length);
        // A normalised kernel sums to 1, so flat areas keep their level.
        EXPECT_NEAR(std::accumulate(k.begin(), k.end(), 0.0), 1.0, 1e-5);
        // The first and last entries, opposite corners, must be equal.
        EXPECT_FLOAT_EQ(k.front(), k.back()); // symmetric
    }
}

TEST(SharpeningTiledEngine, KernelValuesByHand) {
    // Every value -exp(-(dx^2 + dy^2) / (2 sigma^2)) / (2 pi sigma^2) x intensity; the centre
    // then becomes 1 minus the sum of all nine, its own included; then all are divided by
    // their total. Worked out by hand; at the defaults (sigma 0.8) the mask's amount is 0.532.
    struct Case {
        double radius, intensity;
        double centre, side, corner;
    } cases[] = {{0.8, 1.0, 1.531697298, -0.091179368, -0.041744957},
                 {2.0, 1.5, 1.590912104, -0.083049225, -0.064678801}}; // sigma sqrt(2)
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "radius " << c.radius << " intensity " << c.intensity);
        auto source = std::make_shared<StageSource>(8, 8, [](int32_t, int32_t) {
            return StageSource::Pixel{1, 2, 3, 4};
        });
        auto stage = sharpening(source, c.radius, c.intensity);
        ASSERT_TRUE(stage->runProcessToCompletion(TileRegion::null()));
        ASSERT_EQ(stage->length(), 3);
        const auto& k = stage->kernel();
        // Indices 0, 2, 6 and 8 are the corners of the 3 x 3 kernel, 1, 3, 5 and 7 the sides, and
        // 4 the centre.
        for (int i : {0, 2, 6, 8})
            EXPECT_NEAR(k[size_t(i)], c.corner, 1e-6) << i;
        for (int i : {1, 3, 5, 7})
            EXPECT_NEAR(k[size_t(i)], c.side, 1e-6) << i;
        EXPECT_NEAR(k[4], c.centre, 1e-6);
    }

    // sigma 1, amount 1, the same words as a formula.
    const auto k = SharpeningTiledEngine::fill2DGaussian(3, 1.0f, 1.0f);
    // At sigma 1, the corner sits at distance squared 2 and the side at 1, and own is the centre's
    // term before it is replaced: exp(0) / (2 pi).
    const double corner = -std::exp(-1.0) / (2 * M_PI), side = -std::exp(-0.5) / (2 * M_PI),
                 own = -1 / (2 * M_PI);
    // The centre's own term counts among the nine it subtracts, as the comment above says.
    const double centre = 1 - (own + 4 * corner + 4 * side);
    const double total = centre + 4 * corner + 4 * side;
    EXPECT_NEAR(k[0], corner / total, 1e-6);
    EXPECT_NEAR(k[1], side / total, 1e-6);
    EXPECT_NEAR(k[4], centre / total, 1e-6);
    // An amount of 0 makes every neighbour term 0, so the centre becomes 1 and the total is 1:
    // index 12, the centre of 5 x 5, is 1 and the corners are 0.
    const auto identity = SharpeningTiledEngine::fill2DGaussian(5, 2.0f, 0.0f);
    EXPECT_FLOAT_EQ(identity[12], 1.0f);
    EXPECT_FLOAT_EQ(identity[0], 0.0f);
}

TEST(SharpeningTiledEngine, IntensityZeroOnlyRescalesToTheFloatUnit) {
    const uint16_t values[] = {0, 1, 1000, 32768, 65535};
    // Channel 0 runs through the values by column; channel 1 runs through them in reverse, and the
    // fourth sample is 0 in the source.
    auto source = std::make_shared<StageSource>(5, 5, [&](int32_t x, int32_t) {
        return StageSource::Pixel{values[x], values[4 - x], values[x], 0};
    });
    auto out = sharpening(source, 2.0, 0.0)->runProcessToCompletion(TileRegion::null());
    ASSERT_TRUE(out && out->buffer);
    for (int32_t x = 0; x < 5; ++x) {
        // With no sharpening, only the rescale to the float unit is left: 65535 becomes 65325,
        // 32768 becomes 32663, and 1000 becomes 997.
        EXPECT_EQ(pixelAt(*out->buffer, x, 2)[0], uint16_t(std::lround(values[x] * 65325.0 / 65535.0))) << x;
        // The output alpha is the float unit even though the source alpha is 0.
        EXPECT_EQ(pixelAt(*out->buffer, x, 2)[3], 65325);
    }
}

TEST(SharpeningTiledEngine, SteepensAnEdgeAndLeavesFlatAreas) {
    // A vertical edge between columns 9 and 10, from 10000 to 40000.
    auto source = std::make_shared<StageSource>(20, 12, [](int32_t x, int32_t) {
        const uint16_t v = x < 10 ? 10000 : 40000;
        return StageSource::Pixel{v, v, v, 65535};
    });
    auto stage = sharpening(source, 1.0, 2.0);
    auto out = stage->runProcessToCompletion(TileRegion::null());
    ASSERT_TRUE(out && out->buffer);
    // The value an untouched sample gets, rescaled to the float unit.
    const auto flat = [](double v) { return uint16_t(std::lround(v * 65325.0 / 65535.0)); };
    EXPECT_LT(pixelAt(*out->buffer, 9, 6)[1], flat(10000));  // darker at the dark side
    EXPECT_GT(pixelAt(*out->buffer, 10, 6)[1], flat(40000)); // lighter at the light side
    // Column 4 is far from the edge, so it keeps its flat level within 1.
    EXPECT_NEAR(pixelAt(*out->buffer, 4, 6)[1], flat(10000), 1);
    EXPECT_NEAR(pixelAt(*out->buffer, 9, 6)[1], expectedSample(source->picture(), *stage, 9, 6, 1), 1);
    EXPECT_EQ(out->buffer->bufferOwner(), stage.get());
    // The source picture still holds its old value, so the stage wrote to a buffer of its own.
    EXPECT_EQ(pixelAt(source->picture(), 9, 6)[1], 10000); // never written in place
}

TEST(SharpeningTiledEngine, ManyTilesMatchTheWholePictureReference) {
    // A hashed pattern, large enough for many tiles, so every seam is crossed; channel 2 stays
    // below 30000.
    auto source = std::make_shared<StageSource>(1100, 700, [](int32_t x, int32_t y) {
        const uint32_t h = uint32_t(x) * 2654435761u ^ uint32_t(y) * 40503u;
        return StageSource::Pixel{uint16_t(h % 65536), uint16_t((x * 97 + y * 31) % 65536),
                                  uint16_t((h >> 8) % 30000), 0};
    });
    // A radius of 4 gives a 5-tap kernel, as KernelLengthFollowsTheRadius shows.
    auto stage = sharpening(source, 4.0, 1.5);
    auto out = stage->runProcessToCompletion(TileRegion::null());
    ASSERT_TRUE(out && out->buffer);
    int64_t wrong = 0;
    for (int32_t y = 0; y < 700; ++y)
        for (int32_t x = 0; x < 1100; ++x)
            for (int c = 0; c < 3; ++c) {
                const double expected = expectedSample(source->picture(), *stage, x, y, c);
                // Every channel is held to within 1 of the double reference, and only the first
                // five failures are reported.
                if (std::abs(pixelAt(*out->buffer, x, y)[c] - expected) > 1 && wrong++ < 5)
                    ADD_FAILURE() << "pixel " << x << "," << y << " channel " << c;
            }
    EXPECT_EQ(wrong, 0);
}

TEST(SharpeningTiledEngine, OneDimensionalGaussianFollowsTheBell) {
    // Wide enough to hold the bell, it sums to 1; the formula itself is not normalised.
    for (auto [length, sigma] : {std::pair{15, 2.0f}, std::pair{7, 0.8f}, std::pair{29, 4.0f}}) {
        const auto g = SharpeningTiledEngine::fillGaussian(length, sigma);
        ASSERT_EQ(g.size(), size_t(length));
        EXPECT_NEAR(std::accumulate(g.begin(), g.end(), 0.0), 1.0, 1e-3) << sigma;
        // The centre tap is 1 / (sqrt(2 pi) sigma), written with 2.5066283 for sqrt(2 pi), so the
        // taps are the plain density and not rescaled.
        EXPECT_NEAR(g[size_t(length / 2)], 1 / (2.5066283 * sigma), 1e-6);
        EXPECT_NEAR(
            g[0], std::exp(-(length / 2) * (length / 2) / (2.0 * sigma * sigma)) / (2.5066283 * sigma), 1e-7);
        EXPECT_FLOAT_EQ(g.front(), g.back());
    }
}

TEST(SharpeningTiledEngine, RowsThenColumnsEqualTheTwoDimensionalConvolution) {
    const int32_t w = 23, h = 17;
    // A 23 x 17 buffer that is handed to oneDConvolve along with the float arrays, which hold four
    // floats per pixel.
    auto buffer = ImageBufferU16::create(uint16_t(w), uint16_t(h), nullptr, nullptr);
    ASSERT_TRUE(buffer);
    std::vector<float> in(size_t(w) * h * 4), across(in.size()), out(in.size());
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = float((i * 7919) % 1000) / 1000.0f;
    // A 5-tap kernel, matching the -2..2 loops of the direct sum below.
    const auto k = SharpeningTiledEngine::fillGaussian(5, 1.1f);
    // In two tiles each way, to show the tiles need nothing of each other.
    for (int32_t dir : {0, 1})
        for (auto [c0, c1, r0, r1] : {std::array{0, 10, 0, 8}, std::array{10, w, 0, 8},
                                      std::array{0, 10, 8, h}, std::array{10, w + 5, 8, h + 5}})
            SharpeningTiledEngine::oneDConvolve(c0, c1, r0, r1, dir, *buffer, k,
                                                dir ? across.data() : in.data(),
                                                dir ? out.data() : across.data());
    // Direction 0 wrote from in to across, and direction 1 from across to out, so out is the two
    // passes one after the other.
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            for (int c = 0; c < 4; ++c) {
                // Coordinates past the edge are clamped, so edge pixels repeat; the passes are
                // expected to treat edges the same way.
                double direct = 0;
                for (int32_t j = -2; j <= 2; ++j)
                    for (int32_t i = -2; i <= 2; ++i) {
                        const int32_t sx = std::clamp(x + i, 0, w - 1), sy = std::clamp(y + j, 0, h - 1);
                        direct +=
                            double(k[size_t(j + 2)]) * k[size_t(i + 2)] * in[(size_t(sy) * w + sx) * 4 + c];
                    }
                ASSERT_NEAR(out[(size_t(y) * w + x) * 4 + c], direct, 1e-5) << x << "," << y;
            }
}

TEST(SharpeningTiledEngine, EverySampleEqualsThePlainSumExactly) {
    // Across a tile seam each way; samples from black to white.
    const int32_t w = 530, h = 520;
    // One sample in seven of channel 0 is 65535 and one is 0, to test the clip clamp and rounding
    // at both ends.
    auto source = std::make_shared<StageSource>(w, h, [](int32_t x, int32_t y) {
        const uint32_t m = uint32_t(x) * 2654435761u ^ uint32_t(y) * 40503u;
        // (m >> 5) % 7 picks the case: 0 gives white, 1 gives black, and any other result keeps
        // the hashed value.
        const uint16_t extreme = (m >> 5) % 7 == 0 ? 65535 : (m >> 5) % 7 == 1 ? 0 : uint16_t(m % 65536);
        return StageSource::Pixel{extreme, uint16_t((x * 97 + y * 31) % 65536), uint16_t((m >> 8) % 30000),
                                  0};
    });
    const ImageBuffer& in = source->picture();
    struct Case {
        double radius, intensity;
    } cases[] = {{0.8, 1.0}, {0.3, 4.0}, {4.0, 2.0}, {9.0, 0.5}, {16.0, 1.5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "radius " << c.radius << " intensity " << c.intensity);
        auto stage = sharpening(source, c.radius, c.intensity);
        auto out = stage->runProcessToCompletion(TileRegion::null());
        ASSERT_TRUE(out && out->buffer);
        int64_t wrong = 0;
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x)
                for (int ch = 0; ch < 3; ++ch)
                    if (pixelAt(*out->buffer, x, y)[ch] != exactSample(in, *stage, x, y, ch) && wrong++ < 5)
                        ADD_FAILURE() << "pixel " << x << "," << y << " channel " << ch;
        EXPECT_EQ(wrong, 0);

        // Single tiles: at the corners, narrower and lower than the kernel, straddling the
        // line where the kernel first fits, and one pixel; nothing is written outside them.
        auto src = source->runProcessToCompletion(TileRegion::null());
        ASSERT_TRUE(src && src->buffer);
        // r is half the kernel length, so the fourth tile straddles the line where the kernel
        // first fits.
        const int32_t r = stage->length() / 2;
        for (auto [c0, c1, r0, r1] :
             {std::array{0, 5, 0, 5}, std::array{w - 3, w, h - 7, h}, std::array{100, 102, 50, 51},
              std::array{std::max(r - 1, 0), r + 2, std::max(r - 2, 0), r + 40}, std::array{0, w, 300, 302},
              std::array{w - r - 3, w, 7, 9}, std::array{260, 261, 261, 262}}) {
            // A fresh buffer for each tile, so anything written outside the tile would show up as
            // a nonzero value.
            auto dest = ImageBufferU16::create(uint16_t(w), uint16_t(h));
            ASSERT_TRUE(dest);
            stage->processTile(c0, c1, r0, r1, src->buffer.get(), dest.get(), 0);
            for (int32_t y = 0; y < h; ++y)
                for (int32_t x = 0; x < w; ++x) {
                    const bool inTile = x >= c0 && x < c1 && y >= r0 && y < r1;
                    for (int ch = 0; ch < 4; ++ch) {
                        // Outside the tile every sample must stay 0; inside, alpha is the float
                        // unit and colour matches the reference exactly.
                        const uint16_t expected = !inTile   ? 0
                                                  : ch == 3 ? uint16_t(kU16PerFloatUnit)
                                                            : exactSample(in, *stage, x, y, ch);
                        if (pixelAt(*dest, x, y)[ch] != expected && wrong++ < 5)
                            ADD_FAILURE() << "tile " << c0 << "-" << c1 << " x " << r0 << "-" << r1
                                          << ": pixel " << x << "," << y << " channel " << ch;
                    }
                }
        }
        // wrong keeps counting from the whole-picture check above, so this one expectation covers
        // both loops.
        EXPECT_EQ(wrong, 0);
    }
}

namespace {

// A source whose runs wait at a gate, as the stages above wait on a decode.
class HeldSource : public StageSource {
  public:
    using StageSource::StageSource;
    // Every run waits at the gate before doing the source's work.
    std::shared_ptr<TileProcess> runProcessToCompletion(const TileRegion& region) override {
        gate.pass();
        return StageSource::runProcessToCompletion(region);
    }
    // Closed and opened by the test to hold a run inside the source.
    testsupport::Gate gate;
};

} // namespace

TEST(SharpeningTiledEngine, ASettingThatComesWhileTheStagesAboveRunIsNotLost) {
    auto source = std::make_shared<HeldSource>(40, 30, [](int32_t x, int32_t y) {
        // A checker pattern of 3 x 2 blocks, so sharpening changes many pixels.
        const uint16_t v = (x / 3 + y / 2) % 2 ? 9000 : 30000;
        return StageSource::Pixel{v, uint16_t(v / 2), v, 65535};
    });
    auto stage = sharpening(source, 0.8, 1.0);
    // A first full run, so the stage has a result to keep before the setting changes.
    ASSERT_TRUE(stage->runProcessToCompletion(TileRegion::null()));
    // Intensity 0 arrives while a run waits on the stage above; that run and the next must
    // together leave the unsharpened picture.
    source->gate.close();
    std::thread run([&] { stage->runProcessToCompletion(TileRegion::null()); });
    ASSERT_TRUE(source->gate.waitForArrivals(2));
    // Names InputIntensity as the changed setting while the held run is still waiting on the
    // source.
    stage->setParameters(settings::InputIntensity.c_str(),
                         {{settings::InputRadius.c_str(), platform::Value(0.8)},
                          {settings::InputIntensity.c_str(), platform::Value(0.0)}});
    source->gate.open();
    run.join();
    auto out = stage->runProcessToCompletion(TileRegion::null());
    ASSERT_TRUE(out && out->buffer);
    // A table indexed by 16-bit sample, giving the value each sample takes when nothing is
    // sharpened.
    const auto& unsharpened = SharpeningTiledEngine::unsharpenedSamples();
    int wrong = 0;
    for (int32_t y = 0; y < 30; ++y)
        for (int32_t x = 0; x < 40; ++x)
            for (int c = 0; c < 3; ++c)
                if (pixelAt(*out->buffer, x, y)[c] != unsharpened[pixelAt(source->picture(), x, y)[c]] &&
                    wrong++ < 3)
                    ADD_FAILURE() << "pixel " << x << "," << y << " channel " << c;
    EXPECT_EQ(wrong, 0);
}

TEST(SharpeningTiledEngine, NearAClippedSampleSharpeningOnlyBrightens) {
    // An edge from 10000 to 50000; the bright side clipped or not by the level given.
    auto source = std::make_shared<StageSource>(24, 12, [](int32_t x, int32_t) {
        // An edge between columns 11 and 12.
        const uint16_t v = x < 12 ? 10000 : 50000;
        return StageSource::Pixel{v, v, v, 65535};
    });
    const auto flat = [](double v) { return uint16_t(std::lround(v * 65325.0 / 65535.0)); };
    struct Case {
        uint16_t clipLevel;
        bool darkSideUndershoots;
    } cases[] = {{65535, true}, {50001, true}, {50000, false}, {20000, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clipLevel);
        auto stage = sharpening(source, 1.0, 2.0);
        stage->setClipLevel(c.clipLevel);
        auto out = stage->runProcessToCompletion(TileRegion::null());
        ASSERT_TRUE(out && out->buffer);
        // Clipped, neither side moves past the samples the kernel reads: the dark side
        // keeps its value, the bright side cannot rise above the brightest.
        if (c.darkSideUndershoots) {
            // Unclipped, the ordinary unsharp mask undershoots the dark side and overshoots the
            // bright side by more than 1000 each.
            EXPECT_LT(pixelAt(*out->buffer, 11, 6)[0], flat(10000) - 1000);
            EXPECT_GT(pixelAt(*out->buffer, 12, 6)[0], flat(50000) + 1000);
        } else {
            // Clipped, the dark pixel's own root is the lowest it reads and the bright pixel's own
            // root the highest, so the clamp leaves each at its flat value.
            EXPECT_EQ(pixelAt(*out->buffer, 11, 6)[0], flat(10000));
            EXPECT_EQ(pixelAt(*out->buffer, 12, 6)[0], flat(50000));
        }
        // Column 3 lies beyond the reach of the bright samples, so it stays flat at every level.
        EXPECT_NEAR(pixelAt(*out->buffer, 3, 6)[0], flat(10000), 1); // far from the edge
    }
}

TEST(SharpeningTiledEngine, ClipLevelFollowsTheDecodersHighlightAdjustment) {
    struct Case {
        float adjust;
        uint16_t level;
    } cases[] = {{0.0f, 65535},  {1.0f, 32768},          {2.0f, 16384},
                 {-1.0f, 65535}, {std::nanf(""), 65535}, {40.0f, 1}};
    for (const Case& c : cases)
        EXPECT_EQ(SharpeningTiledEngine::clipLevelForHighlightAdjust(c.adjust), c.level) << c.adjust;
}
