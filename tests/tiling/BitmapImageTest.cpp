/*
 * Checks how BitmapImage reads a platform::Bitmap: as 16-bit linear RGB, as float RGBA, as doubles
 * for one pixel, or lent in place, across sample depths, byte orders and alpha positions; it also
 * resizes, crops and turns images and dumps their info. bitmapOf and rowsOf build bitmaps from
 * lists of samples in a chosen byte order. labelled paints each pixel's own column and row into
 * its red and green, so sourceOf can read back where a resized or turned pixel came from. kTurns
 * gives, for each orientation code, the unturned pixel that a turned pixel should show, and the
 * resize and crop tests compare every output pixel against it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "tiling/BitmapImage.h"

namespace {

namespace bi = platform::bitmap_info;

// A one-row bitmap of the given samples, stored in the given byte order.
template <class Sample>
std::shared_ptr<platform::Bitmap> bitmapOf(const std::vector<Sample>& samples, size_t width, uint32_t info,
                                           bool bigEndian = false) {
    // Bits per sample follow from the sample type, and bits per pixel from the sample count of the
    // one row: four uint16_t samples at width 1 give 16 bits per sample, 64 per pixel and 8 bytes
    // in the row.
    const size_t bits = sizeof(Sample) * 8;
    // The fields run width, height, bits per sample, bits per pixel, bytes per row, info, as in
    // labelled's layout; the row bytes are all of the samples because there is one row.
    platform::BitmapLayout layout{
        width, 1, bits, bits * samples.size() / width, samples.size() * sizeof(Sample), info};
    auto b = platform::Bitmap::createOwned(layout, platform::ColorSpace::genericLinearRGB());
    uint8_t* out = b->mutableData();
    // memcpy writes each sample in the host's order, and reversing its bytes gives the opposite
    // order for the bigEndian cases.
    for (Sample s : samples) {
        std::memcpy(out, &s, sizeof(Sample));
        if (bigEndian) std::reverse(out, out + sizeof(Sample));
        out += sizeof(Sample);
    }
    return b;
}

// A null bitmap is refused at creation, so no later call ever sees an empty image.
TEST(BitmapImage, NullImageGivesNoWrapper) { EXPECT_FALSE(BitmapImage::create(nullptr)); }

// Alpha 32768/65535 is about 0.5, so red 32768 divides out to 1.0 and gives 65535, green 16384
// gives 0.5 and 32767, and blue 8192 gives 0.25 and 16383 (the reader truncates).
TEST(BitmapImage, PremultipliedSixteenBitIsDividedByAlpha) {
    auto b = bitmapOf<uint16_t>({32768, 16384, 8192, 32768}, 1,
                                bi::kByteOrder16Little | bi::kAlphaPremultipliedLast);
    auto image = BitmapImage::create(b);
    std::vector<uint16_t> rgb(3);
    // Three slots hold exactly one pixel's RGB; the alpha is not written out.
    ASSERT_TRUE(image->getLinearBuffer(rgb));
    EXPECT_EQ(rgb, (std::vector<uint16_t>{65535, 32767, 16383}));
}

// The first pixel (2, 1, 0.5) is divided by its largest channel, 2, giving (1, 0.5, 0.25), so the
// hue survives; the second has a largest channel of 0.5, below 1, so it is left unscaled and only
// its -0.25 drops to 0.
TEST(BitmapImage, BrightPixelsKeepTheirHueAndNegativesBecomeZero) {
    auto b = bitmapOf<float>({2.0f, 1.0f, 0.5f, 1.0f, -0.25f, 0.5f, 0.25f, 1.0f}, 2,
                             bi::kByteOrder32Little | bi::kFloatComponents | bi::kAlphaLast);
    auto image = BitmapImage::create(b);
    std::vector<uint16_t> rgb(6);
    ASSERT_TRUE(image->getLinearBuffer(rgb));
    EXPECT_EQ(rgb, (std::vector<uint16_t>{65535, 32767, 16383, 0, 32767, 16383}));
    // Two pixels need six slots; five are refused outright rather than filled in part.
    std::vector<uint16_t> tooSmall(5);
    EXPECT_FALSE(image->getLinearBuffer(tooSmall));
}

// Premultiplied 0.25 and 0.1 under alpha 0.5 come out as 0.5 and 0.2, and the alpha itself comes
// out unchanged.
TEST(BitmapImage, FloatRGBAUndoesPremultiplicationOnce) {
    auto premultiplied =
        bitmapOf<float>({0.25f, 0.1f, 0.0f, 0.5f}, 1,
                        bi::kByteOrder32Little | bi::kFloatComponents | bi::kAlphaPremultipliedLast);
    std::vector<float> out(4);
    ASSERT_TRUE(BitmapImage::create(premultiplied)->getFloatRBGABuffer(out));
    EXPECT_FLOAT_EQ(out[0], 0.5f);
    EXPECT_FLOAT_EQ(out[1], 0.2f);
    EXPECT_FLOAT_EQ(out[3], 0.5f);

    // Straight alpha is not read: A comes out as 1.
    auto straight = bitmapOf<float>({0.25f, 0.1f, 0.0f, 0.5f}, 1,
                                    bi::kByteOrder32Little | bi::kFloatComponents | bi::kAlphaLast);
    // With straight alpha the colour comes out as stored, with no division.
    ASSERT_TRUE(BitmapImage::create(straight)->getFloatRBGABuffer(out));
    EXPECT_FLOAT_EQ(out[0], 0.25f);
    EXPECT_FLOAT_EQ(out[3], 1.0f);

    // A transparent premultiplied pixel stays black instead of dividing by zero.
    auto clear = bitmapOf<float>({0, 0, 0, 0}, 1,
                                 bi::kByteOrder32Little | bi::kFloatComponents | bi::kAlphaPremultipliedLast);
    // Alpha 0 skips the division, so colour and alpha all stay 0.
    ASSERT_TRUE(BitmapImage::create(clear)->getFloatRBGABuffer(out));
    EXPECT_EQ(out, (std::vector<float>{0, 0, 0, 0}));
}

// The name labels each failure message, since every case runs through the same expectations.
struct LayoutCase {
    const char* name;
    std::shared_ptr<platform::Bitmap> image;
};

// 51/255, 13107/65535 and 858993459/4294967295 all come to 0.2, and the samples after them come to
// 0.4 and 0.6, so one set of expectations fits every depth.
TEST(BitmapImage, SampleDepthsByteOrdersAndAlphaPositions) {
    // Every image holds red 1/5, green 2/5 and blue 3/5 of full scale.
    const LayoutCase cases[] = {
        {"8-bit, alpha first", bitmapOf<uint8_t>({255, 51, 102, 153}, 1, bi::kAlphaFirst)},
        {"8-bit, skip last", bitmapOf<uint8_t>({51, 102, 153, 0}, 1, bi::kAlphaNoneSkipLast)},
        {"16-bit, default order is big-endian",
         bitmapOf<uint16_t>({13107, 26214, 39321, 0}, 1, bi::kAlphaLast, true)},
        {"16-bit, little-endian",
         bitmapOf<uint16_t>({13107, 26214, 39321, 0}, 1, bi::kByteOrder16Little | bi::kAlphaLast)},
        {"32-bit integer, big-endian", bitmapOf<uint32_t>({858993459u, 1717986918u, 2576980377u, 0}, 1,
                                                          bi::kByteOrder32Big | bi::kAlphaLast, true)},
        {"float, default order is big-endian",
         bitmapOf<float>({0.2f, 0.4f, 0.6f}, 1, bi::kFloatComponents | bi::kAlphaNone, true)},
    };
    for (const auto& k : cases) {
        auto image = BitmapImage::create(k.image);
        // The 9s show which slots getPixelValues writes: the three colours and not the fourth.
        std::array<double, 4> v{9, 9, 9, 9};
        ASSERT_TRUE(image->getPixelValues(0, 0, v)) << k.name;
        EXPECT_NEAR(v[0], 0.2, 1e-6) << k.name;
        EXPECT_NEAR(v[1], 0.4, 1e-6) << k.name;
        EXPECT_NEAR(v[2], 0.6, 1e-6) << k.name;
        // Alpha is never written here, whether it comes first, last, is skipped or is absent.
        EXPECT_EQ(v[3], 9) << k.name;
    }
}

// On a 2 x 1 image, column 2, row 1 and column -1 all lie outside: each call is refused and the
// values are still set to opaque black.
TEST(BitmapImage, PixelValuesOutsideTheImage) {
    auto image = BitmapImage::create(bitmapOf<uint8_t>({1, 2, 3, 4, 5, 6, 7, 8}, 2, bi::kAlphaLast));
    for (auto [col, row] : {std::pair<int64_t, int64_t>{2, 0}, {0, 1}, {-1, 0}}) {
        std::array<double, 4> v{9, 9, 9, 9};
        EXPECT_FALSE(image->getPixelValues(col, row, v));
        EXPECT_EQ(v, (std::array<double, 4>{0, 0, 0, 1}));
    }
    // The extent starts at the origin and spans the width and the height in pixels.
    EXPECT_EQ(image->extent(), (platform::Rect{0, 0, 2, 1}));
}

// Each of these layouts is refused by all three readers, the data provider included.
TEST(BitmapImage, LayoutsTheReadersCannotWalkAreRefused) {
    std::vector<float> out(16);
    std::vector<uint16_t> rgb(16);
    // Alpha only, grey (one sample a pixel), 64-bit samples and half floats.
    auto alphaOnly = bitmapOf<uint8_t>({1, 2, 3, 4}, 1, bi::kAlphaOnly);
    // Four samples over a width of 4 give one 8-bit sample a pixel.
    auto grey = bitmapOf<uint8_t>({1, 2, 3, 4}, 4, bi::kAlphaNone);
    auto wide = bitmapOf<uint64_t>({1, 2, 3, 4}, 1, bi::kAlphaLast);
    // 16-bit samples flagged as float are half floats.
    auto half = bitmapOf<uint16_t>({1, 2, 3, 4}, 1, bi::kFloatComponents | bi::kAlphaLast);
    for (const auto& b : {alphaOnly, grey, wide, half}) {
        auto image = BitmapImage::create(b);
        EXPECT_FALSE(image->getDataProvider());
        EXPECT_FALSE(image->getLinearBuffer(rgb));
        EXPECT_FALSE(image->getFloatRBGABuffer(out));
    }
}

// A W x H 8-bit RGBA image whose pixel (r, c) is (10 c + 1, 10 r + 1, 77, 255).
std::shared_ptr<platform::Bitmap> labelled(size_t W, size_t H) {
    std::vector<uint8_t> samples;
    for (size_t r = 0; r < H; ++r)
        for (size_t c = 0; c < W; ++c)
            samples.insert(samples.end(), {uint8_t(10 * c + 1), uint8_t(10 * r + 1), 77, 255});
    // Eight bits per sample, 32 per pixel, rows packed with no padding.
    platform::BitmapLayout layout{W, H, 8, 32, W * 4, bi::kAlphaLast};
    auto b = platform::Bitmap::createOwned(layout, platform::ColorSpace::sRGB());
    std::copy(samples.begin(), samples.end(), b->mutableData());
    return b;
}

// Red and green of pixel (row, col): the source column and row it shows.
std::pair<int, int> sourceOf(const platform::Bitmap& b, size_t row, size_t col) {
    // Four bytes a pixel; green holds the source row and red the source column, so red 21 and
    // green 11 read back as row 1, column 2.
    const uint8_t* p = b.data() + row * b.bytesPerRow() + col * 4;
    return {(p[1] - 1) / 10, (p[0] - 1) / 10};
}

// Where the turned image's pixel (row, col) comes from in a w x h unturned one, and the
// turned size.
struct Turn {
    // The orientation code passed to the resize and crop calls.
    int code;
    // Set when the turn swaps width and height, as a quarter turn does.
    bool exchanges;
    // Maps the turned image's (row, col) back to (row, col) in the unturned w x h image.
    std::pair<size_t, size_t> (*source)(size_t row, size_t col, size_t w, size_t h);
};
// Code 1 leaves the image as it is; code 6 puts the unturned bottom-left at the top-left, a
// quarter turn clockwise; code 8 puts the unturned top-right there, a quarter turn the other way.
const Turn kTurns[] = {
    {1, false,
     [](size_t row, size_t col, size_t, size_t) {
         return std::pair{row, col};
     }},
    {6, true,
     [](size_t row, size_t col, size_t, size_t h) {
         return std::pair{h - 1 - col, row};
     }},
    {8, true,
     [](size_t row, size_t col, size_t w, size_t) {
         return std::pair{col, w - 1 - row};
     }},
};

// Checks that `out` is the w x h scaling of the 3 x 2 image, turned by `turn`.
void expectTurned(const platform::Bitmap& out, const Turn& turn, size_t w, size_t h) {
    // A swapping turn makes the output h wide and w tall.
    ASSERT_EQ(out.width(), turn.exchanges ? h : w) << turn.code;
    ASSERT_EQ(out.height(), turn.exchanges ? w : h) << turn.code;
    for (size_t row = 0; row < out.height(); ++row)
        for (size_t col = 0; col < out.width(); ++col) {
            const auto [sr, sc] = turn.source(row, col, w, h);
            // The scaled source pixel is brought back to the 3 x 2 grid: at w = 6 and h = 4, row 3
            // gives 3 * 2 / 4 = 1 and column 5 gives 5 * 3 / 6 = 2, so each source pixel should
            // fill a whole block.
            const auto want = std::pair{int(sr * 2 / h), int(sc * 3 / w)};
            EXPECT_EQ(sourceOf(out, row, col), want) << "code " << turn.code << " at " << row << "," << col;
        }
}

TEST(BitmapImage, ResizingTurnsByTheOrientationCode) {
    auto image = labelled(3, 2);
    for (const Turn& turn : kTurns)
        for (auto [w, h] : {std::pair<size_t, size_t>{3, 2}, {6, 4}}) {
            auto out =
                BitmapImage::createResizedImageBitmap(*image, {double(w), double(h)}, false, turn.code, 1);
            ASSERT_TRUE(out);
            // The result keeps the source's sample layout and colour space, so a later reader can
            // walk it the same way.
            EXPECT_EQ(out->bitmapInfo(), image->bitmapInfo());
            EXPECT_EQ(out->colorSpace(), image->colorSpace());
            expectTurned(*out, turn, w, h);
        }
    // A size below one pixel keeps the image's own.
    auto own = BitmapImage::createResizedImageBitmap(*image, {0, 5}, false, 6, 3);
    ASSERT_TRUE(own);
    // Width 0 falls back to the image's own 3 x 2, which code 6 then turns to 2 x 3.
    expectTurned(*own, kTurns[1], 3, 2);
}

TEST(BitmapImage, CropsThenScalesAndTurns) {
    auto bitmap = BitmapImage::create(labelled(3, 2));
    // The whole image at its own size and code 1 is the same pixels, not a copy.
    for (platform::Rect whole : {platform::Rect{0, 0, 3, 2}, platform::Rect{1, 1, -1, 1}}) {
        auto same = bitmap->croppedAndScaledImage(whole, {3, 2}, 1);
        ASSERT_TRUE(same);
        // An equal data pointer shows the result shares the source's pixels instead of copying
        // them.
        EXPECT_EQ(same->getImageRef()->data(), bitmap->getImageRef()->data());
    }
    for (const Turn& turn : kTurns) {
        // Columns 1 and 2, both rows: a 2 x 2 crop of source columns 1 and 2.
        auto crop = bitmap->croppedAndScaledImage({1, 0, 2, 2}, {2, 2}, turn.code);
        ASSERT_TRUE(crop) << turn.code;
        const platform::Bitmap& out = *crop->getImageRef();
        ASSERT_EQ(out.width(), 2u);
        ASSERT_EQ(out.height(), 2u);
        for (size_t row = 0; row < 2; ++row)
            for (size_t col = 0; col < 2; ++col) {
                const auto [sr, sc] = turn.source(row, col, 2, 2);
                // The crop starts at source column 1, so each expected column is moved right by
                // one.
                EXPECT_EQ(sourceOf(out, row, col), (std::pair{int(sr), int(sc) + 1})) << turn.code;
            }
        // Scaled up smoothly, the corners keep their colours.
        auto big = bitmap->croppedAndScaledImage({0, 0, 3, 2}, {6, 4}, turn.code);
        ASSERT_TRUE(big);
        const platform::Bitmap& b = *big->getImageRef();
        const size_t lastRow = b.height() - 1, lastCol = b.width() - 1;
        const auto [r0, c0] = turn.source(0, 0, 6, 4);
        EXPECT_EQ(sourceOf(b, 0, 0), (std::pair{int(r0 / 2), int(c0 / 2)})) << turn.code;
        // For code 6 the turned image is 4 wide and 6 tall: its last pixel (5, 3) maps to unturned
        // (0, 5), which halves to source row 0, column 2.
        const auto [r1, c1] = turn.source(lastRow, lastCol, 6, 4);
        EXPECT_EQ(sourceOf(b, lastRow, lastCol), (std::pair{int(r1 / 2), int(c1 / 2)})) << turn.code;
    }
    // A rectangle wholly outside the 3 x 2 image gives no result.
    EXPECT_FALSE(bitmap->croppedAndScaledImage({5, 5, 2, 2}, {2, 2}, 1)); // outside the image
}

// The first pixel is 0 and the second is (4000, 8000, 400); four outputs should hold 0, a quarter,
// three quarters and all of the second pixel, so red should read 0, 1000, 3000 and 4000.
TEST(BitmapImage, SmoothScalingWeighsNeighboursInEachSampleFormat) {
    // Two pixels become four: the outer ones keep their values, the inner ones are 3:1 mixes.
    auto little =
        bitmapOf<uint16_t>({0, 0, 0, 0, 4000, 8000, 400, 65535}, 2, bi::kByteOrder16Little | bi::kAlphaLast);
    auto big = bitmapOf<uint16_t>({0, 0, 0, 0, 4000, 8000, 400, 65535}, 2,
                                  bi::kByteOrder16Big | bi::kAlphaLast, true);
    auto floats = bitmapOf<float>({0, 0, 0, 0, 4000, 8000, 400, 65535}, 2,
                                  bi::kByteOrder32Little | bi::kFloatComponents | bi::kAlphaLast);
    for (const auto& b : {little, big, floats}) {
        auto out = BitmapImage::create(b->scaled(4, 1, true));
        ASSERT_TRUE(out);
        std::vector<float> rgba(16);
        ASSERT_TRUE(out->getFloatRBGABuffer(rgba));
        // Integer samples come back as fractions of 65535, while the floats were stored as plain
        // numbers such as 4000, so only the integer cases need rescaling.
        const float scale = (b->bitmapInfo() & bi::kFloatComponents) ? 1.0f : 65535.0f;
        for (int i = 0; i < 4; ++i) {
            const float mix[4] = {0, 0.25f, 0.75f, 1};
            EXPECT_NEAR(rgba[size_t(i) * 4] * scale, 4000 * mix[i], 1) << i;
            EXPECT_NEAR(rgba[size_t(i) * 4 + 1] * scale, 8000 * mix[i], 1) << i;
        }
    }
}

// Four 16-bit samples over 100 pixels make 400 samples and 800 bytes; the dump prints groups of
// four samples, each headed by the index of its first.
TEST(BitmapImage, InfoDumpGoesToStandardErrorAndStaysInTheRow) {
    // 100 pixels of four 16-bit samples: samples 256 to 355 exist.
    std::vector<uint16_t> samples(400);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = uint16_t(i);
    auto image =
        BitmapImage::create(bitmapOf<uint16_t>(samples, 100, bi::kByteOrder16Little | bi::kAlphaLast));
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    image->dumpCGImageInfo(0);
    std::string err = ::testing::internal::GetCapturedStderr();
    // Nothing goes to standard output.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_NE(err.find("image size: 100 x 1"), std::string::npos) << err;
    EXPECT_NE(err.find("Data length: 800"), std::string::npos);
    EXPECT_NE(err.find("Lumivar: 256: 256 257 258 259 \n"), std::string::npos);
    EXPECT_NE(err.find("Lumivar: 352: 352 353 354 355 \n"), std::string::npos);

    // 70 pixels hold samples up to 279: the dump stops there; a row past the end shows none.
    auto narrow = BitmapImage::create(
        bitmapOf<uint16_t>(std::vector<uint16_t>(280, 7), 70, bi::kByteOrder16Little | bi::kAlphaLast));
    ::testing::internal::CaptureStderr();
    narrow->dumpCGImageInfo(0);
    narrow->dumpCGImageInfo(1);
    err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Lumivar: 276: 7 7 7 7 \n"), std::string::npos) << err;
    // Only 280 samples exist, so neither call prints a group that would start at sample 280.
    EXPECT_EQ(err.find("280:"), std::string::npos);
}

// A width x height bitmap of four samples a pixel with `pad` spare bytes after each row;
// sample(i) gives the i-th sample in row order.
template <class Sample, class Make>
std::shared_ptr<platform::Bitmap> rowsOf(size_t width, size_t height, size_t pad, uint32_t info,
                                         bool bigEndian, Make sample) {
    // With seven uint16_t pixels and a pad of 24, a row takes 56 + 24 = 80 bytes.
    const size_t bits = sizeof(Sample) * 8, row = width * 4 * sizeof(Sample) + pad;
    auto b = platform::Bitmap::createOwned({width, height, bits, bits * 4, row, info},
                                           platform::ColorSpace::genericLinearRGB());
    for (size_t y = 0; y < height; ++y)
        for (size_t i = 0; i < width * 4; ++i) {
            uint8_t* out = b->mutableData() + y * row + i * sizeof(Sample);
            // The index counts samples only, so padding bytes are never written and the same index
            // gives the expected value in the checks below.
            const Sample s = sample(y * width * 4 + i);
            std::memcpy(out, &s, sizeof(Sample));
            if (bigEndian) std::reverse(out, out + sizeof(Sample));
        }
    return b;
}

// Exports fill many rows at once, opaque pixels by a shorter road: every sample must still be
// the pixel-by-pixel arithmetic of the readers, in every row, whatever the row padding.
TEST(BitmapImage, WholeImageFillsKeepThePixelArithmeticInEveryRow) {
    constexpr size_t kWidth = 7, kHeight = 300;
    // Mostly opaque, with translucent, transparent and (premultiplied) too bright pixels.
    const auto sample16 = [](size_t i) -> uint16_t {
        const size_t pixel = i / 4;
        if (i % 4 == 3) return pixel % 5 == 0 ? uint16_t(pixel * 977 % 65536) : 65535;
        return uint16_t((i * 2654435761u) >> 16);
    };
    // The expectations are checked in both byte orders, with rows both packed and padded.
    for (const bool bigEndian : {false, true})
        for (const size_t pad : {size_t(0), size_t(24)}) {
            SCOPED_TRACE(std::string(bigEndian ? "big" : "little") + "-endian, pad " + std::to_string(pad));
            const uint32_t info =
                (bigEndian ? bi::kByteOrder16Big : bi::kByteOrder16Little) | bi::kAlphaPremultipliedLast;
            auto image =
                BitmapImage::create(rowsOf<uint16_t>(kWidth, kHeight, pad, info, bigEndian, sample16));
            std::vector<uint16_t> rgb(kWidth * kHeight * 3);
            ASSERT_TRUE(image->getLinearBuffer(rgb));
            size_t wrong = 0;
            for (size_t p = 0; p < kWidth * kHeight; ++p) {
                const double a = sample16(4 * p + 3) / 65535.0;
                double v[3];
                for (size_t c = 0; c < 3; ++c)
                    v[c] = sample16(4 * p + c) / 65535.0 / (a > 0 ? a : 1.0);
                const double m = std::max({v[0], v[1], v[2], 1.0});
                for (size_t c = 0; c < 3; ++c) {
                    const double s = v[c] / m;
                    wrong += rgb[3 * p + c] != ((s >= 0 && s <= 1) ? uint16_t(s * 65535.0) : 0);
                }
            }
            EXPECT_EQ(wrong, 0u);
        }

    const auto sampleF = [](size_t i) -> float {
        const size_t pixel = i / 4;
        // Every seventh pixel is half transparent and other multiples of 11 are fully transparent;
        // colours run from -1 to 3.44, so negatives and values above 1 both occur.
        if (i % 4 == 3) return pixel % 7 == 0 ? 0.5f : pixel % 11 == 0 ? 0.0f : 1.0f;
        return float(i % 13) * 0.37f - 1.0f;
    };
    const uint32_t info = bi::kByteOrder32Little | bi::kFloatComponents | bi::kAlphaPremultipliedLast;
    // A pad of 16 bytes is four floats after each row.
    auto image = BitmapImage::create(rowsOf<float>(kWidth, kHeight, 16, info, false, sampleF));
    std::vector<float> rgba(kWidth * kHeight * 4);
    ASSERT_TRUE(image->getFloatRBGABuffer(rgba));
    size_t wrong = 0;
    for (size_t p = 0; p < kWidth * kHeight; ++p) {
        const double a = sampleF(4 * p + 3);
        for (size_t c = 0; c < 3; ++c)
            wrong += rgba[4 * p + c] != float(a > 0 ? sampleF(4 * p + c) / a : sampleF(4 * p + c));
        wrong += rgba[4 * p + 3] != float(a);
    }
    EXPECT_EQ(wrong, 0u);
}

// The OpenEXR export reads the rendered floats in place only when the fill would copy them
// unchanged.
TEST(BitmapImage, FloatPixelsAreLentOnlyWhenTheFillWouldCopyThemUnchanged) {
    constexpr size_t kWidth = 5, kHeight = 200;
    const uint32_t premultiplied =
        bi::kByteOrder32Little | bi::kFloatComponents | bi::kAlphaPremultipliedLast;
    // Every alpha is 1 and the colours run from -0.5 to 1.5.
    const auto opaque = [](size_t i) { return i % 4 == 3 ? 1.0f : float(i % 9) * 0.25f - 0.5f; };
    struct Case {
        const char* name;
        std::shared_ptr<platform::Bitmap> bitmap;
        bool lent;
    } cases[] = {
        {"opaque, tight rows", rowsOf<float>(kWidth, kHeight, 0, premultiplied, false, opaque), true},
        {"padded rows", rowsOf<float>(kWidth, kHeight, 16, premultiplied, false, opaque), false},
        {"one pixel half transparent in the last row",
         rowsOf<float>(kWidth, kHeight, 0, premultiplied, false,
                       [&](size_t i) { return i == kWidth * kHeight * 4 - 1 ? 0.5f : opaque(i); }),
         false},
        {"a NaN",
         rowsOf<float>(kWidth, kHeight, 0, premultiplied, false,
                       [&](size_t i) { return i == 4 * 100 ? NAN : opaque(i); }),
         false},
        {"big-endian",
         rowsOf<float>(kWidth, kHeight, 0,
                       bi::kByteOrder32Big | bi::kFloatComponents | bi::kAlphaPremultipliedLast, true,
                       opaque),
         false},
        {"16-bit",
         rowsOf<uint16_t>(kWidth, kHeight, 0, bi::kByteOrder16Little | bi::kAlphaPremultipliedLast, false,
                          [](size_t) { return uint16_t(65535); }),
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto image = BitmapImage::create(c.bitmap);
        const float* lent = image->floatRGBAPixels();
        EXPECT_EQ(lent != nullptr, c.lent);
        if (!lent) continue;
        // A lent pointer is the bitmap's own storage, not a converted copy.
        EXPECT_EQ(static_cast<const void*>(lent), static_cast<const void*>(c.bitmap->data()));
        std::vector<float> filled(kWidth * kHeight * 4);
        ASSERT_TRUE(image->getFloatRBGABuffer(filled));
        // Byte for byte, the lent pixels equal what the fill produces.
        EXPECT_EQ(std::memcmp(filled.data(), lent, filled.size() * sizeof(float)), 0);
    }
}

} // namespace
