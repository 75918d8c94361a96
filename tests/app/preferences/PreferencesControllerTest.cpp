// The preferences window offscreen: pages, bound controls, the raw search folder.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QMenu>
#include <QStackedWidget>
#include <QToolBar>
#include <filesystem>
#include <gtest/gtest.h>

#include "app/common/AppTables.h"
#include "app/common/Keys.h"
#include "app/preferences/PreferencesController.h"
#include "platform/UserDefaults.h"
#include "tests/support/MemoryFile.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TempHome.h"

namespace fs = std::filesystem;
using namespace app::defaults;

namespace {

// Each test gets its own temporary home and folder. The members are built before SetUp runs, so
// the temporary home is already in place when the application defaults are registered on the
// standard user defaults that every control here reads.
class Preferences : public testing::Test {
  protected:
    void SetUp() override { app::registerApplicationDefaults(platform::UserDefaults::standard()); }
    testsupport::TempHome home;
    testsupport::TempFolder folder;
};

// Triggering the toolbar actions from last to first shows that each action selects its own page,
// not merely the next one. Asking for tab 11, past the last of the eleven pages the test's name
// counts, leaves page 0 current.
TEST_F(Preferences, ElevenPagesOneToolbarItemEach) {
    PreferencesController prefs;
    ASSERT_EQ(prefs.tabView()->count(), PreferencesController::kPageCount);
    ASSERT_EQ(prefs.prefsToolBar()->actions().size(), PreferencesController::kPageCount);
    for (int i = PreferencesController::kPageCount - 1; i >= 0; --i) {
        prefs.prefsToolBar()->actions()[i]->trigger();
        EXPECT_EQ(prefs.tabView()->currentIndex(), i);
    }
    prefs.selectTab(11);
    EXPECT_EQ(prefs.tabView()->currentIndex(), 0);
}

// Controls are found by an object name equal to their defaults key. Clicking a box writes its
// default, and writing a default moves the control, so the binding works both ways. Before any
// change, BrowserFileSelect's registered value puts the combo box at index 1. The final count pins
// how many check boxes the whole window holds.
TEST_F(Preferences, ControlsFollowTheDefaultsBothWays) {
    PreferencesController prefs;
    auto* overwrite = prefs.findChild<QCheckBox*>(QString::fromUtf8(SilentlyOverwrite.data()));
    auto* select = prefs.findChild<QComboBox*>(QString::fromUtf8(BrowserFileSelect.data()));
    ASSERT_TRUE(overwrite && select);
    EXPECT_FALSE(overwrite->isChecked());
    EXPECT_EQ(select->currentIndex(), 1);
    overwrite->click();
    EXPECT_TRUE(platform::UserDefaults::standard().boolForKey(SilentlyOverwrite));
    platform::UserDefaults::standard().setInteger(2, BrowserFileSelect);
    EXPECT_EQ(select->currentIndex(), 2);
    platform::UserDefaults::standard().setBool(false, SilentlyOverwrite);
    EXPECT_FALSE(overwrite->isChecked());
    EXPECT_EQ(prefs.findChildren<QCheckBox*>().size(), 13);
}

// These two act only on Photo CD images (the scanner profile, the chroma interpolation of
// their decoder): their label or page says so rather than promising a change to raw files.
TEST_F(Preferences, PhotoCdOnlyControlsSayWhatTheyAffect) {
    // For each key, the box's own text and every label beside it in the same parent widget are
    // joined. The wording may therefore sit in either place, but none of it may mention raw files
    // or cameras.
    PreferencesController prefs;
    for (std::string_view key : {AutomaticColorProfile, UseAdvancedInterpolation}) {
        SCOPED_TRACE(key);
        auto* box = prefs.findChild<QCheckBox*>(QString::fromUtf8(key.data(), qsizetype(key.size())));
        ASSERT_TRUE(box);
        QString said = box->text();
        for (const QLabel* about : box->parentWidget()->findChildren<QLabel*>())
            said += " " + about->text();
        EXPECT_TRUE(said.contains("Photo CD")) << said.toStdString();
        EXPECT_FALSE(said.contains("raw", Qt::CaseInsensitive)) << said.toStdString();
        EXPECT_FALSE(said.contains("camera", Qt::CaseInsensitive)) << said.toStdString();
    }
}

// The folder is stored as its plain path string under RawSearchDirectoryBookmark. A regular file,
// a missing path and an empty path are each refused, and each refusal keeps the folder set before
// it. The stored value is checked again on every read, so a folder deleted after storing reads
// back as none. A stored integer reads back as none too.
TEST_F(Preferences, RawSearchFolderIsStoredOnlyWhenItIsAReadableFolder) {
    PreferencesController prefs;
    EXPECT_FALSE(prefs.rawSearch());
    EXPECT_TRUE(prefs.pathControlLabel()->text().isEmpty());

    EXPECT_TRUE(prefs.setRawSearch(folder.path()));
    EXPECT_EQ(prefs.rawSearch(), folder.path());
    EXPECT_EQ(prefs.pathControlLabel()->text().toStdString(), folder.path().string());
    EXPECT_EQ(platform::UserDefaults::standard().stringForKey(RawSearchDirectoryBookmark),
              folder.path().string());

    const fs::path file = testsupport::writeFile(folder.path(), "a.nef", std::string("x"));
    for (const fs::path& refused : {file, folder / "missing", fs::path()}) {
        EXPECT_FALSE(prefs.setRawSearch(refused)) << refused;
        EXPECT_EQ(prefs.rawSearch(), folder.path());
    }
    // A stored folder that went away no longer resolves.
    fs::create_directory(folder / "gone");
    ASSERT_TRUE(prefs.setRawSearch(folder / "gone"));
    fs::remove(folder / "gone");
    EXPECT_FALSE(prefs.rawSearch());
    platform::UserDefaults::standard().setInteger(7, RawSearchDirectoryBookmark); // not a path at all
    EXPECT_FALSE(prefs.rawSearch());
}

// The static pathControlWillPopUpMenu cuts any menu down to one action: here two actions and a
// separator become one. setFolderChooser replaces the file dialog with a callback that still
// receives the dialog, so the test can check that it was set to choose folders. Triggering
// Choose... then stores the callback's folder.
TEST_F(Preferences, PathMenuHoldsOnlyChooseWhichSetsTheFolder) {
    PreferencesController prefs;
    ASSERT_TRUE(prefs.setRawSearch(folder.path()));
    QMenu* menu = prefs.pathControlMenu();
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions()[0]->text(), "Choose...");

    QMenu other;
    other.addAction("one");
    other.addSeparator();
    other.addAction("two");
    PreferencesController::pathControlWillPopUpMenu(&other);
    EXPECT_EQ(other.actions().size(), 1);

    fs::create_directory(folder / "raws");
    bool panelWasForFolders = false;
    prefs.setFolderChooser([&](QFileDialog& panel) -> std::optional<fs::path> {
        panelWasForFolders = panel.fileMode() == QFileDialog::Directory;
        return folder / "raws";
    });
    menu->actions()[0]->trigger();
    EXPECT_TRUE(panelWasForFolders);
    EXPECT_EQ(prefs.rawSearch(), folder / "raws");
}

} // namespace
