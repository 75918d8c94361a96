/*
 * Exercises the document controller's menus and help items inside a temporary home folder. Each
 * test builds a controller, installs its menus on a QMainWindow and then finds actions by object
 * name, so the names used here (about, quit, reset, open, contact) must stay in step with the
 * controller. Alerts, confirmations and URL opening all go through the shared WindowChoosers
 * hooks. The Choosers helper swaps those hooks for recorders and puts the whole saved set back on
 * destruction, so no real dialog or browser appears.
 */
#include "app/shell/DocumentController.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QMainWindow>
#include <QMenuBar>
#include <QTextBrowser>

#include "app/catalog/MultiDataStore.h"
#include "app/catalog/PropertyListStore.h"
#include "app/common/WindowChoosers.h"
#include "app/presets/PresetManager.h"
#include "platform/NotificationCenter.h"
#include "platform/Notifications.h"
#include "settings/Schema.h"
#include "tests/app/qtsupport/WindowTestSupport.h"
#include "tests/support/TempHome.h"

namespace {

// Replaces the process-wide alert and openUrl hooks for one test. The saved copy is taken before
// any change, so the destructor also undoes hooks a test sets on its own, such as confirm.
struct Choosers {
    Choosers() : saved(WindowChoosers::shared()) {
        WindowChoosers::shared().alert = [this](QWidget*, const QString& m, const QString& t) {
            // Records the two strings joined as "message: text", so one comparison checks both.
            alerts.push_back(m + ": " + t);
        };
        WindowChoosers::shared().openUrl = [this](const QString& url) {
            urls.push_back(url);
            // Reports the URL as opened, so the caller goes on as if a browser or mail program had
            // taken it.
            return true;
        };
    }
    ~Choosers() { WindowChoosers::shared() = saved; }
    WindowChoosers saved;
    std::vector<QString> alerts;
    std::vector<QString> urls;
};

} // namespace

TEST(DocumentController, ABatchLeavesOnlyQuitAndAboutEnabled) {
    windowtest::app();
    testsupport::TempHome home;
    DocumentController controller;
    QMainWindow window;
    controller.installMenus(&window);
    auto& center = platform::NotificationCenter::defaultCenter();
    // The controller hears this as a notification rather than a call. The test therefore waits on
    // menusActive before it inspects any action.
    center.post(platform::notification::DisableMenus);
    ASSERT_TRUE(windowtest::waitFor([&] { return !controller.menusActive(); }));
    std::vector<std::string> enabled;
    // Only leaf actions count, so submenu entries and separators are skipped. The sorted object
    // names must be exactly about and quit.
    for (QAction* action : window.menuBar()->findChildren<QAction*>())
        if (!action->menu() && !action->isSeparator() && action->isEnabled())
            enabled.push_back(action->objectName().toStdString());
    std::sort(enabled.begin(), enabled.end());
    EXPECT_EQ(enabled, (std::vector<std::string>{"about", "quit"}));
    // Re-enabling must bring items back too, and reset stands in for the items that were off
    // during the batch.
    center.post(platform::notification::EnableMenus);
    ASSERT_TRUE(windowtest::waitFor([&] { return controller.menusActive(); }));
    EXPECT_TRUE(window.menuBar()->findChild<QAction*>("reset")->isEnabled());
}

TEST(DocumentController, ResetAsksFirstAndThenDeletesPresetsAndCatalog) {
    windowtest::app();
    testsupport::TempHome home;
    Choosers choosers;
    DocumentController controller;
    auto& presets = PresetManager::sharedPresetManager();
    // Clears any remembered folder, so presetDirectory is looked up afresh for this home before
    // the folder is checked and deleted.
    presets.forgetPresetDirectory();
    const auto folder = presets.presetDirectory();
    ASSERT_TRUE(folder);
    const auto catalog = windowtest::writeOneEntryCatalog();
    ASSERT_TRUE(catalog);

    bool asked = false;
    // The first confirmation declines. The test checks the exact message and button titles, and
    // that both paths on disk are left in place.
    WindowChoosers::shared().confirm = [&](QWidget*, const QString& message, const QString&,
                                           const QString& cancel, const QString& act) {
        asked = true;
        EXPECT_EQ(message, "Warning: resetting can't be undone");
        EXPECT_EQ(cancel, "Cancel");
        EXPECT_EQ(act, "Go ahead and reset");
        return false;
    };
    controller.resetLumivar();
    EXPECT_TRUE(asked);
    EXPECT_TRUE(std::filesystem::exists(*folder));
    EXPECT_TRUE(std::filesystem::exists(*catalog));

    // Accepting removes both the preset folder and the catalog file, and no alert is raised along
    // the way.
    WindowChoosers::shared().confirm = [](QWidget*, const QString&, const QString&, const QString&,
                                          const QString&) { return true; };
    controller.resetLumivar();
    EXPECT_FALSE(std::filesystem::exists(*folder));
    EXPECT_FALSE(std::filesystem::exists(*catalog));
    EXPECT_TRUE(choosers.alerts.empty());
    // Forgets the folder again, so later tests in the same process do not start from a path that
    // is gone.
    presets.forgetPresetDirectory();
}

TEST(DocumentController, HelpItemsFollowTheirAddressesAndMailIsEscaped) {
    windowtest::app();
    testsupport::TempHome home;
    Choosers choosers;
    DocumentController controller;
    QMainWindow bare;
    // Menus installed before any help addresses are given get a Contact item that stays hidden.
    controller.installMenus(&bare);
    EXPECT_FALSE(bare.menuBar()->findChild<QAction*>("contact")->isVisible()); // no invented address

    controller.showQuickReference();
    EXPECT_TRUE(controller.quickReferenceLoaded());
    QMainWindow* reference = controller.quickReferenceWindow();
    ASSERT_NE(reference, nullptr);
    const QString shown = reference->findChild<QTextBrowser*>()->toPlainText();
    EXPECT_TRUE(shown.contains("Lumivar quick reference")) << shown.toStdString();
    // It carries the menu bar as every window does.
    EXPECT_NE(reference->menuBar()->findChild<QAction*>("open"), nullptr);

    // The third address is a mail address. Giving it is what makes Contact visible on menus
    // installed after this call.
    controller.setHelpAddresses({"https://example.org/", "https://example.org/help", "help@example.org"});
    QMainWindow window;
    controller.installMenus(&window);
    ASSERT_TRUE(window.menuBar()->findChild<QAction*>("contact")->isVisible());
    controller.showContactUs();
    ASSERT_EQ(choosers.urls.size(), 1u);
    // The subject is appended with its space percent-encoded, and the whole mailto string reaches
    // openUrl exactly once.
    EXPECT_EQ(choosers.urls[0], "mailto:help@example.org?SUBJECT=Lumivar%20support");
}
