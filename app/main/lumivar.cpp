// The lumivar program: each raw file of the command line in a window of its own, or an
// automation script driving the windows (see AutomationScript.h).
#include <QApplication>
#include <QMessageBox>
#include <QStringList>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/automation/AutomationHost.h"
#include "app/automation/AutomationRunner.h"
#include "app/automation/EditingProgramWindow.h"
#include "app/browser/BrowserWindowController.h"
#include "app/common/AlertPresenter.h"
#include "app/common/AppTables.h"
#include "app/common/WindowChoosers.h"
#include "app/document/MyDocument.h"
#include "app/editing/EditingWindow.h"
#include "app/inspector/InspectorController.h"
#include "app/preferences/PreferencesController.h"
#include "app/presets/PresetWindowController.h"
#include "app/profiles/ProfileController.h"
#include "app/shell/DocumentController.h"
#include "app/shell/LumivarAppDelegate.h"
#include "app/shell/LumivarApplication.h"
#include "app/shell/LumivarCommandLine.h"
#include "app/shell/SingleInstance.h"
#include "app/shell/TerminationSignals.h"
#include "app/shell/UserDataAlerts.h"
#include "display/MainQueuePump.h"
#include "platform/ProcessThreads.h"
#include "platform/UserDefaults.h"

namespace {

// Errors the documents present: a dialog, or a line on stderr under a script.
class ProgramAlerts : public AlertPresenter {
  public:
    explicit ProgramAlerts(bool automation) : automation_(automation) {}
    void presentError(const platform::Error& error, const MyDocument* document) override {
        notePresentedError(document, error);
        std::string text = error.failureReason;
        if (document && !document->displayName().empty()) text = document->displayName() + ": " + text;
        if (automation_)
            std::cerr << "lumivar: " << text << "\n";
        else
            QMessageBox::critical(nullptr, QObject::tr("Lumivar"), QString::fromStdString(text));
    }

  private:
    bool automation_;
};

std::vector<std::string> programArguments() {
    std::vector<std::string> arguments;
    const QStringList all = QCoreApplication::arguments();
    for (qsizetype i = 1; i < all.size(); ++i)
        arguments.push_back(all[i].toStdString());
    return arguments;
}

std::optional<std::string> readScript(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return text.str();
}

int run(QApplication& application, const LumivarCommandLine& line) {
    AutomationHost::Options options;
    options.automation = line.automation.has_value();
    options.shots = line.screenshots;
    std::optional<automation::Script> script;
    if (line.automation) {
        const auto text = readScript(*line.automation);
        if (!text) {
            std::cerr << "lumivar: cannot read the script " << line.automation->string() << "\n";
            return 2;
        }
        script = automation::parseScript(*text);
        options.scriptFolder = std::filesystem::absolute(*line.automation).parent_path();
    }

    // A script answers no dialog: alerts go to standard error, save panels are cancelled
    // (the export command names its file), warnings are declined.
    if (options.automation) {
        auto& choosers = WindowChoosers::shared();
        choosers.alert = [](QWidget*, const QString& message, const QString& text) {
            std::cerr << "lumivar: " << message.toStdString() << " " << text.toStdString() << "\n";
        };
        choosers.saveFile = [](QWidget*, const std::filesystem::path&, const QString&,
                               const QString&) -> std::optional<std::filesystem::path> {
            return std::nullopt;
        };
        choosers.confirm = [](QWidget*, const QString&, const QString&, const QString&, const QString&) {
            return false;
        };
    }
    ProgramAlerts alerts(options.automation);
    AlertPresenter::setShared(&alerts);
    struct Restore {
        ~Restore() { AlertPresenter::setShared(nullptr); }
    } restore;
    // The application's other windows, reached from the menus of every editing window.
    auto& controller = DocumentController::sharedDocumentController();
    BrowserWindowController::Hooks browserHooks;
    browserHooks.openDocument = [&controller](const std::filesystem::path& file, platform::Error* error) {
        return controller.openDocumentWithContentsOfURL(file, true, error) != nullptr;
    };
    browserHooks.presentError = [](const platform::Error& error) {
        AlertPresenter::shared().presentError(error, nullptr);
    };
    browserHooks.runAlert = [](const QString& message, const QString& informative) {
        WindowChoosers::shared().alert(nullptr, message, informative);
    };
    BrowserWindowController browser(nullptr, nullptr, browserHooks);
    PreferencesController preferences;
    InspectorController inspector;
    ProfileController profiles;
    PresetWindowController presets;
    DocumentController::Windows windows;
    windows.showBrowser = [&browser] { browser.showBrowser(); };
    windows.rebuildBrowserMenus = [&browser] { browser.buildMenus(); };
    windows.showPreferences = [&preferences] {
        preferences.show();
        preferences.raise();
    };
    windows.showInspector = [&inspector] { inspector.showWindow(); };
    windows.inspectorSetData = [&inspector](const std::optional<platform::Dictionary>& data) {
        inspector.setData(data.value_or(platform::Dictionary{}));
    };
    windows.showProfiles = [&profiles] { profiles.showBrowser(); };
    windows.showPresets = [&presets] { presets.showBrowser(); };
    windows.documentsChanged = [&presets] { presets.updateNewPresetButton(); };
    controller.setWindows(windows);
    presets.setNewPresetHooks([&controller] { return controller.lastShownWindow() != nullptr; },
                              [&controller] { controller.newPresetForLastDocument(); });
    // One menu bar for the whole application, on every window.
    for (QWidget* window : {static_cast<QWidget*>(&browser), static_cast<QWidget*>(&preferences),
                            inspector.window(), profiles.browserWindow(), presets.browserWindow()})
        controller.installMenus(window);
    struct Unhook {
        DocumentController& controller;
        BrowserWindowController& browser;
        ~Unhook() {
            browser.applicationWillTerminate();
            controller.setWindows({});
        }
    } unhook{controller, browser};

    AutomationHost program(editingWindows(), options);
    program.setBrowser(&browser);
    // Windows opened from the menus or the browser join the program's.
    QObject adoption; // the connection ends before the program does
    QObject::connect(&controller, &DocumentController::documentWindowOpened, &adoption,
                     [&program](EditingWindow* window) { program.adopt(editingProgramWindowFor(window)); });
    int failedOpens = 0;
    auto files = line.files;

    for (const auto& file : files)
        if (auto error = program.open(std::filesystem::absolute(file))) {
            ++failedOpens;
            const std::string text = file.string() + ": " + error->failureReason;
            if (line.automation)
                std::cerr << "lumivar: " << text << "\n";
            else
                QMessageBox::warning(nullptr, QObject::tr("Lumivar"), QString::fromStdString(text));
        }

    if (!line.automation) {
        // Without a file to show, the browser is where a photographer starts.
        if (program.windows().empty()) {
            if (failedOpens) return 1;
            browser.showBrowser();
        }
        // A second start hands its files to this one.
        SingleInstance instance;
        instance.listen([&program](const QString& path) {
            if (auto error = program.open(std::filesystem::absolute(path.toStdString())))
                AlertPresenter::shared().presentError(*error, nullptr);
        });
        // Logout, shutdown or a closed terminal end the program as Quit does.
        TerminationSignals signals([](int) {
            QApplication::closeAllWindows();
            QCoreApplication::quit();
        });
        return application.exec();
    }

    // The script decides when the program ends, not the last window.
    application.setQuitOnLastWindowClosed(false);
    automation::Runner runner(std::move(*script), program, std::cout);
    QTimer ticks;
    QObject::connect(&ticks, &QTimer::timeout, &application, [&] {
        if (runner.step()) return;
        ticks.stop();
        program.closeAll();
        application.exit(0);
    });
    ticks.start(15);
    application.exec();
    return runner.exitStatus() == 0 && failedOpens == 0 ? 0 : 1;
}

// Qt's messages while the application looks for its display are held back. Without a display
// Qt would print several lines and abort; a photographer on a terminal gets one line that
// says what is missing and what works without it, and status 1. Any other failure to start
// keeps Qt's own words; a start that succeeds hands on what was held.
class DisplayCheck {
  public:
    DisplayCheck() { previous_ = qInstallMessageHandler(&DisplayCheck::hold); }
    ~DisplayCheck() { handOn(); }
    DisplayCheck(const DisplayCheck&) = delete;
    DisplayCheck& operator=(const DisplayCheck&) = delete;

  private:
    struct Held {
        QtMsgType type;
        const char* file; // file, function and category are static texts
        int line;
        const char* function;
        const char* category;
        QString text;
    };

    static void hold(QtMsgType type, const QMessageLogContext& context, const QString& text) {
        if (type == QtFatalMsg && noDisplay()) {
            const char* display = std::getenv("DISPLAY");
            if (!display || !*display) display = std::getenv("WAYLAND_DISPLAY");
            std::fputs(LumivarCommandLine::noDisplayText(display ? display : "").c_str(), stderr);
            std::fflush(stderr);
            std::_Exit(1);
        }
        held_.push_back({type, context.file, context.line, context.function, context.category, text});
        if (type == QtFatalMsg) handOn(); // Qt ends the program when this returns
    }

    // Qt says when a display it was given does not answer; without one named, its platform
    // (unless that is missing altogether) had nothing to connect to.
    static bool noDisplay() {
        for (const Held& message : held_) {
            if (message.text.contains("could not connect to display")) return true;
            if (message.text.contains("Could not find the Qt platform plugin")) return false;
        }
        const char* x = std::getenv("DISPLAY");
        const char* wayland = std::getenv("WAYLAND_DISPLAY");
        return (!x || !*x) && (!wayland || !*wayland);
    }

    static void handOn() {
        qInstallMessageHandler(previous_);
        for (const Held& message : held_) {
            const QMessageLogContext context(message.file, message.line, message.function, message.category);
            previous_(message.type, context, message.text);
        }
        held_.clear();
    }

    static inline QtMessageHandler previous_ = nullptr;
    static inline std::vector<Held> held_;
};

} // namespace

int main(int argc, char** argv) {
    // Help and version answer before Qt looks for a display. Qt's own options are still in
    // the words here, so this reading's errors wait for the one below.
    const LumivarCommandLine asked =
        LumivarCommandLine::parse(std::vector<std::string>(argv + 1, argv + argc));
    if (asked.help || asked.version) {
        std::cout << (asked.help ? LumivarCommandLine::usage() : LumivarCommandLine::versionText())
                  << std::flush;
        return std::cout ? 0 : 1;
    }
    std::optional<DisplayCheck> displayCheck(std::in_place);
    LumivarApplication application(argc, argv);
    displayCheck.reset();
    QApplication::setApplicationName("Lumivar");
    const LumivarCommandLine line = LumivarCommandLine::parse(programArguments());
    if (!line.error.empty()) {
        std::cerr << "lumivar: " << line.error << "\n" << LumivarCommandLine::usage();
        return 2;
    }
    // One lumivar per user and home: a second start hands its files over and ends.
    if (!line.automation) {
        QStringList paths;
        for (const auto& file : line.files)
            paths << QString::fromStdString(std::filesystem::absolute(file).string());
        if (SingleInstance().handOff(paths, 500)) return 0;
    }
    installMainQueuePump(application);
    // A damaged preferences, catalog or preset file found from here on (the preferences are
    // read just below, the preset windows read the presets as they are made) is told on the
    // window in front once the program runs.
    UserDataAlerts damagedFiles([]() -> QWidget* {
        if (QWidget* front = QApplication::activeWindow()) return front;
        return DocumentController::sharedDocumentController().lastShownWindow();
    });
    app::registerApplicationDefaults(platform::UserDefaults::standard());
    // A script runs beside whatever else the user has open: it neither empties the shared
    // temporary folder nor takes the running flag, and shows no splash over its screenshots.
    LumivarAppDelegate delegate(platform::UserDefaults::standard());
    if (!line.automation) delegate.applicationDidFinishLaunching();
    const int status = run(application, line);
    if (!line.automation) delegate.applicationWillTerminate();
    // What the windows left on the queues runs out, then the workers end: none outlives main.
    platform::stopProcessThreads();
    removeMainQueuePump();
    return status;
}
