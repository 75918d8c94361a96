// The whole program on little DNG files made here: what it writes, where, and how it
// reports failures. Skips while identification or a development step is still missing.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/MemoryFile.h"
#include "tests/support/SyntheticDng.h"
#include "tests/tools/RunDecoder.h"

using testsupport::Outcome;
using testsupport::runDecoder;
namespace fs = std::filesystem;

namespace {

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

class DecodeSynthetic : public ::testing::Test {
  protected:
    void SetUp() override {
        folder_ =
            fs::temp_directory_path() / ("lv-decode-" + std::to_string(getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }

    std::string write(const std::string& name, const testsupport::SyntheticDngSpec& spec = {}) {
        return testsupport::writeFile(folder_, name, testsupport::buildSyntheticDng(spec)).string();
    }

    fs::path folder_;
};

uint32_t le32(const std::string& b, size_t at) {
    auto u = [&](size_t i) { return uint32_t(uint8_t(b[at + i])); };
    return u(0) | u(1) << 8 | u(2) << 16 | u(3) << 24;
}

} // namespace

TEST_F(DecodeSynthetic, IdentifiesAndListsTheFile) {
    const std::string path = write("chart.dng");
    Outcome o = runDecoder({"-i", path});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, path + " is a Lumivar Synthetic RGGB image.\n");

    o = runDecoder({"-i", "-v", path});
    EXPECT_EQ(o.status, 0) << o.err;
    for (const char* line :
         {"\nFilename: ", "Timestamp: Fri May 17 10:30:00 2024\n", "Camera: Lumivar Synthetic RGGB\n",
          "DNG Version: 1.4.0.0\n", "ISO speed: 200\n", "Shutter: 1/125.0 sec\n", "Aperture: f/2.8\n",
          "Focal length: 50.0 mm\n", "Embedded ICC profile: no\n", "Number of raw images: 1\n",
          "Full size:     64 x 48\n", "Image size:    64 x 48\n", "Output size:   64 x 48\n", "Raw colors: 3",
          "\nFilter pattern: RG/GB\n"})
        EXPECT_TRUE(contains(o.out, line)) << line << " in\n" << o.out;

    // Half size halves the output; a rotation swaps it.
    o = runDecoder({"-i", "-v", "-h", "-t", "6", path});
    EXPECT_TRUE(contains(o.out, "Output size:   24 x 32\n")) << o.out;

    // A file without a date is not listed as taken on 1 January 1970.
    testsupport::SyntheticDngSpec undated;
    undated.dateTime.clear();
    o = runDecoder({"-i", "-v", write("undated.dng", undated)});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_TRUE(contains(o.out, "\nTimestamp: unknown\n")) << o.out;
}

TEST_F(DecodeSynthetic, WritesTiffAndPpmBesideTheInput) {
    const std::string path = write("chart.dng");
    Outcome o = runDecoder({"-T", path});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, "");
    const std::string tiff = testsupport::readWhole(folder_ / "chart.tiff");
    ASSERT_GT(tiff.size(), 1376u);
    EXPECT_EQ(tiff.substr(0, 4), std::string("II*\0", 4));
    EXPECT_EQ(tiff.size(), le32(tiff, 10 + 2 + 12 * 9 + 8) + 64u * 48 * 3); // strip offset + pixels

    if (std::system("command -v tiffinfo > /dev/null 2>&1") == 0) {
        const std::string report = (folder_ / "report").string();
        EXPECT_EQ(
            std::system(
                ("tiffinfo -D '" + (folder_ / "chart.tiff").string() + "' > '" + report + "' 2>&1").c_str()),
            0);
        const std::string text = testsupport::readWhole(report);
        EXPECT_TRUE(contains(text, "Image Width: 64 Image Length: 48")) << text;
        EXPECT_FALSE(contains(text, "rror")) << text;
    }

    o = runDecoder({"-6", path});
    ASSERT_EQ(o.status, 0) << o.err;
    const std::string ppm = testsupport::readWhole(folder_ / "chart.ppm");
    const std::string header = "P6\n64 48\n65535\n";
    EXPECT_EQ(ppm.substr(0, header.size()), header);
    EXPECT_EQ(ppm.size(), header.size() + 64u * 48 * 3 * 2);
}

TEST_F(DecodeSynthetic, GreysStayGrey) {
    // A flat mid grey: the embedded matrix and the neutral white balance keep it neutral.
    testsupport::SyntheticDngSpec spec;
    spec.scene = [](int, int) { return testsupport::LinearRgb{0.18, 0.18, 0.18}; };
    const std::string path = write("grey.dng", spec);
    Outcome o = runDecoder({"-w", path});
    ASSERT_EQ(o.status, 0) << o.err;
    const std::string ppm = testsupport::readWhole(folder_ / "grey.ppm");
    const size_t centre = std::string("P6\n64 48\n255\n").size() + (24 * 64 + 32) * 3;
    ASSERT_GT(ppm.size(), centre + 2);
    const int r = uint8_t(ppm[centre]), g = uint8_t(ppm[centre + 1]), b = uint8_t(ppm[centre + 2]);
    EXPECT_NEAR(r, g, 3);
    EXPECT_NEAR(b, g, 3);
    EXPECT_GT(g, 20);
}

TEST_F(DecodeSynthetic, EachQualityRunsItsOwnInterpolation) {
    // Each line names the routine that ran; no other routine's line may appear.
    const char* routines[] = {"Bilinear interpolation...\n",
                              "VNG interpolation...\n",
                              "PPG interpolation...\n",
                              "AHD interpolation...\n",
                              "1-pass X-Trans interpolation...\n",
                              "3-pass X-Trans interpolation...\n"};
    auto ran = [&](const Outcome& o) {
        std::vector<std::string> lines;
        for (const char* r : routines)
            if (contains(o.err, r)) lines.emplace_back(r);
        return lines;
    };
    const std::string bayer = write("bayer.dng");
    const std::vector<std::vector<std::string>> bayerLines = {
        {routines[0]}, {routines[0], routines[1]}, {routines[2]}, {routines[3]}};
    for (int q = 0; q < 4; ++q) {
        Outcome o = runDecoder({"-v", "-c", "-q", std::to_string(q), bayer});
        ASSERT_EQ(o.status, 0) << o.err;
        EXPECT_EQ(ran(o), bayerLines[size_t(q)]) << "quality " << q << "\n" << o.err;
    }

    // A flat grey under an X-Trans cell: the passes must leave it grey.
    testsupport::SyntheticDngSpec spec;
    spec.xtrans = true;
    spec.scene = [](int, int) { return testsupport::LinearRgb{0.3, 0.3, 0.3}; };
    const std::string xtrans = write("xtrans.dng", spec);
    for (int q = 2; q < 4; ++q) {
        Outcome o = runDecoder({"-v", "-c", "-4", "-q", std::to_string(q), xtrans});
        ASSERT_EQ(o.status, 0) << o.err;
        EXPECT_EQ(ran(o), std::vector<std::string>{routines[q + 2]}) << o.err;
        const std::string header = "P6\n64 48\n65535\n";
        ASSERT_EQ(o.out.size(), header.size() + 64u * 48 * 6);
        auto sample = [&](size_t pixel, int c) {
            const size_t at = header.size() + pixel * 6 + size_t(c) * 2;
            return uint8_t(o.out[at]) << 8 | uint8_t(o.out[at + 1]);
        };
        int worst = 0;
        for (size_t pixel = 0; pixel < 64u * 48; ++pixel)
            for (int c : {0, 2})
                worst = std::max(worst, std::abs(sample(pixel, c) - sample(pixel, 1)));
        EXPECT_LE(worst, 200) << "quality " << q;
        EXPECT_GT(sample(24 * 64 + 32, 1), 10000);
    }
}

TEST_F(DecodeSynthetic, EveryRawImageWithSAll) {
    testsupport::SyntheticDngSpec spec;
    spec.rawImages = 2;
    const std::string path = write("pair.dng", spec);
    Outcome o = runDecoder({"-T", "-s", "all", path});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_TRUE(fs::exists(folder_ / "pair_0.tiff"));
    EXPECT_TRUE(fs::exists(folder_ / "pair_1.tiff"));
    EXPECT_FALSE(fs::exists(folder_ / "pair.tiff"));

    o = runDecoder({"-s", "5", path});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, path + ": \"-s 5\" requests a nonexistent image!\n");
}

TEST_F(DecodeSynthetic, ExitStatusCountsEveryFile) {
    const std::string good = write("good.dng");
    const std::string missing = (folder_ / "missing.dng").string();
    const std::string text =
        testsupport::writeFile(folder_, "notes.dng", std::string("not a raw file")).string();
    Outcome o = runDecoder({good});
    ASSERT_EQ(o.status, 0) << o.err;
    fs::remove(folder_ / "good.ppm");

    o = runDecoder({missing, good, text});
    EXPECT_EQ(o.status, 1);
    EXPECT_TRUE(fs::exists(folder_ / "good.ppm")); // the run goes on past a failure
    EXPECT_TRUE(contains(o.err, missing + ": No such file or directory\n")) << o.err;
    EXPECT_TRUE(contains(o.err, "Cannot decode file " + text + "\n")) << o.err;
}

TEST_F(DecodeSynthetic, WriteErrorsAreReported) {
    const std::string path = write("chart.dng");
    Outcome o = runDecoder({"-i", path});
    const int full = open("/dev/full", O_WRONLY);
    if (full >= 0) {
        o = runDecoder({"-c", path}, full);
        close(full);
        EXPECT_EQ(o.status, 1);
        EXPECT_EQ(o.err, "Cannot write standard output: No space left on device\n");
    }
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    close(ends[0]); // nobody reads
    o = runDecoder({"-c", path}, ends[1]);
    close(ends[1]);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "Cannot write standard output: Broken pipe\n");
}

// A raw file under the output's own name (an older camera's .TIF raw) is never written over:
// the decode of it fails with the reason and the raw file stays whole; the run goes on.
TEST_F(DecodeSynthetic, NeverWritesOverTheRawFileItself) {
    const std::string tiffNamed = write("scan.tiff"), ppmNamed = write("roll.ppm"),
                      other = write("other.dng");
    const std::string raw = testsupport::readWhole(tiffNamed);
    Outcome o = runDecoder({"-T", tiffNamed, other});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, tiffNamed + " is the raw file being decoded: it is not written over.\n");
    EXPECT_TRUE(testsupport::readWhole(tiffNamed) == raw) << "the raw file was written over";
    EXPECT_TRUE(fs::exists(folder_ / "other.tiff"));
    o = runDecoder({ppmNamed});
    EXPECT_EQ(o.status, 1);
    EXPECT_TRUE(testsupport::readWhole(ppmNamed) == raw) << "the raw file was written over";
}

// Two photos of one name stem in one run share an output name: the later one fails with the
// reason and leaves the earlier one's output whole, the run goes on, and an output left by an
// earlier run is still replaced.
TEST_F(DecodeSynthetic, APhotoOfTheSameStemDoesNotReplaceAnOutputOfThisRun) {
    testsupport::SyntheticDngSpec grey;
    grey.scene = [](int, int) { return testsupport::LinearRgb{0.18, 0.18, 0.18}; };
    const std::string first = write("photo.dng", grey), second = write("photo.kdc"),
                      other = write("other.dng");
    for (const bool tiff : {false, true}) {
        SCOPED_TRACE(tiff ? "TIFF" : "PPM");
        const fs::path output = folder_ / (tiff ? "photo.tiff" : "photo.ppm");
        std::vector<std::string> args = {first};
        if (tiff) args.insert(args.begin(), "-T");
        ASSERT_EQ(runDecoder(args).status, 0);
        const std::string alone = testsupport::readWhole(output);
        fs::remove(output);

        args.insert(args.end(), {second, other});
        Outcome o = runDecoder(args);
        EXPECT_EQ(o.status, 1);
        EXPECT_EQ(o.err, second + ": " + output.string() + " would replace the output of " + first +
                             " written in this run.\n");
        EXPECT_TRUE(testsupport::readWhole(output) == alone) << "the first photo's output was replaced";
        EXPECT_TRUE(fs::exists(folder_ / (tiff ? "other.tiff" : "other.ppm")));

        // The same file named again, and a path spelt otherwise, are the same output.
        const std::string spelt = (folder_ / "." / "photo.kdc").string();
        args = {first, spelt};
        if (tiff) args.insert(args.begin(), "-T");
        o = runDecoder(args);
        EXPECT_EQ(o.status, 1);
        EXPECT_TRUE(contains(o.err, "would replace the output of " + first + " written in this run.\n"))
            << o.err;
        EXPECT_TRUE(testsupport::readWhole(output) == alone);

        // A later run replaces what an earlier run left.
        args = {second};
        if (tiff) args.insert(args.begin(), "-T");
        o = runDecoder(args);
        EXPECT_EQ(o.status, 0) << o.err;
        EXPECT_FALSE(testsupport::readWhole(output) == alone);
    }
}

// The output's GPS directory repeats only what the file's had: a record with a time and no
// position gets no position (a photo library would put the picture at 0 N 0 E), and a full
// record comes through whole. exiftool reads the output.
TEST_F(DecodeSynthetic, TheOutputCarriesOnlyTheGpsFieldsOfTheFile) {
    if (std::system("command -v exiftool > /dev/null 2>&1") != 0) GTEST_SKIP() << "exiftool not installed";
    using Ifd = testsupport::TiffBuilder::Ifd;
    const auto timeOnly = [](Ifd& gps) {
        gps.bytes(0, {2, 2, 0, 0})
            .rationals(7, {{19, 1}, {45, 1}, {27, 1}})
            .rationals(11, {{15, 10}})
            .bytes(27, {'A', 'S', 'C', 'I', 'I', 0, 0, 0, 'f', 'u', 's', 'e', 'd'}, 7)
            .ascii(29, "2024:07:04");
    };
    const auto full = [](Ifd& gps) {
        gps.bytes(0, {2, 2, 0, 0})
            .ascii(1, "N")
            .rationals(2, {{48, 1}, {51, 1}, {30, 1}})
            .ascii(3, "E")
            .rationals(4, {{2, 1}, {17, 1}, {40, 1}})
            .bytes(5, {0}) // above sea level
            .rationals(6, {{35, 1}})
            .rationals(7, {{10, 1}, {30, 1}, {0, 1}})
            .ascii(18, "WGS-84")
            .ascii(29, "2024:05:17");
    };
    const struct {
        const char* name;
        std::function<void(Ifd&)> gps;
        std::string expected; // exiftool -a -n -S of the GPS group, in exiftool's order
    } cases[] = {
        {"none", {}, ""},
        {"time", timeOnly, "GPSVersionID: 2 2 0 0\nGPSTimeStamp: 19:45:27\nGPSDateStamp: 2024:07:04\n"},
        {"full", full,
         "GPSVersionID: 2 2 0 0\nGPSLatitudeRef: N\nGPSLatitude: 48.8583333333333\nGPSLongitudeRef: E\n"
         "GPSLongitude: 2.29444444444444\nGPSAltitudeRef: 0\nGPSAltitude: 35\nGPSTimeStamp: 10:30:00\n"
         "GPSMapDatum: WGS-84\nGPSDateStamp: 2024:05:17\n"},
    };
    const auto command = [](const std::string& args, const fs::path& output) {
        const std::string text = (output.parent_path() / "exiftool.txt").string();
        EXPECT_EQ(
            std::system(("exiftool " + args + " '" + output.string() + "' > '" + text + "' 2>&1").c_str()),
            0);
        return testsupport::readWhole(text);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::SyntheticDngSpec spec;
        spec.gps = c.gps;
        const Outcome o = runDecoder({"-T", write(std::string(c.name) + ".dng", spec)});
        ASSERT_EQ(o.status, 0) << o.err;
        const fs::path output = folder_ / (std::string(c.name) + ".tiff");
        EXPECT_EQ(command("-a -n -S -GPS:all", output), c.expected);
        // No warning about a GPS value or its count; exiftool asks for tags the decoder never
        // writes (a processing method, EXIF's version), which are no fault of these fields.
        std::istringstream warnings(command("-validate -warning -a", output));
        for (std::string line; std::getline(warnings, line);)
            EXPECT_TRUE(line.find("GPS") == std::string::npos || contains(line, "Missing required")) << line;
        // libtiff reads the GPS directory too, and warns about padded or empty texts.
        if (std::system("command -v tiffinfo > /dev/null 2>&1") == 0) {
            const std::string report = (folder_ / "tiffinfo.txt").string();
            EXPECT_EQ(
                std::system(("tiffinfo '" + output.string() + "' > /dev/null 2> '" + report + "'").c_str()),
                0);
            EXPECT_EQ(testsupport::readWhole(report), "");
        }
    }
}

// "-M" refuses the file's matrix where identification chooses the colours: a camera the
// table knows develops with its row, one it does not falls back to the file's matrix. Either
// way the image is converted into the output space and carries its profile.
TEST_F(DecodeSynthetic, MinusMChoosesTheColoursWithoutTheFilesMatrix) {
    const auto matrixLine = [](const std::string& path, const std::string& option) {
        std::vector<std::string> args = {"-i", "-v", path};
        if (!option.empty()) args.insert(args.begin(), option);
        const Outcome o = runDecoder(args);
        const size_t at = o.out.find("\nColour matrix: ");
        return at == std::string::npos ? "(none listed)"
                                       : o.out.substr(at + 1, o.out.find('\n', at + 1) - at - 1);
    };
    // The main directory's ICC profile entry of a TIFF written by the decoder; 0 without one.
    const auto profileLength = [](const std::string& tiff) {
        const uint32_t entries = uint8_t(tiff[10]) | uint8_t(tiff[11]) << 8;
        for (uint32_t i = 0; i < entries; ++i) {
            const size_t at = 12 + 12 * size_t(i);
            if ((uint8_t(tiff[at]) | uint8_t(tiff[at + 1]) << 8) == 34675) return le32(tiff, at + 4);
        }
        return 0u;
    };
    const struct {
        const char* make;
        const char* model;
        const char* withM;
        bool sameAsDefault;
    } cases[] = {
        {"Lumivar", "Synthetic RGGB", "Colour matrix: the file's own", true},
        {"Canon", "EOS 5D Mark III", "Colour matrix: camera table", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.make);
        testsupport::SyntheticDngSpec spec;
        spec.make = c.make;
        spec.model = c.model;
        const std::string path = write("shot.dng", spec);
        EXPECT_EQ(matrixLine(path, ""), "Colour matrix: the file's own");
        EXPECT_EQ(matrixLine(path, "+M"), "Colour matrix: the file's own");
        EXPECT_EQ(matrixLine(path, "-M"), c.withM);

        ASSERT_EQ(runDecoder({"-T", path}).status, 0);
        const std::string plain = testsupport::readWhole(folder_ / "shot.tiff");
        Outcome o = runDecoder({"-M", "-T", path});
        ASSERT_EQ(o.status, 0) << o.err;
        const std::string refused = testsupport::readWhole(folder_ / "shot.tiff");
        ASSERT_GT(refused.size(), 1376u);
        EXPECT_GT(profileLength(refused), 0u);
        EXPECT_EQ(profileLength(refused), profileLength(plain));
        EXPECT_EQ(refused == plain, c.sameAsDefault);
        // The output space still applies.
        o = runDecoder({"-M", "-T", "-o", "4", path});
        ASSERT_EQ(o.status, 0) << o.err;
        EXPECT_NE(testsupport::readWhole(folder_ / "shot.tiff"), refused);
    }
}

TEST_F(DecodeSynthetic, ThumbnailAndTimestamp) {
    testsupport::SyntheticDngSpec spec;
    spec.jpegThumbnail = {0xFF, 0xD8, 0xFF, 0xDB, 0, 4, 9, 9, 0xFF, 0xD9};
    const std::string path = write("thumbed.dng", spec);
    const std::string plain = write("plain.dng");
    Outcome o = runDecoder({"-i", path});
    o = runDecoder({"-e", path});
    ASSERT_EQ(o.status, 0) << o.err;
    const std::string jpeg = testsupport::readWhole(folder_ / "thumbed.thumb.jpg");
    ASSERT_EQ(jpeg.size(), 2 + 4 + 6 + 1376 + spec.jpegThumbnail.size() - 2);
    EXPECT_EQ(jpeg.substr(0, 4), "\xFF\xD8\xFF\xE1");
    EXPECT_EQ(jpeg.substr(6, 6), std::string("Exif\0\0", 6));

    o = runDecoder({"-e", plain});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, plain + " has no thumbnail.\n");

    o = runDecoder({"-i", "-z", plain});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, "1715941800         0 " + plain + "\n");
    o = runDecoder({"-z", "-v", plain});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.err, plain + " time set to 1715941800.\n");
    struct stat info {};
    ASSERT_EQ(stat(plain.c_str(), &info), 0);
    EXPECT_EQ(info.st_mtime, 1715941800);
}

TEST_F(DecodeSynthetic, LinearOutputWithoutBrighteningKeepsTheGreyItWasGiven) {
    // Linear 16 bits without the automatic brightening: the value out is the sensor's share
    // of its white, whatever the histogram.
    for (const double grey : {0.05, 0.4, 0.9}) {
        SCOPED_TRACE(grey);
        testsupport::SyntheticDngSpec spec;
        spec.scene = [grey](int, int) { return testsupport::LinearRgb{grey, grey, grey}; };
        const std::string path = write("flat.dng", spec);
        Outcome o = runDecoder({"-4", "-W", "-w", "-T", path});
        ASSERT_EQ(o.status, 0) << o.err;
        const std::string tiff = testsupport::readWhole(folder_ / "flat.tiff");
        const size_t pixels = 64u * 48, samples = pixels * 3;
        ASSERT_GT(tiff.size(), samples * 2);
        const size_t data = tiff.size() - samples * 2; // the rows end the file
        // Sensor values are whole numbers of the 64..4095 range.
        const double given = std::lround(grey * (4095 - 64)) / double(4095 - 64);
        for (size_t i = 0; i < samples; ++i) {
            const double value =
                (uint8_t(tiff[data + 2 * i]) | uint8_t(tiff[data + 2 * i + 1]) << 8) / 65535.0;
            ASSERT_NEAR(value, given, 0.001) << "sample " << i;
        }
        fs::remove(folder_ / "flat.tiff");
    }
    // Without -W the same grey is brightened: its histogram's top becomes the white.
    testsupport::SyntheticDngSpec spec;
    spec.scene = [](int, int) { return testsupport::LinearRgb{0.4, 0.4, 0.4}; };
    Outcome o = runDecoder({"-4", "-w", "-T", write("flat.dng", spec)});
    ASSERT_EQ(o.status, 0) << o.err;
    const std::string tiff = testsupport::readWhole(folder_ / "flat.tiff");
    const size_t centre = tiff.size() - 64u * 48 * 3 * 2 + (24 * 64 + 32) * 6;
    EXPECT_GT((uint8_t(tiff[centre]) | uint8_t(tiff[centre + 1]) << 8) / 65535.0, 0.9);
}

// A dead-pixel list or dark frame that cannot be read stops the run before any photo; a dark
// frame that does not fit a photo fails that photo: neither leaves a photo developed without
// the repair asked for, as if it were done.
TEST_F(DecodeSynthetic, ARepairThatCannotBeMadeFailsThePhoto) {
    const std::string photo = write("photo.dng");
    const std::string missing = (folder_ / "missing.txt").string();
    for (const char* option : {"-P", "-K"}) {
        const Outcome o = runDecoder({option, missing, photo});
        EXPECT_EQ(o.status, 1);
        EXPECT_EQ(o.err,
                  "Cannot read " + missing + ", given to \"" + option + "\": No such file or directory\n");
        EXPECT_FALSE(fs::exists(folder_ / "photo.ppm"));
    }
    const auto darkFrame = [&](int width, int height) {
        std::string pgm = "P5\n" + std::to_string(width) + " " + std::to_string(height) + "\n65535\n";
        pgm.append(size_t(width) * height * 2, '\0');
        return testsupport::writeFile(folder_, "dark.pgm", pgm).string();
    };
    const std::string wrongSize = darkFrame(10, 10);
    for (const bool toStdout : {false, true}) {
        std::vector<std::string> args = {"-K", wrongSize, photo};
        if (toStdout) args.insert(args.begin(), "-c");
        const Outcome o = runDecoder(args);
        EXPECT_EQ(o.status, 1);
        EXPECT_EQ(o.err, wrongSize + " has the wrong dimensions!\n" + photo +
                             ": The dark frame cannot be subtracted from this photo.\n");
        EXPECT_TRUE(o.out.empty());
        EXPECT_FALSE(fs::exists(folder_ / "photo.ppm"));
    }
    const Outcome o = runDecoder({"-K", darkFrame(64, 48), photo});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_TRUE(fs::exists(folder_ / "photo.ppm"));
}

TEST_F(DecodeSynthetic, AFolderIsNamedAsOne) {
    const fs::path folder = folder_ / "roll.dng";
    fs::create_directories(folder);
    Outcome o = runDecoder({folder.string()});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, folder.string() + ": Is a directory\n");
    o = runDecoder({"-i", "-v", folder.string()});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, folder.string() + ": Is a directory\n");
    o = runDecoder({"-P", folder.string(), write("photo.dng")});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "Cannot read " + folder.string() + ", given to \"-P\": Is a directory\n");
}
