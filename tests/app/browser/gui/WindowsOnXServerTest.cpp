// The help bubbles of the browser and the preferences window, on the X server.
#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>
#include <QStackedWidget>
#include <gtest/gtest.h>

#include "app/browser/BrowserWindowController.h"
#include "app/common/AppTables.h"
#include "app/common/Keys.h"
#include "app/preferences/PreferencesController.h"
#include "platform/UserDefaults.h"
#include "tests/display/gui/GuiTestSupport.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TempHome.h"

namespace {

// Every bubble inside the window, none over another.
void expectInsideAndApart(BrowserWindowController& window) {
    // Geometries already checked; each new bubble is tested against all of them for overlap.
    std::vector<QRect> seen;
    for (QWidget* bubble : window.helpPopovers()) {
        EXPECT_TRUE(bubble->isVisible());
        // Each bubble's whole rectangle must lie within the window's own rectangle.
        EXPECT_TRUE(window.rect().contains(bubble->geometry()))
            << bubble->geometry().x() << "," << bubble->geometry().y() << " in " << window.width() << "x"
            << window.height();
        for (const QRect& other : seen)
            EXPECT_FALSE(other.intersects(bubble->geometry()));
        seen.push_back(bubble->geometry());
    }
}

TEST(WindowsOnXServer, HelpBubblesStayInsideTheWindowUntilDismissedOnce) {
    LV_REQUIRE_X_SERVER();
    testsupport::TempHome home;
    testsupport::TempFolder folder;
    app::registerApplicationDefaults(platform::UserDefaults::standard());
    platform::UserDefaults::standard().setObject(platform::Value(folder.path().string()),
                                                 app::defaults::ImageDirectoryBookmark);
    {
        BrowserWindowController window;
        window.resize(1000, 600);
        window.move(0, 0); // at the top of the screen, where bubbles above the bar would be lost
        window.showBrowser();
        guitest::processEventsFor(200);
        // During the first 200 ms no bubble is visible; they must appear only after a delay.
        for (QWidget* bubble : window.helpPopovers())
            EXPECT_FALSE(bubble->isVisible());
        // Waits until the first bubble shows, then gives the rest 200 ms to appear and settle.
        ASSERT_TRUE(guitest::processEventsUntil([&] { return window.helpPopovers().front()->isVisible(); }));
        guitest::processEventsFor(200);
        expectInsideAndApart(window);
        guitest::saveScreenshot(window.screen()->grabWindow(window.winId()), "bubbles");

        // A click elsewhere leaves them; a narrower window takes them along.
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        // A press at (5, 5) on the window itself must leave the bubbles showing, since the resize
        // checks below still expect them visible.
        QApplication::sendEvent(&window, &press);
        // The second bubble's position is recorded before the window narrows from 1000 to 700.
        const QRect batchBubble = window.helpPopovers()[1]->geometry();
        window.resize(700, 500);
        ASSERT_TRUE(guitest::processEventsUntil([&] { return window.width() == 700; }));
        guitest::processEventsFor(200);
        expectInsideAndApart(window);
        EXPECT_LT(window.helpPopovers()[1]->geometry().x(), batchBubble.x()); // follows its control
        guitest::saveScreenshot(window.screen()->grabWindow(window.winId()), "bubbles-narrow");

        // A click on one hides them all, for good.
        QWidget* first = window.helpPopovers().front();
        QMouseEvent onBubble(QEvent::MouseButtonPress, QPointF(10, 10), first->mapToGlobal(QPointF(10, 10)),
                             Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        // The press is sent straight to the first bubble, in its own coordinates.
        QApplication::sendEvent(first, &onBubble);
        for (QWidget* bubble : window.helpPopovers())
            EXPECT_FALSE(bubble->isVisible());
        // Dismissing the bubbles writes the ShowPopoverHelp default as false.
        EXPECT_FALSE(platform::UserDefaults::standard().boolForKey(app::defaults::ShowPopoverHelp));
    }
    BrowserWindowController again;
    again.showBrowser();
    guitest::processEventsFor(1200);
    // A new window, given 1200 ms, shows no bubbles, because the saved default now keeps them off.
    for (QWidget* bubble : again.helpPopovers())
        EXPECT_FALSE(bubble->isVisible());
}

TEST(WindowsOnXServer, PreferencesPages) {
    LV_REQUIRE_X_SERVER();
    testsupport::TempHome home;
    testsupport::TempFolder folder;
    app::registerApplicationDefaults(platform::UserDefaults::standard());
    PreferencesController prefs;
    // The preferences must accept the temporary folder as the raw search location.
    ASSERT_TRUE(prefs.setRawSearch(folder.path()));
    prefs.show();
    ASSERT_TRUE(guitest::processEventsUntil([&] { return prefs.isVisible(); }));
    // Only tabs 1 and 3 are shown and photographed.
    for (int page : {1, 3}) {
        prefs.selectTab(page);
        guitest::processEventsFor(200);
        guitest::saveScreenshot(prefs.screen()->grabWindow(prefs.winId()), "page" + std::to_string(page));
    }
    // The path label must read exactly the folder that was set.
    EXPECT_EQ(prefs.pathControlLabel()->text().toStdString(), folder.path().string());
}

} // namespace
