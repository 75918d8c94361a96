// Every test program's main: the tests run in a home of their own, then the program ends with
// no worker of its queues still running, so that the leak check at exit meets only the main
// thread.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/ProcessThreads.h"
#include "tests/support/TempFolder.h"

namespace {

// HOME and the XDG folders of a fresh folder, for the program and whatever it starts: our
// own paths fall back on them without $LUMIVAR_HOME, and Qt keeps its file dialog's history
// and its runtime folder there. Nothing a test writes may land in the user's real home.
class ProgramHome {
  public:
    ProgramHome() {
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
            const std::filesystem::path folder = *home.folder ? folder_ / home.folder : folder_.path();
            std::filesystem::create_directories(folder);
            std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
            ::setenv(home.variable, folder.c_str(), 1);
        }
    }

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

    testsupport::TempFolder folder_; // removed with everything in it at the end
};

} // namespace

int main(int argc, char** argv) {
    const ProgramHome home;
    testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    platform::stopProcessThreads();
    return status;
}
