/*
 * Ties an editing window to its document. The constructor creates the export sheet, registers
 * three notification observers delivered on the main queue, and then builds and loads the window.
 * Each observer holds a QPointer, so a note arriving after the window is gone does nothing, and
 * each handler ignores notes about other documents. windowWillClose runs at most once, guarded by
 * windowHasClosed_. It detaches the image view, stops the spinner and probe timer, and unbinds the
 * controls, and the destructor calls it if closing never did. Export, external-editor and Photo CD
 * commands forward to their sheets.
 */
#include "app/editing/EditingWindow.h"
#include "app/editing/EditingWindowParts.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QSplitter>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/common/AppTables.h"
#include "app/common/ControlRanges.h"
#include "app/common/Keys.h"
#include "app/common/SettingTypes.h"
#include "app/common/WindowChoosers.h"
#include "app/document/BindableSettings.h"
#include "app/document/DocumentWindow.h"
#include "app/document/MyDocument.h"
#include "app/document/SettingBinder.h"
#include "app/editing/EditingPanes.h"
#include "app/editing/EditingSidebar.h"
#include "app/editing/LumivarClickTextField.h"
#include "app/export/ExportSheet.h"
#include "app/photocd/PhotoCdResolutionSheet.h"
#include "app/presets/NewPresetSheet.h"
#include "app/presets/PresetManager.h"
#include "color/ColorSyncProfileWrap.h"
#include "color/ProfileManager.h"
#include "color/iccProfileManager.h"
#include "display/TiledImageView.h"
#include "display/TiledViewGeometry.h"
#include "display/widgets/BackGroundView.h"
#include "display/widgets/HistogramView.h"
#include "display/widgets/LumivarNumberFormatter.h"
#include "display/widgets/ProgressSpinner.h"
#include "display/widgets/SegmentedControl.h"
#include "dng/profile/CameraProfileManager.h"
#include "platform/Log.h"
#include "platform/MainQueue.h"
#include "platform/Notifications.h"
#include "platform/UserDefaults.h"
#include "tiling/QueueEngine.h"
#include "tiling/TiledEngine.h"

using window_commands::StepCommand;

// settings_ is built from document_, so document_ must be set first, and its earlier declaration
// in the class ensures that.
EditingWindow::EditingWindow(std::shared_ptr<MyDocument> document, QWidget* parent)
    : QMainWindow(parent), document_(std::move(document)), link_(std::make_shared<Link>(this)),
      settings_(std::make_unique<Settings>(document_)) {
    exportSheet_ = new ExportSheet(this, document_);
    auto& center = platform::NotificationCenter::defaultCenter();
    QPointer<EditingWindow> self(this);
    // Wraps a member handler in a lambda that checks the QPointer on every call before
    // dispatching.
    auto onMain = [self](void (EditingWindow::*handler)(const platform::Notification&)) {
        return [self, handler](const platform::Notification& note) {
            if (self) (self.data()->*handler)(note);
        };
    };
    notifications_.push_back(center.addObserver(platform::notification::NewProcessedImage, nullptr,
                                                onMain(&EditingWindow::newProcessedImage),
                                                &platform::MainQueue::shared()));
    notifications_.push_back(center.addObserver(platform::notification::UpdatedImage, nullptr,
                                                onMain(&EditingWindow::updatedImage),
                                                &platform::MainQueue::shared()));
    notifications_.push_back(center.addObserver(platform::notification::EngineDidStart, nullptr,
                                                onMain(&EditingWindow::engineDidStart),
                                                &platform::MainQueue::shared()));
    // windowDidLoad dereferences mPixelValues, mImageView and splitView, so buildWindow must have
    // set them first.
    buildWindow();
    windowDidLoad();
}

// Observers are removed before any teardown. settings_ is detached last, after windowWillClose has
// unbound the controls.
EditingWindow::~EditingWindow() {
    for (const auto& token : notifications_)
        platform::NotificationCenter::defaultCenter().removeObserver(token);
    CameraProfileManager::sharedCameraProfileManager().removeObserver(cameraProfilesToken_);
    ProfileManager::sharedManager().removeObserver(iccProfilesToken_);
    if (!windowHasClosed_) windowWillClose();
    settings_->detach();
}

// WA_DeleteOnClose makes a close delete the window and run the destructor. The document is given
// the shared Link, not the window itself.
EditingWindow* EditingWindow::makeWindowControllers(const std::shared_ptr<MyDocument>& document) {
    auto* window = new EditingWindow(document);
    window->setAttribute(Qt::WA_DeleteOnClose, true);
    document->addWindowController(window->documentWindow());
    window->show();
    document->documentIsForDisplay(true);
    return window;
}

std::shared_ptr<MyDocument> EditingWindow::document() const { return document_; }

std::shared_ptr<DocumentWindow> EditingWindow::documentWindow() const { return link_; }

void EditingWindow::windowDidLoad() {
    // The refresh is repeated at 100, 500, 1000 and 5000 ms after load. Each timer re-checks the
    // QPointer before touching the window.
    for (int ms : {100, 500, 1000, 5000}) {
        QPointer<EditingWindow> self(this);
        QTimer::singleShot(ms, this, [self] {
            if (self) self->scrollViewBugFix();
        });
    }
    // The probe shows "-" until a pixel is read, and the view starts from the crop stored in the
    // document.
    mPixelValues->setText("-");
    const platform::Rect crop = document_->getCropRect();
    mImageView->setCropRect(QRectF(crop.x, crop.y, crop.width, crop.height));
}

void EditingWindow::scrollViewBugFix() {
    splitView->refresh();
    sidebar_->updateGeometry();
}

void EditingWindow::changeEvent(QEvent* event) {
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        platform::NotificationCenter::defaultCenter().post(platform::notification::DocumentChange, this);
    QMainWindow::changeEvent(event);
}

// The geometry is saved as base64 under kFrameKey before teardown. If this was the document's last
// window, the document is closed as well.
void EditingWindow::closeEvent(QCloseEvent* event) {
    platform::UserDefaults::standard().setObject(platform::Value(saveGeometry().toBase64().toStdString()),
                                                 kFrameKey);
    windowWillClose();
    document_->removeWindowController(link_);
    if (document_->windowControllers().empty()) document_->close();
    QMainWindow::closeEvent(event);
}

void EditingWindow::windowWillClose() {
    // Called from both closeEvent and the destructor, so the flag keeps the teardown from running
    // twice.
    if (windowHasClosed_) return;
    if (mImageView) {
        mImageView->setEyeDropperDelegate(nullptr);
        mImageView->setCursorTrackingMode(0);
        mImageView->setTileDelegate(nullptr);
        mImageView->doneWithView();
    } else {
        platform::logMessage(">>>>> ERROR %s mImageView is null A", __func__);
    }
    openProgress->stopAnimation();
    openProgress->hide();
    pixelTimer->stop();
    if (binder_) binder_->unbindAll();
    windowHasClosed_ = true;
}

platform::Rect EditingWindow::activeTiledRect() const {
    if (!mImageView) return {};
    return mImageView->activeTiledRect();
}

// The arguments are not read. Refreshing the two keys puts the document's current values into
// their sliders and fields.
void EditingWindow::setTempAndTint(float, float) {
    binder_->refresh(settings::InputTemperature.c_str());
    binder_->refresh(settings::InputTint.c_str());
}

void EditingWindow::setSceneReferred(bool) { binder_->refresh(settings::SceneReferred.c_str()); }

void EditingWindow::engineDidStart(const platform::Notification& note) {
    if (note.object != document_.get()) return;
    mProgress->startAnimation();
    spinner_.engineStarted();
    engineRunning_ = true;
}

void EditingWindow::newProcessedImage(const platform::Notification& note) {
    // Another document's render says nothing of this one's engine.
    if (note.object != document_.get()) return;
    // The engine flag and the probe location are reset even after close; only the display work is
    // skipped.
    engineRunning_ = false;
    pixelLocation = QPointF(-1, -1);
    if (windowHasClosed_) return;
    if (openProgress->isAnimating() || openProgress->isVisible()) {
        openProgress->stopAnimation();
        openProgress->hide();
        mImageView->show();
    }
    auto image = document_->outputImage();
    // A missing image or a failed setImage raises a fatal-error alert and leaves the histogram as
    // it was.
    if (!image || !mImageView->setImage(image, document_->getOrientation(), 0)) {
        WindowChoosers::shared().alert(
            this, "Fatal error",
            QString::fromUtf8(app::errors::NoGraphicsMemoryText.data(),
                              qsizetype(app::errors::NoGraphicsMemoryText.size())));
        return;
    }
    histogramView_->setImage(image->getThumbnail(true));
}

void EditingWindow::updatedImage(const platform::Notification& note) {
    if (note.object != document_.get()) return;
    pixelLocation = QPointF(-1, -1);
    if (windowHasClosed_) return;
    showImage();
}

void EditingWindow::showImage() {
    mImageView->show();
    if (auto image = document_->outputImage()) mImageView->setImage(image, document_->getOrientation(), 0);
}

// The preset is type-checked before anything changes, so a refused preset alters neither
// currentPreset nor the document. An accepted one becomes the starting point offered to the
// new-preset sheet.
bool EditingWindow::applyPreset(const platform::Dictionary& preset) {
    if (auto wrong = app::wrongSettingType(preset)) {
        WindowChoosers::shared().alert(this, "The preset could not be applied",
                                       QString::fromStdString(wrong->failureReason));
        return false;
    }
    currentPreset = preset;
    document_->addSettingValues(preset);
    return true;
}

// An unknown name returns false without an alert.
bool EditingWindow::applyPresetNamed(const std::string& name) {
    auto preset = PresetManager::sharedPresetManager().presetNamed(name);
    return preset && applyPreset(*preset);
}

void EditingWindow::showNewPresetWindow() {
    NewPresetSheet::exec(this, currentPreset,
                         [this](const std::string& name, const std::vector<bool>& groupsOn,
                                platform::Error* error) { return saveNewPreset(name, groupsOn, error); });
}

// The preset is built from the document's current settings and the groups switched on. If that
// fails, currentPreset keeps its previous value.
bool EditingWindow::saveNewPreset(const std::string& name, const std::vector<bool>& groupsOn,
                                  platform::Error* error) {
    auto preset = NewPresetSheet::save(name, groupsOn, document_->getSettingsDictionary(), error);
    if (!preset) return false;
    currentPreset = std::move(*preset);
    return true;
}

// The export sheet holds the running state and the last error shown, so these calls only forward.
void EditingWindow::exportAsSelected() { exportSheet_->exportAsSelected(); }
void EditingWindow::exportAsType(const std::string& type) { exportSheet_->exportAsType(type); }
void EditingWindow::extEditorUpdate() { exportSheet_->extEditorUpdate(); }
bool EditingWindow::exportRunning() const { return exportSheet_->running(); }
const QString& EditingWindow::lastPresentedError() const { return exportSheet_->lastPresentedError(); }

// The Photo CD queries and the sheet work on the document through the photocd_sheet functions.
QString EditingWindow::pcdCurrentResolution() const { return photocd_sheet::currentResolution(*document_); }
QString EditingWindow::pcdResolutionDiagnostic() const {
    return photocd_sheet::resolutionDiagnostic(*document_);
}
bool EditingWindow::photoCdDocument() const { return photocd_sheet::isPhotoCdDocument(*document_); }
void EditingWindow::photoCDResolution() { photocd_sheet::exec(this, document_); }
