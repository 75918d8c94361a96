/*
 * Resolves and creates the application-support folders, and adds small text and error helpers.
 * ensureSupportFolder makes the parent first, then the folder itself, each through makeFolder.
 * makeFolder treats an existing directory as success and tolerates the folder appearing between
 * its checks.
 */
#include "app/common/AppFiles.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <system_error>

#include "platform/Clock.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/Notifications.h"
#include "platform/Paths.h"

namespace fs = std::filesystem;

namespace app {
namespace {

// True when the path is a directory afterwards. `created` is set only when this call made it; when
// create_directories returns false, the final is_directory decides.
bool makeFolder(const fs::path& folder, std::error_code& ec, bool* created) {
    if (fs::is_directory(folder, ec)) return true;
    if (fs::create_directories(folder, ec)) {
        if (created) *created = true;
        return true;
    }
    return fs::is_directory(folder); // made by someone else meanwhile
}

} // namespace

fs::path supportFolderPath(std::string_view name) { return platform::paths::applicationSupport() / name; }

std::optional<fs::path> ensureSupportFolder(const fs::path& folder, bool* created) {
    if (created) *created = false;
    std::error_code ec;
    // The parent is checked first so that its failure is logged on its own. `created` is not
    // passed here, so only the named folder's creation is reported.
    if (!makeFolder(folder.parent_path(), ec, nullptr)) {
        LV_LOG("Could not access Library directory\n%s", ec.message().c_str());
        return std::nullopt;
    }
    if (!makeFolder(folder, ec, created)) {
        LV_LOG("Could not create directory %s\n%s", folder.c_str(), ec.message().c_str());
        return std::nullopt;
    }
    return folder;
}

std::string lowercase(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    return lower;
}

std::string lowercaseExtension(const fs::path& path) {
    std::string ext = path.extension().string();
    // Drops the leading dot: "IMG.CR2" gives "cr2", and a name without an extension gives "".
    if (!ext.empty()) ext.erase(0, 1);
    return lowercase(ext);
}

platform::Error posixError(int err, const std::string& what) {
    return {std::string(platform::kPosixErrorDomain), err, what + ": " + std::strerror(err)};
}

} // namespace app
