/*
 * Keeps the program's document windows in a list and carries out automation commands on them:
 * start acts at once and returns passed, failed or pending, and poll decides a pending command
 * later from the state it left behind. Windows join the list through open, which calls the window
 * opener, or through adopt; the newest one still visible is the current window, and searchWindows
 * orders the places a named control is looked for. Work that may open a modal dialog goes through
 * later, whose shared begun flag and running count poll reads. Screenshots wait on the settled_
 * timer, which start restarts before the commands that act on a window.
 */
#include "app/automation/AutomationHost.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QTimer>
#include <QWheelEvent>
#include <QWindow>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <system_error>

#include "app/automation/EditingProgramWindow.h"
#include "app/automation/FrontTracker.h"
#include "app/automation/LumivarWindow.h"
#include "app/automation/WindowTitles.h"
#include "app/browser/BrowserDataSource.h"
#include "app/browser/BrowserWindowController.h"
#include "app/common/ControlRanges.h"
#include "app/common/WindowChoosers.h"
#include "app/document/MyDocument.h"
#include "display/TiledImageView.h"
#include "display/TiledViewGeometry.h"
#include "display/widgets/HistogramView.h"
#include "platform/UserDefaults.h"

using automation::Command;
using automation::in;
using automation::joinedItems;
using automation::Outcome;
using automation::titled;
using automation::Verb;

// The returned opener owns the document opener; the document moves into a new LumivarWindow, which
// is shown and starts its first render before the caller receives it.
WindowOpener plainWindows(DocumentOpener opener, bool closeOnFailure) {
    return [opener = std::move(opener), closeOnFailure](
               const std::filesystem::path& file) -> std::variant<ProgramWindow*, platform::Error> {
        // A failed open returns the error and creates no window.
        OpenedDocument opened = opener(file);
        if (auto* error = std::get_if<platform::Error>(&opened)) return *error;
        auto* window = new LumivarWindow(std::move(std::get<std::unique_ptr<ViewerDocument>>(opened)));
        // The error has been shown; a script keeps the window to report it on its wait.
        if (closeOnFailure)
            QObject::connect(window, &LumivarWindow::renderFailed, window, [window] { window->close(); });
        window->show();
        window->startDisplay();
        return static_cast<ProgramWindow*>(window);
    };
}

// Windows close themselves after a render failure only outside automation, because closeOnFailure
// is the inverse of options.automation.
AutomationHost::AutomationHost(DocumentOpener opener, Options options)
    : AutomationHost(plainWindows(std::move(opener), !options.automation), options) {}

AutomationHost::AutomationHost(WindowOpener opener, Options options)
    : opener_(std::move(opener)), options_(std::move(options)), front_(std::make_unique<FrontTracker>()) {}

// closeAll only asks visible windows to close, so each widget that still exists afterwards is
// deleted here; the QPointer reads null for one already destroyed, and deleting null does nothing.
AutomationHost::~AutomationHost() {
    closeAll();
    for (auto& entry : windows_)
        delete entry.widget.data();
}

std::optional<platform::Error> AutomationHost::open(const std::filesystem::path& file) {
    auto opened = opener_(file);
    if (auto* error = std::get_if<platform::Error>(&opened)) return *error;
    adopt(std::get<ProgramWindow*>(opened));
    return std::nullopt;
}

// A window already in the list is skipped only while its widget is alive, so the same
// ProgramWindow pointer can be added again once its old widget has been destroyed.
void AutomationHost::adopt(ProgramWindow* window) {
    for (const Entry& entry : windows_)
        if (entry.window == window && entry.widget) return;
    // An editing window closes itself when its document cannot show the image; the reason
    // stays with the program for the script's next wait.
    std::function<std::optional<platform::Error>()> failure;
    // For an editing window the lambda dereferences the captured reason only when the failure is
    // asked for, so it returns what the window recorded after closing itself.
    if (auto* editing = dynamic_cast<EditingProgramWindow*>(window)) {
        auto reason = editing->failure();
        failure = [reason] { return *reason; };
    }
    windows_.push_back({window->widget(), window, std::move(failure)});
}

// Looks in order at the window the front tracker last saw if it is still visible, then the current
// document window, then the browser if visible.
QWidget* AutomationHost::frontWindow() const {
    if (front_->front && front_->front->isVisible()) return front_->front;
    if (ProgramWindow* window = currentWindow()) return window->widget();
    if (browser_ && browser_->isVisible()) return browser_;
    return nullptr;
}

// Builds the order a named control is searched in: the active modal widget, then every visible
// top-level dialog, then the window in front, then the current document window. The add lambda
// drops null, hidden and repeated widgets, so a modal dialog that is also a top-level dialog
// appears once.
std::vector<QWidget*> AutomationHost::searchWindows() const {
    std::vector<QWidget*> order;
    const auto add = [&order](QWidget* window) {
        if (window && window->isVisible() && std::find(order.begin(), order.end(), window) == order.end())
            order.push_back(window);
    };
    add(QApplication::activeModalWidget());
    for (QWidget* top : QApplication::topLevelWidgets())
        if (qobject_cast<QDialog*>(top)) add(top);
    add(frontWindow());
    if (ProgramWindow* window = currentWindow()) add(window->widget());
    return order;
}

// Walks the list from its end, so the most recently added window whose widget is still alive and
// visible wins.
ProgramWindow* AutomationHost::currentWindow() const {
    for (auto it = windows_.rbegin(); it != windows_.rend(); ++it)
        if (it->widget && it->widget->isVisible()) return it->window;
    return nullptr;
}

std::vector<ProgramWindow*> AutomationHost::windows() const {
    std::vector<ProgramWindow*> open;
    for (const auto& entry : windows_)
        if (entry.widget && entry.widget->isVisible()) open.push_back(entry.window);
    return open;
}

// Closing is only requested here; entries stay in the list, and a closed window drops out of
// currentWindow and windows() because it is no longer visible.
void AutomationHost::closeAll() {
    for (auto& entry : windows_)
        if (entry.widget && entry.widget->isVisible()) entry.widget->close();
}

// Relative paths join the script folder and are normalized; for example folder /s and "../a.tif"
// give /a.tif. Absolute paths only get normalized.
std::filesystem::path AutomationHost::resolve(const std::string& path) const {
    std::filesystem::path file(path);
    if (file.is_relative()) file = options_.scriptFolder / file;
    return file.lexically_normal();
}

// Open, Quit and Pref act without any window; Screenshot goes straight to the screenshot wait. The
// application and browser commands come next, so menus, buttons and file dialogs work before any
// document is open.
Outcome AutomationHost::start(const Command& command) {
    if (command.verb == Verb::Open) {
        const auto file = resolve(command.words[0]);
        if (auto error = open(file)) return Outcome::failed(error->failureReason);
        return Outcome::passed();
    }
    if (command.verb == Verb::Quit) {
        closeAll();
        return Outcome::passed();
    }
    if (command.verb == Verb::Pref) {
        // A value that cannot be parsed is stored as an empty platform::Value instead of failing
        // the command.
        const auto value = automation::parseValue(command.words[1]);
        platform::UserDefaults::standard().setObject(value.value_or(platform::Value()), command.words[0]);
        return Outcome::passed();
    }
    if (command.verb == Verb::Screenshot) {
        settled_.invalidate();
        return poll(command);
    }
    if (auto outcome = applicationCommand(command)) return *outcome;
    if (auto outcome = browserCommand(command)) return *outcome;
    // Every command below this point needs a document window.
    ProgramWindow* window = currentWindow();
    if (!window) return Outcome::failed("no window is open");
    // Any action on a window restarts the screenshot settle timer, so a later shot waits for its
    // effects.
    settled_.invalidate();
    switch (command.verb) {
    case Verb::WaitImage:
        return poll(command);
    case Verb::Close:
        // The closing widget is remembered, and the Close poll stays pending until that QPointer
        // has gone null.
        closing_ = window->widget();
        window->widget()->close();
        return poll(command);
    case Verb::Set: {
        const auto value = automation::parseValue(command.words[1]);
        window->setValue(value, command.words[0]);
        return Outcome::passed();
    }
    case Verb::Expect: {
        const auto actual = window->valueForKey(command.words[0]);
        const auto expected = automation::parseValue(command.words[1]);
        if (automation::valuesMatch(actual, expected)) return Outcome::passed();
        return Outcome::failed("the value is " + automation::describeValue(actual));
    }
    default:
        break;
    }
    if (auto* editing = dynamic_cast<EditingProgramWindow*>(window)) {
        auto outcome = editingCommand(*editing, command);
        if (outcome) return *outcome;
    }
    // The rest acts on the image.
    if (!window->hasImage()) return Outcome::failed("no image is shown yet");
    TiledImageView& view = window->imageView();
    switch (command.verb) {
    case Verb::Zoom:
        // The reported factor is the one the view reads back after being set, not the number in
        // the command.
        view.setPixelScaleFactor(command.numbers[0]);
        return Outcome::passed("factor " + std::to_string(view.pixelScaleFactor()));
    case Verb::Fit:
        view.setScaleFactorToFit();
        return Outcome::passed("factor " + std::to_string(view.pixelScaleFactor()));
    case Verb::Mode: {
        const std::string& name = command.words[0];
        // Any name besides crop and eyedropper selects pan mode.
        const uint64_t mode = name == "crop"         ? TiledViewGeometry::kCropMode
                              : name == "eyedropper" ? TiledViewGeometry::kEyedropperMode
                                                     : TiledViewGeometry::kPanMode;
        // As the mode control sets it, so that the control and the menu follow.
        if (auto* editing = dynamic_cast<EditingProgramWindow*>(window))
            editing->controller().setCursorMode(mode);
        else
            view.setCursorTrackingMode(mode);
        return Outcome::passed();
    }
    case Verb::Drag:
        return drag(*window, command);
    case Verb::Wheel:
        return wheel(*window, command);
    default:
        return Outcome::failed("not a command of a window");
    }
}

// Commands that finish later come here again: each case reads the state its start left behind and
// says pending until it has settled.
Outcome AutomationHost::poll(const Command& command) {
    if (command.verb == Verb::Close) {
        // Gone once Qt has deleted it.
        return closing_ ? Outcome::pending() : Outcome::passed();
    }
    switch (command.verb) {
    case Verb::Menu:
    case Verb::Click:
        // Menu and Click pass once the work handed to later has begun running on the event loop,
        // even if it is still inside a modal dialog.
        return *laterBegun_ ? Outcome::passed() : Outcome::pending();
    case Verb::Choose:
        // Done when the dialog has gone and what chose it (opening the files) has finished.
        for (QWidget* top : QApplication::topLevelWidgets())
            if (qobject_cast<QFileDialog*>(top) && top->isVisible()) return Outcome::pending();
        // A visible file dialog or any later work still running keeps Choose pending.
        return *laterRunning_ > 0 ? Outcome::pending() : Outcome::passed();
    case Verb::WaitBatch:
        if (!browser_) return Outcome::failed("no browser");
        if (browser_->isBatchRunning()) return Outcome::pending();
        if (const auto& error = browser_->lastBatchError()) return Outcome::failed(error->failureReason);
        return Outcome::passed();
    case Verb::Screenshot:
        return screenshot(command);
    default:
        break;
    }
    // The commands below need a document window; when none is visible, the failure the newest
    // entry recorded is reported in place of a bare "closed".
    ProgramWindow* window = currentWindow();
    if (!window) {
        // The newest window's document may have closed it after presenting why.
        if (!windows_.empty() && windows_.back().failure)
            if (auto error = windows_.back().failure()) return Outcome::failed(error->failureReason);
        return Outcome::failed("the window has closed");
    }
    if (command.verb == Verb::WaitImage) return waitForImage(*window);
    // Export and Update share one wait: pending while the editing controller's export runs, then
    // failed on any error it presented, passed otherwise.
    if (command.verb == Verb::Export || command.verb == Verb::Update) {
        auto* editing = dynamic_cast<EditingProgramWindow*>(window);
        if (!editing) return Outcome::failed("not an editing window");
        if (editing->controller().exportRunning()) return Outcome::pending();
        const QString error = editing->controller().lastPresentedError();
        if (!error.isEmpty()) return Outcome::failed(error.toStdString());
        return Outcome::passed();
    }
    return Outcome::failed("not a command that waits");
}

// A render error fails the wait even while other work is pending; otherwise it waits for an image,
// no render in progress and settled tiles.
Outcome AutomationHost::waitForImage(ProgramWindow& window) {
    if (window.renderError()) return Outcome::failed(window.renderError()->failureReason);
    if (!window.hasImage() || window.isRendering() || !window.tilesSettled()) return Outcome::pending();
    return Outcome::passed();
}

// The part word picks the area: "window" (the default) the window in front, "view" and "histogram"
// that widget of the current document window, and any other word the whole primary screen.
Outcome AutomationHost::screenshot(const Command& command) {
    if (!options_.shots) return Outcome::failed("no --screenshots folder was given");
    const std::string part = command.words.size() > 1 ? command.words[1] : "window";
    ProgramWindow* program = currentWindow();
    const bool ofDocument = part == "view" || part == "histogram";
    if (ofDocument && !program) return Outcome::failed("no window is open");
    QWidget* window = ofDocument ? program->widget() : part == "window" ? frontWindow() : nullptr;
    if (part == "window" && !window) return Outcome::failed("no window is open");
    // The document's picture complete, when it is in the shot.
    const bool showsDocument = program && (window == program->widget() || part == "screen");
    // The document's image must be rendered with all tiles settled; while it is not, the settle
    // timer is cleared so the 300 ms count starts only after the tiles are in place.
    if (showsDocument && program->hasImage() && !program->renderError() && !program->tilesSettled()) {
        settled_.invalidate();
        return Outcome::pending();
    }
    // For example, tiles settle at t=0 and polls return pending until elapsed reaches
    // kSettleMilliseconds, 300 ms.
    if (!settled_.isValid()) settled_.start();
    if (settled_.elapsed() < kSettleMilliseconds) return Outcome::pending();
    // The browser's picture with its thumbnails; then a settle more for the grid to draw them.
    const bool showsBrowser = browser_ && browser_->isVisible() && (window == browser_ || part == "screen");
    // When the browser is in the shot, the thumbnail check runs after a settle and clears the
    // timer again until it reports done, so the grid gets a fresh 300 ms to draw them.
    if (showsBrowser && !browserThumbnailsMade()) {
        settled_.invalidate();
        return Outcome::pending();
    }
    // The grab waits until the window has a native window that is exposed on screen.
    if (window && (!window->windowHandle() || !window->windowHandle()->isExposed()))
        return Outcome::pending();

    QPixmap shot;
    // With no window chosen, grabWindow(0) takes the whole primary screen.
    if (!window) {
        shot = QGuiApplication::primaryScreen()->grabWindow(0);
    } else {
        QRect area = window->rect();
        // The view and histogram areas are their rectangles mapped into the window's coordinates
        // and cut from the window's grab.
        if (part == "view")
            area = QRect(program->imageView().mapTo(window, QPoint(0, 0)), program->imageView().size());
        if (part == "histogram")
            area =
                QRect(program->histogramView().mapTo(window, QPoint(0, 0)), program->histogramView().size());
        shot = window->screen()->grabWindow(window->winId(), area.x(), area.y(), area.width(), area.height());
    }
    std::error_code ec;
    // Failures to create the folder are ignored here; they show up as a failed save below.
    std::filesystem::create_directories(*options_.shots, ec);
    std::filesystem::path file = *options_.shots / command.words[0];
    // A name without an extension gets .png, and the file is always written as PNG, whatever
    // extension the name has.
    if (file.extension().empty()) file += ".png";
    if (shot.isNull() || !shot.save(QString::fromStdString(file.string()), "PNG"))
        return Outcome::failed("could not write " + file.string());
    return Outcome::passed(file.string());
}

// Needs three calls to say yes: the first queues a mark on the icon queue and returns false, later
// calls return false until the mark has run, and the one that sees it clears the mark and returns
// true, so the next screenshot queues a new mark.
bool AutomationHost::browserThumbnailsMade() {
    if (!thumbnailsMark_) {
        thumbnailsMark_ = std::make_shared<std::atomic<bool>>(false);
        // The mark runs only after the thumbnail work queued ahead of it, and the shared atomic
        // flag lets it be set off the main thread.
        browser_->dataSource()->iconProcessingQueue().async([mark = thumbnailsMark_] { *mark = true; });
        return false;
    }
    if (!*thumbnailsMark_) return false;
    thumbnailsMark_.reset();
    return true;
}

// The work runs from a zero-delay timer owned by the context object, and start receives pending at
// once.
Outcome AutomationHost::later(QObject* context, std::function<void()> work) {
    *laterBegun_ = false;
    // The lambda holds copies of the shared counters, so the queued work can update them on its
    // own.
    auto begun = laterBegun_;
    auto running = laterRunning_;
    QTimer::singleShot(0, context, [begun, running, work = std::move(work)] {
        *begun = true;
        ++*running;
        work();
        --*running;
    });
    return Outcome::pending();
}
