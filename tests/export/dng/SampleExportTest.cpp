// Every complete sample developed by the decoder and exported as DNG and TIFF.
#include "export/dngWrapper.h"

#include "platform/ImageProperties.h"
#include "raw/road/DCRaw.h"
#include "tests/dng/write/DecoderReadBack.h"
#include "tests/dng/write/WriterFixtures.h"
#include "tests/support/Samples.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace platform;
using namespace writertest;

namespace {

// What Develop returns: width and height stay 0 when loading or developing fails, rgb holds three
// 16-bit samples a pixel, and metadata wraps the decoder's dictionary in a Value.
struct Developed {
    int width = 0, height = 0;
    std::vector<uint16_t> rgb;
    Value metadata;
};

Developed Develop(const std::string& path) {
    Developed d;
    // The recursive decode lock is held for the whole function: loading, developing and reading
    // metadata all use the same decoder.
    std::lock_guard<std::recursive_mutex> lock(DCRaw::decodeLock());
    DCRaw decoder;
    uint64_t size = 0;
    // A file that does not load returns the empty Developed, which the test's ASSERT_GT on width
    // reports.
    if (!decoder.loadFile(path, &size)) return d;
    uint16_t* buffer = nullptr;
    uint16_t width = 0, height = 0;
    // The buffer comes back with four samples a pixel; the loop keeps the first three of each,
    // making the packed RGB array writeToFile is given with format 0.
    const bool ok = decoder.processFileAndCreateBuffer(path, &buffer, 0.0f, &width, &height);
    if (ok && buffer) {
        d.width = width;
        d.height = height;
        for (size_t i = 0; i < size_t(width) * height; ++i)
            d.rgb.insert(d.rgb.end(), buffer + 4 * i, buffer + 4 * i + 3);
    }
    // Freed with std::free whether or not developing succeeded; freeing a null pointer does
    // nothing.
    std::free(buffer);
    // Metadata is read even when developing failed.
    d.metadata = Value(decoder.metaData());
    return d;
}

// Returns "" when the root, the TIFF group, the key or a string value is absent, which the test
// takes as no make or no model.
std::string TiffText(const Value& metadata, const char* key) {
    const Dictionary* root = metadata.dictionary();
    if (!root || !root->count(kCGImagePropertyTIFFDictionary)) return "";
    const Dictionary* tiff = root->at(kCGImagePropertyTIFFDictionary).dictionary();
    if (!tiff || !tiff->count(key) || !tiff->at(key).string()) return "";
    return *tiff->at(key).string();
}

class SampleExport : public ::testing::TestWithParam<const char*> {};

} // namespace

TEST_P(SampleExport, AsDngAndTiff) {
    LV_REQUIRE_SAMPLE(GetParam());
    const Developed d = Develop(testsupport::samplePath(GetParam()).string());
    ASSERT_GT(d.width, 0) << "the decoder did not develop " << GetParam();
    testsupport::TempFolder folder;
    const std::string dng = (folder / "out.dng").string(), tif = (folder / "out.tif").string();
    {
        dngWrapper wrapper(d.width, d.height);
        platform::Error error;
        ASSERT_TRUE(
            wrapper.writeToFile(d.rgb.data(), 0, dng, {}, d.metadata, "com.adobe.raw-image.dng", &error))
            << error.failureReason;
    }
    {
        dngWrapper wrapper(d.width, d.height);
        platform::Error error;
        ASSERT_TRUE(wrapper.writeToFile(d.rgb.data(), 0, tif, {}, d.metadata, "public.tiff", &error))
            << error.failureReason;
    }

    // Every DNG names its raw data.
    const std::vector<uint8_t> bytes = ReadFile(dng);
    // Bytes 4 to 7 of a TIFF header hold the first IFD's offset.
    const auto ifd0 = ReadIFD(bytes, Get32(bytes, 4));
    ASSERT_EQ(ifd0.count(50781), 1u);
    // Sixteen bytes identify the raw data.
    EXPECT_EQ(ifd0.at(50781).count, 16u);

    // The DNG's raw image is the developed buffer itself, at its size.
    const DecodedSensor sensor = DecodeSensor(dng);
    ASSERT_EQ(sensor.failure, "");
    // The DC120's 1301 columns: an odd width is read back as it was written.
    EXPECT_EQ(sensor.width, d.width);
    EXPECT_EQ(sensor.height, d.height);
    // sensor.samples is indexed with the sensor's own width, d.rgb with the developed width; the
    // test above has already required the two to be equal.
    size_t differing = 0;
    for (int r = 0; r < d.height; ++r)
        for (int k = 0; k < d.width * 3; ++k)
            differing +=
                sensor.samples[size_t(r) * sensor.width * 3 + k] != d.rgb[size_t(r) * d.width * 3 + k];
    EXPECT_EQ(differing, 0u);

    if (HaveTool("tiffinfo")) {
        for (const std::string& path : {dng, tif}) {
            // For the TIFF, -D makes tiffinfo read the image data as well.
            const auto [info, status] = RunCommand((path == tif ? "tiffinfo -D " : "tiffinfo ") + path);
            EXPECT_EQ(status, 0) << info;
        }
    }
    if (HaveTool("exiftool")) {
        for (const std::string& path : {dng, tif}) {
            const auto [out, status] = RunCommand("exiftool -validate -warning -a -s " + path);
            EXPECT_EQ(status, 0);
            EXPECT_EQ(out, "Validate                        : OK\n") << path;
        }
        const std::string make = TiffText(d.metadata, kCGImagePropertyTIFFMake),
                          model = TiffText(d.metadata, kCGImagePropertyTIFFModel);
        const auto [written, s2] =
            RunCommand("exiftool -s -s -s -Make -Model -UniqueCameraModel -LocalizedCameraModel " + dng);
        // The camera is named by its own make and model, the fixed texts standing in for those
        // the image lacks.
        const std::string shownMake = make.empty() ? "Lumivar" : make,
                          shownModel = model.empty() ? "Virtual camera" : model;
        // With -s -s -s exiftool prints one bare value a line, so Make and Model come first, then
        // this name twice, for UniqueCameraModel and LocalizedCameraModel.
        const std::string name = shownMake + " " + shownModel;
        EXPECT_EQ(written, shownMake + "\n" + shownModel + "\n" + name + "\n" + name + "\n");
    }
}

INSTANTIATE_TEST_SUITE_P(Samples, SampleExport,
                         ::testing::Values("BMPCC_cinemadng_frame.dng", "DC120_P003908_uncompressed.KDC",
                                           "DC50_DC0008L.KDC", "EOS_D30.CRW", "PowerShotG2_CRW_0304.CRW",
                                           "Pixel7_small.dng", "synthetic_1024_rggb_uncompressed.dng"),
                         [](const auto& info) {
                             // Test names take only letters, digits and underscores, so
                             // "EOS_D30.CRW" becomes "EOS_D30_CRW".
                             std::string name = info.param;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });
