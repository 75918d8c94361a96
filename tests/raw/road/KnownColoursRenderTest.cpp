// Files whose colours are known (a row of the camera table, or a matrix the file carries)
// must develop exactly as they did before cameras without a row got a fallback matrix.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "raw/road/DCRaw.h"
#include "tests/support/RawFixtures.h"
#include "tests/support/Samples.h"
#include "tests/support/SyntheticDng.h"
#include "tests/support/TempFolder.h"

namespace {

uint64_t fnv1a(const uint16_t* data, size_t count, uint64_t hash = 1469598103934665603ull) {
    for (size_t i = 0; i < count; ++i)
        for (int b = 0; b < 2; ++b) {
            hash ^= (data[i] >> (8 * b)) & 0xFF;
            hash *= 1099511628211ull;
        }
    return hash;
}

// Both renderings as the raw wrapper asks for them, and the camera matrix it hands on. The
// white point is left out: a file that records none now reports the white its scaling
// balanced for.
uint64_t develop_digest(const std::string& path) {
    uint64_t digest = 1469598103934665603ull;
    for (int which = 0; which < 2; ++which) {
        std::scoped_lock lock(DCRaw::decodeLock());
        DCRaw decoder;
        decoder.setOutputColorSpace(4);
        decoder.setRecoverHighlights(true);
        decoder.setAlgoSelect(which);
        if (!decoder.loadFile(path, nullptr)) return 0;
        uint16_t* buffer = nullptr;
        uint16_t w = 0, h = 0;
        const bool ok = decoder.processFileAndCreateBuffer(path, &buffer, 0, &w, &h);
        if (ok) digest = fnv1a(buffer, size_t(w) * h * 4, digest);
        std::free(buffer);
        if (!ok) return 0;
        const float params[] = {
            decoder.cameraFromXYZ00(), decoder.cameraFromXYZ01(), decoder.cameraFromXYZ02(),
            decoder.cameraFromXYZ10(), decoder.cameraFromXYZ11(), decoder.cameraFromXYZ12(),
            decoder.cameraFromXYZ20(), decoder.cameraFromXYZ21(), decoder.cameraFromXYZ22()};
        digest = fnv1a(reinterpret_cast<const uint16_t*>(params), sizeof params / 2, digest);
    }
    return digest;
}

struct KnownCase {
    const char* name;
    uint64_t digest;
};

} // namespace

// Digests recorded before the fallback existed. The camera's own DNGs (the Pixel 7 and the
// cinema frame carry ColorMatrix tags), the generator's DNG with its identity matrix, and
// the DC120, whose conversion is built in.
TEST(KnownColoursRenderTest, SamplesDevelopAsBefore) {
    const KnownCase cases[] = {
        {"Pixel7_small.dng", 0x135fee5d575ed3d3ull},
        {"BMPCC_cinemadng_frame.dng", 0xdcdb71320a8335e0ull},
        {"synthetic_1024_rggb_uncompressed.dng", 0x7db5f9a95d473462ull},
        {"DC120_P003908_uncompressed.KDC", 0x22986bd4694215b8ull},
    };
    int present = 0;
    for (const auto& c : cases) {
        if (!std::filesystem::exists(testsupport::samplePath(c.name))) continue;
        ++present;
        EXPECT_EQ(develop_digest(testsupport::samplePath(c.name).string()), c.digest) << c.name;
    }
    if (!present) GTEST_SKIP() << "no samples present";
}

namespace {

std::vector<uint8_t> fixture(const std::string& name) {
    for (auto& f : testsupport::rawFixtures())
        if (f.name == name) return f.bytes;
    return {};
}

// The same bytes naming another camera (a name of the same length).
std::vector<uint8_t> renamed(std::vector<uint8_t> bytes, const std::string& from, const std::string& to) {
    const auto at = std::search(bytes.begin(), bytes.end(), from.begin(), from.end());
    if (at != bytes.end()) std::copy(to.begin(), to.end(), at);
    return bytes;
}

} // namespace

// Built files: cameras with a row of their own (the Sony and Panasonic fixtures renamed to
// bodies the table fills), DNGs of table cameras (their own matrix wins over the row) and
// the fixtures' own DNGs.
TEST(KnownColoursRenderTest, BuiltFilesDevelopAsBefore) {
    testsupport::TempFolder folder;
    struct Built {
        std::string name;
        std::vector<uint8_t> bytes;
        uint64_t digest;
    };
    std::vector<Built> files = {
        {"sony-7rm3.arw", renamed(fixture("sony.arw"), "DSLR-A700", "ILCE-7RM3"), 0x30edbe766fa4515eull},
        {"panasonic-gh4.rw2", renamed(fixture("panasonic.rw2"), "DMC-LX3", "DMC-GH4"), 0x5f1ecabb97e59006ull},
        {"plain.dng", fixture("plain.dng"), 0xa6c845be19ca564full},
        {"tiled.dng", fixture("tiled.dng"), 0x368ebb492ddcb25aull},
    };
    const std::pair<const char*, uint64_t> dngs[] = {
        {"Canon EOS 6D", 0x5e58f5504ba59c2full},
        {"Nikon D850", 0x5e58f5504ba59c2full},
        {"Sony ILCE-7RM3", 0xddc18079cd1898b1ull},
    };
    for (const auto& [model, digest] : dngs) {
        testsupport::SyntheticDngSpec spec;
        spec.make = std::string(model).substr(0, std::string(model).find(' '));
        spec.model = model;
        files.push_back({std::string(model) + ".dng", testsupport::buildSyntheticDng(spec), digest});
    }
    for (const auto& f : files) {
        ASSERT_FALSE(f.bytes.empty()) << f.name;
        const std::string path = (folder / f.name).string();
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(f.bytes.data()), std::streamsize(f.bytes.size()));
        EXPECT_EQ(develop_digest(path), f.digest) << f.name;
    }
}
