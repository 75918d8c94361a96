// The real thumbnailer: embedded raw previews (scaled while decoding, turned by the file's
// orientation), Qt's readers for other images, and clean refusals.
#include <QColor>
#include <QImage>
#include <filesystem>
#include <gtest/gtest.h>

#include "app/browser/BrowserImages.h"
#include "app/browser/Thumbnailer.h"
#include "raw/output/ColourOutput.h"
#include "raw/wrapper/EmbeddedPreview.h"
#include "raw/wrapper/ReducedDecode.h"
#include "tests/app/browser/BrowserTestSupport.h"
#include "tests/support/MemoryFile.h"
#include "tests/support/PhotoCdBuilder.h"
#include "tests/support/Samples.h"
#include "tests/support/SyntheticDng.h"
#include "tests/support/TempFolder.h"

namespace fs = std::filesystem;
using browsertest::jpegBytes;
using browsertest::solid;

namespace {

// Left half red, right half blue, a green band along the top: every turn is told apart.
QImage markedPicture(int width, int height) {
    // Green is painted after blue in the same pass, so the top quarter is green across the full
    // width; for 320x240 that is rows 0 to 59 green, and below that columns 160 to 319 blue.
    QImage image = solid(QSize(width, height), Qt::red);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            if (x >= width / 2) image.setPixelColor(x, y, Qt::blue);
            if (y < height / 4) image.setPixelColor(x, y, Qt::green);
        }
    return image;
}

// Each of red, green and blue must lie within the tolerance separately. The default of 39 leaves
// room for the drift that JPEG coding and scaling add to the pure test colours.
bool near(QColor a, QColor b, int tolerance = 39) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// Every pixel is compared with the top-left one, and the first that is not near it ends the scan
// with false. A tolerance of 0 demands exact equality.
bool uniform(const QImage& image, int tolerance = 39) {
    const QColor first = image.pixelColor(0, 0);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (!near(image.pixelColor(x, y), first, tolerance)) return false;
    return true;
}

// All eight orientation codes, 0 to 7, are checked against the raw decoder's own row walk, so a
// thumbnail turns exactly as a developed image would.
TEST(Orientation, MatchesTheDecodersOwnTurn) {
    // Each of the six pixels gets its own colour, qRgb(x*40, y*40, 7), so any pixel landing in the
    // wrong place changes the comparison.
    QImage source(3, 2, QImage::Format_RGB32);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            source.setPixel(x, y, qRgb(x * 40, y * 40, 7));
    for (int code = 0; code < 8; ++code) {
        const QImage turned = browser::orientedImage(source, code);
        // Bit 4 of the code marks the turns that swap width and height, so codes 4 to 7 must give
        // a 2x3 image.
        const bool swap = code & 4;
        ASSERT_EQ(turned.size(), swap ? QSize(2, 3) : QSize(3, 2)) << code;
        for (int row = 0; row < turned.height(); ++row) {
            // walk.start plus walk.step times col is read as a row-major index into the 3-wide
            // source and split back into x = at % 3 and y = at / 3; for example, at = 4 is pixel
            // (1, 1).
            const raw::OrientedRow walk = raw::oriented_row(code, 2, 3, row);
            for (int col = 0; col < turned.width(); ++col) {
                const int64_t at = walk.start + walk.step * col;
                EXPECT_EQ(turned.pixel(col, row), source.pixel(int(at % 3), int(at / 3)))
                    << "code " << code << " at " << col << "," << row;
            }
        }
    }
}

// For a 1600x1200 stream and a target of 128, 1/8 gives 200x150, which still reaches 128. Any
// smaller scale would fall short, so 1/8 is what comes back.
TEST(PreviewJpeg, DecodesAtTheSmallestScaleReaching128) {
    const std::vector<uint8_t> jpeg = jpegBytes(markedPicture(1600, 1200));
    const QImage eighth = browser::decodePreviewJpeg(jpeg, 128, 0);
    EXPECT_EQ(eighth.size(), QSize(200, 150));
    // For a target of 1000, 5/8 of 1600 is exactly 1000, and 5/8 of 1200 is 750.
    EXPECT_EQ(browser::decodePreviewJpeg(jpeg, 1000, 0).size(), QSize(1000, 750)); // 5/8
    // A picture already smaller than the target comes back at its own 100x80, not enlarged.
    EXPECT_EQ(browser::decodePreviewJpeg(jpegBytes(markedPicture(100, 80)), 128, 0).size(), QSize(100, 80));
    // Rotated a quarter turn (EXIF 6): the top band ends up on the right.
    const QImage turned = browser::decodePreviewJpeg(jpeg, 128, 6);
    // Code 6 swaps the sides of the 200x150 eighth, giving 150 wide and 200 tall.
    ASSERT_EQ(turned.size(), QSize(150, 200));
    // A clockwise quarter turn sends source row y to column 149 - y. The green band, rows 0 to
    // about 37, therefore lands in columns 112 to 149, and column 145 is inside it.
    EXPECT_TRUE(near(turned.pixelColor(145, 100), Qt::green));
    // Source column x becomes the new row. At (20, 20), row 20 comes from x = 20, in the red left
    // half, and column 20 comes from y = 129, below the green band.
    EXPECT_TRUE(near(turned.pixelColor(20, 20), Qt::red));
    // Row 180 comes from x = 180, in the blue right half of the 200-wide eighth.
    EXPECT_TRUE(near(turned.pixelColor(20, 180), Qt::blue));
}

TEST(PreviewJpeg, DamagedStreamsGiveNothingOrWhatDecodes) {
    std::vector<uint8_t> jpeg = jpegBytes(markedPicture(320, 240));
    // An empty buffer gives a null image rather than a failure.
    EXPECT_TRUE(browser::decodePreviewJpeg({}, 128, 0).isNull());
    const std::vector<uint8_t> header(jpeg.begin(), jpeg.begin() + 20);
    // Twenty leading bytes hold no picture data, and the result must be null.
    EXPECT_TRUE(browser::decodePreviewJpeg(header, 128, 0).isNull());
    const std::vector<uint8_t> garbage(500, 0xAB);
    // Five hundred copies of one filler byte must also give a null image.
    EXPECT_TRUE(browser::decodePreviewJpeg(garbage, 128, 0).isNull());
    const std::vector<uint8_t> half(jpeg.begin(), jpeg.begin() + long(jpeg.size() / 2));
    // A stream cut in half may or may not yield pixels. The test only demands that the call
    // returns, and that any image it returns has the right size.
    const QImage partial = browser::decodePreviewJpeg(half, 128, 0); // no crash; a picture or none
    if (!partial.isNull()) {
        // At 320x240, a 1/4 scale gives 80x60, short of 128, so 1/2 is chosen: 160x120.
        EXPECT_EQ(partial.size(), QSize(160, 120));
    }
}

TEST(EmbeddedPreview, SyntheticDngShowsItsPreviewTurned) {
    testsupport::TempFolder folder;
    testsupport::SyntheticDngSpec spec;
    spec.jpegThumbnail = jpegBytes(markedPicture(320, 240));
    // Orientation 6 is stored in the file's metadata, apart from the preview bytes themselves.
    spec.orientation = 6;
    const fs::path dng =
        testsupport::writeFile(folder.path(), "chart.dng", testsupport::buildSyntheticDng(spec));
    const auto preview = raw::readEmbeddedPreview(dng);
    ASSERT_TRUE(preview);
    // The preview read back must be byte-for-byte the JPEG that was embedded.
    EXPECT_EQ(preview->jpeg, spec.jpegThumbnail);
    const QImage thumb = browser::DefaultThumbnailer().thumbnail(dng, QSize(128, 128));
    // The 320x240 preview turned by 6 is 240x320. Fitting it into 128x128 scales by 0.4, giving
    // 96x128.
    ASSERT_EQ(thumb.size(), QSize(96, 128));
    // The green top band becomes the right quarter after the turn, columns 72 to 95 of 96, so (90,
    // 64) must be green.
    EXPECT_TRUE(near(thumb.pixelColor(90, 64), Qt::green));
}

// Without a preview the sensor data itself is developed, at half size: red on the left of
// the scene, blue on the right, turned a quarter clockwise (orientation 6) so that the
// left comes out on top.
TEST(ReducedDecode, APreviewlessRawDevelopsAtHalfSizeTurnedUpright) {
    testsupport::TempFolder folder;
    testsupport::SyntheticDngSpec spec;
    spec.width = 128;
    spec.height = 96;
    spec.orientation = 6;
    // The lambda captures spec by reference, so spec.width is read each time a pixel is built:
    // columns 0 to 63 are red and 64 to 127 blue.
    spec.scene = [&](int x, int) {
        return x < spec.width / 2 ? testsupport::LinearRgb{0.6, 0.05, 0.05}
                                  : testsupport::LinearRgb{0.05, 0.05, 0.6};
    };
    // Both storage forms of the sensor data, uncompressed and lossless JPEG, go through the same
    // checks.
    for (bool losslessJpeg : {false, true}) {
        spec.losslessJpeg = losslessJpeg;
        const fs::path bare =
            testsupport::writeFile(folder.path(), "bare.dng", testsupport::buildSyntheticDng(spec));
        // With no preview in the file, the thumbnailer has only the sensor data to work from.
        ASSERT_FALSE(raw::readEmbeddedPreview(bare));
        const auto reduced = raw::decodeReduced(bare);
        ASSERT_TRUE(reduced) << losslessJpeg;
        // Half of 128x96 is 64x48, and orientation 6 swaps it to 48 wide and 64 tall.
        EXPECT_EQ(reduced->width, 48);
        EXPECT_EQ(reduced->height, 64);
        // Three samples per pixel: 48 * 64 * 3 = 9216 entries.
        ASSERT_EQ(reduced->rgb.size(), size_t(48 * 64 * 3));
        const QImage thumb = browser::DefaultThumbnailer().thumbnail(bare, QSize(128, 128));
        // 48x64 fitted into 128x128 doubles to 96x128.
        ASSERT_EQ(thumb.size(), QSize(96, 128));
        // Both points sit in the middle column. Row 20 comes from the scene's left (red) and row
        // 108 from its right (blue).
        const QColor top = thumb.pixelColor(48, 20), bottom = thumb.pixelColor(48, 108);
        // Generous bounds, 150 and 80, leave room for the colour processing; only which primary
        // dominates is checked.
        EXPECT_GT(top.red(), 150) << losslessJpeg;
        EXPECT_LT(top.blue(), 80);
        EXPECT_GT(bottom.blue(), 150);
        EXPECT_LT(bottom.red(), 80);
    }

    // What the decoder cannot develop gives no image: a cut file, a file of no known kind.
    std::vector<uint8_t> bytes = testsupport::buildSyntheticDng(spec);
    // Keeping a third of the bytes cuts the file short of its image data.
    bytes.resize(bytes.size() / 3);
    EXPECT_FALSE(raw::decodeReduced(testsupport::writeFile(folder.path(), "cut.dng", bytes)));
    EXPECT_FALSE(
        raw::decodeReduced(testsupport::writeFile(folder.path(), "text.dng", std::string(4000, 'x'))));
    // A path with no file behind it also gives no result.
    EXPECT_FALSE(raw::decodeReduced(folder / "missing.dng"));
}

TEST(EmbeddedPreview, PreviewRunningPastTheFileIsRefused) {
    testsupport::TempFolder folder;
    testsupport::SyntheticDngSpec spec;
    spec.jpegThumbnail = jpegBytes(markedPicture(64, 48));
    std::vector<uint8_t> bytes = testsupport::buildSyntheticDng(spec);
    // Cut the file inside the preview's bytes.
    const auto at =
        std::search(bytes.begin(), bytes.end(), spec.jpegThumbnail.begin(), spec.jpegThumbnail.begin() + 8);
    // The first 8 bytes of the JPEG locate the preview inside the file; the cut below is only
    // meaningful if they were found.
    ASSERT_NE(at, bytes.end());
    // Only 16 bytes of the preview survive, so the length recorded for it runs past the end of the
    // file.
    bytes.erase(at + 16, bytes.end());
    const fs::path cut = testsupport::writeFile(folder.path(), "cut.dng", bytes);
    // A preview whose bytes run past the file's end gives no result, rather than a shortened
    // stream.
    EXPECT_FALSE(raw::readEmbeddedPreview(cut));
}

// The bytes in memory give what the file on disk gives: the preview, or nothing.
TEST(EmbeddedPreview, BytesInMemoryReadAsTheFile) {
    testsupport::TempFolder folder;
    testsupport::SyntheticDngSpec spec;
    spec.jpegThumbnail = jpegBytes(markedPicture(64, 48));
    spec.orientation = 6;
    const std::vector<uint8_t> whole = testsupport::buildSyntheticDng(spec);
    std::vector<uint8_t> cut = whole;
    const auto at =
        std::search(cut.begin(), cut.end(), spec.jpegThumbnail.begin(), spec.jpegThumbnail.begin() + 8);
    ASSERT_NE(at, cut.end());
    cut.erase(at + 16, cut.end()); // inside the preview's bytes
    // Five cases: the whole file, one cut inside its preview, a default spec without a thumbnail,
    // plain text and an empty file. Only the first is expected to have a preview.
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        bool hasPreview;
    } cases[] = {
        {"whole.dng", whole, true},
        {"cut.dng", cut, false},
        {"bare.dng", testsupport::buildSyntheticDng(testsupport::SyntheticDngSpec{}), false},
        {"text.dng", std::vector<uint8_t>(4000, 'x'), false},
        {"empty.dng", {}, false},
    };
    for (const auto& c : cases) {
        const fs::path file = testsupport::writeFile(folder.path(), c.name, c.bytes);
        const auto fromFile = raw::readEmbeddedPreview(file);
        // This overload reads the buffer directly; the path goes along with the bytes.
        const auto fromBytes = raw::readEmbeddedPreview(c.bytes, file);
        ASSERT_EQ(bool(fromFile), c.hasPreview) << c.name;
        // Reading from memory must agree with reading from disk in every case, not only in the
        // good one.
        ASSERT_EQ(bool(fromBytes), c.hasPreview) << c.name;
        if (!c.hasPreview) continue;
        EXPECT_EQ(fromBytes->jpeg, spec.jpegThumbnail);
        // The spec asked for 6. This test checks only that both readings agree and that neither is
        // zero.
        EXPECT_EQ(fromBytes->orientation, fromFile->orientation);
        EXPECT_NE(fromBytes->orientation, 0);
    }
}

TEST(ReaderThumbnail, OtherImagesAreScaledToFit) {
    testsupport::TempFolder folder;
    const fs::path png = folder / "wide.png";
    // A 400x100 picture saved through Qt's own PNG writer.
    ASSERT_TRUE(markedPicture(400, 100).save(QString::fromStdString(png.string())));
    // Fitting 400x100 into 128x128 scales by 0.32, giving 128x32.
    EXPECT_EQ(browser::DefaultThumbnailer().thumbnail(png, QSize(128, 128)).size(), QSize(128, 32));
    // Text under a .png name must give a null image, not a failure.
    testsupport::writeFile(folder.path(), "fake.png", std::string("not a png"));
    EXPECT_TRUE(browser::DefaultThumbnailer().thumbnail(folder / "fake.png", QSize(128, 128)).isNull());
    // A folder path, and on the next line a missing file, must also give null images.
    EXPECT_TRUE(browser::DefaultThumbnailer().thumbnail(folder.path(), QSize(128, 128)).isNull());
    EXPECT_TRUE(browser::DefaultThumbnailer().thumbnail(folder / "missing.jpg", QSize(128, 128)).isNull());
}

TEST(SampleThumbnails, CameraPreviewsShowAndOthersRefuseCleanly) {
    const struct {
        const char* name;
        bool preview;
        bool portrait;
        // With values of only 0 to 10, the Pixel 7 preview would count as uniform at 39; a
        // tolerance of 0 lets any variation show.
        int tolerance; // the Pixel 7's own preview is a night scene: values 0 to 10
    } cases[] = {
        {"Pixel7_small.dng", true, true, 0}, // orientation 8
        {"EOS_D30.CRW", true, false, 39},
        {"PowerShotG2_CRW_0304.CRW", true, false, 39},
        // No preview of their own: developed at half size.
        {"BMPCC_cinemadng_frame.dng", true, false, 39},
        {"DC120_P003908_uncompressed.KDC", true, false, 39},
        {"DC50_DC0008L.KDC", true, false, 39},
        {"synthetic_1024_rggb_uncompressed.dng", true, false, 39},
        {"PhotoCD.pcd", false, false, 0},
        {"DC120_P003911_jpeg.KDC", false, false, 0}, // no loader for its data
        {"CanonRaw.cr3", false, false, 0},           // header only
    };
    for (const auto& c : cases) {
        // Missing samples are skipped one by one, so a partial sample set still runs the rest.
        if (!fs::exists(testsupport::samplePath(c.name))) continue;
        const QImage thumb =
            browser::DefaultThumbnailer().thumbnail(testsupport::samplePath(c.name), QSize(128, 128));
        // Whether an image comes back must match the table, both for the files that have one and
        // for those that don't.
        ASSERT_EQ(!thumb.isNull(), c.preview) << c.name;
        if (!c.preview) continue;
        // Every image that does come back is fitted so its longer side is exactly 128.
        EXPECT_EQ(std::max(thumb.width(), thumb.height()), 128) << c.name;
        EXPECT_EQ(thumb.height() > thumb.width(), c.portrait) << c.name;
        // A flat image, such as all black, would pass the size checks; non-uniformity shows that
        // real picture content arrived.
        EXPECT_FALSE(uniform(thumb, c.tolerance)) << c.name;
    }
    // The chart that comes with the program has no preview either.
    const QImage chart = browser::DefaultThumbnailer().thumbnail(
        fs::path(LUMIVAR_SOURCE_DIR) / "samples" / "lumivar-chart.dng", QSize(128, 128));
    // The bundled chart has no preview, so a non-null result here comes from developing its sensor
    // data.
    ASSERT_FALSE(chart.isNull());
    EXPECT_FALSE(uniform(chart));
    // Every sample, header-only and refused ones included, ends with an image or none.
    if (!fs::exists(testsupport::samplePath(""))) GTEST_SKIP() << "no samples";
    // Results are ignored; every file, whatever its kind, must only come back from the call.
    for (const auto& entry : fs::directory_iterator(testsupport::samplePath("")))
        browser::DefaultThumbnailer().thumbnail(entry.path(), QSize(128, 128));
}

TEST(BrowserImages, DrawnIconsAndBadge) {
    // The generic file icon is drawn at the size asked for.
    EXPECT_EQ(browser::defaultFileImage(QSize(64, 64)).size(), QSize(64, 64));
    // The folder icon must be a drawing, not a flat fill.
    EXPECT_FALSE(uniform(browser::defaultFolderImage(QSize(64, 64))));
    const QImage icon = solid(QSize(90, 90), Qt::blue);
    // The badge goes onto a copy of the icon at the same size.
    const QImage badged = browser::withLinkBadge(icon);
    EXPECT_EQ(badged.size(), icon.size());
    // The top-right corner at (80, 10) keeps the icon's blue, while the bottom-left at (15, 75) is
    // changed, so the badge sits at the lower left.
    EXPECT_EQ(badged.pixelColor(80, 10), QColor(Qt::blue));
    EXPECT_NE(badged.pixelColor(15, 75), QColor(Qt::blue));
}

} // namespace

namespace {

TEST(PhotoCdThumbnail, ImagePackShowsItsSmallestLevel) {
    testsupport::TempFolder folder;
    // An image pack built in memory with flat levels, so every level has one even tone.
    const fs::path pack = testsupport::writeFile(folder.path(), "IMG0001.PCD",
                                                 testsupport::PhotoCdBuilder().flatLevels(180).data());
    const QImage thumb = browser::DefaultThumbnailer().thumbnail(pack, QSize(128, 128));
    ASSERT_FALSE(thumb.isNull());
    // The pack's smallest level is scaled so its longer side is 128, like the other thumbnails.
    EXPECT_EQ(std::max(thumb.width(), thumb.height()), 128);
    EXPECT_GT(qGray(thumb.pixel(thumb.width() / 2, thumb.height() / 2)), 60); // light grey, not black
    const fs::path cut = testsupport::writeFile(
        folder.path(), "cut.pcd", testsupport::PhotoCdBuilder().flatLevels(180).truncate(5000).data());
    // Truncated to 5000 bytes, the same pack must give a null image.
    EXPECT_TRUE(browser::DefaultThumbnailer().thumbnail(cut, QSize(128, 128)).isNull());
}

} // namespace
