// The Photo CD wrapper's images: parse failures as errors, the browser's thumbnail, the
// colour-matched full image, the level the preference picks and the 64Base status.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <type_traits>
#include <vector>

#include "color/ProfileManager.h"
#include "tests/photocd/wrapper/PhotoCdImageWrapperFixture.h"
#include "tests/support/Samples.h"
#include "tiling/DemosaicedRenderings.h"
#include "tiling/ImageBufferU16.h"

using namespace pcdwrap;

// No engine stage may take its four-sample rows for demosaiced RGB.
static_assert(!std::is_base_of_v<DemosaicedRenderings, PhotoCdImageWrapper>);

namespace {

// RGBA rows of a real decode of the pack, as the wrapper should hand them on unmatched.
std::vector<uint16_t> directThumbnail(const std::filesystem::path& pack, int& width, int& height) {
    // Decodes the pack straight through the decoder with interpolation 1 and colour mode 0, giving
    // the reference the wrapper's thumbnail must equal. Any parse, build or read failure returns
    // an empty vector, which the caller asserts against.
    pcdDecode decoder;
    decoder.setInterpolation(1);
    decoder.setColorMode(0);
    if (!decoder.parseFile(pack.string(), "", 0) || !decoder.buildHigherLevels()) return {};
    width = decoder.width();
    height = decoder.height();
    // Sized in size_t so width × height × 4 is not computed in int.
    std::vector<uint16_t> rgba(size_t(width) * height * 4);
    uint16_t* p = rgba.data();
    // The four channel pointers start one sample apart and share a stride of 4, so the decoder
    // writes interleaved RGBA into the one buffer.
    if (!decoder.read16BitImage(p, p + 1, p + 2, p + 3, 4)) return {};
    return rgba;
}

// Collects width × 4 samples from each row through bufferU16ForRow, so the comparison sees only
// pixels and does not depend on how the buffer lays out its rows.
std::vector<uint16_t> rowsOf(const ImageBufferU16& image) {
    std::vector<uint16_t> out;
    for (size_t row = 0; row < image.imageHeight(); ++row) {
        const uint16_t* p = image.bufferU16ForRow(row);
        out.insert(out.end(), p, p + size_t(image.imageWidth()) * 4);
    }
    return out;
}

// Compares the shared colour-space pointers for identity, not their contents, and a null space
// never matches.
bool sameSpace(const std::shared_ptr<const platform::ColorSpace>& space,
               const ProfileManager::Profile& profile) {
    return space && space == profile->cgColorSpace();
}

} // namespace

TEST_F(PhotoCdImageWrapperTest, RealHeaderOnlyFileFailsCleanlyForTheBrowserFallback) {
    LV_REQUIRE_SAMPLE("PhotoCD.pcd");
    // The real sample holds only a header, so parsing fails and every accessor must report that
    // rather than return an image.
    PhotoCdImageWrapper wrapper(testsupport::samplePath("PhotoCD.pcd"), "uuid", true);
    EXPECT_FALSE(wrapper.preProcess());
    ASSERT_TRUE(wrapper.error());
    EXPECT_EQ(wrapper.error()->domain, "RawOpenErrorDomain");
    EXPECT_EQ(wrapper.error()->code, -15);
    EXPECT_EQ(wrapper.error()->failureReason, "PCD file is too small to be valid");
    EXPECT_EQ(wrapper.getImageRep(nullptr), nullptr);
    EXPECT_EQ(wrapper.getParameters()->at("status"), platform::Value("PCD file is too small to be valid"));
    EXPECT_FALSE(wrapper.metaData());
}

TEST_F(PhotoCdImageWrapperTest, EveryParseFailureIsAnError) {
    const auto missing = disc() / "IMAGES" / "NONE.PCD";
    // 8192 bytes of 'x' get past the size check, since their text is not the too-small one, but
    // they are not a pack.
    const auto notPack = testsupport::writeFile(disc(), "TEXT.PCD", std::vector<uint8_t>(8192, 'x'));
    struct Case {
        std::filesystem::path file;
        bool silent;
        const char* text;
    } cases[] = {
        {missing, false, "Could not open PCD file - may be a file permissions problem"},
        {notPack, false, "That is not a valid PCD file"},
        {writePack(patternedPack()), true, "Could not parse Photo CD file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Script script;
        // With parseFailsSilently, the parse of a real pack fails and the wrapper's own generic
        // text is expected.
        script.parseFailsSilently = c.silent;
        ScriptedWrapper wrapper(c.file, false, script);
        EXPECT_FALSE(wrapper.preProcess());
        EXPECT_FALSE(wrapper.preProcess()); // the first answer stands
        // Parsed once although preProcess ran twice, so a failure is kept rather than retried.
        EXPECT_EQ(script.parses, 1);
        ASSERT_TRUE(wrapper.error());
        EXPECT_EQ(wrapper.error()->code, -15);
        EXPECT_EQ(wrapper.error()->failureReason, c.text);
        EXPECT_EQ(wrapper.getParameters()->at("status"), platform::Value(c.text));
        EXPECT_EQ(wrapper.masterImageBytes(), nullptr);
        EXPECT_EQ(wrapper.getImageTable(nullptr), nullptr);
        // No read reaches the decoder after a failed parse.
        EXPECT_EQ(script.reads, 0);
    }
}

TEST_F(PhotoCdImageWrapperTest, ThumbnailIsTheSmallestLevelOpaqueAndUnmatched) {
    defaults().setInteger(9, "ResolutionSelect"); // thumbnails ignore it
    for (int rotation : {0, 1}) {
        SCOPED_TRACE(rotation);
        const auto pack = writePack(patternedPack(rotation));
        int width = 0, height = 0;
        const std::vector<uint16_t> expected = directThumbnail(pack, width, height);
        ASSERT_FALSE(expected.empty());
        // Rotation 1 gives a width of 128 instead of 192.
        EXPECT_EQ(width, rotation ? 128 : 192);

        PhotoCdImageWrapper wrapper(pack, "uuid", true);
        auto rep = wrapper.getImageRep(nullptr);
        ASSERT_TRUE(rep);
        // Thumbnails leave the extension status at 0.
        EXPECT_EQ(wrapper.ipeStatus(), 0u);
        EXPECT_EQ(rep->width(), size_t(width));
        EXPECT_EQ(rep->height(), size_t(height));
        EXPECT_EQ(rep->bitsPerComponent(), 16u);
        // Four 16-bit channels per pixel give 64 bits and, with no row padding, width × 8 bytes
        // per row.
        EXPECT_EQ(rep->bitsPerPixel(), 64u);
        EXPECT_EQ(rep->bytesPerRow(), size_t(width) * 8);
        EXPECT_TRUE(sameSpace(rep->colorSpace(), ProfileManager::sharedManager().getSRGBProfile()));
        std::vector<uint16_t> got(expected.size());
        ASSERT_EQ(rep->dataLength(), got.size() * 2);
        std::memcpy(got.data(), rep->data(), rep->dataLength());
        EXPECT_EQ(got, expected);
        // Alpha is full on the first and last pixel, so the thumbnail is opaque.
        EXPECT_EQ(got[3], 65535);
        EXPECT_EQ(got.back(), 65535);
        // The browser's image is a copy: the wrapper's buffer keeps the scanner profile.
        EXPECT_NE(static_cast<const void*>(rep->data()), wrapper.theImage()->bufferU16ForRow(0));
        EXPECT_EQ(wrapper.theImage()->bufferProfile(),
                  ProfileManager::sharedManager().getTarnwellXgProfile());
        // masterImageBytes stays null for a wrapper built with true as its third argument, even
        // after the thumbnail was decoded.
        EXPECT_EQ(wrapper.masterImageBytes(), nullptr);
    }
}

TEST_F(PhotoCdImageWrapperTest, ThumbnailTaggedWithTheGivenProfile) {
    PhotoCdImageWrapper wrapper(writePack(patternedPack()), "uuid", true);
    auto proPhoto = ProfileManager::sharedManager().getProPhotoProfile();
    auto rep = wrapper.getImageRep(proPhoto);
    ASSERT_TRUE(rep);
    EXPECT_TRUE(sameSpace(rep->colorSpace(), proPhoto));
}

TEST_F(PhotoCdImageWrapperTest, FullBaseImageIsMatchedIntoLinearProPhotoWithClearAlpha) {
    // 2 selects Base, 768 by 512.
    defaults().setInteger(2, "ResolutionSelect");
    testsupport::PhotoCdBuilder pack;
    pack.flatLevels(120); // neutral chroma
    PhotoCdImageWrapper wrapper(writePack(pack), "uuid", false);
    auto bytes = wrapper.masterImageBytes();
    ASSERT_TRUE(bytes);
    EXPECT_EQ(wrapper.imageWidth(), 768);
    EXPECT_EQ(wrapper.imageHeight(), 512);
    auto image = wrapper.theImage();
    // The returned bytes are the image buffer itself, not a copy.
    EXPECT_EQ(bytes.get(), image->bufferU16ForRow(0));
    EXPECT_EQ(image->bufferProfile(), wrapper.bufferProfile());
    EXPECT_EQ(wrapper.bufferProfile(), ProfileManager::sharedManager().getProPhotoGamma1_D65Profile());
    EXPECT_EQ(wrapper.genCIImage(nullptr), nullptr);

    // Checks the first pixel, the one at row 256 column 384, and the last pixel.
    for (size_t i : {size_t(0), size_t(768 * 256 + 384), size_t(768 * 512 - 1)}) {
        const uint16_t* p = bytes.get() + 4 * i;
        const int high = std::max({p[0], p[1], p[2]}), low = std::min({p[0], p[1], p[2]});
        // Every channel is well above black and the three lie within 1% of the largest, so neutral
        // input stays neutral after matching. Alpha is 0, not full.
        EXPECT_GT(low, 1000) << "pixel " << i;
        EXPECT_LE(high - low, high / 100) << "pixel " << i << ": " << p[0] << " " << p[1] << " " << p[2];
        EXPECT_EQ(p[3], 0) << "pixel " << i;
    }
}

TEST_F(PhotoCdImageWrapperTest, ResolutionPreferencePicksTheLevelAndChecksTheExtension) {
    const auto pack = writePack(patternedPack());
    const bool root = geteuid() == 0;
    struct Case {
        const char* what;
        int64_t select;
        int index; // 0 none, 1 readable, 2 unreadable
        int width;
        unsigned ipe;
    } cases[] = {
        {"below 1 is the smallest", -3, 0, 192, 0},
        {"Base/4", 1, 0, 384, 0},
        {"Base", 2, 0, 768, 0},
        {"64Base without extension", 9, 0, 768, 1},
        {"64Base with a readable index", 9, 1, 768, 3},
        {"64Base with an unreadable index", 9, 2, 768, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Root ignores the cleared permissions, so the unreadable case cannot be set up.
        if (c.index == 2 && root) continue; // root reads every file
        std::error_code ec;
        // Removes the previous case's extension tree; the error_code overload keeps a missing
        // directory from throwing.
        std::filesystem::remove_all(disc() / "IPE", ec);
        if (c.index) {
            testsupport::PcdExtensionLayer layer;
            layer.runs = {{1, 0}};
            const auto index = testsupport::writeFile(
                ipeIndex().parent_path(), "INFO.IC",
                testsupport::pcdExtensionIndex({layer}, {"IMAGE64.IC"}, {testsupport::defaultPcdCodes()}));
            // Clearing every permission leaves the index present but unreadable.
            if (c.index == 2) std::filesystem::permissions(index, std::filesystem::perms::none);
        }
        defaults().setInteger(c.select, "ResolutionSelect");
        PhotoCdImageWrapper wrapper(pack, "uuid", false);
        ASSERT_TRUE(wrapper.preProcess());
        // Selects of 2 and 9 both yield 768 with this pack. Only the extension status tells the
        // 64Base cases apart: 1 with no index, 2 unreadable, 3 readable.
        EXPECT_EQ(wrapper.imageWidth(), c.width);
        EXPECT_EQ(wrapper.ipeStatus(), c.ipe);
        EXPECT_EQ(wrapper.getParameters()->at("ipeStatus"), platform::Value(int64_t(c.ipe)));
    }
}

TEST_F(PhotoCdImageWrapperTest, ExtensionFoundOnADiscMountedWithLowerCaseNames) {
    defaults().setInteger(5, "ResolutionSelect");
    // Lower-case directory and file names must still be found, and the three-byte index is enough
    // for status 3.
    const auto pack = testsupport::writeFile(disc() / "images", "img0001.pcd", patternedPack().data());
    testsupport::writeFile(disc() / "ipe" / "img0001" / "64base", "info.ic", std::vector<uint8_t>{1, 2, 3});
    PhotoCdImageWrapper wrapper(pack, "uuid", false);
    ASSERT_TRUE(wrapper.preProcess());
    EXPECT_EQ(wrapper.ipeStatus(), 3u);
}

TEST_F(PhotoCdImageWrapperTest, FallbackToALowerLevelIsNoError) {
    defaults().setInteger(3, "ResolutionSelect");
    auto pack = patternedPack();
    pack.attributes(0, 1); // claims 4Base, whose data is missing
    PhotoCdImageWrapper wrapper(writePack(pack), "uuid", false);
    ASSERT_TRUE(wrapper.preProcess());
    // The wrapper falls back to Base at 768 wide and reports status Ok with no error. Only the
    // error string names the missing 4Base.
    EXPECT_EQ(wrapper.imageWidth(), 768);
    EXPECT_FALSE(wrapper.error());
    EXPECT_EQ(wrapper.getParameters()->at("status"), platform::Value("Ok"));
    ASSERT_TRUE(wrapper.getErrorString());
    EXPECT_NE(wrapper.getErrorString()->find("4Base"), std::string::npos) << *wrapper.getErrorString();
    EXPECT_TRUE(wrapper.masterImageBytes());
}

TEST_F(PhotoCdImageWrapperTest, FailedLevelBuildStopsBeforeAnyRead) {
    defaults().setInteger(2, "ResolutionSelect");
    Script script;
    script.buildFailure = "Memory allocation error";
    ScriptedWrapper wrapper(writePack(patternedPack()), false, script);
    // The second call must not build again: one build, no reads, and the same failure text in the
    // error and in the status parameter.
    EXPECT_EQ(wrapper.masterImageBytes(), nullptr);
    EXPECT_EQ(wrapper.masterImageBytes(), nullptr);
    EXPECT_EQ(wrapper.getImageTable(nullptr), nullptr);
    EXPECT_EQ(script.builds, 1);
    EXPECT_EQ(script.reads, 0);
    EXPECT_EQ(wrapper.theImage(), nullptr);
    ASSERT_TRUE(wrapper.error());
    EXPECT_EQ(wrapper.error()->code, -15);
    EXPECT_EQ(wrapper.error()->failureReason, "Memory allocation error");
    EXPECT_EQ(wrapper.getParameters()->at("status"), platform::Value("Memory allocation error"));
}

TEST_F(PhotoCdImageWrapperTest, NewScannerProfileConvertsAgainWithoutParsingAgain) {
    Script script;
    ScriptedWrapper wrapper(writePack(patternedPack()), true, script);
    ProfileManager& profiles = ProfileManager::sharedManager();
    ASSERT_TRUE(wrapper.getImageRep(nullptr));
    auto first = wrapper.theImage();
    ASSERT_TRUE(wrapper.getImageRep(nullptr));
    EXPECT_EQ(wrapper.theImage(), first); // nothing changed: no new conversion
    EXPECT_EQ(script.reads, 1);

    // A new scanner profile drops the converted image. The next request reads and converts again
    // but parses and builds only once.
    wrapper.setScannerProfile(profiles.getTarnwell2eProfile());
    EXPECT_EQ(wrapper.theImage(), nullptr);
    ASSERT_TRUE(wrapper.getImageRep(nullptr));
    EXPECT_EQ(wrapper.theImage()->bufferProfile(), profiles.getTarnwell2eProfile());
    EXPECT_EQ(script.reads, 2);
    EXPECT_EQ(script.parses, 1);
    EXPECT_EQ(script.builds, 1);
    EXPECT_EQ(first->imageWidth(), 192); // the old image stays whole for whoever holds it
}

TEST_F(PhotoCdImageWrapperTest, ImageTableIsFloatProPhoto) {
    defaults().setInteger(2, "ResolutionSelect");
    testsupport::PhotoCdBuilder pack;
    pack.flatLevels(120);
    PhotoCdImageWrapper wrapper(writePack(pack), "uuid", false);
    ProfileManager& profiles = ProfileManager::sharedManager();
    auto held = wrapper.masterImageBytes();
    ASSERT_TRUE(held);
    const std::vector<uint16_t> matched = rowsOf(*wrapper.theImage());
    // Both no profile and sRGB as the given profile must yield a float table tagged ProPhoto.
    for (const ProfileManager::Profile& given : {ProfileManager::Profile(), profiles.getSRGBProfile()}) {
        SCOPED_TRACE(given ? "sRGB" : "no profile");
        auto table = wrapper.getImageTable(given);
        ASSERT_TRUE(table);
        EXPECT_EQ(table->width(), 768u);
        EXPECT_EQ(table->height(), 512u);
        EXPECT_EQ(table->bitsPerComponent(), 32u);
        EXPECT_TRUE(table->bitmapInfo() & platform::bitmap_info::kFloatComponents);
        EXPECT_TRUE(sameSpace(table->colorSpace(), profiles.getProPhotoProfile()));
        // Row 100 is reached in bytes through bytesPerRow, then pixel 300 is reached as four
        // floats.
        const float* p = reinterpret_cast<const float*>(table->data() + 100 * table->bytesPerRow()) + 4 * 300;
        EXPECT_GT(p[1], 0.05f);
        // Neutral input gives three near-equal channels and an alpha of exactly 1.
        EXPECT_NEAR(p[0], p[1], 0.01f);
        EXPECT_NEAR(p[2], p[1], 0.01f);
        EXPECT_FLOAT_EQ(p[3], 1.0f);
    }
    // The table left the decoder in another colour mode: the image is converted again, from
    // the scanner profile (not matched twice), into a new buffer beside the one still held.
    auto again = wrapper.masterImageBytes();
    ASSERT_TRUE(again);
    EXPECT_NE(again, held);
    EXPECT_EQ(wrapper.theImage()->bufferProfile(), wrapper.bufferProfile());
    EXPECT_EQ(rowsOf(*wrapper.theImage()), matched);
    // The held buffer is untouched by the new conversion and still equals the first result.
    EXPECT_EQ(std::vector<uint16_t>(held.get(), held.get() + matched.size()), matched);
}
