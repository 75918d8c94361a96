/*
 * Tests that damage found in the catalog, presets or preferences is reported through the shared
 * alert hook on the main thread, only once the event loop runs. The fixture replaces
 * WindowChoosers' alert with a recorder and restores the saved hooks in TearDown. Each
 * UserDataAlerts is given a function returning the window its alerts should sit on. Each test
 * damages a file, triggers a read or a write, then waits for the queued alert. It checks the
 * alert's window, message and text, including the path the damaged file was moved to.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QWidget>
#include <chrono>
#include <fstream>
#include <thread>

#include "app/catalog/MultiDataStore.h"
#include "app/common/WindowChoosers.h"
#include "app/presets/PresetManager.h"
#include "app/shell/UserDataAlerts.h"
#include "platform/UserDefaults.h"
#include "tests/app/AppHome.h"
#include "tests/app/qtsupport/WindowTestSupport.h"

namespace fs = std::filesystem;

namespace {

// One recorded alert: the parent window passed in, plus its message and text.
struct Alert {
    QWidget* window;
    QString message, text;
};

class UserDataAlertsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        windowtest::app();
        saved_ = WindowChoosers::shared();
        WindowChoosers::shared().alert = [this](QWidget* window, const QString& message,
                                                const QString& text) {
            alerts.push_back({window, message, text});
        };
    }
    void TearDown() override { WindowChoosers::shared() = saved_; }

    WindowChoosers saved_;
    std::vector<Alert> alerts;
    // Stands in for the window in front. It is never shown, and only its address is compared.
    QWidget front;
};

} // namespace

// A damaged catalog found when a photo opens: the alert comes on the window in front and
// names the file, why, and where it is kept.
TEST_F(UserDataAlertsTest, ADamagedCatalogIsToldOnTheWindowInFront) {
    apptest::AppHome home;
    // Alerts from this object are expected on whatever the callback returns, here front.
    UserDataAlerts alertsOn([this] { return &front; });
    auto catalog = MultiDataStore::sharedMultiDataStore().dataStoreForStore("Catalog");
    const fs::path file = *catalog->catalogFile();
    // An unfinished property list: the array and dict are never closed, so the read fails.
    std::ofstream(file) << "<?xml version=\"1.0\"?><plist><array><dict>";
    // The failed load gives no item rather than stopping the lookup.
    EXPECT_FALSE(catalog->getItemForUUID("/photos/a.nef"));
    EXPECT_TRUE(alerts.empty()) << "told once the event loop runs, never from inside the store";
    // waitFor gives the queued alert up to five seconds to be delivered.
    ASSERT_TRUE(windowtest::waitFor([&] { return !alerts.empty(); }, std::chrono::seconds(5)));
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].window, &front);
    EXPECT_EQ(alerts[0].message, "The catalog was damaged and has been set aside");
    EXPECT_TRUE(alerts[0].text.startsWith(
        QString::fromStdString("Lumivar could not read its catalog " + file.string() +
                               ": The data is not a valid XML property list.\n")))
        << alerts[0].text.toStdString();
    // The damaged file is renamed, not deleted. The folder then holds one entry whose name starts
    // with the catalog file name and a damaged- suffix, and the alert text names that new path.
    std::vector<fs::path> aside;
    for (const auto& e : fs::directory_iterator(file.parent_path()))
        aside.push_back(e.path());
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_TRUE(aside[0].filename().string().starts_with("LumivarCatalog.plist.damaged-"));
    EXPECT_TRUE(alerts[0].text.contains(QString::fromStdString(aside[0].string())))
        << alerts[0].text.toStdString();
}

// The batch export reads presets on its worker: the alert still comes on the main thread.
TEST_F(UserDataAlertsTest, ADamagedPresetFoundOnAWorkerIsToldOnTheMainThread) {
    apptest::AppHome home;
    // No window is in front, so the alert must arrive with a null parent.
    UserDataAlerts alertsOn([] { return nullptr; });
    const fs::path folder = *PresetManager::sharedPresetManager().presetDirectory();
    // Text that is no property list at all is enough to make the preset file damaged.
    std::ofstream(folder / "broken.plist") << "not a property list";
    // The list is read on a separate thread that is joined before any check. The alert therefore
    // has to be passed over to the main thread, and it cannot have arrived yet.
    std::thread worker([] { PresetManager::sharedPresetManager().presetList(false); });
    worker.join();
    EXPECT_TRUE(alerts.empty());
    ASSERT_TRUE(windowtest::waitFor([&] { return !alerts.empty(); }, std::chrono::seconds(5)));
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].window, nullptr);
    EXPECT_EQ(alerts[0].message, "A preset was damaged and has been set aside");
    EXPECT_TRUE(alerts[0].text.contains(QString::fromStdString((folder / "broken.plist").string())));
    // The text names both the damaged file and the set-aside copy carrying the damaged- suffix.
    EXPECT_TRUE(alerts[0].text.contains(QString::fromStdString((folder / "broken.plist.damaged-").string())));
}

// Preferences that cannot be read start from the defaults, and those that cannot be written
// are told once, not lost unseen.
TEST_F(UserDataAlertsTest, DamagedAndUnwritablePreferencesAreTold) {
    apptest::AppHome home;
    UserDataAlerts alertsOn([this] { return &front; });
    const fs::path folder = home.path() / "prefs";
    const fs::path file = folder / "d.plist";
    fs::create_directories(folder);
    // The dict ends after a key with no value, so the file cannot be read and the key reads back
    // null.
    std::ofstream(file) << "<?xml version=\"1.0\"?><plist><dict><key>ShowSplashScreen</key>";
    platform::UserDefaults defaults(file);
    EXPECT_TRUE(defaults.objectForKey("ShowSplashScreen").isNull());
    ASSERT_TRUE(windowtest::waitFor([&] { return !alerts.empty(); }, std::chrono::seconds(5)));
    EXPECT_EQ(alerts[0].window, &front);
    EXPECT_EQ(alerts[0].message, "The preferences were damaged and have been set aside");
    EXPECT_TRUE(alerts[0].text.startsWith(
        QString::fromStdString("Lumivar could not read its preferences " + file.string() + ": ")))
        << alerts[0].text.toStdString();
    EXPECT_TRUE(alerts[0].text.contains(QString::fromStdString(file.string() + ".damaged-")));

    // Putting a plain file where the folder was makes every later save fail.
    fs::remove_all(folder);
    std::ofstream(folder) << "a file where the folder should be";
    // These are two changes in a row, yet only one "could not be saved" alert is expected.
    defaults.setBool(false, "ShowSplashScreen");
    defaults.setBool(true, "SilentlyOverwrite");
    ASSERT_TRUE(windowtest::waitFor([&] { return alerts.size() > 1; }, std::chrono::seconds(5)));
    // One more pass of the event loop lets any extra write alert arrive before the count is
    // checked.
    QCoreApplication::processEvents();
    ASSERT_EQ(alerts.size(), 2u);
    EXPECT_EQ(alerts[1].message, "The preferences could not be saved");
    EXPECT_TRUE(alerts[1].text.startsWith(
        QString::fromStdString("Lumivar could not write its preferences " + file.string() + ": ")))
        << alerts[1].text.toStdString();
}
