/*
 * Tests the preset window controller against the shared preset manager, inside a fresh AppHome. It
 * checks that the table lists each stored preset by its display name and picks up presets added
 * later, including those added on another thread once Qt events run. It also checks deletion
 * through the window's Delete button. Errors go to an injected presenter that only records them,
 * so a failed removal can be counted instead of shown. The helpers read the controller's table
 * contents, and names are sorted so the order of rows never matters.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPushButton>
#include <QTableWidget>
#include <algorithm>
#include <thread>

#include "app/common/ItemTableWindow.h"
#include "app/presets/PresetManager.h"
#include "app/presets/PresetWindowController.h"
#include "settings/Schema.h"
#include "tests/app/AppHome.h"

namespace fs = std::filesystem;

namespace {

// Every call reaches the same shared manager, so a preset added here is one the controller built
// in the test can see.
PresetManager& presets() { return PresetManager::sharedPresetManager(); }

// Sorted so that comparisons do not depend on the order in which the controller fills its rows.
std::vector<std::string> names(const PresetWindowController& c) {
    std::vector<std::string> out;
    for (const auto& row : c.tableContents())
        out.push_back(row.name);
    std::sort(out.begin(), out.end());
    return out;
}

// Returns the index into tableContents, or -1 when no row has the name. The test then selects that
// index in the table widget, so the two orders must agree.
int rowNamed(const PresetWindowController& c, const std::string& name) {
    const auto& rows = c.tableContents();
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].name == name) return int(i);
    return -1;
}

} // namespace

TEST(PresetWindowController, ListsThePresetsAndFollowsChanges) {
    apptest::AppHome home;
    PresetWindowController controller;
    // A fresh AppHome yields exactly these three presets.
    EXPECT_EQ(names(controller), (std::vector<std::string>{"Default", "Default TIFF export", "Zero'd"}));
    for (const auto& row : controller.tableContents()) {
        EXPECT_EQ(row.shortDescription, "Lumivar Preset");
        EXPECT_FALSE(row.imagePreview.isNull());
        EXPECT_EQ(row.preset.at("displayName").stringValue(), row.name);
    }
    EXPECT_EQ(controller.tableWindow()->table()->rowCount(), 3);

    PresetManager::Preset mine{{"displayName", "Portrait"}, {settings::InputEV.c_str(), 0.5}};
    presets().addPreset(&mine);
    EXPECT_EQ(names(controller).size(), 4u);

    // A change from the batch export's worker reaches the table on the GUI thread.
    std::thread worker([] {
        PresetManager::Preset other{{"displayName", "From the batch"}};
        presets().addPreset(&other);
    });
    // After join the add has already happened, yet the count stays at 4 until processEvents
    // delivers the update on this thread.
    worker.join();
    EXPECT_EQ(names(controller).size(), 4u);
    QCoreApplication::processEvents();
    EXPECT_EQ(names(controller).size(), 5u);
}

TEST(PresetWindowController, DeleteRemovesThePresetsFileAndShowsAFailure) {
    apptest::AppHome home;
    PresetWindowController controller;
    std::vector<platform::Error> errors;
    controller.setErrorPresenter([&](QWidget*, const platform::Error& e) { errors.push_back(e); });

    const int zeroed = rowNamed(controller, "Zero'd");
    ASSERT_GE(zeroed, 0);
    // The preset's file sits in the preset directory and is named by the preset's UUID plus
    // .plist.
    const auto file =
        *presets().presetDirectory() /
        (controller.tableContents()[size_t(zeroed)].preset.at(settings::PresetUUID.c_str()).stringValue() +
         ".plist");
    ASSERT_TRUE(fs::exists(file));
    controller.tableWindow()->table()->selectRow(zeroed);
    controller.tableWindow()->deleteButton()->click();
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(names(controller), (std::vector<std::string>{"Default", "Default TIFF export"}));
    EXPECT_TRUE(errors.empty());

    // Its file already gone: the removal's error is shown on the window.
    auto stale = controller.tableContents()[0].preset;
    fs::remove(*presets().presetDirectory() /
               (stale.at(settings::PresetUUID.c_str()).stringValue() + ".plist"));
    controller.deleteDisplayedItem(stale);
    EXPECT_EQ(errors.size(), 1u);
}
