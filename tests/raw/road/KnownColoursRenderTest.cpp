// Files whose colours are known (a row of the camera table, a matrix the file carries, or a
// conversion built in for the camera) must develop as they did before cameras without a row
// got a fallback matrix. The pixels come from float arithmetic, whose last bits differ from
// one correct build to another, so they are compared with what the same build makes of a
// twin the fallback cannot reach, or with recorded levels within a stated tolerance.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "raw/colour/CameraColour.h"
#include "raw/colour/ColourMatrixTable.h"
#include "raw/road/DCRaw.h"
#include "tests/support/RawFixtures.h"
#include "tests/support/Samples.h"
#include "tests/support/SyntheticDng.h"
#include "tests/support/TempFolder.h"

namespace {

// Both renderings as the raw wrapper asks for them, the camera matrix it hands on and where
// that matrix came from. The white point is left out: a file that records none reports the
// white its scaling balanced for.
struct Developed {
    bool ok = false;
    int source = raw::colours_unknown;
    std::string make, model;
    std::array<std::vector<uint16_t>, 2> renderings;
    std::array<float, 9> cameraFromXyz{};
};

Developed develop(const std::string& path) {
    Developed d;
    for (int which = 0; which < 2; ++which) {
        std::scoped_lock lock(DCRaw::decodeLock());
        DCRaw decoder;
        decoder.setOutputColorSpace(4);
        decoder.setRecoverHighlights(true);
        decoder.setAlgoSelect(which);
        if (!decoder.loadFile(path, nullptr)) return d;
        d.source = DCRaw::state().colour_matrix_source;
        d.make = decoder.dcMake();
        d.model = decoder.dcModel();
        uint16_t* buffer = nullptr;
        uint16_t w = 0, h = 0;
        const bool ok = decoder.processFileAndCreateBuffer(path, &buffer, 0, &w, &h);
        if (ok) d.renderings[which].assign(buffer, buffer + size_t(w) * h * 4);
        std::free(buffer);
        if (!ok) return d;
        d.cameraFromXyz = {decoder.cameraFromXYZ00(), decoder.cameraFromXYZ01(), decoder.cameraFromXYZ02(),
                           decoder.cameraFromXYZ10(), decoder.cameraFromXYZ11(), decoder.cameraFromXYZ12(),
                           decoder.cameraFromXYZ20(), decoder.cameraFromXYZ21(), decoder.cameraFromXYZ22()};
    }
    d.ok = true;
    return d;
}

std::vector<uint8_t> fixture(const std::string& name) {
    for (auto& f : testsupport::rawFixtures())
        if (f.name == name) return f.bytes;
    return {};
}

std::vector<uint8_t> readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The same bytes naming another camera (a name of the same length), wherever the name stands.
std::vector<uint8_t> renamed(std::vector<uint8_t> bytes, const std::string& from, const std::string& to) {
    for (auto at = bytes.begin();
         (at = std::search(at, bytes.end(), from.begin(), from.end())) != bytes.end();)
        at = std::copy(to.begin(), to.end(), at);
    return bytes;
}

std::string write(const testsupport::TempFolder& folder, const std::string& name,
                  const std::vector<uint8_t>& bytes) {
    const std::string path = (folder / name).string();
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
}

bool tableKnows(const Developed& d) { return raw::find_colour_matrix_row((d.make + " " + d.model).c_str()); }

struct OwnMatrixFile {
    std::string name;
    std::vector<uint8_t> bytes;
};

// DNGs that carry their own matrix: the real ones of the samples folder, the fixtures' own,
// and DNGs of cameras the table has a row for (the file's matrix wins over the row).
std::vector<OwnMatrixFile> ownMatrixFiles() {
    std::vector<OwnMatrixFile> files;
    for (const char* sample :
         {"Pixel7_small.dng", "BMPCC_cinemadng_frame.dng", "synthetic_1024_rggb_uncompressed.dng"})
        if (std::filesystem::exists(testsupport::samplePath(sample)))
            files.push_back({sample, readFile(testsupport::samplePath(sample))});
    files.push_back({"plain.dng", fixture("plain.dng")});
    files.push_back({"tiled.dng", fixture("tiled.dng")});
    for (const char* model : {"Canon EOS 6D", "Nikon D850", "Sony ILCE-7RM3"}) {
        testsupport::SyntheticDngSpec spec;
        spec.make = std::string(model).substr(0, std::string(model).find(' '));
        spec.model = model;
        files.push_back({std::string(model) + ".dng", testsupport::buildSyntheticDng(spec)});
    }
    return files;
}

} // namespace

// A file's own matrix takes neither the table's row nor the fallback: renamed to a model no
// row names, where neither can reach, the same file develops to the same values in any build.
TEST(KnownColoursRenderTest, FilesWithTheirOwnMatrixDevelopAsUnderAModelNoRowNames) {
    testsupport::TempFolder folder;
    for (const auto& f : ownMatrixFiles()) {
        ASSERT_FALSE(f.bytes.empty()) << f.name;
        const Developed named = develop(write(folder, "named-" + f.name, f.bytes));
        ASSERT_TRUE(named.ok) << f.name;
        EXPECT_EQ(named.source, raw::colours_from_file) << f.name;
        if (named.model.empty()) { // no name to change, and none a row could know
            EXPECT_FALSE(tableKnows(named)) << f.name;
            continue;
        }
        std::string other = named.model;
        std::replace_if(
            other.begin(), other.end(), [](char c) { return c != ' '; }, 'Q');
        const Developed twin = develop(write(folder, "twin-" + f.name, renamed(f.bytes, named.model, other)));
        ASSERT_TRUE(twin.ok) << f.name;
        ASSERT_EQ(twin.model, other) << f.name;
        EXPECT_FALSE(tableKnows(twin)) << f.name;
        EXPECT_EQ(twin.source, raw::colours_from_file) << f.name;
        EXPECT_EQ(named.cameraFromXyz, twin.cameraFromXyz) << f.name;
        for (int which = 0; which < 2; ++which)
            EXPECT_TRUE(named.renderings[which] == twin.renderings[which])
                << f.name << ", rendering " << which;
    }
}

namespace {

// The mean of each colour of both renderings, in 16-bit levels.
std::array<double, 6> channelMeans(const Developed& d) {
    std::array<double, 6> means{};
    for (int which = 0; which < 2; ++which) {
        const auto& pixels = d.renderings[which];
        const size_t count = pixels.size() / 4;
        for (int c = 0; c < 3; ++c) {
            double sum = 0;
            for (size_t i = 0; i < count; ++i)
                sum += pixels[i * 4 + c];
            means[which * 3 + c] = count ? sum / double(count) : 0;
        }
    }
    return means;
}

// The renderings stay in camera colours (the matrix travels beside them, checked apart), so
// the means guard the development itself: levels, scaling, demosaicing, highlights. Builds
// whose rounding differs move a few values by a level or so, a mean by far less than this.
constexpr double kMeanTolerance = 2.0;

struct RecordedCase {
    std::string name;
    std::vector<uint8_t> bytes;
    int source;
    std::array<double, 6> means; // recorded
};

void expectRecorded(const testsupport::TempFolder& folder, const RecordedCase& c) {
    ASSERT_FALSE(c.bytes.empty()) << c.name;
    const Developed d = develop(write(folder, c.name, c.bytes));
    ASSERT_TRUE(d.ok) << c.name;
    EXPECT_EQ(d.source, c.source) << c.name;
    if (c.source == raw::colours_from_table) {
        // The row's own matrix, exactly: each entry a ten-thousandth of the row's.
        const raw::colour_matrix_row* row = raw::find_colour_matrix_row((d.make + " " + d.model).c_str());
        ASSERT_NE(row, nullptr) << c.name;
        for (int i = 0; i < 9; ++i)
            EXPECT_EQ(d.cameraFromXyz[i], row->matrix[i] / 10000.0f) << c.name << ", entry " << i;
    }
    const auto means = channelMeans(d);
    for (int i = 0; i < 6; ++i)
        EXPECT_NEAR(means[i], c.means[i], kMeanTolerance)
            << c.name << ", rendering " << i / 3 << ", colour " << i % 3;
}

} // namespace

// Cameras with a row of their own (the Sony and Panasonic fixtures renamed to bodies the table
// fills) take the row's matrix as it stands; the DC120 converts through the matrix its file
// carries.
TEST(KnownColoursRenderTest, TableAndBuiltInColoursDevelopAsRecorded) {
    testsupport::TempFolder folder;
    std::vector<RecordedCase> cases = {
        {"sony-7rm3.arw",
         renamed(fixture("sony.arw"), "DSLR-A700", "ILCE-7RM3"),
         raw::colours_from_table,
         {2427.947, 1422.886, 1622.169, 2422.247, 1417.462, 1632.881}},
        {"panasonic-gh4.rw2",
         renamed(fixture("panasonic.rw2"), "DMC-LX3", "DMC-GH4"),
         raw::colours_from_table,
         {9163.326, 8905.849, 16412.090, 7793.709, 8512.869, 19421.585}},
    };
    if (std::filesystem::exists(testsupport::samplePath("DC120_P003908_uncompressed.KDC")))
        cases.push_back({"DC120.KDC",
                         readFile(testsupport::samplePath("DC120_P003908_uncompressed.KDC")),
                         raw::colours_from_file,
                         {12905.669, 13142.106, 11738.068, 12901.772, 13139.197, 11731.785}});
    for (const auto& c : cases)
        expectRecorded(folder, c);
}
