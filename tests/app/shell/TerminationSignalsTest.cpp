#include "app/shell/TerminationSignals.h"

#include <gtest/gtest.h>

#include <csignal>
#include <vector>

#include "tests/app/qtsupport/WindowTestSupport.h"

namespace {

int gOwnHandlerCalls = 0;
void ownHandler(int) { ++gOwnHandlerCalls; }

} // namespace

// Each signal that ends a session reaches the main thread as a quit, and the process lives on
// to close its windows; afterwards the signals' earlier handlers are back.
TEST(TerminationSignals, TermHupAndIntQuitOnTheMainThreadThenTheOldHandlersReturn) {
    windowtest::app();
    struct sigaction own {};
    own.sa_handler = ownHandler;
    sigemptyset(&own.sa_mask);
    struct sigaction before[3];
    const int signals[3] = {SIGTERM, SIGHUP, SIGINT};
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(sigaction(signals[i], &own, &before[i]), 0);
    {
        std::vector<int> quits;
        TerminationSignals quitting([&](int signal) { quits.push_back(signal); });
        for (int signal : signals) {
            ASSERT_EQ(raise(signal), 0);
            EXPECT_TRUE(windowtest::waitFor([&] { return !quits.empty() && quits.back() == signal; }));
        }
        EXPECT_EQ(quits, (std::vector<int>{SIGTERM, SIGHUP, SIGINT}));
        EXPECT_EQ(gOwnHandlerCalls, 0);
    }
    for (int signal : signals)
        ASSERT_EQ(raise(signal), 0);
    EXPECT_EQ(gOwnHandlerCalls, 3);
    for (int i = 0; i < 3; ++i)
        sigaction(signals[i], &before[i], nullptr);
}
