/*
 * Tests the application delegate's launch sequence: the crash guard, the emptying of its temporary
 * folder, and the splash panel driven by a 50 ms timer. Each test gets a fresh defaults file under
 * a temporary home through the Defaults helper, with the application's defaults registered before
 * any delegate reads them. Launch sets the running flag and termination clears it. A flag still
 * set at the next launch counts as a crash and turns off the frame buffer and the image cache. The
 * splash ends by its countdown, by a click or key on the panel, or when another window appears.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QTimer>
#include <fstream>

#include "app/common/AppTables.h"
#include "app/common/Keys.h"
#include "app/shell/LumivarAppDelegate.h"
#include "app/shell/SplashScreenPanel.h"
#include "platform/Paths.h"
#include "tests/support/TempHome.h"

namespace fs = std::filesystem;
namespace keys = app::defaults;
using platform::UserDefaults;

namespace {

// Member order matters here: home must exist before defaults is built on a file inside it.
struct Defaults {
    testsupport::TempHome home;
    UserDefaults defaults{home.path() / "defaults.plist"};
    // Registering the application defaults gives every key its shipped value before a test
    // overrides some.
    Defaults() { app::registerApplicationDefaults(defaults); }
};

} // namespace

TEST(LumivarAppDelegate, CrashGuardTable) {
    // Each row gives the three stored flags before applyCrashGuard and the two disable flags after
    // it. Taken together, the rows show that a crash disables the cache only when the frame buffer
    // was still on. Without a crash, both flags stay as stored.
    struct Case {
        bool wasRunning, frameBufferOff, cacheOff;
        bool frameBufferAfter, cacheAfter;
    } cases[] = {
        {false, false, false, false, false}, // the last run ended normally
        {true, false, false, true, true},    // it did not: both off
        {true, true, false, true, false},    // frame buffer already off: the cache keeps its value
        {true, true, true, true, true},      {false, true, false, true, false},
    };
    for (const auto& c : cases) {
        // A fresh Defaults for each row, so no value carries over from one case to the next.
        Defaults d;
        d.defaults.setBool(c.wasRunning, keys::LumivarIsRunning);
        d.defaults.setBool(c.frameBufferOff, keys::DisableFrameBuffer);
        d.defaults.setBool(c.cacheOff, keys::DisableImageCache);
        LumivarAppDelegate::applyCrashGuard(d.defaults);
        EXPECT_EQ(d.defaults.boolForKey(keys::DisableFrameBuffer), c.frameBufferAfter)
            << c.wasRunning << c.frameBufferOff;
        EXPECT_EQ(d.defaults.boolForKey(keys::DisableImageCache), c.cacheAfter)
            << c.wasRunning << c.frameBufferOff;
    }
}

TEST(LumivarAppDelegate, LaunchEmptiesOnlyItsOwnTemporaryFolderAndKeepsTheRunningFlag) {
    Defaults d;
    const fs::path temporary = platform::paths::ensure(platform::paths::temporary());
    fs::create_directories(temporary / "pixels");
    // These files, one of them in a nested folder, stand for leftovers of an earlier run.
    std::ofstream(temporary / "pixels" / "buffer-1") << "left by an earlier run";
    std::ofstream(temporary / "buffer-2") << "left by an earlier run";
    // A file in the temporary folder's parent must survive launch, because only the folder's own
    // contents are removed.
    const fs::path neighbour = temporary.parent_path() / "not-ours.txt";
    std::ofstream(neighbour) << "another program's";

    {
        LumivarAppDelegate delegate(d.defaults);
        // The delegate declines to open an untitled document at start.
        EXPECT_FALSE(delegate.applicationShouldOpenUntitledFile());
        delegate.applicationDidFinishLaunching();
        EXPECT_TRUE(fs::is_empty(temporary));
        EXPECT_TRUE(fs::exists(neighbour));
        EXPECT_TRUE(d.defaults.boolForKey(keys::LumivarIsRunning));
        EXPECT_FALSE(d.defaults.boolForKey(keys::DisableFrameBuffer)) << "a first launch is no crash";
        ASSERT_NE(delegate.splashScreenPanel(), nullptr) << "shown at once, over the start";
        EXPECT_TRUE(delegate.splashScreenPanel()->isVisible());
        // Termination clears the running flag. That is what lets the next launch tell a normal end
        // from a crash.
        delegate.applicationWillTerminate();
        EXPECT_FALSE(d.defaults.boolForKey(keys::LumivarIsRunning));
    }
    // The flag is on the disk at once: a run that dies leaves it for the next launch.
    LumivarAppDelegate first(d.defaults);
    first.applicationDidFinishLaunching();
    // A second UserDefaults on the same file shows the flag was written to disk, not only held in
    // memory.
    UserDefaults reread(d.home.path() / "defaults.plist");
    EXPECT_TRUE(reread.boolForKey(keys::LumivarIsRunning));
    app::registerApplicationDefaults(reread);
    // This launch finds the flag still set and disables both the frame buffer and the image cache.
    LumivarAppDelegate second(reread);
    second.applicationDidFinishLaunching();
    EXPECT_TRUE(reread.boolForKey(keys::DisableFrameBuffer));
    EXPECT_TRUE(reread.boolForKey(keys::DisableImageCache));
}

TEST(LumivarAppDelegate, NoSplashWhenThePreferenceIsOff) {
    Defaults d;
    d.defaults.setBool(false, keys::ShowSplashScreen);
    LumivarAppDelegate delegate(d.defaults);
    delegate.applicationDidFinishLaunching();
    // With the preference off, no panel is made and the timer is left stopped.
    EXPECT_EQ(delegate.splashScreenPanel(), nullptr);
    EXPECT_FALSE(delegate.splashScreenTimer()->isActive());
}

// 230 ticks of 50 ms: opaque for 90, fading over 140, then gone.
TEST(LumivarAppDelegate, TheSplashStaysThenFadesAndGoes) {
    Defaults d;
    LumivarAppDelegate delegate(d.defaults);
    // Starts the splash directly, without a full launch, so each timer tick can be driven by hand.
    delegate.startSplashScreenPanel();
    SplashScreenPanel* panel = delegate.splashScreenPanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_TRUE(panel->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(panel->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(delegate.splashScreenTimer()->interval(), 50);
    EXPECT_TRUE(delegate.splashScreenTimer()->isActive());
    // After 90 ticks the countdown stands at 140 and the panel is still fully opaque.
    for (int tick = 0; tick < 90; ++tick)
        delegate.splashTimerFireMethod();
    EXPECT_EQ(delegate.splashScreenCountDown(), 140);
    EXPECT_DOUBLE_EQ(panel->windowOpacity(), 1.0);
    delegate.splashTimerFireMethod();
    // From here on, opacity is the countdown over 140, so one tick gives 139/140.
    EXPECT_NEAR(panel->windowOpacity(), 139.0 / 140, 0.01);
    for (int tick = 0; tick < 70; ++tick)
        delegate.splashTimerFireMethod();
    // Seventy more ticks bring the countdown to 69. Since 69/140 is about 0.493, the result lies
    // inside the 0.01 allowed around one half.
    EXPECT_NEAR(panel->windowOpacity(), 0.5, 0.01);
    for (int tick = 0; tick < 69; ++tick)
        delegate.splashTimerFireMethod();
    // At zero the panel is still shown. It only goes, and the timer only stops, on the following
    // tick.
    EXPECT_EQ(delegate.splashScreenCountDown(), 0);
    EXPECT_NE(delegate.splashScreenPanel(), nullptr);
    delegate.splashTimerFireMethod();
    EXPECT_EQ(delegate.splashScreenPanel(), nullptr);
    EXPECT_FALSE(delegate.splashScreenTimer()->isActive());
}

TEST(LumivarAppDelegate, AClickOrAKeyHidesTheSplashAtOnce) {
    // Runs the same check for a right-button press and for a key press, each on a panel of its own
    // with no delegate.
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::KeyPress}) {
        SplashScreenPanel panel;
        panel.show();
        if (type == QEvent::KeyPress) {
            QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
            // sendEvent delivers the event synchronously, so visibility can be checked on the next
            // line.
            QCoreApplication::sendEvent(&panel, &key);
        } else {
            QMouseEvent click(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::RightButton,
                              Qt::RightButton, Qt::NoModifier);
            QCoreApplication::sendEvent(&panel, &click);
        }
        EXPECT_FALSE(panel.isVisible()) << int(type);
    }
}

// The first window of any kind ends the splash, so it never lies over a document, the
// browser or an alert; menus and tooltips opening do not count.
TEST(LumivarAppDelegate, AnyWindowThatAppearsEndsTheSplash) {
    Defaults d;
    LumivarAppDelegate delegate(d.defaults);
    delegate.applicationDidFinishLaunching();
    ASSERT_NE(delegate.splashScreenPanel(), nullptr);

    // Neither a top-level widget that is never shown nor a shown child inside it counts as a
    // window appearing.
    QWidget child;
    QWidget inner(&child); // a widget inside a window is no window
    inner.show();
    QMenu menu;
    menu.addAction("Item");
    // A popup menu is a top-level window of its own, yet it does not end the splash.
    menu.popup(QPoint(10, 10));
    EXPECT_NE(delegate.splashScreenPanel(), nullptr);
    menu.close();

    QMessageBox alert(QMessageBox::Critical, "Lumivar", "D7100_truncated.NEF: Unsupported file type");
    // The alert is the first real window. Showing it removes the panel, stops the timer and sets
    // the countdown to zero.
    alert.show();
    EXPECT_EQ(delegate.splashScreenPanel(), nullptr);
    EXPECT_FALSE(delegate.splashScreenTimer()->isActive());
    EXPECT_EQ(delegate.splashScreenCountDown(), 0);

    // Later windows find nothing to hide, and the splash does not come back.
    QWidget window;
    window.show();
    // A tick after the splash has ended does not bring the panel back.
    delegate.splashTimerFireMethod();
    EXPECT_EQ(delegate.splashScreenPanel(), nullptr);
}

TEST(LumivarAppDelegate, ADocumentOrBrowserWindowEndsTheSplash) {
    Defaults d;
    LumivarAppDelegate delegate(d.defaults);
    // The splash is started without a launch, and showing a plain top-level widget is enough to
    // end it.
    delegate.startSplashScreenPanel();
    QWidget window;
    window.resize(200, 100);
    window.show();
    EXPECT_EQ(delegate.splashScreenPanel(), nullptr);
}
