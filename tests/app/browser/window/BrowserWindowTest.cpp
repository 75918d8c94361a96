// The browser window offscreen, with a fake thumbnailer, fake documents and the dialogs
// replaced by the test.
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QTimer>
#include <QToolButton>
#include <atomic>
#include <filesystem>
#include <gtest/gtest.h>
#include <mutex>

#include "app/browser/BrowserDataSource.h"
#include "app/browser/BrowserWindowController.h"
#include "app/browser/FSNodeInfo.h"
#include "app/browser/HelpBubbles.h"
#include "app/browser/PathBar.h"
#include "app/common/AppTables.h"
#include "app/common/Keys.h"
#include "app/presets/PresetManager.h"
#include "platform/MainQueue.h"
#include "platform/NotificationCenter.h"
#include "platform/Paths.h"
#include "platform/UserDefaults.h"
#include "tests/app/browser/BrowserTestSupport.h"
#include "tests/support/MemoryFile.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TempHome.h"

namespace fs = std::filesystem;
using namespace app::defaults;
using browser::BrowserHistory;

namespace {

// Batch document whose export consults the shared `fails` predicate with its source path: a true
// answer fails the export, anything else writes a small file at the destination. Because the
// predicate runs inside every export, tests also use it to count, hold or slow exports.
class FakeDocument : public browser::BatchDocument {
  public:
    explicit FakeDocument(fs::path source, std::function<bool(const fs::path&)> fails)
        : source_(std::move(source)), fails_(std::move(fails)) {}
    void addSettingValues(const platform::Dictionary&) override {}
    // Takes the failing branch only when a predicate is set and returns true for this source; the
    // error then names the source's file name, so a summary can be matched against it. On success
    // the destination file holds the text "jpeg", and a test only checks that it exists.
    bool exportToURL(const fs::path& destination, std::string_view, platform::Error* error) override {
        if (fails_ && fails_(source_)) {
            *error = {"RawOpenErrorDomain", -15, "cannot decode " + source_.filename().string()};
            return false;
        }
        // The destination is split into folder and name for `writeFile`, so the output lands
        // exactly where the controller chose, next to the raw file or in the export folder.
        testsupport::writeFile(destination.parent_path(), destination.filename().string(),
                               std::string("jpeg"));
        return true;
    }
    void close() override {}

  private:
    fs::path source_;
    std::function<bool(const fs::path&)> fails_;
};

// Factory for the controller's batch. Each document gets a copy of `fails` as it stands when the
// document is made, so reassigning `fails` between batches affects only documents made later.
class FakeDocuments : public browser::BatchDocumentFactory {
  public:
    std::unique_ptr<browser::BatchDocument> makeDocument(const fs::path& source, platform::Error*) override {
        return std::make_unique<FakeDocument>(source, fails);
    }
    // An empty predicate means every export succeeds.
    std::function<bool(const fs::path&)> fails;
};

// Each test starts with a granted folder holding four raw files and the folder "Sub", and with
// hooks that record what the window asks for instead of showing dialogs. Tests read the recorded
// alerts, errors, panels, opened paths and menu notifications afterwards.
class BrowserWindow : public testing::Test {
  protected:
    void SetUp() override {
        app::registerApplicationDefaults(platform::UserDefaults::standard());
        platform::UserDefaults::standard().setBool(false, ShowPopoverHelp);
        // The preset manager is reached through a shared accessor. Its directory is forgotten here
        // and again in TearDown, so each test reads presets under its own temporary home.
        PresetManager::sharedPresetManager().forgetPresetDirectory();
        // With "Sub", the grid lists five items. Later tests rely on that count: five rows, "1 of
        // 5 files", and seven rows after two exports.
        for (const char* name : {"a.dng", "b.kdc", "c.nef", "d.crw"})
            testsupport::writeFile(folder.path(), name, std::string("raw"));
        fs::create_directory(folder / "Sub");
        // Storing the folder as ImageDirectoryBookmark is what grants it. The first test shows
        // that a window opens here when no usable ImageDirectory is stored.
        platform::UserDefaults::standard().setObject(platform::Value(folder.path().string()),
                                                     ImageDirectoryBookmark);
        // Alerts are kept as "message|informative", one string per alert, so a test compares both
        // texts at once.
        hooks.runAlert = [this](const QString& m, const QString& i) {
            alerts.push_back((m + "|" + i).toStdString());
        };
        hooks.presentError = [this](const platform::Error& e) { errors.push_back(e); };
        // The panel answers with whatever `panelAnswer` holds when it opens, so a test sets the
        // answer before it triggers the panel. Until then the answer is an empty optional.
        hooks.runFolderPanel = [this](const BrowserWindowController::FolderPanel& p) {
            panels.push_back(p);
            return panelAnswer;
        };
        // Opening a document always fails with code -2. A double-click on a file therefore leaves
        // one recorded path and one recorded error.
        hooks.openDocument = [this](const fs::path& p, platform::Error* e) {
            opened.push_back(p);
            *e = {"LumivarErrorDomain", -2, "no decoder"};
            return false;
        };
        // The two observers append "off" and "on" in the order the window disables and re-enables
        // the menus around a batch.
        menuTokens[0] = platform::NotificationCenter::defaultCenter().addObserver(
            platform::notification::DisableMenus, nullptr,
            [this](const platform::Notification&) { menus.push_back("off"); });
        menuTokens[1] = platform::NotificationCenter::defaultCenter().addObserver(
            platform::notification::EnableMenus, nullptr,
            [this](const platform::Notification&) { menus.push_back("on"); });
    }
    // The lambdas capture this fixture, so both observers are removed from the long-lived default
    // center before the fixture is destroyed.
    void TearDown() override {
        for (auto token : menuTokens)
            platform::NotificationCenter::defaultCenter().removeObserver(token);
        PresetManager::sharedPresetManager().forgetPresetDirectory();
    }
    // Every call builds a new controller on the same documents, thumbnailer and hooks. Calling it
    // again after changing defaults shows how a fresh window resolves them.
    std::unique_ptr<BrowserWindowController> window() {
        return std::make_unique<BrowserWindowController>(documents, thumbs, hooks);
    }
    // Runs the batch menu item and waits for the end of the batch.
    void runBatch(BrowserWindowController& w, const std::string& title) {
        // An ASSERT here returns only from this helper, not from the calling test. The title is
        // streamed to name the missing menu item.
        const auto item = w.batchItemTitled(title);
        ASSERT_TRUE(item) << title;
        w.popAction(*item);
        // Pumps the main queue until the batch ends, for at most 60 seconds. The following drain
        // runs work queued at the end of the batch before the caller checks results.
        EXPECT_TRUE(platform::MainQueue::shared().runUntil([&] { return !w.isBatchRunning(); },
                                                           std::chrono::seconds(60)));
        platform::MainQueue::shared().drain();
    }

    // TempHome is declared before the folder, so the folder is created after the home is in place
    // and destroyed before it.
    testsupport::TempHome home;
    testsupport::TempFolder folder;
    std::shared_ptr<FakeDocuments> documents = std::make_shared<FakeDocuments>();
    std::shared_ptr<browsertest::FakeThumbnailer> thumbs = std::make_shared<browsertest::FakeThumbnailer>();
    BrowserWindowController::Hooks hooks;
    std::vector<std::string> alerts, menus;
    std::vector<platform::Error> errors;
    std::vector<BrowserWindowController::FolderPanel> panels;
    // Empty by default, so a panel opened before a test sets an answer returns nothing.
    std::optional<fs::path> panelAnswer;
    std::vector<fs::path> opened;
    platform::ObserverToken menuTokens[2];
};

// The expected folder follows from the stored defaults. A stored ImageDirectory inside the grant
// wins, one outside it falls back to the granted folder, and a bookmark that names a file grants
// nothing, so the window falls back to the pictures folder.
TEST_F(BrowserWindow, OpensTheGrantedFolderOrTheLastOneInsideIt) {
    EXPECT_EQ(window()->history().current(), folder.path());
    platform::UserDefaults::standard().setObject(platform::Value((folder / "Sub").string()), ImageDirectory);
    EXPECT_EQ(window()->history().current(), folder / "Sub");
    platform::UserDefaults::standard().setObject(platform::Value("/"), ImageDirectory); // outside the grant
    EXPECT_EQ(window()->history().current(), folder.path());
    platform::UserDefaults::standard().setObject(platform::Value((folder / "a.dng").string()),
                                                 ImageDirectoryBookmark);
    // ImageDirectory still holds "/" at this point; the fallback comes from the bookmark no longer
    // naming a folder.
    EXPECT_EQ(window()->history().current(), browser::picturesFolder()); // not a folder: no grant
}

TEST_F(BrowserWindow, HistoryButtonsAndThePathBar) {
    auto w = window();
    EXPECT_FALSE(w->backButton()->isEnabled()); // a history of one folder
    EXPECT_FALSE(w->forwardButton()->isEnabled());
    EXPECT_EQ(w->pathControl()->componentURLs().back(), folder.path());
    // The path bar shows one component per element of the folder path. For "/tmp/x", iterating the
    // path yields "/", "tmp" and "x", so three components.
    EXPECT_EQ(w->pathControl()->componentURLs().size(),
              size_t(std::distance(folder.path().begin(), folder.path().end())));

    // Finds Sub by name rather than by position, since this test does not pin the data source's
    // sort order.
    int sub = -1;
    for (int row = 0; row < w->dataSource()->rowCount(); ++row)
        if (w->dataSource()->itemAtIndex(row)->lastPathComponent() == "Sub") sub = row;
    ASSERT_GE(sub, 0);
    // Double-clicking a folder moves into it, pushes it on the history (which enables Back) and
    // stores it as ImageDirectory.
    w->cellWasDoubleClicked(sub);
    EXPECT_EQ(w->history().current(), folder / "Sub");
    EXPECT_TRUE(w->backButton()->isEnabled());
    EXPECT_EQ(platform::UserDefaults::standard().stringForKey(ImageDirectory), (folder / "Sub").string());
    w->backButton()->click();
    EXPECT_EQ(w->history().current(), folder.path());
    EXPECT_TRUE(w->forwardButton()->isEnabled());
    // An out-of-range segment is ignored and leaves the current folder unchanged.
    w->backButtonClick(7); // no such segment
    EXPECT_EQ(w->history().current(), folder.path());
    w->forwardButton()->click();
    EXPECT_EQ(w->history().current(), folder / "Sub");

    // Inside the grant the path bar moves; outside it, the panel asks first.
    w->pathControlClick(folder.path());
    // A folder inside the grant opens directly, without asking, so no panel is recorded.
    EXPECT_EQ(w->history().current(), folder.path());
    EXPECT_TRUE(panels.empty());
    panelAnswer = home.path();
    // The parent lies outside the grant. The panel starts there, and its answer, the home folder,
    // becomes both the current folder and the new ImageDirectoryBookmark.
    w->pathControlClick(folder.path().parent_path());
    ASSERT_EQ(panels.size(), 1u);
    EXPECT_EQ(panels[0].message, "Select a folder to browse.");
    EXPECT_EQ(panels[0].start, folder.path().parent_path());
    EXPECT_EQ(w->history().current(), home.path());
    EXPECT_EQ(platform::UserDefaults::standard().stringForKey(ImageDirectoryBookmark), home.path().string());
}

TEST_F(BrowserWindow, DoubleClickOpensAFileAndShowsItsError) {
    auto w = window();
    ASSERT_TRUE(w->selectNames({"b.kdc"}));
    // The row is read back from the selection model, so the double-click targets the row
    // `selectNames` actually selected.
    const int row = w->imageBrowser()->selectionModel()->selectedIndexes().front().row();
    w->cellWasDoubleClicked(row);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], folder / "b.kdc");
    ASSERT_EQ(errors.size(), 1u);
    // -2 is the code set by the `openDocument` hook, which shows that the window passes that
    // hook's error to `presentError`.
    EXPECT_EQ(errors[0].code, -2);
}

TEST_F(BrowserWindow, PresetMenuTitlesAndTheDefaultFallback) {
    {
        auto w = window();
        // The first action of the batch menu carries the submenu; its text and the submenu's
        // window title differ.
        QMenu* exportWith = w->batchMenu()->actions().at(0)->menu();
        ASSERT_TRUE(exportWith);
        EXPECT_EQ(w->batchMenu()->actions().at(0)->text(), "Export with...");
        EXPECT_EQ(exportWith->windowTitle(), "Export to JPEG with...");
        QStringList titles;
        for (QAction* a : exportWith->actions())
            titles << a->text();
        // Sorted before comparing, because this test does not fix the order of the preset items.
        titles.sort();
        EXPECT_EQ(titles,
                  (QStringList{"Default TIFF export settings", "Default settings", "Zero'd settings"}));
    }
    PresetManager::sharedPresetManager().forgetPresetDirectory();
    // Empties the presets folder but keeps it in place, after the manager has forgotten its
    // directory, so the next window reads an existing folder with no presets.
    fs::remove_all(platform::paths::applicationSupport() / "presets");
    fs::create_directories(platform::paths::applicationSupport() / "presets"); // there, but empty
    auto w = window();
    QMenu* exportWith = w->batchMenu()->actions().at(0)->menu();
    ASSERT_EQ(exportWith->actions().size(), 1);
    EXPECT_EQ(exportWith->actions()[0]->text(), "Default settings");
    // The remaining "Default settings" entry is the built-in fallback and carries no preset.
    EXPECT_FALSE(w->batchItemTitled("Default settings")->preset);
}

TEST_F(BrowserWindow, ExportLocationMenu) {
    auto w = window();
    // The menu starts with two entries; choosing a folder adds a third for that folder.
    ASSERT_EQ(w->exportLocationMenu()->actions().size(), 2);
    EXPECT_EQ(w->exportLocationButton()->text(), "This folder");
    panelAnswer = folder / "Sub";
    // Triggering the second entry runs the folder panel, answered with Sub. The choice is stored
    // as ExportDirectoryBookmark and shown on the button as the full path.
    w->exportLocationMenu()->actions()[1]->trigger(); // "Select export folder..."
    EXPECT_EQ(panels.back().message, "Select export folder");
    EXPECT_TRUE(w->useExportLocation());
    EXPECT_EQ(w->exportLocation(), folder / "Sub");
    EXPECT_EQ(platform::UserDefaults::standard().stringForKey(ExportDirectoryBookmark),
              (folder / "Sub").string());
    ASSERT_EQ(w->exportLocationMenu()->actions().size(), 3);
    EXPECT_EQ(w->exportLocationButton()->text().toStdString(), (folder / "Sub").string());
    // Going back to "This folder" only changes this window's choice. The stored bookmark stays, as
    // the fresh window on the next line shows.
    w->exportPopAction(0);
    EXPECT_EQ(w->exportLocationButton()->text(), "This folder");
    EXPECT_EQ(window()->exportLocation(), folder / "Sub"); // the next window resolves the stored folder
}

TEST_F(BrowserWindow, BatchWithoutSelectionOnlyAlerts) {
    auto w = window();
    // With nothing selected, the batch stops at the alert: menus are never disabled and no batch
    // starts.
    w->popAction(*w->batchItemTitled("Default settings"));
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0], "No files selected.|Select files by cmd+click, click+drag, etc");
    EXPECT_TRUE(menus.empty());
    EXPECT_FALSE(w->isBatchRunning());
}

TEST_F(BrowserWindow, BatchExportsTheSelectionBehindTheSheet) {
    // Each export waits for the test, so the bar is read after each file's report.
    std::atomic<int> started{0}, allowed{0};
    // Each export takes the next number and spins until `allowed` reaches it, so the exports run
    // one at a time under the test's control. Returning false lets every export succeed.
    documents->fails = [&](const fs::path&) {
        const int mine = ++started;
        while (allowed < mine)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return false;
    };
    auto w = window();
    ASSERT_TRUE(w->selectNames({"a.dng", "c.nef"}));
    EXPECT_TRUE(w->batchButton()->isEnabled());
    w->popAction(*w->batchItemTitled("Default settings"));
    EXPECT_TRUE(w->progressSheet()->isVisible());
    EXPECT_EQ(menus, std::vector<std::string>{"off"});
    // Two selected files give three steps on the bar. When file 1 has started the bar reads 100/3
    // ≈ 33.3, and when file 2 has started it reads 200/3 ≈ 66.7. The drain before each read
    // applies the queued progress report.
    for (int file = 1; file <= 2; ++file) {
        ASSERT_TRUE(platform::MainQueue::shared().runUntil([&] { return started == file; },
                                                           std::chrono::seconds(60)));
        platform::MainQueue::shared().drain();
        EXPECT_NEAR(w->progressValue(), file == 1 ? 33.3 : 66.7, 0.05);
        // Releases the export that was just measured, so the next one can start.
        allowed = file;
    }
    ASSERT_TRUE(platform::MainQueue::shared().runUntil([&] { return !w->isBatchRunning(); },
                                                       std::chrono::seconds(60)));
    // After the batch the label still shows the last file, while the sheet is hidden and the menus
    // have been turned back on.
    EXPECT_EQ(w->progressText()->text(), "c.nef");
    EXPECT_FALSE(w->progressSheet()->isVisible());
    EXPECT_EQ(menus, (std::vector<std::string>{"off", "on"}));
    EXPECT_TRUE(errors.empty());
    EXPECT_TRUE(fs::exists(folder / "a.jpg"));
    EXPECT_TRUE(fs::exists(folder / "c.jpg"));
    EXPECT_FALSE(fs::exists(folder / "b.jpg"));
    // Seven rows are the five items plus a.jpg and c.jpg, which shows that the grid picked up the
    // exported files.
    EXPECT_EQ(w->dataSource()->rowCount(), 7); // the grid lists the new files
}

TEST_F(BrowserWindow, FailingFileIsNamedInOneSummaryAndTheOthersExported) {
    documents->fails = [](const fs::path& p) { return p.filename() == "c.nef"; };
    auto w = window();
    // Selecting all includes the folder Sub, which is why the summary counts five files.
    w->selectAll();
    runBatch(*w, "Default settings");
    EXPECT_TRUE(errors.empty()); // not a blocking alert: the browser's own sheet
    QMessageBox* sheet = w->batchSummarySheet();
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    // Four files and the folder "Sub".
    EXPECT_EQ(sheet->text().toStdString(), "1 of 5 files could not be exported; nothing was written for it.");
    EXPECT_EQ(sheet->informativeText().toStdString(), "c.nef: cannot decode c.nef");
    ASSERT_TRUE(w->lastBatchError());
    for (const char* written : {"a.jpg", "b.jpg", "d.jpg"})
        EXPECT_TRUE(fs::exists(folder / written)) << written;
    EXPECT_FALSE(fs::exists(folder / "c.jpg"));
    EXPECT_EQ(menus, (std::vector<std::string>{"off", "on"}));

    // A batch without failures leaves no summary behind.
    documents->fails = [](const fs::path&) { return false; };
    // Closes the sheet first, so the visibility check after the second batch reflects that batch
    // alone.
    sheet->close();
    ASSERT_TRUE(w->selectNames({"a.dng"}));
    runBatch(*w, "Default settings");
    EXPECT_FALSE(w->lastBatchError());
    EXPECT_FALSE(sheet->isVisible());
}

TEST_F(BrowserWindow, QuittingDuringABatchStopsAfterTheFileInHand) {
    std::atomic<int> exporting{0};
    // Each export sleeps 300 ms, long enough for the window to be destroyed while the first file
    // is still being written.
    documents->fails = [&](const fs::path&) {
        ++exporting;
        std::this_thread::sleep_for(std::chrono::milliseconds(300)); // the window goes meanwhile
        return false;
    };
    {
        auto w = window();
        ASSERT_TRUE(w->selectNames({"a.dng", "b.kdc", "c.nef"}));
        w->popAction(*w->batchItemTitled("Default settings"));
        // Busy-waits on the test thread until the first export has begun, then lets the window go
        // out of scope.
        while (exporting == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    } // the window goes while the first file is in hand
    platform::MainQueue::shared().drain();
    // Exactly one export began: the file in hand finished and wrote a.jpg, and b.kdc was never
    // started.
    EXPECT_EQ(exporting, 1);
    EXPECT_TRUE(fs::exists(folder / "a.jpg"));
    EXPECT_FALSE(fs::exists(folder / "b.jpg"));
}

TEST_F(BrowserWindow, FolderChangesWaitForTheWatchersQuiet) {
    auto w = window();
    const int before = w->dataSource()->rowCount();
    testsupport::writeFile(folder.path(), "e.nef", std::string("raw"));
    // `processEvents` runs inside the wait so the folder watcher can deliver its change and start
    // the quiet timer.
    ASSERT_TRUE(platform::MainQueue::shared().runUntil(
        [&] {
            QApplication::processEvents();
            return w->watcherTimer()->isActive();
        },
        std::chrono::seconds(60)));
    // Changes are held for one second of quiet, and the listing stays as it was while the timer is
    // pending.
    EXPECT_EQ(w->watcherTimer()->interval(), 1000);
    EXPECT_EQ(w->dataSource()->rowCount(), before); // not yet
    w->watcherTimer()->stop();
    // Stops the timer and fires its timeout directly, so the relisting runs now instead of after
    // the interval.
    QMetaObject::invokeMethod(w->watcherTimer(), "timeout", Qt::DirectConnection);
    EXPECT_EQ(w->dataSource()->rowCount(), before + 1);

    // A change of what is listed lists the folder again.
    platform::UserDefaults::standard().setInteger(2, BrowserFileSelect);
    testsupport::writeFile(folder.path(), "notes.txt", std::string("text"));
    platform::MainQueue::shared().drain();
    EXPECT_EQ(w->dataSource()->rowCount(), before + 2);
}

// A file's cell holds a full-height thumbnail and its name over two lines (title, then
// extension), whatever item comes last: here the folder "Sub", whose title is one line.
TEST_F(BrowserWindow, EveryCellHasRoomForAThumbnailAndATwoLineName) {
    // The upright 96×128 thumbnail is given only to a.dng; the other cells use the thumbnailer's
    // default image.
    thumbs->images["a.dng"] = browsertest::solid({96, 128}, Qt::red); // upright picture
    auto w = window();
    w->resize(900, 700);
    QListView& grid = *w->imageBrowser();
    ASSERT_EQ(w->dataSource()->rowCount(), 5);
    ASSERT_TRUE(w->dataSource()->itemAtIndex(4)->isDirectory());
    // Each cell needs the icon's full height plus two line spacings for the title and extension
    // lines.
    const int needed = grid.iconSize().height() + 2 * grid.fontMetrics().lineSpacing();
    for (int row = 0; row < 5; ++row) {
        const QRect cell = grid.visualRect(w->dataSource()->index(row));
        EXPECT_GE(cell.height(), needed) << "row " << row;
        EXPECT_GE(cell.width(), grid.iconSize().width()) << "row " << row;
    }
}

TEST_F(BrowserWindow, AppearanceFollowsTheDesktopPalette) {
    auto w = window();
    const QPalette original = QApplication::palette();
    QPalette dark = original;
    // Only the Window colour is darkened. That alone switches the browser to dark appearance, with
    // a black base and white text, and restoring the palette switches it back.
    dark.setColor(QPalette::Window, QColor(30, 30, 30));
    QApplication::setPalette(dark);
    QApplication::processEvents();
    EXPECT_TRUE(w->darkAppearance());
    EXPECT_EQ(w->imageBrowser()->palette().color(QPalette::Base), QColor(Qt::black));
    EXPECT_EQ(w->imageBrowser()->palette().color(QPalette::Text), QColor(Qt::white));
    QApplication::setPalette(original);
    QApplication::processEvents();
    EXPECT_FALSE(w->darkAppearance());
    EXPECT_EQ(w->imageBrowser()->palette().color(QPalette::Base), QColor(Qt::white));
    // Five help popovers exist even though SetUp turned popover help off.
    EXPECT_EQ(w->helpPopovers().size(), 5u);
}

} // namespace

namespace {

// Where the help bubbles go: beside their control inside the window, on the other side when
// the preferred one has no room, and apart from one another.
TEST(HelpBubbles, PlacedInsideTheWindowBesideTheirControls) {
    using help_bubbles::Request;
    // A 1000×600 window and 200×50 bubbles. Each case checks the chosen edge, that the bubble
    // stays inside the window, and that it never covers its anchor.
    const QRect window(0, 0, 1000, 600);
    const QSize bubble(200, 50);
    const struct {
        const char* what;
        QRect anchor;
        Qt::Edge wanted, got;
    } cases[] = {
        {"top bar, wants above", QRect(10, 5, 30, 24), Qt::TopEdge, Qt::BottomEdge},
        {"room above", QRect(400, 300, 30, 24), Qt::TopEdge, Qt::TopEdge},
        {"bottom, wants below", QRect(400, 570, 30, 24), Qt::BottomEdge, Qt::TopEdge},
        {"right edge, wants right", QRect(960, 300, 30, 24), Qt::RightEdge, Qt::LeftEdge},
        {"room on the right", QRect(50, 300, 30, 24), Qt::RightEdge, Qt::RightEdge},
    };
    for (const auto& c : cases) {
        // One request per call, so each case is placed without neighbours.
        const auto placed = help_bubbles::placeBubbles(window, {Request{c.anchor, bubble, c.wanted}});
        ASSERT_EQ(placed.size(), 1u);
        EXPECT_EQ(placed[0].edge, c.got) << c.what;
        EXPECT_TRUE(window.contains(placed[0].rect)) << c.what;
        EXPECT_FALSE(placed[0].rect.intersects(c.anchor)) << c.what;
    }
    // Centred under a control in the middle; kept inside near the right edge.
    const auto centred =
        help_bubbles::placeBubbles(window, {{QRect(490, 5, 20, 24), bubble, Qt::BottomEdge}});
    // The anchor spans x 490 to 509, so a bubble centred under it has its centre near 499. The
    // anchor's top is 5 and its height 24, so its bottom edge is 29 and the bubble starts the gap
    // below that.
    EXPECT_NEAR(centred[0].rect.center().x(), 499, 1);
    EXPECT_EQ(centred[0].rect.top(), 29 + help_bubbles::kGap);
    const auto corner = help_bubbles::placeBubbles(window, {{QRect(970, 5, 20, 24), bubble, Qt::BottomEdge}});
    // Centred under x 970–989, the 200-wide bubble would pass x 999, so it is shifted left until
    // its right edge is 999, the window's last column.
    EXPECT_EQ(corner[0].rect.right(), 999);

    // Neighbours' bubbles: the later one moves further out.
    const auto pair = help_bubbles::placeBubbles(window, {{QRect(900, 5, 40, 24), bubble, Qt::BottomEdge},
                                                          {QRect(850, 5, 40, 24), bubble, Qt::BottomEdge}});
    EXPECT_FALSE(pair[0].rect.intersects(pair[1].rect));
    EXPECT_GT(pair[1].rect.top(), pair[0].rect.bottom());
    EXPECT_TRUE(window.contains(pair[1].rect));
}

} // namespace
