// The program's windows and automation commands on Qt's offscreen platform, over a fake
// document: opening, waiting, settings, zoom, crop and pan drags, wheel, eyedropper, close.
#include <gtest/gtest.h>

#include "app/automation/AutomationHost.h"
#include "app/automation/LumivarWindow.h"
#include "display/CropLayerController.h"
#include "display/TiledImageView.h"
#include "tests/app/automation/FakeViewerDocument.h"
#include "tests/app/automation/RunScript.h"

using maintest::FakeViewerDocument;
using maintest::runScript;

namespace {

// log is declared before program so that it already exists when chartOpener captures it; every
// document this program opens writes to the same Log.
struct Program {
    std::shared_ptr<FakeViewerDocument::Log> log = std::make_shared<FakeViewerDocument::Log>();
    AutomationHost program{maintest::chartOpener(log), {true, "/scripts", std::nullopt}};

    // Both accessors dereference currentWindow() unchecked, so a window must be open. document()
    // holds only because chartOpener makes every document a FakeViewerDocument.
    TiledImageView& view() { return program.currentWindow()->imageView(); }
    FakeViewerDocument& document() {
        return static_cast<FakeViewerDocument&>(
            dynamic_cast<LumivarWindow*>(program.currentWindow())->document());
    }
};

} // namespace

TEST(AutomationHost, OpensShowsAtFitAndClosesTheDocumentOnce) {
    Program p;
    // The fake's valueForKey gives nullopt for a key it has never stored, which the script sees as
    // none.
    auto run = runScript(p.program, "open chart.dng\nwait-image 20\nexpect displayName none\n"
                                    "set displayName Chart\nexpect displayName Chart");
    EXPECT_EQ(run.status, 0) << run.report;
    ASSERT_NE(p.program.currentWindow(), nullptr);
    EXPECT_TRUE(p.program.currentWindow()->hasImage());
    EXPECT_DOUBLE_EQ(p.view().pixelScaleFactor(), 1.0); // the small chart at its own size
    EXPECT_EQ(p.program.currentWindow()->widget()->windowTitle(), "chart.dng");

    // A stored crop reaches the overlay when it is set.
    run =
        runScript(p.program, "set Lumivar_CropRect_x 60\nset Lumivar_CropRect_y 30\n"
                             "set Lumivar_CropRect_width 120\nset Lumivar_CropRect_height 90\nzoom 0.5\nfit");
    EXPECT_EQ(run.status, 0) << run.report;
    // getCropRect rebuilds the rectangle from the four stored keys once the height key exists, and
    // its 120 x 90 size passes the 16-pixel minimum.
    EXPECT_EQ(p.view().geometryModel().cropLayerCntrl()->cropArea(), QRectF(60, 30, 120, 90));
    EXPECT_NE(run.report.find("line 5: ok: zoom 0.5: factor 0.5"), std::string::npos) << run.report;

    // The second window is closed by the script and the first by quit. So closes reaches 2, and
    // settingsAtClose holds the chart window's settings, because it closed last.
    run = runScript(p.program, "open second.dng\nwait-image\nclose\nexpect displayName Chart\nquit");
    EXPECT_EQ(run.status, 0) << run.report;
    EXPECT_EQ(p.log->closes, 2);
    EXPECT_EQ(p.log->settingsAtClose.at("displayName"), platform::Value("Chart"));
    EXPECT_TRUE(p.program.windows().empty());
    // The count is checked again once no windows are left, to show that quit did not close a
    // document twice.
    EXPECT_EQ(p.log->closes, 2);
}

TEST(AutomationHost, CropDragsStoreTheCropInWholePixels) {
    Program p;
    // Crop mode without a crop lays out the centred half-size crop; then its lower-right
    // corner goes 30 right and 20.4 down (rounded up to whole pixels).
    auto run =
        runScript(p.program, "open chart.dng\nwait-image\nmode crop\n"
                             "expect Lumivar_CropRect_x 90\nexpect Lumivar_CropRect_width 180\n"
                             "drag 270 180 300 200.4\n"
                             "expect Lumivar_CropRect_x 90\nexpect Lumivar_CropRect_y 60\n"
                             "expect Lumivar_CropRect_width 210\nexpect Lumivar_CropRect_height 141\n"
                             // past the image's corner: the crop ends at its edge
                             "drag 300 201 400 300\n"
                             "expect Lumivar_CropRect_width 270\nexpect Lumivar_CropRect_height 180\n");
    EXPECT_EQ(run.status, 0) << run.report;
    // 90 + 270 = 360 and 60 + 180 = 240, so the crop stops at the chart's right and bottom edges.
    EXPECT_EQ(p.view().geometryModel().cropLayerCntrl()->cropArea(), QRectF(90, 60, 270, 180));
}

TEST(AutomationHost, PanDragsWheelAndEyedropper) {
    Program p;
    auto run = runScript(p.program, "open chart.dng\nwait-image\nzoom 4");
    ASSERT_EQ(run.status, 0) << run.report;
    const QPointF centre = p.view().geometryModel().imageCenter();
    // The drag runs from (180, 120) to (150, 110), which is 30 left and 10 up, so the centre
    // should move 30 right and 10 down.
    run = runScript(p.program, "drag 180 120 150 110");
    EXPECT_EQ(run.status, 0) << run.report;
    // The image follows the mouse: the centre moves the other way, by the image distance.
    const QPointF panned = p.view().geometryModel().imageCenter();
    EXPECT_NEAR(panned.x() - centre.x(), 30, 0.01);
    EXPECT_NEAR(panned.y() - centre.y(), 10, 0.01);
    run = runScript(p.program, "wheel 0 -1\nwheel 1 0");
    EXPECT_EQ(run.status, 0) << run.report;
    // Either wheel step must move the centre away from where the drag left it.
    EXPECT_NE(p.view().geometryModel().imageCenter(), panned);

    // Only the eyedropper click reaches setWBFromPoint. The same click in pan mode leaves the
    // count at 1.
    run = runScript(p.program, "mode eyedropper\ndrag 100 100 100 100\nmode pan\ndrag 100 100 100 100");
    EXPECT_EQ(run.status, 0) << run.report;
    EXPECT_EQ(p.log->whiteBalanceClicks, 1);
}

TEST(AutomationHost, FailuresNameTheirLines) {
    Program p;
    auto run = runScript(p.program, "zoom 2\nopen missing.dng\nopen broken.dng\nwait-image 5\nfit\n"
                                    "screenshot shot\nexpect Lumivar_CropRect_x 1\nquit\nfit");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.report, "line 1: FAILED: zoom 2: no window is open\n"
                          "line 2: FAILED: open missing.dng: Lumivar could not resolve the file location.\n"
                          "line 3: ok: open broken.dng\n"
                          "line 4: FAILED: wait-image 5: Unsupported file type\n"
                          "line 5: FAILED: fit: no image is shown yet\n"
                          "line 6: FAILED: screenshot shot: no --screenshots folder was given\n"
                          "line 7: FAILED: expect Lumivar_CropRect_x 1: the value is none\n"
                          "line 8: ok: quit\n");
}
