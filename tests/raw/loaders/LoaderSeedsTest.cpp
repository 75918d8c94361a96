// The fuzzer's loader seeds: each is identified as the format it stands for and reaches
// its loader, and the same file claiming a camera-sized frame is refused before the work.
#include <gtest/gtest.h>

#include <string>

#include "raw/core/BandRunner.h"
#include "raw/core/DecoderError.h"
#include "raw/loaders/LoaderTable.h"
#include "raw/road/DCRaw.h"
#include "tests/support/DecodeBytes.h"
#include "tests/support/LoaderSeeds.h"

namespace {

class LoaderSeeds : public ::testing::Test {
  protected:
    void SetUp() override { raw::set_band_threads_enabled(false); }
    void TearDown() override { raw::set_band_threads_enabled(true); }
};

std::string chosenLoader(const std::vector<uint8_t>& bytes) {
    testsupport::detail::AnonymousFile file(bytes.data(), bytes.size());
    std::scoped_lock lock(DCRaw::decodeLock());
    DCRaw decoder;
    if (!decoder.loadFile(file.path(), nullptr)) return "not identified: " + decoder.dcStatus();
    const raw::loader_entry* entry = raw::find_loader_entry(DCRaw::state().raw_loader);
    return entry ? entry->name : "no loader";
}

TEST_F(LoaderSeeds, EachReachesItsLoaderAndDevelops) {
    for (const auto& seed : testsupport::loaderSeeds()) {
        EXPECT_EQ(chosenLoader(seed.bytes), seed.loader) << seed.name;
        const auto out = testsupport::decodeBytes(seed.bytes.data(), seed.bytes.size());
        EXPECT_TRUE(out.identified && !out.skipped) << seed.name << ": " << out.summary();
        EXPECT_FALSE(out.status.empty()) << seed.name;
    }
}

TEST_F(LoaderSeeds, AHugeClaimOnAFewKilobytesIsRefused) {
    // 8000 x 6000 photosites over data for 64 x 32: no cap on development here.
    for (const auto& seed : testsupport::loaderSeeds(8000, 6000)) {
        const auto out = testsupport::decodeBytes(seed.bytes.data(), seed.bytes.size(), {.maxPixels = ~0ull});
        const std::string summary = out.summary();
        const bool refusedAtIdentification = !out.identified;
        // A CR3's bands give their own sizes, too short for the claimed lines: damage.
        const bool crxDamage =
            seed.loader == "crx_load_raw" && summary == "decode: " + std::string(raw::kCr3DamagedText);
        EXPECT_TRUE(refusedAtIdentification || crxDamage ||
                    summary.starts_with("decode: The file is truncated: it ends at byte " +
                                        std::to_string(seed.bytes.size()) + ", but its sensor data needs"))
            << seed.name << ": " << summary;
    }
}

} // namespace
