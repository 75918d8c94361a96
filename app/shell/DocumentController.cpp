/*
 * A single application-wide controller that owns the list of open documents and their editing
 * windows. openDocumentWithContentsOfURL reads a file, or raises the window already showing the
 * same canonical path, and records displayed files in the recent list kept in user defaults. A
 * window's destroyed signal removes its entry again. The controller also tracks the last document
 * shown, which feeds the inspector's metadata and New Preset. Notifications are delivered on the
 * main queue to callbacks that hold a QPointer, so a call arriving after the controller is
 * destroyed does nothing. The optional hooks in windows_ are called only when set.
 */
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

// Passes the length explicitly because a string_view need not end in a null character.
QString qstr(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

} // namespace

DocumentController& DocumentController::sharedDocumentController() {
    // Built on the first call; the pointer is never deleted, so the destructor does not run at
    // exit.
    static DocumentController* controller = new DocumentController;
    return *controller;
}

DocumentController::DocumentController()
    : help_{LUMIVAR_WEBSITE_URL, LUMIVAR_SUPPORT_URL, LUMIVAR_SUPPORT_EMAIL} {
    // Registers the defaults before any method below reads them.
    app::registerApplicationDefaults(platform::UserDefaults::standard());
    auto& center = platform::NotificationCenter::defaultCenter();
    auto& main = platform::MainQueue::shared();
    // Each callback tests this guard before calling into the controller.
    QPointer<DocumentController> self(this);
    tokens_.push_back(center.addObserver(
        platform::notification::DocumentChange, nullptr,
        [self](const platform::Notification& n) {
            if (self) self->documentDidChange(n);
        },
        &main));
    tokens_.push_back(center.addObserver(
        platform::notification::DisableMenus, nullptr,
        [self](const platform::Notification&) {
            if (self) self->setMenusActive(false);
        },
        &main));
    tokens_.push_back(center.addObserver(
        platform::notification::EnableMenus, nullptr,
        [self](const platform::Notification&) {
            if (self) self->setMenusActive(true);
        },
        &main));
    // Posted on an engine's queue; the inspector's widgets live on the GUI thread.
    tokens_.push_back(center.addObserver(
        platform::notification::NewImageMetadata, nullptr,
        [self](const platform::Notification& n) {
            if (self) self->newImageMetadata(n);
        },
        &main));
}

DocumentController::~DocumentController() {
    // qrWindow_ has no parent and is not deleted on close, so it is deleted here.
    delete qrWindow_;
    for (const auto& token : tokens_)
        platform::NotificationCenter::defaultCenter().removeObserver(token);
}

std::shared_ptr<MyDocument>
DocumentController::openDocumentWithContentsOfURL(const std::filesystem::path& url, bool display,
                                                  platform::Error* error) {
    std::error_code ec;
    // Makes different spellings of one file compare equal; a failure goes to ec instead of
    // throwing.
    const auto wanted = std::filesystem::weakly_canonical(url, ec);
    for (const Open& open : open_) {
        // The document's own file, when it already shows (a proxy finds its raw file).
        if (open.window && open.window->property("lumivarPath").toString().toStdString() == wanted.string()) {
            open.window->raise();
            open.window->activateWindow();
            return open.document;
        }
    }
    auto document = MyDocument::create();
    // A failed read returns null with error filled in, and open_ is left unchanged.
    if (!document->read(url.string(), error)) return nullptr;
    EditingWindow* window = nullptr;
    if (display) {
        window = EditingWindow::makeWindowControllers(document);
        window->setProperty("lumivarPath", QString::fromStdString(wanted.string()));
        installMenus(window);
        QPointer<DocumentController> self(this);
        // Captures the address rather than the shared_ptr, so the connection does not keep the
        // document alive; removeDocument matches entries by address.
        const MyDocument* raw = document.get();
        connect(window, &QObject::destroyed, this, [self, raw] {
            if (self) self->removeDocument(raw);
        });
        lastDocumentShown_ = raw;
    }
    // Documents opened without display are listed too, with a null window.
    open_.push_back({document, window});
    if (window) {
        // The recent list, the window hooks and the signal are updated only for displayed
        // documents.
        noteRecentDocument(wanted);
        if (windows_.documentsChanged) windows_.documentsChanged();
        Q_EMIT documentWindowOpened(window);
    }
    return document;
}

std::vector<std::shared_ptr<MyDocument>> DocumentController::documents() const {
    std::vector<std::shared_ptr<MyDocument>> out;
    for (const Open& open : open_)
        out.push_back(open.document);
    return out;
}

EditingWindow* DocumentController::windowForDocument(const MyDocument* document) const {
    for (const Open& open : open_)
        if (open.document.get() == document) return open.window;
    return nullptr;
}

// Null when the active window is not a document's, for example the browser or the inspector.
std::shared_ptr<MyDocument> DocumentController::currentDocument() const {
    QWidget* active = QApplication::activeWindow();
    for (const Open& open : open_)
        if (open.window && open.window == active) return open.document;
    return nullptr;
}

// Prefers the last document shown, then the most recently opened entry that has a window. After
// closing B when A and B were open, lastDocumentShown_ is cleared and A's window is returned.
EditingWindow* DocumentController::lastShownWindow() const {
    for (const Open& open : open_)
        if (open.document.get() == lastDocumentShown_ && open.window) return open.window;
    for (auto it = open_.rbegin(); it != open_.rend(); ++it)
        if (it->window) return it->window;
    return nullptr;
}

void DocumentController::newPresetForLastDocument() {
    if (EditingWindow* window = lastShownWindow()) window->showNewPresetWindow();
}

// The first filter combines every type's glob patterns, with duplicates removed; each type's own
// filter follows it. Types the MIME database does not know, or that have no globs, are skipped.
QStringList DocumentController::openPanelFilters() {
    QStringList all, each;
    const QMimeDatabase database;
    for (std::string_view name : app::openableMimeTypes()) {
        const QMimeType type = database.mimeTypeForName(qstr(name));
        if (!type.isValid() || type.globPatterns().isEmpty()) continue;
        all << type.globPatterns();
        each << type.filterString();
    }
    all.removeDuplicates();
    return QStringList{QString("Raw files and images (%1)").arg(all.join(' '))} + each;
}

std::filesystem::path DocumentController::openPanelFolder() const {
    std::error_code ec;
    // A failed directory test counts as false; ec is shared by every call.
    const auto isFolder = [&ec](const std::filesystem::path& folder) {
        return !folder.empty() && std::filesystem::is_directory(folder, ec);
    };
    // The parent folder of the first recent file that still exists is tried first, then the
    // ImageDirectory default, then the Pictures folder.
    for (const auto& file : recentDocuments())
        if (isFolder(file.parent_path())) return file.parent_path();
    const auto browsed = platform::UserDefaults::standard().stringForKey(app::defaults::ImageDirectory);
    if (browsed && isFolder(*browsed)) return *browsed;
    return browser::picturesFolder();
}

void DocumentController::runModalOpenPanel(QWidget* parent) {
    const std::vector<std::filesystem::path> files =
        WindowChoosers::shared().openFiles(parent, "Open", openPanelFolder(), openPanelFilters());
    // Each file is opened on its own, so a failure shows an alert and the remaining files are
    // still opened.
    for (const auto& file : files) {
        platform::Error error;
        if (!openDocumentWithContentsOfURL(file, true, &error)) {
            if (error.failureReason.empty()) error.failureReason = "The file could not be opened.";
            AlertPresenter::shared().presentError(error, nullptr);
        }
    }
}

std::vector<std::filesystem::path> DocumentController::recentDocuments() const {
    std::vector<std::filesystem::path> files;
    if (auto stored = platform::UserDefaults::standard().arrayForKey(app::defaults::RecentDocuments))
        for (const platform::Value& value : *stored)
            if (value.string() && !value.string()->empty()) files.emplace_back(*value.string());
    return files;
}

void DocumentController::noteRecentDocument(const std::filesystem::path& file) {
    // Puts the new file first, then adds older entries except the same path, up to
    // kRecentDocumentCount in all. For example, opening a with [b, a, c] stored gives [a, b, c].
    platform::Array files{platform::Value(file.string())};
    for (const auto& known : recentDocuments())
        if (known != file && files.size() < menus::kRecentDocumentCount) files.emplace_back(known.string());
    platform::UserDefaults::standard().setObject(platform::Value(std::move(files)),
                                                 app::defaults::RecentDocuments);
    // The Open Recent item depends on the list being non-empty.
    applyMenuStateEverywhere();
}

void DocumentController::clearRecentDocuments() {
    platform::UserDefaults::standard().removeObjectForKey(app::defaults::RecentDocuments);
    applyMenuStateEverywhere();
}

void DocumentController::removeDocument(const MyDocument* document) {
    // Removes every entry for that document.
    open_.erase(std::remove_if(open_.begin(), open_.end(),
                               [document](const Open& open) { return open.document.get() == document; }),
                open_.end());
    // The browser menus are rebuilt later on the main queue, not inside the destroyed handler.
    if (windows_.rebuildBrowserMenus) platform::MainQueue::shared().async(windows_.rebuildBrowserMenus);
    // Clears the pointer so it never refers to a closed document.
    if (lastDocumentShown_ == document) lastDocumentShown_ = nullptr;
    if (windows_.documentsChanged) windows_.documentsChanged();
}

void DocumentController::documentDidChange(const platform::Notification&) {
    // With no document window active, the last document shown stays the inspector's subject.
    if (auto current = currentDocument()) lastDocumentShown_ = current.get();
    if (!windows_.inspectorSetData || !lastDocumentShown_) return;
    for (const Open& open : open_) {
        if (open.document.get() != lastDocumentShown_) continue;
        auto metadata = open.document->valueForKey(app::keys::MetaData);
        // Sends the metadata dictionary, or nullopt when the key is missing or does not hold a
        // dictionary.
        windows_.inspectorSetData(metadata && metadata->dictionary() ? std::optional(*metadata->dictionary())
                                                                     : std::nullopt);
    }
}

void DocumentController::newImageMetadata(const platform::Notification& note) {
    auto current = currentDocument();
    if (!current || !windows_.inspectorSetData || !lastDocumentShown_) return;
    // The engine posts with itself as object; the current document's engine is the one.
    if (note.object != current.get() && note.object != current->displayEngine().get()) return;
    auto metadata = current->valueForKey(app::keys::MetaData);
    windows_.inspectorSetData(metadata && metadata->dictionary() ? std::optional(*metadata->dictionary())
                                                                 : std::nullopt);
}

void DocumentController::showInspector() {
    if (windows_.showInspector) windows_.showInspector();
    // An empty notification pushes the current document's metadata right after the inspector is
    // shown.
    documentDidChange({});
}

void DocumentController::showQuickReference() {
    // Built once and reused; closing the window only hides it.
    if (!qrWindow_) {
        qrWindow_ = new QMainWindow;
        qrWindow_->setObjectName("quickReferenceWindow");
        qrWindow_->setAttribute(Qt::WA_DeleteOnClose, false);
        qrWindow_->setWindowTitle("Lumivar Quick Reference");
        qrWindow_->resize(560, 640);
        qrView_ = new QTextBrowser(qrWindow_);
        qrWindow_->setCentralWidget(qrView_);
        // Every window of the program carries the menu bar.
        installMenus(qrWindow_);
    }
    if (!qrTextLoaded_) {
        // A missing resource leaves the view empty.
        QFile file(":/help/quick-reference.html");
        if (file.open(QIODevice::ReadOnly)) qrView_->setHtml(QString::fromUtf8(file.readAll()));
        // Set even when the resource fails to open, so the file is tried only once.
        qrTextLoaded_ = true;
    }
    qrWindow_->show();
    qrWindow_->raise();
}

void DocumentController::resetLumivar() {
    const bool go = WindowChoosers::shared().confirm(
        QApplication::activeWindow(), "Warning: resetting can't be undone",
        "Resetting will delete the image catalog, losing all of your previous edits, and delete all existing "
        "presets.",
        "Cancel", "Go ahead and reset");
    // Nothing is deleted unless the chooser confirms.
    if (!go) return;
    platform::logMessage("Lumivar reset.");
    platform::Error error;
    // Presets go first; a failure is alerted but the catalog is still deleted.
    if (!PresetManager::sharedPresetManager().deleteAllPresets(&error))
        WindowChoosers::shared().alert(QApplication::activeWindow(), "Reset failed",
                                       QString::fromStdString(error.failureReason));
    // Cleared so the catalog's message cannot repeat the presets' error.
    error = {};
    auto store = MultiDataStore::sharedMultiDataStore().dataStoreForStore("Catalog");
    // When no Catalog store exists, that step is skipped without a message.
    if (store && !store->deleteCurrentCatalog(&error))
        WindowChoosers::shared().alert(QApplication::activeWindow(), "Reset failed",
                                       QString::fromStdString(error.failureReason));
}

void DocumentController::showHelp() {
    // Without a web address the help is the quick reference that comes with the program.
    if (help_.support.empty()) {
        showQuickReference();
        return;
    }
    // A failure to open the address is only logged.
    if (!WindowChoosers::shared().openUrl(QString::fromStdString(help_.support)))
        platform::logMessage("Attempt to open %s failed.", help_.support.c_str());
}

void DocumentController::showWebSite() {
    if (!WindowChoosers::shared().openUrl(QString::fromStdString(help_.website)))
        platform::logMessage("Attempt to open %s failed.", help_.website.c_str());
}

void DocumentController::showContactUs() {
    // Percent-encoding turns the space into %20, giving mailto:<support
    // address>?SUBJECT=Lumivar%20support.
    const QString subject = QString::fromUtf8(QUrl::toPercentEncoding("Lumivar support"));
    const QString url =
        QString("mailto:%1?%2")
            .arg(QString::fromStdString(help_.supportEmail), QString("SUBJECT=%1").arg(subject));
    if (!WindowChoosers::shared().openUrl(url)) platform::logMessage("Attempt to e-mail support failed.");
}
