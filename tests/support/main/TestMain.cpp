// Every test program's main: the tests run in a home of their own, then the program ends with
// no worker of its queues still running, so that the leak check at exit meets only the main
// thread.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

#include "platform/ProcessThreads.h"

namespace {

// HOME and the XDG folders of a fresh folder, for the program and whatever it starts: our
// own paths fall back on them without $LUMIVAR_HOME, and Qt keeps its file dialog's history
// and its runtime folder there. Nothing a test writes may land in the user's real home.
class ProgramHome {
  public:
    ProgramHome() {
        std::string pattern = (std::filesystem::temp_directory_path() / "lumivar-home-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed for the test home");
        path_ = pattern;
        keepDisplayReachable();
        const struct {
            const char* variable;
            const char* folder;
        } homes[] = {
            {"HOME", ""},
            {"XDG_DATA_HOME", ".local/share"},
            {"XDG_CONFIG_HOME", ".config"},
            {"XDG_CACHE_HOME", ".cache"},
            {"XDG_STATE_HOME", ".local/state"},
            // Qt wants it private to the user (0700), as mkdtemp makes it.
            {"XDG_RUNTIME_DIR", "runtime"},
        };
        for (const auto& home : homes) {
            const std::filesystem::path folder = *home.folder ? path_ / home.folder : path_;
            std::filesystem::create_directories(folder);
            std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
            ::setenv(home.variable, folder.c_str(), 1);
        }
    }
    ~ProgramHome() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ProgramHome(const ProgramHome&) = delete;
    ProgramHome& operator=(const ProgramHome&) = delete;

  private:
    // The display's key and socket are found through the real home and runtime folder:
    // named where they are, the GUI tests still reach a developer's own display.
    static void keepDisplayReachable() {
        const char* home = std::getenv("HOME");
        if (!std::getenv("XAUTHORITY") && home) {
            const std::filesystem::path key = std::filesystem::path(home) / ".Xauthority";
            if (std::filesystem::exists(key)) ::setenv("XAUTHORITY", key.c_str(), 1);
        }
        const char* wayland = std::getenv("WAYLAND_DISPLAY");
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        if (wayland && runtime && *wayland && *wayland != '/')
            ::setenv("WAYLAND_DISPLAY", (std::filesystem::path(runtime) / wayland).c_str(), 1);
    }

    std::filesystem::path path_;
};

} // namespace

int main(int argc, char** argv) {
    const ProgramHome home;
    testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    platform::stopProcessThreads();
    return status;
}
