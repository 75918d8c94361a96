// The image bar and the view's commands: zoom, rotation, cursor mode and crop, the eyedropper,
// the fields' keyboard stepping and the pixel probe.
#include "app/editing/EditingWindow.h"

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

// Builds the bar above the image and sends its clicks, through the tag dispatchers, to zoom,
// rotation and cursor-mode changes. The cursor mode is held in three places that setCursorMode
// keeps in step: cursorMode_, the view's tracking mode and the selected segment. An eyedropper
// click sets white balance from the clicked point and drops back to mode 0. eventFilter gives
// sliders a double-click reset and gives text fields arrow and page-key stepping within their
// control range. pixelTick, run by the window's 30 ms timer, drives the render spinner and
// rewrites the probe line only when its text would change.
QWidget* EditingWindow::buildImageBar(QWidget* parent) {
    auto* bar = new QWidget(parent);
    bar->setObjectName("imageBar");
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(6, 4, 6, 4);
    // Segment order is the mode number: Pan is 0, Crop is 1 and Eyedropper is 2. The clicked tag
    // is passed straight to setCursorMode.
    cursorModeControl_ =
        new SegmentedControl({"Pan", "Crop", "Eyedropper"}, {"cursorPan", "cursorCrop", "cursorEyedropper"},
                             SegmentedControl::Tracking::SelectOne, bar);
    cursorModeControl_->setObjectName("cursorMode");
    cursorModeControl_->setToolTip("Cursor mode: drag to pan, drag a crop, or click a neutral area");
    // Starts on whatever mode the window already holds, so a rebuilt bar shows the current mode.
    cursorModeControl_->setSelectedSegment(int(cursorMode_));
    connect(cursorModeControl_, &SegmentedControl::segmentClicked, this,
            [this](int tag) { setCursorMode(uint64_t(tag)); });
    auto* reset = new QToolButton(bar);
    reset->setObjectName("resetCrop");
    reset->setText("Reset Crop");
    connect(reset, &QToolButton::clicked, this, [this] { resetCropArea(); });
    // Momentary: these segments act as buttons and stay unselected. Tags 0 to 3 are fixed zooms
    // and tag 4 is fit; see segmentedZoomSetClick.
    auto* zoomSet = new SegmentedControl({"100%", "200%", "300%", "400%", "Fit"},
                                         {"zoom1", "zoom2", "zoom3", "zoom4", "zoomFit"},
                                         SegmentedControl::Tracking::Momentary, bar);
    connect(zoomSet, &SegmentedControl::segmentClicked, this,
            [this](int tag) { segmentedZoomSetClick(tag); });
    // Tag 0 is "+" and tag 1 is the minus sign, matching segmentedZoomDeltaClick.
    auto* zoomDelta = new SegmentedControl({"+", "\u2212"}, {"zoomIn", "zoomOut"},
                                           SegmentedControl::Tracking::Momentary, bar);
    connect(zoomDelta, &SegmentedControl::segmentClicked, this,
            [this](int tag) { segmentedZoomDeltaClick(tag); });
    // Tag 0 turns left and tag 1 turns right, matching segmentedControlClick.
    auto* turn = new SegmentedControl({"\u27f2", "\u27f3"}, {"rotateCCW", "rotateCW"},
                                      SegmentedControl::Tracking::Momentary, bar);
    turn->segment(0)->setToolTip("Rotate left");
    turn->segment(1)->setToolTip("Rotate right");
    connect(turn, &SegmentedControl::segmentClicked, this, [this](int tag) { segmentedControlClick(tag); });
    row->addWidget(cursorModeControl_);
    row->addWidget(reset);
    row->addStretch(1);
    row->addWidget(zoomSet);
    row->addWidget(zoomDelta);
    row->addWidget(turn);
    return bar;
}

// The next zoom step is worked out from the view's current factor, so repeated clicks keep
// stepping from wherever the view now is.
void EditingWindow::zoomIn() {
    mImageView->setPixelScaleFactor(window_commands::zoomedIn(mImageView->pixelScaleFactor()));
}
void EditingWindow::zoomOut() {
    mImageView->setPixelScaleFactor(window_commands::zoomedOut(mImageView->pixelScaleFactor()));
}
void EditingWindow::zoomImageToFit() { mImageView->setScaleFactorToFit(); }
void EditingWindow::zoomImageTo(double factor) { mImageView->setPixelScaleFactor(factor); }

void EditingWindow::rotateCW() {
    // An empty result leaves the orientation alone and skips the refresh.
    if (auto code = window_commands::rotatedClockwise(document_->getOrientation())) {
        document_->orientationChanged(*code);
        // Runs the window's own UpdatedImage handler directly, so the turned image is shown
        // without waiting for a posted notification.
        updatedImage(platform::Notification{"UpdatedImage", document_.get(), {}});
    }
}

void EditingWindow::rotateCCW() {
    // Same path as rotateCW, with the counter-clockwise step.
    if (auto code = window_commands::rotatedCounterClockwise(document_->getOrientation())) {
        document_->orientationChanged(*code);
        updatedImage(platform::Notification{"UpdatedImage", document_.get(), {}});
    }
}

void EditingWindow::cropRectChanged(const QRectF& rect) {
    // The rectangle is copied field by field into the document's own type, in the view's image
    // coordinates.
    document_->cropRectChanged(platform::Rect{rect.x(), rect.y(), rect.width(), rect.height()});
}

void EditingWindow::resetCropArea() {
    // The same all -1 rectangle goes to both the document and the view so the two agree, and the
    // cursor then returns to Pan.
    document_->cropRectChanged(platform::Rect{-1, -1, -1, -1});
    mImageView->setCropRect(QRectF(-1, -1, -1, -1));
    setCursorMode(0);
}

// The one place that changes the mode. Going through it keeps the field, the view, the segmented
// control and cursorModeChanged listeners in step, even when the change does not come from a
// click.
void EditingWindow::setCursorMode(uint64_t mode) {
    cursorMode_ = mode;
    mImageView->setCursorTrackingMode(mode);
    cursorModeControl_->setSelectedSegment(int(mode));
    Q_EMIT cursorModeChanged(int(mode));
}

void EditingWindow::segmentedZoomSetClick(int tag) {
    // The tag is one below the factor. For example, tag 2 gives zoomImageTo(3), which is 300%. Any
    // tag outside 0 to 4 does nothing.
    if (tag >= 0 && tag <= 3)
        zoomImageTo(tag + 1);
    else if (tag == 4)
        zoomImageToFit();
}

void EditingWindow::segmentedZoomDeltaClick(int tag) {
    if (tag == 0)
        zoomIn();
    else if (tag == 1)
        zoomOut();
}

void EditingWindow::segmentedControlClick(int tag) {
    if (tag == 0)
        rotateCCW();
    else if (tag == 1)
        rotateCW();
}

void EditingWindow::eyedropperWasClicked(TiledViewGeometry&, QPointF imagePoint) {
    // Switches back to Pan first, so each eyedropper use samples a single point.
    setCursorMode(0);
    document_->setWBFromPoint(imagePoint.x(), imagePoint.y());
}

void EditingWindow::regionOfInterestChanged(const TileRegion&) {
    // Region-of-interest changes are only logged.
    platform::logMessage("%s Unhandled ROI change", __func__);
}

void EditingWindow::resetControl(const QWidget* control) {
    // The key comes from the control's object name. A name that maps to no key gives an empty
    // string, and then nothing is reset.
    const std::string key = window_commands::parameterID(control->objectName().toStdString());
    if (!key.empty()) document_->setToDefault(key);
}

void EditingWindow::setViaControlBindings(const std::string& key, const platform::Value& value) {
    document_->setValue(value, key);
}

bool EditingWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonDblClick && qobject_cast<QSlider*>(watched)) {
        // Consumed: the slider's own handling of the second press would move it off the default.
        resetControl(static_cast<QWidget*>(watched));
        return true;
    }
    if (event->type() == QEvent::KeyPress) {
        if (auto* field = qobject_cast<QLineEdit*>(watched)) {
            const auto* key = static_cast<QKeyEvent*>(event);
            // With Shift held, the arrows step by a page, the same as PageUp and PageDown.
            const bool extend = key->modifiers() & Qt::ShiftModifier;
            StepCommand command = StepCommand::Other;
            switch (key->key()) {
            case Qt::Key_Up:
                command = extend ? StepCommand::PageUp : StepCommand::Up;
                break;
            case Qt::Key_Down:
                command = extend ? StepCommand::PageDown : StepCommand::Down;
                break;
            case Qt::Key_PageUp:
                command = StepCommand::PageUp;
                break;
            case Qt::Key_PageDown:
                command = StepCommand::PageDown;
                break;
            default:
                break;
            }
            // The key is consumed only when a step was applied. In every other case it goes on to
            // QMainWindow and the field handles it as usual.
            if (command != StepCommand::Other && stepField(field, command)) return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

// Returns false, so the key is not swallowed, when the field's key has no control range or
// steppedValue gives no new value.
bool EditingWindow::stepField(QLineEdit* field, StepCommand command) {
    const std::string key = window_commands::parameterID(field->objectName().toStdString());
    const auto range = controlRangeForKey(key);
    if (!range) return false;
    // A key the document holds no value for is stepped from 0.
    const double current = document_->valueForKey(key).value_or(platform::Value(0.0)).doubleValue();
    // The step is bounded by the control's minimum and maximum. An empty result, for example at
    // the range's end, means there is no step to apply.
    const auto stepped = window_commands::steppedValue(current, range->minimum, range->maximum, command);
    if (!stepped) return false;
    setViaControlBindings(key, *stepped);
    return true;
}

void EditingWindow::pixelTick() {
    // The spinner counts the view's drawing and the engine's work together; spinner_ turns that
    // into start or stop actions.
    const bool active = mImageView->getDrawInProgress() || engineRunning_;
    switch (spinner_.tick(active)) {
    case window_commands::SpinnerCountdown::Action::Start:
        mProgress->startAnimation();
        break;
    case window_commands::SpinnerCountdown::Action::Stop:
        mProgress->stopAnimation();
        break;
    case window_commands::SpinnerCountdown::Action::None:
        break;
    }
    std::optional<QString> text;
    const QPointF location = mImageView->getPixelUnrotatedLocation();
    // Text is produced only when the probe location has moved. A negative x means no pixel is
    // under the pointer.
    if (location != pixelLocation) {
        pixelLocation = location;
        if (location.x() >= 0) {
            text = QString::fromStdString(document_->pixelValueString(location.x(), location.y()));
            // Sets the remembered zoom to -1, so the zoom text is rewritten once the pointer
            // leaves the image.
            zoomFactor = -1;
        }
    }
    if (pixelLocation.x() < 0) {
        const double factor = mImageView->pixelScaleFactor();
        // Factors of 0.01 or less are skipped, and so is a factor that is already shown.
        if (factor > 0.01 && factor != zoomFactor) {
            zoomFactor = factor;
            text = QString::fromStdString(window_commands::zoomText(factor));
        }
    }
    // The label is written only when something new was produced; otherwise it keeps its last text.
    if (text) mPixelValues->setText(*text);
}

// Returns whatever the probe label shows now: pixel values or zoom text.
QString EditingWindow::probeText() const { return mPixelValues->text(); }
