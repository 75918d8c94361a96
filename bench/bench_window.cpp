// The editing window offscreen (1600 x 1000): opening a file to its first shown image (the
// bundled chart, the Pixel 7 sample when present, a 24 MP synthetic DNG), and on the 24 MP
// file a channel-mix change until the visible tiles are drawn again.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/document/MyDocument.h"
#include "app/editing/EditingWindow.h"
#include "display/MainQueuePump.h"
#include "display/TiledImageView.h"
#include "platform/MainQueue.h"
#include "platform/NotificationCenter.h"
#include "platform/Notifications.h"
#include "settings/Schema.h"
#include "tests/support/SyntheticDng.h"
#include "tests/support/TempHome.h"

namespace fs = std::filesystem;

namespace {

// Creates the one QApplication on first call, after choosing the offscreen platform so no display
// is needed; argc and argv are static because QApplication keeps referring to them for its whole
// life.
QApplication& application() {
    static QApplication* app = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static int argc = 1;
        static char name[] = "bench_window";
        static char* argv[] = {name, nullptr};
        auto* a = new QApplication(argc, argv);
        installMainQueuePump(*a);
        return a;
    }();
    return *app;
}

// One temporary home shared by every benchmark and kept until exit; the synthetic 24 MP file is
// written into it.
testsupport::TempHome& home() {
    static testsupport::TempHome h;
    return h;
}

// Polls done() and, between checks, runs Qt events for up to 1 ms and drains the platform main
// queue, so work posted to the main thread gets run; returns false once the timeout has passed.
bool waitFor(const std::function<bool()>& done, std::chrono::seconds timeout = std::chrono::seconds(120)) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 1);
        platform::MainQueue::shared().drain();
    }
    return true;
}

// Counts as drawn only while all three conditions hold at once; waitFor keeps checking until they
// do.
bool drawn(EditingWindow* window) {
    return window->imageView()->isVisible() && window->spinner().counter() != 15 &&
           !window->imageView()->getDrawInProgress();
}

// "chart" and "pixel7" name fixed paths under build-time directories; any other name gives the
// synthetic 6000 x 4000 DNG, built and written once on first use and reused after that.
fs::path file(const std::string& which) {
    if (which == "chart") return fs::path(LUMIVAR_SOURCE_DIR) / "samples" / "lumivar-chart.dng";
    if (which == "pixel7") return fs::path(LUMIVAR_SAMPLES_DIR) / "Pixel7_small.dng";
    static const fs::path big = [] {
        testsupport::SyntheticDngSpec spec;
        spec.width = 6000;
        spec.height = 4000;
        const auto bytes = testsupport::buildSyntheticDng(spec);
        const fs::path path = home().path() / "synthetic-24mp.dng";
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return path;
    }();
    return big;
}

// The document goes out through *document so the caller keeps it alive as long as the window;
// returns nullptr when the file cannot be read.
EditingWindow* open(const fs::path& path, std::shared_ptr<MyDocument>* document) {
    *document = MyDocument::create();
    if (!(*document)->read(path.string())) return nullptr;
    auto* window = EditingWindow::makeWindowControllers(*document);
    window->resize(1600, 1000);
    return window;
}

// Each iteration times the read, the window's creation and the wait until the first image is
// drawn; closing the window is left out of the timing.
void openToFirstImage(benchmark::State& state, const std::string& which) {
    application();
    home();
    const fs::path path = file(which);
    // The Pixel 7 sample is optional, so a missing file skips the benchmark instead of failing it.
    if (!fs::exists(path)) {
        state.SkipWithError("sample not present");
        return;
    }
    for (auto _ : state) {
        std::shared_ptr<MyDocument> document;
        auto* window = open(path, &document);
        // A failed read, or no drawn image within the default 120 seconds, ends the benchmark with
        // an error.
        if (!window || !waitFor([window] { return drawn(window); })) {
            state.SkipWithError("no image");
            return;
        }
        state.PauseTiming();
        window->close();
        // A zero timeout gives at most a brief pass over the events the close queued, still
        // outside the timing.
        waitFor([] { return false; }, std::chrono::seconds(0));
        state.ResumeTiming();
    }
}

void BM_OpenChart(benchmark::State& state) { openToFirstImage(state, "chart"); }
void BM_OpenPixel7(benchmark::State& state) { openToFirstImage(state, "pixel7"); }
void BM_Open24MP(benchmark::State& state) { openToFirstImage(state, "24mp"); }

// Opens the 24 MP file once, untimed, then times each channel-mix change until its render is done
// and the view has redrawn.
void BM_ChannelMixToRepaint24MP(benchmark::State& state) {
    application();
    std::shared_ptr<MyDocument> document;
    auto* window = open(file("24mp"), &document);
    if (!window || !waitFor([window] { return drawn(window); })) {
        state.SkipWithError("no image");
        return;
    }
    // Renders finished for this document.
    std::atomic<int> renders{0};
    // Counts only NewProcessedImage notifications sent for this document.
    const auto token = platform::NotificationCenter::defaultCenter().addObserver(
        platform::notification::NewProcessedImage, document.get(),
        [&renders](const platform::Notification&) { ++renders; });
    double red = 1.0;
    for (auto _ : state) {
        // Alternates between 1.0 and 1.5, so every set differs from the value already in place.
        red = red == 1.0 ? 1.5 : 1.0;
        // Taken before the set, so that only a render which finishes after this change satisfies
        // the wait.
        const int seen = renders;
        document->setValue(platform::Value(red), settings::MonochromeRed.c_str());
        // The render finishes, the view takes the new image and draws its visible tiles.
        waitFor([&] { return renders > seen; });
        waitFor([window] { return !window->imageView()->getDrawInProgress(); });
    }
    // Removed before renders, which the callback captures by reference, goes out of scope.
    platform::NotificationCenter::defaultCenter().removeObserver(token);
    window->close();
}

} // namespace

BENCHMARK(BM_OpenChart)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_OpenPixel7)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Open24MP)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_ChannelMixToRepaint24MP)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
