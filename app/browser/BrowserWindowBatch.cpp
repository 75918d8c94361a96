// The browser window's batch work: the batch and export-location menus, the progress sheet and
// the summary of what failed.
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
using namespace app::defaults;

namespace {

QString qstr(const fs::path& p) { return QString::fromStdString(p.string()); }

// These values are stored as each export-menu action's data and passed back to exportPopAction,
// where they select its switch cases.
enum ExportTag { ThisFolder = 0, ExportFolder = 1, SelectFolder = 2 };

} // namespace

// The sheet is built once and reopened for each batch. Its bar runs from 0 to 1000, and
// progressUpdate sets it to progress_ times ten, rounded.
void BrowserWindowController::buildProgressSheet() {
    progressSheet_ = new QDialog(this, Qt::Sheet);
    progressSheet_->setWindowModality(Qt::WindowModal);
    progressSheet_->setWindowOpacity(0.9);
    progressSheet_->setWindowTitle(tr("Batch export"));
    auto* layout = new QVBoxLayout(progressSheet_);
    progressText_ = new QLabel(progressSheet_);
    progressText_->setMinimumWidth(320);
    progressBar_ = new QProgressBar(progressSheet_);
    progressBar_->setRange(0, 1000);
    progressBar_->setTextVisible(false);
    auto* cancel = new QPushButton(tr("Cancel"), progressSheet_);
    // The Cancel button and a rejected sheet both only ask the worker to cancel. The sheet is
    // hidden and the controls re-enabled when the worker reports completion.
    connect(cancel, &QPushButton::clicked, this, [this] { userCancelAction(); });
    connect(progressSheet_, &QDialog::rejected, this, [this] { userCancelAction(); });
    layout->addWidget(progressText_);
    layout->addWidget(progressBar_);
    layout->addWidget(cancel, 0, Qt::AlignRight);
}

void BrowserWindowController::buildMenus() {
    // The menu is rebuilt from scratch on each call, so presets added since the last build appear.
    // Each action captures its item by value.
    batchMenu_->clear();
    QMenu* exportWith = batchMenu_->addMenu(QString::fromUtf8(browser::kBatchMenuTitle.data()));
    exportWith->setWindowTitle(QString::fromUtf8(browser::kBatchSubmenuTitle.data()));
    for (const browser::BatchMenuItem& item :
         browser::batchPresetItems(PresetManager::sharedPresetManager().presetList(false))) {
        QAction* action = exportWith->addAction(QString::fromStdString(item.title));
        connect(action, &QAction::triggered, this, [this, item] { popAction(item); });
    }
    buildExportLocationMenu();
}

void BrowserWindowController::buildExportLocationMenu() {
    // The middle entry exists only while an export location is known. The button's label shows
    // that folder only when it is both known and in use; otherwise it shows This folder.
    exportMenu_->clear();
    const auto add = [this](const QString& title, int tag) {
        QAction* action = exportMenu_->addAction(title);
        action->setData(tag);
        connect(action, &QAction::triggered, this, [this, tag] { exportPopAction(tag); });
    };
    add(tr("This folder"), ThisFolder);
    if (exportLocation_) add(qstr(*exportLocation_), ExportFolder);
    add(tr("Select export folder..."), SelectFolder);
    exportLocationPopUp_->setText(useExportLocation_ && exportLocation_ ? qstr(*exportLocation_)
                                                                        : tr("This folder"));
}

void BrowserWindowController::exportPopAction(int tag) {
    switch (tag) {
    case ThisFolder:
        useExportLocation_ = false;
        break;
    case ExportFolder:
        useExportLocation_ = true;
        break;
    case SelectFolder:
        // The folder panel opens in the parent of the remembered export folder, or of the folder
        // being browsed when no export folder is remembered.
        newExportLocationClick(exportBookmark_ ? exportBookmark_ : history_.current());
        // This is set even if the panel is cancelled. With no export location known, both the
        // label and the job still fall back to this folder.
        useExportLocation_ = true;
        break;
    default:
        // An unknown tag leaves the choice and the menu untouched.
        return;
    }
    buildExportLocationMenu();
}

std::optional<browser::BatchMenuItem>
BrowserWindowController::batchItemTitled(const std::string& title) const {
    // Builds the preset items afresh and returns the first whose title matches exactly, case
    // included, or nullopt if none does.
    for (browser::BatchMenuItem& item :
         browser::batchPresetItems(PresetManager::sharedPresetManager().presetList(false)))
        if (item.title == title) return item;
    return std::nullopt;
}

bool BrowserWindowController::isBatchRunning() const { return batchRunning_; }

std::vector<fs::path> BrowserWindowController::selectedPaths() const {
    // selectedIndexes comes in no fixed order, so sorting by row gives the paths in grid order.
    // Rows without a node are skipped.
    QModelIndexList rows = mImageBrowser_->selectionModel()->selectedIndexes();
    std::sort(rows.begin(), rows.end(),
              [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    std::vector<fs::path> paths;
    for (const QModelIndex& row : rows)
        if (const auto node = dataSource_->itemAtIndex(row.row())) paths.push_back(node->getURL());
    return paths;
}

void BrowserWindowController::popAction(const browser::BatchMenuItem& item) {
    const std::vector<fs::path> sources = selectedPaths();
    // The count is recorded before the empty check, so it equals the number of sources even when
    // no batch starts.
    batchFileCount_ = sources.size();
    if (sources.empty()) {
        const QString message = tr("No files selected."),
                      informative = tr("Select files by cmd+click, click+drag, etc");
        // A runAlert hook, when set, replaces the modal warning box.
        if (hooks_.runAlert) {
            hooks_.runAlert(message, informative);
        } else {
            QMessageBox alert(QMessageBox::Warning, message, message, QMessageBox::Ok, this);
            alert.setInformativeText(informative);
            alert.button(QMessageBox::Ok)->setText(tr("Ok"));
            alert.exec();
        }
        return;
    }
    // No second batch starts while one is running, and none starts without a worker.
    if (!worker_ || batchRunning_) return;
    batchRunning_ = true;
    lastBatchError_.reset();
    currentFileIndex_ = 0;
    progress_ = 0;
    progressBar_->setValue(0);
    progressText_->clear();
    // The menus, the batch button and the export-location button stay disabled until
    // runWorkerCompleted enables them again.
    platform::NotificationCenter::defaultCenter().post(platform::notification::DisableMenus, this);
    mpopUp_->setEnabled(false);
    exportLocationPopUp_->setEnabled(false);
    progressSheet_->open();

    browser::BatchJob job;
    job.sources = sources;
    job.preset = item.preset;
    job.overwrite = platform::UserDefaults::standard().boolForKey(SilentlyOverwrite);
    // The export folder goes into the job only when the location is both chosen in the menu and
    // known; otherwise the job leaves it unset.
    if (useExportLocation_ && exportLocation_) job.exportFolder = exportLocation_;
    // The worker's callbacks check this guarded pointer, so reports that arrive after the window
    // is destroyed are dropped.
    QPointer<BrowserWindowController> self(this);
    worker_->start(
        std::move(job),
        [self](const fs::path& source) {
            if (self) self->progressUpdate(source);
        },
        [self](const std::optional<platform::Error>& error) {
            if (self) self->runWorkerCompleted(error);
        });
}

void BrowserWindowController::userCancelAction() {
    if (worker_) worker_->cancel();
}

void BrowserWindowController::applicationWillTerminate() {
    if (!worker_) return;
    worker_->cancel();
    // Joining after the cancel makes termination wait until the worker has actually stopped.
    worker_->join();
}

void BrowserWindowController::progressUpdate(const fs::path& path) {
    const std::string name = path.filename().string();
    // A path with no file name shows a placeholder instead of an empty label.
    progressText_->setText(name.empty() ? QStringLiteral("<no filename>") : QString::fromStdString(name));
    ++currentFileIndex_;
    progress_ = browser::batchProgress(currentFileIndex_, batchFileCount_);
    // The value is scaled by ten and rounded for the 0 to 1000 bar. For example, a progress_ of
    // 42.35 gives int(424.0), so the bar shows 424.
    progressBar_->setValue(int(progress_ * 10 + 0.5));
}

void BrowserWindowController::runWorkerCompleted(const std::optional<platform::Error>& error) {
    batchRunning_ = false;
    lastBatchError_ = error;
    progressSheet_->hide();
    platform::NotificationCenter::defaultCenter().post(platform::notification::EnableMenus, this);
    exportLocationPopUp_->setEnabled(true);
    mpopUp_->setEnabled(true);
    // The summary appears only when the worker reports an error. Afterwards the folder is always
    // re-read, so files the batch wrote show in the grid.
    if (error) presentBatchSummary(*error);
    folderDidChange();
}

// A sheet on the browser, not a blocking alert: the grid behind it shows what was written.
void BrowserWindowController::presentBatchSummary(const platform::Error& summary) {
    const QString text = QString::fromStdString(summary.failureReason);
    // The failure text is split at its first pair of newlines. The part before becomes the main
    // text and the rest the informative text; with no such pair, all of it is the main text. For
    // example, "2 files failed." followed by two newlines and "A.raw: unreadable" gives the main
    // text "2 files failed." and the informative text "A.raw: unreadable".
    const qsizetype split = text.indexOf(QStringLiteral("\n\n"));
    // One message box is made on the first failure and reused for every later summary.
    if (!batchSummary_) {
        batchSummary_ =
            new QMessageBox(QMessageBox::Warning, tr("Lumivar"), QString(), QMessageBox::Ok, this);
        batchSummary_->setWindowModality(Qt::WindowModal);
    }
    batchSummary_->setText(split < 0 ? text : text.left(split));
    batchSummary_->setInformativeText(split < 0 ? QString() : text.mid(split + 2));
    batchSummary_->open();
}

void BrowserWindowController::present(const platform::Error& error) {
    // A presentError hook, when set, replaces the modal alert.
    if (hooks_.presentError) {
        hooks_.presentError(error);
        return;
    }
    QMessageBox alert(QMessageBox::Warning, tr("Lumivar"), QString::fromStdString(error.failureReason),
                      QMessageBox::Ok, this);
    alert.exec();
}
