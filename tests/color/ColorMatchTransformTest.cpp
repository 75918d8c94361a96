// Converting buffers between profiles, checked against colours computed from the published
// matrices rather than from the profiles under test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "color/ColorMatchTransform.h"
#include "color/ProfileManager.h"
#include "tests/color/IccTestProfiles.h"
#include "tiling/ImageBufferF32.h"
#include "tiling/ImageBufferU16.h"

namespace {

using Mat = std::array<std::array<double, 3>, 3>;
using Vec = std::array<double, 3>;

// A plain row-by-column product in double precision keeps float rounding out of the reference
// colours.
Vec mul(const Mat& m, const Vec& v) {
    Vec out{};
    for (int r = 0; r < 3; ++r)
        out[r] = m[r][0] * v[0] + m[r][1] * v[1] + m[r][2] * v[2];
    return out;
}

// IEC 61966-2-1 sRGB to XYZ (D65); Bradford D65 to D50 (Lindbloom); XYZ (D50) to ROMM RGB
// (ISO 22028-2).
constexpr Mat kSRGBToXYZ{{{0.4124, 0.3576, 0.1805}, {0.2126, 0.7152, 0.0722}, {0.0193, 0.1192, 0.9505}}};
constexpr Mat kBradfordD65ToD50{{{1.0478112, 0.0228866, -0.0501270},
                                 {0.0295424, 0.9904844, -0.0170491},
                                 {-0.0092345, 0.0150436, 0.7521316}}};
constexpr Mat kXYZToROMM{{{1.3460, -0.2556, -0.0511}, {-0.5446, 1.5082, 0.0205}, {0.0, 0.0, 1.2123}}};

// Inverse sRGB transfer: linear below 0.04045 and a 2.4 power above it, so 0.5 decodes to about
// 0.214.
double srgbDecode(double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); }

// Reference for a linear ProPhoto target: decode sRGB, go to XYZ in D65, adapt to D50, then into
// ROMM RGB. No transfer curve is applied, to match the gamma-1 destination.
Vec expectedLinearProPhoto(const Vec& srgb) {
    Vec linear{srgbDecode(srgb[0]), srgbDecode(srgb[1]), srgbDecode(srgb[2])};
    return mul(kXYZToROMM, mul(kBradfordD65ToD50, mul(kSRGBToXYZ, linear)));
}

// White, the three primaries, mid grey and an orange, so both the matrices and the transfer curve
// matter.
const std::vector<Vec> kColours = {{1, 1, 1}, {1, 0, 0},       {0, 1, 0},
                                   {0, 0, 1}, {0.5, 0.5, 0.5}, {0.8, 0.4, 0.1}};

std::shared_ptr<ImageBufferF32> floatBuffer(const std::vector<Vec>& colours) {
    // One column per colour, and two rows holding the same colours.
    auto buffer = ImageBufferF32::create(uint16_t(colours.size()), 2);
    for (size_t row = 0; row < 2; ++row)
        for (size_t i = 0; i < colours.size(); ++i) {
            float* p = buffer->bufferFloatForRow(row, i);
            p[0] = float(colours[i][0]), p[1] = float(colours[i][1]), p[2] = float(colours[i][2]);
            // Alpha differs by row, 0.25 then 0.75, so a rewritten or swapped alpha shows up.
            p[3] = 0.25f + 0.5f * float(row);
        }
    return buffer;
}

TEST(ColorMatchTransform, SRGBToLinearProPhotoMatchesThePublishedMatrices) {
    auto& manager = ProfileManager::sharedManager();
    auto srgb = manager.getSRGBProfile(), proPhoto = manager.getProPhotoGamma1Profile();
    auto buffer = floatBuffer(kColours);
    ASSERT_TRUE(ColorMatchTransform::convertBuffer(*buffer, srgb, proPhoto));
    EXPECT_EQ(buffer->bufferProfile(), proPhoto);
    for (size_t row = 0; row < 2; ++row)
        for (size_t i = 0; i < kColours.size(); ++i) {
            const Vec expected = expectedLinearProPhoto(kColours[i]);
            const float* p = buffer->bufferFloatForRow(row, i);
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(p[c], expected[c], 3e-3) << "colour " << i << " channel " << c;
            EXPECT_FLOAT_EQ(p[3], 0.25f + 0.5f * float(row)); // alpha is carried over
        }
}

TEST(ColorMatchTransform, SixteenBitBuffersRoundTripThroughAnotherSpace) {
    auto& manager = ProfileManager::sharedManager();
    auto proPhoto = manager.getProPhotoGamma1_D65Profile(), rec709 = manager.getRec709Gamma1Profile();
    // Three pixels of four 16-bit channels; the last value, 7, is the third pixel's alpha.
    auto buffer = ImageBufferU16::create(3, 1);
    const uint16_t original[12] = {30000, 20000, 10000, 65535, 1000, 40000,
                                   30000, 12345, 5000,  5000,  5000, 7};
    std::copy(std::begin(original), std::end(original), buffer->bufferU16ForRow(0));
    // Rec. 709 lies inside ProPhoto, so nothing clips on the way.
    ASSERT_TRUE(ColorMatchTransform::convertBuffer(*buffer, rec709, proPhoto));
    // The first conversion must really change the pixels, or the round trip would prove nothing.
    EXPECT_NE(buffer->bufferU16ForRow(0)[0], original[0]);
    EXPECT_EQ(buffer->bufferU16ForRow(0)[11], 7);
    ASSERT_TRUE(ColorMatchTransform::convertBuffer(*buffer, proPhoto, rec709));
    for (int i = 0; i < 12; ++i)
        EXPECT_NEAR(buffer->bufferU16ForRow(0)[i], original[i], 80) << i;
}

TEST(ColorMatchTransform, SameProfileLeavesPixelsAndSetsTheProfile) {
    auto proPhoto = ProfileManager::sharedManager().getProPhotoProfile();
    auto buffer = floatBuffer(kColours);
    auto copy = ImageBufferF32::createWithCopyFrom(*buffer);
    // With the same source and destination profile, pixels and alpha equal the copy exactly, yet
    // the buffer is still tagged.
    ASSERT_TRUE(ColorMatchTransform::convertBuffer(*buffer, proPhoto, proPhoto));
    EXPECT_EQ(buffer->bufferProfile(), proPhoto);
    for (size_t i = 0; i < kColours.size(); ++i)
        for (int c = 0; c < 4; ++c)
            EXPECT_FLOAT_EQ(buffer->bufferFloatForRow(0, i)[c], copy->bufferFloatForRow(0, i)[c]);
}

TEST(ColorMatchTransform, CropConvertsOnlyItsOwnPixels) {
    auto& manager = ProfileManager::sharedManager();
    auto buffer = floatBuffer(kColours);
    // The crop shares pixels with its parent. Converting it changes pixel 1 of row 0 in the
    // parent, while pixels 0 and 3 and all of row 1 keep their values.
    auto crop = buffer->croppedImageFromBuffer({1, 0, 2, 1});
    ASSERT_TRUE(crop);
    ASSERT_TRUE(ColorMatchTransform::convertBuffer(*crop, manager.getSRGBProfile(),
                                                   manager.getProPhotoGamma1Profile()));
    for (int c = 0; c < 3; ++c) {
        EXPECT_FLOAT_EQ(buffer->bufferFloatForRow(0, 0)[c], float(kColours[0][c]));
        EXPECT_NEAR(buffer->bufferFloatForRow(0, 1)[c], expectedLinearProPhoto(kColours[1])[c], 3e-3);
        EXPECT_FLOAT_EQ(buffer->bufferFloatForRow(0, 3)[c], float(kColours[3][c]));
        EXPECT_FLOAT_EQ(buffer->bufferFloatForRow(1, 1)[c], float(kColours[1][c]));
    }
}

TEST(ColorMatchTransform, ProfilesWithoutRGBDataLeaveTheBufferAlone) {
    auto& manager = ProfileManager::sharedManager();
    auto srgb = manager.getSRGBProfile();
    const std::pair<const char*, std::shared_ptr<ColorSyncProfileWrap>> sources[] = {
        {"automatic", ColorSyncProfileWrap::createAsAutoProfile()},
        {"Lab", ColorSyncProfileWrap::createWithLAB()},
        {"none", nullptr}};
    // An automatic profile, a Lab profile and no profile at all must each make the conversion
    // return false.
    for (const auto& [what, source] : sources) {
        SCOPED_TRACE(what);
        auto buffer = floatBuffer(kColours);
        buffer->setBufferProfile(source);
        EXPECT_FALSE(ColorMatchTransform::convertBuffer(*buffer, source, srgb));
        // After a failure the buffer keeps the profile it had and its pixels, such as red's 1.0 in
        // pixel 1.
        EXPECT_EQ(buffer->bufferProfile(), source);
        EXPECT_FLOAT_EQ(buffer->bufferFloatForRow(0, 1)[0], 1.0f);
    }
    // An input-only scanner profile cannot be converted into.
    auto buffer = floatBuffer(kColours);
    EXPECT_FALSE(ColorMatchTransform::convertBuffer(*buffer, srgb, manager.getTarnwell2eProfile()));
}

} // namespace

namespace {

TEST(ColorMatchTransform, CachedTransformsAreSharedByProfileBytes) {
    auto& manager = ProfileManager::sharedManager();
    auto working = manager.getProPhotoGamma1_D65Profile(), srgb = manager.getSRGBProfile();
    using Depth = ColorMatchTransform::Depth;
    // The first request builds a Float32 transform from the working space to sRGB.
    auto first = ColorMatchTransform::cached(*working, *srgb, Depth::Float32);
    ASSERT_TRUE(first);
    // Another object with the same bytes finds the same transform.
    auto bytes = srgb->csRef();
    // A second profile object built from the same bytes is a different object, so getting the same
    // transform shows the cache matches on content.
    auto sameBytes = ColorSyncProfileWrap::createWithBuffer(bytes->data(), uint32_t(bytes->size()));
    EXPECT_EQ(ColorMatchTransform::cached(*working, *sameBytes, Depth::Float32), first);
    // Depth and direction both count: 16-bit output, or sRGB to the working space, gives a
    // different transform.
    EXPECT_NE(ColorMatchTransform::cached(*working, *srgb, Depth::UInt16), first);
    EXPECT_NE(ColorMatchTransform::cached(*srgb, *working, Depth::Float32), first);
    // A Lab source yields no transform at all.
    EXPECT_FALSE(ColorMatchTransform::cached(*ColorSyncProfileWrap::createWithLAB(), *srgb, Depth::Float32));
}

} // namespace

namespace {

// Every grey level of the working space, at both depths: the rendered image is monochrome,
// and its exports and display tiles must stay exactly so in every output space.
TEST(ColorMatchTransform, GreysStayExactlyGreyInEveryOutputSpace) {
    auto& manager = ProfileManager::sharedManager();
    auto working = manager.getProPhotoGamma1_D65Profile();
    // A profile built from raw test bytes joins the manager's profiles as one more output.
    const std::vector<uint8_t> lutBytes = icctest::matrixShaperWithLut();
    const std::pair<const char*, std::shared_ptr<ColorSyncProfileWrap>> outputs[] = {
        {"sRGB", manager.getSRGBProfile()},
        {"linear ProPhoto", manager.getProPhotoGamma1Profile()},
        {"linear Rec. 709", manager.getRec709Gamma1Profile()},
        {"ProPhoto 1.8", manager.getProPhotoProfile()},
        {"converted by Little CMS",
         ColorSyncProfileWrap::createWithBuffer(lutBytes.data(), uint32_t(lutBytes.size()))},
    };
    for (const auto& [name, output] : outputs) {
        SCOPED_TRACE(name);
        for (auto depth : {ColorMatchTransform::Depth::UInt16, ColorMatchTransform::Depth::Float32}) {
            const bool isFloat = depth == ColorMatchTransform::Depth::Float32;
            // Each output and depth gets a freshly created transform, not one taken from the
            // cache.
            auto transform = ColorMatchTransform::create(*working, *output, depth);
            ASSERT_TRUE(transform);
            // The float case adds four greys above white, 1.75, 2.5, 3.25 and 4.0, to cover
            // over-range values; the 16-bit case stops at 65535.
            const size_t levels = 65536 + (isFloat ? 4 : 0);
            std::vector<uint16_t> words(levels * 4);
            std::vector<float> floats(levels * 4);
            for (size_t i = 0; i < levels; ++i) {
                // Levels 0 to 65535 map onto 0 to 1, and above that each step adds 0.75.
                const float f = i < 65536 ? float(i) / 65535.0f : 1.0f + float(i - 65535) * 0.75f;
                for (int c = 0; c < 3; ++c)
                    words[i * 4 + c] = uint16_t(std::min<size_t>(i, 65535)), floats[i * 4 + c] = f;
                words[i * 4 + 3] = 65535, floats[i * 4 + 3] = 1.0f;
            }
            uint8_t* first = isFloat ? reinterpret_cast<uint8_t*>(floats.data())
                                     : reinterpret_cast<uint8_t*>(words.data());
            // All levels go through as one row; the row length in bytes is 4 channels times 4
            // bytes for float or 2 for 16-bit.
            transform->convert(first, levels, 1, levels * 4 * (isFloat ? 4 : 2));
            size_t off = 0;
            double worst = 0;
            for (size_t i = 0; i < levels; ++i) {
                const double r = isFloat ? floats[i * 4] : words[i * 4],
                             g = isFloat ? floats[i * 4 + 1] : words[i * 4 + 1],
                             b = isFloat ? floats[i * 4 + 2] : words[i * 4 + 2];
                // Equality is exact, so any difference between channels, however small, counts as
                // off-grey.
                if (r != g || g != b) ++off;
                // The worst channel spread is used only in the failure message.
                worst = std::max({worst, std::fabs(r - g), std::fabs(g - b)});
            }
            // On failure the message also reports the converted white and whether the transform
            // took the matrix-shaper path.
            EXPECT_EQ(off, 0u) << (isFloat ? "float" : "16-bit") << " worst " << worst << " white "
                               << (isFloat ? floats[65535 * 4 + 1] : words[65535 * 4 + 1]) << " shortcut "
                               << transform->usesMatrixShaper();
        }
    }
}

} // namespace
