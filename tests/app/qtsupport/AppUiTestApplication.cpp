// The test program's application object: the program's own, so its key rewriting is what
// the tests press keys through; offscreen unless QT_QPA_PLATFORM says otherwise.
#include "app/shell/LumivarApplication.h"
#include "tests/app/qtsupport/MainQueueApplication.h"

namespace {

[[maybe_unused]] testing::Environment* const environment =
    qtsupport::registerApplication<LumivarApplication>("appui_tests", {"offscreen", true});

} // namespace
