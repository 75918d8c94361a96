// The menus of every window: built from the menu tables, enabled by the front window's state,
// and their commands performed.
#include "app/shell/DocumentController.h"

#include <QAbstractItemView>
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QFile>
#include <QLayout>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMimeDatabase>
#include <QPointer>
#include <QTextBrowser>
#include <QUrl>
#include <algorithm>
#include <map>

#include "app/browser/FSNodeInfo.h"
#include "app/catalog/MultiDataStore.h"
#include "app/catalog/PropertyListStore.h"
#include "app/common/AlertPresenter.h"
#include "app/common/AppTables.h"
#include "app/common/Keys.h"
#include "app/common/WindowChoosers.h"
#include "app/document/MyDocument.h"
#include "app/editing/EditingWindow.h"
#include "app/presets/PresetManager.h"
#include "platform/Log.h"
#include "platform/MainQueue.h"
#include "platform/Notifications.h"
#include "platform/UserDefaults.h"

namespace {

// Items the gating leaves to the framework.
bool alwaysEnabled(const QAction* item) {
    // A table item is always enabled only when its entry needs Always; an action the tables do not
    // name counts as always enabled only when it has the Quit role.
    if (const menus::Item* spec = menus::itemNamed(item->objectName().toStdString()))
        return spec->needs == menus::Needs::Always;
    return item->menuRole() == QAction::QuitRole;
}

// Edit > Select All: the focused field's text, else the list of a window that lists things
// (the browser's grid); a document's sidebar is no such list.
void selectAllIn(QWidget& window) {
    // The order decides the result: a focused line edit wins even in an editing window, an editing
    // window otherwise does nothing, and other windows select in the focused item view, else in
    // the first item view found among their descendants.
    QWidget* focus = window.focusWidget();
    if (auto* field = qobject_cast<QLineEdit*>(focus))
        field->selectAll();
    else if (qobject_cast<EditingWindow*>(&window))
        return;
    else if (auto* view = qobject_cast<QAbstractItemView*>(focus))
        view->selectAll();
    else if (auto* grid = window.findChild<QAbstractItemView*>())
        grid->selectAll();
}

// A main window's own bar; a plain window gets one above its layout.
QMenuBar* applicationMenuBar(QWidget* window) {
    if (auto* main = qobject_cast<QMainWindow*>(window)) return main->menuBar();
    // Only a direct child bar is reused, so installing menus on a plain window again refills the
    // same bar instead of adding a second one.
    if (auto* bar = window->findChild<QMenuBar*>(QString(), Qt::FindDirectChildrenOnly)) return bar;
    auto* bar = new QMenuBar(window);
    // Without a layout the new bar is only parented to the window and is not placed by any layout.
    if (window->layout()) window->layout()->setMenuBar(bar);
    return bar;
}

// Built from the view's pointer and length, so the text need not be null-terminated; it is read as
// UTF-8.
QString qstr(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

} // namespace

// While menusActive_ is false, only the items that alwaysEnabled accepts stay enabled.
bool DocumentController::validateUserInterfaceItem(const QAction* item) const {
    return alwaysEnabled(item) || menusActive_;
}

// The flag is stored before the windows are refreshed, because applyMenuState reads it through
// menuStateFor.
void DocumentController::setMenusActive(bool active) {
    menusActive_ = active;
    applyMenuStateEverywhere();
}

void DocumentController::applyMenuStateEverywhere() {
    // Menus and pop-ups are top-level widgets too; their window holds their items' state.
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->windowType() == Qt::Window) applyMenuState(window);
}

// hasDocument needs an editing window with a document whose window has not closed; the other
// document flags are tested only after it, so a null document is never dereferenced. The recent
// list is read again on every call.
menus::MenuState DocumentController::menuStateFor(QWidget* window) const {
    menus::MenuState state;
    state.menusActive = menusActive_;
    auto* editing = qobject_cast<EditingWindow*>(window);
    state.hasDocument = editing && editing->document() && !editing->windowHasClosed();
    state.externalEditor = state.hasDocument && editing->document()->extEditorURL().has_value();
    state.photoCdDocument = state.hasDocument && editing->photoCdDocument();
    state.hasRecentDocuments = !recentDocuments().empty();
    return state;
}

void DocumentController::applyMenuState(QWidget* window) {
    const menus::MenuState state = menuStateFor(window);
    const auto apply = [&](QAction* action) {
        if (action->isSeparator()) return;
        // Table items follow their needs and the window's state; other actions without a submenu
        // go through validateUserInterfaceItem, and untabled submenu actions are left alone.
        if (const menus::Item* item = menus::itemNamed(action->objectName().toStdString()))
            action->setEnabled(menus::itemEnabled(item->needs, state));
        else if (!action->menu())
            action->setEnabled(validateUserInterfaceItem(action));
    };
    // Descendant actions and those added directly to the window are both visited; an action in
    // both lists simply gets the same state twice.
    for (QAction* action : window->findChildren<QAction*>())
        apply(action);
    for (QAction* action : window->actions())
        apply(action);
}

void DocumentController::installMenus(QWidget* window) {
    QMenuBar* bar = applicationMenuBar(window);
    // Clearing first lets installMenus run again on a reused bar without duplicating its menus.
    bar->clear();
    auto* editing = qobject_cast<EditingWindow*>(window);
    std::map<std::string_view, QMenu*> menusByTitle;
    // One top-level menu per title, in table order; every item's menu must be one of these titles,
    // or at() throws.
    for (std::string_view title : menus::menuTitles())
        menusByTitle[title] = bar->addMenu(qstr(title));
    auto* modes = new QActionGroup(bar);
    modes->setExclusive(true);
    QPointer<QWidget> target(window);
    for (const menus::Item& item : menus::applicationMenuItems()) {
        QMenu* menu = menusByTitle.at(item.menu);
        // The submenu is found by its displayed text, so an earlier item must have created it; if
        // several match, the last one wins, and if none matches, the item goes into the parent
        // menu.
        if (!item.submenu.empty()) {
            for (QAction* action : menu->actions())
                if (action->menu() && action->text() == qstr(item.submenu)) menu = action->menu();
        }
        if (item.separatorBefore) menu->addSeparator();
        // These two items become submenus instead of actions. Open Recent is rebuilt each time it
        // opens; the other gets only its name here, and its entries come from items that name it
        // as their submenu.
        if (item.name == "openRecent" || item.name == "exportAs") {
            QMenu* submenu = menu->addMenu(qstr(item.title));
            submenu->menuAction()->setObjectName(qstr(item.name));
            if (item.name == "openRecent")
                connect(submenu, &QMenu::aboutToShow, this, [this, submenu] { fillRecentMenu(submenu); });
            continue;
        }
        QAction* action = menu->addAction(qstr(item.title));
        action->setObjectName(qstr(item.name));
        if (!item.shortcut.empty()) action->setShortcut(QKeySequence(qstr(item.shortcut)));
        // Every checkable item joins one exclusive group, so checking one unchecks the rest; the
        // mode sync below indexes the group in table order.
        if (item.checkable) {
            action->setCheckable(true);
            modes->addAction(action);
        }
        const std::string name(item.name);
        // The lambda holds a guarded pointer and its own copy of the name, so a trigger after the
        // window is gone does nothing.
        connect(action, &QAction::triggered, this, [this, target, name] {
            if (target) perform(name, target);
        });
        if (item.name == "quit") action->setMenuRole(QAction::QuitRole);
        // NoRole keeps Qt's text heuristic from giving About a role of its own.
        if (item.name == "about") action->setMenuRole(QAction::NoRole);
        // These items are hidden rather than disabled; the contact item depends on supportEmail,
        // not on support.
        if ((item.name == "website" && help_.website.empty()) ||
            (item.name == "contact" && help_.supportEmail.empty()))
            action->setVisible(false);
    }
    // at() requires a table title that is exactly "Window".
    QMenu* windowMenu = menusByTitle.at("Window");
    // The menu is refilled on each opening, so its list of document windows and its check mark
    // follow open_.
    connect(windowMenu, &QMenu::aboutToShow, this, [this, windowMenu, target] {
        if (target) fillWindowMenu(windowMenu, target);
    });
    // The mode items follow the window's mode, however it was set.
    const QList<QAction*> modeActions = modes->actions();
    if (editing) {
        // The index is the cursor mode, so the checkable items must appear in the same order as
        // the modes perform sets: pan 0, crop 1, eyedropper 2.
        modeActions.value(int(editing->cursorMode()))->setChecked(true);
        // The group is the context object, so the connection ends with the bar; an unknown mode
        // gives null from value() and is skipped.
        connect(editing, &EditingWindow::cursorModeChanged, modes, [modeActions](int mode) {
            if (QAction* action = modeActions.value(mode)) action->setChecked(true);
        });
    }
    // The items are enabled at once for the window's present state.
    applyMenuState(window);
}

void DocumentController::fillRecentMenu(QMenu* menu) {
    // The menu is rebuilt from scratch on each opening, so it always shows the current recent
    // list.
    menu->clear();
    for (const std::filesystem::path& file : recentDocuments()) {
        QAction* action = menu->addAction(QString::fromStdString(file.filename().string()));
        action->setObjectName(qstr(menus::kRecentItemName));
        action->setToolTip(QString::fromStdString(file.string()));
        action->setEnabled(menusActive_);
        connect(action, &QAction::triggered, this, [this, file] {
            platform::Error error;
            // A failed open is presented without a parent window.
            if (!openDocumentWithContentsOfURL(file, true, &error))
                AlertPresenter::shared().presentError(error, nullptr);
        });
    }
    menu->addSeparator();
    QAction* clear = menu->addAction("Clear Menu");
    clear->setObjectName("clearRecent");
    connect(clear, &QAction::triggered, this, [this] { clearRecentDocuments(); });
    // The menu is a window of its own; its items' state is its owner's.
    QWidget* owner = menu;
    // If no ancestor is a Window, no state is applied.
    while (owner && owner->windowType() != Qt::Window)
        owner = owner->parentWidget();
    if (owner) applyMenuState(owner);
}

void DocumentController::fillWindowMenu(QMenu* menu, QWidget* window) {
    // Only what an earlier fill added is removed, recognized by its object name, so the table's
    // own items stay; deletion is deferred with deleteLater.
    for (QAction* action : menu->actions())
        if (action->objectName() == qstr(menus::kWindowItemName) ||
            action->objectName() == "documentsSeparator") {
            menu->removeAction(action);
            action->deleteLater();
        }
    bool first = true;
    for (const Open& open : open_) {
        if (!open.window) continue;
        // The separator goes only before the first listed window; entries without a window add
        // nothing, so with no windows there is no separator.
        if (first) menu->addSeparator()->setObjectName("documentsSeparator");
        first = false;
        QAction* action = menu->addAction(QString::fromStdString(open.document->displayName()));
        action->setObjectName(qstr(menus::kWindowItemName));
        action->setCheckable(true);
        // The check mark shows the window this menu bar belongs to.
        action->setChecked(open.window == window);
        // Guarded, so an item whose window closed after the fill does nothing.
        QPointer<EditingWindow> shown(open.window);
        connect(action, &QAction::triggered, this, [shown] {
            if (!shown) return;
            shown->raise();
            shown->activateWindow();
        });
    }
    // The state is applied again so the newly added items are gated like the rest.
    applyMenuState(window);
}

void DocumentController::perform(std::string_view name, QWidget* window) {
    using Action = std::function<void(DocumentController&, QWidget&)>;
    using DocumentAction = std::function<void(EditingWindow&)>;
    // Wraps a Windows hook member so that an unset hook is silently skipped.
    const auto hook = [](std::function<void()> Windows::*member) {
        return [member](DocumentController& c, QWidget&) {
            if (c.windows_.*member) (c.windows_.*member)();
        };
    };
    // Both tables are built once, on the first call; hook captures only a member pointer, so the
    // static entries hold no state of any one controller.
    static const std::map<std::string_view, Action> actions{
        {"open", [](DocumentController& c, QWidget& w) { c.runModalOpenPanel(&w); }},
        {"close", [](DocumentController&, QWidget& w) { w.close(); }},
        {"quit", [](DocumentController&, QWidget&) { QApplication::closeAllWindows(); }},
        {"selectAll", [](DocumentController&, QWidget& w) { selectAllIn(w); }},
        {"showBrowser", hook(&Windows::showBrowser)},
        {"showInspector", [](DocumentController& c, QWidget&) { c.showInspector(); }},
        {"showProfiles", hook(&Windows::showProfiles)},
        {"showPresets", hook(&Windows::showPresets)},
        {"preferences", hook(&Windows::showPreferences)},
        {"reset", [](DocumentController& c, QWidget&) { c.resetLumivar(); }},
        {"help", [](DocumentController& c, QWidget&) { c.showHelp(); }},
        {"quickReference", [](DocumentController& c, QWidget&) { c.showQuickReference(); }},
        {"website", [](DocumentController& c, QWidget&) { c.showWebSite(); }},
        {"contact", [](DocumentController& c, QWidget&) { c.showContactUs(); }},
        {"about",
         [](DocumentController&, QWidget& w) {
             WindowChoosers::shared().alert(&w, "Lumivar",
                                            "A raw-photo developer for black-and-white images.");
         }},
    };
    // These act on a document's window.
    static const std::map<std::string_view, DocumentAction> documentActions{
        {"export", [](EditingWindow& e) { e.exportAsSelected(); }},
        {"exportAsJPEG", [](EditingWindow& e) { e.exportAsType(std::string(app::kTypeJPEG)); }},
        {"exportAsTIFF", [](EditingWindow& e) { e.exportAsType(std::string(app::kTypeTIFF)); }},
        {"exportAsDNG", [](EditingWindow& e) { e.exportAsType(std::string(app::kTypeDNG)); }},
        {"exportAsEXR", [](EditingWindow& e) { e.exportAsType(std::string(app::kTypeOpenEXR)); }},
        {"update", [](EditingWindow& e) { e.extEditorUpdate(); }},
        {"savePreset", [](EditingWindow& e) { e.showNewPresetWindow(); }},
        {"resetCrop", [](EditingWindow& e) { e.resetCropArea(); }},
        {"cursorPan", [](EditingWindow& e) { e.setCursorMode(0); }},
        {"cursorCrop", [](EditingWindow& e) { e.setCursorMode(1); }},
        {"cursorEyedropper", [](EditingWindow& e) { e.setCursorMode(2); }},
        {"zoomIn", [](EditingWindow& e) { e.zoomIn(); }},
        {"zoomOut", [](EditingWindow& e) { e.zoomOut(); }},
        {"zoomFit", [](EditingWindow& e) { e.zoomImageToFit(); }},
        {"zoom1", [](EditingWindow& e) { e.zoomImageTo(1); }},
        {"zoom2", [](EditingWindow& e) { e.zoomImageTo(2); }},
        {"zoom3", [](EditingWindow& e) { e.zoomImageTo(3); }},
        {"zoom4", [](EditingWindow& e) { e.zoomImageTo(4); }},
        {"photoCDResolution", [](EditingWindow& e) { e.photoCDResolution(); }},
        {"rotateCCW", [](EditingWindow& e) { e.rotateCCW(); }},
        {"rotateCW", [](EditingWindow& e) { e.rotateCW(); }},
    };
    // Window-independent commands are tried first; document commands run only on an EditingWindow,
    // and unknown names or document commands on another window do nothing.
    if (auto it = actions.find(name); it != actions.end()) {
        it->second(*this, *window);
    } else if (auto* editing = qobject_cast<EditingWindow*>(window)) {
        if (auto found = documentActions.find(name); found != documentActions.end()) found->second(*editing);
    }
}
