#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>

#include "app/shell/LumivarCommandLine.h"
#include "tests/support/TempHome.h"

TEST(LumivarCommandLine, OptionsAndFiles) {
    const auto line = LumivarCommandLine::parse(
        {"a.dng", "--automation", "run.txt", "--screenshots", "shots", "-", "--", "--automation"});
    EXPECT_TRUE(line.error.empty());
    EXPECT_EQ(line.automation, std::filesystem::path("run.txt"));
    EXPECT_EQ(line.screenshots, std::filesystem::path("shots"));
    EXPECT_EQ(line.files, (std::vector<std::filesystem::path>{"a.dng", "-", "--automation"}));

    const struct {
        std::vector<std::string> arguments;
        const char* error;
    } bad[] = {
        {{"--automation"}, "--automation needs a path"},
        {{"--screenshots", ""}, "--screenshots needs a path"},
        {{"--automation", "a", "--automation", "b"}, "--automation is given twice"},
        {{"--zoom"}, "unknown option --zoom"},
        {{"--zoom", "--pan"}, "unknown option --zoom"},
    };
    for (const auto& c : bad)
        EXPECT_EQ(LumivarCommandLine::parse(c.arguments).error, c.error);
    EXPECT_TRUE(LumivarCommandLine::parse({"-h"}).help);
}

// Help and version are read before Qt has taken its own options out of the words, so they
// must be found past words this reading does not know.
TEST(LumivarCommandLine, HelpAndVersionAnywhereAmongTheOptions) {
    const struct {
        std::vector<std::string> arguments;
        bool help, version;
    } cases[] = {
        {{"--version"}, false, true},        {{"-platform", "offscreen", "--version"}, false, true},
        {{"a.dng", "--help"}, true, false},  {{"--automation", "--help"}, false, false}, // the script's name
        {{"--", "--version"}, false, false},                                             // a file's name
        {{"--screenshots"}, false, false},
    };
    for (const auto& c : cases) {
        const auto line = LumivarCommandLine::parse(c.arguments);
        EXPECT_EQ(line.help, c.help) << c.arguments.back();
        EXPECT_EQ(line.version, c.version) << c.arguments.back();
    }
}

// A terminal without a display (ssh, a package check) can still ask what the program is:
// with the X platform forced and no display, starting Qt's GUI would fail.
TEST(LumivarCommandLine, TheProgramAnswersHelpAndVersionWithoutADisplay) {
    testsupport::TempHome home; // in the environment the program gets
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove("DISPLAY");
    environment.remove("WAYLAND_DISPLAY");
    environment.insert("QT_QPA_PLATFORM", "xcb");
    const struct {
        QStringList arguments;
        std::string out;
    } cases[] = {
        {{"--version"}, LumivarCommandLine::versionText()},
        {{"-platform", "xcb", "photo.dng", "--help"}, LumivarCommandLine::usage()},
        {{"-h"}, LumivarCommandLine::usage()},
    };
    for (const auto& c : cases) {
        QProcess program;
        program.setProcessEnvironment(environment);
        program.start(LUMIVAR_PROGRAM, c.arguments);
        ASSERT_TRUE(program.waitForFinished(60000));
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 0) << c.arguments.join(' ').toStdString();
        EXPECT_EQ(program.readAllStandardOutput().toStdString(), c.out);
        EXPECT_EQ(program.readAllStandardError().toStdString(), "");
    }
    EXPECT_TRUE(std::string(LumivarCommandLine::versionText()).ends_with(" " LUMIVAR_VERSION "\n"));
    // Nothing was started: no settings, no temporary folder.
    EXPECT_TRUE(std::filesystem::is_empty(home.path()));
}

// Without a display, whatever else the words ask, the program says in one line what is missing
// and what works without it, instead of Qt's abort; a display named but not answering is named.
TEST(LumivarCommandLine, TheProgramWithoutADisplaySaysSoInOneLine) {
    testsupport::TempHome home;
    const struct {
        const char* display; // nullptr: none set
        QStringList arguments;
    } cases[] = {
        {nullptr, {}},           {nullptr, {"photo.dng"}},
        {nullptr, {"--bogus"}},  {nullptr, {"--automation", "tour.lvs"}},
        {":987", {"photo.dng"}},
    };
    for (const auto& c : cases) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove("DISPLAY");
        environment.remove("WAYLAND_DISPLAY");
        if (c.display) environment.insert("DISPLAY", c.display);
        environment.insert("QT_QPA_PLATFORM", "xcb");
        QProcess program;
        program.setProcessEnvironment(environment);
        program.start(LUMIVAR_PROGRAM, c.arguments);
        ASSERT_TRUE(program.waitForFinished(60000));
        const std::string words = c.arguments.join(' ').toStdString();
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << words;
        EXPECT_EQ(program.exitCode(), 1) << words;
        EXPECT_EQ(program.readAllStandardOutput().toStdString(), "") << words;
        EXPECT_EQ(program.readAllStandardError().toStdString(),
                  LumivarCommandLine::noDisplayText(c.display ? c.display : ""))
            << words;
    }
    EXPECT_EQ(LumivarCommandLine::noDisplayText("").find('\n'),
              LumivarCommandLine::noDisplayText("").size() - 1);
    EXPECT_NE(LumivarCommandLine::noDisplayText("").find("lumivar-decode"), std::string::npos);
    EXPECT_TRUE(std::filesystem::is_empty(home.path()));
}
