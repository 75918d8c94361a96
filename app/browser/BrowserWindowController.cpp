/*
 * Builds and runs the folder browser window: a toolbar with history buttons, a path bar and the
 * batch and export-location buttons, above an icon grid fed by a BrowserDataSource.
 * changeDirectory is the one route to a new folder. It asks the BrowserHistory where to go, points
 * the data source and the directory watcher at the result, stores it in user defaults, and
 * refreshes the path bar, buttons and selection. The folders the user granted are kept as
 * bookmarks in user defaults and checked again at start. Navigation outside the image bookmark
 * goes through a folder panel first. Watcher events, preference changes and finished batches all
 * end in folderDidChange.
 */
#include "app/browser/BrowserWindowController.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QFileDialog>
#include <QFileSystemWatcher>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <unistd.h>

#include "app/browser/BrowserDataSource.h"
#include "app/browser/FSNodeInfo.h"
#include "app/browser/HelpBubbles.h"
#include "app/browser/PathBar.h"
#include "app/common/Keys.h"
#include "app/common/UrlContainment.h"
#include "app/export/MyDocumentBatch.h"
#include "app/presets/PresetManager.h"
#include "platform/MainQueue.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"

namespace fs = std::filesystem;
using browser::BrowserHistory;
using namespace app::defaults;

namespace {

QString qstr(const fs::path& p) { return QString::fromStdString(p.string()); }

// A stored folder counts only while it is a folder we may read.
std::optional<fs::path> resolveBookmark(std::string_view key) {
    // Any stored value that is not a non-empty string counts as no folder.
    const platform::Value stored = platform::UserDefaults::standard().objectForKey(key);
    if (!stored.isString() || stored.string()->empty()) return std::nullopt;
    const fs::path folder(*stored.string());
    std::error_code ec;
    // The folder must exist as a directory and be readable and searchable by this process, as
    // checked by access with R_OK and X_OK.
    if (!fs::is_directory(folder, ec) || ::access(folder.c_str(), R_OK | X_OK) != 0) return std::nullopt;
    return folder;
}

// Every cell as large as its place in the grid. The view would otherwise size them all like
// its last item, so that after a folder (a one-line title) or a wide picture every upright
// thumbnail's name lost its second line and was cut to a few letters.
class GridCellDelegate : public QStyledItemDelegate {
  public:
    GridCellDelegate(QSize cell, QObject* parent) : QStyledItemDelegate(parent), cell_(cell) {}
    // Every index gets the same size, the grid cell given at construction, whatever its text or
    // picture.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return cell_; }

  private:
    QSize cell_;
};

void storePath(std::string_view key, const fs::path& folder) {
    platform::UserDefaults::standard().setObject(platform::Value(folder.string()), key);
    platform::UserDefaults::standard().synchronize();
}

} // namespace

BrowserWindowController::BrowserWindowController(std::shared_ptr<browser::BatchDocumentFactory> documents,
                                                 std::shared_ptr<browser::Thumbnailer> thumbnailer,
                                                 Hooks hooks, QWidget* parent)
    : QWidget(parent, Qt::Window),
      documents_(documents ? std::move(documents) : std::make_shared<browser::MyDocumentBatchFactory>()),
      hooks_(std::move(hooks)) {
    // With no factory or thumbnailer given, the batch documents and the thumbnails fall back to
    // their defaults.
    dataSource_ =
        new browser::BrowserDataSource(thumbnailer ? thumbnailer : browser::sharedDefaultThumbnailer(), this);
    if (documents_) worker_ = std::make_unique<browser::BatchExportWorker>(documents_);
    // The order matters. The sheet and the bubbles refer to widgets that buildWindow makes, and
    // awakeFromNib then navigates and builds the menus over all of them.
    buildWindow();
    buildProgressSheet();
    buildHelpPopovers();
    awakeFromNib();
}

BrowserWindowController::~BrowserWindowController() {
    // The preference observers are removed first, so no callback stays registered for this window.
    // initializeEventStream with nullopt then unwatches everything and stops any pending refresh.
    for (platform::ObserverToken token : defaultsObservers_)
        platform::UserDefaults::standard().removeObserver(token);
    initializeEventStream(std::nullopt);
    worker_.reset(); // cancels and joins after the file in hand
}

void BrowserWindowController::buildWindow() {
    setWindowTitle(tr("Browser"));
    resize(980, 680);
    auto* layout = new QVBoxLayout(this);
    auto* bar = new QHBoxLayout();
    backButton_ = new QToolButton(this);
    backButton_->setArrowType(Qt::LeftArrow);
    backButton_->setToolTip(tr("Back"));
    forwardButton_ = new QToolButton(this);
    forwardButton_->setArrowType(Qt::RightArrow);
    forwardButton_->setToolTip(tr("Forward"));
    connect(backButton_, &QToolButton::clicked, this, [this] { backButtonClick(0); });
    connect(forwardButton_, &QToolButton::clicked, this, [this] { backButtonClick(1); });
    newLocationButton_ = new QToolButton(this);
    newLocationButton_->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
    newLocationButton_->setToolTip(tr("Browse another folder"));
    connect(newLocationButton_, &QToolButton::clicked, this,
            [this] { newLocationClick(history_.current()); });
    mPathControl_ = new PathBar(this);
    connect(mPathControl_, &PathBar::componentClicked, this,
            [this](const QString& p) { pathControlClick(fs::path(p.toStdString())); });
    connect(mPathControl_, &PathBar::componentDoubleClicked, this,
            [this](const QString& p) { pathControlDoubleClick(fs::path(p.toStdString())); });
    mpopUp_ = new QToolButton(this);
    mpopUp_->setText(tr("Batch"));
    mpopUp_->setPopupMode(QToolButton::InstantPopup);
    batchMenu_ = new QMenu(mpopUp_);
    mpopUp_->setMenu(batchMenu_);
    // The button stays disabled until a selection appears (see selectionDidChange).
    mpopUp_->setEnabled(false);
    exportLocationPopUp_ = new QToolButton(this);
    exportLocationPopUp_->setPopupMode(QToolButton::InstantPopup);
    exportMenu_ = new QMenu(exportLocationPopUp_);
    exportLocationPopUp_->setMenu(exportMenu_);
    bar->addWidget(backButton_);
    bar->addWidget(forwardButton_);
    bar->addWidget(newLocationButton_);
    bar->addWidget(mPathControl_, 1);
    bar->addWidget(new QLabel(tr("Export to:"), this));
    bar->addWidget(exportLocationPopUp_);
    bar->addWidget(mpopUp_);
    layout->addLayout(bar);

    mImageBrowser_ = new QListView(this);
    mImageBrowser_->setViewMode(QListView::IconMode);
    mImageBrowser_->setResizeMode(QListView::Adjust);
    mImageBrowser_->setMovement(QListView::Static);
    mImageBrowser_->setIconSize(browser::FSNodeInfo::kThumbnailSize);
    // The cell size is set both as the grid size and as every item's size hint, with uniform item
    // sizes, so each thumbnail gets the full 160 by 184 cell.
    const QSize grid(160, 184);
    mImageBrowser_->setGridSize(grid);
    mImageBrowser_->setItemDelegate(new GridCellDelegate(grid, mImageBrowser_));
    mImageBrowser_->setUniformItemSizes(true);
    mImageBrowser_->setWordWrap(true);
    mImageBrowser_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    mImageBrowser_->setContextMenuPolicy(Qt::CustomContextMenu);
    mImageBrowser_->setModel(dataSource_);
    connect(mImageBrowser_, &QListView::doubleClicked, this,
            [this](const QModelIndex& index) { cellWasDoubleClicked(index.row()); });
    connect(mImageBrowser_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        // The context menu is the batch menu. It is offered only over an item and only while the
        // batch button is enabled, so never during a batch.
        if (mImageBrowser_->indexAt(at).isValid() && mpopUp_->isEnabled())
            batchMenu_->popup(mImageBrowser_->viewport()->mapToGlobal(at));
    });
    connect(mImageBrowser_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { selectionDidChange(); });
    layout->addWidget(mImageBrowser_, 1);

    stream_ = new QFileSystemWatcher(this);
    watcherTimer_ = new QTimer(this);
    watcherTimer_->setSingleShot(true);
    watcherTimer_->setInterval(kWatcherLatencyMs);
    // Bursts of changes are coalesced. The first change starts the single-shot timer, and later
    // changes are ignored until it fires, so one folderDidChange runs kWatcherLatencyMs after the
    // first change.
    connect(stream_, &QFileSystemWatcher::directoryChanged, this, [this] {
        if (!watcherTimer_->isActive()) watcherTimer_->start();
    });
    connect(watcherTimer_, &QTimer::timeout, this, [this] { folderDidChange(); });
}

void BrowserWindowController::buildHelpPopovers() {
    // Each entry ties a help text to one toolbar control and a Qt edge.
    helpBubbles_ = new help_bubbles::Bubbles(
        this, {
                  {backButton_, tr("Go back and forward through the folders you have browsed."), Qt::TopEdge},
                  {mpopUp_, tr("Select images, then export them all with the settings of a preset."),
                   Qt::BottomEdge},
                  {newLocationButton_, tr("Choose another folder to browse."), Qt::RightEdge},
                  {mPathControl_, tr("Click a folder of the path to go there."), Qt::TopEdge},
                  {exportLocationPopUp_,
                   tr("Batch exports go next to the originals or into a folder you choose."), Qt::BottomEdge},
              });
}

const std::vector<QWidget*>& BrowserWindowController::helpPopovers() const { return helpBubbles_->widgets(); }

void BrowserWindowController::showHelpPopovers() {
    // The preference may have been switched off since the bubbles were asked for.
    if (!isVisible() || !platform::UserDefaults::standard().boolForKey(ShowPopoverHelp)) return;
    helpBubbles_->show();
}

void BrowserWindowController::awakeFromNib() {
    // The grid starts with control colours. Later palette or theme changes switch it to the plain
    // black-or-white scheme (see changeEvent).
    setImageViewApearance(true);
    secureBookmark_ = resolveBookmark(ImageDirectoryBookmark);
    fs::path folder = browser::picturesFolder();
    // The window starts in the pictures folder unless an image bookmark resolves. Then it starts
    // in the bookmark, or in the last browsed folder if that lies inside it. For example, with
    // bookmark /a, a stored /a/b is used, while a stored /c falls back to /a.
    if (secureBookmark_) {
        folder = *secureBookmark_;
        const std::optional<std::string> last =
            platform::UserDefaults::standard().stringForKey(ImageDirectory);
        if (last && !last->empty() && app::containsOrIsURL(*secureBookmark_, *last)) folder = *last;
    }
    changeDirectory(folder, BrowserHistory::New);
    exportBookmark_ = resolveBookmark(ExportDirectoryBookmark);
    exportLocation_ = exportBookmark_;
    buildMenus();

    QPointer<BrowserWindowController> self(this);
    // A change to either preference re-reads the folder. The call is posted to the main queue and
    // dropped if the window has gone by then.
    for (std::string_view key : {ShowOnlyPCDFiles, BrowserFileSelect})
        defaultsObservers_.push_back(platform::UserDefaults::standard().addObserver(
            key, [self](const platform::Value&, const platform::Value&) {
                platform::MainQueue::shared().async([self] {
                    if (self) self->folderDidChange();
                });
            }));
}

void BrowserWindowController::showEvent(QShowEvent* event) {
    // Made at start-up, the window may first be shown much later (Window > Browser).
    if (!helpAsked_ && platform::UserDefaults::standard().boolForKey(ShowPopoverHelp)) {
        // The flag is set before the timer starts, so the bubbles are asked for once in the
        // window's life, however often it is shown.
        helpAsked_ = true;
        QTimer::singleShot(kPopoverDelayMs, this, [this] { showHelpPopovers(); });
    }
    QWidget::showEvent(event);
}

void BrowserWindowController::showBrowser() {
    show();
    // raise and activateWindow bring an already open browser to the front.
    raise();
    activateWindow();
}

void BrowserWindowController::changeDirectory(std::optional<fs::path> url, BrowserHistory::Source source) {
    // The history decides where to go. It may return nullopt, and then only the path bar, the
    // buttons and the selection are refreshed.
    url = history_.change(std::move(url), source);
    if (url) {
        dataSource_->setPath(*url, {browser::picturesFolder()});
        initializeEventStream(*url);
        // This is remembered as the last browsed folder, which awakeFromNib reopens when it lies
        // inside the bookmark.
        storePath(ImageDirectory, *url);
    }
    if (const auto root = dataSource_->getRoot()) mPathControl_->setURL(root->getURL());
    updateNavigation();
    selectionDidChange();
}

void BrowserWindowController::updateNavigation() {
    backButton_->setEnabled(history_.canGoBack());
    forwardButton_->setEnabled(history_.canGoForward());
}

void BrowserWindowController::backButtonClick(int tag) {
    // Tag 0 is Back and tag 1 is Forward. Back is asked for only when the history can go back;
    // Forward passes nullopt and lets the history name the folder.
    if (tag == 0 && history_.canGoBack())
        changeDirectory(history_.previous(), BrowserHistory::Back);
    else if (tag == 1)
        changeDirectory(std::nullopt, BrowserHistory::Forward);
}

void BrowserWindowController::initializeEventStream(const std::optional<fs::path>& path) {
    if (!stream_) return;
    // Every watched directory and file is dropped before the new folder is added, so at most one
    // folder is watched. Stopping the timer drops a refresh that was pending for the old folder.
    const QStringList watched = stream_->directories() + stream_->files();
    if (!watched.isEmpty()) stream_->removePaths(watched);
    watcherTimer_->stop();
    if (path) stream_->addPath(qstr(*path));
}

void BrowserWindowController::folderDidChange() {
    // After the data source is invalidated, the path bar and batch button are brought in line with
    // the selection again.
    dataSource_->invalidateFolder();
    selectionDidChange();
}

std::optional<fs::path> BrowserWindowController::runPanel(const FolderPanel& panel) {
    // A runFolderPanel hook, when set, answers instead of the dialog.
    if (hooks_.runFolderPanel) return hooks_.runFolderPanel(panel);
    QFileDialog dialog(this, panel.message);
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    dialog.setLabelText(QFileDialog::Accept, panel.prompt);
    if (panel.start) dialog.setDirectory(qstr(*panel.start));
    dialog.setWindowModality(Qt::WindowModal);
    // Cancelling, or accepting with no folder selected, gives nullopt.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return fs::path(dialog.selectedFiles().front().toStdString());
}

void BrowserWindowController::newLocationClick(std::optional<fs::path> url) {
    const FolderPanel panel{
        tr("Browse folder"),
        url ? tr("Select a folder to browse.") : tr("Select a folder to start browsing for images."), url};
    const std::optional<fs::path> chosen = runPanel(panel);
    if (!chosen) {
        // On cancel, the path bar is shown only if the panel was opened for a folder, and hidden
        // if there was none to start from.
        mPathControl_->setVisible(url.has_value());
        return;
    }
    // The chosen folder becomes the image bookmark, both in memory and in user defaults, before
    // the window navigates there.
    secureBookmark_ = *chosen;
    storePath(ImageDirectoryBookmark, *chosen);
    changeDirectory(*chosen, BrowserHistory::New);
    mPathControl_->setVisible(true);
}

void BrowserWindowController::newExportLocationClick(std::optional<fs::path> url) {
    std::optional<fs::path> start;
    // The panel opens in the parent of the given folder; for /x/exports it starts in /x.
    if (url) start = url->parent_path();
    const std::optional<fs::path> chosen = runPanel({tr("Browse folder"), tr("Select export folder"), start});
    if (!chosen) return;
    exportLocation_ = *chosen;
    exportBookmark_ = *chosen;
    storePath(ExportDirectoryBookmark, *chosen);
    buildExportLocationMenu();
}

void BrowserWindowController::setExportLocation(const std::optional<fs::path>& folder) {
    if (folder) {
        exportLocation_ = *folder;
        exportBookmark_ = *folder;
        storePath(ExportDirectoryBookmark, *folder);
    }
    // Passing nullopt switches back to This folder but keeps the remembered export location and
    // its menu entry.
    useExportLocation_ = folder.has_value();
    buildExportLocationMenu();
}

void BrowserWindowController::pathControlClick(const fs::path& url) {
    // Only folders inside the granted bookmark are entered directly.
    if (secureBookmark_ && app::containsOrIsURL(*secureBookmark_, url))
        changeDirectory(url, BrowserHistory::New);
    else
        newLocationClick(url); // the user grants the folder first
}

void BrowserWindowController::cellWasDoubleClicked(int index) {
    const auto node = dataSource_->itemAtIndex(index);
    if (!node) return;
    if (node->isDirectory()) {
        changeDirectory(node->getURL(), BrowserHistory::New);
        return;
    }
    platform::Error error;
    // Files open through the openDocument hook; without it, a double-click on a file does nothing.
    // A false return presents the error the hook filled in.
    if (!hooks_.openDocument) return;
    if (!hooks_.openDocument(node->getURL(), &error)) present(error);
}

void BrowserWindowController::selectionDidChange() {
    const std::vector<fs::path> selected = selectedPaths();
    if (!selected.empty()) {
        // The path bar follows the first selected file in grid order, or shows the current folder
        // when nothing is selected.
        mPathControl_->setURL(selected.front());
        // During a batch the button stays disabled; runWorkerCompleted enables it afterwards.
        if (!isBatchRunning()) mpopUp_->setEnabled(true);
    } else if (const auto root = dataSource_->getRoot()) {
        mPathControl_->setURL(root->getURL());
    }
}

bool BrowserWindowController::browse(const fs::path& folder) {
    std::error_code ec;
    // This is the same test as for stored bookmarks. A missing or unreadable folder returns false
    // and changes nothing.
    if (!fs::is_directory(folder, ec) || ::access(folder.c_str(), R_OK | X_OK) != 0) return false;
    // The folder is made absolute and normalized before it is stored as the image bookmark and
    // navigated to.
    const fs::path absolute = fs::weakly_canonical(fs::absolute(folder), ec);
    secureBookmark_ = absolute;
    storePath(ImageDirectoryBookmark, absolute);
    changeDirectory(absolute, BrowserHistory::New);
    return true;
}

void BrowserWindowController::selectAll() { mImageBrowser_->selectAll(); }

bool BrowserWindowController::selectNames(const std::vector<std::string>& names) {
    QItemSelection selection;
    // For each name, the last row with that file name is taken. Names not found make the result
    // false, but the others are still selected.
    bool all = true;
    for (const std::string& name : names) {
        int found = -1;
        for (int row = 0; row < dataSource_->rowCount(); ++row)
            if (dataSource_->itemAtIndex(row)->lastPathComponent() == name) found = row;
        if (found < 0) {
            all = false;
            continue;
        }
        selection.select(dataSource_->index(found), dataSource_->index(found));
    }
    // ClearAndSelect replaces the whole selection, so an empty list clears it and returns true.
    mImageBrowser_->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    return all;
}

void BrowserWindowController::setImageViewApearance(bool useControlColours) {
    QFont font(QStringLiteral("Lucida Grande"));
    font.setPointSize(9);
    mImageBrowser_->setFont(font);
    QPalette palette = mImageBrowser_->palette();
    const QPalette system = QApplication::palette();
    QColor text, ground;
    // With control colours, the grid uses the system button text on the base colour. Otherwise the
    // text is white on black or black on white, depending on the window colour. A lightness below
    // 128 counts as dark, so a colour of lightness 40 sets dark_.
    if (useControlColours) {
        text = system.color(QPalette::ButtonText);
        ground = system.color(QPalette::Base);
        dark_ = ground.lightness() < 128;
    } else {
        dark_ = system.color(QPalette::Window).lightness() < 128;
        text = dark_ ? Qt::white : Qt::black;
        ground = dark_ ? Qt::black : Qt::white;
    }
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Base, ground);
    palette.setColor(QPalette::Window, ground);
    mImageBrowser_->setPalette(palette);
}

void BrowserWindowController::changeEvent(QEvent* event) {
    const QEvent::Type type = event->type();
    // Palette and theme changes always apply the plain black-or-white scheme, never the control
    // colours.
    if (type == QEvent::ApplicationPaletteChange || type == QEvent::PaletteChange ||
        type == QEvent::ThemeChange)
        setImageViewApearance(false);
    else if (event->type() == QEvent::ActivationChange && isActiveWindow())
        buildMenus(); // new presets appear
    QWidget::changeEvent(event);
}
