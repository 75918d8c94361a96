/*
 * Checks two things about dng_xmp. First, it keeps no properties but records whether something was
 * ever set. Second, SyncExif fills in and tidies dng_exif records. Setting a real value turns
 * HasMeta on, while an empty list or a null fingerprint does not. Getters still fail and leave
 * their outputs untouched, and Serialize returns null. The SyncExif tests give it hand-built
 * records and check the version default, the derived APEX partners, the clean-up of ISO, subject
 * area and altitude, and lens names built from lens info.
 */
#include "dng/metadata/dng_xmp.h"

#include "dng/foundation/dng_memory.h"
#include "dng/metadata/dng_exif.h"

#include <gtest/gtest.h>

#include <memory>

namespace {
using ns = dng_xmp_namespace;

// Builds a record with only a lens name and the four lens-info rationals set: focal range first,
// then f-number range. Each DefaultLensNameFromLensInfo case then fits on one line.
dng_exif LensExif(const char* name, dng_urational minFocal, dng_urational maxFocal, dng_urational minF,
                  dng_urational maxF) {
    dng_exif exif;
    exif.fLensName.Set(name);
    exif.fLensInfo[0] = minFocal;
    exif.fLensInfo[1] = maxFocal;
    exif.fLensInfo[2] = minF;
    exif.fLensInfo[3] = maxF;
    return exif;
}
} // namespace

TEST(DngXmp, KeepsNothingButKnowsWhetherMetadataExists) {
    dng_xmp xmp(gDefaultDNGMemoryAllocator);
    EXPECT_FALSE(xmp.HasMeta());
    // With nothing stored there is nothing to write, so Serialize returns a null pointer rather
    // than an empty packet.
    EXPECT_EQ(xmp.Serialize(gDefaultDNGMemoryAllocator), nullptr);

    // Removing, and setting an empty list, make nothing exist.
    xmp.Remove(ns::tiff, "Orientation");
    // An empty string list and a default-constructed fingerprint count as nothing to store, so
    // HasMeta stays false after them.
    xmp.SetStringList(ns::dc, "subject", dng_string_list());
    xmp.SetFingerprint(ns::photoshop, "LegacyIPTCDigest", dng_fingerprint());
    EXPECT_FALSE(xmp.HasMeta());
    // Clone carries the has-metadata state over, so a copy of an empty object is empty too.
    std::unique_ptr<dng_xmp> bare(xmp.Clone());
    EXPECT_FALSE(bare->HasMeta());

    // A non-empty string is the first thing that makes HasMeta true.
    xmp.Set(ns::dc, "title", "Harbour");
    EXPECT_TRUE(xmp.HasMeta());
    EXPECT_TRUE(XMPToolkitInitialized());
    dng_string out;
    // Preset so that a getter which wrote anything would show it; GetString must fail and leave
    // the value as it was.
    out.Set("untouched");
    EXPECT_FALSE(xmp.GetString(ns::dc, "title", out));
    EXPECT_STREQ(out.Get(), "untouched");
    // Starts true so that a failed GetBoolean which wrote the stored false would be caught.
    bool flag = true;
    xmp.SetBoolean(ns::xmp, "Marked", false);
    EXPECT_FALSE(xmp.GetBoolean(ns::xmp, "Marked", flag));
    EXPECT_TRUE(flag);
    dng_fingerprint digest;
    // A non-null digest, so the null result below shows it was dropped rather than kept.
    digest.data[0] = 1;
    xmp.SetIPTCDigest(digest);
    EXPECT_TRUE(xmp.GetIPTCDigest().IsNull());
    // Even with HasMeta true, Serialize still returns null.
    EXPECT_EQ(xmp.Serialize(gDefaultDNGMemoryAllocator), nullptr);
    // PruneNamespace reports true here although nothing was kept under that namespace.
    EXPECT_TRUE(xmp.PruneNamespace(ns::photoshop));

    // A clone taken after a set reports HasMeta true as well.
    std::unique_ptr<dng_xmp> clone(xmp.Clone());
    EXPECT_TRUE(clone->HasMeta());
    xmp.RemoveProperties(ns::dc);
    EXPECT_TRUE(xmp.HasMeta()) << "removals never delete the metadata object";
}

TEST(DngXmp, SyncExifSetsAMissingVersionOnly) {
    dng_xmp xmp(gDefaultDNGMemoryAllocator);
    dng_exif fresh;
    xmp.SyncExif(fresh);
    // A default-constructed record gets kVersion0231.
    EXPECT_EQ(fresh.fExifVersion, dng_exif::kVersion0231);
    dng_exif older;
    // A hand-set version, so the check below can tell that SyncExif left an existing version
    // alone.
    older.fExifVersion = 0x30323231;
    xmp.SyncExif(older);
    EXPECT_EQ(older.fExifVersion, 0x30323231u);
}

TEST(DngXmp, SyncExifDerivesTheApexPartners) {
    dng_xmp xmp(gDefaultDNGMemoryAllocator);
    dng_exif exif;
    // A 1/60 s exposure. Shutter speed is derived as log2(60) ≈ 5.906891 and is expected in
    // millionths.
    exif.fExposureTime = dng_urational(1, 60);
    // Aperture value 2.970854 gives an f-number of 2^(2.970854 / 2) ≈ 2.8, expected as 28/10,
    // while the aperture value itself is kept.
    exif.fApertureValue = dng_urational(2970854, 1000000);
    xmp.SyncExif(exif);
    EXPECT_EQ(exif.fShutterSpeedValue, dng_srational(5906891, 1000000));
    EXPECT_EQ(exif.fFNumber, dng_urational(28, 10));
    EXPECT_EQ(exif.fApertureValue, dng_urational(2970854, 1000000));
}

TEST(DngXmp, SyncExifTidiesIsoSubjectAreaAndAltitude) {
    struct IsoCase {
        uint32_t in[3];
        uint32_t out[3];
    };
    // Three ratings in and out. A zero clears every rating after it ({100, 0, 50} becomes {100, 0,
    // 0}). A zero first rating clears them all, and a 65535 rating is kept as it is.
    const IsoCase isoCases[] = {
        {{100, 0, 50}, {100, 0, 0}}, {{0, 5, 7}, {0, 0, 0}}, {{100, 65535, 0}, {100, 65535, 0}}};
    dng_xmp xmp(gDefaultDNGMemoryAllocator);
    for (const IsoCase& c : isoCases) {
        dng_exif exif;
        std::copy(std::begin(c.in), std::end(c.in), exif.fISOSpeedRatings);
        xmp.SyncExif(exif);
        EXPECT_TRUE(std::equal(std::begin(c.out), std::end(c.out), exif.fISOSpeedRatings))
            << c.in[0] << c.in[1];
    }

    dng_exif area;
    // A count of 2 with four values: entries within the count survive and those past it are
    // zeroed.
    area.fSubjectAreaCount = 2;
    for (uint32_t i = 0; i < 4; ++i)
        area.fSubjectArea[i] = 10 + i;
    xmp.SyncExif(area);
    EXPECT_EQ(area.fSubjectArea[1], 11u);
    EXPECT_EQ(area.fSubjectArea[2], 0u);
    EXPECT_EQ(area.fSubjectArea[3], 0u);

    struct AltitudeCase {
        dng_urational in;
        uint32_t ref;
        dng_urational out;
        uint32_t outRef;
    };
    // A numerator that reads as -100 over denominator 1, with reference 0 or absent, becomes 100
    // with reference 1. The same numerator over 10, an already-set reference 1, and an ordinary
    // 250 stay as given.
    const AltitudeCase altitudes[] = {
        {{0xFFFFFF9C, 1}, 0, {100, 1}, 1},
        {{0xFFFFFF9C, 1}, dng_exif::kAbsent, {100, 1}, 1},
        {{0xFFFFFF9C, 10}, 0, {0xFFFFFF9C, 10}, 0},
        {{0xFFFFFF9C, 1}, 1, {0xFFFFFF9C, 1}, 1},
        {{250, 1}, 0, {250, 1}, 0},
    };
    for (const AltitudeCase& c : altitudes) {
        dng_exif exif;
        exif.fGPSAltitude = c.in;
        exif.fGPSAltitudeRef = c.ref;
        xmp.SyncExif(exif);
        EXPECT_EQ(exif.fGPSAltitude, c.out) << c.in.n << "/" << c.in.d;
        EXPECT_EQ(exif.fGPSAltitudeRef, c.outRef) << c.in.n << "/" << c.in.d;
    }
}

TEST(DngXmp, DefaultLensNameFromLensInfo) {
    struct Case {
        dng_exif exif;
        const char* name;
    };
    // When built, the name is the focal range with one decimal, or a single length when min equals
    // max. An f/ part follows the same rule and is left out when the f-numbers are 0/0. The
    // existing name "24-70mm F/0.0" is replaced by the built one, "23 mm" is kept, and all-zero
    // info leaves the name empty.
    const Case cases[] = {
        {LensExif("", {24, 1}, {70, 1}, {28, 10}, {28, 10}), "24.0-70.0 mm f/2.8"},
        {LensExif("", {50, 1}, {50, 1}, {14, 10}, {14, 10}), "50.0 mm f/1.4"},
        {LensExif("", {18, 1}, {55, 1}, {35, 10}, {56, 10}), "18.0-55.0 mm f/3.5-5.6"},
        {LensExif("", {35, 1}, {35, 1}, {0, 0}, {0, 0}), "35.0 mm"},
        {LensExif("", {10, 1}, {20, 1}, {0, 0}, {0, 0}), "10.0-20.0 mm"},
        {LensExif("24-70mm F/0.0", {24, 1}, {70, 1}, {28, 10}, {28, 10}), "24.0-70.0 mm f/2.8"},
        {LensExif("23 mm", {23, 1}, {23, 1}, {2, 1}, {2, 1}), "23 mm"},
        {LensExif("", {0, 0}, {0, 0}, {0, 0}, {0, 0}), ""},
    };
    dng_xmp xmp(gDefaultDNGMemoryAllocator);
    for (const Case& c : cases) {
        // Works on a copy, so c.exif keeps the original name for the failure message.
        dng_exif exif = c.exif;
        xmp.SyncExif(exif);
        EXPECT_STREQ(exif.fLensName.Get(), c.name) << c.exif.fLensName.Get();
    }
}

TEST(DngXmp, UpdatingFromAnEmptyPacketClearsTheSharedTexts) {
    dng_xmp xmp(gDefaultDNGMemoryAllocator);
    dng_exif exif;
    for (dng_string* s :
         {&exif.fImageDescription, &exif.fArtist, &exif.fSoftware, &exif.fCopyright, &exif.fMake})
        s->Set("text");
    dng_exif kept = exif;
    // Without the third argument SyncExif leaves the text fields as they are.
    xmp.SyncExif(kept);
    EXPECT_STREQ(kept.fArtist.Get(), "text");
    // Passing true with a null packet clears the four shared text fields. fMake is not one of them
    // and keeps its text.
    xmp.SyncExif(exif, nullptr, true);
    for (const dng_string* s : {&exif.fImageDescription, &exif.fArtist, &exif.fSoftware, &exif.fCopyright})
        EXPECT_TRUE(s->IsEmpty());
    EXPECT_STREQ(exif.fMake.Get(), "text");
}
