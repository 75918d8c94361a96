#pragma once
// The lumivar command line: lumivar [--automation FILE] [--screenshots DIR] [FILE...],
// or --help or --version alone.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

struct LumivarCommandLine {
    std::optional<std::filesystem::path> automation;
    std::optional<std::filesystem::path> screenshots;
    std::vector<std::filesystem::path> files;
    bool help = false;
    bool version = false;
    std::string error; // the first thing in the arguments that makes no sense

    static LumivarCommandLine parse(const std::vector<std::string>& arguments);
    static const char* usage();
    static const char* versionText();
    // The one line a start without a display prints, `display` naming the one that did not
    // answer (empty: none was named).
    static std::string noDisplayText(const std::string& display);
};
