// Real files through render_file's render: the image wrapper, the whole stage chain and the
// export's strips, checked against the decoder's own development of the same file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "bench/RenderFile.h"
#include "platform/Plist.h"
#include "tests/support/MemoryFile.h"
#include "tests/support/SampleRefusals.h"
#include "tests/support/Samples.h"
#include "tests/support/TempFolder.h"
#include "tests/tools/RunDecoder.h"

namespace {

// A grey or RGB image of 16-bit samples.
struct Plane {
    // Samples are interleaved, channels per pixel and row by row, so a valid plane holds width ×
    // height × channels values; a zero width marks a file readTiff rejected.
    size_t width = 0, height = 0, channels = 0;
    std::vector<uint16_t> samples;
    // With one channel the sample is the grey itself; otherwise the first three samples are
    // averaged, e.g. (100, 200, 300) gives 200.
    double grey(size_t x, size_t y) const {
        const uint16_t* p = &samples[(y * width + x) * channels];
        return channels == 1 ? p[0] : (double(p[0]) + p[1] + p[2]) / 3;
    }
};

// Uncompressed, chunky, 16-bit TIFF of either byte order; empty when it is anything else.
Plane readTiff(const std::filesystem::path& path) {
    // Only the first image of the file is read, and a file under 8 bytes or without the "II"/"MM"
    // byte-order mark yields an empty plane.
    const std::string f = testsupport::readWhole(path);
    Plane plane;
    if (f.size() < 8 || (f.compare(0, 2, "II") != 0 && f.compare(0, 2, "MM") != 0)) return plane;
    const bool little = f[0] == 'I';
    // Reads past the end give 0 instead of touching memory, so a truncated file fails the checks
    // further down rather than crashing. In little-endian order the bytes 0x34 0x12 make 0x1234.
    const auto u16 = [&](uint64_t at) -> uint32_t {
        if (at + 2 > f.size()) return 0;
        const auto a = uint8_t(f[at]), b = uint8_t(f[at + 1]);
        return little ? a | b << 8 : b | a << 8;
    };
    // A 32-bit value is made of two 16-bit halves, low half first in little-endian files and high
    // half first in big-endian ones.
    const auto u32 = [&](uint64_t at) -> uint32_t {
        return little ? u16(at) | u16(at + 2) << 16 : u16(at) << 16 | u16(at + 2);
    };
    // The offset of the first directory sits at byte 4, after the byte-order mark and the magic
    // number.
    const uint64_t ifd = u32(4);
    std::vector<uint32_t> offsets, counts;
    uint32_t bits = 0, compression = 1, planar = 1;
    // Each directory entry is 12 bytes and follows the 2-byte entry count: tag, type, count, then
    // a value or an offset.
    for (uint32_t i = 0, n = u16(ifd); i < n; ++i) {
        const uint64_t e = ifd + 2 + 12 * uint64_t(i);
        const uint32_t tag = u16(e), type = u16(e + 2), count = u32(e + 4);
        // Type 3 values are 2 bytes and every other type is read as 4. Values that fit in the
        // entry's 4 bytes sit inline at e + 8; otherwise those bytes hold an offset. Three 4-byte
        // strip offsets need 12 bytes, so they are read from that offset.
        const auto value = [&](uint32_t k) {
            const uint64_t size = type == 3 ? 2 : 4;
            const uint64_t at = size * count <= 4 ? e + 8 + size * k : u32(e + 8) + size * k;
            return type == 3 ? u16(at) : u32(at);
        };
        std::vector<uint32_t> values;
        // The cap of 2^20 values keeps a corrupt count from building a huge vector.
        for (uint32_t k = 0; k < count && k < 1u << 20; ++k)
            values.push_back(value(k));
        if (values.empty()) continue;
        // These are the standard TIFF tags for width, length, bits per sample, compression,
        // samples per pixel and planar configuration, plus strip offsets and strip byte counts.
        // Only the first value of each single-valued tag is used.
        if (tag == 256) plane.width = values[0];
        if (tag == 257) plane.height = values[0];
        if (tag == 258) bits = values[0];
        if (tag == 259) compression = values[0];
        if (tag == 277) plane.channels = values[0];
        if (tag == 284) planar = values[0];
        if (tag == 273) offsets = values;
        if (tag == 279) counts = values;
    }
    // A file with no samples-per-pixel tag is read as single-channel.
    if (plane.channels == 0) plane.channels = 1;
    // Anything other than 16-bit, uncompressed, chunky data with one byte count per offset gives
    // an empty plane.
    if (bits != 16 || compression != 1 || planar != 1 || offsets.size() != counts.size()) return {};
    std::string data;
    for (size_t s = 0; s < offsets.size(); ++s)
        if (uint64_t(offsets[s]) + counts[s] <= f.size()) data.append(f, offsets[s], counts[s]);
    // The strips joined together must be exactly the image. For example, a 382 × 510 grey image
    // needs 389640 bytes.
    if (data.size() != plane.width * plane.height * plane.channels * 2) return {};
    plane.samples.resize(data.size() / 2);
    for (size_t i = 0; i < plane.samples.size(); ++i) {
        const auto a = uint8_t(data[2 * i]), b = uint8_t(data[2 * i + 1]);
        // Samples use the file's byte order, the same as the header.
        plane.samples[i] = uint16_t(little ? a | b << 8 : b | a << 8);
    }
    return plane;
}

// Means of 8 x 8 blocks of the grey.
std::vector<double> eighth(const Plane& p) {
    // Partial blocks on the right and bottom edges are dropped, so a width of 382 gives 47 blocks
    // per row.
    std::vector<double> out;
    for (size_t by = 0; by + 8 <= p.height; by += 8)
        for (size_t bx = 0; bx + 8 <= p.width; bx += 8) {
            double sum = 0;
            for (size_t y = by; y < by + 8; ++y)
                for (size_t x = bx; x < bx + 8; ++x)
                    sum += p.grey(x, y);
            out.push_back(sum / 64);
        }
    return out;
}

// Ranks start at zero, and tied values take the mean of their positions. For {5, 3, 5} the order
// is {1, 0, 2}: the 3 gets rank 0 and both 5s get 1.5.
std::vector<double> ranks(const std::vector<double>& v) {
    std::vector<size_t> order(v.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return v[a] < v[b]; });
    std::vector<double> r(v.size());
    for (size_t i = 0; i < order.size();) {
        size_t j = i;
        while (j + 1 < order.size() && v[order[j + 1]] == v[order[i]])
            ++j;
        for (size_t k = i; k <= j; ++k)
            r[order[k]] = (double(i) + double(j)) / 2; // ties share their mean rank
        i = j + 1;
    }
    return r;
}

// This is the Pearson correlation of the two rank vectors. It returns 0 when either vector is
// empty or all equal, because its spread is then zero. It assumes both vectors have the same
// length.
double spearman(const std::vector<double>& a, const std::vector<double>& b) {
    const auto ra = ranks(a), rb = ranks(b);
    const double n = double(ra.size());
    double ma = 0, mb = 0;
    for (size_t i = 0; i < ra.size(); ++i)
        ma += ra[i] / n, mb += rb[i] / n;
    double sab = 0, saa = 0, sbb = 0;
    for (size_t i = 0; i < ra.size(); ++i)
        sab += (ra[i] - ma) * (rb[i] - mb), saa += (ra[i] - ma) * (ra[i] - ma),
            sbb += (rb[i] - mb) * (rb[i] - mb);
    return saa > 0 && sbb > 0 ? sab / std::sqrt(saa * sbb) : 0;
}

// A test parameter: a sample file and the size the render and the decoder's TIFF must both have.
struct Developed {
    const char* file;
    size_t width, height; // the decoder's own output size (turned by the file's orientation)
};

// This lets gtest print a case as its file name.
void PrintTo(const Developed& d, std::ostream* os) { *os << d.file; }

class RenderFileSamples : public testing::TestWithParam<Developed> {};

// The chart comes from the source tree; every other file comes from the sample folder.
std::filesystem::path sourceOf(const std::string& name) {
    if (name == "lumivar-chart.dng") return std::filesystem::path(LUMIVAR_SOURCE_DIR) / "samples" / name;
    return testsupport::samplePath(name);
}

// Parameter names may contain only letters and digits, so "EOS_D30.CRW" becomes "EOS_D30_CRW".
std::string testName(const testing::TestParamInfo<Developed>& info) {
    std::string name = info.param.file;
    std::replace_if(
        name.begin(), name.end(), [](char c) { return !std::isalnum(c); }, '_');
    return name;
}

} // namespace

INSTANTIATE_TEST_SUITE_P(Developed, RenderFileSamples,
                         testing::Values(Developed{"Pixel7_small.dng", 382, 510},
                                         Developed{"BMPCC_cinemadng_frame.dng", 1920, 1080},
                                         Developed{"synthetic_1024_rggb_uncompressed.dng", 1024, 1024},
                                         Developed{"EOS_D30.CRW", 2160, 1440},
                                         Developed{"PowerShotG2_CRW_0304.CRW", 2272, 1704},
                                         Developed{"DC50_DC0008L.KDC", 768, 512},
                                         Developed{"DC120_P003908_uncompressed.KDC", 1301, 976},
                                         Developed{"lumivar-chart.dng", 360, 240}),
                         testName);

TEST_P(RenderFileSamples, GreyAsTheDecoderDevelopsItAndExposureDoublesIt) {
    const Developed d = GetParam();
    const auto source = sourceOf(d.file);
    if (!std::filesystem::exists(source)) GTEST_SKIP() << "sample " << d.file << " not present";
    testsupport::TempFolder temp;
    const auto input = temp / d.file;
    // The test works on a copy so that the decoder's TIFF, written next to its input under the
    // input's stem, lands in the temp folder and not in the samples.
    std::filesystem::copy_file(source, input);

    renderfile::Options options;
    options.input = input;
    options.output = temp / "out.tiff";
    // This asks for a second render with the exposure raised by 1 EV. The output file is then
    // expected to hold that second, brighter render.
    options.then.emplace("Lumivar_Filter_inputEV", 1.0);
    size_t notMonochrome = 0;
    std::vector<uint16_t> firstGrey;
    // Strips carry four 16-bit values per pixel. Every pixel whose first three values differ by
    // more than 2 is counted, and render 0's grey is stored rounded to the nearest value: (100 +
    // 100 + 101 + 1) / 3 = 100.
    options.onStrip = [&](int render, uint32_t, const platform::Bitmap& strip) {
        for (size_t y = 0; y < strip.height(); ++y) {
            const auto* row = reinterpret_cast<const uint16_t*>(strip.data() + y * strip.bytesPerRow());
            for (size_t x = 0; x < strip.width(); ++x) {
                const uint16_t* p = row + 4 * x;
                notMonochrome += std::abs(p[0] - p[1]) > 2 || std::abs(p[1] - p[2]) > 2;
                if (render == 0) firstGrey.push_back(uint16_t((uint32_t(p[0]) + p[1] + p[2] + 1) / 3));
            }
        }
    };
    const renderfile::Result result = renderfile::renderFile(options);
    ASSERT_EQ(result.exitStatus, 0) << result.message;
    EXPECT_EQ(result.decoderStatus, "ok");
    EXPECT_EQ(result.width, d.width);
    EXPECT_EQ(result.height, d.height);
    EXPECT_EQ(notMonochrome, 0u) << "pixels whose channels differ after conversion";

    // The exposure change decodes nothing and leaves stage 1 alone. Stages 2 and 3 run
    // again: the first export's flushCache dropped stage 2's shared product.
    ASSERT_EQ(result.renders.size(), 2u);
    const renderfile::RenderStats& then = result.renders[1];
    EXPECT_EQ(then.decodes, 0);
    EXPECT_EQ(then.stage0Runs, 0);
    EXPECT_EQ(then.stageTiles[1], 0);
    // The first render must have run stage 1 tiles; otherwise the zero check just above would
    // prove nothing.
    EXPECT_GT(result.renders[0].stageTiles[1], 0);

    const Plane brighter = readTiff(options.output);
    ASSERT_EQ(brighter.width, d.width);
    ASSERT_EQ(brighter.height, d.height);
    // The export is expected as a single grey channel.
    ASSERT_EQ(brighter.channels, 1u);
    ASSERT_EQ(firstGrey.size(), brighter.samples.size());
    size_t compared = 0, notDoubled = 0;
    for (size_t i = 0; i < firstGrey.size(); ++i)
        if (firstGrey[i] > 200 && firstGrey[i] < 32000) {
            ++compared;
            notDoubled += std::fabs(brighter.samples[i] - 2.0 * firstGrey[i]) > 0.01 * 2 * firstGrey[i] + 1;
        }
    // At least one pixel in twenty must fall in range, so a mostly dark or clipped render cannot
    // pass with nothing compared.
    EXPECT_GT(compared, firstGrey.size() / 20);
    EXPECT_EQ(notDoubled, 0u) << "of " << compared;

    // The decoder's linear development in the same space; the render's tones follow it.
    const auto decoded = testsupport::runDecoder({"-w", "-4", "-o", "4", "-T", input.string()});
    ASSERT_EQ(decoded.status, 0) << decoded.err;
    // The decoder writes its output next to the copied input, named by the input's stem with a
    // .tiff extension.
    const Plane reference = readTiff(input.parent_path() / (input.stem().string() + ".tiff"));
    ASSERT_EQ(reference.width, d.width);
    ASSERT_EQ(reference.height, d.height);
    Plane render{d.width, d.height, 1, firstGrey};
    // A rank correlation of 8 × 8 block means checks only that brightness is ordered alike.
    // Tone-curve differences that keep that order do not count against it.
    EXPECT_GE(spearman(eighth(render), eighth(reference)), 0.98);
}

TEST(RenderFileSamplesWritten, AnIndependentReaderReadsTheTiff) {
    LV_REQUIRE_SAMPLE("Pixel7_small.dng");
    // The TIFF is checked with a separate reader, so the test is skipped where that tool is
    // missing.
    if (std::system("command -v tiffinfo > /dev/null 2>&1") != 0) GTEST_SKIP() << "tiffinfo not installed";
    testsupport::TempFolder temp;
    const auto out = temp / "pixel7.tiff";
    std::ostringstream stdoutText, stderrText;
    ASSERT_EQ(
        renderfile::main({"--stats", testsupport::samplePath("Pixel7_small.dng").string(), out.string()},
                         stdoutText, stderrText),
        0)
        << stderrText.str();
    // --stats must report the one decode of render 1.
    EXPECT_NE(stdoutText.str().find("render 1: decodes 1"), std::string::npos) << stdoutText.str();
    const auto listing = temp / "listing";
    // Paths are single-quoted for the shell, and stderr goes into the listing too.
    ASSERT_EQ(std::system(("tiffinfo '" + out.string() + "' > '" + listing.string() + "' 2>&1").c_str()), 0);
    const std::string text = testsupport::readWhole(listing);
    for (const char* expected :
         {"Image Width: 382 Image Length: 510", "Bits/Sample: 16", "min-is-black", "Samples/Pixel: 1"})
        EXPECT_NE(text.find(expected), std::string::npos) << expected << " in\n" << text;
    // "rror" catches both "Error" and "error" anywhere in the listing.
    EXPECT_EQ(text.find("rror"), std::string::npos) << text;
}

// Files the decoder refuses, or whose image data is missing: the status, exit 1, no file.
TEST(RenderFileSamplesRefused, ExitOneWithTheDecoderStatusAndNoFile) {
    std::vector<std::pair<const char*, const char*>> refused = {
        // No raw road: the Photo CD wrapper is the window's, not render_file's.
        {"PhotoCD.pcd", "This file is a Photo CD image, not a camera raw file."},
    };
    for (const testsupport::SampleRefusal& r : testsupport::kSampleRefusals)
        refused.emplace_back(r.file, r.reason);
    testsupport::TempFolder temp;
    size_t tried = 0;
    for (const auto& [file, status] : refused) {
        // Absent samples are skipped; tried records whether anything was checked at all.
        if (!std::filesystem::exists(testsupport::samplePath(file))) continue;
        ++tried;
        const auto out = temp / (std::string(file) + ".tiff");
        std::ostringstream stdoutText, stderrText;
        EXPECT_EQ(
            renderfile::main({testsupport::samplePath(file).string(), out.string()}, stdoutText, stderrText),
            1)
            << file;
        EXPECT_NE(stderrText.str().find(std::string("(decoder status: ") + status + ")"), std::string::npos)
            << file << ": " << stderrText.str();
        EXPECT_FALSE(std::filesystem::exists(out)) << file;
    }
    // Refused files must leave no partial output in the folder.
    EXPECT_TRUE(temp.entries().empty());
    // The skip comes after the checks, so a run with no refused sample present reports as skipped
    // rather than passed.
    if (tried == 0) GTEST_SKIP() << "no refused sample present";
}

TEST(RenderFileCommandLine, ValuesAndUsage) {
    // Whole numbers parse as integers and other numbers as reals. Boolean words match regardless
    // of case ("NO" gives false), and anything else, the empty text included, stays a string.
    const std::vector<std::pair<const char*, platform::Value>> values = {
        {"1", int64_t(1)}, {"-2", int64_t(-2)}, {"0.5", 0.5},   {"1e-3", 0.001},
        {"true", true},    {"NO", false},       {"abc", "abc"}, {"", ""},
    };
    for (const auto& [text, value] : values)
        EXPECT_EQ(renderfile::parseValue(text), value) << text;

    testsupport::TempFolder temp;
    const std::string out = (temp / "out.tiff").string(), in = (temp / "missing.dng").string();
    const auto notPlist = testsupport::writeFile(temp.path(), "settings.plist", std::string("not a plist"));
    // Each of these argument lists must fail as a usage error (exit 2) with the program name on
    // stderr: no arguments, a missing output, an unknown option, --then without a value or without
    // a name, a settings file that is not a property list, an extra argument, and --type with
    // nothing after it.
    const std::vector<std::vector<std::string>> usage = {
        {},
        {in},
        {"--frobnicate", in, out},
        {"--then", "EV", in, out},
        {"--then", "=1", in, out},
        {"--settings", notPlist.string(), in, out},
        {in, out, "extra"},
        {"--type"},
    };
    for (const auto& args : usage) {
        std::ostringstream o, e;
        EXPECT_EQ(renderfile::main(args, o, e), 2) << testing::PrintToString(args);
        EXPECT_NE(e.str().find("render_file"), std::string::npos);
    }
    std::ostringstream o, e;
    // Well-formed arguments with an absent input fail with exit 1, not 2, and write nothing.
    EXPECT_EQ(renderfile::main({in, out}, o, e), 1);
    EXPECT_FALSE(std::filesystem::exists(out));
}

TEST(RenderFileCommandLine, SettingsFromAPropertyList) {
    const auto chart = std::filesystem::path(LUMIVAR_SOURCE_DIR) / "samples" / "lumivar-chart.dng";
    testsupport::TempFolder temp;
    const auto settings = temp / "settings.plist";
    ASSERT_TRUE(platform::writePlistFile(settings, platform::Dictionary{{"Lumivar_Filter_inputEV", 1.0}}));
    std::ostringstream o, e;
    ASSERT_EQ(renderfile::main({chart.string(), (temp / "plain.tiff").string()}, o, e), 0) << e.str();
    ASSERT_EQ(renderfile::main({"--settings", settings.string(), "--type", "public.jpeg", chart.string(),
                                (temp / "brighter.tiff").string()},
                               o, e),
              0)
        << e.str();
    const Plane plain = readTiff(temp / "plain.tiff"), brighter = readTiff(temp / "brighter.tiff");
    ASSERT_EQ(plain.samples.size(), brighter.samples.size());
    ASSERT_FALSE(plain.samples.empty());
    size_t brighterCount = 0;
    for (size_t i = 0; i < plain.samples.size(); ++i)
        brighterCount += brighter.samples[i] > plain.samples[i] || plain.samples[i] == 65535;
    EXPECT_GE(brighterCount, plain.samples.size() * 99 / 100);

    // A turned image comes in one piece, turned.
    ASSERT_TRUE(
        platform::writePlistFile(settings, platform::Dictionary{{"Lumivar_ImageOrientation", int64_t(6)}}));
    ASSERT_EQ(renderfile::main(
                  {"--settings", settings.string(), chart.string(), (temp / "turned.tiff").string()}, o, e),
              0)
        << e.str();
    const Plane turned = readTiff(temp / "turned.tiff");
    ASSERT_EQ(turned.width, plain.height);
    ASSERT_EQ(turned.height, plain.width);
    size_t moved = 0;
    for (size_t y = 0; y < turned.height; ++y)
        for (size_t x = 0; x < turned.width; ++x) {
            // A quarter turn clockwise: the left column of the upright image is the top row.
            const uint16_t upright = plain.samples[(plain.height - 1 - x) * plain.width + y];
            // A difference of one step is allowed for rounding.
            moved += std::abs(int(turned.samples[y * turned.width + x]) - int(upright)) > 1;
        }
    EXPECT_EQ(moved, 0u);
}
