#pragma once
// A test program's application object, with the main queue drained by the event loop as in
// the program. Each program registers one, naming the application class (QApplication or
// the program's own) and the Qt platform it runs on.
#include <QByteArray>
#include <QtGlobal>
#include <gtest/gtest.h>
#include <memory>
#include <string>

#include "display/MainQueuePump.h"

namespace qtsupport {

struct PlatformChoice {
    const char* platform;         // Qt's platform plugin
    bool keepSetPlatform = false; // a QT_QPA_PLATFORM already set wins
    // Without it no application object is made (a display server the platform needs).
    bool (*available)() = nullptr;
};

template <class Application> class MainQueueApplication : public testing::Environment {
  public:
    MainQueueApplication(const char* programName, PlatformChoice choice)
        : name_(programName), choice_(choice) {}

    void SetUp() override {
        if (choice_.available && !choice_.available()) return;
        if (!choice_.keepSetPlatform || qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", QByteArray(choice_.platform));
        application_ = std::make_unique<Application>(argc_, argv_);
        installMainQueuePump(*application_);
    }
    void TearDown() override {
        removeMainQueuePump();
        application_.reset();
    }

  private:
    std::string name_;
    PlatformChoice choice_;
    int argc_ = 1;
    char* argv_[2] = {name_.data(), nullptr};
    std::unique_ptr<Application> application_;
};

// Registers the program's application object with GoogleTest, which owns it.
template <class Application>
testing::Environment* registerApplication(const char* programName, PlatformChoice choice) {
    return testing::AddGlobalTestEnvironment(new MainQueueApplication<Application>(programName, choice));
}

} // namespace qtsupport
