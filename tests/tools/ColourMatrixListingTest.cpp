// "-i -v" names where the colour matrix in use came from, so that a photographer can tell a
// camera developed with the averaged matrix (approximate colours) from one with its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/RawFixtures.h"
#include "tests/support/Samples.h"
#include "tests/support/TempFolder.h"
#include "tests/tools/RunDecoder.h"

namespace {

std::string matrixLine(const std::string& path) {
    const testsupport::Outcome o = testsupport::runDecoder({"-i", "-v", path});
    const size_t at = o.out.find("\nColour matrix: ");
    if (at == std::string::npos) return "(none listed)";
    return o.out.substr(at + 1, o.out.find('\n', at + 1) - at - 1);
}

} // namespace

TEST(ColourMatrixListing, NamesTheFallbackTheFilesOwnAndTheTable) {
    testsupport::TempFolder folder;
    // The Sony fixture renamed to a body whose row of the table has a matrix.
    std::vector<uint8_t> sony;
    for (auto& f : testsupport::rawFixtures())
        if (f.name == "sony.arw") sony = f.bytes;
    ASSERT_FALSE(sony.empty());
    const std::string from = "DSLR-A700", to = "ILCE-7RM3";
    const auto name = std::search(sony.begin(), sony.end(), from.begin(), from.end());
    ASSERT_NE(name, sony.end());
    std::copy(to.begin(), to.end(), name);
    const std::string built = (folder / "sony-7rm3.arw").string();
    std::ofstream(built, std::ios::binary)
        .write(reinterpret_cast<const char*>(sony.data()), std::streamsize(sony.size()));
    EXPECT_EQ(matrixLine(built), "Colour matrix: camera table");

    const struct {
        const char* sample;
        const char* line;
    } samples[] = {
        {"Nikon.nef", "Colour matrix: fallback (no matrix in the camera's table row)"},
        {"Pixel7_small.dng", "Colour matrix: the file's own"},
    };
    for (const auto& c : samples) {
        if (!std::filesystem::exists(testsupport::samplePath(c.sample))) continue;
        EXPECT_EQ(matrixLine(testsupport::samplePath(c.sample).string()), c.line) << c.sample;
    }
}
