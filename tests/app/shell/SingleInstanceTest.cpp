#include "app/shell/SingleInstance.h"

#include <gtest/gtest.h>

#include <QEventLoop>
#include <QProcess>
#include <QTimer>
#include <atomic>
#include <thread>

#include "tests/app/qtsupport/WindowTestSupport.h"
#include "tests/support/TempHome.h"

TEST(SingleInstance, ASecondStartHandsItsPathsToTheFirst) {
    windowtest::app();
    testsupport::TempHome home; // the channel is per home
    QStringList opened;
    SingleInstance first;
    EXPECT_FALSE(first.handOff({"/nobody/listens"}, 200));
    ASSERT_TRUE(first.listen([&](const QString& path) { opened << path; }));

    // The second instance's hand-off blocks, so it runs on its own thread.
    bool handed = false;
    std::thread second([&] {
        SingleInstance other;
        handed = other.handOff({"/photos/a.dng", "/photos/b c.nef"});
    });
    windowtest::waitFor([&] { return opened.size() == 2; }, std::chrono::seconds(10));
    second.join();
    EXPECT_TRUE(handed);
    EXPECT_EQ(opened, (QStringList{"/photos/a.dng", "/photos/b c.nef"}));
}

// Opening a handed path may show a modal alert (a file that cannot be opened): the second
// start has gone by the time it is answered, and the first one lives on.
TEST(SingleInstance, AnAlertWhileOpeningAHandedPathOutlivesTheSecondStart) {
    windowtest::app();
    testsupport::TempHome home;
    std::atomic<bool> secondDone = false;
    QStringList opened;
    SingleInstance first;
    ASSERT_TRUE(first.listen([&](const QString& path) {
        opened << path;
        // As a modal alert runs its own loop until the photographer answers it.
        QEventLoop alert;
        QTimer answer;
        QObject::connect(&answer, &QTimer::timeout, &alert, [&] {
            if (secondDone) QTimer::singleShot(300, &alert, &QEventLoop::quit);
        });
        answer.start(10);
        alert.exec();
    }));
    std::thread second([&] {
        SingleInstance other;
        other.handOff({"/photos/unreadable.pcd"}, 500);
        secondDone = true;
    });
    EXPECT_TRUE(
        windowtest::waitFor([&] { return secondDone && !opened.isEmpty(); }, std::chrono::seconds(10)));
    second.join();
    windowtest::waitFor([] { return false; }, std::chrono::milliseconds(500));
    EXPECT_EQ(opened, QStringList{"/photos/unreadable.pcd"});
}
