/*
 * Runs one document window's export and external-editor update. A path comes from the save chooser
 * or from the document's editor proxy, and startTask shows the progress sheet and counts the task.
 * It then renders on the engine's shared queue and posts the outcome back to the main queue. There
 * presentError hides the sheet, keeps the failure text and raises the alert. running_ counts tasks
 * started and not yet answered, and they all share the one sheet.
 */
#include "app/export/ExportSheet.h"

#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QVBoxLayout>

#include "app/common/Keys.h"
#include "app/common/WindowChoosers.h"
#include "app/common/WindowCommands.h"
#include "app/document/MyDocument.h"
#include "platform/MainQueue.h"
#include "tiling/QueueEngine.h"

ExportSheet::ExportSheet(QWidget* window, std::shared_ptr<MyDocument> document)
    : QObject(window), window_(window), document_(std::move(document)) {}

void ExportSheet::exportAsSelected() {
    // A document with no export setting selects 0.
    const int64_t selection =
        document_->valueForKey(app::keys::ExportFileType).value_or(platform::Value(0)).int64Value();
    exportAsType(std::string(window_commands::typeForExportSelection(selection)));
}

void ExportSheet::exportAsType(const std::string& type) {
    // The crop is read before the chooser opens and travels with the task.
    const platform::Rect crop = document_->getCropRect();
    const QString extension = QString::fromUtf8(window_commands::extensionForType(type).data());
    // The proposed name is the display name without its extension, e.g. "IMG_1.CR2" gives "IMG_1".
    const QString proposed =
        QString::fromStdString(std::filesystem::path(document_->displayName()).stem().string());
    // The photo's own folder, not wherever the program was started from.
    std::filesystem::path folder;
    if (const auto& raw = document_->rawFile()) folder = raw->parent_path();
    const auto url = WindowChoosers::shared().saveFile(window_, folder, proposed, extension);
    if (!url) return;
    startTask(*url, type, crop, QString::fromStdString(url->filename().string()));
}

void ExportSheet::extEditorUpdate() {
    const auto& proxy = document_->extEditorURL();
    if (!proxy) return;
    std::string extension = proxy->extension().string();
    // extension() keeps the dot, so "edit.tif" gives ".tif", passed on as "tif".
    if (!extension.empty() && extension.front() == '.') extension.erase(0, 1);
    // An empty rectangle exports the whole image, without crop.
    startTask(*proxy, std::string(window_commands::typeForProxyExtension(extension)), platform::Rect{},
              QString::fromStdString(proxy->filename().string()));
}

void ExportSheet::startTask(const std::filesystem::path& url, const std::string& type,
                            const platform::Rect& crop, const QString& title) {
    showProgressSheet(33, title);
    ++running_;
    // The QPointer turns null when the sheet goes with its window, so the reply then does nothing;
    // the document's own shared_ptr copy keeps it alive until the render ends.
    QPointer<ExportSheet> self(this);
    std::shared_ptr<MyDocument> document = document_;
    // The render runs off the GUI thread; only the copied values and the optional error come back.
    QueueEngine::sharedQueueEngine().sharedQueue().async([self, document, url, type, crop] {
        platform::Error error;
        // false for canReleaseImages: once written, the engine is given back to the window's
        // display.
        const bool ok = document->exportToURL(url, type, crop, false, &error);
        std::optional<platform::Error> failure;
        if (!ok) failure = error;
        platform::MainQueue::shared().async([self, failure] {
            if (self) self->presentError(failure);
        });
    });
}

void ExportSheet::showProgressSheet(int value, const QString& text) {
    // Built on first use and reused by every later task; the label and bar are its children, and
    // it is the window's.
    if (!progressSheet_) {
        progressSheet_ = new QDialog(window_);
        // WindowModal blocks input to the window's hierarchy while the sheet shows.
        progressSheet_->setWindowModality(Qt::WindowModal);
        progressSheet_->setWindowOpacity(0.9);
        auto* layout = new QVBoxLayout(progressSheet_);
        progressText_ = new QLabel(progressSheet_);
        progressBar_ = new QProgressBar(progressSheet_);
        progressBar_->setRange(0, 100);
        layout->addWidget(progressText_);
        layout->addWidget(progressBar_);
    }
    progressBar_->setValue(value);
    progressText_->setText(text);
    progressSheet_->show();
}

void ExportSheet::presentError(std::optional<platform::Error> error) {
    // Each reply ends one task counted in startTask.
    --running_;
    if (progressBar_) progressBar_->setValue(90);
    if (progressSheet_) progressSheet_->hide();
    if (!error) {
        // Success clears the text, so lastPresentedError reflects only the latest task.
        lastError_.clear();
        return;
    }
    lastError_ = QString::fromStdString(error->failureReason);
    WindowChoosers::shared().alert(window_, "The export failed.", lastError_);
}
