/*
 * Keeps presets as plist files named after their PresetUUID, in a support folder that is created,
 * and filled with seeded presets, the first time it is needed. The mutex lock_ guards folder_ and
 * presetList_, and methods ending in Locked expect it to be held. Every list request rereads the
 * folder. Changes go through announcedChange, which tells observers before and after the work,
 * runs the work under the lock, then posts PresetsChanged. Observers live in their own map, with
 * their own lock and integer tokens.
 */
#include "app/presets/PresetManager.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "app/catalog/MultiDataStore.h"
#include "app/common/AppFiles.h"
#include "app/common/Keys.h"
#include "app/common/Uuid.h"
#include "app/presets/PresetSeeds.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/Notifications.h"
#include "platform/Plist.h"

namespace fs = std::filesystem;
using platform::Error;
using platform::Value;

namespace {

// An identity names a file in the preset folder: one that reaches elsewhere ("../x", "a/b")
// came from a hand-edited or hostile file and is never used as a name.
bool isUsableIdentity(const std::string& id) {
    // For example, "abc" is accepted, while "..", "../x" and "a/b" are refused.
    return !id.empty() && id != "." && id != ".." && id.find('/') == std::string::npos &&
           id.find('\0') == std::string::npos;
}

std::optional<std::string> usableIdentity(const PresetManager::Preset& preset) {
    auto id = PresetManager::profileUUID(preset);
    if (id && isUsableIdentity(*id)) return id;
    return std::nullopt;
}

fs::path presetFile(const fs::path& folder, const std::string& id) { return folder / (id + ".plist"); }

// A file that cannot be parsed, or holds no dictionary, is set aside so that the
// photographer hears of it once; one that cannot be read at all (permissions) is only skipped.
std::optional<PresetManager::Preset> readPreset(const fs::path& file, const void* manager) {
    Value parsed;
    Error error;
    // A POSIX-domain failure, such as denied permission, is only logged; any other parse failure
    // sets the file aside.
    if (!platform::readPlistFile(file, parsed, &error)) {
        if (error.domain == platform::kPosixErrorDomain)
            LV_LOG("PresetManager: %s", error.failureReason.c_str());
        else
            app::setDamagedFileAside(file, "preset", error.failureReason, manager);
        return std::nullopt;
    }
    if (!parsed.dictionary()) {
        app::setDamagedFileAside(file, "preset", "it holds no dictionary", manager);
        return std::nullopt;
    }
    return MultiDataStore::sharedMultiDataStore().deserializeFromPList(*parsed.dictionary());
}

} // namespace

PresetManager& PresetManager::sharedPresetManager() {
    static PresetManager* shared = new PresetManager(); // never freed
    return *shared;
}

std::optional<fs::path> PresetManager::presetDirectory() {
    std::scoped_lock guard(lock_);
    return presetDirectoryLocked();
}

void PresetManager::forgetPresetDirectory() {
    std::scoped_lock guard(lock_);
    // Clearing folder_ makes the next presetDirectoryLocked compute the path again.
    folder_.reset();
    presetList_.clear();
}

std::optional<fs::path> PresetManager::presetDirectoryLocked() {
    // The path is computed once, but the folder is ensured on every call. Seeding happens only
    // when this call created it, so a folder the user has emptied is not refilled.
    if (!folder_) folder_ = app::supportFolderPath("presets");
    bool created = false;
    auto folder = app::ensureSupportFolder(*folder_, &created);
    if (folder && created) seedLocked(*folder);
    return folder;
}

void PresetManager::seedLocked(const fs::path& folder) {
    for (Preset& preset : app::seededPresets()) {
        // Each seeded preset gets a fresh UUID, which also becomes its file name.
        preset[std::string(app::keys::PresetUUID)] = uuidString();
        Error error;
        // A preset that fails to write is logged and the rest are still written.
        if (!writeLocked(folder, preset, &error))
            LV_LOG("PresetManager::%s Could not write a preset: %s", __func__, error.failureReason.c_str());
    }
}

void PresetManager::iteratePresets() {
    std::scoped_lock guard(lock_);
    iterateLocked();
}

void PresetManager::iterateLocked() {
    // The list is cleared first, so a missing folder or a failed iteration (reported through ec)
    // leaves it empty. Non-plist and non-regular entries are skipped.
    presetList_.clear();
    auto folder = presetDirectoryLocked();
    if (!folder) return;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(*folder, ec)) {
        if (app::lowercaseExtension(entry.path()) != "plist" || !entry.is_regular_file(ec)) continue;
        if (auto preset = readPreset(entry.path(), this)) presetList_.push_back(std::move(*preset));
    }
}

PresetManager::PresetList PresetManager::presetList(bool forMenu) {
    std::scoped_lock guard(lock_);
    iterateLocked();
    PresetList list;
    // The menu form starts with an entry that holds only a DisplayName of kMenuPrompt, ahead of
    // the real presets.
    if (forMenu) list.push_back({{std::string(app::keys::DisplayName), kMenuPrompt}});
    list.insert(list.end(), presetList_.begin(), presetList_.end());
    return list;
}

std::optional<PresetManager::Preset> PresetManager::presetNamed(std::string_view name) {
    const Value wanted{name};
    // The folder is reread each time, and the first match in directory order wins.
    for (Preset& preset : presetList(false)) {
        auto it = preset.find(std::string(app::keys::DisplayName));
        if (it != preset.end() && it->second == wanted) return std::move(preset);
    }
    return std::nullopt;
}

std::optional<std::string> PresetManager::profileUUID(const Preset& preset) {
    auto it = preset.find(std::string(app::keys::PresetUUID));
    if (it == preset.end() || !it->second.string()) return std::nullopt;
    return *it->second.string();
}

bool PresetManager::addPreset(Preset* preset, Error* error) {
    // A null preset counts as success, but observers are still told before and after.
    return announcedChange([&] { return !preset || addLocked(*preset, error); });
}

bool PresetManager::addLocked(Preset& preset, Error* error) {
    auto folder = presetDirectoryLocked();
    if (!folder) return platform::fail(error, app::posixError(ENOENT, "The preset folder is not available"));
    iterateLocked();
    const std::string idKey(app::keys::PresetUUID);
    auto name = preset.find(std::string(app::keys::DisplayName));
    for (const Preset& existing : presetList_) {
        auto other = existing.find(std::string(app::keys::DisplayName));
        // If an existing preset has the same display name and a usable identity, its identity is
        // taken even when this preset has its own, so saving "Warm" twice rewrites one file.
        // Otherwise the preset keeps its own identity if usable, or gets a new UUID.
        if (name == preset.end() || other == existing.end() || other->second != name->second) continue;
        if (auto id = usableIdentity(existing)) {
            preset[idKey] = *id;
            break;
        }
    }
    if (!usableIdentity(preset)) preset[idKey] = uuidString();
    return writeLocked(*folder, preset, error);
}

bool PresetManager::writeLocked(const fs::path& folder, const Preset& preset, Error* error) {
    const platform::Dictionary stored = MultiDataStore::sharedMultiDataStore().serializeToPList(preset);
    // Dereferences usableIdentity without a check, so callers must first give the preset a usable
    // identity, as seedLocked and addLocked do.
    return platform::writePlistFile(presetFile(folder, *usableIdentity(preset)), Value(stored), error);
}

bool PresetManager::removePreset(const Preset* preset, Error* error) {
    return announcedChange([&] { return !preset || removeLocked(*preset, error); });
}

bool PresetManager::removeLocked(const Preset& preset, Error* error) {
    auto folder = presetDirectoryLocked();
    if (!folder) return platform::fail(error, app::posixError(ENOENT, "The preset folder is not available"));
    auto id = usableIdentity(preset);
    if (!id) return platform::fail(error, app::posixError(ENOENT, "The preset has no file"));
    const fs::path file = presetFile(*folder, *id);
    std::error_code ec;
    // fs::remove returns false for a file that did not exist, and that case is reported as ENOENT.
    if (!fs::remove(file, ec))
        return platform::fail(error,
                              app::posixError(ec ? ec.value() : ENOENT, "Could not remove " + file.string()));
    return true;
}

bool PresetManager::deleteAllPresets(Error* error) {
    return announcedChange([&] {
        // The folder is not ensured here, so it is neither created nor seeded before removal; the
        // next presetDirectoryLocked recreates and reseeds it.
        if (!folder_) folder_ = app::supportFolderPath("presets");
        presetList_.clear();
        std::error_code ec;
        fs::remove_all(*folder_, ec);
        return !ec ||
               platform::fail(error, app::posixError(ec.value(), "Could not remove " + folder_->string()));
    });
}

// The work runs under the lock; the announcements outside it, since an observer usually
// rereads the list.
bool PresetManager::announcedChange(const std::function<bool()>& work) {
    announce(true);
    bool ok = false;
    {
        std::scoped_lock guard(lock_);
        ok = work();
    }
    announce(false);
    notifyPresetsChanged();
    return ok;
}

void PresetManager::notifyPresetsChanged() {
    platform::NotificationCenter::defaultCenter().post(platform::notification::PresetsChanged, this);
}

std::string PresetManager::uuidString() { return app::uuidString(); }

int PresetManager::addObserver(ChangeObserver observer) {
    std::scoped_lock guard(observersLock_);
    observers_.emplace(nextToken_, std::move(observer));
    // Tokens count up from nextToken_ and are never reused, so removing a stale token cannot drop
    // another observer.
    return nextToken_++;
}

void PresetManager::removeObserver(int token) {
    std::scoped_lock guard(observersLock_);
    observers_.erase(token);
}

void PresetManager::announce(bool willChange) {
    // Observers are copied under the lock and called outside it, so an observer can add or remove
    // observers without deadlocking.
    std::vector<ChangeObserver> observers;
    {
        std::scoped_lock guard(observersLock_);
        for (const auto& [token, observer] : observers_)
            observers.push_back(observer);
    }
    for (const auto& observer : observers)
        observer(kPresetListKey, willChange);
}
