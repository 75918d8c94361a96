// Batch export over the application's documents: the default preset on real files gives
// monochrome JPEGs at the renders' sizes and leaves the catalog alone; a file that cannot be
// developed is named with its reason and the others are exported.
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>

#include "app/common/AppTables.h"
#include "app/common/Keys.h"
#include "app/export/MyDocumentBatch.h"
#include "app/presets/PresetManager.h"
#include "platform/MainQueue.h"
#include "tests/app/AppHome.h"
#include "tests/export/JpegTestFiles.h"
#include "tests/support/DocumentHarness.h"
#include "tests/support/SampleRefusals.h"
#include "tests/support/Samples.h"
#include "tests/support/TempFolder.h"
#include "tiling/TiledEngine.h"

namespace fs = std::filesystem;
using namespace browser;

namespace {

// The chart that ships with the sources. Each test copies it into the temporary folder before use,
// and the batch writes its JPEG next to each source it reads.
const fs::path kChart = fs::path(LUMIVAR_SOURCE_DIR) / "samples" / "lumivar-chart.dng";

// Every file under the application-support folder but the presets, with its bytes.
std::map<std::string, std::string> storedFiles(const fs::path& support) {
    // Keyed by full path, so comparing two maps checks both which files exist and their exact
    // bytes.
    std::map<std::string, std::string> files;
    // A support folder that does not exist yet gives an empty map, so "nothing was created" also
    // compares equal.
    if (!fs::exists(support)) return files;
    for (const auto& entry : fs::recursive_directory_iterator(support))
        if (entry.is_regular_file() && entry.path().string().find("/presets/") == std::string::npos) {
            std::ifstream in(entry.path(), std::ios::binary);
            files[entry.path().string()] = std::string(std::istreambuf_iterator<char>(in), {});
        }
    return files;
}

// Each test gets its own application home and temporary folder. Sources are copied into the
// folder, and the outputs are looked for beside them.
class DocumentBatch : public testing::Test {
  protected:
    // copy_file without overwrite options throws if the target exists, so every source copied into
    // one test needs a distinct file name (hence "second.dng" below).
    fs::path copy(const fs::path& from) {
        const fs::path to = folder / from.filename();
        fs::copy_file(from, to);
        return to;
    }
    // The render's size, from a document shown as the editing window would.
    platform::Rect renderExtent(const fs::path& file) {
        // A separate document from the batch's, developed and closed here, so the size compared
        // against is what the editing window renders.
        auto document = MyDocument::create();
        EXPECT_TRUE(
            testsupport::showDocument(*document, file.string(), std::make_shared<testsupport::FakeWindow>()));
        EXPECT_TRUE(testsupport::runUntilProcessed(*document));
        const platform::Rect extent = document->outputImage()->extent();
        document->close();
        return extent;
    }
    // Returns nullopt when every file was exported and the batch's summary error otherwise. The
    // progress callback is ignored, and the main queue is pumped until the completion callback has
    // run, for at most 120 seconds.
    std::optional<platform::Error> run(BatchJob job) {
        BatchExportWorker worker(std::make_shared<MyDocumentBatchFactory>());
        bool done = false;
        std::optional<platform::Error> result;
        EXPECT_TRUE(worker.start(
            std::move(job), [](const fs::path&) {},
            [&](const std::optional<platform::Error>& e) {
                result = e;
                done = true;
            }));
        EXPECT_TRUE(platform::MainQueue::shared().runUntil([&] { return done; }, std::chrono::seconds(120)));
        return result;
    }
    apptest::AppHome home;
    testsupport::TempFolder folder;
};

// Samples that are not installed are left out, so the job holds between one and three files.
TEST_F(DocumentBatch, DefaultSettingsGiveMonochromeJpegsAndLeaveTheCatalog) {
    BatchJob job;
    job.sources.push_back(copy(kChart));
    for (const char* name : {"Pixel7_small.dng", "DC120_P003908_uncompressed.KDC"})
        if (fs::exists(testsupport::samplePath(name)))
            job.sources.push_back(copy(testsupport::samplePath(name)));
    job.preset = PresetManager::sharedPresetManager().presetNamed("Default");
    ASSERT_TRUE(job.preset);
    // Snapshot before the run: the batch must neither add, remove nor rewrite anything outside the
    // presets.
    const auto before = storedFiles(home.support());

    EXPECT_FALSE(run(job));
    EXPECT_EQ(storedFiles(home.support()), before);
    for (const fs::path& source : job.sources) {
        SCOPED_TRACE(source.filename().string());
        const auto jpeg = jpegtest::decodeJpeg(fs::path(source).replace_extension(".jpg"));
        ASSERT_TRUE(jpeg);
        const platform::Rect extent = renderExtent(source);
        EXPECT_EQ(jpeg->width, int(extent.width));
        EXPECT_EQ(jpeg->height, int(extent.height));
        int worst = 0;
        // Whole pixels only. A pixel counts as grey when red–green and green–blue differ by at
        // most 2 levels, which absorbs JPEG rounding; for example (120, 121, 119) gives 1 and 2
        // and still passes.
        for (size_t i = 0; i + 2 < jpeg->rgb.size(); i += 3)
            worst = std::max({worst, std::abs(jpeg->rgb[i] - jpeg->rgb[i + 1]),
                              std::abs(jpeg->rgb[i + 1] - jpeg->rgb[i + 2])});
        EXPECT_LE(worst, 2);
    }
}

// Four sources, of which only Nikon.nef cannot be developed, so the summary counts 1 of 4
// failures.
TEST_F(DocumentBatch, UndevelopableFileIsNamedWithTheDecodersReasonAndTheRestExported) {
    LV_REQUIRE_SAMPLE("Nikon.nef");
    LV_REQUIRE_SAMPLE("Pixel7_small.dng");
    BatchJob job;
    const fs::path second = folder / "second.dng";
    fs::copy_file(kChart, second);
    job.sources = {copy(kChart), second, copy(testsupport::samplePath("Nikon.nef")),
                   copy(testsupport::samplePath("Pixel7_small.dng"))};
    const auto summary = run(job);
    ASSERT_TRUE(summary);
    const std::string& text = summary->failureReason;
    // rfind with position 0 only matches at the start, so this asserts that the text begins with
    // the count and the first failing file.
    EXPECT_EQ(text.rfind("1 of 4 files could not be exported; nothing was written for it.\n\nNikon.nef: ", 0),
              0u)
        << text;
    EXPECT_EQ(text.find("finalCGImage"), std::string::npos) << text;
    // The reason the window and the command line give for the same file.
    for (const testsupport::SampleRefusal& r : testsupport::kSampleRefusals)
        if (std::string_view(r.file) == "Nikon.nef") {
            EXPECT_NE(text.find(std::string("Nikon.nef: ") + r.reason), std::string::npos) << text;
        }
    EXPECT_NE(summary->domain, "LumivarErrorDomain") << text; // the decoder's own
    EXPECT_TRUE(fs::exists(folder / "lumivar-chart.jpg"));
    EXPECT_TRUE(fs::exists(folder / "second.jpg"));
    EXPECT_FALSE(fs::exists(folder / "Nikon.jpg"));
    EXPECT_TRUE(fs::exists(folder / "Pixel7_small.jpg"));
}

// A preset of export settings only chooses the format: each photo develops with its own
// settings from the catalog, as the window exports it.
TEST_F(DocumentBatch, APresetOfExportSettingsOnlyKeepsThePhotosOwnSettings) {
    // The window's export and the batch's read the same copied file, so both develop with the
    // catalog entry that closing the document leaves.
    const fs::path photo = copy(kChart);
    const fs::path fromWindow = folder / "window.jpg";
    {
        auto document = MyDocument::create();
        ASSERT_TRUE(testsupport::showDocument(*document, photo.string(),
                                              std::make_shared<testsupport::FakeWindow>()));
        ASSERT_TRUE(testsupport::runUntilProcessed(*document));
        document->setValue(platform::Value(-1.5), app::keys::InputEV); // the export applies it
        platform::Error error;
        // A crop of all zeros means the whole extent, as the crop rules test shows, so both files
        // cover the full render.
        ASSERT_TRUE(document->exportToURL(fromWindow, app::kExportTypes[0].typeIdentifier, {0, 0, 0, 0},
                                          false, &error))
            << error.failureReason;
        document->close(); // keeps the settings in the catalog
        platform::MainQueue::shared().drain();
    }
    BatchJob job;
    job.sources = {photo};
    // This preset holds only a display name and the index of the first export type, which is the
    // JPEG one. It carries no development setting that could override the stored -1.5 EV.
    job.preset = platform::Dictionary{{std::string(app::keys::DisplayName), platform::Value("JPEG only")},
                                      {std::string(app::keys::ExportFileType), platform::Value(int64_t(0))}};
    EXPECT_FALSE(run(job));

    const auto window = jpegtest::decodeJpeg(fromWindow);
    const auto batch = jpegtest::decodeJpeg(fs::path(photo).replace_extension(".jpg"));
    ASSERT_TRUE(window && batch);
    // The byte comparison below needs equal sizes. A difference of at most 1 level per channel
    // shows that the batch applied the catalog's exposure, not the default.
    ASSERT_EQ(batch->rgb.size(), window->rgb.size());
    int worst = 0;
    for (size_t i = 0; i < batch->rgb.size(); ++i)
        worst = std::max(worst, std::abs(int(batch->rgb[i]) - int(window->rgb[i])));
    EXPECT_LE(worst, 1);
}

} // namespace
