/*
 * Screenshot tests of the inspector, profile, preset and splash windows on an X server. Each test
 * builds a window's controller, shows the window, saves a grab of it under the test's screenshots,
 * and counts the distinct colours in that grab. A region with more colours than a blank area holds
 * counts as painted. shoot() handles placing, raising and waiting for exposure. The profile test
 * maps table cells from widget coordinates into screenshot pixels before counting.
 */
#include <gtest/gtest.h>

#include <QScreen>
#include <QStandardItemModel>
#include <QTableWidget>
#include <QTreeView>
#include <QWindow>
#include <fstream>
#include <mutex>
#include <set>

#include "app/common/ItemTableWindow.h"
#include "app/inspector/InspectorController.h"
#include "app/presets/PresetWindowController.h"
#include "app/profiles/ProfileController.h"
#include "app/shell/LumivarAppDelegate.h"
#include "app/shell/SplashScreenPanel.h"
#include "dng/profile/CameraProfileManager.h"
#include "platform/ImageProperties.h"
#include "raw/road/DCRaw.h"
#include "tests/app/AppHome.h"
#include "tests/app/profiles/ProfileFiles.h"
#include "tests/display/gui/GuiTestSupport.h"
#include "tests/support/Samples.h"

namespace fs = std::filesystem;

namespace {

using appuitest::writeDcp;

// The window as the X server shows it, saved under the test's screenshots.
QImage shoot(QWidget* window, const std::string& name) {
    window->move(40, 40);
    appui::bringToFront(window);
    // Grabbing before the window is exposed would capture nothing the server has drawn.
    EXPECT_TRUE(guitest::processEventsUntil(
        [&] { return window->windowHandle() && window->windowHandle()->isExposed(); }));
    // A further 300 ms of event processing lets paints that follow exposure reach the screen.
    guitest::processEventsFor(300);
    // Grabs from the screen by window id, so the image is what the X server shows, not a fresh
    // render of the widget.
    const QPixmap shot = window->screen()->grabWindow(window->winId());
    guitest::saveScreenshot(shot, name);
    return shot.toImage();
}

// How many different colours a region holds: a blank region holds one or two.
size_t colours(const QImage& image, QRect region) {
    std::set<QRgb> seen;
    // Clipping keeps every pixel() call inside the image. QRect's bottom and right are inclusive,
    // hence the <= bounds.
    region = region.intersected(image.rect());
    for (int y = region.top(); y <= region.bottom(); ++y)
        for (int x = region.left(); x <= region.right(); ++x)
            seen.insert(image.pixel(x, y));
    return seen.size();
}

// Metadata for the inspector: the decoded metadata of the sample when it exists, otherwise a
// dictionary with a single EXIF exposure time of 1/16 s.
platform::Dictionary pixel7OrStandIn() {
    const fs::path sample = testsupport::samplePath("Pixel7_small.dng");
    if (fs::exists(sample)) {
        // The decoder's shared lock is held for the whole load and metadata read.
        std::scoped_lock lock(DCRaw::decodeLock());
        DCRaw decoder;
        decoder.loadFile(sample.string(), nullptr);
        return decoder.metaData();
    }
    using namespace platform;
    return {{kCGImagePropertyExifDictionary, Dictionary{{kCGImagePropertyExifExposureTime, 1.0 / 16}}}};
}

} // namespace

TEST(AppWindowsOnXServer, TheInspectorShowsGroupsAndValues) {
    LV_REQUIRE_X_SERVER();
    InspectorController inspector;
    inspector.setData(pixel7OrStandIn());
    const QImage shot = shoot(inspector.window(), "inspector");
    ASSERT_GT(inspector.treeModel()->rowCount(), 0);
    const QRect firstRow = inspector.outlineView()->visualRect(inspector.treeModel()->index(0, 0));
    EXPECT_GT(firstRow.height(), 0);
    // More than 8 colours over the whole window means text was drawn, since a blank area holds one
    // or two.
    EXPECT_GT(colours(shot, shot.rect()), 8u) << "text drawn";
}

TEST(AppWindowsOnXServer, TheProfileWindowShowsEachProfileWithItsIcon) {
    LV_REQUIRE_X_SERVER();
    apptest::AppHome home;
    // Both profiles are written before the controller is built, and the assert below expects the
    // table to list exactly these two.
    const auto folder = *CameraProfileManager::profileDirectory();
    writeDcp(folder / "Studio.dcp", "Google Pixel 7", "Studio");
    writeDcp(folder / "Landscape.dcp", "Canon EOS D30", "Landscape");
    ProfileController controller;
    ASSERT_EQ(controller.tableContents().size(), 2u);
    const QImage shot = shoot(controller.browserWindow(), "profiles");
    QTableWidget* table = controller.tableWindow()->table();
    const qreal ratio = controller.browserWindow()->devicePixelRatioF();
    for (int row = 0; row < 2; ++row) {
        const QRect cell = table->visualRect(table->model()->index(row, 0));
        const QPoint origin = table->viewport()->mapTo(controller.browserWindow(), cell.topLeft());
        // Widget coordinates are scaled by the device pixel ratio to land on screenshot pixels.
        // For example, a cell at (5, 30) of size 100×20 at ratio 2 becomes (10, 60) of size
        // 200×40.
        const QRect onShot(QPointF(origin * ratio).toPoint(), QSizeF(cell.size() * ratio).toSize());
        // More than 16 colours inside a name cell means the row's icon was painted, not only text.
        EXPECT_GT(colours(shot, onShot), 16u) << "the tone-curve icon of row " << row;
    }
}

TEST(AppWindowsOnXServer, ThePresetWindowAndTheSplash) {
    LV_REQUIRE_X_SERVER();
    apptest::AppHome home;
    PresetWindowController presets;
    ASSERT_EQ(presets.tableContents().size(), 3u);
    const QImage list = shoot(presets.browserWindow(), "presets");
    EXPECT_GT(colours(list, list.rect()), 8u);

    SplashScreenPanel splash;
    // The splash is not shown through shoot(), which would move it to (40, 40) and undo the
    // centring checked below.
    splash.centreOnScreen();
    splash.show();
    EXPECT_TRUE(guitest::processEventsUntil([&] { return splash.windowHandle()->isExposed(); }));
    guitest::processEventsFor(300);
    const QImage shot = splash.screen()->grabWindow(splash.winId()).toImage();
    guitest::saveScreenshot(QPixmap::fromImage(shot), "splash");
    EXPECT_GT(colours(shot, shot.rect()), 16u) << "icon and text painted";
    const QRect screen = splash.screen()->geometry();
    // Only the horizontal centre is checked, to within 4 pixels of the screen's centre.
    EXPECT_LT(std::abs(splash.geometry().center().x() - screen.center().x()), 4);
}
