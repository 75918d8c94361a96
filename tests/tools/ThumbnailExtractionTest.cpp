// "-e" through the built program: a thumbnail the file does not hold whole (cut off by the
// end of the file, or a stand-in that is no JPEG picture) fails the file with its reason and
// leaves nothing behind, on disk or on standard output; a whole one is written.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/MemoryFile.h"
#include "tests/support/Samples.h"
#include "tests/support/SyntheticDng.h"
#include "tests/support/TempFolder.h"
#include "tests/tools/RunDecoder.h"

namespace fs = std::filesystem;

namespace {

bool endsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Runs "-e" on the only file of its folder, then "-e -c"; both must fail with `reason` as
// the last line and write nothing.
void expectNoThumbnail(const fs::path& file, const std::string& reason) {
    SCOPED_TRACE(file.filename().string());
    testsupport::Outcome o = testsupport::runDecoder({"-e", file.string()});
    EXPECT_EQ(o.status, 1);
    EXPECT_TRUE(endsWith(o.err, file.string() + ": " + reason + "\n")) << o.err;
    EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()), 1)
        << "something was written beside the file";
    o = testsupport::runDecoder({"-e", "-c", file.string()});
    EXPECT_EQ(o.status, 1);
    EXPECT_TRUE(o.out.empty());
}

constexpr const char* kDamaged = "The file's thumbnail is damaged: it is not a JPEG picture.";
constexpr const char* kTruncated = "The file is truncated: it ends at byte ";

const std::vector<uint8_t> kSmallJpeg = {0xFF, 0xD8, 0xFF, 0xDB, 0, 4, 9, 9, 0xFF, 0xD9};

} // namespace

TEST(ThumbnailExtraction, AThumbnailNotHeldWholeIsRefused) {
    testsupport::TempFolder temp;
    // Header-only copies of camera files keep a few bytes of text where the preview was.
    testsupport::SyntheticDngSpec stub;
    const std::string text = "<Dummy preview image data>";
    stub.jpegThumbnail.assign(text.begin(), text.end());
    expectNoThumbnail(testsupport::writeFile(temp / "stub", "stub.dng", testsupport::buildSyntheticDng(stub)),
                      kDamaged);

    // The file ends inside the preview.
    testsupport::SyntheticDngSpec whole;
    whole.jpegThumbnail = kSmallJpeg;
    std::vector<uint8_t> bytes = testsupport::buildSyntheticDng(whole);
    const auto at = std::search(bytes.begin(), bytes.end(), kSmallJpeg.begin(), kSmallJpeg.end());
    ASSERT_NE(at, bytes.end());
    bytes.erase(at + 4, bytes.end());
    expectNoThumbnail(testsupport::writeFile(temp / "cut", "cut.dng", bytes),
                      kTruncated + std::to_string(bytes.size()) + ", but its thumbnail needs " +
                          std::to_string(bytes.size() - 4 + kSmallJpeg.size()) + " bytes.");

    // Whole, the same preview is written.
    const fs::path file =
        testsupport::writeFile(temp / "whole", "whole.dng", testsupport::buildSyntheticDng(whole));
    const testsupport::Outcome o = testsupport::runDecoder({"-e", file.string()});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_TRUE(fs::exists(temp / "whole" / "whole.thumb.jpg"));
}

// The shared samples whose image data was stripped: their previews are stand-ins or lie past
// the end, a JPEG one or one stored as pixels; the complete files' previews come out.
TEST(ThumbnailExtraction, SamplesWithStrippedPreviews) {
    struct Case {
        const char* file;
        const char* reason; // nullptr: the preview is written
    };
    const Case cases[] = {
        {"CanonRaw.cr2", kDamaged},    {"DNG.dng", kDamaged},
        {"Minolta.mrw", kDamaged},     {"iPhone12Pro_header_only.dng", kTruncated},
        {"Nikon.nef", kTruncated}, // an uncompressed RGB thumbnail
        {"EOS_D30.CRW", nullptr},      {"Pixel7_small.dng", nullptr},
        {"DC50_DC0008L.KDC", nullptr},
    };
    testsupport::TempFolder temp;
    size_t tried = 0;
    for (const Case& c : cases) {
        const fs::path source = testsupport::samplePath(c.file);
        if (!fs::exists(source)) continue;
        ++tried;
        const fs::path folder = temp / c.file;
        fs::create_directories(folder);
        fs::create_symlink(source, folder / c.file);
        if (c.reason) {
            SCOPED_TRACE(c.file);
            const testsupport::Outcome o = testsupport::runDecoder({"-e", (folder / c.file).string()});
            EXPECT_EQ(o.status, 1);
            EXPECT_NE(o.err.find(c.reason), std::string::npos) << o.err;
            EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
        } else {
            const testsupport::Outcome o = testsupport::runDecoder({"-e", "-c", (folder / c.file).string()});
            EXPECT_EQ(o.status, 0) << c.file << ": " << o.err;
            EXPECT_GT(o.out.size(), 1000u) << c.file;
        }
    }
    if (tried == 0) GTEST_SKIP() << "no sample present";
}
