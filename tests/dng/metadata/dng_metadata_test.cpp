/*
 * Checks dng_metadata's handling of the IPTC block, the EXIF copies and the XMP. SetIPTC stores a
 * block with an optional file offset, and IPTCDigest hashes that block. SynchronizeMetadata
 * snapshots the first EXIF as the original and moves the IPTC block into the XMP. Clone must copy
 * every piece deeply, and time stamping is checked under a fixed program clock and a forced TZ. A
 * host whose XMP factory throws shows the error leaving the constructor.
 */
#include "dng/metadata/dng_metadata.h"

#include "dng/foundation/dng_memory.h"
#include "dng/image/dng_host.h"
#include "dng/metadata/dng_exif.h"
#include "dng/metadata/dng_iptc.h"
#include "dng/metadata/dng_xmp.h"
#include "platform/Clock.h"

#include "tests/dng/DngErrorMatchers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Allocates exactly the byte count, so LogicalSize equals the vector's size. The copy is skipped
// for an empty vector.
std::unique_ptr<dng_memory_block> Block(const std::vector<uint8_t>& bytes) {
    std::unique_ptr<dng_memory_block> block(gDefaultDNGMemoryAllocator.Allocate(uint32_t(bytes.size())));
    if (!bytes.empty()) std::memcpy(block->Buffer(), bytes.data(), bytes.size());
    return block;
}

dng_fingerprint MD5(const std::vector<uint8_t>& bytes, size_t count) {
    dng_md5_printer printer;
    printer.Process(bytes.data(), uint32_t(count));
    return printer.Result();
}

class ThrowingXmpHost : public dng_host {
  public:
    // Throwing from CreateXmp lets the test see that the dng_metadata constructor asks the host
    // for its XMP and passes the error on.
    dng_xmp* CreateXmp() override { Throw_dng_error(dng_error_memory); }
};

} // namespace

TEST(DngMetadata, IptcDigestLeavesOutAtMostThreePaddingZeros) {
    dng_host host;
    dng_metadata metadata(host);
    EXPECT_TRUE(metadata.IPTCDigest().IsNull());

    // With padding excluded, at most three trailing zeros are dropped. Seven bytes ending in four
    // zeros hash as their first 4 bytes, keeping one zero.
    const std::vector<uint8_t> seven = {1, 2, 3, 0, 0, 0, 0};
    metadata.SetIPTC(Block(seven));
    EXPECT_EQ(metadata.IPTCDigest(true), MD5(seven, 7));
    EXPECT_EQ(metadata.IPTCDigest(false), MD5(seven, 4));

    const std::vector<uint8_t> zeros = {0, 0};
    // Both zeros are dropped, giving the digest of zero bytes. That is still a non-null
    // fingerprint; only a missing or empty block gives the null one.
    metadata.SetIPTC(Block(zeros));
    EXPECT_EQ(metadata.IPTCDigest(false), MD5(zeros, 0));
    EXPECT_FALSE(metadata.IPTCDigest(false).IsNull());

    metadata.SetIPTC(Block({}));
    EXPECT_TRUE(metadata.IPTCDigest().IsNull());
}

TEST(DngMetadata, IptcBlockOffsetIsOnlyKeptWithItsBlock) {
    dng_host host;
    dng_metadata metadata(host);
    EXPECT_EQ(metadata.IPTCOffset(), -1);
    EXPECT_EQ(metadata.IPTCData(), nullptr);
    metadata.SetIPTC(Block({1, 2, 3}), 4096);
    EXPECT_EQ(metadata.IPTCOffset(), 4096);
    EXPECT_EQ(metadata.IPTCLength(), 3u);
    // Replacing the block without an offset resets the offset to -1 rather than keeping 4096.
    metadata.SetIPTC(Block({4}));
    EXPECT_EQ(metadata.IPTCOffset(), -1);
    metadata.ClearIPTC();
    EXPECT_EQ(metadata.IPTCLength(), 0u);
}

TEST(DngMetadata, SynchronizeKeepsTheFirstOriginalAndTakesTheIptcBlock) {
    dng_host host;
    dng_metadata metadata(host);
    metadata.GetExif()->fModel.Set("First");
    dng_orientation rotated;
    rotated.SetFromTIFF(6);
    // The rotated base orientation must come through synchronisation unchanged.
    metadata.SetBaseOrientation(rotated);
    dng_iptc iptc;
    iptc.fTitle.Set("Title");
    metadata.SetIPTC(iptc.Spool(gDefaultDNGMemoryAllocator, true), 100);

    // The first call copies the current EXIF into the original EXIF and raises the version to
    // 0231.
    metadata.SynchronizeMetadata();
    ASSERT_NE(metadata.GetOriginalExif(), nullptr);
    EXPECT_STREQ(metadata.GetOriginalExif()->fModel.Get(), "First");
    EXPECT_EQ(metadata.GetExif()->fExifVersion, dng_exif::kVersion0231);
    EXPECT_EQ(metadata.IPTCLength(), 0u) << "the IPTC block moved into the XMP";
    EXPECT_EQ(metadata.IPTCOffset(), -1);
    EXPECT_EQ(metadata.BaseOrientation(), rotated);

    metadata.GetExif()->fModel.Set("Second");
    metadata.SynchronizeMetadata();
    // A second call keeps the first snapshot, so edits to the live EXIF do not reach the original.
    EXPECT_STREQ(metadata.GetOriginalExif()->fModel.Get(), "First");

    metadata.RebuildIPTC(gDefaultDNGMemoryAllocator, true);
    EXPECT_EQ(metadata.IPTCLength(), 0u) << "an XMP that keeps nothing rebuilds no block";

    metadata.ResetExif(nullptr);
    // With the EXIF object reset to null, synchronising throws dng_error_unknown.
    EXPECT_DNG_ERROR(metadata.SynchronizeMetadata(), dng_error_unknown);
}

TEST(DngMetadata, CloneIsDeep) {
    dng_host host;
    dng_metadata metadata(host);
    metadata.GetExif()->fArtist.Set("Ann");
    metadata.SetIPTC(Block({9, 8, 7}), 12);
    metadata.SetMakerNote(Block({1, 2}));
    metadata.SetMakerNoteSafety(true);
    metadata.GetXMP()->Set(dng_xmp_namespace::dc, "title", "x");
    metadata.SetXMPPriority(true);
    metadata.SetSourceMIME("image/x-raw");
    dng_orientation mirrored;
    mirrored.SetFromTIFF(2);
    metadata.SetBaseOrientation(mirrored);

    // The source is changed right after cloning, so each expectation below passes only if the copy
    // owns its own EXIF, IPTC and maker-note data.
    std::unique_ptr<dng_metadata> copy(metadata.Clone(gDefaultDNGMemoryAllocator));
    metadata.GetExif()->fArtist.Set("Changed");
    metadata.ClearIPTC();
    metadata.ClearMakerNote();

    EXPECT_STREQ(copy->GetExif()->fArtist.Get(), "Ann");
    ASSERT_EQ(copy->IPTCLength(), 3u);
    EXPECT_EQ(static_cast<const uint8_t*>(copy->IPTCData())[2], 7);
    EXPECT_EQ(copy->IPTCOffset(), 12);
    ASSERT_NE(copy->MakerNote(), nullptr);
    EXPECT_EQ(copy->MakerNote()->LogicalSize(), 2u);
    EXPECT_TRUE(copy->IsMakerNoteSafe());
    EXPECT_TRUE(copy->GetXMP()->HasMeta());
    EXPECT_TRUE(copy->XMPPriority());
    EXPECT_STREQ(copy->SourceMIME().Get(), "image/x-raw");
    EXPECT_TRUE(copy->HasBaseOrientation());
    EXPECT_EQ(copy->BaseOrientation(), mirrored);
    // SynchronizeMetadata was never called on the source, so no original EXIF exists and the clone
    // keeps it null.
    EXPECT_EQ(copy->GetOriginalExif(), nullptr);
}

TEST(DngMetadata, DateStampUsesTheProgramClock) {
    const char* previous = std::getenv("TZ");
    const std::string saved = previous ? previous : "";
    // POSIX TZ offsets have inverted signs, so "UTC-2" means two hours east of UTC. The stamp
    // below is therefore 12:20:30 with a zone of 120 minutes.
    setenv("TZ", "UTC-2", 1);
    {
        // 2024-03-01 10:20:30 UTC.
        platform::ScopedFixedClock clock(platform::Clock::time_point(std::chrono::seconds(1709288430)));
        dng_host host;
        dng_metadata metadata(host);
        metadata.UpdateDateTimeToNow();
        const dng_date_time_info& stamp = metadata.GetExif()->fDateTime;
        EXPECT_EQ(stamp.DateTime(), dng_date_time(2024, 3, 1, 12, 20, 30));
        EXPECT_EQ(stamp.TimeZone(), 120);
    }
    // TZ is restored after the clock scope ends, whether or not it was set before.
    if (previous)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
}

TEST(DngMetadata, AFailingFactoryPassesItsError) {
    ThrowingXmpHost host;
    EXPECT_DNG_ERROR(dng_metadata metadata(host), dng_error_memory);
}
