/*
 * Keeps a table window in step with the preset folder. loadTable reads the list from PresetManager
 * and rebuilds tableContents_ and the window's rows together, so row i on screen is
 * tableContents_[i]. A delete maps the selected rows back to presets and asks the manager to
 * remove each; the table then refreshes through the PresetsChanged observer, since
 * deleteDisplayedItem does not reload it. New Preset runs hooks set from outside, and its button
 * is rechecked when the hooks change and when the window is shown or activated.
 */
#include "app/presets/PresetWindowController.h"

#include <QEvent>
#include <QPushButton>
#include <QThread>

#include "app/common/AppIcon.h"
#include "app/common/ItemTableWindow.h"
#include "app/common/Keys.h"
#include "app/presets/PresetManager.h"

namespace {
PresetManager& manager() { return PresetManager::sharedPresetManager(); }
} // namespace

PresetWindowController::PresetWindowController(QObject* parent)
    : QObject(parent),
      window_(std::make_unique<ItemTableWindow>(QStringLiteral("Presets"), QStringLiteral("New Preset…"))) {
    window_->setObjectName(QStringLiteral("PresetWindow"));
    window_->importButton()->setObjectName(QStringLiteral("newPreset"));
    // makeNewPreset_ is empty until setNewPresetHooks runs; calling an empty std::function would
    // throw.
    connect(window_.get(), &ItemTableWindow::importRequested, this, [this] {
        if (makeNewPreset_) makeNewPreset_();
    });
    // Lets eventFilter see this window's Show and WindowActivate events.
    window_->installEventFilter(this);
    updateNewPresetButton();
    connect(window_.get(), &ItemTableWindow::deleteRequested, this, [this](std::vector<int> rows) {
        // Presets are copied out first because each removal can reload the table through the
        // notification, replacing tableContents_ and shifting the rows. Rows outside the current
        // table are dropped.
        std::vector<platform::Dictionary> chosen;
        for (int row : rows)
            if (row >= 0 && size_t(row) < tableContents_.size())
                chosen.push_back(tableContents_[size_t(row)].preset);
        for (const auto& preset : chosen)
            deleteDisplayedItem(preset);
    });
    // Fills the table once before the observer is added; later loads come only from notifications
    // or explicit calls.
    loadTable();
    // The callback captures this, so the token is removed in the destructor.
    observer_ = platform::NotificationCenter::defaultCenter().addObserver(
        platform::notification::PresetsChanged, nullptr,
        [this](const platform::Notification&) { presetsDidChange(); });
}

PresetWindowController::~PresetWindowController() {
    platform::NotificationCenter::defaultCenter().removeObserver(observer_);
}

QWidget* PresetWindowController::browserWindow() const { return window_.get(); }

void PresetWindowController::presetsDidChange() {
    // The batch export's worker may change presets too; the table lives on the GUI thread.
    if (QThread::currentThread() != thread())
        QMetaObject::invokeMethod(
            this, [this] { loadTable(); }, Qt::QueuedConnection);
    else
        loadTable();
}

void PresetWindowController::loadTable() {
    std::vector<Row> rows;
    std::vector<ItemTableWindow::Row> shown;
    // false leaves out the menu's prompt entry; the list is read from disk on each call.
    for (auto& preset : manager().presetList(false)) {
        const auto name = preset.find(std::string(app::keys::DisplayName));
        // A preset without a displayName is shown with an empty name.
        Row row{preset, name != preset.end() ? name->second.stringValue() : std::string(), kShortDescription,
                appui::lumivarIcon()};
        shown.push_back(
            {row.imagePreview, QString::fromStdString(row.name), QString::fromUtf8(kShortDescription)});
        rows.push_back(std::move(row));
    }
    tableContents_ = std::move(rows);
    window_->setRows(shown);
}

void PresetWindowController::showBrowser() {
    updateNewPresetButton();
    appui::bringToFront(window_.get());
}

void PresetWindowController::setNewPresetHooks(std::function<bool()> available, std::function<void()> make) {
    newPresetAvailable_ = std::move(available);
    makeNewPreset_ = std::move(make);
    updateNewPresetButton();
}

void PresetWindowController::updateNewPresetButton() {
    // Enabled only when both hooks are set and available() returns true; the order of the tests
    // means an empty newPresetAvailable_ is never called.
    window_->importButton()->setEnabled(makeNewPreset_ && newPresetAvailable_ && newPresetAvailable_());
}

bool PresetWindowController::eventFilter(QObject* watched, QEvent* event) {
    // Whether an image is shown may have changed while the window was behind.
    if (watched == window_.get() &&
        (event->type() == QEvent::WindowActivate || event->type() == QEvent::Show))
        updateNewPresetButton();
    // Returns the base result, so the window still receives every event.
    return QObject::eventFilter(watched, event);
}

void PresetWindowController::deleteDisplayedItem(const platform::Dictionary& preset) {
    platform::Error error;
    // Only a failure is shown, on the presets window; a success is reflected when the change
    // notification reloads the table.
    if (!manager().removePreset(&preset, &error)) presentError_(window_.get(), error);
}
