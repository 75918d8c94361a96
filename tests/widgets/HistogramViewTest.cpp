/*
 * Exercises HistogramView's background histogram computation on uniform grey images, with a build
 * hook that records each computation or holds it. A BuildGate installed as the hook lets a test
 * freeze the first computation, set more images, then release it, so the folding of images set
 * mid-computation can be seen. finished() pumps the shared main queue until the view stops
 * running. Each fixture drains the main queue first, so work left by an earlier test is not
 * counted, and sizes the view to 202 by 102, which leaves a 200 by 100 histogram at ratio 1.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <vector>

#include "display/widgets/HistogramView.h"
#include "platform/MainQueue.h"
#include "tests/widgets/OffscreenApplication.h"
#include "tiling/HistogramBuilder.h"
#include "tiling/ImageBufferU16.h"

namespace {

using namespace std::chrono_literals;

// Builds a size-by-size image whose first three samples all hold value and whose fourth is at full
// scale, so every pixel falls into the same histogram bin.
std::shared_ptr<ImageBuffer> greyImage(uint16_t value, uint16_t size = 16) {
    auto image = ImageBufferU16::create(size, size);
    for (uint16_t y = 0; y < size; ++y)
        for (uint16_t x = 0; x < size; ++x) {
            uint16_t* p = image->bufferU16ForRow(y, x);
            p[0] = p[1] = p[2] = value, p[3] = 65535;
        }
    return image;
}

// Counts the computations and can hold the first one until the test lets it go.
class BuildGate {
  public:
    // The view's state keeps the gate while it lives.
    static void install(HistogramView& view, const std::shared_ptr<BuildGate>& gate) {
        // Capturing gate by value is what ties its lifetime to the hook; ViewDestroyedMidTask
        // watches a weak_ptr to it to learn when the hook has been released.
        view.setBuildHook([gate](const ImageBuffer& image) { gate->pass(image); });
    }
    // Returns false if fewer than count computations have entered the hook within 60 seconds, so a
    // stuck computation fails the test instead of hanging it.
    bool waitForBuilds(size_t count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 60s, [&] { return seen_.size() >= count; });
    }
    // Releases every computation held in pass, now and later; open_ is never reset, so a gate
    // blocks only until it is first opened.
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    std::vector<const ImageBuffer*> seen() {
        std::lock_guard lock(mutex_);
        return seen_;
    }

  private:
    // The image is recorded and waiters notified before blocking, so waitForBuilds sees the
    // computation start while it is still held; the wait releases the mutex, so open and seen can
    // run from the test thread meanwhile.
    void pass(const ImageBuffer& image) {
        std::unique_lock lock(mutex_);
        seen_.push_back(&image);
        changed_.notify_all();
        changed_.wait(lock, [this] { return open_; });
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
    std::vector<const ImageBuffer*> seen_;
};

// Runs main-queue work from the test thread until the view stops running or 60 seconds pass; false
// means it never finished.
bool finished(HistogramView& view) {
    return platform::MainQueue::shared().runUntil([&] { return !view.isRunning(); }, 60s);
}

struct HistogramViewTest : testing::Test {
    HistogramViewTest() {
        platform::MainQueue::shared().drain();
        view.resize(202, 102);
    }
    HistogramView view;
};

TEST_F(HistogramViewTest, ImagesDuringAComputationFoldIntoOneMoreOnTheLast) {
    const auto gate = std::make_shared<BuildGate>();
    BuildGate::install(view, gate);
    const auto first = greyImage(10000), second = greyImage(20000), third = greyImage(30000),
               last = greyImage(40000);
    view.setImage(first);
    EXPECT_TRUE(view.isRunning()); // from the moment the task is queued
    // Waiting until the first build is inside the hook makes sure the next three images arrive
    // during a computation, not before it starts.
    ASSERT_TRUE(gate->waitForBuilds(1));
    view.setImage(second);
    view.setImage(third);
    view.setImage(last);
    gate->open();
    ASSERT_TRUE(finished(view));
    EXPECT_EQ(gate->seen(), (std::vector<const ImageBuffer*>{first.get(), last.get()}));
    EXPECT_EQ(platform::MainQueue::shared().drain(), 0u); // the one updateDone already ran
    EXPECT_FALSE(view.histogramImage().isNull());
    EXPECT_FALSE(view.theImage()); // done with, nothing newer pending
}

// At ratio 1 the 202 by 102 view gives a 200 by 100 histogram.
TEST_F(HistogramViewTest, HistogramIsTheViewsSizeLessAPixelEachSide) {
    view.setImage(greyImage(30000));
    ASSERT_TRUE(finished(view));
    const double ratio = view.devicePixelRatioF();
    const QImage histogram = view.histogramImage();
    EXPECT_EQ(histogram.width(), int(202 * ratio - 2));
    EXPECT_EQ(histogram.height(), int(102 * ratio - 2));
    // One grey value: one full grey column, the rest background with a grey bottom row.
    const int hot = int(std::pow(30000 / 65325.0, HistogramBuilder::kDisplayGamma) * histogram.width());
    const QColor grey(78, 78, 78), ground(25, 25, 25);
    // Column hot is the bar for grey 30000, so its top pixel is bar grey; five columns right the
    // top is background but the bottom row is grey.
    EXPECT_TRUE(widgets_test::near(histogram.pixelColor(hot, 0), grey));
    EXPECT_TRUE(widgets_test::near(histogram.pixelColor(hot + 5, 0), ground));
    EXPECT_TRUE(widgets_test::near(histogram.pixelColor(hot + 5, histogram.height() - 1), grey));
}

// After one computation, setImage(nullptr) starts no task, posts nothing, does not call the hook
// again and leaves the shown histogram as it was.
TEST_F(HistogramViewTest, NilStartsNothingAndKeepsTheLastHistogram) {
    std::atomic<int> builds = 0;
    view.setBuildHook([&](const ImageBuffer&) { ++builds; });
    view.setImage(greyImage(30000));
    ASSERT_TRUE(finished(view));
    const QImage shown = view.histogramImage();
    view.setImage(nullptr);
    EXPECT_FALSE(view.isRunning());
    EXPECT_EQ(platform::MainQueue::shared().drain(), 0u);
    EXPECT_EQ(builds, 1);
    EXPECT_EQ(view.histogramImage(), shown);
}

// A view with no room inside its one-pixel frame (hidden, collapsed) computes nothing.
TEST_F(HistogramViewTest, NoRoomNoHistogram) {
    // A 2 by 2 view leaves nothing inside the frame, as 0 by 0 does; in both the task still
    // finishes and the histogram stays null.
    view.resize(2, 2);
    view.setImage(greyImage(30000));
    ASSERT_TRUE(finished(view));
    EXPECT_TRUE(view.histogramImage().isNull());
    view.resize(0, 0);
    view.setImage(greyImage(30000));
    ASSERT_TRUE(finished(view));
    EXPECT_TRUE(view.histogramImage().isNull());
}

// Scaled by the view's ratio, column 0 and row 101 lie on the frame in the palette's Mid colour,
// and a point three in from the left edge shows the histogram's background.
TEST_F(HistogramViewTest, PaintsTheHistogramInsetByOnePoint) {
    view.setImage(greyImage(30000));
    ASSERT_TRUE(finished(view));
    const QImage painted = widgets_test::grabbed(view);
    const QColor frame = view.palette().color(QPalette::Mid);
    const int ratio = int(view.devicePixelRatioF());
    EXPECT_TRUE(widgets_test::near(painted.pixelColor(0, 50 * ratio), frame));
    EXPECT_TRUE(widgets_test::near(painted.pixelColor(100 * ratio, 101 * ratio), frame));
    EXPECT_TRUE(widgets_test::near(painted.pixelColor(3 * ratio, 50 * ratio), QColor(25, 25, 25)));
}

// The task holds the view weakly: a view closed while its histogram is computed goes at once,
// and the task then ends without touching it.
TEST(HistogramViewLifetime, ViewDestroyedMidTask) {
    // Drains leftover work first, as the fixture does.
    platform::MainQueue::shared().drain();
    auto view = std::make_unique<HistogramView>();
    view->resize(50, 30);
    auto gate = std::make_shared<BuildGate>();
    BuildGate::install(*view, gate);
    const std::weak_ptr<BuildGate> stateAlive = gate; // the hook, and so the gate, dies with the state
    view->setImage(greyImage(30000));
    ASSERT_TRUE(gate->waitForBuilds(1));
    view->setImage(greyImage(40000)); // the task would go round once more
    // The view is destroyed while the first build is still blocked in the hook; opening the gate
    // afterwards lets that build return into a task whose view is gone.
    view.reset();
    gate->open();
    // Dropping the test's own reference leaves the hook as the gate's only owner, so stateAlive
    // expires exactly when the view's state and its hook are released.
    gate.reset();
    ASSERT_TRUE(platform::MainQueue::shared().runUntil([&] { return stateAlive.expired(); }, 60s));
    // A final drain runs anything the finished task posted, which must not reach the destroyed
    // view.
    platform::MainQueue::shared().drain();
}

// Needs a device pixel ratio of 2 from the environment; otherwise it is skipped, or fails when
// LUMIVAR_EXPECT_PIXEL_RATIO says the ratio should have been 2.
TEST(HistogramViewAtRatio2, HistogramHasADevicePixelPerBin) {
    HistogramView view;
    view.resize(202, 102);
    if (view.devicePixelRatioF() != 2) {
        if (qEnvironmentVariable("LUMIVAR_EXPECT_PIXEL_RATIO") == "2")
            FAIL() << "QT_SCALE_FACTOR=2 had no effect";
        GTEST_SKIP() << "runs with QT_SCALE_FACTOR=2 (ctest: widgets_tests.ratio2)";
    }
    platform::MainQueue::shared().drain();
    view.setImage(greyImage(30000));
    ASSERT_TRUE(finished(view));
    // 202 by 102 points at ratio 2 give 404 by 204 device pixels; less one per side, 402 by 202.
    EXPECT_EQ(view.outputSize(), (platform::Size{402, 202}));
    EXPECT_EQ(view.histogramImage().size(), QSize(402, 202));
}

} // namespace
