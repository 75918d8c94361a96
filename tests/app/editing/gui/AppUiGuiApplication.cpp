// The test program's application object, the program's own, on the X server when there is one.
#include <gtest/gtest.h>

#include "display/MainQueuePump.h"
#include <memory>

#include "app/shell/LumivarApplication.h"
#include "tests/display/gui/GuiTestSupport.h"

namespace {

// A gtest global environment that builds the program's own application object once for the whole
// test program, but only when an X server is present.
class AppUiGuiApplication : public testing::Environment {
  public:
    void SetUp() override {
        if (!guitest::haveXServer()) return;
        // Set before the application object is built, because Qt picks its platform plugin when
        // the application is constructed.
        qputenv("QT_QPA_PLATFORM", "xcb");
        application_ = std::make_unique<LumivarApplication>(argc_, argv_);
        installMainQueuePump(*application_);
    }
    void TearDown() override {
        // The main queue pump is removed before the application it was installed on is destroyed.
        removeMainQueuePump();
        application_.reset();
    }

  private:
    // argc and argv are kept as members so they outlive the application object that is given them.
    int argc_ = 1;
    char name_[16] = "appui_gui_tests";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<LumivarApplication> application_;
};

// Registered during static initialisation, before main runs the tests. gtest takes ownership of
// the environment.
[[maybe_unused]] testing::Environment* const registered =
    testing::AddGlobalTestEnvironment(new AppUiGuiApplication);

} // namespace
