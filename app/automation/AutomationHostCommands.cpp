// The verbs that act on windows: menus, buttons and pop-ups, the application's and the
// browser's commands, and those of an editing window (drag, wheel, sliders, presets).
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

// Walks the menu bar of the window in front along the slash-separated path, for example "File/Open
// Recent/a.tif", one level per part.
Outcome AutomationHost::menu(const Command& command) {
    QWidget* window = frontWindow();
    if (!window) return Outcome::failed("no window is open");
    QMenuBar* bar = window->findChild<QMenuBar*>();
    if (!bar) return Outcome::failed("the window in front has no menu bar");
    const QStringList path = QString::fromStdString(command.words[0]).split('/');
    QList<QAction*> actions = bar->actions();
    QAction* found = nullptr;
    QMenu* within = nullptr;
    // At each level the last item whose title matches wins, and every level but the last must be a
    // submenu.
    for (qsizetype level = 0; level < path.size(); ++level) {
        found = nullptr;
        for (QAction* action : actions)
            if (!action->isSeparator() && titled(action->text(), path[level].toStdString())) found = action;
        if (!found) return Outcome::failed("no menu item " + path.mid(0, level + 1).join('/').toStdString());
        if (level + 1 == path.size()) break;
        QMenu* menu = found->menu();
        if (!menu) return Outcome::failed(path.mid(0, level + 1).join('/').toStdString() + " is not a menu");
        // Lists filled when the menu opens (Open Recent, the windows) are filled now.
        Q_EMIT menu->aboutToShow();
        actions = menu->actions();
        within = menu;
    }
    // A path that ends on a menu toggles it instead of triggering an action, so the enabled check
    // below applies only to plain items.
    if (QMenu* menu = found->menu()) {
        // A menu itself opens as a click on its title does (for a screenshot), or closes.
        QPointer<QMenu> shown(menu);
        QPointer<QMenu> parent(within);
        QPointer<QMenuBar> owner(bar);
        QPointer<QAction> title(found);
        // The pointers are rechecked when the work runs, since the menu or its title may be
        // destroyed before the event loop gets to it.
        return later(menu, [shown, parent, owner, title] {
            if (!shown || !title) return;
            if (shown->isVisible())
                shown->hide();
            else if (parent)
                parent->setActiveAction(title); // a submenu of an open menu
            else if (owner)
                owner->setActiveAction(title);
        });
    }
    // A hidden or disabled item fails at once without being triggered.
    if (!found->isVisible() || !found->isEnabled())
        return Outcome::failed("the item is disabled" + in(window));
    QPointer<QAction> action(found);
    // Triggered from the event loop, so an action that opens a modal dialog still lets the script
    // go on.
    return later(found, [action] {
        if (action) action->trigger();
    });
}

// Searches the windows in searchWindows order; in each, buttons and pop-ups with the object name
// come before visible buttons matched by title, and the first candidate found decides the outcome.
Outcome AutomationHost::click(const Command& command) {
    const std::string& name = command.words[0];
    const QString objectName = QString::fromStdString(name);
    for (QWidget* window : searchWindows()) {
        // By name, else by title.
        QList<QWidget*> candidates;
        for (QWidget* control : window->findChildren<QWidget*>(objectName))
            if (qobject_cast<QAbstractButton*>(control) || qobject_cast<QComboBox*>(control))
                candidates << control;
        for (auto* button : window->findChildren<QAbstractButton*>())
            if (button->isVisible() && titled(button->text(), name)) candidates << button;
        for (QWidget* candidate : candidates) {
            // A pop-up is toggled at once and passes without going through later.
            if (auto* popup = qobject_cast<QComboBox*>(candidate)) {
                if (popup->view()->isVisible())
                    popup->hidePopup();
                else
                    popup->showPopup();
                return Outcome::passed();
            }
            auto* button = static_cast<QAbstractButton*>(candidate);
            // A disabled first match fails the command; later candidates are not tried.
            if (!button->isEnabled()) return Outcome::failed("the button " + name + " is disabled");
            QPointer<QAbstractButton> target(button);
            return later(button, [target] {
                if (target) target->click();
            });
        }
    }
    // The failure lists every window that was searched.
    std::string where;
    for (QWidget* window : searchWindows())
        where += in(window);
    return Outcome::failed("no button " + name + where);
}

// Fills the file name field of the first file dialog in search order and presses its Open or Save
// button, as a user would.
Outcome AutomationHost::choose(const Command& command) {
    QFileDialog* dialog = nullptr;
    for (QWidget* window : searchWindows())
        if (auto* file = qobject_cast<QFileDialog*>(window)) dialog = dialog ? dialog : file;
    if (!dialog) return Outcome::failed("no file dialog is open");
    std::vector<std::filesystem::path> files;
    // Every named file must exist before the dialog is touched; the first missing one fails the
    // command.
    for (const std::string& word : command.words) {
        const std::filesystem::path file = resolve(word);
        std::error_code ec;
        if (!std::filesystem::exists(file, ec)) return Outcome::failed("no such file: " + file.string());
        files.push_back(file);
    }
    // The name field and button box are found by these object names; a dialog without them fails.
    auto* field = dialog->findChild<QLineEdit*>("fileNameEdit");
    auto* buttons = dialog->findChild<QDialogButtonBox*>("buttonBox");
    QPushButton* accept =
        buttons ? buttons->button(dialog->acceptMode() == QFileDialog::AcceptOpen ? QDialogButtonBox::Open
                                                                                  : QDialogButtonBox::Save)
                : nullptr;
    if (!field || !accept) return Outcome::failed("the file dialog has no name field");
    // Typed as a hand would: one path, or quoted names in the first file's folder.
    QString typed;
    // One file is typed as its whole path; several set the dialog's folder to the first file's
    // parent and type quoted file names, for example "a.tif" "b.tif".
    if (files.size() == 1) {
        typed = QString::fromStdString(files[0].string());
    } else {
        dialog->setDirectory(QString::fromStdString(files[0].parent_path().string()));
        for (const auto& file : files)
            typed += QString("\"%1\" ").arg(QString::fromStdString(file.filename().string()));
    }
    field->setText(typed.trimmed());
    // The accept button is checked after the text is set, since the dialog enables it from what
    // the field holds.
    if (!accept->isEnabled()) return Outcome::failed("the dialog does not take " + typed.toStdString());
    QPointer<QPushButton> target(accept);
    later(accept, [target] {
        if (target) target->click();
    });
    // Always pending: the Choose poll passes once no file dialog is visible and the later work has
    // finished.
    return Outcome::pending();
}

// Commands that need no document window; every other verb returns nullopt so start goes on to the
// browser and window commands.
std::optional<Outcome> AutomationHost::applicationCommand(const Command& command) {
    switch (command.verb) {
    case Verb::Menu:
        return menu(command);
    case Verb::Click:
        return click(command);
    case Verb::Choose:
        return choose(command);
    case Verb::Type: {
        for (QWidget* window : searchWindows())
            if (auto* field = window->findChild<QLineEdit*>(QString::fromStdString(command.words[0]))) {
                field->setText(QString::fromStdString(command.words[1]));
                // QLineEdit::setText does not emit editingFinished, so it is emitted here for
                // whatever acts on the finished edit.
                Q_EMIT field->editingFinished();
                return Outcome::passed();
            }
        return Outcome::failed("no field " + command.words[0]);
    }
    case Verb::ExpectItem: {
        for (QWidget* window : searchWindows())
            if (auto* popup = window->findChild<QComboBox*>(QString::fromStdString(command.words[0]))) {
                // findText's default flags require an exact, case-sensitive match; a failure lists
                // every item the pop-up offers.
                if (popup->findText(QString::fromStdString(command.words[1])) >= 0) return Outcome::passed();
                return Outcome::failed("the pop-up offers " + joinedItems(*popup).toStdString());
            }
        return Outcome::failed("no pop-up " + command.words[0]);
    }
    default:
        return std::nullopt;
    }
}

// The first switch filters the browser verbs; any other verb returns nullopt, and start tries the
// window commands.
std::optional<Outcome> AutomationHost::browserCommand(const Command& command) {
    switch (command.verb) {
    case Verb::Browse:
    case Verb::Select:
    case Verb::Batch:
    case Verb::WaitBatch:
    case Verb::Cancel:
        break;
    default:
        return std::nullopt;
    }
    if (!browser_) return Outcome::failed("the program has no browser");
    switch (command.verb) {
    case Verb::Browse: {
        const std::filesystem::path folder = resolve(command.words[0]);
        if (!browser_->browse(folder)) return Outcome::failed("not a readable folder: " + folder.string());
        browser_->showBrowser();
        // The browser becomes the front window, so later menu and click commands act on it.
        front_->front = browser_;
        return Outcome::passed();
    }
    case Verb::Select:
        // "all" selects everything and reports the count; any other list fails unless selectNames
        // accepts every name.
        if (command.words.size() == 1 && command.words[0] == "all") {
            browser_->selectAll();
            return Outcome::passed(std::to_string(browser_->selectedPaths().size()) + " selected");
        }
        if (!browser_->selectNames(command.words))
            return Outcome::failed("not all of them are in the folder");
        return Outcome::passed();
    case Verb::Batch: {
        if (browser_->isBatchRunning()) return Outcome::failed("a batch is running");
        if (browser_->selectedPaths().empty()) return Outcome::failed("no files selected");
        // A preset is looked up first as "<name> settings" and then as the bare name; for example
        // "web" tries "web settings", then "web".
        auto item = browser_->batchItemTitled(command.words[0] + " settings");
        if (!item) item = browser_->batchItemTitled(command.words[0]);
        if (!item) return Outcome::failed("no preset " + command.words[0]);
        std::optional<std::filesystem::path> folder;
        if (command.words.size() > 1) {
            folder = resolve(command.words[1]);
            std::error_code ec;
            if (!std::filesystem::is_directory(*folder, ec))
                return Outcome::failed("not a folder: " + folder->string());
        }
        // With no folder word the export location is cleared to nullopt.
        browser_->setExportLocation(folder);
        browser_->popAction(*item);
        return Outcome::passed("started");
    }
    case Verb::WaitBatch:
        return poll(command);
    case Verb::Cancel:
        browser_->userCancelAction();
        return Outcome::passed();
    default:
        return std::nullopt;
    }
}

// Sends a left-button press, moves and a release straight to the image view, with image
// coordinates turned into widget points through the view's current geometry.
Outcome AutomationHost::drag(ProgramWindow& window, const Command& command) {
    TiledImageView& view = window.imageView();
    const auto toWidget = [&](double x, double y) {
        return view.fromView(view.geometryModel().viewPointFromImagePoint({x, y}));
    };
    // Both ends placed with the geometry the drag starts with, as a hand on the mouse would.
    const QPointF from = toWidget(command.numbers[0], command.numbers[1]);
    const QPointF to = toWidget(command.numbers[2], command.numbers[3]);
    const auto send = [&](QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons buttons) {
        QMouseEvent event(type, at, view.mapToGlobal(at), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(&view, &event);
    };
    send(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    // Equal ends are a click: no move at all.
    const int steps = from == to ? 0 : 8;
    // For example, widget points (0,0) to (80,40) give moves at (10,5), (20,10) up to (80,40),
    // then the release at (80,40).
    for (int step = 1; step <= steps; ++step)
        send(QEvent::MouseMove, from + (to - from) * (double(step) / steps), Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
    return Outcome::passed();
}

// Sends one wheel event at the view's centre, the command's two numbers being horizontal and
// vertical notches.
Outcome AutomationHost::wheel(ProgramWindow& window, const Command& command) {
    TiledImageView& view = window.imageView();
    const QPointF centre(view.width() / 2.0, view.height() / 2.0);
    // Each notch is 120 angle-delta units, as Qt's QWheelEvent measures a standard wheel step; 1.5
    // gives 180 and -0.4 gives -48 after rounding.
    const QPoint notches(int(std::lround(command.numbers[0] * 120)),
                         int(std::lround(command.numbers[1] * 120)));
    QWheelEvent event(centre, view.mapToGlobal(centre), QPoint(), notches, Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(&view, &event);
    return Outcome::passed();
}

// Commands only an editing window has; nullopt for any other verb, so start goes on to the image
// commands.
std::optional<Outcome> AutomationHost::editingCommand(EditingProgramWindow& window, const Command& command) {
    EditingWindow& controller = window.controller();
    switch (command.verb) {
    case Verb::Slider: {
        auto* slider = controller.findChild<QSlider*>(QString::fromStdString(command.words[0]));
        if (!slider) return Outcome::failed("no slider " + command.words[0]);
        const auto range = controlRangeForKey(command.words[0]);
        const double value = automation::parseValue(command.words[1])->doubleValue();
        if (!range || !(range->maximum > range->minimum))
            return Outcome::failed("no range for " + command.words[0]);
        // The value is placed in its key's range and scaled to the slider's maximum; for a range
        // of -5 to 5 and value 2.5, t is 0.75, so a slider with maximum 1000 gets 750. Values
        // outside the range clamp to the ends.
        const double t = std::clamp((value - range->minimum) / (range->maximum - range->minimum), 0.0, 1.0);
        // As a hand moves it: the slider's signal carries the value to the document.
        slider->setValue(int(std::lround(t * slider->maximum())));
        // The window is told which key changed after the slider has passed the value on.
        window.noteSettingChanged(command.words[0]);
        return Outcome::passed();
    }
    case Verb::Key: {
        const QKeySequence sequence(QString::fromStdString(command.words[0]));
        if (sequence.isEmpty()) return Outcome::failed("not a key: " + command.words[0]);
        // Only the first key combination of the sequence is sent, as a press and then a release to
        // the focused widget or, with none, the controller.
        const QKeyCombination combination = sequence[0];
        QWidget* target = controller.focusWidget() ? controller.focusWidget() : &controller;
        // Through the application object, so that its key rewriting applies.
        QKeyEvent press(QEvent::KeyPress, combination.key(), combination.keyboardModifiers());
        QApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, combination.key(), combination.keyboardModifiers());
        QApplication::sendEvent(target, &release);
        return Outcome::passed();
    }
    case Verb::Export: {
        // Maps the script's format word to the type identifier exportAsType takes.
        static const std::map<std::string, std::string> types{{"jpeg", "public.jpeg"},
                                                              {"tiff", "public.tiff"},
                                                              {"dng", "com.adobe.dng"},
                                                              {"exr", "com.ilm.openexr-image"}};
        const std::filesystem::path to = resolve(command.words[1]);
        auto& choosers = WindowChoosers::shared();
        // The save chooser is replaced only for this call so the export gets the script's path
        // without a dialog, and the previous chooser is restored once exportAsType returns.
        const auto saved = choosers.saveFile;
        choosers.saveFile = [to](QWidget*, const std::filesystem::path&, const QString&,
                                 const QString&) -> std::optional<std::filesystem::path> { return to; };
        controller.exportAsType(types.at(command.words[0]));
        choosers.saveFile = saved;
        return poll(command);
    }
    case Verb::Update:
        controller.extEditorUpdate();
        return poll(command);
    case Verb::PresetSave: {
        std::vector<bool> on;
        // One flag per preset group in presetGroups order, set when the group's title is among the
        // words after the preset name.
        for (const auto& group : EditingWindow::presetGroups())
            on.push_back(std::find(command.words.begin() + 1, command.words.end(), group.title) !=
                         command.words.end());
        platform::Error error;
        if (!controller.saveNewPreset(command.words[0], on, &error))
            return Outcome::failed(error.failureReason);
        return Outcome::passed();
    }
    case Verb::PresetApply:
        if (!controller.applyPresetNamed(command.words[0]))
            return Outcome::failed("no preset " + command.words[0] + " was applied");
        // After a preset is applied, the window is told the input exposure key changed.
        window.noteSettingChanged(settings::InputEV.c_str());
        return Outcome::passed();
    case Verb::Rotate:
        // Any word other than "cw" rotates counterclockwise; the outcome reports the document's
        // orientation afterwards.
        if (command.words[0] == "cw")
            controller.rotateCW();
        else
            controller.rotateCCW();
        return Outcome::passed("orientation " + std::to_string(controller.document()->getOrientation()));
    default:
        return std::nullopt;
    }
}
