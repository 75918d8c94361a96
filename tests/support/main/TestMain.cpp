// Every test program's main: the tests, then the program ends with no worker of its queues
// still running, so that the leak check at exit meets only the main thread.
#include <gtest/gtest.h>

#include "platform/ProcessThreads.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    platform::stopProcessThreads();
    return status;
}
