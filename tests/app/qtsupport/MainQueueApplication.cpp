// The test program's application object: Qt's offscreen platform, with the main queue
// drained by the event loop as in the program.
#include "tests/app/qtsupport/MainQueueApplication.h"

#include <QApplication>

namespace {

[[maybe_unused]] testing::Environment* const registered =
    qtsupport::registerApplication<QApplication>("app_main_tests", {"offscreen"});

} // namespace
