/*
 * Carries out the launch and quit steps and runs the splash panel. applicationDidFinishLaunching
 * empties the temporary folder, may start the splash, applies the crash guard and then sets the
 * running flag; applicationWillTerminate, connected to aboutToQuit, clears the flag and writes it
 * out, so a flag still set at the next launch marks an abnormal end. The splash is driven by a 50
 * ms countdown timer and by an application-wide event filter. Both paths end in
 * closeSplashScreenPanel.
 */
#include "app/shell/LumivarAppDelegate.h"

#include <QCoreApplication>
#include <QTimer>
#include <QWidget>

#include "app/common/FileManagerOps.h"
#include "app/common/Keys.h"
#include "app/shell/SplashScreenPanel.h"
#include "platform/Paths.h"

LumivarAppDelegate::LumivarAppDelegate(platform::UserDefaults& defaults, QObject* parent)
    : QObject(parent), defaults_(defaults) {
    splashScreenTimer_ = new QTimer(this);
    splashScreenTimer_->setInterval(kSplashTickMs);
    connect(splashScreenTimer_, &QTimer::timeout, this, &LumivarAppDelegate::splashTimerFireMethod);
    // aboutToQuit is connected only if an application object exists when the delegate is made.
    if (auto* application = QCoreApplication::instance())
        connect(application, &QCoreApplication::aboutToQuit, this,
                &LumivarAppDelegate::applicationWillTerminate);
}

LumivarAppDelegate::~LumivarAppDelegate() = default;

void LumivarAppDelegate::applicationDidFinishLaunching() {
    // Only the program's own temporary folder: file-backed pixels of earlier runs.
    app::cleanDirectory(platform::paths::temporary());
    if (defaults_.boolForKey(app::defaults::ShowSplashScreen)) startSplashScreenPanel();
    // This must run before the next line, so that it still sees a flag left set by the previous
    // run.
    applyCrashGuard(defaults_);
    defaults_.setBool(true, app::defaults::LumivarIsRunning);
}

void LumivarAppDelegate::applicationWillTerminate() {
    defaults_.setBool(false, app::defaults::LumivarIsRunning);
    // synchronize writes the cleared flag out before the process ends.
    defaults_.synchronize();
}

void LumivarAppDelegate::applyCrashGuard(platform::UserDefaults& defaults) {
    if (!defaults.boolForKey(app::defaults::LumivarIsRunning)) return;
    if (defaults.boolForKey(app::defaults::DisableFrameBuffer)) return;
    defaults.setBool(true, app::defaults::DisableFrameBuffer);
    defaults.setBool(true, app::defaults::DisableImageCache);
}

void LumivarAppDelegate::startSplashScreenPanel() {
    // The panel is reused, and a restart resets its opacity and countdown.
    if (!splashScreenPanel_) splashScreenPanel_ = std::make_unique<SplashScreenPanel>();
    splashScreenPanel_->setWindowOpacity(1.0);
    splashScreenPanel_->show();
    splashScreenPanel_->raise();
    splashScreenCountDown_ = kSplashCountDown;
    splashScreenTimer_->start();
    // The application-wide filter sees the Show events of every widget.
    if (auto* application = QCoreApplication::instance()) application->installEventFilter(this);
}

void LumivarAppDelegate::closeSplashScreenPanel() {
    splashScreenTimer_->stop();
    splashScreenCountDown_ = 0;
    if (auto* application = QCoreApplication::instance()) application->removeEventFilter(this);
    splashScreenPanel_.reset();
}

// Any other window that appears ends the splash: above a window it hides the picture, above
// an alert the explanation.
bool LumivarAppDelegate::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Show && splashScreenPanel_) {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget && widget->isWindow() && widget != splashScreenPanel_.get()) {
            const Qt::WindowType type = widget->windowType();
            if (type != Qt::Popup && type != Qt::ToolTip) closeSplashScreenPanel();
        }
    }
    return QObject::eventFilter(watched, event);
}

// Opaque for 90 ticks (4.5 s), then fading out over the last 140 (7 s).
void LumivarAppDelegate::splashTimerFireMethod() {
    if (splashScreenCountDown_ < 1) {
        closeSplashScreenPanel();
        return;
    }
    // The countdown starts at 230: the 90 ticks with before from 230 to 141 stay opaque, then
    // before = 140 gives 139/140, down to 0 at before = 1. The next tick finds 0 and closes the
    // panel.
    const int32_t before = splashScreenCountDown_--;
    if (before <= kSplashFadeTicks && splashScreenPanel_)
        splashScreenPanel_->setWindowOpacity(double(splashScreenCountDown_) / kSplashFadeTicks);
}
