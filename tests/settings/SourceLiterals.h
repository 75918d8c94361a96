#pragma once
// The check behind the literal tests: names defined once in a header must not be spelled out
// in other source files, except in the listed files, each with its reason.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace sourceliterals {

namespace fs = std::filesystem;

// The lines of one file that spell a name out, as "line: text".
using Finder = std::function<std::vector<std::string>(const fs::path& file)>;

inline bool isBuildFolder(const fs::path& folder) { return fs::exists(folder / "CMakeCache.txt"); }

// Fails for each line `find` reports in a .cpp or .h file under `root`, outside hidden and
// build folders, `skipped` folders and the `allowed` files; and for an allowed file that no
// longer spells a name out.
inline void expectSpelledOnlyWhereAllowed(const fs::path& root, const std::set<fs::path>& skipped,
                                          const std::map<std::string, std::string>& allowed,
                                          const Finder& find, const std::string& hint) {
    ASSERT_TRUE(fs::is_directory(root / "settings"));
    std::set<std::string> allowedSeen;
    size_t files = 0;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const fs::path& path = it->path();
        if (it->is_directory()) {
            const std::string name = path.filename().string();
            if (name.starts_with(".") || isBuildFolder(path) || skipped.count(path))
                it.disable_recursion_pending();
            continue;
        }
        const std::string extension = path.extension().string();
        if (extension != ".cpp" && extension != ".h") continue;
        ++files;
        const std::string relative = path.lexically_relative(root).generic_string();
        const auto lines = find(path);
        if (lines.empty()) continue;
        if (allowed.count(relative)) {
            allowedSeen.insert(relative);
            continue;
        }
        for (const std::string& line : lines)
            ADD_FAILURE() << relative << ":" << line << "\n  " << hint;
    }
    EXPECT_GT(files, 500u) << "the scan missed the source tree";
    for (const auto& [file, reason] : allowed)
        EXPECT_TRUE(allowedSeen.count(file)) << file << " (" << reason << ") no longer spells a name out: "
                                             << "take it off the list";
}

} // namespace sourceliterals
