// User-default keys are written once, in settings/UserDefaultKeys.h: a quoted key anywhere
// else in the product is a second copy that can drift, and a drifted key reads the default
// silently. Tests are left out: they spell the stored names on purpose, to pin them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "settings/UserDefaultKeys.h"
#include "tests/settings/SourceLiterals.h"

namespace fs = std::filesystem;

namespace {

// Files that may spell keys out, each for its reason.
const std::map<std::string, std::string> kAllowed{
    {"settings/UserDefaultKeys.h", "the keys' one definition"},
    {"fuzz/make_parser_seeds.cpp", "a seed defaults file as stored"},
};

// The code of a line without its trailing comment (a comment may name a key to explain it).
std::string codeOf(const std::string& line) {
    bool quoted = false;
    for (size_t n = 0; n + 1 < line.size(); ++n) {
        if (line[n] == '\\' && quoted) {
            ++n;
            continue;
        }
        if (line[n] == '"') quoted = !quoted;
        if (!quoted && line[n] == '/' && line[n + 1] == '/') return line.substr(0, n);
    }
    return line;
}

// Each code line of the file holding a quoted key, as "line: text".
std::vector<std::string> quotedKeys(const fs::path& file) {
    std::vector<std::string> found;
    std::ifstream in(file);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        const std::string code = codeOf(line);
        for (std::string_view key : settings::defaults::All)
            if (code.find("\"" + std::string(key) + "\"") != std::string::npos) {
                found.push_back(std::to_string(number) + ": " + line);
                break;
            }
    }
    return found;
}

TEST(UserDefaultLiterals, CodeLeftOfACommentIsSeen) {
    EXPECT_EQ(codeOf(R"(f("a"); // "ResolutionSelect")"), R"(f("a"); )");
    EXPECT_EQ(codeOf(R"(f("http://x", "ResolutionSelect"))"), R"(f("http://x", "ResolutionSelect"))");
    EXPECT_EQ(codeOf(R"(f("\"//", "ResolutionSelect"))"), R"(f("\"//", "ResolutionSelect"))");
}

TEST(UserDefaultLiterals, EachKeyIsStoredUnderItsOwnName) {
    std::set<std::string_view> seen;
    for (std::string_view key : settings::defaults::All) {
        EXPECT_FALSE(key.empty());
        EXPECT_TRUE(seen.insert(key).second) << key << " is listed twice";
    }
}

TEST(UserDefaultLiterals, KeysAreSpelledOutOnlyInTheirHeader) {
    const fs::path root = LUMIVAR_SOURCE_DIR;
    sourceliterals::expectSpelledOnlyWhereAllowed(
        root, {root / "tests"}, kAllowed, quotedKeys,
        "name the key's constant (settings/UserDefaultKeys.h) instead");
}

} // namespace
