// The photographer's road through the editing window on a real X server, with screenshots.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QScreen>
#include <QSlider>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "app/common/WindowChoosers.h"
#include "app/document/MyDocument.h"
#include "app/editing/EditingPanes.h"
#include "app/editing/EditingWindow.h"
#include "app/shell/DocumentController.h"
#include "display/MainQueuePump.h"
#include "display/TiledImageView.h"
#include "platform/MainQueue.h"
#include "platform/NotificationCenter.h"
#include "platform/Notifications.h"
#include "settings/Schema.h"
#include "tests/app/editing/gui/RenderWaits.h"
#include "tests/display/gui/GuiTestSupport.h"
#include "tests/support/Samples.h"
#include "tests/support/TempHome.h"

namespace fs = std::filesystem;
using guitest::Renders;
using guitest::settle;

namespace {

// The application object is made by the global environment, not by this test; the test calls this
// first, before opening any window.
QApplication& guiApp() { return *qobject_cast<QApplication*>(QCoreApplication::instance()); }

// Runs a shell command and returns everything it wrote to standard output, or an empty string if
// popen fails. Standard error is included only when the command redirects it.
std::string commandOutput(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        // fread returning 0 marks the end of the stream and ends the loop.
        while (size_t n = fread(buffer, 1, sizeof buffer, pipe))
            out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

// Mean brightness of an image and its largest channel difference. A spread of 2 or less is taken
// as grey.
struct Stats {
    double mean = 0;
    int maxChannelSpread = 0;
};

// The image view's pixels as the screen shows them.
QImage grabView(EditingWindow* window) {
    QWidget* view = window->imageView();
    // Converted to RGB32 so every grab compares and reads the same pixel format.
    return view->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

Stats stats(const QImage& image) {
    Stats s;
    double sum = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Each pixel adds its channel mean to the sum. For example, (30, 32, 31) adds 31 and
            // gives a spread of max(2, 1) = 2.
            sum += (c.red() + c.green() + c.blue()) / 3.0;
            // Only red-green and green-blue differences are measured; red-blue is not.
            s.maxChannelSpread =
                std::max({s.maxChannelSpread, std::abs(c.red() - c.green()), std::abs(c.green() - c.blue())});
        }
    // max(1, …) keeps an empty image from dividing by zero.
    s.mean = sum / std::max(1, image.width() * image.height());
    return s;
}

} // namespace

TEST(PhotographersRoad, OpenAdjustExportPresetAndReopen) {
    LV_REQUIRE_X_SERVER();
    guiApp();
    testsupport::TempHome home;
    // The shared choosers are copied so the replaced dialogs can be put back at the end.
    const WindowChoosers saved = WindowChoosers::shared();
    QStringList alerts;
    // Alerts are collected instead of shown, so no dialog blocks the test, and each export then
    // expects the list to be empty.
    WindowChoosers::shared().alert = [&](QWidget*, const QString& m, const QString& t) {
        alerts << m + ": " + t;
    };
    // Every save dialog answers at once with exports/<name>.<ext> under the temporary home.
    WindowChoosers::shared().saveFile = [&](QWidget*, const fs::path&, const QString& name,
                                            const QString& ext) -> std::optional<fs::path> {
        // Beside the raw files would put the DNG export over the chart itself.
        fs::create_directories(home.path() / "exports");
        return home.path() / "exports" / (name + "." + ext).toStdString();
    };
    const fs::path chart = home.path() / "chart.dng";
    // The test works on a copy, so edits and exports never touch the sample in the source tree.
    fs::copy_file(fs::path(LUMIVAR_SOURCE_DIR) / "samples" / "lumivar-chart.dng", chart);

    Renders renders;
    auto& controller = DocumentController::sharedDocumentController();
    platform::Error error;
    auto document = controller.openDocumentWithContentsOfURL(chart, true, &error);
    ASSERT_TRUE(document) << error.failureReason;
    QPointer<EditingWindow> window = controller.windowForDocument(document.get());
    ASSERT_TRUE(window);
    window->resize(1400, 900);
    ASSERT_TRUE(guitest::processEventsUntil([&] { return window->imageView()->isVisible(); }, 60000));
    ASSERT_TRUE(settle(window));
    guitest::saveScreenshot(window->grab(), "1-opened");

    const QImage before = grabView(window);
    const Stats opened = stats(before);
    EXPECT_GT(opened.mean, 10) << "image area not blank";
    // The chart renders grey, so its channels may differ by at most 2.
    EXPECT_LE(opened.maxChannelSpread, 2) << "the image is grey";

    // Raising the red weight changes the image and keeps it grey.
    auto* red = window->findChild<QSlider*>(settings::MonochromeRed.c_str());
    ASSERT_NE(red, nullptr);
    // The render count is read before the change, so after() waits for a render that follows it.
    const int seen = renders.count[document.get()];
    // Per the check below, the slider's maximum stores a red weight of 2.0.
    red->setValue(red->maximum());
    ASSERT_TRUE(renders.after(document.get(), seen));
    ASSERT_TRUE(settle(window));
    // The new tiles reach the screen a paint or two after the render: wait for them.
    EXPECT_TRUE(guitest::processEventsUntil([&] { return grabView(window) != before; }, 60000));
    guitest::saveScreenshot(window->grab(), "2-red-raised");
    const QImage after = grabView(window);
    EXPECT_LE(stats(after).maxChannelSpread, 2);
    EXPECT_DOUBLE_EQ(document->valueForKey(settings::MonochromeRed.c_str())->doubleValue(), 2.0);

    // Crop, then a JPEG of the crop's size through the window.
    document->cropRectChanged(platform::Rect{10, 20, 200, 100});
    // With the crop set to 200×100 at (10, 20), the JPEG must come out 200×100.
    window->exportAsType("public.jpeg");
    // The export runs in the background; the test waits up to 60 s for it to finish.
    ASSERT_TRUE(guitest::processEventsUntil([&] { return !window->exportRunning(); }, 60000));
    EXPECT_TRUE(alerts.empty()) << (alerts.empty() ? "" : alerts.front().toStdString());
    // The file name comes from the document name "chart" and the extension the replaced save
    // chooser joined.
    const QImage jpeg(QString::fromStdString((home.path() / "exports" / "chart.jpg").string()));
    EXPECT_EQ(jpeg.size(), QSize(200, 100));

    // TIFF and DNG through the window, read by libtiff and exiftool.
    for (const auto& [type, extension] :
         std::vector<std::pair<std::string, std::string>>{{"public.tiff", "tif"}, {"com.adobe.dng", "dng"}}) {
        window->exportAsType(type);
        ASSERT_TRUE(guitest::processEventsUntil([&] { return !window->exportRunning(); }, 60000));
        EXPECT_TRUE(alerts.empty()) << alerts.join(" | ").toStdString();
        const fs::path file = home.path() / "exports" / ("chart." + extension);
        ASSERT_TRUE(fs::exists(file)) << file;
        // A zero exit status means tiffinfo read the file; the DNG is TIFF-based, so it gets the
        // same check.
        EXPECT_EQ(std::system(("tiffinfo '" + file.string() + "' > /dev/null 2>&1").c_str()), 0) << file;
        const std::string validate = commandOutput("exiftool -validate -error '" + file.string() + "' 2>&1");
        // Any "Error" in exiftool's validation output fails the test.
        EXPECT_EQ(validate.find("Error"), std::string::npos) << validate;
    }

    // A preset of the mix, applied in a window of another file.
    const auto& groups = EditingWindow::presetGroups();
    // One flag per preset group, with only "Monochrome Filters" on, so the preset holds the red
    // weight's group alone.
    std::vector<bool> on;
    for (const auto& group : groups)
        on.push_back(std::string(group.title) == "Monochrome Filters");
    ASSERT_TRUE(window->saveNewPreset("Red", on, &error)) << error.failureReason;
    // This part runs only when the sample exists; the rest of the test does not depend on it.
    if (fs::exists(testsupport::samplePath("Pixel7_small.dng"))) {
        const fs::path pixel = home.path() / "Pixel7_small.dng";
        fs::copy_file(testsupport::samplePath("Pixel7_small.dng"), pixel);
        auto other = controller.openDocumentWithContentsOfURL(pixel, true, &error);
        ASSERT_TRUE(other) << error.failureReason;
        QPointer<EditingWindow> second = controller.windowForDocument(other.get());
        ASSERT_TRUE(guitest::processEventsUntil([&] { return second->imageView()->isVisible(); }, 60000));
        ASSERT_TRUE(settle(second));
        const QImage plain = grabView(second);
        const int seenOther = renders.count[other.get()];
        ASSERT_TRUE(second->applyPresetNamed("Red"));
        ASSERT_TRUE(renders.after(other.get(), seenOther));
        // The preset carries the red weight of 2.0 into the other document.
        EXPECT_DOUBLE_EQ(other->valueForKey(settings::MonochromeRed.c_str())->doubleValue(), 2.0);
        ASSERT_TRUE(settle(second));
        EXPECT_TRUE(guitest::processEventsUntil([&] { return grabView(second) != plain; }, 60000));
        guitest::saveScreenshot(second->grab(), "3-preset-applied");
        second->close();
        guitest::processEventsFor(200);
    }

    // Rotation turns the picture on screen.
    window->rotateCW();
    ASSERT_TRUE(settle(window));
    guitest::saveScreenshot(window->grab(), "4-rotated");
    // One clockwise turn gives EXIF orientation 6.
    EXPECT_EQ(document->getOrientation(), 6);

    // Close and open again: the catalog brings the mix back.
    window->close();
    guitest::processEventsFor(300);
    // The test's pointer is dropped before reopening, so the values checked next come from the
    // reopened document.
    document.reset();
    auto again = controller.openDocumentWithContentsOfURL(chart, true, &error);
    ASSERT_TRUE(again) << error.failureReason;
    EXPECT_DOUBLE_EQ(again->valueForKey(settings::MonochromeRed.c_str())->doubleValue(), 2.0);
    EXPECT_EQ(again->getOrientation(), 6);
    QPointer<EditingWindow> reopened = controller.windowForDocument(again.get());
    ASSERT_TRUE(guitest::processEventsUntil([&] { return reopened->imageView()->isVisible(); }, 60000));
    ASSERT_TRUE(settle(reopened));
    guitest::saveScreenshot(reopened->grab(), "5-reopened");
    reopened->close();
    guitest::processEventsFor(200);
    // Restores the choosers saved at the start for tests that run later.
    WindowChoosers::shared() = saved;
}
