/*
 * Finds the raw original behind an exported proxy file, and empties folders. extensionPriorities
 * ranks extensions, lower meaning preferred. searchDirectory walks a folder tree for files whose
 * stem matches a name and keeps the best-ranked one. rawFileForProxy searches the proxy's own stem
 * first, then a base name stripped of an edit suffix or a copy or version mark. Rank 99 is also
 * searchDirectory's starting best, so files ranked 99 are never chosen.
 */
#include "app/common/FileManagerOps.h"

#include <system_error>
#include <vector>

#include "app/common/AppFiles.h"
#include "app/common/AppTables.h"
#include "platform/Log.h"

namespace fs = std::filesystem;

namespace app {
namespace {

// Ranks for extensions outside the table (50), for TIFF (98) and for excluded types (99); raw
// formats rank 0 and DNG 1.
constexpr int64_t kUnknownPriority = 50;
constexpr int64_t kTiffPriority = 98;
constexpr int64_t kNeverChosen = 99;

// Case-insensitive, so "IMG_1-Edit" and "IMG_1.EDIT" both match.
bool hasEditSuffix(std::string_view name) {
    const std::string lower = lowercase(name);
    return lower.ends_with("-edit") || lower.ends_with(".edit");
}

int64_t priorityOf(const fs::path& file, const ExtensionPriorities& priorities) {
    auto it = priorities.find(lowercaseExtension(file));
    return it == priorities.end() ? kUnknownPriority : it->second;
}

// The text before a copy or version mark, scanning from the end: digits, optionally behind
// a "v", after a blank or "_"; or digits or other text after a "-".
std::optional<std::string> textBeforeMark(std::string_view name) {
    // Scanning from the end, the state is Digits after digits, Version after a v that precedes
    // digits, and Other after anything else. "IMG 2" reaches ' ' in Digits and gives "IMG",
    // "IMG_v3" reaches '_' in Version and gives "IMG", "IMG-copy" reaches '-' in Other and gives
    // "IMG", and "shot-" reaches '-' in Nothing and gives none.
    enum State { Nothing, Digits, Other, Version } state = Nothing;
    for (size_t i = name.size(); i-- > 0;) {
        const char c = name[i];
        if (c >= '0' && c <= '9') {
            // A digit to the left of letters ends the search, so "A1b" has no mark.
            if (state == Other || state == Version) return std::nullopt;
            state = Digits;
        } else if (c == 'v' || c == 'V') {
            state = state == Digits ? Version : Other;
        } else if (c == ' ' || c == '_' || c == '-') {
            const bool marked =
                c == '-' ? (state == Digits || state == Other) : (state == Digits || state == Version);
            // At least two characters must precede the separator: "ab_1" gives "ab", while "a_1"
            // gives none.
            if (!marked || i < 2) return std::nullopt;
            return std::string(name.substr(0, i));
        } else {
            state = Other;
        }
    }
    return std::nullopt;
}

void logMatch(std::string_view name, const fs::path& entry, int64_t priority, const fs::path& best,
              int64_t bestPriority) {
    LV_LOG("%s 1 : %.*s %s %lld", __PRETTY_FUNCTION__, int(name.size()), name.data(), entry.c_str(),
           (long long)priority);
    LV_LOG("%s 2 : %s %i", __PRETTY_FUNCTION__, best.c_str(), int(bestPriority));
}

// Children first, so a folder is empty when its turn comes; a link is an entry of its own.
void removeContents(const fs::path& folder) {
    std::error_code ec;
    std::vector<fs::path> entries;
    // Entries are gathered before any removal, so the listing never walks a folder while it
    // changes. A listing error is logged, and whatever was read is still removed.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        entries.push_back(it->path());
    if (ec) LV_LOG("cleanDirectory oops: %s: %s", folder.c_str(), ec.message().c_str());
    for (const fs::path& entry : entries) {
        std::error_code typeEc;
        // symlink_status does not follow links, so a link to a folder is removed as a link and its
        // target's contents are left alone.
        if (fs::symlink_status(entry, typeEc).type() == fs::file_type::directory) removeContents(entry);
        // fs::remove deletes a file or an empty folder; a failure is logged and the remaining
        // entries are still tried.
        if (!fs::remove(entry, ec))
            LV_LOG("cleanDirectory oops: %s: %s", entry.c_str(), ec.message().c_str());
    }
}

} // namespace

ExtensionPriorities extensionPriorities() {
    ExtensionPriorities table;
    for (std::string_view ext : rawExtensions())
        table.emplace(ext, 0);
    // Raw extensions first get 0, then DNG is set to 1, so a proprietary raw file beside a DNG of
    // the same name wins.
    table["dng"] = 1;
    for (const char* ext : {"tiff", "tif"})
        table[ext] = kTiffPriority;
    // Ranked 99, equal to searchDirectory's starting best, which only a strictly lower rank
    // replaces, so these files are never picked.
    for (const char* ext :
         {"jpeg", "jpg", "png", "bmp", "xml", "xmp", "bak", "cof", "cop", "cos", "txt", "db", "vg"})
        table[ext] = kNeverChosen;
    return table;
}

std::optional<std::string> parseToBaseName(std::string_view name) {
    // With an edit suffix, the whole name is kept so that the next step cuts the suffix; otherwise
    // a copy or version mark is stripped. "IMG_1-edit" gives "IMG_1", and "IMG_1 2" gives "IMG_1".
    std::optional<std::string> candidate = hasEditSuffix(name) ? std::string(name) : textBeforeMark(name);
    // 5 is the length of both "-edit" and ".edit".
    if (candidate && hasEditSuffix(*candidate)) candidate->resize(candidate->size() - 5);
    // "-edit" alone leaves nothing to look for.
    if (candidate && candidate->empty()) return std::nullopt;
    return candidate;
}

std::optional<fs::path> searchDirectory(const fs::path& folder, std::string_view name,
                                        const ExtensionPriorities& priorities, const fs::path& skip) {
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return std::nullopt;
    const std::string wanted = lowercase(name);
    std::optional<fs::path> best;
    // Only a strictly better rank replaces the best, and the walk stops early once a rank-0 file
    // is found.
    int64_t bestPriority = kNeverChosen;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
    for (; !ec && it != end && bestPriority > 0; it.increment(ec)) {
        const fs::path& entry = it->path();
        std::error_code typeEc;
        // A link to a folder counts as a folder, and the walk does not go into it.
        if (it->is_directory(typeEc)) {
            // Hidden folders are not entered; other folders are descended into by the iterator
            // itself.
            if (entry.filename().string().starts_with('.')) it.disable_recursion_pending();
            continue;
        }
        // Stems are compared case-insensitively; the extension plays no part here and only decides
        // the rank.
        if (lowercase(entry.stem().string()) != wanted) continue;
        // The proxy is excluded by file identity, so another path to the same file is skipped too;
        // if equivalent fails, the entry is kept.
        if (!skip.empty() && fs::equivalent(entry, skip, typeEc)) continue;
        const int64_t priority = priorityOf(entry, priorities);
        // On equal ranks the first file found is kept, so the order of the walk decides between
        // them.
        if (priority < bestPriority) {
            best = entry;
            bestPriority = priority;
        }
        logMatch(name, entry, priority, best.value_or(fs::path()), bestPriority);
    }
    if (ec) LV_LOG("%s %s: %s", __PRETTY_FUNCTION__, folder.c_str(), ec.message().c_str());
    return best;
}

std::optional<fs::path> rawFileForProxy(const fs::path& searchFolder, const fs::path& proxy,
                                        const ExtensionPriorities& priorities) {
    const std::string proxyName = proxy.stem().string();
    auto whole = searchDirectory(searchFolder, proxyName, priorities, proxy);
    // A whole-name match ranked better than TIFF (raw, DNG or unknown at 50) is taken at once. A
    // TIFF match still lets the base-name search look for something better.
    if (whole && priorityOf(*whole, priorities) < kTiffPriority) return whole;
    auto base = parseToBaseName(proxyName);
    auto parsed = base ? searchDirectory(searchFolder, *base, priorities, proxy) : std::nullopt;
    // The base-name result wins only when there was no whole-name match or when it is strictly
    // better ranked.
    if (parsed && (!whole || priorityOf(*parsed, priorities) < priorityOf(*whole, priorities))) return parsed;
    return whole;
}

void cleanDirectory(const fs::path& path) {
    std::error_code ec;
    // Only an existing directory is emptied; the folder itself remains.
    if (fs::is_directory(path, ec)) removeContents(path);
}

} // namespace app
