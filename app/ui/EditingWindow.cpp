/*
 * Builds and runs the editing window for one MyDocument. On the left are the image view and a
 * probe line; on the right, a histogram over setting panes that a SettingBinder ties to the
 * document through Settings. The document reaches the window only through Link. Render
 * notifications redraw the image. A 30 ms timer drives the spinner and the probe text. Exports run
 * on the shared queue behind a progress sheet. Closing stores the frame and then detaches the
 * view, timer and binder in windowWillClose; the last window to go closes the document.
 */
#include "app/ui/EditingWindow.h"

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

#include "app/core/AppTables.h"
#include "app/core/DocumentWindow.h"
#include "app/core/Keys.h"
#include "app/core/MyDocument.h"
#include "app/core/PresetManager.h"
#include "app/core/SettingTypes.h"
#include "app/ui/BindableSettings.h"
#include "app/ui/ControlRanges.h"
#include "app/ui/EditingPanes.h"
#include "app/ui/EditingSidebar.h"
#include "app/ui/LumivarClickTextField.h"
#include "app/ui/SettingBinder.h"
#include "app/ui/WindowChoosers.h"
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
#include "dng/CameraProfileManager.h"
#include "platform/Log.h"
#include "platform/MainQueue.h"
#include "platform/Notifications.h"
#include "platform/UserDefaults.h"
#include "tiling/QueueEngine.h"
#include "tiling/TiledEngine.h"

using window_commands::StepCommand;

// The document holds its windows; it holds this link, which never keeps the widget alive.
class EditingWindow::Link : public DocumentWindow {
  public:
    // The window is held through a QPointer, so every call does nothing once the widget has been
    // deleted.
    explicit Link(EditingWindow* window) : window_(window) {}
    platform::Rect activeTiledRect() override {
        // With the window gone the answer is the all -1 rect, the same value resetCropArea stores
        // when it clears the crop.
        return window_ ? window_->activeTiledRect() : platform::Rect{-1, -1, -1, -1};
    }
    void setTempAndTint(float temperature, float tint) override {
        if (window_) window_->setTempAndTint(temperature, tint);
    }
    void setSceneReferred(bool sceneReferred) override {
        if (window_) window_->setSceneReferred(sceneReferred);
    }
    void closeWindow() override {
        if (window_) window_->close();
    }

  private:
    QPointer<EditingWindow> window_;
};

// The document's settings as the controls see them; observations arrive on the main thread.
class EditingWindow::Settings : public BindableSettings {
  public:
    explicit Settings(std::shared_ptr<MyDocument> document) : document_(std::move(document)) {}
    // Removes every observer still registered, so the document keeps no callback into a destroyed
    // Settings.
    ~Settings() override {
        for (const auto& [id, token] : tokens_)
            document_->removeObserver(token);
    }
    platform::Value settingValue(std::string_view key) const override {
        // A key the document has no value for reads as a default-constructed platform::Value.
        return document_->valueForKey(key).value_or(platform::Value());
    }
    void setSettingValue(std::string_view key, const platform::Value& value) override {
        document_->setValue(value, key);
    }
    int observeSetting(std::string_view key, std::function<void()> changed) override {
        // Each callback holds its own copy of the shared flag. A call queued before detach
        // therefore still finds false afterwards, even once this object is gone.
        auto alive = alive_;
        const platform::ObserverToken token =
            document_->addObserver(key, [alive, changed = std::move(changed)](const std::string&) {
                auto call = [alive, changed] {
                    if (*alive) changed();
                };
                // On the main thread the callback runs at once. From any other thread it is queued
                // to the main queue, because the bound controls are widgets.
                if (platform::MainQueue::isMainThread())
                    call();
                else
                    platform::MainQueue::shared().async(call);
            });
        // Ids start at 1 and are never reused, so a stale id passed to stopObserving finds
        // nothing.
        tokens_[++lastId_] = token;
        return lastId_;
    }
    void stopObserving(int id) override {
        auto it = tokens_.find(id);
        // An unknown or already stopped id is ignored.
        if (it == tokens_.end()) return;
        document_->removeObserver(it->second);
        tokens_.erase(it);
    }
    // Called from the window's destructor. Queued callbacks then skip changed(), whose controls
    // may already be gone.
    void detach() { *alive_ = false; }

  private:
    std::shared_ptr<MyDocument> document_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::map<int, platform::ObserverToken> tokens_;
    int lastId_ = 0;
};

const std::vector<EditingWindow::PresetGroup>& EditingWindow::presetGroups() {
    // The schema's groups in order, each with the keys of its rows.
    static const std::vector<PresetGroup> groups = [] {
        std::vector<PresetGroup> list;
        // The list follows the order of kPresetGroups, and each group's keys follow the order of
        // kAll. A setting whose presetGroup matches no listed group belongs to no group, so
        // presets never carry it.
        for (const settings::PresetGroupTitle& group : settings::kPresetGroups) {
            list.push_back({group.title.data(), {}});
            for (const settings::Setting* setting : settings::kAll)
                if (setting->presetGroup == group.group) list.back().keys.push_back(setting->c_str());
        }
        return list;
    }();
    return groups;
}

EditingWindow::EditingWindow(std::shared_ptr<MyDocument> document, QWidget* parent)
    : QMainWindow(parent), document_(std::move(document)), link_(std::make_shared<Link>(this)),
      settings_(std::make_unique<Settings>(document_)) {
    auto& center = platform::NotificationCenter::defaultCenter();
    QPointer<EditingWindow> self(this);
    // Wraps a member handler in a callback that holds only a QPointer, so a note delivered after
    // the window is deleted is dropped instead of reaching a dangling this.
    auto onMain = [self](void (EditingWindow::*handler)(const platform::Notification&)) {
        return [self, handler](const platform::Notification& note) {
            if (self) (self.data()->*handler)(note);
        };
    };
    // Each of the three observers is given the main queue, the thread where the handlers touch
    // widgets. Each handler then checks that the note's object is this window's document.
    notifications_.push_back(center.addObserver(platform::notification::NewProcessedImage, nullptr,
                                                onMain(&EditingWindow::newProcessedImage),
                                                &platform::MainQueue::shared()));
    notifications_.push_back(center.addObserver(platform::notification::UpdatedImage, nullptr,
                                                onMain(&EditingWindow::updatedImage),
                                                &platform::MainQueue::shared()));
    notifications_.push_back(center.addObserver(platform::notification::EngineDidStart, nullptr,
                                                onMain(&EditingWindow::engineDidStart),
                                                &platform::MainQueue::shared()));
    // buildWindow must come first, because windowDidLoad uses mPixelValues and mImageView, which
    // buildWindow creates.
    buildWindow();
    windowDidLoad();
}

EditingWindow::~EditingWindow() {
    for (const auto& token : notifications_)
        platform::NotificationCenter::defaultCenter().removeObserver(token);
    // The manager observers are removed first, so they stop queueing refills for this window.
    CameraProfileManager::sharedCameraProfileManager().removeObserver(cameraProfilesToken_);
    ProfileManager::sharedManager().removeObserver(iccProfilesToken_);
    // If the window is deleted without a close event, windowWillClose still detaches the image
    // view, the timer and the binder.
    if (!windowHasClosed_) windowWillClose();
    // Done last, so Settings callbacks already queued to the main queue do nothing once this
    // window is gone.
    settings_->detach();
}

EditingWindow* EditingWindow::makeWindowControllers(const std::shared_ptr<MyDocument>& document) {
    auto* window = new EditingWindow(document);
    // Closing deletes the window, so the destructor's cleanup follows every close.
    window->setAttribute(Qt::WA_DeleteOnClose, true);
    document->addWindowController(window->documentWindow());
    window->show();
    document->documentIsForDisplay(true);
    return window;
}

std::shared_ptr<MyDocument> EditingWindow::document() const { return document_; }

std::shared_ptr<DocumentWindow> EditingWindow::documentWindow() const { return link_; }

void EditingWindow::buildWindow() {
    setWindowTitle(QString::fromStdString(document_->displayName()));
    auto* central = new QWidget(this);
    auto* outer = new QHBoxLayout(central);
    outer->setContentsMargins(0, 0, 0, 0);
    splitView = new QSplitter(Qt::Horizontal, central);
    splitView->setChildrenCollapsible(false);
    outer->addWidget(splitView);

    // Left: the image with the probe line under it.
    auto* left = new QWidget(splitView);
    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    leftLayout->setSpacing(0);
    leftLayout->addWidget(buildImageBar(left));
    mImageView = new TiledImageView(left);
    mImageView->setObjectName("imageView");
    mImageView->hide(); // until the first image
    leftLayout->addWidget(mImageView, 1);
    openProgress = new ProgressSpinner(left);
    openProgress->setObjectName("openProgress");
    openProgress->setFixedSize(48, 48);
    // The spinner shares the left column's stretch with the hidden image view and takes its place
    // until newProcessedImage hides the spinner and shows the view.
    leftLayout->addWidget(openProgress, 1, Qt::AlignCenter);
    auto* status = new QHBoxLayout;
    status->setContentsMargins(6, 2, 6, 2);
    mPixelValues = new QLabel("-", left);
    mPixelValues->setObjectName("pixelValues");
    // One line whatever it reads, so that the image above does not move with the text.
    mPixelValues->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    // Fixed at one line of the label's font plus 2 pixels.
    mPixelValues->setFixedHeight(mPixelValues->fontMetrics().height() + 2);
    mProgress = new ProgressSpinner(left);
    mProgress->setObjectName("renderProgress");
    mProgress->setFixedSize(16, 16);
    mProgress->setDisplayedWhenStopped(false);
    status->addWidget(mPixelValues, 1);
    status->addWidget(mProgress);
    leftLayout->addLayout(status);

    // Right: histogram over the sidebar.
    auto* bgView = new BackGroundView(splitView);
    auto* right = new QVBoxLayout(bgView);
    right->setContentsMargins(0, 0, 0, 0);
    histogramView_ = new HistogramView(bgView);
    histogramView_->setObjectName("histogramView");
    histogramView_->setMinimumHeight(100);
    right->addWidget(histogramView_);
    // The default is read only here, so a change to it reaches windows opened afterwards.
    const bool cinematic = platform::UserDefaults::standard().boolForKey("enableCinematic");
    panes_ = std::make_unique<EditingPanes>(bgView, cinematic);
    sidebar_ = new EditingSidebar(bgView);
    sidebar_->setObjectName("sidebar");
    sidebar_->setSections(panes_->sections());
    // The sidebar's Base colour is used for both its rows and the background view, so the right
    // side reads as one surface.
    const QColor background = sidebar_->palette().color(QPalette::Base);
    sidebar_->setRowBackground(background);
    bgView->setBg(background);
    right->addWidget(sidebar_, 1);

    // The divider stays 120 points from either end.
    left->setMinimumWidth(120);
    bgView->setMinimumWidth(120);
    splitView->addWidget(left);
    splitView->addWidget(bgView);
    // Stretch 1 against 0 gives any extra width to the image side when the window grows; 900 and
    // 340 set the starting split.
    splitView->setStretchFactor(0, 1);
    splitView->setStretchFactor(1, 0);
    splitView->setSizes({900, 340});
    setCentralWidget(central);

    // binder_ is still null here, so fillPopups skips its refresh step on this first fill. The
    // pop-ups are filled before bindTree binds them.
    fillPopups();
    binder_ = new SettingBinder(settings_.get(), this);
    binder_->bindTree(bgView);
    // Comes after the binder exists, because a later refill calls binder_->refresh.
    observeListSources();

    // Double-clicking a setting's label resets that setting to its default through resetControl.
    for (LumivarClickTextField* label : panes_->labels)
        connect(label, &LumivarClickTextField::lablelDoubleClicked, this,
                [this](LumivarClickTextField* l) { resetControl(l); });
    // eventFilter handles these: a double-click on a slider resets it, and arrow or page keys in a
    // field step its value.
    for (QSlider* slider : panes_->sliders)
        slider->installEventFilter(this);
    for (QLineEdit* field : panes_->fields)
        field->installEventFilter(this);

    connect(panes_->presetPopup, &QComboBox::activated, this, [this](int index) {
        const QVariant data = panes_->presetPopup->itemData(index);
        // Index 0 is never applied, and neither is an item whose data does not hold a dictionary.
        if (index > 0 && data.canConvert<platform::Value>()) {
            const platform::Value value = data.value<platform::Value>();
            if (const auto* preset = value.dictionary()) applyPreset(*preset);
        }
    });
    connect(panes_->savePresetButton, &QPushButton::clicked, this, [this] { showNewPresetWindow(); });
    connect(panes_->eyedropperButton, &QPushButton::clicked, this,
            [this] { setCursorMode(TiledViewGeometry::kEyedropperMode); });
    connect(panes_->exportButton, &QPushButton::clicked, this, [this] { exportAsSelected(); });
    connect(panes_->updateButton, &QPushButton::clicked, this, [this] { extEditorUpdate(); });
    connect(panes_->pcdResolutionButton, &QPushButton::clicked, this, [this] { photoCDResolution(); });
    // Enabled only for Photo CD documents, which photoCdDocument judges from the display name.
    panes_->pcdResolutionButton->setEnabled(photoCdDocument());
    if (!photoCdDocument()) panes_->pcdResolutionButton->setToolTip("For Photo CD images only");
    // Enabled only while the document has an external editor path to write back to.
    panes_->updateButton->setEnabled(document_->extEditorURL().has_value());
    if (const auto& proxy = document_->extEditorURL())
        panes_->proxyPath->setText(QString::fromStdString(proxy->string()));

    mImageView->setTileDelegate(this);
    mImageView->setEyeDropperDelegate(this);
    installActions();

    // Frame kept between sessions.
    if (auto frame = platform::UserDefaults::standard().stringForKey(kFrameKey))
        restoreGeometry(QByteArray::fromBase64(QByteArray::fromStdString(*frame)));
    else
        resize(1280, 860);

    // Every 30 ms pixelTick updates the spinner and the probe line. windowWillClose stops the
    // timer.
    pixelTimer = new QTimer(this);
    pixelTimer->setInterval(30);
    connect(pixelTimer, &QTimer::timeout, this, [this] { pixelTick(); });
    pixelTimer->start();
    openProgress->startAnimation();
}

void EditingWindow::fillPopups() {
    {
        auto* presets = panes_->presetPopup;
        // The blocker keeps clear and addItem from emitting signals while the list is rebuilt.
        const QSignalBlocker quiet(presets);
        presets->clear();
        for (const auto& preset : PresetManager::sharedPresetManager().presetListForMenu()) {
            auto it = preset.find("displayName");
            // A preset without a string displayName is listed as "?".
            const QString name = it != preset.end() && it->second.string()
                                     ? QString::fromStdString(*it->second.string())
                                     : QString("?");
            // The whole preset dictionary is stored in the item data, which the activated handler
            // applies.
            presets->addItem(name, QVariant::fromValue(platform::Value(preset)));
        }
        // Index 0 is selected after each fill, and the activated handler never applies that entry.
        presets->setCurrentIndex(0);
    }
    {
        auto* profiles = panes_->cameraProfilePopup;
        const QSignalBlocker quiet(profiles);
        profiles->clear();
        for (const auto& profile : CameraProfileManager::sharedCameraProfileManager().profileListForMenu())
            profiles->addItem(QString::fromStdString(profile->displayName()),
                              QVariant::fromValue(platform::Value(profile->objectSerializeForPList())));
    }
    {
        auto* icc = panes_->iccProfilePopup;
        const QSignalBlocker quiet(icc);
        icc->clear();
        for (const auto& profile : iccProfileManager::sharediccProfileManager().profileListForMenu())
            icc->addItem(QString::fromStdString(profile->description()),
                         QVariant::fromValue(platform::Value(profile->objectSerializeForPList())));
    }
    // The new lists show the document's choices again.
    if (binder_) {
        binder_->refresh(std::string(app::keys::CameraProfile));
        binder_->refresh(std::string(app::keys::IccProfile));
    }
}

void EditingWindow::observeListSources() {
    QPointer<EditingWindow> self(this);
    const auto refill = [self] {
        // Refills stop once the window has closed, even while the object still exists.
        if (self && !self->windowHasClosed_) self->fillPopups();
    };
    notifications_.push_back(platform::NotificationCenter::defaultCenter().addObserver(
        platform::notification::PresetsChanged, nullptr,
        [refill](const platform::Notification&) { refill(); }, &platform::MainQueue::shared()));
    // The managers announce on the thread that changed them; the pop-ups live on this one.
    const auto afterChange = [refill](std::string_view, bool willChange) {
        // Only the call made after a change (willChange false) refills; the call made before a
        // change is ignored.
        if (!willChange) platform::MainQueue::shared().async(refill);
    };
    cameraProfilesToken_ = CameraProfileManager::sharedCameraProfileManager().addObserver(afterChange);
    iccProfilesToken_ = ProfileManager::sharedManager().addObserver(afterChange);
}

QWidget* EditingWindow::buildImageBar(QWidget* parent) {
    auto* bar = new QWidget(parent);
    bar->setObjectName("imageBar");
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(6, 4, 6, 4);
    // The clicked segment's tag becomes the cursor mode, and setCursorMode selects the segment
    // from the mode, so tags and modes share one numbering.
    cursorModeControl_ =
        new SegmentedControl({"Pan", "Crop", "Eyedropper"}, {"cursorPan", "cursorCrop", "cursorEyedropper"},
                             SegmentedControl::Tracking::SelectOne, bar);
    cursorModeControl_->setObjectName("cursorMode");
    cursorModeControl_->setToolTip("Cursor mode: drag to pan, drag a crop, or click a neutral area");
    cursorModeControl_->setSelectedSegment(int(cursorMode_));
    connect(cursorModeControl_, &SegmentedControl::segmentClicked, this,
            [this](int tag) { setCursorMode(uint64_t(tag)); });
    auto* reset = new QToolButton(bar);
    reset->setObjectName("resetCrop");
    reset->setText("Reset Crop");
    connect(reset, &QToolButton::clicked, this, [this] { resetCropArea(); });
    // Momentary segments: tags 0 to 3 zoom to 1 to 4 times and tag 4 fits the image, as
    // segmentedZoomSetClick maps them.
    auto* zoomSet = new SegmentedControl({"100%", "200%", "300%", "400%", "Fit"},
                                         {"zoom1", "zoom2", "zoom3", "zoom4", "zoomFit"},
                                         SegmentedControl::Tracking::Momentary, bar);
    connect(zoomSet, &SegmentedControl::segmentClicked, this,
            [this](int tag) { segmentedZoomSetClick(tag); });
    auto* zoomDelta = new SegmentedControl({"+", "\u2212"}, {"zoomIn", "zoomOut"},
                                           SegmentedControl::Tracking::Momentary, bar);
    connect(zoomDelta, &SegmentedControl::segmentClicked, this,
            [this](int tag) { segmentedZoomDeltaClick(tag); });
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

void EditingWindow::installActions() {
    // Each action belongs to the window and fires only while this window is the active one.
    auto add = [this](const QKeySequence& keys, auto handler) {
        auto* action = new QAction(this);
        action->setShortcut(keys);
        action->setShortcutContext(Qt::WindowShortcut);
        connect(action, &QAction::triggered, this, handler);
        addAction(action);
    };
    // The other keys are the menu items' own (ApplicationMenus.cpp), shown beside them; a
    // second action with the same key would make both ambiguous.
    add(QKeySequence("Ctrl++"), [this] { zoomIn(); });
}

void EditingWindow::windowDidLoad() {
    // scrollViewBugFix runs 0.1, 0.5, 1 and 5 seconds after opening. Each call checks the
    // QPointer, so a window deleted sooner is not touched.
    for (int ms : {100, 500, 1000, 5000}) {
        QPointer<EditingWindow> self(this);
        QTimer::singleShot(ms, this, [self] {
            if (self) self->scrollViewBugFix();
        });
    }
    mPixelValues->setText("-");
    const platform::Rect crop = document_->getCropRect();
    // The view starts with the crop stored in the document; all -1 is the value resetCropArea
    // stores.
    mImageView->setCropRect(QRectF(crop.x, crop.y, crop.width, crop.height));
}

void EditingWindow::scrollViewBugFix() {
    splitView->refresh();
    sidebar_->updateGeometry();
}

void EditingWindow::changeEvent(QEvent* event) {
    // DocumentChange is posted, with this window as the object, each time the window becomes
    // active, and not when it loses activation.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        platform::NotificationCenter::defaultCenter().post(platform::notification::DocumentChange, this);
    QMainWindow::changeEvent(event);
}

void EditingWindow::closeEvent(QCloseEvent* event) {
    // The frame is stored as base64 text under kFrameKey, and buildWindow decodes it when the next
    // window opens.
    platform::UserDefaults::standard().setObject(platform::Value(saveGeometry().toBase64().toStdString()),
                                                 kFrameKey);
    windowWillClose();
    // Runs after windowWillClose. Once the last window controller is removed, the document is
    // closed.
    document_->removeWindowController(link_);
    if (document_->windowControllers().empty()) document_->close();
    QMainWindow::closeEvent(event);
}

void EditingWindow::windowWillClose() {
    // Runs from closeEvent, or from the destructor when no close came, and the flag makes any
    // second call return at once.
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
    // Without an image view the rect is empty.
    if (!mImageView) return {};
    return mImageView->activeTiledRect();
}

// The arguments are not used: the binder re-reads both values from the document.
void EditingWindow::setTempAndTint(float, float) {
    binder_->refresh(settings::InputTemperature.c_str());
    binder_->refresh(settings::InputTint.c_str());
}

void EditingWindow::setSceneReferred(bool) { binder_->refresh(settings::SceneReferred.c_str()); }

void EditingWindow::engineDidStart(const platform::Notification& note) {
    // Only this document's engine counts; the spinner and engineRunning_ then follow it until
    // newProcessedImage clears the flag.
    if (note.object != document_.get()) return;
    mProgress->startAnimation();
    spinner_.engineStarted();
    engineRunning_ = true;
}

void EditingWindow::newProcessedImage(const platform::Notification& note) {
    // Another document's render says nothing of this one's engine.
    if (note.object != document_.get()) return;
    // The flag is cleared before the closed check. Resetting pixelLocation to -1,-1 makes the next
    // tick re-read the probe for the new image, since any real location differs from it.
    engineRunning_ = false;
    pixelLocation = QPointF(-1, -1);
    if (windowHasClosed_) return;
    // On the first image the spinner gives way to the view, which buildWindow left hidden.
    if (openProgress->isAnimating() || openProgress->isVisible()) {
        openProgress->stopAnimation();
        openProgress->hide();
        mImageView->show();
    }
    auto image = document_->outputImage();
    // If the image is missing or setImage fails, the no-graphics-memory alert is shown and the
    // histogram is left unchanged.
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

void EditingWindow::zoomIn() {
    mImageView->setPixelScaleFactor(window_commands::zoomedIn(mImageView->pixelScaleFactor()));
}
void EditingWindow::zoomOut() {
    mImageView->setPixelScaleFactor(window_commands::zoomedOut(mImageView->pixelScaleFactor()));
}
void EditingWindow::zoomImageToFit() { mImageView->setScaleFactorToFit(); }
void EditingWindow::zoomImageTo(double factor) { mImageView->setPixelScaleFactor(factor); }

void EditingWindow::rotateCW() {
    // With no code returned the orientation and the view stay as they are.
    if (auto code = window_commands::rotatedClockwise(document_->getOrientation())) {
        document_->orientationChanged(*code);
        // updatedImage is called directly with a note naming this document, so its check passes
        // and the view redraws without waiting for an engine notification.
        updatedImage(platform::Notification{"UpdatedImage", document_.get(), {}});
    }
}

void EditingWindow::rotateCCW() {
    if (auto code = window_commands::rotatedCounterClockwise(document_->getOrientation())) {
        document_->orientationChanged(*code);
        updatedImage(platform::Notification{"UpdatedImage", document_.get(), {}});
    }
}

void EditingWindow::cropRectChanged(const QRectF& rect) {
    document_->cropRectChanged(platform::Rect{rect.x(), rect.y(), rect.width(), rect.height()});
}

// All -1 clears the crop in both the document and the view, and the cursor then goes back to mode
// 0.
void EditingWindow::resetCropArea() {
    document_->cropRectChanged(platform::Rect{-1, -1, -1, -1});
    mImageView->setCropRect(QRectF(-1, -1, -1, -1));
    setCursorMode(0);
}

// Keeps the mode, the view's tracking and the segmented control in step, then emits
// cursorModeChanged for any listener.
void EditingWindow::setCursorMode(uint64_t mode) {
    cursorMode_ = mode;
    mImageView->setCursorTrackingMode(mode);
    cursorModeControl_->setSelectedSegment(int(mode));
    Q_EMIT cursorModeChanged(int(mode));
}

// Example: tag 2 zooms to 3 times, and tags outside 0 to 4 do nothing.
void EditingWindow::segmentedZoomSetClick(int tag) {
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
    // The mode goes back to 0 first, so the eyedropper takes a single click each time it is
    // chosen. The white balance is then set from that point.
    setCursorMode(0);
    document_->setWBFromPoint(imagePoint.x(), imagePoint.y());
}

void EditingWindow::regionOfInterestChanged(const TileRegion&) {
    platform::logMessage("%s Unhandled ROI change", __func__);
}

void EditingWindow::resetControl(const QWidget* control) {
    // The control's object name is mapped to a setting key. A name with no key gives an empty
    // string and leaves the document unchanged.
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
            // Shift turns an arrow step into a page step. PageUp and PageDown step a page with or
            // without Shift.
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
            // The key is consumed only when stepField changed the value; otherwise the field
            // handles it as usual.
            if (command != StepCommand::Other && stepField(field, command)) return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

bool EditingWindow::stepField(QLineEdit* field, StepCommand command) {
    const std::string key = window_commands::parameterID(field->objectName().toStdString());
    const auto range = controlRangeForKey(key);
    // A field with no known range is not stepped.
    if (!range) return false;
    // A setting without a value steps from 0.
    const double current = document_->valueForKey(key).value_or(platform::Value(0.0)).doubleValue();
    const auto stepped = window_commands::steppedValue(current, range->minimum, range->maximum, command);
    // With no stepped value, the key is left to the field.
    if (!stepped) return false;
    setViaControlBindings(key, *stepped);
    return true;
}

void EditingWindow::pixelTick() {
    // Busy while the view is drawing or the engine has started and has not yet delivered an image.
    // spinner_ turns this into start, stop or nothing.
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
    if (location != pixelLocation) {
        pixelLocation = location;
        if (location.x() >= 0) {
            text = QString::fromStdString(document_->pixelValueString(location.x(), location.y()));
            // Setting zoomFactor to -1 makes the zoom text show again as soon as the pointer
            // leaves the image, even at an unchanged zoom.
            zoomFactor = -1;
        }
    }
    if (pixelLocation.x() < 0) {
        const double factor = mImageView->pixelScaleFactor();
        // With no pixel under the pointer the line shows the zoom, but only above 0.01 and only
        // when it changed. Going from 1.0 to 2.0 rewrites the text once, and later ticks at 2.0
        // leave it alone.
        if (factor > 0.01 && factor != zoomFactor) {
            zoomFactor = factor;
            text = QString::fromStdString(window_commands::zoomText(factor));
        }
    }
    // The label is set only when something changed, so the timer does not rewrite it every 30 ms.
    if (text) mPixelValues->setText(*text);
}

QString EditingWindow::probeText() const { return mPixelValues->text(); }

bool EditingWindow::applyPreset(const platform::Dictionary& preset) {
    // A preset with a wrongly typed setting is refused with an alert, and nothing is written to
    // the document.
    if (auto wrong = app::wrongSettingType(preset)) {
        WindowChoosers::shared().alert(this, "The preset could not be applied",
                                       QString::fromStdString(wrong->failureReason));
        return false;
    }
    // Remembered so that the New Preset sheet starts from this preset's name and groups.
    currentPreset = preset;
    document_->addSettingValues(preset);
    return true;
}

bool EditingWindow::applyPresetNamed(const std::string& name) {
    auto preset = PresetManager::sharedPresetManager().presetNamed(name);
    return preset && applyPreset(*preset);
}

void EditingWindow::showNewPresetWindow() {
    QDialog sheet(this);
    sheet.setWindowModality(Qt::WindowModal);
    sheet.setWindowTitle("New Preset");
    auto* layout = new QVBoxLayout(&sheet);
    auto* name = new QLineEdit(&sheet);
    name->setObjectName("presetName");
    if (currentPreset) {
        auto it = currentPreset->find("displayName");
        if (it != currentPreset->end() && it->second.string())
            name->setText(QString::fromStdString(*it->second.string()));
    }
    auto* nameRow = new QFormLayout;
    nameRow->addRow("Preset name:", name);
    layout->addLayout(nameRow);
    auto* grid = new QGridLayout;
    std::vector<QCheckBox*> boxes;
    const auto& groups = presetGroups();
    for (size_t n = 0; n < groups.size(); ++n) {
        auto* box = new QCheckBox(groups[n].title, &sheet);
        // Without a current preset every group starts checked. With one, a group is checked when
        // the preset holds any of its keys.
        bool on = true;
        if (currentPreset) {
            on = false;
            for (const char* key : groups[n].keys)
                on = on || currentPreset->count(key);
        }
        box->setChecked(on);
        // Two columns: group n goes in row n / 2 and column n % 2, so group 5 lands in row 2,
        // column 1.
        grid->addWidget(box, int(n / 2), int(n % 2));
        boxes.push_back(box);
    }
    layout->addLayout(grid);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, &sheet);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::rejected, &sheet, &QDialog::reject);
    // Capturing by reference is valid because exec() below blocks until the sheet closes.
    connect(buttons, &QDialogButtonBox::accepted, &sheet, [&] {
        std::vector<bool> on;
        for (QCheckBox* box : boxes)
            on.push_back(box->isChecked());
        platform::Error error;
        if (saveNewPreset(name->text().toStdString(), on, &error)) {
            sheet.accept();
            return;
        }
        WindowChoosers::shared().alert(&sheet, QString::fromStdString(error.failureReason), QString());
        if (error.code != app::errors::EmptyPresetName) sheet.reject(); // an empty name keeps the sheet open
    });
    sheet.exec();
}

bool EditingWindow::saveNewPreset(const std::string& name, const std::vector<bool>& groupsOn,
                                  platform::Error* error) {
    if (name.empty()) return platform::fail(error, app::errors::Table.error(app::errors::EmptyPresetName));
    platform::Dictionary preset{{"displayName", platform::Value(name)}};
    const platform::Dictionary settings = document_->getSettingsDictionary();
    const auto& groups = presetGroups();
    // Only checked groups contribute, and keys missing from the document's settings are left out.
    // If groupsOn is shorter than the group list, the remaining groups count as unchecked.
    for (size_t n = 0; n < groups.size() && n < groupsOn.size(); ++n) {
        if (!groupsOn[n]) continue;
        for (const char* key : groups[n].keys)
            if (auto it = settings.find(key); it != settings.end()) preset[key] = it->second;
    }
    // The preset becomes the current one only after addPreset succeeds.
    if (!PresetManager::sharedPresetManager().addPreset(&preset, error)) return false;
    currentPreset = preset;
    return true;
}

void EditingWindow::exportAsSelected() {
    // A missing ExportFileType counts as selection 0.
    const int64_t selection =
        document_->valueForKey(app::keys::ExportFileType).value_or(platform::Value(0)).int64Value();
    exportAsType(std::string(window_commands::typeForExportSelection(selection)));
}

void EditingWindow::exportAsType(const std::string& type) {
    const platform::Rect crop = document_->getCropRect();
    const QString extension = QString::fromUtf8(window_commands::extensionForType(type).data());
    const QString proposed =
        QString::fromStdString(std::filesystem::path(document_->displayName()).stem().string());
    // The photo's own folder, not wherever the program was started from.
    std::filesystem::path folder;
    // Without a raw file the folder stays empty.
    if (const auto& raw = document_->rawFile()) folder = raw->parent_path();
    const auto url = WindowChoosers::shared().saveFile(this, folder, proposed, extension);
    // A cancelled chooser starts nothing.
    if (!url) return;
    startTask(*url, type, crop, QString::fromStdString(url->filename().string()));
}

void EditingWindow::extEditorUpdate() {
    const auto& proxy = document_->extEditorURL();
    if (!proxy) return;
    std::string extension = proxy->extension().string();
    // The leading dot is dropped, so "photo.tif" passes "tif".
    if (!extension.empty() && extension.front() == '.') extension.erase(0, 1);
    // The update is given an empty rect rather than the document's crop.
    startTask(*proxy, std::string(window_commands::typeForProxyExtension(extension)), platform::Rect{},
              QString::fromStdString(proxy->filename().string()));
}

void EditingWindow::startTask(const std::filesystem::path& url, const std::string& type,
                              const platform::Rect& crop, const QString& title) {
    // The sheet opens at 33 and stays until exportPresentError hides it.
    showProgressSheet(33, title);
    // Counts exports still running; exportPresentError decrements it as each one ends.
    ++exportsRunning_;
    QPointer<EditingWindow> self(this);
    // The task holds its own reference to the document, so the export can finish after the window
    // is gone. Only the report needs the window, which it reaches through the QPointer.
    std::shared_ptr<MyDocument> document = document_;
    QueueEngine::sharedQueueEngine().sharedQueue().async([self, document, url, type, crop] {
        platform::Error error;
        const bool ok = document->exportToURL(url, type, crop, false, &error);
        std::optional<platform::Error> failure;
        if (!ok) failure = error;
        // The outcome is sent back to the main thread, and a window deleted in the meantime gets
        // no report.
        platform::MainQueue::shared().async([self, failure] {
            if (self) self->exportPresentError(failure);
        });
    });
}

void EditingWindow::showProgressSheet(int value, const QString& text) {
    // The sheet, its label and its bar are built once and reused for later exports.
    if (!progressSheet) {
        progressSheet = new QDialog(this);
        progressSheet->setWindowModality(Qt::WindowModal);
        progressSheet->setWindowOpacity(0.9);
        auto* layout = new QVBoxLayout(progressSheet);
        progressText = new QLabel(progressSheet);
        progressBar = new QProgressBar(progressSheet);
        progressBar->setRange(0, 100);
        layout->addWidget(progressText);
        layout->addWidget(progressBar);
    }
    progressBar->setValue(value);
    progressText->setText(text);
    progressSheet->show();
}

void EditingWindow::exportPresentError(std::optional<platform::Error> error) {
    --exportsRunning_;
    // The bar shows 90 just before the sheet hides.
    if (progressBar) progressBar->setValue(90);
    if (progressSheet) progressSheet->hide();
    if (!error) {
        // A success clears the last error.
        lastError_.clear();
        return;
    }
    lastError_ = QString::fromStdString(error->failureReason);
    WindowChoosers::shared().alert(this, "The export failed.", lastError_);
}

QString EditingWindow::pcdCurrentResolution() const {
    auto image = document_->outputImage();
    // Shows "n/a" until the document has an output image.
    if (!image) return "n/a";
    const platform::Size size = image->outputSize();
    const int level = window_commands::resolutionLevel(size.width, size.height);
    return QString::asprintf("%1.0f x %1.0f (%s)", size.width, size.height,
                             window_commands::resStringForInt(level).c_str());
}

QString EditingWindow::pcdResolutionDiagnostic() const {
    auto image = document_->outputImage();
    // Without an output image the level is taken as 2.
    int level = 2;
    if (image) {
        const platform::Size size = image->outputSize();
        level = window_commands::resolutionLevel(size.width, size.height);
    }
    const int selected = int(platform::UserDefaults::standard().integerForKey("ResolutionSelect"));
    std::optional<int64_t> ipe;
    // ipe and scanner stay empty when the camera parameters lack ipeStatus or the ICC profile has
    // no string description.
    if (auto parameters = document_->getCameraParameters())
        if (auto it = parameters->find("ipeStatus"); it != parameters->end()) ipe = it->second.int64Value();
    std::optional<std::string> scanner;
    if (auto icc = document_->valueForKey(app::keys::IccProfile); icc && icc->dictionary()) {
        auto it = icc->dictionary()->find("description");
        if (it != icc->dictionary()->end() && it->second.string()) scanner = *it->second.string();
    }
    return QString::fromStdString(window_commands::resolutionDiagnostic(level, selected, ipe, scanner));
}

bool EditingWindow::photoCdDocument() const {
    return window_commands::isPhotoCdFile(document_->displayName());
}

void EditingWindow::photoCDResolution() {
    // Other documents get no sheet; the button is also disabled for them.
    if (!photoCdDocument()) return;
    QDialog sheet(this);
    sheet.setWindowModality(Qt::WindowModal);
    auto* layout = new QVBoxLayout(&sheet);
    auto* current = new QLabel(pcdCurrentResolution(), &sheet);
    auto* diagnostic = new QLabel(pcdResolutionDiagnostic(), &sheet);
    diagnostic->setWordWrap(true);
    // The resolution the preferences ask for, from the same list.
    auto* selected = new QComboBox(&sheet);
    selected->setObjectName("ResolutionSelect");
    for (std::string_view name : app::pcdResolutionMenuList())
        selected->addItem(QString::fromUtf8(name.data(), qsizetype(name.size())));
    auto& defaults = platform::UserDefaults::standard();
    selected->setCurrentIndex(int(defaults.integerForKey(app::defaults::ResolutionSelect)));
    // Each choice is written to the defaults at once, and the diagnostic text is rebuilt.
    connect(selected, &QComboBox::activated, &sheet, [this, diagnostic, &defaults](int index) {
        defaults.setInteger(index, app::defaults::ResolutionSelect);
        diagnostic->setText(pcdResolutionDiagnostic());
    });
    auto* form = new QFormLayout;
    form->addRow("Resolution in Preferences", selected);
    layout->addWidget(current);
    layout->addLayout(form);
    layout->addWidget(diagnostic);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, &sheet);
    connect(buttons, &QDialogButtonBox::rejected, &sheet, &QDialog::reject);
    layout->addWidget(buttons);
    sheet.exec();
}
