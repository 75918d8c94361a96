/*
 * Keeps one PropertyListStore per name behind a mutex and converts settings dictionaries level by
 * level. Serialising drops nulls and recurses into untagged dictionaries; deserialising rebuilds
 * tagged profile forms through their classes. Both recurse with a depth counter, and dictionaries
 * below the configured level are copied unchanged.
 */
#include "app/catalog/MultiDataStore.h"

#include <optional>
#include <strings.h>

#include "app/common/Keys.h"
#include "color/ColorSyncProfileWrap.h"
#include "dng/profile/DNGCameraProfileAbstract.h"

namespace {

const std::string* serializedClass(const platform::Value& value) {
    const platform::Value* tag = value.find(app::keys::SerializedClass);
    return tag ? tag->string() : nullptr;
}

// The stored form of the profile a tagged dictionary names, as rebuilt now; none when the
// class is unknown or the profile cannot be had.
std::optional<platform::Dictionary> rebuiltForm(const std::string& className,
                                                const platform::Dictionary& form) {
    // Camera-profile class names are compared without regard to case; the ICC class name must
    // match exactly.
    if (strcasecmp(className.c_str(), DNGCameraProfileAbstract::kClassName) == 0)
        return DNGCameraProfileAbstract::createFromPList(form)->objectSerializeForPList();
    if (className == ColorSyncProfileWrap::kClassName) {
        if (auto profile = ColorSyncProfileWrap::createFromPList(form))
            return profile->objectSerializeForPList();
    }
    return std::nullopt;
}

} // namespace

MultiDataStore& MultiDataStore::sharedMultiDataStore() {
    // Function-local static initialisation is thread-safe, so concurrent first calls share one
    // instance.
    static MultiDataStore* shared = new MultiDataStore(); // never freed
    return *shared;
}

std::shared_ptr<PropertyListStore> MultiDataStore::dataStoreForStore(std::string_view name) {
    std::scoped_lock guard(lock_);
    // The transparent comparator lets the string_view look up without building a string. Holding
    // the lock keeps concurrent first requests from making two stores.
    auto it = dataStoreSet_.find(name);
    if (it == dataStoreSet_.end())
        it = dataStoreSet_.emplace(std::string(name), std::make_shared<PropertyListStore>(std::string(name)))
                 .first;
    return it->second;
}

void MultiDataStore::forgetStores() {
    std::scoped_lock guard(lock_);
    // Callers still holding a store keep it alive through their shared_ptr.
    dataStoreSet_.clear();
}

platform::Dictionary MultiDataStore::serializeToPList(const platform::Dictionary& settings) const {
    return serializeToPList(settings, depth_);
}

platform::Dictionary MultiDataStore::deserializeFromPList(const platform::Dictionary& stored) const {
    return deserializeFromPList(stored, depth_);
}

platform::Dictionary MultiDataStore::serializeToPList(const platform::Dictionary& settings, int depth) const {
    platform::Dictionary out;
    for (const auto& [key, value] : settings) {
        if (value.isNull()) continue; // a property list has no null: an absent value stays absent
        const platform::Dictionary* nested = value.dictionary();
        // Tagged profile forms are copied whole and never recursed into. Example with depth 2:
        // nulls are dropped from the given dictionary and the two levels under it, while a
        // dictionary three levels down is copied with its nulls.
        if (nested && depth >= 1 && !serializedClass(value))
            out.emplace(key, serializeToPList(*nested, depth - 1));
        else
            out.emplace(key, value);
    }
    return out;
}

platform::Dictionary MultiDataStore::deserializeFromPList(const platform::Dictionary& stored,
                                                          int depth) const {
    platform::Dictionary out;
    for (const auto& [key, value] : stored) {
        const platform::Dictionary* nested = value.dictionary();
        if (nested && nested->count(std::string(app::keys::SerializedClass))) {
            const std::string* className = serializedClass(value);
            // A tag that is not a string drops the key.
            if (!className) continue;
            if (auto form = rebuiltForm(*className, *nested)) out.emplace(key, std::move(*form));
        } else if (nested && depth > 0) {
            out.emplace(key, deserializeFromPList(*nested, depth - 1));
        } else {
            out.emplace(key, value);
        }
    }
    return out;
}
