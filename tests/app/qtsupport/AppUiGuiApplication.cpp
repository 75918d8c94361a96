// The test program's application object, the program's own, on the X server when there is one.
#include "app/shell/LumivarApplication.h"
#include "tests/app/qtsupport/MainQueueApplication.h"
#include "tests/display/gui/GuiTestSupport.h"

namespace {

[[maybe_unused]] testing::Environment* const registered = qtsupport::registerApplication<LumivarApplication>(
    "appui_gui_tests", {"xcb", false, guitest::haveXServer});

} // namespace
