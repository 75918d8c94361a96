/*
 * Connects an editing window and its document to the automation's program-window interface. Render
 * state comes from two notifications of the document: the engine's start sets rendering_, and a
 * new processed image clears it and keeps the view's stale tiles for the tile waits. A Watcher,
 * registered with the document as an extra window, records why a render failed when the document
 * closes its windows. It prefers an error that notePresentedError stored for that document. The
 * failure lives in a shared slot that failure() hands out, so it outlasts the window.
 */
#include "app/automation/EditingProgramWindow.h"

#include <QEvent>
#include <algorithm>
#include <map>

#include "app/common/Keys.h"
#include "app/document/DocumentWindow.h"
#include "app/document/MyDocument.h"
#include "app/editing/EditingWindow.h"
#include "app/shell/DocumentController.h"
#include "display/TiledImageView.h"
#include "platform/MainQueue.h"
#include "platform/Notifications.h"
#include "raw/wrapper/ImageWrapper.h"
#include "settings/Schema.h"

namespace {
std::map<const MyDocument*, platform::Error>& presentedErrors() {
    // Keyed by the document's address; an entry stays until the document's Watcher takes it.
    static std::map<const MyDocument*, platform::Error> errors; // main thread only
    return errors;
}
} // namespace

void notePresentedError(const MyDocument* document, const platform::Error& error) {
    // A null document is ignored, and a later error for the same document replaces the earlier
    // one.
    if (document) presentedErrors()[document] = error;
}

// Registered with the document beside the editing window, only to hear why a render failed
// (the document presents the error, then asks its windows to close).
class EditingProgramWindow::Watcher : public DocumentWindow {
  public:
    Watcher(std::weak_ptr<MyDocument> document, std::shared_ptr<std::optional<platform::Error>> failure)
        : document_(std::move(document)), failure_(std::move(failure)) {}
    // The Watcher shows nothing, so these overrides do nothing.
    platform::Rect activeTiledRect() override { return {-1, -1, -1, -1}; }
    void setTempAndTint(float, float) override {}
    void setSceneReferred(bool) override {}
    // Only the first failure is kept. The order of preference: an error the document presented,
    // else the error of the raw file wrapper, else the general RenderFailed.
    void closeWindow() override {
        if (*failure_) return;
        platform::Error error = app::errors::Table.error(app::errors::RenderFailed);
        auto document = document_.lock();
        if (auto it = presentedErrors().find(document.get()); document && it != presentedErrors().end()) {
            *failure_ = it->second;
            // Erased, so a later document at the same address cannot pick up this error.
            presentedErrors().erase(it);
            return;
        }
        if (document)
            if (auto engine = document->displayEngine())
                if (auto wrapper = engine->rawFileWrapper())
                    if (auto reported = wrapper->error()) error = *reported;
        *failure_ = error;
    }

  private:
    std::weak_ptr<MyDocument> document_;
    std::shared_ptr<std::optional<platform::Error>> failure_;
};

// Parented to the window, so it is destroyed with it. The Watcher shares renderError_, which
// therefore has to be declared before watcher_.
EditingProgramWindow::EditingProgramWindow(EditingWindow* window, std::shared_ptr<MyDocument> document)
    : QObject(window), window_(window), document_(std::move(document)),
      watcher_(std::make_shared<Watcher>(document_, renderError_)) {
    document_->addWindowController(watcher_);
    // Off the document before the window's own close handling, which closes the document
    // with its last window.
    window->installEventFilter(this);
    auto& center = platform::NotificationCenter::defaultCenter();
    // Only notifications sent by this document reach the observers below.
    const void* sender = document_.get();
    // Callbacks that arrive after this object is gone find self null and do nothing.
    QPointer<EditingProgramWindow> self(this);
    tokens_.push_back(center.addObserver(
        platform::notification::EngineDidStart, sender,
        [self](const platform::Notification&) {
            if (self) self->rendering_ = true;
        },
        &platform::MainQueue::shared()));
    // Registered after the window's own observer, so the view has the new image already and
    // its tiles still show the last render's contents.
    tokens_.push_back(center.addObserver(
        platform::notification::NewProcessedImage, sender,
        [self](const platform::Notification&) {
            if (self) self->rendered();
        },
        &platform::MainQueue::shared()));
}

bool EditingProgramWindow::eventFilter(QObject* watched, QEvent* event) {
    // The type first: while the window is destroyed it sends events its QPointer cannot cast.
    if (event->type() == QEvent::Close && watched == parent()) document_->removeWindowController(watcher_);
    // The event is passed on and never consumed.
    return QObject::eventFilter(watched, event);
}

EditingProgramWindow::~EditingProgramWindow() {
    for (const auto& token : tokens_)
        platform::NotificationCenter::defaultCenter().removeObserver(token);
    // Removed here too, for a window that goes without a Close event.
    document_->removeWindowController(watcher_);
}

void EditingProgramWindow::rendered() {
    rendering_ = false;
    if (!window_) return;
    // The snapshot is taken while the tiles still hold the last render, so tilesSettled can tell
    // when the view has redrawn them; window_ is null once the window is gone.
    staleTiles_ = staleTilesOf(*window_->imageView());
    hasImage_ = document_->outputImage() != nullptr;
}

QWidget* EditingProgramWindow::widget() { return window_; }
TiledImageView& EditingProgramWindow::imageView() { return *window_->imageView(); }
HistogramView& EditingProgramWindow::histogramView() { return *window_->histogramView(); }

bool EditingProgramWindow::tilesSettled() const {
    // False until a render has given an image, and false after the window is gone.
    return hasImage_ && window_ && viewTilesSettled(*window_->imageView(), staleTiles_);
}

std::optional<platform::Value> EditingProgramWindow::valueForKey(const std::string& key) {
    return document_->valueForKey(key);
}

void EditingProgramWindow::setValue(std::optional<platform::Value> value, const std::string& key) {
    document_->setValue(std::move(value), key);
    noteSettingChanged(key);
}

void EditingProgramWindow::noteSettingChanged(const std::string& key) {
    // The engine starts on its own queue; until it says so the picture is not the new one.
    const bool renders = key.starts_with(settings::FilterPrefix) ||
                         std::find(MyDocument::kObservedKeys.begin(), MyDocument::kObservedKeys.end(), key) !=
                             MyDocument::kObservedKeys.end();
    // Only filter keys and the document's observed keys start a render; once a render error is
    // recorded, the flag is not raised again.
    if (renders && !*renderError_) rendering_ = true;
    // Orientation and crop go to the view at once, since they need no render.
    if (hasImage_ && window_) {
        window_->imageView()->setOrientation(document_->getOrientation());
        const platform::Rect crop = document_->getCropRect();
        window_->imageView()->setCropRect(QRectF(crop.x, crop.y, crop.width, crop.height));
    }
}

ProgramWindow* editingProgramWindowFor(EditingWindow* window) {
    // The object is the window's child, so each window has one, made on first asking.
    if (auto* known = window->findChild<EditingProgramWindow*>()) return known;
    return new EditingProgramWindow(window, window->document());
}

WindowOpener editingWindows() {
    return [](const std::filesystem::path& file) -> std::variant<ProgramWindow*, platform::Error> {
        auto& controller = DocumentController::sharedDocumentController();
        platform::Error error;
        auto document = controller.openDocumentWithContentsOfURL(file, true, &error);
        // Fails with the controller's error when the file cannot be opened, and with NoWindow when
        // the document has no editing window.
        if (!document) return error;
        EditingWindow* window = controller.windowForDocument(document.get());
        if (!window) return app::errors::Table.error(app::errors::NoWindow);
        return editingProgramWindowFor(window);
    };
}
