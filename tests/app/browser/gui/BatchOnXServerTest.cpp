// A batch over the application's own documents on the X server: the document controller's
// menus go off while it runs and on after it, and each file becomes a monochrome JPEG.
#include <QApplication>
#include <QDialog>
#include <QImage>
#include <QScreen>
#include <filesystem>
#include <gtest/gtest.h>

#include "app/browser/BrowserWindowController.h"
#include "app/catalog/MultiDataStore.h"
#include "app/presets/PresetManager.h"
#include "app/shell/DocumentController.h"
#include "platform/UserDefaults.h"
#include "tests/display/gui/GuiTestSupport.h"
#include "tests/support/Samples.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TempHome.h"

namespace fs = std::filesystem;

namespace {

// For each pixel, the gaps between red and green and between green and blue are measured, and the
// largest is kept. An exact grey gives 0, and the red-to-blue gap can be at most the sum of the
// two measured gaps.
int worstChannelSpread(const QImage& image) {
    int worst = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            worst = std::max({worst, std::abs(qRed(p) - qGreen(p)), std::abs(qGreen(p) - qBlue(p))});
        }
    return worst;
}

TEST(BatchOnXServer, RealDocumentsBehindTheSheetWithMenusOff) {
    LV_REQUIRE_X_SERVER();
    testsupport::TempHome home;
    // The shared stores and preset directory are dropped before the test, so they are rebuilt
    // under the temporary home; the same calls at the end undo this for later tests.
    MultiDataStore::sharedMultiDataStore().forgetStores();
    PresetManager::sharedPresetManager().forgetPresetDirectory();
    testsupport::TempFolder folder;
    DocumentController& controller = DocumentController::sharedDocumentController();
    // Help bubbles are turned off before any window exists, so none show during the batch or in
    // the screenshots.
    platform::UserDefaults::standard().setBool(false, "ShowPopoverHelp");
    fs::copy_file(fs::path(LUMIVAR_SOURCE_DIR) / "samples" / "lumivar-chart.dng",
                  folder / "lumivar-chart.dng");
    std::vector<std::string> names{"lumivar-chart.dng"};
    // The two camera samples are added only when present; the bundled chart is always processed.
    for (const char* name : {"Pixel7_small.dng", "DC120_P003908_uncompressed.KDC"})
        if (fs::exists(testsupport::samplePath(name))) {
            fs::copy_file(testsupport::samplePath(name), folder / name);
            names.push_back(name);
        }
    // The bookmark points the browser at the temporary folder, so its listing holds exactly the
    // copied files.
    platform::UserDefaults::standard().setObject(platform::Value(folder.path().string()),
                                                 "imageDirectoryBookmark");

    BrowserWindowController window;
    window.resize(1000, 700);
    window.showBrowser();
    ASSERT_TRUE(guitest::processEventsUntil([&] { return window.isVisible(); }));
    ASSERT_TRUE(window.selectNames(names));
    window.popAction(*window.batchItemTitled("Default settings"));
    // Starting the batch must switch the document controller's menus off, and the progress sheet
    // must be showing while they are off.
    ASSERT_TRUE(guitest::processEventsUntil([&] { return !controller.menusActive(); }));
    EXPECT_TRUE(window.progressSheet()->isVisible());
    guitest::processEventsFor(150);
    guitest::saveScreenshot(window.screen()->grabWindow(window.winId()), "sheet");
    // Real developing of up to three raw files is allowed two minutes before the test gives up.
    ASSERT_TRUE(guitest::processEventsUntil([&] { return !window.isBatchRunning(); }, 120000));
    // Once the batch ends, the menus must come back on and the sheet must close.
    ASSERT_TRUE(guitest::processEventsUntil([&] { return controller.menusActive(); }));
    EXPECT_FALSE(window.progressSheet()->isVisible());
    for (const std::string& name : names) {
        // Each output sits beside its source, with the extension replaced by .jpg.
        const QImage jpeg(QString::fromStdString((folder / name).replace_extension(".jpg").string()));
        ASSERT_FALSE(jpeg.isNull()) << name;
        // A spread of at most 3 allows for JPEG rounding while still requiring a monochrome
        // result.
        EXPECT_LE(worstChannelSpread(jpeg), 3) << name;
    }
    guitest::processEventsFor(300);
    guitest::saveScreenshot(window.screen()->grabWindow(window.winId()), "after");
    MultiDataStore::sharedMultiDataStore().forgetStores();
    PresetManager::sharedPresetManager().forgetPresetDirectory();
}

} // namespace
