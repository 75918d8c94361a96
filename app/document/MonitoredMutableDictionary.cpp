/*
 * Keeps a string-keyed dictionary behind one mutex and broadcasts change notifications through a
 * notification centre. Every reader and writer holds theLock_ for its whole access. The posting
 * setters and the merge first write under the lock, then call doNotify, which snapshots the
 * name-to-object registrations under the lock and posts each one after releasing it. Every
 * registered name is posted with its object on each such change, whichever keys changed.
 */
#include "app/document/MonitoredMutableDictionary.h"

#include <algorithm>
#include <utility>

using platform::Value;

// With no centre given, the reference binds to the default centre; a passed centre must outlive
// this dictionary, since only a reference is kept.
MonitoredMutableDictionary::MonitoredMutableDictionary(platform::NotificationCenter* center)
    : center_(center ? *center : platform::NotificationCenter::defaultCenter()) {}

// Unlike setValue, a null value is stored as an entry rather than removing the key.
void MonitoredMutableDictionary::setObject(Value value, std::string_view key) {
    setObjectNoNotify(std::move(value), key);
    doNotify();
}

void MonitoredMutableDictionary::setObjectNoNotify(Value value, std::string_view key) {
    std::scoped_lock guard(theLock_);
    dictionary_[std::string(key)] = std::move(value);
}

void MonitoredMutableDictionary::setValue(Value value, std::string_view key) {
    store(std::move(value), key);
    doNotify();
}

void MonitoredMutableDictionary::setValueNoNotify(Value value, std::string_view key) {
    store(std::move(value), key);
}

// Shared by both key-value setters: a null value erases the key, so a later objectForKey returns
// nullopt; any other value inserts or overwrites.
void MonitoredMutableDictionary::store(Value value, std::string_view key) {
    std::scoped_lock guard(theLock_);
    if (value.isNull())
        dictionary_.erase(std::string(key));
    else
        dictionary_[std::string(key)] = std::move(value);
}

// Copies each pair over any existing entry under one lock, then posts once for the whole merge,
// not once per key; an empty dictionary still posts.
void MonitoredMutableDictionary::addEntriesFromDictionary(const platform::Dictionary& entries) {
    {
        std::scoped_lock guard(theLock_);
        for (const auto& [key, value] : entries)
            dictionary_[key] = value;
    }
    doNotify();
}

// Posts nothing, so observers never hear of removals.
void MonitoredMutableDictionary::removeObjectForKey(std::string_view key) {
    std::scoped_lock guard(theLock_);
    dictionary_.erase(std::string(key));
}

size_t MonitoredMutableDictionary::count() const {
    std::scoped_lock guard(theLock_);
    return dictionary_.size();
}

std::vector<std::string> MonitoredMutableDictionary::keyEnumerator() const {
    std::scoped_lock guard(theLock_);
    std::vector<std::string> keys;
    keys.reserve(dictionary_.size());
    for (const auto& entry : dictionary_)
        keys.push_back(entry.first);
    return keys;
}

// Returns a copy of the value; nullopt only when the key is absent, since setObject can store a
// null value under a key.
std::optional<Value> MonitoredMutableDictionary::objectForKey(std::string_view key) const {
    std::scoped_lock guard(theLock_);
    auto it = dictionary_.find(std::string(key));
    if (it == dictionary_.end()) return std::nullopt;
    return it->second;
}

void MonitoredMutableDictionary::addObserver(const void* object, std::string_view name) {
    std::scoped_lock guard(theLock_);
    // A second call with the same name replaces the object posted for it.
    notifications_[std::string(name)] = object;
}

void MonitoredMutableDictionary::removeObserver(std::string_view name) {
    std::scoped_lock guard(theLock_);
    if (auto it = notifications_.find(name); it != notifications_.end()) notifications_.erase(it);
}

platform::Dictionary MonitoredMutableDictionary::copy() const {
    std::scoped_lock guard(theLock_);
    return dictionary_;
}

std::string MonitoredMutableDictionary::descriptionWithLocale(int level) const {
    // Level 2 gives an eight-space indent and twelve-space entry lines; negative levels are
    // clamped to no indent. The indent is built before the lock is taken.
    const std::string indent(size_t(std::max(level, 0)) * 4, ' ');
    std::string text = indent + "{\n";
    std::scoped_lock guard(theLock_);
    for (const auto& [key, value] : dictionary_)
        text += indent + "    " + key + " = " + value.stringValue() + ";\n";
    return text + indent + "}";
}

void MonitoredMutableDictionary::doNotify() {
    // Copying the registrations under the lock and posting after release lets observers call back
    // into this dictionary without deadlocking on the non-recursive theLock_.
    std::map<std::string, const void*, std::less<>> notifications;
    {
        std::scoped_lock guard(theLock_);
        notifications = notifications_;
    }
    for (const auto& [name, object] : notifications)
        center_.post(name, object);
}
