/*
 * Holds one image document's settings and ties them to a rendering engine and the windows that
 * show it. Settings live in imageParameters_ beside imageDefaults_, both guarded by settingsLock_,
 * which also guards the engine pointer and window list. Each store notifies per-key observers
 * outside the lock, and filter keys, or observed keys once a window has been added, make
 * markAdjustedImageDirty invalidate the engine for the visible area. Engine callbacks arrive off
 * the main thread and hop to the main queue through a weak pointer. close runs once, saves the
 * settings to the catalog when the document was shown, and drops the engine and windows.
 */
#include "app/document/MyDocument.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <system_error>

#include "app/catalog/MultiDataStore.h"
#include "app/common/AlertPresenter.h"
#include "app/common/AppFiles.h"
#include "app/common/Keys.h"
#include "app/common/SettingTypes.h"
#include "app/presets/PresetManager.h"
#include "color/ColorSyncProfileWrap.h"
#include "color/WhiteBalance.h"
#include "dng/profile/DNGCameraProfileAbstract.h"
#include "export/ExifBlock.h"
#include "photocd/PcdLevels.h"
#include "pipeline/RawCombineTiledEngine.h"
#include "platform/Log.h"
#include "platform/MainQueue.h"
#include "platform/Notifications.h"
#include "platform/UserDefaults.h"
#include "raw/wrapper/rawWrapper.h"

namespace fs = std::filesystem;
using platform::Dictionary;
using platform::Error;
using platform::Value;

namespace {

// Only keys with the current or legacy settings prefix pass through valueForKey, setValue and
// addObserver.
bool isSettingsKey(std::string_view key) {
    return key.starts_with(app::keys::SettingsPrefix) || key.starts_with(app::keys::LegacySettingsPrefix);
}

bool isObservedKey(std::string_view key) {
    return std::find(MyDocument::kObservedKeys.begin(), MyDocument::kObservedKeys.end(), key) !=
           MyDocument::kObservedKeys.end();
}

// Compares lowercased copies, so a temperature key spelled with other case still matches in
// addSettingValues.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return app::lowercase(a) == app::lowercase(b);
}

// A camera or ICC profile in its stored form: one value, never merged key by key.
bool isProfileForm(const Value& value) {
    // Plain nested dictionaries lack the serialized-class key and are merged into the existing
    // entry instead.
    return value.isDictionary() && value.find(app::keys::SerializedClass) != nullptr;
}

} // namespace

// create builds the document under a shared_ptr, which weak_from_this in the engine callbacks and
// documentIsForDisplay needs.
std::shared_ptr<MyDocument> MyDocument::create() { return std::make_shared<MyDocument>(CreateKey{}); }

MyDocument::MyDocument(CreateKey) { fillDefaults(); }

MyDocument::~MyDocument() {
    // The engine keeps rendering a pass it started; it holds the document only weakly.
    if (displayEngine_) displayEngine_->setDelegate(nullptr);
}

void MyDocument::fillDefaults() {
    Dictionary d;
    // Settings whose default kind is None get no entry at all, so valueForKey reports them absent
    // until set.
    for (const settings::Setting* setting : settings::kAll) {
        const settings::Default& initial = setting->documentDefault;
        Value value;
        switch (initial.kind) {
        case settings::Default::Kind::None:
            continue;
        case settings::Default::Kind::Real:
            value = initial.value;
            break;
        case settings::Default::Kind::Integer:
            // Truncates toward zero: a stored default of 2.7 becomes the integer 2.
            value = int64_t(initial.value);
            break;
        case settings::Default::Kind::Boolean:
            // Any nonzero default reads as true.
            value = initial.value != 0;
            break;
        case settings::Default::Kind::AutomaticProfile:
            // Automatic profiles are stored in serialized form: the camera profile setting gets a
            // camera profile, every other such setting a ColorSync profile.
            value = *setting == settings::CameraProfile
                        ? DNGCameraProfileAbstract::createAsAutoProfile()->objectSerializeForPList()
                        : ColorSyncProfileWrap::createAsAutoProfile()->objectSerializeForPList();
            break;
        }
        d[std::string(setting->key)] = std::move(value);
    }

    // The dictionary is built before the lock is taken. Defaults and parameters start equal,
    // except that only the parameters get UseAsShotWB, which didFinishOnMain removes after a
    // finish without error.
    std::lock_guard guard(settingsLock_);
    imageDefaults_ = d;
    imageParameters_ = std::move(d);
    imageParameters_[std::string(app::keys::UseAsShotWB)] = true;
}

// --- Opening -------------------------------------------------------------------------------

std::optional<Value> MyDocument::valueForKey(std::string_view key) const {
    // Any metadata-prefixed key returns the wrapper's whole metadata, whatever follows the prefix;
    // with no engine, wrapper or metadata it returns nullopt.
    if (key.starts_with(app::keys::MetaDataPrefix)) {
        auto engine = displayEngine();
        auto wrapper = engine ? engine->rawFileWrapper() : nullptr;
        auto metaData = wrapper ? wrapper->metaData() : std::nullopt;
        if (!metaData) return std::nullopt;
        return Value(std::move(*metaData));
    }
    if (!isSettingsKey(key)) return std::nullopt;
    std::lock_guard guard(settingsLock_);
    auto it = imageParameters_.find(std::string(key));
    // A stored null counts as absent, as in settingPresent.
    if (it == imageParameters_.end() || it->second.isNull()) return std::nullopt;
    return it->second;
}

void MyDocument::setValue(std::optional<Value> value, std::string_view key) {
    // A missing or null value is logged but still passed on, stored as a null Value that
    // valueForKey then reports as absent.
    if (!value || value->isNull())
        LV_LOG("ERROR : NULL value in %s : %.*s\n", __PRETTY_FUNCTION__, int(key.size()), key.data());
    // Non-settings keys and metadata keys are ignored without a log.
    if (!isSettingsKey(key) || key.starts_with(app::keys::MetaDataPrefix)) return;
    setSetting(std::string(key), value ? std::move(*value) : Value());
}

void MyDocument::setSetting(const std::string& key, Value value) {
    store(key, std::move(value));
    // Observed keys only trigger re-rendering from the first addWindowController until close;
    // filter-prefixed keys always do.
    const bool observed = observingSettings_.load() && isObservedKey(key);
    if (key.starts_with(app::keys::FilterPrefix) || observed) markAdjustedImageDirty({key});
}

void MyDocument::store(const std::string& key, Value value) {
    {
        // The lock is released before observers run, so callbacks may read or set settings.
        std::lock_guard guard(settingsLock_);
        imageParameters_[key] = std::move(value);
    }
    notifyObservers(key);
}

void MyDocument::removeSetting(std::string_view key) {
    {
        std::lock_guard guard(settingsLock_);
        // Removing an absent key notifies nobody.
        if (imageParameters_.erase(std::string(key)) == 0) return;
    }
    notifyObservers(std::string(key));
}

platform::ObserverToken MyDocument::addObserver(std::string_view keyPath, KeyObserver observer) {
    // A non-settings key path or an empty callback gets a default token, and nothing is
    // registered.
    if (!isSettingsKey(keyPath) || !observer) return {};
    std::lock_guard guard(observersLock_);
    // Ids grow from nextObserver_ under observersLock_, so each token names one registration;
    // removing an unknown or default token erases nothing.
    const uint64_t id = nextObserver_++;
    observers_.emplace(id, Observer{std::string(keyPath), std::move(observer)});
    return platform::ObserverToken{id};
}

void MyDocument::removeObserver(platform::ObserverToken token) {
    std::lock_guard guard(observersLock_);
    observers_.erase(token.id);
}

void MyDocument::notifyObservers(const std::string& key) {
    // Callbacks are copied out and called after the lock is released, so an observer may add or
    // remove observers without deadlocking; one removed meanwhile may still get this call.
    std::vector<KeyObserver> callbacks;
    {
        std::lock_guard guard(observersLock_);
        for (const auto& [id, o] : observers_)
            if (o.keyPath == key) callbacks.push_back(o.callback);
    }
    for (const auto& callback : callbacks)
        callback(key);
}

bool MyDocument::settingPresent(std::string_view key) const {
    std::lock_guard guard(settingsLock_);
    auto it = imageParameters_.find(std::string(key));
    return it != imageParameters_.end() && !it->second.isNull();
}

Dictionary MyDocument::getSettingsDictionary() const {
    std::lock_guard guard(settingsLock_);
    return imageParameters_;
}

Dictionary MyDocument::getDefaultsDictionary() const {
    std::lock_guard guard(settingsLock_);
    return imageDefaults_;
}

std::shared_ptr<ThreadedImageEngine> MyDocument::displayEngine() const {
    std::lock_guard guard(settingsLock_);
    return displayEngine_;
}

std::shared_ptr<ImageWrapper> MyDocument::wrapper() const {
    auto engine = displayEngine();
    return engine ? engine->rawFileWrapper() : nullptr;
}

std::optional<Dictionary> MyDocument::getCameraParameters() {
    auto engine = displayEngine();
    return engine ? engine->cameraParameters() : std::nullopt;
}

std::shared_ptr<TiledEngine> MyDocument::originalImage() {
    auto engine = displayEngine();
    return engine ? engine->demosaicedImage() : nullptr;
}

// The adjusted image is the engine's output image.
std::shared_ptr<TiledEngine> MyDocument::adjustedImage() { return outputImage(); }

std::shared_ptr<TiledEngine> MyDocument::outputImage() {
    auto engine = displayEngine();
    return engine ? engine->outputImage() : nullptr;
}

// --- Re-rendering --------------------------------------------------------------------------

void MyDocument::invalidateEngine(ThreadedImageEngine& engine,
                                  const std::optional<std::vector<std::string>>& keys,
                                  const Dictionary& parameters, const platform::Rect& area) {
    // documentIsForDisplay passes nullopt keys and a null area; markAdjustedImageDirty passes the
    // changed keys and the visible area.
    engine.invalidateImageStage(keys, parameters, area);
}

void MyDocument::markAdjustedImageDirty(const std::vector<std::string>& keys) {
    // Stays null when no window reports a valid area; a window returning a rectangle at x = -1
    // before it shows anything is skipped.
    platform::Rect area = platform::Rect::null();
    for (const auto& window : windowControllers()) {
        const platform::Rect r = window->activeTiledRect();
        if (r.isNull() || r.x < 0 || r.y < 0 || r.width < 0 || r.height < 0) continue;
        area = r; // the last window with a valid area wins; areas are not joined
    }
    auto engine = displayEngine();
    if (!engine) return;
    // The engine gets a fresh snapshot of every setting, not just the changed keys.
    invalidateEngine(*engine, keys, getSettingsDictionary(), area);
}

// Keys without a default are left untouched; otherwise the default is stored, observers hear, and
// the engine re-renders regardless of observingSettings_.
void MyDocument::setToDefault(std::string_view key) {
    std::optional<Value> value;
    {
        std::lock_guard guard(settingsLock_);
        auto it = imageDefaults_.find(std::string(key));
        if (it != imageDefaults_.end()) value = it->second;
    }
    if (!value) return;
    store(std::string(key), std::move(*value));
    markAdjustedImageDirty({std::string(key)});
}

void MyDocument::addSettingValues(const std::optional<Dictionary>& values) {
    if (!values) return;
    std::vector<std::string> changed;
    for (const auto& [key, value] : *values) {
        // Metadata keys are read from the image, so incoming values for them are dropped.
        if (key.starts_with(app::keys::MetaDataPrefix)) continue;
        // Plain nested dictionaries are merged key by key into an existing dictionary entry, or
        // replace an absent or non-dictionary entry; they notify observers but are not added to
        // changed, so they do not invalidate the engine.
        if (value.isDictionary() && !isProfileForm(value)) {
            {
                std::lock_guard guard(settingsLock_);
                Value& existing = imageParameters_[key];
                if (Dictionary* into = existing.dictionary())
                    for (const auto& [k, v] : *value.dictionary())
                        (*into)[k] = v;
                else
                    existing = value;
            }
            notifyObservers(key);
            continue;
        }
        store(key, value);
        changed.push_back(key);
        // An explicit temperature overrides the as-shot request, so UseAsShotWB is dropped.
        if (equalsIgnoringCase(key, app::keys::InputTemperature)) removeSetting(app::keys::UseAsShotWB);
    }
    // One invalidation covers all changed non-dictionary keys.
    if (!changed.empty()) markAdjustedImageDirty(changed);
}

// --- White balance -------------------------------------------------------------------------

void MyDocument::documentIsForDisplay(bool forDisplay) {
    auto engine = displayEngine();
    // Only a document shown on screen becomes the engine's delegate, held weakly, followed by a
    // full invalidation with nullopt keys and a null area.
    if (!forDisplay || !engine) return;
    engine->setDelegate(std::weak_ptr<ThreadedImageEngineDelegate>(weak_from_this()));
    engine->configureRenderingSpaceForType(std::nullopt, false);
    invalidateEngine(*engine, std::nullopt, getSettingsDictionary(), platform::Rect::null());
}

void MyDocument::addWindowController(std::shared_ptr<DocumentWindow> window) {
    if (!window) return;
    // From now on observed keys re-render when set; close turns this off again.
    observingSettings_ = true;
    std::lock_guard guard(settingsLock_);
    windows_.push_back(std::move(window));
}

void MyDocument::removeWindowController(const std::shared_ptr<DocumentWindow>& window) {
    std::lock_guard guard(settingsLock_);
    std::erase(windows_, window);
}

std::vector<std::shared_ptr<DocumentWindow>> MyDocument::windowControllers() const {
    std::lock_guard guard(settingsLock_);
    return windows_;
}

void MyDocument::close() {
    // exchange makes close run once; later calls return at once.
    if (closed_.exchange(true)) return;
    auto engine = displayEngine();
    // Only a document that was shown and kept its images stores its settings.
    if (engine && engine->hasDelegate() && settingPresent(app::keys::UUID)) {
        MultiDataStore& stores = MultiDataStore::sharedMultiDataStore();
        // The entry is the serialized snapshot of all settings; a missing catalog store or a
        // failed addItem is logged and shown to the user with the file name, or the display name
        // without a raw file.
        const Dictionary entry = stores.serializeToPList(getSettingsDictionary());
        Error error;
        auto catalog = stores.dataStoreForStore(kCatalogStoreName);
        if (!catalog || !catalog->addItem(&entry, &error)) {
            LV_LOG("%s Error: could not store the catalog entry: %s", __PRETTY_FUNCTION__,
                   error.failureReason.c_str());
            // The edits are lost at the next opening: the photographer is told now.
            const std::string name = rawFile_ ? rawFile_->filename().string() : displayName_;
            AlertPresenter::shared().presentError(
                app::errors::Table.error(app::errors::CatalogNotStored, {name, error.failureReason}),
                nullptr);
        }
    }
    // Stops re-rendering on setting changes and detaches as delegate before the engine pointer is
    // dropped, so the engine no longer calls this document.
    observingSettings_ = false;
    if (engine) engine->setDelegate(nullptr);
    std::lock_guard guard(settingsLock_);
    displayEngine_.reset();
    windows_.clear();
}

// --- Engine callbacks ----------------------------------------------------------------------

bool MyDocument::wrapperReportsError(std::optional<Error>* error) const {
    // With a null error pointer the caller only learns whether the wrapper reported one; no engine
    // or wrapper counts as no error.
    auto source = wrapper();
    auto reported = source ? source->error() : std::nullopt;
    if (error) *error = reported;
    return reported.has_value();
}

void MyDocument::CIImageEngineDidStart(ThreadedImageEngine&) {
    // Posted on the main queue; a destroyed or closed document posts nothing.
    platform::MainQueue::shared().async([weak = weak_from_this()] {
        auto self = weak.lock();
        if (!self || self->closed_) return;
        platform::NotificationCenter::defaultCenter().post(platform::notification::EngineDidStart,
                                                           self.get());
    });
}

void MyDocument::CIImageEngineNewMetaData(ThreadedImageEngine&) {
    // The defaults belong to the main thread, where resetting a key reads them.
    platform::MainQueue::shared().async([weak = weak_from_this()] {
        auto self = weak.lock();
        if (!self) return;
        auto colour = self->wbFromMetaData();
        // Without white balance from the metadata, the defaults keep their filled-in values.
        if (!colour) return;
        std::lock_guard guard(self->settingsLock_);
        // Replacing the temperature and tint defaults makes setToDefault later restore the
        // metadata's white balance.
        self->imageDefaults_[std::string(app::keys::InputTemperature)] = colour->fTemperature();
        self->imageDefaults_[std::string(app::keys::InputTint)] = colour->fTint();
    });
}

void MyDocument::CIImageEngineDidFinish(ThreadedImageEngine&) {
    platform::MainQueue::shared().async([weak = weak_from_this()] {
        // The weak pointer skips a destroyed document; didFinishOnMain itself checks closed_.
        if (auto self = weak.lock()) self->didFinishOnMain();
    });
}

void MyDocument::didFinishOnMain() {
    if (closed_) return;
    std::optional<Error> error;
    if (wrapperReportsError(&error)) {
        LV_LOG("%s Error: %s", __PRETTY_FUNCTION__, error->failureReason.c_str());
        // errorPresented_ keeps repeated finishes from showing the alert and closing the windows
        // more than once.
        if (errorPresented_) return;
        errorPresented_ = true;
        AlertPresenter::shared().presentError(*error, this);
        for (const auto& window : windowControllers())
            window->closeWindow();
        return;
    }
    // Settings already present are kept; only a missing temperature or scene-referred flag is
    // filled in.
    if (!settingPresent(app::keys::InputTemperature)) setWBAsShot();
    if (!settingPresent(app::keys::SceneReferred)) {
        auto source = wrapper();
        // Scene-referred unless the wrapper reports output-referred data; with no wrapper it is
        // set to scene-referred.
        setSceneReferred(!(source && source->isOutputReferred()));
    }
    // Removed after every finish without error, so the as-shot request lasts at most until the
    // first one.
    removeSetting(app::keys::UseAsShotWB);
    platform::NotificationCenter::defaultCenter().post(platform::notification::NewProcessedImage, this);
}

void MyDocument::CIImageEngineDidUpdateActiveArea(ThreadedImageEngine&) {
    platform::MainQueue::shared().async([weak = weak_from_this()] {
        auto self = weak.lock();
        // An image whose wrapper reports an error posts no update.
        if (!self || self->closed_ || self->wrapperReportsError()) return;
        platform::NotificationCenter::defaultCenter().post(platform::notification::UpdatedImage, self.get());
    });
}
