// Building the editing window: the sidebar of panes bound to the settings, the image view with
// its bar, the pop-ups filled from their managers and the window's actions.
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
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSlider>
#include <QSplitter>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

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

// Builds the window once. On the left are the image bar, the tiled image view and a status line
// holding the pixel probe and a render spinner; on the right are the histogram and a scrolling
// sidebar of panes. Pop-ups are filled from the preset, camera-profile and ICC managers. A
// SettingBinder then ties every control to the document's settings, and manager notifications
// refill the lists later. Sliders and fields get this window as their event filter for resets and
// key stepping. Last, shortcuts and delegates are installed, the saved frame is restored, and a 30
// ms timer starts polling pixelTick.
void EditingWindow::buildWindow() {
    setWindowTitle(QString::fromStdString(document_->displayName()));
    auto* central = new QWidget(this);
    auto* outer = new QHBoxLayout(central);
    outer->setContentsMargins(0, 0, 0, 0);
    splitView = new QSplitter(Qt::Horizontal, central);
    // Neither side can be collapsed to nothing by dragging the divider.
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
    // A large spinner takes the image's place while the image view is hidden; its animation starts
    // at the end of this method.
    openProgress = new ProgressSpinner(left);
    openProgress->setObjectName("openProgress");
    openProgress->setFixedSize(48, 48);
    leftLayout->addWidget(openProgress, 1, Qt::AlignCenter);
    auto* status = new QHBoxLayout;
    status->setContentsMargins(6, 2, 6, 2);
    mPixelValues = new QLabel("-", left);
    mPixelValues->setObjectName("pixelValues");
    // One line whatever it reads, so that the image above does not move with the text.
    mPixelValues->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    // The height is one line of the label's font plus 2 pixels, whatever text the probe shows.
    mPixelValues->setFixedHeight(mPixelValues->fontMetrics().height() + 2);
    mProgress = new ProgressSpinner(left);
    mProgress->setObjectName("renderProgress");
    mProgress->setFixedSize(16, 16);
    // The small spinner is hidden whenever pixelTick has stopped it.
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
    const bool cinematic = platform::UserDefaults::standard().boolForKey(app::defaults::EnableCinematic);
    // The cinematic option is read once, when the panes are made, so a later change of the default
    // applies only to windows opened afterwards.
    panes_ = std::make_unique<EditingPanes>(bgView, cinematic);
    sidebar_ = new EditingSidebar(bgView);
    sidebar_->setObjectName("sidebar");
    sidebar_->setSections(panes_->sections());
    // A preset, once applied, cannot be taken back: only a deliberate choice applies one.
    sidebar_->scrollPast(panes_->presetPopup);
    const QColor background = sidebar_->palette().color(QPalette::Base);
    sidebar_->setRowBackground(background);
    bgView->setBg(background);
    right->addWidget(sidebar_, 1);

    // The divider stays 120 points from either end, and never squeezes the image bar's buttons
    // or the panes' rows below what they need to be read.
    left->setMinimumWidth(std::max(120, left->minimumSizeHint().width()));
    // The widest pane sets the sidebar's minimum width. For example, a widest pane of 300, a
    // 1-pixel frame and a 15-pixel scroll bar give 300 + 2 + 15 = 317.
    int paneWidth = 0;
    for (const auto& section : panes_->sections())
        if (section.second) paneWidth = std::max(paneWidth, section.second->minimumSizeHint().width());
    const int sidebarFrame = 2 * sidebar_->frameWidth() + sidebar_->verticalScrollBar()->sizeHint().width();
    bgView->setMinimumWidth(std::max(120, paneWidth + sidebarFrame));
    splitView->addWidget(left);
    splitView->addWidget(bgView);
    splitView->setStretchFactor(0, 1);
    splitView->setStretchFactor(1, 0);
    // These are only starting widths; with stretch factors 1 and 0, later resizes go to the image
    // side.
    splitView->setSizes({900, 340});
    setCentralWidget(central);

    // Lists are filled before the binder exists and before it binds the tree. On this first call
    // binder_ is still empty, so fillPopups does no refresh yet.
    fillPopups();
    binder_ = new SettingBinder(settings_.get(), this);
    binder_->bindTree(bgView);
    observeListSources();

    // A double click on a pane's label resets the setting named by that label.
    for (LumivarClickTextField* label : panes_->labels)
        connect(label, &LumivarClickTextField::lablelDoubleClicked, this,
                [this](LumivarClickTextField* l) { resetControl(l); });
    // Through eventFilter, a double click on a slider resets its setting.
    for (QSlider* slider : panes_->sliders)
        slider->installEventFilter(this);
    // Through eventFilter, arrow and page keys step these fields.
    for (QLineEdit* field : panes_->fields)
        field->installEventFilter(this);

    // activated fires only on a user's choice, not on setCurrentIndex or a refill. Item 0, which
    // fillPopups selects, is never applied, and neither is any item whose data is not a
    // dictionary.
    connect(panes_->presetPopup, &QComboBox::activated, this, [this](int index) {
        const QVariant data = panes_->presetPopup->itemData(index);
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
    // The resolution button works only for Photo CD documents; for others, its tooltip says why it
    // is disabled.
    panes_->pcdResolutionButton->setEnabled(photoCdDocument());
    if (!photoCdDocument()) panes_->pcdResolutionButton->setToolTip("For Photo CD images only");
    // Update is enabled only when the document has an external editor URL, and that path is shown
    // in the proxy field.
    panes_->updateButton->setEnabled(document_->extEditorURL().has_value());
    if (const auto& proxy = document_->extEditorURL())
        panes_->proxyPath->setText(QString::fromStdString(proxy->string()));

    // The view reports tile events and eyedropper clicks back to this window, which is how
    // eyedropperWasClicked is reached.
    mImageView->setTileDelegate(this);
    mImageView->setEyeDropperDelegate(this);
    installActions();

    // Frame kept between sessions.
    if (auto frame = platform::UserDefaults::standard().stringForKey(kFrameKey))
        restoreGeometry(QByteArray::fromBase64(QByteArray::fromStdString(*frame)));
    else
        resize(1280, 860);

    pixelTimer = new QTimer(this);
    // Every 30 ms, which is about 33 ticks a second, pixelTick updates the spinner and the probe
    // line.
    pixelTimer->setInterval(30);
    connect(pixelTimer, &QTimer::timeout, this, [this] { pixelTick(); });
    pixelTimer->start();
    openProgress->startAnimation();
}

void EditingWindow::fillPopups() {
    {
        // The QSignalBlocker keeps clear and addItem from emitting index-change signals while the
        // list is rebuilt.
        auto* presets = panes_->presetPopup;
        const QSignalBlocker quiet(presets);
        presets->clear();
        for (const auto& preset : PresetManager::sharedPresetManager().presetListForMenu()) {
            auto it = preset.find("displayName");
            // A preset with no string displayName is listed as "?".
            const QString name = it != preset.end() && it->second.string()
                                     ? QString::fromStdString(*it->second.string())
                                     : QString("?");
            // The item holds the whole preset dictionary, which the activated handler reads back
            // and applies.
            presets->addItem(name, QVariant::fromValue(platform::Value(preset)));
        }
        presets->setCurrentIndex(0);
    }
    {
        // Each camera profile is stored in its serialized form so that the value can be bound to
        // the setting.
        auto* profiles = panes_->cameraProfilePopup;
        const QSignalBlocker quiet(profiles);
        profiles->clear();
        for (const auto& profile : CameraProfileManager::sharedCameraProfileManager().profileListForMenu())
            profiles->addItem(QString::fromStdString(profile->displayName()),
                              QVariant::fromValue(platform::Value(profile->objectSerializeForPList())));
    }
    {
        // The label is the ICC profile's description; the data is its serialized form.
        auto* icc = panes_->iccProfilePopup;
        const QSignalBlocker quiet(icc);
        icc->clear();
        for (const auto& profile : iccProfileManager::sharediccProfileManager().profileListForMenu())
            icc->addItem(QString::fromStdString(profile->description()),
                         QVariant::fromValue(platform::Value(profile->objectSerializeForPList())));
    }
    // The new lists show the document's choices again.
    if (binder_) {
        // Only the two profile keys are refreshed; the preset pop-up is not bound to a setting
        // key.
        binder_->refresh(std::string(app::keys::CameraProfile));
        binder_->refresh(std::string(app::keys::IccProfile));
    }
}

void EditingWindow::observeListSources() {
    // The QPointer and the closed flag keep a late notification from refilling the pop-ups of a
    // destroyed or closed window.
    QPointer<EditingWindow> self(this);
    const auto refill = [self] {
        if (self && !self->windowHasClosed_) self->fillPopups();
    };
    // The observer is posted to the main queue, and its token is kept in notifications_.
    notifications_.push_back(platform::NotificationCenter::defaultCenter().addObserver(
        platform::notification::PresetsChanged, nullptr,
        [refill](const platform::Notification&) { refill(); }, &platform::MainQueue::shared()));
    // The managers announce on the thread that changed them; the pop-ups live on this one.
    const auto afterChange = [refill](std::string_view, bool willChange) {
        // Only the after-change call, where willChange is false, causes a refill.
        if (!willChange) platform::MainQueue::shared().async(refill);
    };
    // The tokens are kept in cameraProfilesToken_ and iccProfilesToken_.
    cameraProfilesToken_ = CameraProfileManager::sharedCameraProfileManager().addObserver(afterChange);
    iccProfilesToken_ = ProfileManager::sharedManager().addObserver(afterChange);
}

void EditingWindow::installActions() {
    // Each shortcut is a window-wide QAction owned by this window, so it works while any of the
    // window's widgets has focus.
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
