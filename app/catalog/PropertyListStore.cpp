/*
 * Keeps one store's entries, a property-list array in a single file, cached in memory together
 * with a stamp of the file (size, modification time, inode, device). Every public method takes
 * lock_ and then calls the Locked helpers, which assume it is held. Each access re-stats the file
 * and re-reads it only when the stamp differs, so edits made elsewhere are picked up. Mutators
 * load, change cache_, then save and re-stamp; when a save fails, the cache is forgotten so the
 * next access reads the file again.
 */
#include "app/catalog/PropertyListStore.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <system_error>
#include <vector>

#include "app/common/AppFiles.h"
#include "app/common/Keys.h"
#include "platform/Log.h"
#include "platform/Plist.h"

namespace fs = std::filesystem;
using platform::Array;
using platform::Dictionary;
using platform::Error;
using platform::Value;

namespace {

// The entry exactly as the file will hold it (no nulls, dates in whole seconds), so the kept
// array never differs from what a fresh read would give. None when the entry could not be
// read back, which would make the whole file unreadable.
std::optional<Value> asStored(const Dictionary& item, Error* error) {
    Value back;
    // Round-trips the entry through the XML writer and reader, so the cache gets the same
    // normalised value a later read of the file would.
    if (platform::readXmlPlist(platform::writeXmlPlist(Value(item)), back, error)) return back;
    return std::nullopt;
}

Error noFolder() { return app::posixError(ENOENT, "The catalog folder is not available"); }

const Value* identityOf(const Dictionary& item) {
    auto it = item.find(std::string(app::keys::UUID));
    return it == item.end() ? nullptr : &it->second;
}

bool hasIdentity(const Value& entry, const Value* uuid) {
    const Value* own = entry.find(app::keys::UUID);
    // A null uuid matches nothing, so an item without a UUID removes no entry and updates none.
    return uuid && own && *own == *uuid;
}

void removeIdentity(Array& entries, const Value* uuid) {
    std::erase_if(entries, [&](const Value& e) { return hasIdentity(e, uuid); });
}

} // namespace

PropertyListStore::PropertyListStore(std::string storeName) : dataStoreName_(std::move(storeName)) {}

std::optional<fs::path> PropertyListStore::pathToCurrentCatalogDirectory() {
    std::scoped_lock guard(lock_);
    return folderLocked();
}

std::optional<fs::path> PropertyListStore::catalogFile() {
    std::scoped_lock guard(lock_);
    return catalogFileLocked();
}

std::optional<fs::path> PropertyListStore::folderLocked() {
    // The folder path is resolved once per store and kept; ensureSupportFolder still runs on every
    // call.
    if (!folder_) folder_ = app::supportFolderPath(dataStoreName_);
    return app::ensureSupportFolder(*folder_);
}

std::optional<fs::path> PropertyListStore::catalogFileLocked() {
    auto folder = folderLocked();
    if (!folder) return std::nullopt;
    // The file name is the store's name between a fixed prefix and ".plist".
    return *folder / ("Lumivar" + dataStoreName_ + ".plist");
}

std::optional<platform::Data> PropertyListStore::imageDataFile() {
    std::scoped_lock guard(lock_);
    auto file = catalogFileLocked();
    std::error_code ec;
    if (!file || !fs::is_regular_file(*file, ec)) return std::nullopt;
    std::ifstream in(*file, std::ios::binary);
    if (!in) return std::nullopt;
    // Returns the raw bytes and leaves the cache alone.
    return platform::Data(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::optional<Array> PropertyListStore::imageData() {
    std::scoped_lock guard(lock_);
    // A missing file reports nothing here, though the cache then holds an empty array. The array
    // returned is a copy.
    if (loadLocked(nullptr) != Load::Read) return std::nullopt;
    return *cache_.array();
}

bool PropertyListStore::saveImageData(const Array* array, Error* error) {
    if (!array) return platform::fail(error, app::posixError(EINVAL, "There is no catalog to write"));
    std::scoped_lock guard(lock_);
    forgetCacheLocked(); // read afresh: the array may hold what the file cannot
    auto file = catalogFileLocked();
    if (!file) return platform::fail(error, noFolder());
    return platform::writePlistFile(*file, Value(*array), error);
}

bool PropertyListStore::addItem(const Dictionary* item, Error* error) {
    if (!item) return platform::fail(error, app::posixError(EINVAL, "There is no entry to store"));
    // Normalised before the lock is taken; a failure here leaves the file and the cache untouched.
    auto stored = asStored(*item, error);
    if (!stored) return false;
    std::scoped_lock guard(lock_);
    // A missing file passes: cache_ is then an empty array, so the first add creates the file with
    // one entry.
    if (loadLocked(error) == Load::Unreadable) return false;
    Array& entries = *cache_.array();
    // Every earlier entry with the same UUID is removed, leaving just the new one for that UUID,
    // at the end.
    removeIdentity(entries, identityOf(*item));
    entries.push_back(std::move(*stored));
    return saveLocked(error);
}

std::optional<Dictionary> PropertyListStore::getItemForUUID(std::string_view uuid) {
    std::scoped_lock guard(lock_);
    if (loadLocked(nullptr) != Load::Read) return std::nullopt;
    const Value identity{uuid};
    for (const Value& entry : *cache_.array())
        if (hasIdentity(entry, &identity)) return *entry.dictionary();
    return std::nullopt;
}

bool PropertyListStore::removeItem(const Dictionary& item, Error* error) {
    std::scoped_lock guard(lock_);
    if (loadLocked(error) == Load::Unreadable) return false;
    removeIdentity(*cache_.array(), identityOf(item));
    return saveLocked(error);
}

bool PropertyListStore::updateItem(const Dictionary& item, Error* error) {
    const auto update = asStored(item, error);
    if (!update) return false;
    std::scoped_lock guard(lock_);
    if (loadLocked(error) == Load::Unreadable) return false;
    Array& entries = *cache_.array();
    const Value* uuid = identityOf(item);
    // Searches from the end, so the newest entry with the UUID is the one merged into. The
    // update's keys replace its keys, and other keys stay. Example: {UUID, a: 1, b: 2} updated
    // with {UUID, b: 3} becomes {UUID, a: 1, b: 3}, moved to the end.
    auto last =
        std::find_if(entries.rbegin(), entries.rend(), [&](const Value& e) { return hasIdentity(e, uuid); });
    if (last != entries.rend()) {
        Dictionary merged = *last->dictionary();
        for (const auto& [key, value] : *update->dictionary())
            merged[key] = value;
        removeIdentity(entries, uuid);
        entries.push_back(std::move(merged));
    }
    // The file is written even when no entry matched.
    return saveLocked(error);
}

bool PropertyListStore::deleteCurrentCatalog(Error* error) {
    std::scoped_lock guard(lock_);
    forgetCacheLocked();
    auto file = catalogFileLocked();
    if (!file) return platform::fail(error, noFolder());
    std::error_code ec;
    fs::remove(*file, ec);
    // A file that is already gone counts as deleted.
    if (ec && ec != std::errc::no_such_file_or_directory)
        return platform::fail(error, app::posixError(ec.value(), "Could not remove " + file->string()));
    return true;
}

PropertyListStore::Load PropertyListStore::loadLocked(Error* error) {
    auto file = catalogFileLocked();
    if (!file) return unreadableLocked(error, noFolder());
    int err = 0;
    auto stamp = stampOf(*file, &err);
    // An unchanged stamp means the cache still matches the file. The stamp is taken before
    // reading, so a write landing between stat and read only leaves an older stamp and causes
    // another read next time.
    if (stamp && stamp == stamp_) return Load::Read;
    forgetCacheLocked();
    // A missing file is not an error: the store is simply empty.
    if (!stamp && err == ENOENT) return missingLocked();
    if (!stamp) return unreadableLocked(error, app::posixError(err, "Could not read " + file->string()));
    Value parsed;
    Error readError;
    if (!platform::readPlistFile(*file, parsed, &readError)) {
        // A non-POSIX error means the file was read but could not be parsed, so it is set aside.
        // POSIX errors leave the file in place.
        if (readError.domain != platform::kPosixErrorDomain)
            return setAsideLocked(*file, readError.failureReason, error);
        if (readError.code == ENOENT) return missingLocked(); // removed meanwhile
        return unreadableLocked(error, readError);
    }
    if (!parsed.isArray()) return setAsideLocked(*file, "its top level is not an array", error);
    cache_ = std::move(parsed);
    stamp_ = stamp;
    return Load::Read;
}

PropertyListStore::Load PropertyListStore::missingLocked() {
    // An empty array lets mutators append. stamp_ stays unset, so the next access stats the file
    // and checks again.
    cache_ = Array{};
    return Load::Missing;
}

PropertyListStore::Load PropertyListStore::unreadableLocked(Error* error, Error why) {
    LV_LOG("PropertyListStore %s: %s", dataStoreName_.c_str(), why.failureReason.c_str());
    // Logged as well as reported, since some callers pass a null error.
    platform::fail(error, std::move(why));
    return Load::Unreadable;
}

// A damaged catalog keeps every earlier edit that can still be recovered by hand: it is
// renamed, never written over.
PropertyListStore::Load PropertyListStore::setAsideLocked(const fs::path& file, const std::string& reason,
                                                          Error* error) {
    Error why;
    if (!app::setDamagedFileAside(file, "catalog", reason, this, &why))
        return unreadableLocked(error, std::move(why));
    // Once the file is renamed, the store reads as empty and the next save starts a new file.
    return missingLocked();
}

bool PropertyListStore::saveLocked(Error* error) {
    auto file = catalogFileLocked();
    if (!file) {
        forgetCacheLocked();
        return platform::fail(error, noFolder());
    }
    if (!platform::writePlistFile(*file, cache_, error)) {
        forgetCacheLocked(); // the kept array holds what the file does not
        return false;
    }
    // Re-stamping after its own write keeps the next access from re-reading what the cache already
    // holds.
    stamp_ = stampOf(*file);
    return true;
}

void PropertyListStore::forgetCacheLocked() {
    // This is a null Value, not an array; only loading sets it back to an array.
    cache_ = Value();
    stamp_.reset();
}

std::optional<PropertyListStore::FileStamp> PropertyListStore::stampOf(const fs::path& file, int* err) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) {
        if (err) *err = errno;
        return std::nullopt;
    }
    // Modification time in nanoseconds: 12 s and 5 ns give 12000000005. Inode and device tell a
    // file replaced by rename apart even when size and time match.
    return FileStamp{uintmax_t(st.st_size), int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
                     st.st_ino, st.st_dev};
}
