#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/Paths.h"

namespace {

bool inside(const std::filesystem::path& path, const std::filesystem::path& folder) {
    const std::string p = path.lexically_normal().string(), f = folder.lexically_normal().string();
    return p.starts_with(f.ends_with('/') ? f : f + "/");
}

} // namespace

// The shared test main gives every test program a home of its own: a test that forgets its
// temporary $LUMIVAR_HOME (or a program it starts) still writes nowhere near the user's files.
TEST(Paths, WithoutLumivarHomeATestProgramKeepsToItsOwnTemporaryHome) {
    const char* lumivarHome = std::getenv("LUMIVAR_HOME");
    const std::string kept = lumivarHome ? lumivarHome : "";
    ::unsetenv("LUMIVAR_HOME");
    const char* home = std::getenv("HOME");
    ASSERT_NE(home, nullptr);
    EXPECT_TRUE(inside(home, std::filesystem::temp_directory_path())) << home;
    const passwd* account = ::getpwuid(::getuid());
    ASSERT_NE(account, nullptr);
    EXPECT_NE(std::filesystem::path(home), std::filesystem::path(account->pw_dir));
    for (const auto& folder : {platform::paths::applicationSupport(), platform::paths::config()})
        EXPECT_TRUE(inside(folder, home)) << folder;
    for (const char* variable : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
        ASSERT_NE(std::getenv(variable), nullptr) << variable;
        EXPECT_TRUE(inside(std::getenv(variable), home)) << variable;
    }
    if (lumivarHome) ::setenv("LUMIVAR_HOME", kept.c_str(), 1);
}
