/*
 * Checks that the DNG and TIFF writers give byte-identical output whatever the thread count, and
 * that they place previews, raw images and profiles in the expected directories. It also checks
 * that the DNG version and digest tags follow the compatibility setting, and that a failed write
 * leaves an existing file untouched. Files are built in memory through the writertest fixtures and
 * parsed back with ReadIFD, Get32 and Get16. Where exiftool, tiffinfo or tiffcmp are installed,
 * they also validate the written files. Small writer subclasses force tile failures or expose tile
 * placement, so error paths can be reached without a real disk fault.
 */
#include "dng/foundation/dng_date_time.h"
#include "dng/foundation/dng_exceptions.h"
#include "dng/foundation/dng_memory.h"
#include "dng/metadata/dng_noise_profile.h"
#include "dng/profile/dng_color_space.h"
#include "dng/write/dng_preview.h"
#include "dng/write/dng_tag_sets.h"
#include "tests/dng/write/DecoderReadBack.h"
#include "tests/dng/write/WriterFixtures.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace writertest;

namespace {

// Fails every tile after the first few, to see what a failed write leaves.
class FailingWriter : public dng_image_writer {
  public:
    // Any tile whose area starts to the right of column 0 throws user-canceled instead of
    // encoding. The exception unwinds WriteDNG before the caller reaches Commit, so a test can see
    // what a half-written file leaves behind.
    void EncodeTile(dng_host& host, const dng_ifd& ifd, dng_stream& stream, const dng_image& image,
                    const dng_rect& area, uint32_t fake, dng_memory_block& a, dng_memory_block& b,
                    dng_memory_block& c, dng_memory_block& d) override {
        if (area.l > 0) Throw_dng_error(dng_error_user_canceled);
        dng_image_writer::EncodeTile(host, ifd, stream, image, area, fake, a, b, c, d);
    }
};

// Exposes the protected RecordTilePlacement and lets a test choose fTooBigCode, the error that
// RecordTilePlacement throws when the data runs past the 32-bit offset range.
class ExposedWriter : public dng_image_writer {
  public:
    using dng_image_writer::RecordTilePlacement;
    void SetTooBigCode(int32_t code) { fTooBigCode = code; }
};

// exiftool's warnings, but for those named as tolerated.
std::string ExiftoolWarnings(const std::string& path, const std::vector<std::string>& tolerated = {}) {
    // Keeps every exiftool output line except the "Validate" summary lines and any line that
    // contains one of the tolerated substrings. A non-zero exit status is appended to the result,
    // so an empty string means exiftool exited 0 and raised nothing untolerated.
    const auto [out, status] = RunCommand("exiftool -validate -warning -a -s " + path);
    std::string complaints;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        // rfind starting at position 0 is a prefix test, so only lines that begin with "Validate"
        // are skipped.
        if (line.rfind("Validate", 0) == 0) continue;
        bool known = false;
        for (const std::string& t : tolerated)
            known = known || line.find(t) != std::string::npos;
        if (!known) complaints += line + "\n";
    }
    return status == 0 ? complaints : complaints + "status " + std::to_string(status);
}

} // namespace

// Multithreaded encoding must not change tile order or placement: each negative, one CFA and one
// linear RGB, must give the same bytes with one thread and with eight.
TEST(DngWriterFiles, ThreadCountDoesNotChangeTheBytes) {
    dng_host host;
    const std::unique_ptr<dng_negative> cfa = MakeNegative(host, 500, 600, SceneSamples(500, 600, 1, 3), 1);
    const std::unique_ptr<dng_negative> rgb = MakeNegative(host, 200, 300, SceneSamples(200, 300, 3, 4));
    for (dng_negative* negative : {cfa.get(), rgb.get()}) {
        const std::vector<uint8_t> one = DNGBytes(*negative, 1, false);
        const std::vector<uint8_t> eight = DNGBytes(*negative, 8, false);
        EXPECT_EQ(one, eight);

        // Six lossless JPEG tiles, back to back in index order.
        const std::map<uint16_t, TiffEntry> ifd0 = ReadIFD(eight, Get32(eight, 4));
        ASSERT_EQ(ifd0.at(324).count, 6u);
        // The chain starts at the first TileOffsets element (tag 324). With six tiles, the entry's
        // value is the offset of the offset array, not a tile offset.
        uint32_t expected = ifd0.at(324).value == 0 ? 0 : Get32(eight, ifd0.at(324).value);
        for (uint32_t i = 0; i < 6; ++i) {
            const uint32_t offset = Get32(eight, ifd0.at(324).value + 4 * i);
            const uint32_t count = Get32(eight, ifd0.at(325).value + 4 * i);
            EXPECT_EQ(offset, expected) << i;
            // Each tile must begin with the JPEG start-of-image marker, since the tiles are
            // lossless JPEG.
            EXPECT_EQ(eight[offset], 0xFF);
            EXPECT_EQ(eight[offset + 1], 0xD8);
            // Each tile's data is padded to an even length. For example, a tile at 1000 with 501
            // bytes puts the next tile at 1502.
            expected = offset + count + (count & 1);
        }
        // The last tile must end exactly at the end of the file, so nothing is written after the
        // image data.
        EXPECT_EQ(expected, eight.size());
    }
    testsupport::TempFolder folder;
    const std::string path = (folder / "threads.dng").string();
    WriteBytes(path, DNGBytes(*cfa, 8, false));
    // The eight-thread file must decode back to exactly the scene samples.
    EXPECT_EQ(DecodeSensor(path).samples, SceneSamples(500, 600, 1, 3));
}

// Compatibility 7 and 0x01040000 must produce different digest tags from the same negative.
TEST(DngWriterFiles, VersionAndDigestByCompatibility) {
    dng_host host;
    const std::unique_ptr<dng_negative> negative = MakeNegative(host, 32, 48, SceneSamples(32, 48, 3, 5));
    const std::vector<uint8_t> classic = DNGBytes(*negative, 1, false, 7);
    const auto ifd0 = ReadIFD(classic, Get32(classic, 4));
    // The DNGVersion and DNGBackwardVersion entries hold their four version bytes inline in the
    // value field.
    EXPECT_EQ(ifd0.at(50706).value, 0x00000401u); // 1.4.0.0
    EXPECT_EQ(ifd0.at(50707).value, 0x00000101u); // 1.1.0.0
    // The classic form carries the older raw-image digest tag (50972) and not the newer one
    // (51111). The modern form reverses this.
    EXPECT_EQ(ifd0.count(50972), 1u);
    EXPECT_EQ(ifd0.count(51111), 0u);
    // The RGB negative is written as LinearRaw (photometric 34892) with lossless JPEG compression
    // (7).
    EXPECT_EQ(ifd0.at(262).value, 34892u);
    EXPECT_EQ(ifd0.at(259).value, 7u);
    EXPECT_EQ(ifd0.at(50879).value, 1u);

    const std::vector<uint8_t> modern = DNGBytes(*negative, 1, false, 0x01040000);
    const auto ifd0New = ReadIFD(modern, Get32(modern, 4));
    EXPECT_EQ(ifd0New.count(50972), 0u);
    EXPECT_EQ(ifd0New.count(51111), 1u);
}

// The smaller preview fills IFD 0 as a reduced-resolution image. The raw image goes to the first
// SubIFD and the larger preview to the second.
TEST(DngWriterFiles, PreviewTakesIFD0AndTheRawGoesToASubIFD) {
    dng_host host;
    const std::unique_ptr<dng_negative> negative = MakeNegative(host, 48, 64, SceneSamples(48, 64, 1, 6), 0);
    dng_preview_list previews;
    std::unique_ptr<dng_preview> big(MakePreview(host, 24, 32).release());
    std::unique_ptr<dng_preview> small(MakePreview(host, 12, 16).release());
    // The larger preview is appended first, so IFD 0 holding the 16-wide preview shows that the
    // writer picks by size, not by order.
    previews.Append(big);
    previews.Append(small);
    const std::vector<uint8_t> bytes = DNGBytes(*negative, 1, false, 7, &previews);
    const auto ifd0 = ReadIFD(bytes, Get32(bytes, 4));
    EXPECT_EQ(ifd0.at(254).value, 1u);
    EXPECT_EQ(ifd0.at(256).value, 16u); // the smaller preview
    EXPECT_EQ(ifd0.at(262).value, 2u);
    EXPECT_EQ(ifd0.at(50970).value, 2u);
    ASSERT_EQ(ifd0.at(330).count, 2u);
    // SubIFDs has two entries, so its value is the offset of an array of two IFD offsets.
    const auto raw = ReadIFD(bytes, Get32(bytes, ifd0.at(330).value));
    EXPECT_EQ(raw.at(254).value, 0u);
    EXPECT_EQ(raw.at(262).value, 32803u);
    const auto other = ReadIFD(bytes, Get32(bytes, ifd0.at(330).value + 4));
    EXPECT_EQ(other.at(256).value, 32u);

    testsupport::TempFolder folder;
    const std::string path = (folder / "preview.dng").string();
    WriteBytes(path, bytes);
    EXPECT_EQ(DecodeSensor(path).samples, SceneSamples(48, 64, 1, 6));
    if (HaveTool("exiftool")) {
        EXPECT_EQ(ExiftoolWarnings(path), "");
    }
    if (HaveTool("tiffinfo")) {
        const auto [info, status] = RunCommand("tiffinfo " + path);
        EXPECT_EQ(status, 0) << info;
        // tiffinfo must both accept the file and report the SubIFD chain.
        EXPECT_NE(info.find("SubIFD"), std::string::npos) << info;
    }
}

TEST(DngWriterFiles, PreviewsAndTheirList) {
    dng_host host;
    dng_preview_list list;
    // Append takes each preview by nulling the caller's pointer, up to 20 previews.
    for (int i = 0; i < 20; ++i) {
        std::unique_ptr<dng_preview> p(MakePreview(host, 2, 2).release());
        list.Append(p);
        EXPECT_EQ(p, nullptr);
    }
    std::unique_ptr<dng_preview> extra(MakePreview(host, 2, 2).release());
    list.Append(extra);
    // Once the list is full, Append leaves the pointer set, so the caller still owns the preview
    // and frees it.
    EXPECT_NE(extra, nullptr); // the 21st stays with its caller
    EXPECT_EQ(list.Count(), 20u);

    // A JPEG preview of odd length: the pad byte follows, the count stays odd.
    dng_jpeg_preview jpeg;
    jpeg.fPreviewSize = dng_point(8, 8);
    jpeg.fInfo.fIsPrimary = false;
    jpeg.fCompressedData.reset(host.Allocate(5));
    std::memcpy(jpeg.fCompressedData->Buffer(), "\xFF\xD8\x01\xFF\xD9", 5);
    dng_tiff_directory dir;
    std::unique_ptr<dng_basic_tag_set> tags = jpeg.AddTagSet(dir);
    dng_memory_stream stream(host.Allocator());
    // The preview data is written starting at position 10, so the recorded offset can be told
    // apart from 0.
    stream.SetWritePosition(10);
    dng_image_writer writer;
    jpeg.WriteData(host, writer, *tags, stream);
    EXPECT_EQ(tags->TileOffset(0), 10u);
    EXPECT_EQ(tags->TileByteCount(0), 5u);
    // 10 bytes before + 5 bytes of data + 1 pad byte = 16, while the byte count stays 5.
    EXPECT_EQ(stream.Length(), 16u);
    // AddTagSet puts the NewSubFileType entry (tag 254) first in the directory.
    EXPECT_EQ(dir.Entry(0)->Code(), 254);
    dng_memory_stream resource(host.Allocator());
    resource.SetBigEndian();
    jpeg.SpoolAdobeThumbnail(resource);
    // The thumbnail resource is expected to be 12 + 28 fixed bytes, then the 5 JPEG bytes and 1
    // pad byte.
    EXPECT_EQ(resource.Length(), 12u + 28 + 5 + 1);
}

TEST(DngWriterFiles, TiffWithProfileAndExif) {
    dng_host host;
    const std::vector<uint16_t> samples = SceneSamples(40, 50, 3, 8);
    const std::unique_ptr<dng_negative> negative = MakeNegative(host, 40, 50, samples);
    const std::unique_ptr<dng_simple_image> image = MakeImage(host, 40, 50, 3, samples);
    testsupport::TempFolder folder;
    dng_resolution dpi300;
    dpi300.fXResolution = dpi300.fYResolution = dng_urational(300, 1);
    dpi300.fResolutionUnit = 2;
    // Each case sets the output file, the colour space, the TIFF compression, the expected EXIF
    // ColorSpace value and an optional resolution.
    struct Case {
        const char* name;
        const dng_color_space& space;
        uint32_t compression;
        uint32_t colorSpace;
        const dng_resolution* resolution;
    } cases[] = {{"prophoto.tif", dng_space_ProPhoto::Get(), 1, 0xFFFF, nullptr},
                 {"srgb.tif", dng_space_sRGB::Get(), 1, 1, &dpi300},
                 {"deflate.tif", dng_space_ProPhoto::Get(), 8, 0xFFFF, &dpi300}};
    for (const Case& c : cases) {
        const std::string path = (folder / c.name).string();
        {
            dng_threaded_host threaded(4);
            dng_atomic_file_stream stream(path.c_str());
            dng_image_writer writer;
            writer.WriteTIFF(threaded, stream, *image, 2, c.compression, negative.get(), &c.space,
                             c.resolution);
            stream.Commit();
        }
        const std::vector<uint8_t> bytes = ReadFile(path);
        const auto ifd = ReadIFD(bytes, Get32(bytes, 4));
        EXPECT_EQ(ifd.at(262).value, 2u) << c.name;
        // Every case embeds an ICC profile (tag 34675), and XResolution appears only when a
        // resolution is given.
        EXPECT_EQ(ifd.count(34675), 1u) << c.name;
        EXPECT_EQ(ifd.count(282), c.resolution ? 1u : 0u) << c.name;
        // The image is written as one strip.
        EXPECT_EQ(ifd.at(273).count, 1u) << c.name;
        EXPECT_EQ(ifd.at(259).value, c.compression) << c.name;
        // A predictor tag appears only for compressed data.
        EXPECT_EQ(ifd.count(317), c.compression == 1 ? 0u : 1u) << c.name;
        // The EXIF IFD offset (tag 34665) is read from the entry itself. The ColorSpace entry is 1
        // for sRGB and 0xFFFF (uncalibrated) for ProPhoto.
        const auto exif = ReadIFD(bytes, ifd.at(34665).value);
        EXPECT_EQ(exif.at(40961).value, c.colorSpace) << c.name;
        if (HaveTool("tiffinfo")) {
            const auto [info, status] = RunCommand("tiffinfo -D " + path);
            EXPECT_EQ(status, 0) << info;
            // "rror" matches both "Error" and "error" in tiffinfo's report.
            EXPECT_EQ(info.find("rror"), std::string::npos) << info;
        }
        if (HaveTool("exiftool")) {
            // The EXIF record has no FlashpixVersion; the export TIFF carries no resolution;
            // exiftool counts deflate (8) as nonstandard for baseline TIFF.
            std::vector<std::string> tolerated = {"FlashpixVersion"};
            if (!c.resolution) tolerated.insert(tolerated.end(), {"XResolution", "YResolution"});
            if (c.compression == 8) tolerated.push_back("tag 0x0103 Compression");
            EXPECT_EQ(ExiftoolWarnings(path, tolerated), "") << c.name;
        }
    }
    // tiffcmp must find the uncompressed and the deflated ProPhoto files equal.
    if (HaveTool("tiffcmp")) {
        const auto [out, status] = RunCommand("tiffcmp " + (folder / "prophoto.tif").string() + " " +
                                              (folder / "deflate.tif").string());
        EXPECT_EQ(status, 0) << out;
    }
}

TEST(DngWriterFiles, AFailedWriteLeavesNothingAndKeepsTheOldFile) {
    dng_host host;
    const std::unique_ptr<dng_negative> negative =
        MakeNegative(host, 300, 400, SceneSamples(300, 400, 1, 9), 0);
    testsupport::TempFolder folder;

    // A destination in a missing folder: no file opens, nothing is made.
    try {
        // Opening a stream in a folder that does not exist throws at construction. The check after
        // the block shows that no folder is created either.
        dng_atomic_file_stream stream((folder / "missing" / "x.dng").c_str());
        FAIL() << "opened a file in a missing folder";
    } catch (const dng_exception& e) {
        EXPECT_EQ(e.ErrorCode(), dng_error_open_file);
    }
    EXPECT_FALSE(std::filesystem::exists(folder / "missing"));

    const std::string path = (folder / "old.dng").string();
    const std::vector<uint8_t> old = {'o', 'l', 'd'};
    // The destination already holds three bytes, which every failed write below must leave as they
    // are.
    WriteBytes(path, old);

    // A writer that fails half-way, with one thread and with eight.
    for (uint32_t threads : {1u, 8u}) {
        try {
            dng_threaded_host threaded(threads);
            dng_atomic_file_stream stream(path.c_str());
            FailingWriter writer;
            writer.WriteDNG(threaded, stream, *negative, nullptr, 7, false);
            stream.Commit();
            FAIL() << "the failing writer succeeded";
        } catch (const dng_exception& e) {
            EXPECT_EQ(e.ErrorCode(), dng_error_user_canceled);
        }
        EXPECT_EQ(ReadFile(path), old);
        EXPECT_EQ(folder.entries(), std::vector<std::string>{"old.dng"});
    }

    // The file system refuses the bytes: a file-size limit on this process while it writes
    // (not in a forked child: the host's tasks run on the shared pool, whose threads a child
    // does not have).
    {
        // The write must fail with a write error rather than kill the process. The test saves the
        // limit and ignores SIGXFSZ, so a write past the limit fails instead of raising a signal.
        // The 32768-byte cap is far below the uncompressed 300 x 400 x 2 = 240000 bytes of sensor
        // data.
        rlimit saved{};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
        const auto previous = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved;
        limit.rlim_cur = 32768;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
        int32_t code = 0;
        try {
            dng_atomic_file_stream stream(path.c_str());
            dng_image_writer writer;
            // The last argument asks for uncompressed data, so the file is sure to outgrow the
            // limit.
            writer.WriteDNG(host, stream, *negative, nullptr, 7, true);
            stream.Commit();
        } catch (const dng_exception& e) {
            code = e.ErrorCode();
        }
        // The limit and the handler are restored before the check, so later tests in this process
        // write without the cap.
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previous);
        EXPECT_EQ(code, dng_error_write_file);
    }
    EXPECT_EQ(ReadFile(path), old);
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"old.dng"});
}

TEST(DngWriterFiles, DataBeyondFourGiBIsTooBig) {
    dng_ifd ifd;
    ifd.fImageWidth = ifd.fImageLength = 16;
    ifd.fBitsPerSample[0] = 16;
    ifd.SetSingleStrip();
    dng_tiff_directory dir;
    dng_basic_tag_set tags(dir, ifd);
    ExposedWriter writer;
    const uint64_t fourGiB = uint64_t(1) << 32;
    // A tile that starts at 2^32 - 100 and ends at 2^32 - 1 still fits in 32 bits, so its offset
    // is recorded as is.
    writer.RecordTilePlacement(tags, 0, fourGiB - 100, fourGiB - 1);
    EXPECT_EQ(tags.TileOffset(0), uint32_t(fourGiB - 100));
    for (int32_t code : {dng_error_image_too_big_dng, dng_error_image_too_big_tiff}) {
        writer.SetTooBigCode(code);
        try {
            // The same tile ending at 2^32 + 100 must throw whichever too-big code the writer was
            // given.
            writer.RecordTilePlacement(tags, 0, fourGiB - 100, fourGiB + 100);
            ADD_FAILURE() << "an offset past 4 GiB was recorded";
        } catch (const dng_exception& e) {
            EXPECT_EQ(e.ErrorCode(), code);
        }
    }
}

TEST(DngWriterFiles, ExifAndGpsReadBackWithExiftool) {
    if (!HaveTool("exiftool")) GTEST_SKIP() << "exiftool not installed";
    dng_host host;
    const std::unique_ptr<dng_negative> negative = MakeNegative(host, 32, 48, SceneSamples(32, 48, 1, 12), 2);
    dng_exif& exif = *negative->GetExif();
    dng_date_time_info date;
    date.SetDateTime(dng_date_time(2024, 5, 17, 14, 30, 5));
    exif.fDateTimeOriginal = date;
    // The string is split so that 'e' is not read as part of the \x9F hex escape.
    exif.fUserComment.Set("Gr\xC3\xBC\xC3\x9F"
                          "e");
    exif.fGPSVersionID = 0x02030000;
    exif.fGPSLatitudeRef.Set("N");
    // 48/1 degrees, 30/1 minutes and 0 seconds read back as the decimal 48.5.
    exif.fGPSLatitude[0] = dng_urational(48, 1);
    exif.fGPSLatitude[1] = dng_urational(30, 1);
    exif.fGPSLatitude[2] = dng_urational(0, 1);
    exif.fGPSAltitudeRef = 0;
    // 5205/10 reads back as 520.5.
    exif.fGPSAltitude = dng_urational(5205, 10);
    testsupport::TempFolder folder;
    const std::string path = (folder / "exif.dng").string();
    WriteBytes(path, DNGBytes(*negative, 2, false, 7));
    EXPECT_EQ(ExiftoolWarnings(path), "");
    const auto [out, status] = RunCommand(
        "exiftool -s -s -s -Make -Model -ISO -FNumber -DateTimeOriginal -UserComment -GPSLatitude# "
        "-GPSAltitude# -CFAPattern2 " +
        path);
    EXPECT_EQ(status, 0);
    // Make, model, ISO and f-number come from the MakeNegative fixture. The CFA pattern follows
    // the Bayer phase 2 passed to MakeNegative.
    EXPECT_EQ(out, "Lumivar\nTest Camera\n200\n5.6\n2024:05:17 14:30:05\nGr\xC3\xBC\xC3\x9F"
                   "e\n48.5\n520.5\n2 1 1 0\n");
}

TEST(DngWriterFiles, ExtraProfilesAndNoiseProfile) {
    dng_host host;
    const std::unique_ptr<dng_negative> negative = MakeNegative(host, 32, 48, SceneSamples(32, 48, 1, 13), 1);
    auto second = std::make_unique<dng_camera_profile>();
    second->SetName("Second");
    second->SetCalibrationIlluminant1(21);
    second->SetColorMatrix1(dng_matrix_3by3(1, 0, 0, 0, 1, 0, 0, 0, 1));
    negative->AddProfile(std::move(second));
    // One noise function, applied to the single plane, is written as its two values.
    negative->SetNoiseProfile(dng_noise_profile({dng_noise_function(2e-5, 1e-7)}));
    dng_preview_list previews;
    std::unique_ptr<dng_preview> preview(MakePreview(host, 8, 12).release());
    previews.Append(preview);
    const std::vector<uint8_t> bytes = DNGBytes(*negative, 1, false, 7, &previews);

    const auto ifd0 = ReadIFD(bytes, Get32(bytes, 4));
    ASSERT_EQ(ifd0.count(50933), 1u);
    // With one extra profile, the single LONG offset sits in the entry's value field.
    const uint32_t profile = ifd0.at(50933).value; // one extra profile: its offset in the entry
    // The embedded profile starts like a TIFF header: a byte-order mark, a 16-bit marker, then the
    // offset 8 of its own directory.
    EXPECT_EQ(std::string(bytes.begin() + profile, bytes.begin() + profile + 2), "II");
    EXPECT_EQ(Get16(bytes, profile + 2), 0x4352);
    EXPECT_EQ(Get32(bytes, profile + 4), 8u);
    // Offsets inside the profile count from the profile's start, so its IFD is read at profile +
    // 8.
    const auto extra = ReadIFD(bytes, profile + 8); // offsets inside count from the profile's start
    EXPECT_EQ(extra.at(50778).value, 21u);
    // The noise profile goes into the raw IFD and, the preview being IFD 0, into IFD 0 too.
    EXPECT_EQ(ifd0.at(51041).count, 2u);
    // With one preview there is one SubIFD, so the entry's value is the raw IFD's offset itself.
    EXPECT_EQ(ReadIFD(bytes, ifd0.at(330).value).at(51041).count, 2u);
    testsupport::TempFolder folder;
    const std::string path = (folder / "profiles.dng").string();
    WriteBytes(path, bytes);
    if (HaveTool("exiftool")) {
        EXPECT_EQ(ExiftoolWarnings(path), "");
    }
}

TEST(DngWriterFiles, DeflateBeyondItsBufferIsAnOverflow) {
    // Without the extra room random samples do not fit once deflated.
    class TightWriter : public dng_image_writer {
      public:
        // With no extra room, the deflate buffer is only as large as the raw strip. Random samples
        // do not compress, so the deflated output cannot fit.
        uint32_t ExtraBufferSize(const dng_ifd&, uint32_t) const override { return 0; }
    };
    dng_host host;
    const std::unique_ptr<dng_simple_image> image = MakeImage(host, 16, 16, 3, RandomSamples(16 * 16 * 3, 5));
    dng_memory_stream stream(host.Allocator());
    TightWriter writer;
    try {
        writer.WriteTIFF(host, stream, *image, 2, 8, static_cast<const dng_metadata*>(nullptr), nullptr, 0,
                         nullptr, nullptr, nullptr, kMetadataSubset_All, false);
        FAIL() << "the deflated strip fitted";
    } catch (const dng_exception& e) {
        EXPECT_EQ(e.ErrorCode(), dng_error_overflow);
    }
}

// The stream sends whole 4 KiB blocks past the page cache and the ends of each write through
// it; the file must hold exactly what was put, wherever the writes start, end and overlap.
TEST(DngWriterFiles, AtomicStreamKeepsEveryByteAcrossBlockEnds) {
    testsupport::TempFolder folder;
    const std::string path = (folder / "pieces.bin").string();
    std::vector<uint8_t> model;
    uint8_t next = 1;
    // Offset and length of each write, in order: unaligned starts and ends, a piece past the
    // 4 MiB staging block, a header patched last at 0, an aligned block written twice, and a
    // write over a stretch that went past the cache.
    const std::pair<uint64_t, uint32_t> writes[] = {{1016, 1047560},   {1048576, 1048576}, {2097152, 5000000},
                                                    {7097152, 4096},   {7101248, 100},     {4096, 4096},
                                                    {5000, 20000},     {0, 1016},          {8192, 3},
                                                    {7000000, 300000}, {7400001, 5}};
    {
        // model mirrors what the file should hold. Gaps between writes stay zero, for example
        // 7300000 to 7400001 before the final five-byte write.
        dng_atomic_file_stream stream(path.c_str());
        for (const auto& [offset, count] : writes) {
            std::vector<uint8_t> bytes(count);
            for (uint8_t& b : bytes)
                b = next = uint8_t(next * 13 + 7);
            if (model.size() < offset + count) model.resize(offset + count);
            std::copy(bytes.begin(), bytes.end(), model.begin() + std::ptrdiff_t(offset));
            stream.SetWritePosition(offset);
            stream.Put(bytes.data(), count);
        }
        // Read back before the commit, as a writer patching its directories does.
        stream.Flush();
        std::vector<uint8_t> back(8192);
        // The read starts 4096 bytes before 2097152, so it spans the end of the second write and
        // the start of the third.
        stream.SetReadPosition(2093056);
        stream.Get(back.data(), uint32_t(back.size()));
        EXPECT_TRUE(std::equal(back.begin(), back.end(), model.begin() + 2093056));
        stream.Commit();
    }
    const std::vector<uint8_t> file = ReadFile(path);
    ASSERT_EQ(file.size(), model.size());
    EXPECT_TRUE(file == model);
    // After Commit, only the target file remains in the folder.
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"pieces.bin"});
}
