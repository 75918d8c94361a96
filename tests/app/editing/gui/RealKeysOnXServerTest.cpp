// Key presses that come from the X server itself (through the XTEST extension), so the
// rewriting is seen on the road real keyboards take: X event, Qt's shortcut map, the menus.
#include <gtest/gtest.h>

#include <QAction>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <dlfcn.h>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/catalog/MultiDataStore.h"
#include "app/common/WindowChoosers.h"
#include "app/common/WindowSupport.h"
#include "app/document/MyDocument.h"
#include "app/editing/EditingPanes.h"
#include "app/editing/EditingSidebar.h"
#include "app/editing/EditingWindow.h"
#include "app/presets/PresetManager.h"
#include "app/shell/DocumentController.h"
#include "display/TiledImageView.h"
#include "settings/Schema.h"
#include "tests/app/qtsupport/WindowTestSupport.h"
#include "tests/display/gui/GuiTestSupport.h"
#include "tests/support/TempHome.h"

namespace {

// Notes when a key reaches the application. The X server hands keys over in order, so once a
// key pressed after a chord is seen, whatever the chord did has been done.
class KeySeen : public QObject {
  public:
    explicit KeySeen(int key) : key_(key) { QCoreApplication::instance()->installEventFilter(this); }
    ~KeySeen() override { QCoreApplication::instance()->removeEventFilter(this); }
    bool seen = false;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == key_) seen = true;
        return QObject::eventFilter(watched, event);
    }

  private:
    int key_;
};

} // namespace

// Last: Xlib defines names (None, Bool, KeyPress) that the headers above use.
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace {

// libXtst is loaded when present; its header need not be installed.
class FakeKeyboard {
  public:
    FakeKeyboard() {
        library_ = dlopen("libXtst.so.6", RTLD_NOW);
        if (library_) {
            fake_ = reinterpret_cast<Fake>(dlsym(library_, "XTestFakeKeyEvent"));
            button_ = reinterpret_cast<Fake>(dlsym(library_, "XTestFakeButtonEvent"));
            motion_ = reinterpret_cast<Motion>(dlsym(library_, "XTestFakeMotionEvent"));
        }
        display_ = XOpenDisplay(nullptr);
    }
    ~FakeKeyboard() {
        if (display_) XCloseDisplay(display_);
        if (library_) dlclose(library_);
    }
    bool usable() const { return fake_ && display_; }

    // Presses the keys in order and lets them go in reverse order.
    void chord(const std::vector<KeySym>& keys) {
        for (KeySym key : keys)
            fake_(display_, XKeysymToKeycode(display_, key), True, 0);
        for (auto key = keys.rbegin(); key != keys.rend(); ++key)
            fake_(display_, XKeysymToKeycode(display_, *key), False, 0);
        XFlush(display_);
    }

    // The pointer to a point of the screen, then `clicks` turns of the wheel (button 4 up,
    // 5 down).
    void wheel(QPoint at, unsigned int button, int clicks) {
        motion_(display_, -1, at.x(), at.y(), 0);
        for (int n = 0; n < clicks; ++n) {
            button_(display_, button, True, 0);
            button_(display_, button, False, 0);
        }
        XFlush(display_);
    }
    void click(QPoint at) {
        motion_(display_, -1, at.x(), at.y(), 0);
        button_(display_, 1, True, 0);
        button_(display_, 1, False, 0);
        XFlush(display_);
    }
    bool pointerUsable() const { return usable() && button_ && motion_; }

  private:
    using Fake = int (*)(Display*, unsigned int, int, unsigned long);
    using Motion = int (*)(Display*, int, int, int, unsigned long);
    void* library_ = nullptr;
    Fake fake_ = nullptr;
    Fake button_ = nullptr;
    Motion motion_ = nullptr;
    Display* display_ = nullptr;
};

} // namespace

TEST(RealKeysOnXServer, CtrlSAndCtrlAlt0ReachTheMenusRewritten) {
    LV_REQUIRE_X_SERVER();
    FakeKeyboard keyboard;
    if (!keyboard.usable()) GTEST_SKIP() << "no XTEST library";

    QMainWindow window;
    std::map<std::string, int> fired;
    QMenu* menu = window.menuBar()->addMenu("View");
    for (const char* keys : {"Ctrl+E", "Ctrl+S", "Ctrl+1", "Ctrl+F"}) {
        QAction* action = menu->addAction(keys);
        action->setShortcut(QKeySequence(keys));
        QObject::connect(action, &QAction::triggered, [&fired, keys] { ++fired[keys]; });
    }
    auto* central = new QWidget(&window);
    auto* plain = new QWidget(central);
    plain->setFocusPolicy(Qt::StrongFocus);
    auto* field = new QLineEdit(central);
    field->move(0, 60);
    window.setCentralWidget(central);
    window.resize(400, 200);
    window.show();
    window.activateWindow();
    plain->setFocus();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    // F12 is no shortcut here and does nothing in the field.
    KeySeen after(Qt::Key_F12);
    const auto press = [&](const std::vector<KeySym>& keys) {
        fired.clear();
        keyboard.chord(keys);
        after.seen = false;
        keyboard.chord({XK_F12});
        EXPECT_TRUE(guitest::processEventsUntil([&] { return after.seen; })) << "the keys never arrived";
        return fired;
    };
    using Fired = std::map<std::string, int>;
    EXPECT_EQ(press({XK_Control_L, XK_Alt_L, XK_0}), (Fired{{"Ctrl+1", 1}}));
    EXPECT_EQ(press({XK_Control_L, XK_s}), (Fired{{"Ctrl+E", 1}}));
    EXPECT_EQ(press({XK_Control_L, XK_0}), (Fired{{"Ctrl+F", 1}}));
    EXPECT_EQ(press({XK_Control_L, XK_1}), (Fired{{"Ctrl+1", 1}}));

    // In a text field Ctrl+E belongs to the field (end of line on X11), and so does Ctrl+S.
    field->setFocus();
    guitest::processEventsFor(50);
    EXPECT_EQ(press({XK_Control_L, XK_e}), Fired{});
    EXPECT_EQ(press({XK_Control_L, XK_s}), Fired{});
    EXPECT_EQ(press({XK_s}), Fired{});
    EXPECT_EQ(field->text(), "s");
}

// The reset alert as the photographer meets it: the keys come from the X server while the
// alert runs its own loop. Return and Escape must keep the catalog and every preset.
TEST(RealKeysOnXServer, ReturnAndEscapeOnTheResetAlertDeleteNothing) {
    LV_REQUIRE_X_SERVER();
    FakeKeyboard keyboard;
    if (!keyboard.usable()) GTEST_SKIP() << "no XTEST library";
    testsupport::TempHome home;
    DocumentController controller;
    auto& presets = PresetManager::sharedPresetManager();
    presets.forgetPresetDirectory();
    const auto folder = presets.presetDirectory();
    ASSERT_TRUE(folder);
    platform::Dictionary mine{{"displayName", platform::Value("Mine")}};
    platform::Error error;
    ASSERT_TRUE(presets.addPreset(&mine, &error)) << error.failureReason;
    const auto catalog = windowtest::writeOneEntryCatalog();
    ASSERT_TRUE(catalog);

    QMainWindow window;
    window.resize(700, 400);
    appui::bringToFront(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    // While the alert's own loop runs: look at it, then press the key.
    const auto answerWith = [&](KeySym key, const std::string& shotName) {
        QString defaultButton;
        QTimer::singleShot(0, [&] {
            guitest::processEventsUntil([] {
                auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                if (!box || !box->windowHandle() || !box->windowHandle()->isExposed()) return false;
                // No window manager under Xvfb: the alert takes the keyboard itself.
                if (!box->isActiveWindow()) box->activateWindow();
                return box->isActiveWindow();
            });
            guitest::processEventsFor(300);
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                if (box->defaultButton()) defaultButton = box->defaultButton()->text();
                guitest::saveScreenshot(box->screen()->grabWindow(box->winId()), shotName);
            }
            keyboard.chord({key});
        });
        controller.resetLumivar();
        return defaultButton;
    };
    EXPECT_EQ(answerWith(XK_Return, "reset-alert"), "Cancel");
    EXPECT_TRUE(std::filesystem::exists(*catalog));
    EXPECT_TRUE(presets.presetNamed("Mine").has_value());
    EXPECT_EQ(answerWith(XK_Escape, "reset-alert-again"), "Cancel");
    EXPECT_TRUE(std::filesystem::exists(*catalog));
    EXPECT_TRUE(presets.presetNamed("Mine").has_value());
    presets.forgetPresetDirectory();
}

// The wheel over the sidebar scrolls it, even with the pointer on a slider, and changes no
// setting; a slider that was clicked (and so has the keyboard) turns with the wheel.
TEST(RealKeysOnXServer, TheWheelScrollsTheSidebarAndTurnsOnlyTheFocusedSlider) {
    LV_REQUIRE_X_SERVER();
    FakeKeyboard input;
    if (!input.pointerUsable()) GTEST_SKIP() << "no XTEST library";
    testsupport::TempHome home;
    const std::filesystem::path chart = home.path() / "chart.dng";
    std::filesystem::copy_file(std::filesystem::path(LUMIVAR_SOURCE_DIR) / "samples" / "lumivar-chart.dng",
                               chart);
    auto document = MyDocument::create();
    platform::Error error;
    ASSERT_TRUE(document->read(chart.string(), &error)) << error.failureReason;
    QPointer<EditingWindow> window = EditingWindow::makeWindowControllers(document);
    window->move(0, 0);
    window->resize(1280, 800);
    appui::bringToFront(window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    ASSERT_TRUE(guitest::processEventsUntil([&] { return window->imageView()->isVisible(); }, 60000));
    guitest::processEventsFor(300);

    const auto settingsNow = [&] {
        std::map<std::string, double> values;
        for (const settings::Setting* setting : settings::kAll)
            if (auto value = document->valueForKey(setting->c_str()); value && value->isNumber())
                values[std::string(setting->key)] = value->doubleValue();
        return values;
    };
    const auto before = settingsNow();
    QScrollBar* scroll = window->sidebar()->verticalScrollBar();
    ASSERT_GT(scroll->maximum(), 0) << "the sidebar must be longer than the window";
    ASSERT_EQ(scroll->value(), 0);
    // The pointer on the first slider of the Demosaic pane, the one the wheel moved before.
    QSlider* slider = window->panes().monochromeDemosiacContentView->findChild<QSlider*>(
        settings::ChromaArtifactSuppression.c_str());
    ASSERT_NE(slider, nullptr);
    const QPoint onSlider = slider->mapToGlobal(slider->rect().center());
    guitest::saveScreenshot(window->screen()->grabWindow(window->winId()), "before-wheel");
    input.wheel(onSlider, 5, 3);
    EXPECT_TRUE(guitest::processEventsUntil([&] { return scroll->value() > 0; }));
    guitest::processEventsFor(300);
    guitest::saveScreenshot(window->screen()->grabWindow(window->winId()), "after-wheel");
    EXPECT_GT(scroll->value(), 0);
    EXPECT_EQ(settingsNow(), before);

    // Clicked, the slider has the keyboard: now the wheel is its own.
    scroll->setValue(0);
    guitest::processEventsFor(100);
    const QPoint start = slider->mapToGlobal(QPoint(2, slider->height() / 2));
    input.click(start);
    ASSERT_TRUE(guitest::processEventsUntil([&] { return slider->hasFocus(); }));
    const double clicked = document->valueForKey(settings::ChromaArtifactSuppression.c_str())->doubleValue();
    const int scrolled = scroll->value();
    input.wheel(start, 4, 2);
    EXPECT_TRUE(guitest::processEventsUntil(
        [&] {
            return document->valueForKey(settings::ChromaArtifactSuppression.c_str())->doubleValue() !=
                   clicked;
        },
        3000));
    EXPECT_EQ(scroll->value(), scrolled);
    window->close();
    guitest::processEventsFor(50);
}
