// Images too small to develop: whole, well-formed files that the decoder refuses for their
// size alone, and say so, in place of calling the file unreadable.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/support/DecodeBytes.h"
#include "tests/support/SyntheticDng.h"

namespace {

// Builds a synthetic DNG that differs from the default spec only in its width and height, and
// decodes it from memory, so any refusal comes from the size alone.
testsupport::DecodeOutcome decodeDng(int width, int height) {
    testsupport::SyntheticDngSpec spec;
    spec.width = width;
    spec.height = height;
    const std::vector<uint8_t> bytes = testsupport::buildSyntheticDng(spec);
    return testsupport::decodeBytesInMemory(bytes.data(), bytes.size(), "small.dng");
}

} // namespace

TEST(SmallImages, ARefusalForSizeNamesTheSize) {
    struct Case {
        int width, height;
    };
    // Each case has at least one side under 22, such as 21 x 48 or 64 x 21, so either side alone
    // is enough for a refusal.
    for (const Case c : {Case{1, 1}, Case{7, 5}, Case{16, 16}, Case{21, 48}, Case{64, 21}, Case{4000, 1}}) {
        const testsupport::DecodeOutcome out = decodeDng(c.width, c.height);
        EXPECT_FALSE(out.decoded) << c.width << " x " << c.height;
        // The message gives width before height, e.g. "The image is only 21 x 48 pixels; ...".
        EXPECT_EQ(out.status, "The image is only " + std::to_string(c.width) + " x " +
                                  std::to_string(c.height) +
                                  " pixels; Lumivar develops images of at least 22 x 22 pixels.");
    }
}

TEST(SmallImages, TheSmallestDevelopedSizeDecodes) {
    // 22 x 22 is the smallest size accepted; 23 x 4001 and 4001 x 23 show that a long, thin image
    // decodes once both sides reach 22.
    for (const auto& [width, height] : {std::pair{22, 22}, std::pair{23, 4001}, std::pair{4001, 23}}) {
        const testsupport::DecodeOutcome out = decodeDng(width, height);
        EXPECT_TRUE(out.decoded) << width << " x " << height << ": " << out.status;
        // The decoded size must match the requested size exactly.
        EXPECT_EQ(out.width, uint32_t(width));
        EXPECT_EQ(out.height, uint32_t(height));
    }
}
