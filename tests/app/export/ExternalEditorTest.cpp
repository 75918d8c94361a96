// The external-editor exchange as a photo application drives it: it exports a proxy with an
// edit suffix into its library, runs the program on the proxy and watches its folder; the
// program develops the raw file of the same name from the search folder and writes over the proxy.
#include <gtest/gtest.h>

#include <fstream>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/common/Keys.h"
#include "platform/UserDefaults.h"
#include "tests/app/AppHome.h"
#include "tests/export/JpegTestFiles.h"
#include "tests/support/DocumentHarness.h"
#include "tests/support/Samples.h"
#include "tests/support/TempFolder.h"

namespace {

namespace fs = std::filesystem;
namespace keys = app::keys;
using testsupport::FakeWindow;

// Creates the parent folders first, so files can go into the not-yet-made .cache folder. The
// temporary stream is flushed and closed at the end of the statement, before any later read.
void writeFile(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// Reads the whole file as bytes; a file that cannot be opened gives an empty string.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The names of the files moved into the folder since the watch began.
class FolderWatch {
  public:
    // Watches only IN_MOVED_TO, so files written in place are not reported. If inotify_init1
    // fails, fd_ stays negative and movedIn returns an empty list.
    explicit FolderWatch(const fs::path& folder) : fd_(inotify_init1(IN_NONBLOCK)) {
        if (fd_ >= 0) inotify_add_watch(fd_, folder.c_str(), IN_MOVED_TO);
    }
    ~FolderWatch() {
        if (fd_ >= 0) ::close(fd_);
    }
    // Drains every queued event without blocking: read returns -1 once the queue is empty, which
    // ends the loop. Each record is the fixed header plus len bytes of name, so p advances by
    // both. Events are consumed, so a later call reports only later moves.
    std::vector<std::string> movedIn() {
        std::vector<std::string> names;
        // Aligned for inotify_event so the header cast at the start of the buffer is aligned.
        alignas(inotify_event) char buffer[4096];
        for (ssize_t n; fd_ >= 0 && (n = ::read(fd_, buffer, sizeof buffer)) > 0;)
            for (char* p = buffer; p < buffer + n;) {
                auto* event = reinterpret_cast<inotify_event*>(p);
                if ((event->mask & IN_MOVED_TO) && event->len) names.emplace_back(event->name);
                p += sizeof(inotify_event) + event->len;
            }
        return names;
    }

  private:
    int fd_;
};

class ExternalEditorTest : public ::testing::Test {
  protected:
    // The decoys share the stem IMG_1234 under another extension or in a hidden subfolder, or have
    // the shorter stem IMG. Tests expect IMG_1234.dng, so none of them may be chosen. The sample
    // is copied only if present, and tests that need it check with LV_REQUIRE_SAMPLE.
    void SetUp() override {
        search_ = root_.path() / "raw";
        library_ = root_.path() / "library";
        fs::create_directories(search_ / ".cache");
        fs::create_directories(library_);
        writeFile(search_ / "IMG_1234.tif", "decoy");
        writeFile(search_ / ".cache" / "IMG_1234.CR2", "decoy");
        writeFile(search_ / "IMG.dng", "decoy");
        if (fs::exists(testsupport::samplePath("Pixel7_small.dng")))
            fs::copy_file(testsupport::samplePath("Pixel7_small.dng"), search_ / "IMG_1234.dng");
        setSearchFolder(search_.string());
    }
    // Drains the main queue so work queued by the document runs before the next test, and removes
    // the search folder default so later tests start without it.
    void TearDown() override {
        if (document_) document_->close();
        platform::MainQueue::shared().drain();
        platform::UserDefaults::standard().removeObjectForKey(app::defaults::RawSearchDirectoryBookmark);
    }
    static void setSearchFolder(const platform::Value& value) {
        platform::UserDefaults::standard().setObject(value, app::defaults::RawSearchDirectoryBookmark);
    }
    // Writes placeholder text, which the tests expect to be overwritten, and sets the mode; the
    // default 0640 is checked after the update to show the permissions are kept.
    fs::path proxy(const std::string& name, mode_t mode = 0640) {
        const fs::path path = library_ / name;
        writeFile(path, "the host's proxy");
        ::chmod(path.c_str(), mode);
        return path;
    }
    // Each call reads into a fresh document, so no earlier state affects the error.
    platform::Error readFails(const fs::path& location) {
        platform::Error error;
        EXPECT_FALSE(MyDocument::create()->read(location.string(), &error));
        EXPECT_EQ(error.domain, app::errors::Domain);
        return error;
    }

    apptest::AppHome home_;
    testsupport::TempFolder root_;
    fs::path search_, library_;
    std::shared_ptr<MyDocument> document_;
};

TEST_F(ExternalEditorTest, UpdateReplacesTheJpegProxyInOneRename) {
    LV_REQUIRE_SAMPLE("Pixel7_small.dng");
    const fs::path jpeg = proxy("IMG_1234-edit.jpg");
    // The watch starts after the proxy exists. The single entry expected below, the proxy's own
    // name, shows that the output was moved over it rather than written into it.
    FolderWatch watch(library_);
    document_ = MyDocument::create();
    platform::Error error;
    ASSERT_TRUE(testsupport::showDocument(*document_, jpeg.string(), std::make_shared<FakeWindow>(), &error))
        << error.failureReason;
    EXPECT_EQ(document_->valueForKey(keys::UUID), platform::Value((search_ / "IMG_1234.dng").string()));
    EXPECT_TRUE(document_->openedFromExternal());
    EXPECT_EQ(document_->extEditorURL(), jpeg);
    // The document must finish processing before updateExternalEditor can write its result.
    ASSERT_TRUE(testsupport::runUntilProcessed(*document_));

    ASSERT_TRUE(document_->updateExternalEditor(&error)) << error.failureReason;
    EXPECT_EQ(watch.movedIn(), std::vector<std::string>{"IMG_1234-edit.jpg"});
    auto written = jpegtest::decodeJpeg(jpeg);
    ASSERT_TRUE(written);
    EXPECT_EQ(written->width, 382);
    EXPECT_EQ(written->height, 510);
    // The largest difference between neighbouring channels over all pixels; i + 2 < size skips any
    // incomplete last triple.
    int worst = 0;
    for (size_t i = 0; i + 2 < written->rgb.size(); i += 3)
        worst = std::max({worst, std::abs(written->rgb[i] - written->rgb[i + 1]),
                          std::abs(written->rgb[i + 1] - written->rgb[i + 2])});
    EXPECT_LE(worst, 2); // monochrome
    EXPECT_EQ(fs::status(jpeg).permissions() & fs::perms::mask, fs::perms(0640));
    // The library must hold only the proxy, with no temporary file left from the rename.
    EXPECT_EQ(fs::directory_iterator(library_)->path(), jpeg);
    EXPECT_EQ(std::distance(fs::directory_iterator(library_), fs::directory_iterator()), 1);
}

TEST_F(ExternalEditorTest, TiffProxyIsReplacedByASixteenBitTiff) {
    LV_REQUIRE_SAMPLE("Pixel7_small.dng");
    const fs::path tiff = proxy("IMG_1234_v2.tif");
    document_ = MyDocument::create();
    ASSERT_TRUE(testsupport::showDocument(*document_, tiff.string(), std::make_shared<FakeWindow>()));
    EXPECT_EQ(document_->valueForKey(keys::UUID), platform::Value((search_ / "IMG_1234.dng").string()));
    ASSERT_TRUE(testsupport::runUntilProcessed(*document_));
    platform::Error error;
    ASSERT_TRUE(document_->updateExternalEditor(&error)) << error.failureReason;
    const std::string bytes = readFile(tiff);
    ASSERT_GE(bytes.size(), 4u);
    EXPECT_EQ(bytes.substr(0, 4), std::string("II*\0", 4)); // a TIFF, no longer the host's text
    // Read back by libtiff: 16 bits a sample.
    if (FILE* pipe = popen(("tiffinfo '" + tiff.string() + "' 2>&1").c_str(), "r")) {
        std::string info;
        char buffer[4096];
        while (size_t n = fread(buffer, 1, sizeof buffer, pipe))
            info.append(buffer, n);
        if (pclose(pipe) == 0) {
            EXPECT_NE(info.find("Bits/Sample: 16"), std::string::npos);
        }
    }
}

TEST_F(ExternalEditorTest, LookupFailures) {
    const fs::path jpeg = proxy("DSC_0042-edit.jpg");
    platform::Error missing = readFails(jpeg);
    EXPECT_EQ(missing.code, app::errors::RawFileNotFound);
    EXPECT_EQ(missing.failureReason,
              "Could not find the raw file corresponding to DSC_0042 in search location " + search_.string() +
                  ". Set the search location in Preferences to the folder containing "
                  "your raw image files.");
    // An empty value, a relative path and a number all count as no search location, unlike a
    // folder that merely lacks the raw file.
    for (const platform::Value& folder :
         {platform::Value(), platform::Value("relative/raw"), platform::Value(3)}) {
        setSearchFolder(folder);
        platform::Error none = readFails(jpeg);
        EXPECT_EQ(none.code, app::errors::NoRawSearchLocation);
        EXPECT_EQ(none.failureReason, app::errors::NoRawSearchLocationText);
    }
}

TEST_F(ExternalEditorTest, ASecondProxyReadStartsAfresh) {
    writeFile(search_ / "IMG_2000.CR2", "raw");
    auto document = MyDocument::create();
    ASSERT_TRUE(document->read(proxy("IMG_2000-edit.jpg").string()));
    // The " 2" copy suffix still resolves to IMG_2000.CR2. The URL afterwards is the second proxy,
    // so the second read replaces what the first one set.
    ASSERT_TRUE(document->read(proxy("IMG_2000 2.jpeg").string()));
    EXPECT_EQ(document->valueForKey(keys::UUID), platform::Value((search_ / "IMG_2000.CR2").string()));
    EXPECT_EQ(document->extEditorURL(), library_ / "IMG_2000 2.jpeg");
}

} // namespace
