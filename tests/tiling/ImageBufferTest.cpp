/*
 * Exercises the 16-bit and float image buffers: how their rows sit in storage, how samples convert
 * from one type to the other, how crops share and offset into the same storage, and how crop
 * rectangles are clipped. It also covers resizing, patch sampling, the engine list, the buffer
 * lock, image views and orientation codes. Two helpers fill test images so that the first samples
 * of each pixel give back its own column and row, which lets later checks find where a pixel ended
 * up. Each test builds its own buffers and depends on no other test's state.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <thread>

#include "tiling/BitmapImage.h"
#include "tiling/ImageBufferF32.h"
#include "tiling/ImageBufferU16.h"

namespace {

using platform::Rect;

// Pixel (r, c) of a test image holds (c, r, c + r, 7) in its first four samples.
void fillU16(ImageBufferU16& b) {
    // Writes through bufferU16ForRow(r, c), so the coordinates are the buffer's own. Values stay
    // at most column plus row, so they fit in 16 bits for every size tested here.
    for (size_t r = 0; r < b.imageHeight(); ++r)
        for (size_t c = 0; c < b.imageWidth(); ++c) {
            uint16_t* p = b.bufferU16ForRow(r, c);
            p[0] = uint16_t(c), p[1] = uint16_t(r), p[2] = uint16_t(c + r), p[3] = 7;
        }
}

// Same pattern as fillU16 but in unscaled float samples, so sampled averages can be compared with
// plain column and row numbers.
void fillF32(ImageBufferF32& b) {
    for (size_t r = 0; r < b.imageHeight(); ++r)
        for (size_t c = 0; c < b.imageWidth(); ++c) {
            float* p = b.bufferFloatForRow(r, c);
            p[0] = float(c), p[1] = float(r), p[2] = float(c + r), p[3] = 7;
        }
}

// A profile whose colour space is one fixed object, so tests can check by pointer identity that
// copies, crops, resizes and images carry exactly this profile and this space.
class FixedProfile : public BufferProfile {
  public:
    std::shared_ptr<const platform::ColorSpace> cgColorSpace() override { return space; }
    std::shared_ptr<const platform::ColorSpace> space = platform::ColorSpace::fromICC({1, 2, 3}, "fixed");
};

TEST(ImageBuffer, SizesAndStorageOfEachType) {
    auto u16 = ImageBufferU16::create(100, 50);
    auto f32 = ImageBufferF32::create(100, 50);
    ASSERT_TRUE(u16 && f32);
    EXPECT_FALSE(u16->isFloat());
    EXPECT_TRUE(f32->isFloat());
    // Row step is width times bytes per pixel: 100 pixels × 4 samples × 2 bytes = 800, and 50 rows
    // give 40000 bytes. The float buffer doubles both: 100 × 4 × 4 = 1600 and 80000.
    EXPECT_EQ(u16->rowStepInBytes(), 800u);
    EXPECT_EQ(u16->bitmapData()->length(), 40000u);
    EXPECT_EQ(f32->rowStepInBytes(), 1600u);
    EXPECT_EQ(f32->bitmapData()->length(), 80000u);
    EXPECT_EQ(u16->cropOffset(), 0u);
    EXPECT_EQ(u16->extent(), (Rect{0, 0, 100, 50}));
    // Each type answers only for its own samples.
    EXPECT_EQ(u16->bufferFloatForRow(0), nullptr);
    EXPECT_EQ(f32->bufferU16ForRow(0), nullptr);
    // Pixel (row 2, column 3) lies 2 × 1600 + 3 × 16 = 3248 bytes from the start, where 16 bytes
    // is four float samples.
    EXPECT_EQ(reinterpret_cast<uint8_t*>(f32->bufferFloatForRow(2, 3)),
              f32->bitmapData()->bytes() + 2 * 1600 + 3 * 16);
}

TEST(ImageBuffer, GivenStorageIsViewedAndMustBeLargeEnough) {
    // 10 × 10 pixels × 8 bytes is exactly enough for a 10 × 10 16-bit image. An 11-column image,
    // or a float image at 16 bytes per pixel, needs more, so those creations must fail rather than
    // view too little storage.
    auto storage = FileBackedFactoryNSData::create(10 * 10 * 8, false);
    auto view = ImageBufferU16::create(10, 10, storage);
    ASSERT_TRUE(view);
    // The buffer views the very storage object it was given rather than a copy of it.
    EXPECT_EQ(view->bitmapData(), storage);
    EXPECT_FALSE(ImageBufferU16::create(11, 10, storage));
    EXPECT_FALSE(ImageBufferF32::create(10, 10, storage));
}

struct ConversionCase {
    uint16_t u16;
    float f32;
};

TEST(ImageBuffer, SixteenBitToFloatUsesWhiteAt65325) {
    // Value 65325 maps to 1.0 and the scale is linear, so values above it come out above 1: 65535
    // / 65325 ≈ 1.00321, and 32000 gives about 0.48986.
    const ConversionCase cases[] = {
        {0, 0.0f}, {65325, 1.0f}, {65535, 65535.0f / 65325.0f}, {32000, 32000.0f / 65325.0f}};
    auto src = ImageBufferU16::create(4, 1);
    for (size_t i = 0; i < 4; ++i)
        src->bufferU16ForRow(0, i)[0] = cases[i].u16;
    // Copying from a buffer of the other type converts each sample. Only sample 0 of each pixel is
    // set and checked here.
    auto f = ImageBufferF32::createWithCopyFrom(*src);
    ASSERT_TRUE(f);
    for (size_t i = 0; i < 4; ++i)
        EXPECT_NEAR(f->bufferFloatForRow(0, i)[0], cases[i].f32, 1e-6) << i;
    // Checks the above-white value against the written-out quotient. A scale based on 65535 would
    // give exactly 1.0 here and fail.
    EXPECT_NEAR(f->bufferFloatForRow(0, 2)[0], 1.00321f, 1e-5);
}

TEST(ImageBuffer, FloatToSixteenBitSaturates) {
    // Going the other way multiplies by 65325, rounds and clamps to 0..65535. For example, 0.25 ×
    // 65325 = 16331.25 gives 16331, 2.0 gives 130650 and clamps to 65535, and negatives give 0.
    // NaN lands at 0 and infinity at 65535.
    const ConversionCase cases[] = {{65325, 1.0f},
                                    {65535, 2.0f},
                                    {0, -0.5f},
                                    {16331, 0.25f},
                                    {0, std::numeric_limits<float>::quiet_NaN()},
                                    {65535, std::numeric_limits<float>::infinity()}};
    const size_t n = std::size(cases);
    // One pixel per case in a single row. Sample 1 is used so that conversion of a sample other
    // than the first is covered too.
    auto src = ImageBufferF32::create(uint16_t(n), 1);
    for (size_t i = 0; i < n; ++i)
        src->bufferFloatForRow(0, i)[1] = cases[i].f32;
    auto u = ImageBufferU16::createWithCopyFrom(*src);
    ASSERT_TRUE(u);
    for (size_t i = 0; i < n; ++i)
        EXPECT_EQ(u->bufferU16ForRow(0, i)[1], cases[i].u16) << i;
}

TEST(ImageBuffer, CopyKeepsProfileAndPixelsButNotTheValidRegion) {
    auto profile = std::make_shared<FixedProfile>();
    auto src = ImageBufferU16::create(5, 4, nullptr, profile);
    fillU16(*src);
    // The valid region is set only on the source; the copy must come back with the empty Rect.
    src->setValidRegion({1, 1, 2, 2});
    auto copy = ImageBufferU16::createWithCopyFrom(*src);
    ASSERT_TRUE(copy);
    // A copy gets storage of its own, unlike a crop, which shares its source's storage.
    EXPECT_NE(copy->bitmapData(), src->bitmapData());
    EXPECT_EQ(copy->bufferProfile(), profile);
    EXPECT_EQ(copy->validRegion(), Rect{});
    // A same-type copy matches byte for byte over 5 × 4 pixels × 8 bytes.
    EXPECT_EQ(std::memcmp(copy->bitmapData()->bytes(), src->bitmapData()->bytes(), 5 * 4 * 8), 0);
}

TEST(ImageBuffer, CopiesOfCropsReadTheCropsOwnRows) {
    auto src = ImageBufferF32::create(8, 6);
    fillF32(*src);
    // Sample 2 becomes column / 8, a value from 0 to 0.875, so the 16-bit conversion below yields
    // a distinct, non-trivial number for each column.
    for (size_t r = 0; r < 6; ++r)
        for (size_t c = 0; c < 8; ++c)
            src->bufferFloatForRow(r, c)[2] = float(c) / 8;
    // Rect (x 2, y 1, width 3, height 4): crop pixel (r, c) is source pixel (r + 1, c + 2), which
    // is the offset the checks below add back.
    auto crop = src->croppedImageFromBuffer({2, 1, 3, 4});
    ASSERT_TRUE(crop);
    auto sameType = ImageBufferF32::createWithCopyFrom(*crop);
    auto converted = ImageBufferU16::createWithCopyFrom(*crop);
    ASSERT_TRUE(sameType && converted);
    // The same-type copy is packed to the crop's width, 3 pixels × 16 bytes, instead of keeping
    // the source's 8-pixel row step.
    EXPECT_EQ(sameType->rowStepInBytes(), 3u * 16);
    for (size_t r = 0; r < 4; ++r)
        for (size_t c = 0; c < 3; ++c) {
            EXPECT_EQ(sameType->bufferFloatForRow(r, c)[0], float(c + 2));
            EXPECT_EQ(sameType->bufferFloatForRow(r, c)[1], float(r + 1));
            // For crop column 0 the source column is 2, so 2 / 8 × 65325 = 16331.25, which rounds
            // to 16331.
            EXPECT_EQ(converted->bufferU16ForRow(r, c)[2], uint16_t(std::lround((c + 2) * 65325 / 8.0)));
        }
}

TEST(ImageBuffer, CropIsAViewOnTheSameStorage) {
    auto src = ImageBufferU16::create(100, 50);
    fillU16(*src);
    auto crop = src->croppedImageFromBuffer({10, 20, 30, 15});
    ASSERT_TRUE(crop);
    EXPECT_EQ(crop->bitmapData(), src->bitmapData());
    // Offset is y × row step + x × bytes per pixel: 20 × 800 + 10 × 8 = 16080. The crop's row 0
    // points at that same byte below.
    EXPECT_EQ(crop->cropOffset(), 20u * 800 + 10 * 8);
    // A crop keeps the source's 800-byte row step, so its rows are 30 pixels wide but 100 pixels
    // apart in storage.
    EXPECT_EQ(crop->rowStepInBytes(), 800u);
    EXPECT_EQ(crop->imageWidth(), 30);
    EXPECT_EQ(crop->imageHeight(), 15);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(crop->bufferU16ForRow(0)), src->bitmapData()->bytes() + 16080);

    // Crops of crops add their offsets, and writes through a crop land in the source.
    auto inner = crop->croppedImageFromBuffer({1, 2, 5, 5});
    ASSERT_TRUE(inner);
    // The inner offset is 16080 + 2 × 800 + 1 × 8 = 17688. That is source pixel (row 22, column
    // 11), where the write through the inner crop shows up.
    EXPECT_EQ(inner->cropOffset(), 16080u + 2 * 800 + 1 * 8);
    inner->bufferU16ForRow(0, 0)[0] = 999;
    EXPECT_EQ(src->bufferU16ForRow(22, 11)[0], 999);

    // The storage outlives the buffer that made it.
    auto storage = src->bitmapData().get();
    // Releasing the source leaves the storage held by the crop. Sample 1 of the crop's first pixel
    // still reads its source row, 20.
    src.reset();
    EXPECT_EQ(crop->bitmapData().get(), storage);
    EXPECT_EQ(crop->bufferU16ForRow(0, 0)[1], 20);
}

// Expected placement of a crop for each buffer type, kept as a Rect so the whole result can be
// compared at once.
struct CropCase {
    Rect rect;
    Rect u16; // the crop's (x, y, width, height); x, y read back from the offset
    Rect f32;
};

TEST(ImageBuffer, CropRectanglesAreClippedAndTruncated) {
    // Rectangles are clipped to the 100 × 50 image, then origin and size are truncated. {95.5,
    // 45.7, 10, 10} clips to width 4.5 and height 4.3, both truncated to 4 at (95, 45). {-10, -10,
    // 20, 15} clips to 10 × 5 at the origin.
    const CropCase cases[] = {
        // half a pixel wide at x = 50: 16-bit widens to a pixel one column left, float stays empty
        {{50, 10, 0.5, 5}, {49, 10, 1, 5}, {50, 10, 0, 5}},
        {{50, 10, 5, 0.5}, {50, 9, 5, 1}, {50, 10, 5, 0}},
        // near the left edge no widening happens
        {{0.5, 3, 0.5, 5}, {0, 3, 0, 5}, {0, 3, 0, 5}},
        {{-10, -10, 20, 15}, {0, 0, 10, 5}, {0, 0, 10, 5}},
        {{95.5, 45.7, 10, 10}, {95, 45, 4, 4}, {95, 45, 4, 4}},
        {Rect::infinite(), {0, 0, 100, 50}, {0, 0, 100, 50}},
    };
    auto u16 = ImageBufferU16::create(100, 50);
    auto f32 = ImageBufferF32::create(100, 50);
    for (const auto& k : cases) {
        auto cu = u16->croppedImageFromBuffer(k.rect);
        auto cf = f32->croppedImageFromBuffer(k.rect);
        ASSERT_TRUE(cu && cf);
        // Turns the byte offset back into a position: the offset divided by bytes per pixel is a
        // pixel index in the 100-wide image, and its remainder and quotient by 100 are the column
        // and row.
        auto placed = [](const ImageBuffer& b) {
            uint64_t px = b.cropOffset() / b.bytesPerPixel();
            return Rect{double(px % 100), double(px / 100), double(b.imageWidth()), double(b.imageHeight())};
        };
        EXPECT_EQ(placed(*cu), k.u16) << k.rect.x << "," << k.rect.y;
        EXPECT_EQ(placed(*cf), k.f32) << k.rect.x << "," << k.rect.y;
    }
    // A rectangle wholly outside the image, the null rectangle and a NaN origin each give no crop
    // at all.
    EXPECT_FALSE(u16->croppedImageFromBuffer({200, 0, 10, 10}));
    EXPECT_FALSE(f32->croppedImageFromBuffer(Rect::null()));
    EXPECT_FALSE(u16->croppedImageFromBuffer({std::nan(""), 0, 10, 10}));
}

TEST(ImageBuffer, ValidRegionTravelsWithCropsAndResizesUnchanged) {
    auto profile = std::make_shared<FixedProfile>();
    auto src = ImageBufferU16::create(64, 32, nullptr, profile);
    src->setValidRegion({0, 0, 64, 16});
    auto crop = src->croppedImageFromBuffer({8, 8, 16, 16});
    auto half = src->resizedImageFromBuffer(32, 16);
    auto same = src->resizedImageFromBuffer(64, 32);
    ASSERT_TRUE(crop && half && same);
    // Crops and resizes, including a resize to the same size, keep the source's valid region and
    // profile as they are. The crop at (8, 8) does not shift the region into its own coordinates.
    for (const auto& b : {crop, half, same}) {
        EXPECT_EQ(b->validRegion(), (Rect{0, 0, 64, 16}));
        EXPECT_EQ(b->bufferProfile(), profile);
    }
    // A resize to the same size still allocates new storage rather than returning a view.
    EXPECT_NE(same->bitmapData(), src->bitmapData());
    // The typed accessor returns the same profile object, seen as FixedProfile.
    EXPECT_EQ(crop->bufferProfileAs<FixedProfile>(), profile);
}

TEST(ImageBuffer, ResizingKeepsFlatAreasFlatAndAverages) {
    auto u = ImageBufferU16::create(40, 30);
    auto f = ImageBufferF32::create(40, 30);
    for (size_t r = 0; r < 30; ++r)
        for (size_t c = 0; c < 40; ++c)
            for (int k = 0; k < 4; ++k) {
                // Every 16-bit sample is full scale. The float image is black in columns 0 to 19
                // and white in 20 to 39, a step at the exact middle.
                u->bufferU16ForRow(r, c)[k] = 65535;
                f->bufferFloatForRow(r, c)[k] = c < 20 ? 0.0f : 1.0f;
            }
    // Covers shrinking, enlarging by non-integer ratios (40 to 97, 30 to 61) and shrinking to one
    // pixel. A flat area must stay exactly 65535 each time.
    for (auto [w, h] : {std::pair{20, 15}, std::pair{97, 61}, std::pair{1, 1}}) {
        auto small = u->resizedImageFromBuffer(uint16_t(w), uint16_t(h));
        ASSERT_TRUE(small);
        ASSERT_EQ(small->imageWidth(), w);
        for (size_t r = 0; r < size_t(h); ++r)
            for (size_t c = 0; c < size_t(w); ++c)
                ASSERT_EQ(small->bufferU16ForRow(r, c)[0], 65535) << w;
    }
    // A black-to-white step stays black far left, white far right, and balanced overall.
    auto step = f->resizedImageFromBuffer(10, 5);
    ASSERT_TRUE(step);
    EXPECT_NEAR(step->bufferFloatForRow(2, 0)[0], 0.0f, 1e-3);
    EXPECT_NEAR(step->bufferFloatForRow(2, 9)[0], 1.0f, 1e-3);
    double red, green, blue, alpha;
    // A patch of 10 about column 5 of this 10-wide image covers the whole row after clipping, five
    // black and five white columns, so the red mean is 0.5.
    ASSERT_TRUE(step->sampleValues(5, 2, 10, red, green, blue, alpha));
    EXPECT_NEAR(red, 0.5, 1e-3);
    // A zero width yields no buffer.
    EXPECT_FALSE(u->resizedImageFromBuffer(0, 10));
}

TEST(ImageBuffer, SampleValuesAverageTheClippedPatch) {
    auto u = ImageBufferU16::create(6, 5);
    auto f = ImageBufferF32::create(6, 5);
    fillU16(*u);
    fillF32(*f);
    double red, green, blue, alpha;
    // Patch 5 at (0, 0): columns and rows 0 to 2; mean column 1, mean row 1.
    ASSERT_TRUE(f->sampleValues(0, 0, 5, red, green, blue, alpha));
    EXPECT_DOUBLE_EQ(red, 1.0);
    EXPECT_DOUBLE_EQ(green, 1.0);
    EXPECT_DOUBLE_EQ(blue, 2.0);
    EXPECT_DOUBLE_EQ(alpha, 7.0);
    // 16-bit samples count as value / 65535; patch 3 at (5, 4): columns 4-5, rows 3-4.
    ASSERT_TRUE(u->sampleValues(5, 4, 3, red, green, blue, alpha));
    // Columns 4 and 5 average 4.5 and rows 3 and 4 average 3.5. Both are divided by 65535 here,
    // not by the 65325 white used in conversion.
    EXPECT_DOUBLE_EQ(red, 4.5 / 65535);
    EXPECT_DOUBLE_EQ(green, 3.5 / 65535);
    // A patch entirely outside leaves the outputs alone.
    red = -1;
    // Returns false for a patch wholly outside the image, and red keeps the -1 set above.
    EXPECT_FALSE(u->sampleValues(100, 100, 3, red, green, blue, alpha));
    EXPECT_EQ(red, -1);
}

TEST(ImageBuffer, EngineListSharesInPlaceWithUpTo32Engines) {
    auto b = ImageBufferU16::create(4, 4);
    std::vector<int> engines(34);
    // The engines are only told apart by address here, so pointers into an int vector give 34
    // distinct identities.
    auto engine = [&](size_t i) { return reinterpret_cast<const TiledEngine*>(&engines[i]); };
    for (size_t i = 0; i < 32; ++i)
        EXPECT_FALSE(b->testReadOnlyAndAddtoEngineList(engine(i))) << i;
    // A 33rd engine does not fit, and the call answers true, read-only.
    EXPECT_TRUE(b->testReadOnlyAndAddtoEngineList(engine(32)));
    // An engine already on the list still gets false after the list is full.
    EXPECT_FALSE(b->testReadOnlyAndAddtoEngineList(engine(5)));
}

TEST(ImageBuffer, AnOwnerMakesTheBufferReadOnlyForNewEngines) {
    auto b = ImageBufferU16::create(4, 4);
    int a, owner, late;
    auto* listed = reinterpret_cast<const TiledEngine*>(&a);
    auto* ownerEngine = reinterpret_cast<const TiledEngine*>(&owner);
    EXPECT_FALSE(b->testReadOnlyAndAddtoEngineList(listed));
    // Once an owner is set, the owner and engines listed before it still get false. Only an engine
    // not seen before gets true.
    b->setBufferOwner(ownerEngine);
    EXPECT_FALSE(b->testReadOnlyAndAddtoEngineList(ownerEngine));
    EXPECT_FALSE(b->testReadOnlyAndAddtoEngineList(listed));
    EXPECT_TRUE(b->testReadOnlyAndAddtoEngineList(reinterpret_cast<const TiledEngine*>(&late)));
}

TEST(ImageBuffer, BufferLockIsRecursiveAndExcludesOtherThreads) {
    auto b = ImageBufferU16::create(4, 4);
    b->lock(nullptr);
    // The same thread can lock again, so the lock must be released twice below.
    EXPECT_TRUE(b->tryLock(nullptr));
    bool otherTry = true, otherTimed = true;
    // A thread that never locked fails both the immediate try and a 10 ms timed wait while the
    // main thread holds the lock twice.
    std::thread([&] {
        otherTry = b->tryLock(nullptr);
        otherTimed = b->lockWithinSeconds(nullptr, 0.01);
    }).join();
    EXPECT_FALSE(otherTry);
    EXPECT_FALSE(otherTimed);
    b->unlock(nullptr);
    b->unlock(nullptr);
    // After both unlocks, another thread gets the lock within one second and releases it again.
    std::thread([&] {
        otherTimed = b->lockWithinSeconds(nullptr, 1.0);
        if (otherTimed) b->unlock(nullptr);
    }).join();
    EXPECT_TRUE(otherTimed);
}

TEST(ImageBuffer, ImagesAreViewsThatKeepTheStorageAlive) {
    auto u = ImageBufferU16::create(6, 4);
    fillU16(*u);
    // The image views the buffer's storage: same data pointer, 16 bits per sample, 64 per pixel,
    // and 6 × 8 = 48 bytes per row.
    auto image = u->createCGImage();
    ASSERT_TRUE(image);
    EXPECT_EQ(image->bitmapInfo(), 4097u);
    EXPECT_EQ(image->bitsPerComponent(), 16u);
    EXPECT_EQ(image->bitsPerPixel(), 64u);
    EXPECT_EQ(image->bytesPerRow(), 48u);
    EXPECT_EQ(image->data(), u->bitmapData()->bytes());
    // With no profile, the 16-bit image gets the generic linear RGB space. The float buffer below
    // has a profile and takes its space from it.
    EXPECT_EQ(image->colorSpace(), platform::ColorSpace::genericLinearRGB());

    auto profile = std::make_shared<FixedProfile>();
    auto f = ImageBufferF32::create(3, 2, nullptr, profile);
    auto fimage = f->createCGImage();
    ASSERT_TRUE(fimage);
    EXPECT_EQ(fimage->bitmapInfo(), 8449u);
    EXPECT_EQ(fimage->bitsPerPixel(), 128u);
    EXPECT_EQ(fimage->colorSpace(), profile->space);

    // A crop's image starts at the crop and steps by the source's rows.
    auto crop = u->croppedImageFromBuffer({2, 1, 3, 2});
    auto cropImage = crop->createCGImage();
    auto filterImage = crop->getImage(nullptr);
    ASSERT_TRUE(cropImage && filterImage);
    EXPECT_EQ(cropImage->data(), reinterpret_cast<uint8_t*>(u->bufferU16ForRow(1, 2)));
    EXPECT_EQ(filterImage->data(), cropImage->data());
    // getImage with no profile yields sRGB, unlike createCGImage, which uses the linear space for
    // the same crop.
    EXPECT_EQ(filterImage->colorSpace(), platform::ColorSpace::sRGB());
    EXPECT_EQ(f->getImage(profile)->colorSpace(), profile->space);

    // Dropping both the buffer and the crop must leave the storage the image points at readable.
    u.reset();
    crop.reset();
    const uint16_t* px = reinterpret_cast<const uint16_t*>(image->data());
    EXPECT_EQ(px[4 * 5 + 0], 5); // pixel (0, 5) read after the buffer is gone
    // A zero-width buffer is still created, but it makes no image.
    EXPECT_FALSE(ImageBufferU16::create(0, 5)->createCGImage());
}

// Where pixel (r, c) of a 3 x 2 (W x H) image lands for each orientation code.
struct OrientationCase {
    // row and col map a source pixel (r, c) to its row and column in an output image of the listed
    // width and height.
    int code;
    size_t width, height;
    size_t (*row)(size_t r, size_t c);
    size_t (*col)(size_t r, size_t c);
};

TEST(ImageBuffer, OrientationCodesTurnAndMirror) {
    const size_t W = 3, H = 2;
    // Codes 0, 1 and 9 leave the image as is. Code 2 mirrors columns, 3 turns half way, and 4
    // mirrors rows. Codes 5 to 8 swap rows and columns to make a 2 × 3 image; 6 and 7 also mirror
    // the new columns, and 7 and 8 the new rows.
    const OrientationCase cases[] = {
        {0, W, H, [](size_t r, size_t) { return r; }, [](size_t, size_t c) { return c; }},
        {1, W, H, [](size_t r, size_t) { return r; }, [](size_t, size_t c) { return c; }},
        {2, W, H, [](size_t r, size_t) { return r; }, [](size_t, size_t c) { return W - 1 - c; }},
        {3, W, H, [](size_t r, size_t) { return H - 1 - r; }, [](size_t, size_t c) { return W - 1 - c; }},
        {4, W, H, [](size_t r, size_t) { return H - 1 - r; }, [](size_t, size_t c) { return c; }},
        {5, H, W, [](size_t, size_t c) { return c; }, [](size_t r, size_t) { return r; }},
        {6, H, W, [](size_t, size_t c) { return c; }, [](size_t r, size_t) { return H - 1 - r; }},
        {7, H, W, [](size_t, size_t c) { return W - 1 - c; }, [](size_t r, size_t) { return H - 1 - r; }},
        {8, H, W, [](size_t, size_t c) { return W - 1 - c; }, [](size_t r, size_t) { return r; }},
        {9, W, H, [](size_t r, size_t) { return r; }, [](size_t, size_t c) { return c; }},
    };
    auto src = ImageBufferU16::create(W, H);
    fillU16(*src);
    for (const auto& k : cases) {
        auto bitmap = src->getCGImageBitMap(false, k.code);
        ASSERT_TRUE(bitmap) << k.code;
        const auto& image = *bitmap->getImageRef();
        ASSERT_EQ(image.width(), k.width) << k.code;
        ASSERT_EQ(image.height(), k.height) << k.code;
        for (size_t r = 0; r < H; ++r)
            for (size_t c = 0; c < W; ++c) {
                auto* px = reinterpret_cast<const uint16_t*>(
                    image.data() + k.row(r, c) * image.bytesPerRow() + k.col(r, c) * 8);
                // fillU16 stored the column and row in samples 0 and 1, so each output pixel must
                // name the source pixel it came from.
                EXPECT_EQ(px[0], c) << "code " << k.code << " pixel " << r << "," << c;
                EXPECT_EQ(px[1], r) << "code " << k.code << " pixel " << r << "," << c;
            }
    }
}

TEST(ImageBuffer, QuarterTurnsSwapTheSizesAndCodeOneIsTheBufferItself) {
    auto src = ImageBufferU16::create(300, 200);
    auto bitmap = src->getCGImageBitMap(false, 6);
    ASSERT_TRUE(bitmap);
    // Code 6 swaps the sizes: 300 × 200 becomes 200 wide and 300 high.
    EXPECT_EQ(bitmap->getWidth(), 200u);
    EXPECT_EQ(bitmap->getHeight(), 300u);
    // Code 1 gives an image over the buffer's own bytes, with no copy made.
    EXPECT_EQ(src->getCGImageBitMap(false, 1)->getImageRef()->data(), src->bitmapData()->bytes());
}

} // namespace
