// Opening a document: the location resolved to a raw file (a path, a file URI or an external
// editor's proxy), the decoder's wrapper and the stored settings.
#include "app/document/MyDocument.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <mutex>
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

// The path of a file:// URI; none when it names another host or does not decode to a path.
std::optional<std::string> pathOfFileURI(std::string_view uri) {
    std::string_view rest = uri.substr(5); // after "file:"
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        const size_t slash = rest.find('/');
        if (slash == std::string_view::npos) return std::nullopt;
        const std::string host = app::lowercase(rest.substr(0, slash));
        if (!host.empty() && host != "localhost") return std::nullopt;
        rest.remove_prefix(slash);
    }
    if (!rest.starts_with('/')) return std::nullopt;
    std::string path;
    for (size_t i = 0; i < rest.size(); ++i) {
        char c = rest[i];
        if (c == '?' || c == '#') break;
        if (c == '%') {
            const auto hex = [](char h) -> int {
                if (h >= '0' && h <= '9') return h - '0';
                if (h >= 'a' && h <= 'f') return h - 'a' + 10;
                if (h >= 'A' && h <= 'F') return h - 'A' + 10;
                return -1;
            };
            if (rest.size() - i < 3) return std::nullopt;
            const int hi = hex(rest[i + 1]), lo = hex(rest[i + 2]);
            if (hi < 0 || lo < 0) return std::nullopt;
            c = char(hi * 16 + lo);
            if (c == '\0') return std::nullopt;
            i += 2;
        }
        path.push_back(c);
    }
    return path;
}

// "scheme:" as URIs begin (RFC 3986), at least two letters so "C:" style names stay paths.
bool hasURIScheme(std::string_view text) {
    const size_t colon = text.find(':');
    if (colon == std::string_view::npos || colon < 2) return false;
    if (!std::isalpha(static_cast<unsigned char>(text[0]))) return false;
    return std::all_of(text.begin(), text.begin() + colon, [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
    });
}

bool isProxyExtension(const fs::path& file) {
    const std::string ext = app::lowercaseExtension(file);
    return ext == "jpg" || ext == "jpeg" || ext == "tif" || ext == "tiff";
}

// The file's path as its catalog entry is keyed: "./" and doubled slashes taken out, so that
// the same file typed in a terminal and picked in the browser is one entry. ".." is left to
// the file system, since after a symbolic link it leads elsewhere than the text says.
fs::path keyPath(const fs::path& absolute) {
    const bool climbs =
        std::any_of(absolute.begin(), absolute.end(), [](const fs::path& part) { return part == ".."; });
    std::error_code ec;
    if (climbs)
        if (fs::path real = fs::weakly_canonical(absolute, ec); !ec) return real;
    return absolute.lexically_normal();
}

// Every new photo opens without the photographer's "Default" until it is mended: said once for
// each reason, on the main thread (a batch reads its documents on a worker).
void tellDefaultNotApplied(const Error& why) {
    static std::mutex lock;
    static std::string told;
    {
        std::lock_guard guard(lock);
        if (told == why.failureReason) return;
        told = why.failureReason;
    }
    platform::MainQueue::shared().async([why] { AlertPresenter::shared().presentError(why, nullptr); });
}

} // namespace

std::shared_ptr<ImageWrapper> MyDocument::createWrapper(const fs::path& rawFile) {
    return std::make_shared<rawWrapper>(rawFile, rawFile.string(), false);
}

// Photo CD files get no decoder; one too short to hold an image says so rather than blame memory.
Error MyDocument::noDecoderError(const fs::path& file) {
    std::error_code ec;
    const uintmax_t size = fs::file_size(file, ec);
    if (ec || app::lowercaseExtension(file) != "pcd" || size >= photocd::kMinimumPackSize)
        return app::errors::Table.error(app::errors::NoDecoder);
    return app::errors::Table.withReason(
        app::errors::NoDecoder,
        platform::formatReason(app::errors::PhotoCdTooSmallText,
                               {std::to_string(size), std::to_string(photocd::kMinimumPackSize)}));
}

std::optional<fs::path> MyDocument::resolveLocation(const std::string& location, Error* error) {
    std::error_code ec;
    if (location.starts_with("file:")) {
        auto path = pathOfFileURI(location);
        if (!path) {
            platform::fail(error, app::errors::Table.error(app::errors::NoPathInformation));
            return std::nullopt;
        }
        return keyPath(fs::path(*path));
    }
    if (location.empty() || (hasURIScheme(location) && !fs::exists(location, ec))) {
        platform::fail(error, app::errors::Table.error(app::errors::NotAFileLocation));
        return std::nullopt;
    }
    fs::path path = fs::absolute(location, ec);
    if (ec) {
        platform::fail(error, app::errors::Table.error(app::errors::NoPathInformation));
        return std::nullopt;
    }
    return keyPath(path);
}

bool MyDocument::read(const std::string& location, Error* error) {
    LV_LOG("%s - %s file open: %s", lumivarSoftwareName().c_str(), __PRETTY_FUNCTION__, location.c_str());
    std::optional<fs::path> path = resolveLocation(location, error);
    if (!path) return false;
    if (isProxyExtension(*path)) {
        path = rawFileForProxy(*path, error);
        if (!path) return false;
    } else {
        extEditorURL_.reset();
    }
    std::error_code ec;
    if (fs::is_directory(*path, ec))
        return platform::fail(error, app::errors::Table.error(app::errors::IsDirectory));

    rawFile_ = *path;
    setSetting(std::string(app::keys::UUID), path->string());
    std::shared_ptr<ImageWrapper> wrapper;
    if (app::lowercaseExtension(*path) != "pcd") wrapper = createWrapper(*path);

    std::shared_ptr<ThreadedImageEngine> earlier;
    {
        std::lock_guard guard(settingsLock_);
        earlier = std::move(displayEngine_);
    }
    if (earlier) earlier->setDelegate(nullptr);

    MultiDataStore& stores = MultiDataStore::sharedMultiDataStore();
    std::optional<Dictionary> stored;
    if (auto catalog = stores.dataStoreForStore(kCatalogStoreName))
        if (auto entry = catalog->getItemForUUID(path->string()))
            stored = stores.deserializeFromPList(*entry);
    if (!stored || stored->empty()) {
        stored = PresetManager::sharedPresetManager().presetNamed("Default");
        // A "Default" holding a value of the wrong kind is not applied; the file opens with the
        // program's own settings.
        if (auto wrong = stored ? app::wrongSettingType(*stored) : std::nullopt) {
            LV_LOG("%s", wrong->failureReason.c_str());
            tellDefaultNotApplied(*wrong);
            stored.reset();
        }
    }
    addSettingValues(stored);
    displayName_ = path->filename().string();

    if (!wrapper) return platform::fail(error, noDecoderError(*path));
    auto engine = ThreadedImageEngine::create(std::move(wrapper), false);
    // The engine develops with the photo's own settings from the start: a document that is
    // never shown (a batch's) would otherwise hand it only the keys a preset changes.
    engine->setImageParameters(getSettingsDictionary());
    std::lock_guard guard(settingsLock_);
    displayEngine_ = std::move(engine);
    return true;
}

std::optional<fs::path> MyDocument::rawFileForProxy(const fs::path& proxy, Error* error) {
    const std::string proxyName = proxy.stem().string();
    // The folder is a plain absolute path; anything else is no folder at all.
    const Value folder =
        platform::UserDefaults::standard().objectForKey(app::defaults::RawSearchDirectoryBookmark);
    secureBookmark_.reset();
    if (const std::string* text = folder.string(); text && fs::path(*text).is_absolute())
        secureBookmark_ = fs::path(*text);
    if (!secureBookmark_) {
        LV_LOG("%s Error: %s", __PRETTY_FUNCTION__,
               std::string(app::errors::NoRawSearchLocationText).c_str());
        platform::fail(error, app::errors::Table.error(app::errors::NoRawSearchLocation));
        return std::nullopt;
    }
    // A second read starts from a fresh table rather than failing.
    extArray_ = app::extensionPriorities();
    std::optional<fs::path> found = app::rawFileForProxy(*secureBookmark_, proxy, *extArray_);
    if (!found) {
        const std::string base = parseToBaseName(proxyName).value_or(proxyName);
        Error notFound =
            app::errors::Table.error(app::errors::RawFileNotFound, {base, secureBookmark_->string()});
        LV_LOG("%s Error: %s", __PRETTY_FUNCTION__, notFound.failureReason.c_str());
        platform::fail(error, std::move(notFound));
        return std::nullopt;
    }
    extEditorURL_ = proxy;
    LV_LOG("%s raw file found: %s", __PRETTY_FUNCTION__, found->c_str());
    return found;
}

// --- Key-value access ----------------------------------------------------------------------
