/*
 * Tests dng_pixel_buffer's copy, fill, repeat, shift and compare operations on buffers laid out
 * interleaved, planar or row-interleaved and walked in either direction. OwnedBuffer gives every
 * buffer its own storage and can point its view at the last row or column with a negated step, so
 * the same coordinates map to reversed memory. Read and Fill go through ConstPixel and DirtyPixel,
 * so they follow whatever steps a view has. Expected restates each type conversion sample by
 * sample, and the randomized CopyArea test checks every destination sample against it or against a
 * snapshot taken before the copy.
 */
#include "dng/foundation/KernelSuite.h"
#include "dng/foundation/dng_tag_types.h"
#include "dng/image/dng_pixel_buffer.h"

#include "tests/dng/DngErrorMatchers.h"

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace {

// A pixel buffer with its own storage, optionally viewed bottom-up or right-to-left.
struct OwnedBuffer {
    // Sized at (W + 32) x (H + 1) x planes x 8 + 64 bytes. Eight bytes covers the widest sample,
    // and the extra columns, row and bytes give slack beyond the plain W x H x planes samples.
    std::vector<uint8_t> storage;
    dng_pixel_buffer buffer;

    OwnedBuffer(const dng_rect& area, uint32_t planes, uint32_t type, uint32_t config, bool flipRows = false,
                bool flipCols = false)
        : storage(std::size_t(area.W() + 32) * (area.H() + 1) * planes * 8 + 64) {
        // The view starts at storage.data() with its first plane numbered 0. Flips below only move
        // data and negate steps, so the area stays the same.
        buffer = dng_pixel_buffer(area, 0, planes, type, config, storage.data());
        // Point at the last row (or column) and walk backwards.
        if (flipRows) {
            // After this, row area.t addresses the last stored row and row area.b - 1 addresses
            // the first.
            buffer.data = buffer.DirtyPixel(area.b - 1, area.l);
            buffer.rowStep = -buffer.rowStep;
        }
        if (flipCols) {
            // DirtyPixel uses the view as already row-flipped, so when both flags are set data
            // lands on the last stored row's last column.
            buffer.data = buffer.DirtyPixel(area.t, area.r - 1);
            buffer.colStep = -buffer.colStep;
        }
    }

    // A snapshot whose view points into its own copy of the storage.
    OwnedBuffer(const OwnedBuffer& other) : storage(other.storage), buffer(other.buffer) {
        // A plain copy would still point into other's storage. Rebasing by the same byte offset
        // keeps any flip the original had.
        buffer.data = storage.data() + (static_cast<uint8_t*>(other.buffer.data) - other.storage.data());
    }
};

// Reading through ConstPixel honours negative steps and plane layout. ttLong is read as unsigned,
// and every other type is read as a float.
double Read(const dng_pixel_buffer& b, int32_t r, int32_t c, uint32_t p) {
    const void* at = b.ConstPixel(r, c, p);
    switch (b.pixelType) {
    case ttByte:
        return *static_cast<const uint8_t*>(at);
    case ttShort:
        return *static_cast<const uint16_t*>(at);
    case ttSShort:
        return *static_cast<const int16_t*>(at);
    case ttLong:
        return *static_cast<const uint32_t*>(at);
    default:
        return *static_cast<const float*>(at);
    }
}

// Integer samples receive the first pixelSize bytes of a random 32-bit value. Floats are drawn
// from -0.2 to 1.2 so that clamping at both ends gets exercised.
void Fill(dng_pixel_buffer& b, std::mt19937& rng) {
    std::uniform_int_distribution<uint32_t> bits;
    std::uniform_real_distribution<float> unit(-0.2f, 1.2f);
    for (int32_t r = b.area.t; r < b.area.b; ++r)
        for (int32_t c = b.area.l; c < b.area.r; ++c)
            for (uint32_t p = 0; p < b.planes; ++p) {
                void* at = b.DirtyPixel(r, c, p);
                if (b.pixelType == ttFloat)
                    *static_cast<float*>(at) = unit(rng);
                else {
                    const uint32_t v = bits(rng);
                    std::memcpy(at, &v, b.pixelSize);
                }
            }
}

// What one sample becomes, written out plainly from the conversion rules.
double Expected(double x, uint32_t from, uint32_t to) {
    // Single-precision arithmetic, as the samples are floats.
    auto fromFloat = [](float v, float range) {
        // !(v > 0) sends negatives, zero and NaN to 0. Values above 1 are clamped, then + 0.5 and
        // truncation round: 0.5 * 255 + 0.5 = 128.
        if (!(v > 0.0f)) return 0.0;
        return double(uint32_t(std::min(v, 1.0f) * range + 0.5f));
    };
    // Going through int64_t keeps the two's-complement bits of negative ttSShort samples, so
    // masking and XOR below see the stored pattern.
    const uint32_t raw = uint32_t(int64_t(x)); // the stored bits of an integer sample
    if (from == to) return x;
    // Each pair is keyed as from * 100 + to, which is unique while type codes stay below 100.
    switch (from * 100 + to) {
    case ttByte * 100 + ttShort:
    case ttByte * 100 + ttLong:
    case ttShort * 100 + ttLong:
        return x;
    case ttByte * 100 + ttSShort:
        // Signed 16-bit samples hold the value offset by 0x8000, so byte 0 becomes -32768 and byte
        // 255 becomes -32513.
        return x - 32768;
    case ttByte * 100 + ttFloat:
        return float(x) * (1.0f / 255.0f);
    case ttShort * 100 + ttByte:
    case ttLong * 100 + ttByte:
    case ttSShort * 100 + ttByte:
        // Narrowing keeps only the low bits: 0x1234 becomes 0x34.
        return raw & 0xFF;
    case ttShort * 100 + ttSShort:
        // Flipping the sign bit moves 0..65535 onto -32768..32767: 0 becomes -32768 and 65535
        // becomes 32767.
        return int16_t(raw ^ 0x8000);
    case ttShort * 100 + ttFloat:
        return float(x) * (1.0f / 65535.0f);
    case ttLong * 100 + ttShort:
        return raw & 0xFFFF;
    case ttSShort * 100 + ttShort:
        return (raw & 0xFFFF) ^ 0x8000;
    case ttSShort * 100 + ttFloat:
        // The sample is first shifted back to 0..65535 so that -32768 maps to 0.0 and 32767 to
        // 1.0.
        return float(x + 32768) * (1.0f / 65535.0f);
    case ttFloat * 100 + ttByte:
        return fromFloat(float(x), 255);
    case ttFloat * 100 + ttShort:
        return fromFloat(float(x), 65535);
    default:
        // This leaves only float to ttSShort: convert to unsigned 16-bit as for ttShort, then flip
        // the sign bit.
        return int16_t(uint32_t(fromFloat(float(x), 65535)) ^ 0x8000);
    }
}

const uint32_t kConfigs[] = {dng_pixel_buffer::interleaved, dng_pixel_buffer::planar,
                             dng_pixel_buffer::rowInterleaved, dng_pixel_buffer::rowInterleavedPadded};
// The 20 pairs cover same-type copies and each conversion Expected models. Trials cycle through
// them with trial % 20.
const uint32_t kPairs[][2] = {
    {ttByte, ttByte},    {ttShort, ttShort}, {ttFloat, ttFloat}, {ttByte, ttShort},   {ttByte, ttLong},
    {ttByte, ttSShort},  {ttByte, ttFloat},  {ttShort, ttByte},  {ttShort, ttLong},   {ttShort, ttSShort},
    {ttShort, ttFloat},  {ttLong, ttShort},  {ttLong, ttByte},   {ttSShort, ttShort}, {ttSShort, ttByte},
    {ttSShort, ttFloat}, {ttFloat, ttByte},  {ttFloat, ttShort}, {ttFloat, ttSShort}, {ttLong, ttLong},
};

} // namespace

TEST(DngPixelBuffer, CopyAreaMatchesPlainCopy) {
    // The fixed seed makes a failing trial repeatable from the number in the message.
    std::mt19937 rng(1234);
    std::uniform_int_distribution<int> pick(0, 1 << 20);
    for (int trial = 0; trial < 300; ++trial) {
        const auto& pair = kPairs[trial % std::size(kPairs)];
        // Tops and lefts from -3 to 3 cover negative coordinates. Heights run from 1 to 9 and
        // widths from 1 to 11.
        const int32_t top = pick(rng) % 7 - 3, left = pick(rng) % 7 - 3;
        const dng_rect bounds(top, left, top + 1 + pick(rng) % 9, left + 1 + pick(rng) % 11);
        const uint32_t planes = 1 + pick(rng) % 4;
        OwnedBuffer src(bounds, planes, pair[0], kConfigs[pick(rng) % 4], pick(rng) % 2, pick(rng) % 2);
        // The destination has one plane more than the source, so the copy can land at a plane
        // offset the source lacks.
        OwnedBuffer dst(bounds, planes + 1, pair[1], kConfigs[pick(rng) % 4], pick(rng) % 2, pick(rng) % 2);
        Fill(src.buffer, rng);
        Fill(dst.buffer, rng);
        // Snapshot taken before the copy: samples outside the area or outside the copied planes
        // must match it afterwards.
        const OwnedBuffer before = dst;

        const int32_t h = int32_t(bounds.H()), w = int32_t(bounds.W());
        const int32_t t = bounds.t + pick(rng) % h, l = bounds.l + pick(rng) % w;
        // t lies in [bounds.t, bounds.b) and the bottom in (t, bounds.b], so the area is never
        // empty and never leaves bounds. The same holds for the columns.
        const dng_rect area(t, l, t + 1 + pick(rng) % (bounds.b - t), l + 1 + pick(rng) % (bounds.r - l));
        const uint32_t copyPlanes = 1 + pick(rng) % planes;
        const uint32_t srcPlane = pick(rng) % (planes - copyPlanes + 1);
        // Up to planes + 1 - copyPlanes, inclusive, so the copied planes always fit the
        // destination.
        const uint32_t dstPlane = pick(rng) % (planes + 1 - copyPlanes + 1);
        dst.buffer.CopyArea(src.buffer, area, srcPlane, dstPlane, copyPlanes);

        for (int32_t r = bounds.t; r < bounds.b; ++r)
            for (int32_t c = bounds.l; c < bounds.r; ++c)
                for (uint32_t p = 0; p < planes + 1; ++p) {
                    const bool inside = r >= area.t && r < area.b && c >= area.l && c < area.r &&
                                        p >= dstPlane && p < dstPlane + copyPlanes;
                    // Destination plane p is filled from source plane p - dstPlane + srcPlane,
                    // converted from pair[0] to pair[1].
                    const double expected =
                        inside ? Expected(Read(src.buffer, r, c, p - dstPlane + srcPlane), pair[0], pair[1])
                               : Read(before.buffer, r, c, p);
                    ASSERT_EQ(Read(dst.buffer, r, c, p), expected)
                        << "trial " << trial << " types " << pair[0] << "->" << pair[1] << " at " << r << ","
                        << c << "," << p;
                }
    }
}

namespace {
uint32_t gCopyBytesCalls = 0;
uint32_t gCopyBytesCount = 0;
// Stands in for the kernel's byte-copy entry: it counts calls, keeps the last count and still
// moves the bytes, so the copy's result stays correct.
void SpyCopyBytes(const void* s, void* d, uint32_t count) {
    ++gCopyBytesCalls;
    gCopyBytesCount = count;
    std::memmove(d, s, count);
}
} // namespace

TEST(DngPixelBuffer, ContiguousCopyIsOneRun) {
    const uint32_t rows = 7;
    OwnedBuffer a(dng_rect(rows, 100u), 3, ttShort, dng_pixel_buffer::interleaved);
    OwnedBuffer b(dng_rect(rows, 100u), 3, ttShort, dng_pixel_buffer::interleaved);
    // For 3 interleaved planes of 100 columns the steps are 3 samples per column and 300 per row,
    // so the seven rows sit back to back in memory.
    EXPECT_EQ(a.buffer.rowStep, 300);
    EXPECT_EQ(a.buffer.colStep, 3);
    EXPECT_EQ(a.buffer.planeStep, 1);

    // The real entry is put back straight after the copy so later tests use it.
    const auto saved = gKernelSuite.SuiteCopyBytes;
    gKernelSuite.SuiteCopyBytes = SpyCopyBytes;
    gCopyBytesCalls = 0;
    b.buffer.CopyArea(a.buffer, a.buffer.area, 0, 0, 3);
    gKernelSuite.SuiteCopyBytes = saved;
    EXPECT_EQ(gCopyBytesCalls, 1u);
    // 100 columns x 3 planes x 2 bytes = 600 bytes per row, times 7 rows, all in one call.
    EXPECT_EQ(gCopyBytesCount, 600u * rows);
}

TEST(DngPixelBuffer, LayoutsAndTheirErrors) {
    // Only the steps are checked, so no storage is needed.
    const dng_pixel_buffer padded(dng_rect(4u, 10u), 0, 3, ttShort, dng_pixel_buffer::rowInterleavedPadded,
                                  nullptr);
    EXPECT_EQ(padded.colStep, 1);
    // Each plane's row of 10 shorts is padded to 16 samples, and three planes make a row step of
    // 48.
    EXPECT_EQ(padded.planeStep, 16);
    EXPECT_EQ(padded.rowStep, 48);
    // Planar layout gives a plane step of 4 x 10 = 40 samples, with each float taking 4 bytes.
    const dng_pixel_buffer planar(dng_rect(4u, 10u), 0, 3, ttFloat, dng_pixel_buffer::planar, nullptr);
    EXPECT_EQ(planar.planeStep, 40);
    EXPECT_EQ(planar.pixelSize, 4u);

    EXPECT_DNG_ERROR(dng_pixel_buffer(dng_rect(4u, 10u), 0, 3, ttShort, 3, nullptr), dng_error_unknown);
    // A planar plane of 65536 x 65536 samples is 2^32, one more than 32 bits can hold.
    EXPECT_DNG_ERROR(
        dng_pixel_buffer(dng_rect(65536u, 65536u), 0, 1, ttShort, dng_pixel_buffer::planar, nullptr),
        dng_error_overflow);
    EXPECT_DNG_ERROR(dng_pixel_buffer(dng_rect(1u, 0x7FFFFFF0u), 0, 1, ttByte,
                                      dng_pixel_buffer::rowInterleavedPadded, nullptr),
                     dng_error_overflow);
    // 0x40000000 columns x 2 planes is 0x80000000 samples, beyond a signed 32-bit row step.
    EXPECT_DNG_ERROR(
        dng_pixel_buffer(dng_rect(1u, 0x40000000u), 0, 2, ttByte, dng_pixel_buffer::interleaved, nullptr),
        dng_error_overflow);
}

TEST(DngPixelBuffer, ZeroAndConstantFill) {
    OwnedBuffer s16(dng_rect(3u, 4u), 2, ttSShort, dng_pixel_buffer::planar);
    // Zero for ttSShort is stored in offset form, as 0x8000 when seen as unsigned.
    s16.buffer.SetAreaZero(s16.buffer.area, 0, 2);
    for (int32_t r = 0; r < 3; ++r)
        for (int32_t c = 0; c < 4; ++c)
            EXPECT_EQ(*s16.buffer.ConstPixelAs<uint16_t>(r, c, 1), 0x8000);

    OwnedBuffer f(dng_rect(2u, 2u), 1, ttFloat, dng_pixel_buffer::interleaved);
    std::mt19937 rng(5);
    Fill(f.buffer, rng);
    // Random floats are written first, so reading 0 shows the fill really wrote it.
    f.buffer.SetAreaZero(f.buffer.area, 0, 1);
    EXPECT_EQ(*f.buffer.ConstPixelAs<float>(1, 1), 0.0f);

    OwnedBuffer bytes(dng_rect(3u, 3u), 1, ttByte, dng_pixel_buffer::interleaved);
    bytes.buffer.SetAreaConstant(bytes.buffer.area, 0, 1, 0x1FF);
    // Rows 1 to 1 hold no rows, so nothing may be written and (1, 1) keeps 0xFF.
    bytes.buffer.SetAreaConstant(dng_rect(1, 1, 1, 3), 0, 1, 7); // empty area
    EXPECT_EQ(*bytes.buffer.ConstPixelAs<uint8_t>(1, 1), 0xFF) << "the value is cut to the sample size";

    OwnedBuffer doubles(dng_rect(2u, 2u), 1, ttDouble, dng_pixel_buffer::interleaved);
    // ttDouble is refused both as a fill target and as a copy source.
    EXPECT_DNG_ERROR(doubles.buffer.SetAreaZero(doubles.buffer.area, 0, 1), dng_error_not_yet_implemented);
    OwnedBuffer shorts(dng_rect(2u, 2u), 1, ttShort, dng_pixel_buffer::interleaved);
    EXPECT_DNG_ERROR(shorts.buffer.CopyArea(doubles.buffer, shorts.buffer.area, 0, 0, 1),
                     dng_error_not_yet_implemented);
}

TEST(DngPixelBuffer, NamedConversionCases) {
    OwnedBuffer floats(dng_rect(1u, 4u), 1, ttFloat, dng_pixel_buffer::interleaved);
    // Expected bytes: -0.5 and NaN give 0, 1.7 is clamped to 255, and 0.5 gives 127.5 + 0.5, which
    // truncates to 128.
    const float in[4] = {-0.5f, std::nanf(""), 1.7f, 0.5f};
    std::memcpy(floats.buffer.data, in, sizeof(in));
    OwnedBuffer bytes(dng_rect(1u, 4u), 1, ttByte, dng_pixel_buffer::interleaved);
    bytes.buffer.CopyArea(floats.buffer, floats.buffer.area, 0, 0, 1);
    const uint8_t* out = static_cast<const uint8_t*>(bytes.buffer.data);
    EXPECT_EQ(std::vector<int>(out, out + 4), (std::vector<int>{0, 0, 255, 128}));

    OwnedBuffer shorts(dng_rect(1u, 1u), 1, ttShort, dng_pixel_buffer::interleaved);
    *static_cast<uint16_t*>(shorts.buffer.data) = 0x1234;
    bytes.buffer.CopyArea(shorts.buffer, shorts.buffer.area, 0, 0, 1);
    EXPECT_EQ(out[0], 0x34);

    EXPECT_FALSE(bytes.buffer.EqualArea(shorts.buffer, shorts.buffer.area, 0, 1)) << "types differ";
}

TEST(DngPixelBuffer, RepeatAreaAndPhase) {
    // The phase is (dst.t - src.t) mod height and (dst.l - src.l) mod width: -3 mod 4 = 1 and 10
    // mod 3 = 1. A source with no rows gives (0, 0).
    EXPECT_EQ(dng_pixel_buffer::RepeatPhase(dng_rect(10, 10, 14, 13), dng_rect(7, 20, 9, 30)),
              dng_point(1, 1));
    EXPECT_EQ(dng_pixel_buffer::RepeatPhase(dng_rect(10, 10, 10, 13), dng_rect(7, 20, 9, 30)),
              dng_point(0, 0));

    OwnedBuffer b(dng_rect(6u, 6u), 1, ttShort, dng_pixel_buffer::interleaved);
    for (int32_t r = 0; r < 6; ++r)
        for (int32_t c = 0; c < 6; ++c)
            *b.buffer.DirtyPixelAs<uint16_t>(r, c) = uint16_t(r * 10 + c);
    const OwnedBuffer before = b;
    b.buffer.RepeatArea(dng_rect(2, 2, 2, 4), b.buffer.area); // empty source: nothing happens
    EXPECT_TRUE(b.buffer.EqualArea(before.buffer, b.buffer.area, 0, 1));

    // The 2 x 3 source block at rows 2-3, columns 2-4 tiles the whole 6 x 6 buffer, itself
    // included.
    b.buffer.RepeatArea(dng_rect(2, 2, 4, 5), dng_rect(0, 0, 6, 6));
    for (int32_t r = 0; r < 6; ++r)
        for (int32_t c = 0; c < 6; ++c) {
            // The added 6 and 9 keep the left operand of % non-negative. For (0, 0): sr = 2 + 4 %
            // 2 = 2 and sc = 2 + 7 % 3 = 3, giving 23.
            const int32_t sr = 2 + (r - 2 + 6) % 2, sc = 2 + (c - 2 + 9) % 3;
            EXPECT_EQ(*b.buffer.ConstPixelAs<uint16_t>(r, c), sr * 10 + sc) << r << "," << c;
        }
}

TEST(DngPixelBuffer, ShiftAndCompare) {
    OwnedBuffer a(dng_rect(2u, 3u), 2, ttShort, dng_pixel_buffer::rowInterleaved, true);
    a.buffer.SetAreaConstant(a.buffer.area, 0, 2, 0xF0F0);
    // Shifts every sample of every plane: 0xF0F0 >> 4 = 0x0F0F.
    a.buffer.ShiftRight16(4);
    EXPECT_EQ(*a.buffer.ConstPixelAs<uint16_t>(1, 2, 1), 0x0F0F);

    OwnedBuffer b(dng_rect(2u, 3u), 2, ttShort, dng_pixel_buffer::planar);
    // The copy goes from a row-flipped, row-interleaved view into planar storage. EqualArea
    // compares by coordinates, not by memory order.
    b.buffer.CopyArea(a.buffer, a.buffer.area, 0, 0, 2);
    EXPECT_TRUE(b.buffer.EqualArea(a.buffer, a.buffer.area, 0, 2));
    *b.buffer.DirtyPixelAs<uint16_t>(1, 1, 1) = 1;
    EXPECT_FALSE(b.buffer.EqualArea(a.buffer, a.buffer.area, 0, 2));
    // Only row 0 is compared, and the changed sample lies in row 1.
    EXPECT_TRUE(b.buffer.EqualArea(a.buffer, dng_rect(0, 0, 1, 3), 0, 2));

    OwnedBuffer f(dng_rect(1u, 1u), 1, ttFloat, dng_pixel_buffer::planar);
    EXPECT_DNG_ERROR(f.buffer.ShiftRight16(1), dng_error_not_yet_implemented);
}
