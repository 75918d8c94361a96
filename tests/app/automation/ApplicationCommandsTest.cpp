// The automation commands of any window (menu, click, type, choose, expect-item, the window in
// front) and of the browser (browse, select, batch, wait-batch, cancel), offscreen.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <filesystem>
#include <fstream>

#include "app/automation/AutomationHost.h"
#include "app/browser/BrowserWindowController.h"
#include "app/common/AppTables.h"
#include "app/common/Keys.h"
#include "app/common/WindowChoosers.h"
#include "app/presets/PresetManager.h"
#include "platform/UserDefaults.h"
#include "tests/app/automation/FakeViewerDocument.h"
#include "tests/app/automation/RunScript.h"
#include "tests/support/TempHome.h"

namespace fs = std::filesystem;
using maintest::runScript;

namespace {

// A window of the application's kind: a menu bar, a field, a pop-up and a button.
struct FrontWindow {
    // The object names set below are what the script's type, expect-item and click commands look
    // up. The test counts two clicks from "click goButton" and "click Go", so a button is found
    // both by its object name and by its caption.
    FrontWindow() {
        auto* body = new QWidget(&window);
        auto* layout = new QVBoxLayout(body);
        name->setObjectName("name");
        kinds->setObjectName("kinds");
        kinds->addItems({"Grey", "Sepia"});
        go->setObjectName("goButton");
        layout->addWidget(name);
        layout->addWidget(kinds);
        layout->addWidget(go);
        window.setCentralWidget(body);
        // Each press adds one, so the script's two clicks must leave 2.
        QObject::connect(go, &QPushButton::clicked, [this] { ++clicks; });
        QMenu* file = window.menuBar()->addMenu("&File");
        // The item's title ends in a single ellipsis character. The script reaches it both as
        // "File/Open..." with three dots and as "File/Open". Whatever the script's choose answers
        // lands in chosen, and each later choice replaces the one before.
        QObject::connect(file->addAction("Open…"), &QAction::triggered, [this] {
            chosen = WindowChoosers::shared().openFiles(&window, "Open", {}, {"Images (*.dng *.jpg)"});
        });
        // A disabled item, for the "the item is disabled" failure.
        file->addAction("Later")->setEnabled(false);
        // Shown, so that the host reports this window as the one in front.
        window.show();
    }
    QMainWindow window;
    // Made without a parent; adding them to the layout moves them into body, and the window owns
    // body as its central widget.
    QLineEdit* name = new QLineEdit;
    QComboBox* kinds = new QComboBox;
    QPushButton* go = new QPushButton("Go");
    int clicks = 0;
    std::vector<fs::path> chosen;
};

} // namespace

// Menus, buttons, fields, pop-ups and the file dialog are driven through the automation host,
// first with a script that passes and then with lines that each fail.
TEST(ApplicationCommands, MenusButtonsFieldsAndTheOpenDialog) {
    testsupport::TempHome home;
    // Only the two files need to exist. The Open action records the chosen paths and never reads
    // the files.
    for (const char* name : {"a.dng", "b.dng"})
        std::ofstream(home.path() / name) << "raw";
    auto log = std::make_shared<maintest::FakeViewerDocument::Log>();
    // The temporary folder is where relative names resolve: choose a.dng comes back as home/a.dng.
    AutomationHost program(maintest::chartOpener(log), {true, home.path(), std::nullopt});
    FrontWindow front;
    ASSERT_EQ(program.frontWindow(), &front.window);

    // The first choose answers the first dialog, and the second choose answers the second dialog
    // with two files.
    auto run = runScript(program, "menu \"File/Open...\"\nchoose a.dng\n"
                                  "menu \"File/Open\"\nchoose a.dng b.dng\n"
                                  "type name Noir\nexpect-item kinds Sepia\nclick goButton\nclick Go\n");
    EXPECT_EQ(run.status, 0) << run.report;
    // Only the second choice is left, because each run of the action assigns chosen anew.
    EXPECT_EQ(front.chosen, (std::vector<fs::path>{home.path() / "a.dng", home.path() / "b.dng"}));
    EXPECT_EQ(front.name->text(), "Noir");
    EXPECT_EQ(front.clicks, 2);

    // Every line fails, yet the runner reports each one and goes on. The last choose fails because
    // no dialog is open after the two menu failures.
    run = runScript(program, "menu \"File/Later\"\nmenu \"File/Nothing\"\nmenu \"Edit/Copy\"\n"
                             "click nothing\nexpect-item kinds Blue\nchoose a.dng\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.report, "line 1: FAILED: menu \"File/Later\": the item is disabled\n"
                          "line 2: FAILED: menu \"File/Nothing\": no menu item File/Nothing\n"
                          "line 3: FAILED: menu \"Edit/Copy\": no menu item Edit\n"
                          "line 4: FAILED: click nothing: no button nothing\n"
                          "line 5: FAILED: expect-item kinds Blue: the pop-up offers Grey, Sepia\n"
                          "line 6: FAILED: choose a.dng: no file dialog is open\n");

    // A dialog that does not take the name stays open: the script says so and goes on.
    run = runScript(program, "menu \"File/Open...\"\nchoose missing.dng\n");
    // The path after "no such file: " is absolute and depends on the temporary folder, so only the
    // prefix is matched.
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.report.find("FAILED: choose missing.dng: no such file: "), std::string::npos) << run.report;
}

// Browsing, selecting and batch-exporting copies of the sample chart with the Default preset, and
// cancelling a batch.
TEST(ApplicationCommands, TheBrowsersBatchOfTheChart) {
    testsupport::TempHome home;
    // The browser reads the registered defaults; popover help is turned off before the browser is
    // made.
    app::registerApplicationDefaults(platform::UserDefaults::standard());
    platform::UserDefaults::standard().setBool(false, app::defaults::ShowPopoverHelp);
    // The preset folder is resolved again under this test's home, where the Default preset is
    // looked up.
    PresetManager::sharedPresetManager().forgetPresetDirectory();
    const fs::path photos = home.path() / "photos", out = home.path() / "out";
    fs::create_directories(photos);
    fs::create_directories(out);
    for (const char* name : {"one.dng", "two.dng"})
        fs::copy_file(fs::path(LUMIVAR_SOURCE_DIR) / "samples" / "lumivar-chart.dng", photos / name);
    auto log = std::make_shared<maintest::FakeViewerDocument::Log>();
    AutomationHost program(maintest::chartOpener(log), {true, home.path(), std::nullopt});
    BrowserWindowController browser;
    program.setBrowser(&browser);

    // The batch before browse has nothing selected. A select with a name not in the folder fails
    // and leaves the selection empty, so the second batch fails too. Only after one.dng two.dng
    // are selected do the preset and folder checks show: an unknown preset, then a missing folder,
    // then out, which starts.
    auto run = runScript(program, "batch Default\nbrowse photos\nselect none.dng\nbatch Default\n"
                                  "select one.dng two.dng\nbatch Nonexistent\nbatch Default nowhere\n"
                                  "batch Default out\nwait-batch 120\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.report, "line 1: FAILED: batch Default: no files selected\n"
                          "line 2: ok: browse photos\n"
                          "line 3: FAILED: select none.dng: not all of them are in the folder\n"
                          "line 4: FAILED: batch Default: no files selected\n"
                          "line 5: ok: select one.dng two.dng\n"
                          "line 6: FAILED: batch Nonexistent: no preset Nonexistent\n"
                          "line 7: FAILED: batch Default nowhere: not a folder: " +
                              (home.path() / "nowhere").string() +
                              "\n"
                              "line 8: ok: batch Default out: started\n"
                              "line 9: ok: wait-batch 120\n");
    // Each selected raw file gives a JPEG of the same stem in the chosen folder.
    EXPECT_TRUE(fs::exists(out / "one.jpg"));
    EXPECT_TRUE(fs::exists(out / "two.jpg"));
    EXPECT_EQ(program.frontWindow(), &browser);

    // Beside the originals; cancelled at once, the file in hand still finishes.
    run = runScript(program, "select all\nbatch Default\ncancel\nwait-batch 120\n");
    EXPECT_EQ(run.status, 0) << run.report;
    // wait-batch returns only once the batch has stopped.
    EXPECT_FALSE(browser.isBatchRunning());
    // Forgotten again, so that later tests do not resolve presets under this temporary folder once
    // it is gone.
    PresetManager::sharedPresetManager().forgetPresetDirectory();
}
