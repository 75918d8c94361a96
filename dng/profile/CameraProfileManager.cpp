/*
 * Manages the profile folder on disk and a token-keyed registry of change observers.
 * profileDirectory resolves the folder and creates it on every call, and profileList scans it
 * afresh each time. addProfile and removeProfile wrap their file operation in announce(true) and
 * announce(false), so observers hear both calls even when the operation fails or is skipped.
 * Failures from std::filesystem are turned into platform errors in the POSIX domain.
 */
#include "dng/profile/CameraProfileManager.h"

#include <algorithm>
#include <cctype>
#include <system_error>

#include "platform/Log.h"
#include "platform/Paths.h"

namespace fs = std::filesystem;

namespace {

// The message is the system text, then ": ", then the path, so the caller sees which file failed.
platform::Error fileError(const std::error_code& ec, const fs::path& path) {
    return platform::Error{std::string(platform::kPosixErrorDomain), ec.value(),
                           ec.message() + ": " + path.string()};
}

// Lower-cases the extension byte by byte, so "a.DCP" and "a.Dcp" both match; the cast to unsigned
// char keeps std::tolower defined for bytes above 127.
bool isProfileFile(const fs::path& path) {
    std::string ext = path.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext == ".dcp";
}

} // namespace

CameraProfileManager& CameraProfileManager::sharedCameraProfileManager() {
    // Constructed once on the first call, even when several threads make that first call together.
    static CameraProfileManager* shared = new CameraProfileManager(); // never freed
    return *shared;
}

std::optional<fs::path> CameraProfileManager::profileDirectory() {
    // Not cached: the application-support folder follows $LUMIVAR_HOME.
    fs::path folder = platform::paths::applicationSupport() / "Profiles";
    std::error_code ec;
    if (fs::is_directory(folder, ec)) return folder;
    // create_directories also returns false when the folder appeared in the meantime; the second
    // is_directory check accepts that case.
    if (!fs::create_directories(folder, ec) && !fs::is_directory(folder)) {
        LV_LOG("Could not create directory %s\n%s", folder.c_str(), ec.message().c_str());
        return std::nullopt;
    }
    return folder;
}

CameraProfileManager::ProfileList CameraProfileManager::profileList(bool withAutomatic) {
    ProfileList list;
    if (withAutomatic) list.push_back(DNGCameraProfileAbstract::createAsAutoProfile());
    auto folder = profileDirectory();
    if (!folder) return list;
    std::error_code ec;
    // With an error_code, a folder that cannot be opened gives an empty range instead of a throw,
    // so the list then holds only the automatic profile, if it was asked for.
    for (const auto& entry : fs::directory_iterator(*folder, ec)) {
        if (!isProfileFile(entry.path())) continue;
        // Files that fail to parse are skipped without a message.
        if (auto profile = DNGCameraProfileAbstract::createFromFile(entry.path())) list.push_back(profile);
    }
    return list;
}

void CameraProfileManager::addProfile(const fs::path& file, platform::Error* error) {
    announce(true);
    auto folder = profileDirectory();
    if (folder && !file.empty()) {
        std::error_code ec;
        // copy_options::none makes an existing file of the same name an error, so a profile
        // already in the folder is not overwritten.
        fs::copy_file(file, *folder / file.filename(), fs::copy_options::none, ec);
        if (ec && error) *error = fileError(ec, file);
    }
    announce(false);
}

void CameraProfileManager::removeProfile(const DNGCameraProfileAbstract* profile, platform::Error* error) {
    announce(true);
    if (profile && profile->profileURL()) {
        std::error_code ec;
        // remove returns false with no error when nothing was there; that case is mapped to "no
        // such file", so the caller still hears of it.
        if (!fs::remove(*profile->profileURL(), ec) && !ec)
            ec = std::make_error_code(std::errc::no_such_file_or_directory);
        if (ec && error) *error = fileError(ec, *profile->profileURL());
    }
    announce(false);
}

int CameraProfileManager::addObserver(ChangeObserver observer) {
    std::scoped_lock lock(observersLock_);
    observers_[nextToken_] = std::move(observer);
    // Tokens start at 1 and only grow, so a removed observer's number is not handed out again.
    return nextToken_++;
}

void CameraProfileManager::removeObserver(int token) {
    std::scoped_lock lock(observersLock_);
    observers_.erase(token);
}

void CameraProfileManager::announce(bool willChange) {
    std::map<int, ChangeObserver> observers;
    {
        std::scoped_lock lock(observersLock_);
        // Observers are called on a copy, outside the lock, so an observer may add or remove
        // observers without deadlocking. One removed during the loop may still be called this
        // once.
        observers = observers_;
    }
    for (auto& [token, observer] : observers)
        observer(kProfileListKey, willChange);
}
