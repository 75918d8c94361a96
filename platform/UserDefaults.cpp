/*
 * Keeps the process's preferences as a dictionary read lazily from a property-list file, layered
 * over defaults registered in memory, where a stored value wins over a registered one. Every
 * accessor takes lock_ and loads the file on first use. Each real change through setObject writes
 * the whole dictionary back at once. Changes to a key's effective value are collected under the
 * lock and posted as UserDefaultsDidChange notifications only after it is released; addObserver
 * filters those by key.
 */
#include "platform/UserDefaults.h"

#include "platform/DamagedFile.h"
#include "platform/Log.h"
#include "platform/Notifications.h"
#include "platform/Paths.h"
#include "platform/Plist.h"

namespace platform {

UserDefaults& UserDefaults::standard() {
    static auto* defaults = new UserDefaults(); // leaked, as the other process-wide services
    return *defaults;
}

void UserDefaults::resetStandardUserDefaults() { standard().reset(); }

UserDefaults::UserDefaults(std::filesystem::path file) : requestedFile_(std::move(file)) {}

// Pending changes are written before the state is dropped. The next access reloads from the file,
// and registered defaults must be registered again.
void UserDefaults::reset() {
    std::lock_guard<std::mutex> guard(lock_);
    if (loaded_ && unsaved_) saveLocked(nullptr);
    loaded_ = false;
    unsaved_ = false;
    stored_.clear();
    registered_.clear();
}

void UserDefaults::loadLocked() const {
    // loaded_ is set before reading, so a missing or unreadable file counts as empty and is not
    // read again until reset().
    if (loaded_) return;
    loaded_ = true;
    file_ = requestedFile_.empty() ? paths::config() / "Lumivar.plist" : requestedFile_;
    stored_.clear();
    if (!std::filesystem::exists(file_)) return;
    Value root;
    Error error;
    if (!readPlistFile(file_, root, &error) || !root.isDictionary()) {
        // Unreadable preferences must not block the program; the next change writes a new file,
        // so the damaged one goes aside first, told rather than written over.
        const std::string why = error.failureReason.empty() ? "it holds no dictionary" : error.failureReason;
        Error kept;
        if (!setDamagedFileAside(file_, "preferences", why, this, &kept))
            LV_LOG("%s Warning: ignoring the user defaults in %s: %s; %s", __PRETTY_FUNCTION__, file_.c_str(),
                   why.c_str(), kept.failureReason.c_str());
        return;
    }
    stored_ = std::move(*root.dictionary());
}

Value UserDefaults::effectiveLocked(const std::string& key) const {
    // A stored value hides the registered one; a key in neither gives a null Value.
    if (auto it = stored_.find(key); it != stored_.end()) return it->second;
    if (auto it = registered_.find(key); it != registered_.end()) return it->second;
    return Value();
}

bool UserDefaults::saveLocked(Error* error) {
    paths::ensure(file_.parent_path());
    Error failure;
    const bool wasUnsaved = unsaved_;
    // unsaved_ becomes the outcome of this very write, so one success clears any earlier failure.
    unsaved_ = !writePlistFile(file_, Value(stored_), &failure);
    if (!unsaved_) return true;
    LV_LOG("%s Error: could not write the user defaults: %s", __PRETTY_FUNCTION__,
           failure.failureReason.c_str());
    // Changes that will not outlive the program are told, once until a write succeeds again.
    if (!wasUnsaved)
        NotificationCenter::defaultCenter().post(
            notification::UserDefaultsNotSaved, this,
            {{"file", file_.string()}, {"reason", failure.failureReason}});
    return fail(error, std::move(failure));
}

// Called without lock_ held: observers may read the defaults back, and a re-entered std::mutex
// would deadlock. Each change gets its own notification; old or new is left out when null, meaning
// the key had or has no effective value.
void UserDefaults::announce(const std::vector<Change>& changes) {
    for (const auto& c : changes) {
        Dictionary info{{"key", c.key}};
        if (!c.oldValue.isNull()) info["old"] = c.oldValue;
        if (!c.newValue.isNull()) info["new"] = c.newValue;
        NotificationCenter::defaultCenter().post(notification::UserDefaultsDidChange, this, std::move(info));
    }
}

void UserDefaults::registerDefaults(const Dictionary& defaults) {
    std::vector<Change> changes;
    {
        std::lock_guard<std::mutex> guard(lock_);
        loadLocked();
        for (const auto& [key, value] : defaults) {
            Value before = effectiveLocked(key);
            // A null value withdraws the registration. Only a change in the effective value is
            // announced: registering a default for a key the file already stores changes nothing
            // visible, so nothing is posted.
            if (value.isNull())
                registered_.erase(key);
            else
                registered_[key] = value;
            Value after = effectiveLocked(key);
            if (!(before == after)) changes.push_back({key, std::move(before), std::move(after)});
        }
    }
    announce(changes);
}

void UserDefaults::setObject(Value value, std::string_view key) {
    std::string k(key);
    std::vector<Change> changes;
    {
        std::lock_guard<std::mutex> guard(lock_);
        loadLocked();
        auto it = stored_.find(k);
        // Removing a key that is not stored, or storing an equal value, returns here with nothing
        // written or announced.
        bool same = value.isNull() ? it == stored_.end() : (it != stored_.end() && it->second == value);
        if (same) return;
        Value before = effectiveLocked(k);
        if (value.isNull())
            stored_.erase(it);
        else
            stored_[k] = std::move(value);
        // A failed write is not returned to the caller; it leaves unsaved_ set for synchronize to
        // retry.
        saveLocked(nullptr);
        // Read after the change, so removing a stored value that has a registered default
        // announces that default as the new value.
        Value after = effectiveLocked(k);
        if (!(before == after)) changes.push_back({k, std::move(before), std::move(after)});
    }
    announce(changes);
}

bool UserDefaults::synchronize(Error* error) {
    std::lock_guard<std::mutex> guard(lock_);
    loadLocked();
    // Writes only when an earlier write failed; with nothing pending it returns true without
    // touching the file.
    return !unsaved_ || saveLocked(error);
}

Value UserDefaults::objectForKey(std::string_view key) const {
    std::lock_guard<std::mutex> guard(lock_);
    loadLocked();
    return effectiveLocked(std::string(key));
}

std::optional<std::string> UserDefaults::stringForKey(std::string_view key) const {
    Value v = objectForKey(key);
    // Numbers are accepted and returned in their string form; any other kind gives nullopt.
    if (v.isString() || v.isNumber()) return v.stringValue();
    return std::nullopt;
}

bool UserDefaults::boolForKey(std::string_view key) const { return objectForKey(key).boolValue(); }

int64_t UserDefaults::integerForKey(std::string_view key) const { return objectForKey(key).int64Value(); }

double UserDefaults::doubleForKey(std::string_view key) const { return objectForKey(key).doubleValue(); }

std::optional<Dictionary> UserDefaults::dictionaryForKey(std::string_view key) const {
    Value v = objectForKey(key);
    if (auto* d = v.dictionary()) return std::move(*d);
    return std::nullopt;
}

std::optional<Array> UserDefaults::arrayForKey(std::string_view key) const {
    Value v = objectForKey(key);
    if (auto* a = v.array()) return std::move(*a);
    return std::nullopt;
}

ObserverToken UserDefaults::addObserver(std::string_view key, Observer observer) {
    auto callback = [key = std::string(key), observer = std::move(observer)](const Notification& n) {
        // The callback sees every UserDefaultsDidChange from this object and ignores other keys; a
        // missing old or new entry reaches the observer as a null Value.
        const Value* changed = n.userInfo.count("key") ? &n.userInfo.at("key") : nullptr;
        if (!changed || changed->stringValue() != key) return;
        auto value = [&](const char* name) { return n.userInfo.count(name) ? n.userInfo.at(name) : Value(); };
        observer(value("old"), value("new"));
    };
    return NotificationCenter::defaultCenter().addObserver(notification::UserDefaultsDidChange, this,
                                                           std::move(callback));
}

void UserDefaults::removeObserver(ObserverToken token) {
    NotificationCenter::defaultCenter().removeObserver(token);
}

} // namespace platform
