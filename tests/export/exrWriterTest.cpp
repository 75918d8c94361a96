/*
 * Tests exrWriter by building a writer for an image size, setting its options, and either
 * inspecting header() directly or writing a float RGBA buffer into a TempFolder and reading the
 * file back with readExr. The checks cover how metadata keys map onto OpenEXR header attributes,
 * the preview image drawn from the pixels, and the chromaticities and alpha switches. They also
 * cover which sizes and buffers are refused, and how failed writes leave the target folder.
 * Options changed between two write calls on one writer must take effect in the second file, and
 * failures are reported through the optional platform::Error argument.
 */
#include "export/exrWriter.h"

#include "export/ExrOutputStream.h"
#include "tests/support/Unprivileged.h"

#include "ExrTestFiles.h"

#include <Imath/half.h>
#include <ImfChromaticitiesAttribute.h>
#include <ImfFloatAttribute.h>
#include <ImfOutputFile.h>
#include <ImfPreviewImage.h>
#include <ImfStringAttribute.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstring>
#include <optional>
#include <sys/resource.h>
#include <vector>

using namespace exrtest;

namespace {

// Returns a pointer into the header's own attribute, valid only while the header lives, or null
// when the name is absent or holds an attribute of another type.
const std::string* stringAttribute(const Imf::Header& h, const char* name) {
    auto* a = h.findTypedAttribute<Imf::StringAttribute>(name);
    return a ? &a->value() : nullptr;
}

const float* floatAttribute(const Imf::Header& h, const char* name) {
    auto* a = h.findTypedAttribute<Imf::FloatAttribute>(name);
    return a ? &a->value() : nullptr;
}

// Counts every attribute by walking the header, so a test can see that a call added nothing at
// all.
size_t attributeCount(const Imf::Header& h) {
    size_t n = 0;
    for (auto it = h.begin(); it != h.end(); ++it)
        ++n;
    return n;
}

} // namespace

// Each case passes the value in text, integer and real form, and the expectation shows which form
// the writer reads. ISO gets 800 and 799.9 and must give 800, so the integer is used. Subject
// distance gets 3 and 3.5 and must give 3.5, so the real is used. Shutter speed 7 becomes 2^-7 =
// 1/128 s, and aperture 5 becomes 2^(5/2) = sqrt(32). Both date keys land in capDate.
TEST(exrWriter, MetadataCodesSetTheirAttributes) {
    struct Case {
        MetadataKey code;
        const char* text;
        int32_t integer;
        double real;
        const char* attribute;
        std::string expectedText; // for string attributes
        float expectedFloat;      // for float attributes
    } cases[] = {
        {MetadataKey::TIFFMake, "Acme", 0, 0, "make", "Acme", 0},
        {MetadataKey::TIFFModel, "X1", 0, 0, "model", "X1", 0},
        {MetadataKey::TIFFSoftware, "fw 2", 0, 0, "software", "fw 2", 0},
        {MetadataKey::TIFFDateTime, "2024:05:06 07:08:09", 0, 0, "capDate", "2024:05:06 07:08:09", 0},
        {MetadataKey::ExifDateTimeDigitized, "2024:01:02 03:04:05", 0, 0, "capDate", "2024:01:02 03:04:05",
         0},
        {MetadataKey::TIFFCopyright, "(c) Me", 0, 0, "owner", "(c) Me", 0},
        {MetadataKey::ExifUserComment, "hello", 0, 0, "comments", "hello", 0},
        {MetadataKey::ExifAuxLensModel, "50mm", 0, 0, "lensModel", "50mm", 0},
        {MetadataKey::ExifExposureTime, "0.004", 0, 0.004, "expTime", "", 0.004f},
        {MetadataKey::ExifISOSpeedRatings, "800", 800, 799.9, "isoSpeed", "", 800.0f},
        {MetadataKey::ExifShutterSpeedValue, "7", 7, 7.0, "expTime", "", 1.0f / 128},
        {MetadataKey::ExifApertureValue, "5", 5, 5.0, "aperture", "", std::sqrt(32.0f)},
        {MetadataKey::ExifSubjectDistance, "3.5", 3, 3.5, "focus", "", 3.5f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.attribute);
        // A fresh writer per case, so an attribute left by an earlier case cannot satisfy a later
        // check.
        exrWriter writer(16, 16);
        writer.setMetadata(c.code, c.text, c.integer, c.real);
        // An empty expectedText selects the float check, so string cases must never expect an
        // empty string.
        if (!c.expectedText.empty()) {
            ASSERT_NE(stringAttribute(writer.header(), c.attribute), nullptr);
            EXPECT_EQ(*stringAttribute(writer.header(), c.attribute), c.expectedText);
        } else {
            ASSERT_NE(floatAttribute(writer.header(), c.attribute), nullptr);
            EXPECT_FLOAT_EQ(*floatAttribute(writer.header(), c.attribute), c.expectedFloat);
        }
    }
}

TEST(exrWriter, OtherCodesSetNothing) {
    exrWriter writer(16, 16);
    size_t before = attributeCount(writer.header());
    // Keys that have a named meaning but no attribute, such as the original date and the f-number,
    // and two raw numeric codes, must all leave the header as it was.
    for (auto code :
         {MetadataKey::ExifDateTimeOriginal, MetadataKey::TIFFCompression, MetadataKey::ExifFNumber,
          MetadataKey::ExifAuxOwnerName, MetadataKey(60), MetadataKey(200)})
        writer.setMetadata(code, "text", 1, 1.0);
    EXPECT_EQ(attributeCount(writer.header()), before);
}

TEST(exrWriter, ArtistOnlyReplacesAnOwnerAlreadyThere) {
    exrWriter artistOnly(16, 16);
    artistOnly.setMetadata(MetadataKey::TIFFArtist, "Artist", 0, 0);
    EXPECT_EQ(stringAttribute(artistOnly.header(), "owner"), nullptr);

    exrWriter copyrightFirst(16, 16);
    copyrightFirst.setMetadata(MetadataKey::TIFFCopyright, "Copyright", 0, 0);
    copyrightFirst.setMetadata(MetadataKey::TIFFArtist, "Artist", 0, 0);
    EXPECT_EQ(*stringAttribute(copyrightFirst.header(), "owner"), "Artist");

    exrWriter artistFirst(16, 16);
    artistFirst.setMetadata(MetadataKey::TIFFArtist, "Artist", 0, 0);
    artistFirst.setMetadata(MetadataKey::TIFFCopyright, "Copyright", 0, 0);
    EXPECT_EQ(*stringAttribute(artistFirst.header(), "owner"), "Copyright");
}

// The preview is the image size divided by eight, rounded down: 17 x 9 gives 2 x 1, sampled at x =
// 0 and x = 8 of row 0. Alpha is clamped, so 0.5 gives 128 and 2.0 gives 255. Colour goes through
// the curve, so 0.18 gives 84 and 1.0 gives 184. 1000 clamps to 255, and both a negative value and
// NaN give 0.
TEST(exrWriter, PreviewTakesEveryEighthPixelThroughAGammaCurve) {
    TempFolder folder;
    const int width = 17, height = 9; // a 2 x 1 preview
    // Every pixel the preview should skip is left at 100, so sampling the wrong pixel shows up as
    // a bright value.
    std::vector<float> px(size_t(width) * height * 4, 100.0f);
    auto set = [&](int x, int y, std::array<float, 4> v) {
        // Pixels are interleaved RGBA, four floats per pixel, row by row.
        std::copy(v.begin(), v.end(), &px[(y * width + x) * 4]);
    };
    set(0, 0, {0.18f, 1.0f, -0.5f, 0.5f});
    set(8, 0, {NAN, 1000.0f, 0.0f, 2.0f});
    set(16, 8, {0, 0, 0, 0}); // beyond the preview's reach

    exrWriter writer(width, height);
    platform::Error error;
    ASSERT_TRUE(writer.write(px.data(), (folder / "p.exr").c_str(), &error)) << error.failureReason;
    ExrFile file = readExr(folder / "p.exr");
    const Imf::PreviewImage& preview = file.header.previewImage();
    ASSERT_EQ(preview.width(), 2u);
    ASSERT_EQ(preview.height(), 1u);
    const Imf::PreviewRgba& a = preview.pixel(0, 0);
    const Imf::PreviewRgba& b = preview.pixel(1, 0);
    EXPECT_EQ((std::array<int, 4>{a.r, a.g, a.b, a.a}), (std::array<int, 4>{84, 184, 0, 128}));
    EXPECT_EQ((std::array<int, 4>{b.r, b.g, b.b, b.a}), (std::array<int, 4>{0, 255, 0, 255}));
}

TEST(exrWriter, ImagesBelowEightPixelsGetAnEmptyPreview) {
    TempFolder folder;
    struct Case {
        int width, height;
        unsigned previewWidth, previewHeight;
    } cases[] = {{7, 20, 0, 2}, {20, 7, 2, 0}, {1, 1, 0, 0}, {8, 8, 1, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        auto px = testImage(c.width, c.height);
        exrWriter writer(c.width, c.height);
        platform::Error error;
        ASSERT_TRUE(writer.write(px.data(), (folder / "small.exr").c_str(), &error)) << error.failureReason;
        ExrFile file = readExr(folder / "small.exr");
        ASSERT_TRUE(file.header.hasPreviewImage());
        EXPECT_EQ(file.header.previewImage().width(), c.previewWidth);
        EXPECT_EQ(file.header.previewImage().height(), c.previewHeight);
        EXPECT_EQ(file.rgba, px);
    }
}

TEST(exrWriter, ChromaticitiesOnlyWhileSwitchedOn) {
    TempFolder folder;
    auto px = testImage(16, 16);
    exrWriter writer(16, 16);
    writer.setWriteChromaticities(true);
    ASSERT_TRUE(writer.write(px.data(), (folder / "with.exr").c_str()));
    ExrFile with = readExr(folder / "with.exr");
    auto* c = with.header.findTypedAttribute<Imf::ChromaticitiesAttribute>("chromaticities");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->value().red, Imath::V2f(0.7347f, 0.2653f));
    EXPECT_EQ(c->value().green, Imath::V2f(0.1596f, 0.8404f));
    EXPECT_EQ(c->value().blue, Imath::V2f(0.0366f, 0.0001f));
    EXPECT_EQ(c->value().white, Imath::V2f(0.34567f, 0.3585f));

    // Switching the option off on the same writer must drop the attribute from the next file.
    writer.setWriteChromaticities(false);
    ASSERT_TRUE(writer.write(px.data(), (folder / "without.exr").c_str()));
    EXPECT_EQ(readExr(folder / "without.exr")
                  .header.findTypedAttribute<Imf::ChromaticitiesAttribute>("chromaticities"),
              nullptr);
}

TEST(exrWriter, AlphaOfAnEarlierWriteDoesNotOutliveOmitAlpha) {
    TempFolder folder;
    auto px = testImage(16, 16);
    exrWriter writer(16, 16);
    ASSERT_TRUE(writer.write(px.data(), (folder / "rgba.exr").c_str()));
    // The first write had an alpha channel, so the second file's header must not keep the A
    // channel from it.
    writer.setOmitAlpha(true);
    ASSERT_TRUE(writer.write(px.data(), (folder / "rgb.exr").c_str()));
    EXPECT_EQ(readExr(folder / "rgb.exr").header.channels().findChannel("A"), nullptr);
}

TEST(exrWriter, RejectsSizesAndBuffersItCannotWrite) {
    TempFolder folder;
    std::vector<float> px(64, 0.5f);
    struct Case {
        int width, height;
        const float* buffer;
    } cases[] = {{0, 4, px.data()},
                 {4, 0, px.data()},
                 {-4, 4, px.data()},
                 {INT_MIN, INT_MIN, px.data()},
                 {INT_MAX, INT_MAX, px.data()},
                 {4, 4, nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        exrWriter writer(c.width, c.height);
        platform::Error error;
        EXPECT_FALSE(writer.write(c.buffer, (folder / "bad.exr").c_str(), &error));
        EXPECT_EQ(error.domain, exporting::errors::Domain);
        EXPECT_NE(error.failureReason, "");
        EXPECT_TRUE(folder.entries().empty());
    }
}

TEST(exrWriter, AFailedWriteLeavesTheOldFileAndNoTemporaryFile) {
    TempFolder folder;
    // The existing file holds "old", so the test can tell whether the failed write touched it.
    std::ofstream(folder / "photo.exr") << "old";
    // Noise does not compress: the file outgrows the size limit while the pixels go out.
    std::vector<float> px(size_t(256) * 256 * 4);
    // A linear congruential generator whose top 24 bits, divided by 2^24, give noise in [0, 1).
    uint32_t seed = 1;
    for (float& v : px)
        v = float((seed = seed * 1664525u + 1013904223u) >> 8) / float(1 << 24);

    rlimit previous{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
    rlimit small = previous;
    // A 64 KiB file size limit. SIGXFSZ is ignored so that passing the limit fails the write with
    // EFBIG, whose text is "File too large", instead of killing the process.
    small.rlim_cur = 64 * 1024;
    auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    exrWriter writer(256, 256);
    writer.setFloatPixels(true);
    platform::Error error;
    const bool written = writer.write(px.data(), (folder / "photo.exr").c_str(), &error);
    // The limit and the handler are restored before any expectation, so later tests run without
    // them.
    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_FALSE(written);
    EXPECT_NE(error.failureReason.find("File too large"), std::string::npos) << error.failureReason;
    // The old file must be untouched and the only entry, so the temporary file was removed after
    // the failure.
    EXPECT_EQ(readText(folder / "photo.exr"), "old");
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"photo.exr"});
}

// A file the user may not write is kept, as the TIFF and DNG writers keep it: the folder
// would take a rename over it, but the user made the file read-only.
TEST(exrWriter, AReadOnlyFileIsKept) {
    TempFolder folder;
    const fs::path kept = folder / "kept.exr";
    std::ofstream(kept) << "old";
    // The file is read-only for everyone while the folder stays writable, so only the file's own
    // permission can stop the replacement.
    fs::permissions(kept, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    // Runs as a user without privileges, because a privileged user is not stopped by file
    // permissions. The lambda gives true only if commit throws exactly "Cannot replace <path>: "
    // followed by the EACCES text. An empty result means no such user was available.
    const std::optional<bool> refused = testsupport::runUnprivileged(folder.path(), [&] {
        try {
            ExrOutputStream stream(kept);
            stream.write("new", 3);
            stream.commit();
            return false;
        } catch (const std::exception& e) {
            return std::string(e.what()) == "Cannot replace " + kept.string() + ": " + std::strerror(EACCES);
        }
    });
    if (!refused) GTEST_SKIP() << "no user without privileges to run as";
    EXPECT_TRUE(*refused);
    EXPECT_EQ(readText(kept), "old");
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"kept.exr"});
}

TEST(exrWriter, UnwritablePlacesFailWithACappedMessage) {
    TempFolder folder;
    auto px = testImage(8, 8);
    exrWriter writer(8, 8);

    // The write must fail and the folder must survive with no temporary file beside it.
    fs::create_directory(folder / "taken.exr"); // a folder cannot be replaced by a file
    EXPECT_FALSE(writer.write(px.data(), (folder / "taken.exr").c_str()));
    EXPECT_TRUE(fs::is_directory(folder / "taken.exr"));
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"taken.exr"});

    std::string deep = (folder / "missing").string();
    // Builds a path of at least 900 characters through folders that do not exist, so creating the
    // temporary file fails. The reason must still be cut to exactly 767 characters and start with
    // its fixed prefix.
    while (deep.size() < 900)
        deep += "/missing-folder";
    platform::Error error;
    EXPECT_FALSE(writer.write(px.data(), (deep + "/x.exr").c_str(), &error));
    EXPECT_EQ(error.failureReason.size(), 767u);
    EXPECT_EQ(error.failureReason.rfind("Cannot create a temporary file for", 0), 0u);
}

// The file is written in bands by the library's workers: it must be the very file one thread
// writes from the whole image at once, whatever the band and chunk boundaries.
TEST(exrWriter, FileIsTheOneAWholeImageWriteMakesOnOneThread) {
    TempFolder folder;
    struct Case {
        int width, height;
        bool floats, omitAlpha;
    } cases[] = {{37, 1100, false, false}, // three bands, the last short and off the 16-row chunks
                 {5, 512, false, true},    // exactly one band
                 {3, 1, false, false},
                 {19, 700, true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        // Samples that round in half precision, a few beyond its range, and a NaN.
        std::vector<float> px(size_t(c.width) * size_t(c.height) * 4);
        for (size_t i = 0; i < px.size(); ++i)
            px[i] = float(std::sin(double(i) * 0.37) * (i % 97 == 0 ? 1e6 : 3.0));
        px[px.size() / 2] = NAN;
        exrWriter writer(c.width, c.height);
        writer.setFloatPixels(c.floats);
        writer.setOmitAlpha(c.omitAlpha);
        const fs::path path = folder / "bands.exr";
        ASSERT_TRUE(writer.write(px.data(), path.c_str()));

        const fs::path whole = folder / "whole.exr";
        {
            // The reference file uses the writer's own header and 0 worker threads, so it is
            // written on the calling thread.
            Imf::OutputFile file(whole.c_str(), writer.header(), 0);
            // Half samples are converted from the same floats, matching what the writer stores
            // when float pixels are off.
            std::vector<half> halves(px.begin(), px.end());
            char* base =
                c.floats ? reinterpret_cast<char*>(px.data()) : reinterpret_cast<char*>(halves.data());
            const size_t size = c.floats ? sizeof(float) : sizeof(half);
            Imf::FrameBuffer buffer;
            const char* names[] = {"R", "G", "B", "A"};
            for (size_t k = 0; k < (c.omitAlpha ? 3u : 4u); ++k)
                buffer.insert(names[k], Imf::Slice(c.floats ? Imf::FLOAT : Imf::HALF, base + k * size,
                                                   4 * size, 4 * size * size_t(c.width)));
            file.setFrameBuffer(buffer);
            // All rows go out in one call, the single whole-image write the banded file must
            // match.
            file.writePixels(c.height);
        }
        // Compared as a bool so that a mismatch does not print both files' contents.
        EXPECT_TRUE(readText(path) == readText(whole));
    }
}
