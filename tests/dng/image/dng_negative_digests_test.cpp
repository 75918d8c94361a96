// Digest values below were computed outside this program (Python's hashlib) from the same
// pixel formulas, so they check the byte order and the tile order, not just consistency.
#include "dng/image/dng_negative.h"

#include "dng/foundation/dng_memory.h"
#include "dng/foundation/dng_tag_types.h"
#include "dng/image/dng_host.h"
#include "dng/image/dng_linearization_info.h"
#include "dng/image/dng_pixel_buffer.h"
#include "dng/image/dng_simple_image.h"
#include "dng/metadata/dng_exif.h"

#include "tests/dng/DngErrorMatchers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

// Formats the 16-byte fingerprint as 32 hex digits; the 33-byte buffer leaves room for the
// terminating null.
std::string Hex(const dng_fingerprint& f) {
    char text[33];
    f.ToHexString(text);
    return text;
}

// Parses 32 hex digits into a fingerprint, so known digests can be hashed again or stored on a
// negative.
dng_fingerprint FromHex(const char* hex) {
    dng_fingerprint f;
    f.FromHexString(hex);
    return f;
}

// Fills every sample with value(r, c, p) converted to T, with planes innermost. T must match type
// because DirtyPixelAs<T> writes that width, and the conversion keeps only the low bits, so 259
// stored as uint8_t becomes 3.
template <typename T, typename F>
std::unique_ptr<dng_simple_image> Image(uint32_t rows, uint32_t cols, uint32_t planes, uint32_t type,
                                        F value) {
    auto image =
        std::make_unique<dng_simple_image>(dng_rect(rows, cols), planes, type, gDefaultDNGMemoryAllocator);
    dng_pixel_buffer buffer = image->Buffer();
    for (uint32_t r = 0; r < rows; ++r)
        for (uint32_t c = 0; c < cols; ++c)
            for (uint32_t p = 0; p < planes; ++p)
                *buffer.DirtyPixelAs<T>(int32_t(r), int32_t(c), p) = T(value(r, c, p));
    return image;
}

// 260 x 300: tiles of 256 x 256 make a 2 x 2 grid with short right and bottom tiles.
std::unique_ptr<dng_simple_image> TiledImage() {
    // The largest sample, at row 259 and column 299, is 1813 + 3887 = 5700, so the 0xFFFF mask
    // never changes a value. The bottom tiles are 4 rows high and the right tiles 44 columns wide.
    return Image<uint16_t>(260, 300, 1, ttShort,
                           [](uint32_t r, uint32_t c, uint32_t) { return (r * 7 + c * 13) & 0xFFFF; });
}

const char* const kTiledNewDigest = "4FC50DC88DEDA41A065F211B1D00DC98";
const char* const kTiledClassicDigest = "381717CF1C9AA67DAE278D84864F5018";
// One digest per tile of TiledImage, in row order: top left, top right, bottom left, bottom right.
const char* const kTileDigests[4] = {"A2C72533E22A912F834EFA2C17376A87", "209C7CB4DBDF4919E8CC22C8E39256EC",
                                     "AD1831E82E84450D4611B0B0117ADD53", "0A6EE62601712FFE6909BDE7CA5742E8"};

// host is declared first so it exists when negative's initialiser calls MakeNegative on it.
struct DigestTest : ::testing::Test {
    dng_host host;
    std::unique_ptr<dng_negative> negative{host.MakeNegative()};

    // The crop is width 300 by height 260, which is the whole image; the model name feeds the raw
    // data unique ID.
    void UseTiledImage() {
        negative->SetStage1Image(TiledImage());
        negative->SetModelName("Maker Model");
        negative->SetDefaultCropSize(300, 260);
    }
};

} // namespace

// Checks the constants against each other before touching the negative, so a failure in the second
// check points at the negative.
TEST_F(DigestTest, NewDigestIsTheDigestOfTileDigestsInRowOrder) {
    UseTiledImage();
    dng_md5_printer printer;
    for (const char* tile : kTileDigests)
        printer.Process(FromHex(tile).data, 16);
    EXPECT_EQ(Hex(printer.Result()), kTiledNewDigest);

    negative->FindNewRawImageDigest(host);
    EXPECT_EQ(Hex(negative->NewRawImageDigest()), kTiledNewDigest);
}

TEST_F(DigestTest, ClassicDigestStreamsTheSamplesInOrder) {
    UseTiledImage();
    negative->FindRawImageDigest(host);
    EXPECT_EQ(Hex(negative->RawImageDigest()), kTiledClassicDigest);

    // 8-bit samples are digested widened to 16-bit little-endian values.
    dng_host host8;
    std::unique_ptr<dng_negative> bytes(host8.MakeNegative());
    // At r = 4, c = 2, p = 1 the sample is 124 + 14 + 100 = 238, so no value in this image needs
    // the 8-bit mask.
    bytes->SetStage1Image(Image<uint8_t>(5, 3, 2, ttByte, [](uint32_t r, uint32_t c, uint32_t p) {
        return (r * 31 + c * 7 + p * 100) & 0xFF;
    }));
    bytes->FindRawImageDigest(host8);
    EXPECT_EQ(Hex(bytes->RawImageDigest()), "0DA2553C119751DE48B9D79089FAA2DE");
}

// Three rows by two columns fit in one tile, so the new digest is the MD5 of that tile's 16-byte
// MD5 of the samples.
TEST_F(DigestTest, SmallImagesAreOneTile) {
    negative->SetStage1Image(Image<uint16_t>(
        3, 2, 3, ttShort, [](uint32_t r, uint32_t c, uint32_t p) { return r * 100 + c * 10 + p; }));
    // The 18 samples are rebuilt pixel by pixel with the planes interleaved, for example (2, 1, 2)
    // is 212, and they are hashed as 36 bytes in memory order.
    uint16_t samples[18];
    for (uint32_t r = 0, i = 0; r < 3; ++r)
        for (uint32_t c = 0; c < 2; ++c)
            for (uint32_t p = 0; p < 3; ++p)
                samples[i++] = uint16_t(r * 100 + c * 10 + p);
    dng_md5_printer tile;
    tile.Process(samples, sizeof(samples));
    dng_md5_printer image;
    image.Process(tile.Result().data, 16);
    negative->FindNewRawImageDigest(host);
    EXPECT_EQ(negative->NewRawImageDigest(), image.Result());
}

TEST_F(DigestTest, PixelsChangeTheDigestsMetadataDoesNot) {
    UseTiledImage();
    negative->FindRawImageDigest(host);
    negative->FindNewRawImageDigest(host);
    negative->FindRawDataUniqueID(host);
    const dng_fingerprint classic = negative->RawImageDigest();
    const dng_fingerprint tiled = negative->NewRawImageDigest();
    EXPECT_EQ(Hex(negative->RawDataUniqueID()), "41D9CB47829884CBF44564A10397667D");

    // Metadata only: the image digests stay; the unique ID follows the model name.
    dng_host other;
    // Same pixels under a fresh host, with the make, orientation and model name all changed.
    std::unique_ptr<dng_negative> same(other.MakeNegative());
    same->SetStage1Image(TiledImage());
    same->GetExif()->fMake.Set("Someone else");
    same->Metadata().SetBaseOrientation(dng_orientation(dng_orientation::kRotate90CW));
    same->SetDefaultCropSize(300, 260);
    same->SetModelName("Other Model");
    same->FindRawImageDigest(other);
    same->FindNewRawImageDigest(other);
    same->FindRawDataUniqueID(other);
    EXPECT_EQ(same->RawImageDigest(), classic);
    EXPECT_EQ(same->NewRawImageDigest(), tiled);
    EXPECT_NE(same->RawDataUniqueID(), negative->RawDataUniqueID());

    // One pixel in the last tile.
    auto changed = TiledImage();
    // Row 259, column 299 is the last sample, inside the short bottom-right tile; flipping its low
    // bit turns 5700 into 5701.
    dng_pixel_buffer buffer = changed->Buffer();
    *buffer.DirtyPixelAs<uint16_t>(259, 299) ^= 1;
    dng_host third;
    std::unique_ptr<dng_negative> edited(third.MakeNegative());
    edited->SetStage1Image(std::move(changed));
    edited->FindRawImageDigest(third);
    edited->FindNewRawImageDigest(third);
    // Both digests change, so each one covers the short edge tiles up to their last sample.
    EXPECT_NE(edited->RawImageDigest(), classic);
    EXPECT_NE(edited->NewRawImageDigest(), tiled);
}

// RawDataUniqueID mixes the enhance parameters into the stored ID when it is read, so clearing
// them brings back the plain value without another Find call.
TEST_F(DigestTest, UniqueIdMixesInEnhanceParamsWithoutStoringThem) {
    UseTiledImage();
    negative->SetEnhanceParams("enhance");
    negative->FindRawDataUniqueID(host);
    EXPECT_EQ(Hex(negative->RawDataUniqueID()), "50ADCBA41BA980B3F92A356C521E25DA");
    negative->SetEnhanceParams("");
    EXPECT_EQ(Hex(negative->RawDataUniqueID()), "41D9CB47829884CBF44564A10397667D");

    // A stored ID is kept until it is recomputed.
    negative->SetModelName("Renamed");
    // FindRawDataUniqueID keeps an ID that is already stored, so the new model name has no effect
    // until the recompute below.
    negative->FindRawDataUniqueID(host);
    EXPECT_EQ(Hex(negative->RawDataUniqueID()), "41D9CB47829884CBF44564A10397667D");
    negative->RecomputeRawDataUniqueID(host);
    EXPECT_NE(Hex(negative->RawDataUniqueID()), "41D9CB47829884CBF44564A10397667D");
}

TEST_F(DigestTest, FloatsAndMasksUseTheTiledDigest) {
    // Sample (3, 2) is 0.75 + 2 = 2.75; the 4 x 4 image is a single tile.
    negative->SetStage1Image(
        Image<float>(4, 4, 1, ttFloat, [](uint32_t r, uint32_t c, uint32_t) { return r * 0.25f + c; }));
    negative->FindRawImageDigest(host);
    EXPECT_FALSE(negative->RawImageDigest().IsNull());
    EXPECT_EQ(negative->RawImageDigest(), negative->NewRawImageDigest());

    // With a mask: MD5 of the image digest and the mask digest.
    dng_host maskHost;
    std::unique_ptr<dng_negative> masked(maskHost.MakeNegative());
    masked->SetStage1Image(TiledImage());
    // The mask holds the row number cut to 8 bits, so rows 256 to 259 read 0 to 3.
    masked->SetTransparencyMask(
        Image<uint8_t>(260, 300, 1, ttByte, [](uint32_t r, uint32_t, uint32_t) { return r; }));
    masked->FindRawImageDigest(maskHost);
    dng_host maskOnly;
    // A negative whose stage 1 image is the mask alone supplies the mask's own tiled digest.
    std::unique_ptr<dng_negative> mask(maskOnly.MakeNegative());
    mask->SetStage1Image(
        Image<uint8_t>(260, 300, 1, ttByte, [](uint32_t r, uint32_t, uint32_t) { return r; }));
    mask->FindNewRawImageDigest(maskOnly);
    // The image digest goes in first and the mask digest second.
    dng_md5_printer both;
    both.Process(FromHex(kTiledNewDigest).data, 16);
    both.Process(mask->NewRawImageDigest().data, 16);
    EXPECT_EQ(masked->NewRawImageDigest(), both.Result());
    EXPECT_EQ(masked->RawImageDigest(), masked->NewRawImageDigest());
}

TEST_F(DigestTest, ShortLinearizationTablesDigestEightBitIndices) {
    // At r = 1, c = 2 the sample is 0x1205, whose low byte 5 is what the 8-bit image below holds
    // at the same place.
    negative->SetStage1Image(Image<uint16_t>(
        2, 3, 1, ttShort, [](uint32_t r, uint32_t c, uint32_t) { return 0x1200 + r * 3 + c; }));
    // GetLinearizationInfo is null on a fresh negative; setting the active area first gives the
    // next line an object to reach the table through.
    negative->SetActiveArea(dng_rect(2, 3));
    negative->GetLinearizationInfo()->fLinearizationTable.reset(gDefaultDNGMemoryAllocator.Allocate(512));
    negative->FindNewRawImageDigest(host);
    dng_host byteHost;
    std::unique_ptr<dng_negative> bytes(byteHost.MakeNegative());
    bytes->SetStage1Image(
        Image<uint8_t>(2, 3, 1, ttByte, [](uint32_t r, uint32_t c, uint32_t) { return r * 3 + c; }));
    bytes->FindNewRawImageDigest(byteHost);
    EXPECT_EQ(negative->NewRawImageDigest(), bytes->NewRawImageDigest()) << "the low bytes are digested";
}

TEST_F(DigestTest, ValidationMarksOnlyRealMismatches) {
    // Nothing stored: nothing checked.
    UseTiledImage();
    negative->ValidateRawImageDigest(host);
    EXPECT_TRUE(negative->RawImageDigest().IsNull());
    EXPECT_FALSE(negative->IsDamaged());

    // newKind picks the slot the value is stored in, either the new tiled digest or the classic
    // one; damaged is the expected IsDamaged result.
    struct Case {
        bool newKind;
        const char* stored;
        bool damaged;
    };
    // The FFFFFFFF entry shares its last 24 hex digits with the classic digest and differs only in
    // its first four bytes.
    const Case cases[] = {
        {true, kTiledNewDigest, false},
        {false, kTiledClassicDigest, false},
        {false, "0000000000000000000000000000FFFF", true},
        {true, "0000000000000000000000000000FFFF", true},
        // Old writers: only bytes 4 to 15 count, or a first word of 8 marks an unchecked digest.
        {false, "FFFFFFFF1C9AA67DAE278D84864F5018", false},
        {false, "0800000000000000000000000000FFFF", false},
    };
    // A fresh host and negative for each case keep damage marked by one case out of the next.
    for (const Case& c : cases) {
        dng_host h;
        std::unique_ptr<dng_negative> n(h.MakeNegative());
        n->SetStage1Image(TiledImage());
        if (c.newKind)
            n->SetNewRawImageDigest(FromHex(c.stored));
        else
            n->SetRawImageDigest(FromHex(c.stored));
        n->ValidateRawImageDigest(h);
        EXPECT_EQ(n->IsDamaged(), c.damaged) << c.stored;
        // In every case, whether matched, accepted or wrong, validation leaves the computed digest
        // in the slot.
        EXPECT_EQ(Hex(c.newKind ? n->NewRawImageDigest() : n->RawImageDigest()),
                  c.newKind ? kTiledNewDigest : kTiledClassicDigest);
    }

    // A preview is not checked.
    dng_host h;
    std::unique_ptr<dng_negative> preview(h.MakeNegative());
    preview->SetStage1Image(TiledImage());
    preview->SetIsPreview(true);
    preview->SetRawImageDigest(FromHex("0000000000000000000000000000FFFF"));
    preview->ValidateRawImageDigest(h);
    EXPECT_FALSE(preview->IsDamaged());
}

TEST_F(DigestTest, OriginalFileDigestAndMissingJpeg) {
    // The original file data is the three bytes "abc", so its digest is the MD5 of those bytes.
    std::unique_ptr<dng_memory_block> data(gDefaultDNGMemoryAllocator.Allocate(3));
    std::memcpy(data->Buffer(), "abc", 3);
    negative->SetOriginalRawFileData(std::move(data));
    negative->FindOriginalRawFileDigest();
    EXPECT_EQ(Hex(negative->OriginalRawFileDigest()), "900150983CD24FB0D6963F7D28E17F72");
    negative->ValidateOriginalRawFileDigest();
    EXPECT_FALSE(negative->IsDamaged());

    const dng_fingerprint wrong = FromHex("00000000000000000000000000000001");
    // A stored value that differs from the recomputed digest marks the negative damaged.
    negative->SetOriginalRawFileDigest(wrong);
    negative->ValidateOriginalRawFileDigest();
    EXPECT_TRUE(negative->IsDamaged());
    EXPECT_EQ(negative->OriginalRawFileDigest(), wrong) << "the stored digest is put back";

    // No raw JPEG data was set on this negative, so finding its digest throws.
    EXPECT_DNG_ERROR(negative->FindRawJPEGImageDigest(host), dng_error_unknown);
}
