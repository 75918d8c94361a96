// Files that cannot be developed, through the built program: each gives the reason of its
// kind as its last line (never the bare "Cannot decode file"), exits non-zero, and leaves
// nothing beside it (no image, no temporary file) and nothing on standard output. The shared
// samples, complete ones cut short, CR2 and CR3 files built here and cut where their raw
// directory or track lies past the end, and pictures under raw names.
#include <gtest/gtest.h>

#include <turbojpeg.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/Cr2Builder.h"
#include "tests/support/Cr3Builder.h"
#include "tests/support/MemoryFile.h"
#include "tests/support/SampleRefusals.h"
#include "tests/support/Samples.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TiffBuilder.h"
#include "tests/tools/RunDecoder.h"

namespace fs = std::filesystem;
using testsupport::Refusal;

namespace {

struct Refused {
    fs::path file;
    Refusal kind;
    std::string reason; // the whole text, or the beginning every text of its kind shares
};

// A camera's JPEG picture: EXIF naming a Nikon and its frame size, then an ordinary
// baseline image.
std::vector<uint8_t> cameraJpeg() {
    constexpr int kWidth = 64, kHeight = 48;
    std::vector<uint8_t> rgb(size_t(kWidth) * kHeight * 3);
    for (size_t i = 0; i < rgb.size(); ++i)
        rgb[i] = uint8_t(i * 7);
    tjhandle coder = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    const int failed =
        tjCompress2(coder, rgb.data(), kWidth, 0, kHeight, TJPF_RGB, &jpeg, &size, TJSAMP_444, 90, 0);
    tjDestroy(coder);
    if (failed) return {};
    std::vector<uint8_t> picture(jpeg, jpeg + size);
    tjFree(jpeg);

    testsupport::TiffBuilder tiff(testsupport::TiffBuilder::Order::Big);
    tiff.addIfd()
        .ascii(271, "NIKON CORPORATION")
        .ascii(272, "NIKON D70s")
        .longs(256, {3008})
        .longs(257, {2000})
        .shorts(258, {12})
        .shorts(259, {34713});
    const std::vector<uint8_t> exif = tiff.build();
    std::vector<uint8_t> app1 = {0xFF, 0xE1, uint8_t((exif.size() + 8) >> 8), uint8_t(exif.size() + 8)};
    for (char c : std::string("Exif\0\0", 6))
        app1.push_back(uint8_t(c));
    app1.insert(app1.end(), exif.begin(), exif.end());
    picture.insert(picture.begin() + 2, app1.begin(), app1.end());
    return picture;
}

// An 8-bit RGB TIFF picture with the camera's EXIF names, as an editor writes one.
std::vector<uint8_t> cameraTiff() {
    testsupport::TiffBuilder tiff;
    const int strip = tiff.addBlock(std::vector<uint8_t>(64 * 48 * 3, 0x80));
    tiff.addIfd()
        .longs(256, {64})
        .longs(257, {48})
        .shorts(258, {8, 8, 8})
        .shorts(259, {1})
        .shorts(262, {2})
        .ascii(271, "Canon")
        .ascii(272, "Canon EOS 350D DIGITAL")
        .blockOffset(273, strip)
        .shorts(277, {3})
        .longs(278, {48})
        .longs(279, {64 * 48 * 3});
    return tiff.build();
}

// A PNG signature and header: what the decoder looks at.
std::vector<uint8_t> png() {
    std::vector<uint8_t> bytes = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n',
                                  0,    0,   0,   13,  'I',  'H',  'D',  'R'};
    bytes.resize(4096, 0);
    return bytes;
}

std::vector<uint8_t> wholeFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string lastLine(std::string text) {
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    const size_t start = text.rfind('\n');
    return start == std::string::npos ? text : text.substr(start + 1);
}

std::vector<std::string> entries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

void expectRefused(const Refused& r) {
    SCOPED_TRACE(r.file.filename().string());
    const std::vector<std::string> before = entries(r.file.parent_path());
    // A PPM, a linear TIFF, standard output.
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{"-v"}, {"-4", "-W", "-T"}, {"-c"}}) {
        SCOPED_TRACE(options.front());
        std::vector<std::string> args = options;
        args.push_back(r.file.string());
        const testsupport::Outcome o = testsupport::runDecoder(args);
        EXPECT_NE(o.status, 0);
        EXPECT_EQ(o.out, "");
        EXPECT_EQ(entries(r.file.parent_path()), before) << "left behind";
        const std::string path = r.file.string();
        // The reason is the last word, after the program's own texts where it prints them.
        EXPECT_EQ(lastLine(o.err).rfind(path + ": " + r.reason, 0), 0u) << o.err;
        // The program's own texts, function names and the old catch-all never stand in for it.
        for (const char* wrong : {"Unsupported file type", "Exception in", "()", "Writing data",
                                  "Could not parse raw file", "not lossless JPEG", "Could not read from"})
            EXPECT_EQ(o.err.find(wrong), std::string::npos) << wrong << " in " << o.err;
    }
}

// A camera file cut short at each share of its length.
void expectCutsTruncated(const testsupport::TempFolder& temp, const std::string& name,
                         const std::vector<uint8_t>& whole, std::initializer_list<int> percents) {
    for (const int percent : percents) {
        const fs::path folder = temp / (std::to_string(percent) + "-" + name);
        fs::create_directories(folder);
        const std::vector<uint8_t> bytes(whole.begin(),
                                         whole.begin() + ptrdiff_t(whole.size() * size_t(percent) / 100));
        const fs::path file = testsupport::writeFile(folder, name, bytes);
        expectRefused({file, Refusal::truncated,
                       std::string(testsupport::refusalOpening(Refusal::truncated)) +
                           std::to_string(bytes.size()) + ", "});
    }
}

} // namespace

TEST(Refusals, SharedSamplesGiveTheReasonOfTheirKind) {
    testsupport::TempFolder temp;
    size_t tried = 0;
    for (const testsupport::SampleRefusal& sample : testsupport::kSampleRefusals) {
        const fs::path source = testsupport::samplePath(sample.file);
        if (!fs::exists(source)) continue;
        ++tried;
        // Alone in a folder of its own, so anything written beside it shows.
        const fs::path folder = temp / sample.file;
        fs::create_directories(folder);
        fs::create_symlink(source, folder / sample.file);
        expectRefused({folder / sample.file, sample.kind, sample.reason});
    }
    if (tried == 0) GTEST_SKIP() << "no sample present";
}

TEST(Refusals, CompleteFilesCutShortAreTruncated) {
    testsupport::TempFolder temp;
    size_t tried = 0;
    for (const char* name :
         {"PowerShotG2_CRW_0304.CRW", "EOS_D30.CRW", "BMPCC_cinemadng_frame.dng", "DC50_DC0008L.KDC"}) {
        const fs::path source = testsupport::samplePath(name);
        if (!fs::exists(source)) continue;
        ++tried;
        expectCutsTruncated(temp, name, wholeFile(source), {10, 50, 90});
    }
    if (tried == 0) GTEST_SKIP() << "no complete sample present";
}

// Built as cameras lay them out, so the cuts fall before the raw directory or the raw
// track's data; with the raw directory written last, every cut falls before it.
TEST(Refusals, BuiltCr2AndCr3CutShortAreTruncated) {
    testsupport::TempFolder temp;
    using testsupport::cr2::Layout;
    expectCutsTruncated(temp, "IMG_0001.CR2", testsupport::cr2::file(Layout::DirectoriesFirst).bytes,
                        {5, 30, 70});
    expectCutsTruncated(temp, "IMG_0002.CR2", testsupport::cr2::file(Layout::RawDirectoryLast).bytes,
                        {5, 30, 70});
    expectCutsTruncated(temp, "IMG_0003.CR3", testsupport::cr3::whole_file_with_preview(8192), {5, 30, 70});
    // Whole, each is developed: the cuts are what fails.
    const fs::path folder = temp / "whole";
    fs::create_directories(folder);
    for (const auto& [name, bytes] :
         {std::pair{"IMG_0001.CR2", testsupport::cr2::file(Layout::DirectoriesFirst).bytes},
          std::pair{"IMG_0002.CR2", testsupport::cr2::file(Layout::RawDirectoryLast).bytes},
          std::pair{"IMG_0003.CR3", testsupport::cr3::whole_file_with_preview(8192)}}) {
        const fs::path file = testsupport::writeFile(folder, name, bytes);
        const testsupport::Outcome o = testsupport::runDecoder({"-c", file.string()});
        EXPECT_EQ(o.status, 0) << name << ": " << o.err;
        EXPECT_FALSE(o.out.empty()) << name;
    }
}

// A truncated Sony file cut further: at 5 % its raw directory lies past the end, which once
// made it "a TIFF image", though its tags name the camera.
TEST(Refusals, ATruncatedArwCutFurtherIsTruncated) {
    const fs::path source = testsupport::samplePath("SLT-A55V_truncated.ARW");
    if (!fs::exists(source)) GTEST_SKIP() << "sample absent";
    testsupport::TempFolder temp;
    expectCutsTruncated(temp, "DSC00001.ARW", wholeFile(source), {5, 30, 70});
}

// The command line reads Photo CD files no more than the window's raw road does (the window
// has its own road for them): it says what the file is.
TEST(Refusals, APhotoCdFileIsNamedOnTheCommandLine) {
    const fs::path source = testsupport::samplePath("PhotoCD.pcd");
    if (!fs::exists(source)) GTEST_SKIP() << "sample absent";
    testsupport::TempFolder temp;
    const fs::path folder = temp / "pcd";
    fs::create_directories(folder);
    fs::create_symlink(source, folder / "PhotoCD.pcd");
    expectRefused(
        {folder / "PhotoCD.pcd", Refusal::not_raw, "This file is a Photo CD image, not a camera raw file."});
}

TEST(Refusals, APictureUnderARawNameIsNamedAsOne) {
    struct Picture {
        const char* kind;
        std::vector<uint8_t> bytes;
        const char* camera; // what its EXIF names
    };
    const Picture pictures[] = {
        {"JPEG", cameraJpeg(), "D70s"}, {"TIFF", cameraTiff(), "350D"}, {"PNG", png(), nullptr}};
    testsupport::TempFolder temp;
    for (const Picture& p : pictures) {
        ASSERT_FALSE(p.bytes.empty()) << p.kind;
        for (const char* name : {"DSC_0001.nef", "IMG_0001.cr2", "photo.dng"}) {
            const fs::path folder = temp / (std::string(p.kind) + "-" + name);
            fs::create_directories(folder);
            const fs::path file = testsupport::writeFile(folder, name, p.bytes);
            expectRefused({file, Refusal::not_raw,
                           std::string("This file is a ") + p.kind + " image, not a camera raw file."});
            // Never identified as the camera its EXIF names.
            const testsupport::Outcome o = testsupport::runDecoder({"-i", "-v", file.string()});
            if (p.camera) {
                EXPECT_EQ(o.out.find(p.camera), std::string::npos) << o.out;
            }
            EXPECT_EQ(o.out.find("Number of raw images"), std::string::npos) << o.out;
        }
    }
}
