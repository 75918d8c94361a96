/*
 * Reads lumivar's arguments into a LumivarCommandLine in one pass and supplies the fixed texts for
 * --help, --version and a start without a display. parse sorts each argument into the file list, a
 * flag or a path option, and keeps only the first error it meets. The caller then checks help,
 * version and error before it opens any file.
 */
#include "app/shell/LumivarCommandLine.h"

#ifndef LUMIVAR_VERSION
// A build that does not define LUMIVAR_VERSION still compiles, and versionText then reports the
// version as unknown.
#define LUMIVAR_VERSION "unknown"
#endif

LumivarCommandLine LumivarCommandLine::parse(const std::vector<std::string>& arguments) {
    LumivarCommandLine line;
    // Set by "--". From then on every argument is a file, even one that starts with a dash.
    bool onlyFiles = false;
    // The first error is kept, but the walk goes on: --help or --version further on still
    // answers.
    const auto fail = [&line](std::string error) {
        if (line.error.empty()) line.error = std::move(error);
    };
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // An empty argument, one with no leading dash, or a lone "-" is taken as a file name. For
        // example "-" lands in files, while "-x" goes on to the option checks and ends as an
        // unknown option.
        if (onlyFiles || argument.empty() || argument[0] != '-' || argument == "-") {
            line.files.emplace_back(argument);
            continue;
        }
        if (argument == "--") {
            onlyFiles = true;
        } else if (argument == "--help" || argument == "-h") {
            line.help = true;
        } else if (argument == "--version") {
            line.version = true;
        } else if (argument == "--automation" || argument == "--screenshots") {
            // The path must be the next argument and must not be empty. Otherwise the option is
            // reported and the loop moves on to that next argument, which is then read on its own.
            if (i + 1 == arguments.size() || arguments[i + 1].empty()) {
                fail(argument + " needs a path");
                continue;
            }
            auto& target = argument == "--automation" ? line.automation : line.screenshots;
            // Giving the option twice is reported, but the later path still replaces the earlier
            // one.
            if (target) fail(argument + " is given twice");
            // The pre-increment consumes the path, so it is not read again as a file or an option.
            target = std::filesystem::path(arguments[++i]);
        } else {
            // Qt's own options (-platform, -style...) are taken out before the second reading.
            fail("unknown option " + argument);
        }
    }
    return line;
}

const char* LumivarCommandLine::usage() {
    return "Usage: lumivar [--automation SCRIPT] [--screenshots FOLDER] [FILE...]\n"
           "  Opens each raw FILE in a window of its own.\n"
           "  --automation SCRIPT   runs the commands of SCRIPT, one a line, then quits;\n"
           "                        the exit status is 0 only when every line passed\n"
           "  --screenshots FOLDER  where the script's screenshots are written\n"
           "  -h, --help            shows this text\n"
           "  --version             shows the version\n";
}

const char* LumivarCommandLine::versionText() { return "lumivar (Lumivar) " LUMIVAR_VERSION "\n"; }

std::string LumivarCommandLine::noDisplayText(const std::string& display) {
    // For example, the display ":1" gives "...needs a display, and the display :1 does not answer;
    // ...".
    const std::string why = display.empty() ? "none is set" : "the display " + display + " does not answer";
    return "lumivar: needs a display, and " + why +
           "; lumivar-decode develops raw files on the command line (lumivar-decode --help)\n";
}
