// Soak: the browser's batch export of 200 copies of the real samples that develop, run twice
// in one process, as a photographer exporting one shoot after another. Resident memory after
// the second batch must stay within 10 % of what it was after the first, no file descriptor
// may be left open by either, and every export must read back (djpeg, else libjpeg-turbo).
// Not a CI program: a run takes minutes. LUMIVAR_SOAK_FILES changes the batch size.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <turbojpeg.h>
#include <vector>

#include "app/catalog/MultiDataStore.h"
#include "app/export/MyDocumentBatch.h"
#include "app/presets/PresetManager.h"
#include "platform/MainQueue.h"
#include "tests/support/Samples.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TempHome.h"

namespace fs = std::filesystem;
using namespace browser;

namespace {

// Full raw files of the sample set; the header-only ones cannot develop.
constexpr const char* kCandidates[] = {"EOS_D30.CRW",
                                       "PowerShotG2_CRW_0304.CRW",
                                       "DC120_P003908_uncompressed.KDC",
                                       "DC50_DC0008L.KDC",
                                       "Pixel7_small.dng",
                                       "BMPCC_cinemadng_frame.dng",
                                       "synthetic_1024_rggb_uncompressed.dng"};

// Reads the VmRSS line of /proc/self/status, which is in kB, and divides by 1024, so "VmRSS:
// 524288 kB" gives 512.0 MiB because std::stod stops at " kB". Returns 0 when the line is missing,
// and the growth counter treats that as no measurement.
double residentMiB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

// Descriptor -> what it points at.
std::map<int, std::string> openDescriptors() {
    std::map<int, std::string> fds;
    std::error_code ec;
    // With the error_code overload, an unreadable /proc/self/fd leaves the map empty instead of
    // throwing. Each entry's name is a descriptor number, hence stoi.
    for (const auto& entry : fs::directory_iterator("/proc/self/fd", ec)) {
        const int fd = std::stoi(entry.path().filename().string());
        fds[fd] = fs::read_symlink(entry.path(), ec).string();
    }
    return fds;
}

// Runs one batch on a worker and pumps the main queue until the completion callback sets done and
// result. Returns no value on success, the worker's error, or a "soak" error after two hours.
// Paths reported for each export are ignored.
std::optional<platform::Error> runBatch(BatchJob job) {
    BatchExportWorker worker(std::make_shared<MyDocumentBatchFactory>());
    bool done = false;
    std::optional<platform::Error> result;
    worker.start(
        std::move(job), [](const fs::path&) {},
        [&](const std::optional<platform::Error>& e) {
            result = e;
            done = true;
        });
    if (!platform::MainQueue::shared().runUntil([&] { return done; }, std::chrono::hours(2)))
        return platform::Error{"soak", 1, "the batch did not finish"};
    // The callbacks capture these locals by reference, so the worker is joined before they go out
    // of scope.
    worker.join();
    return result;
}

// std::system returns 0 only when the shell found djpeg. Its output is discarded.
bool haveDjpeg() { return std::system("command -v djpeg >/dev/null 2>&1") == 0; }

// A JPEG an independent reader decodes whole, without a warning.
bool validJpeg(const fs::path& file, bool djpeg) {
    // stderr is merged into the pipe, so any printed line counts as a warning. The file passes
    // only when nothing is read and djpeg exits with status 0.
    if (djpeg) {
        const std::string command = "djpeg -outfile /dev/null '" + file.string() + "' 2>&1";
        FILE* pipe = popen(command.c_str(), "r");
        if (!pipe) return false;
        char buffer[256];
        const bool quiet = std::fgets(buffer, sizeof buffer, pipe) == nullptr;
        return pclose(pipe) == 0 && quiet;
    }
    // Without djpeg, the whole file is read and libjpeg-turbo decodes it to packed RGB at the size
    // from the header. A 6000 x 4000 export needs a 72,000,000-byte buffer, and a pitch of 0 means
    // rows of width * 3 bytes.
    std::ifstream in(file, std::ios::binary);
    std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(in), {}};
    tjhandle handle = tjInitDecompress();
    int width = 0, height = 0, sub = 0, space = 0;
    bool ok = tjDecompressHeader3(handle, bytes.data(), bytes.size(), &width, &height, &sub, &space) == 0;
    if (ok) {
        std::vector<unsigned char> rgb(size_t(width) * height * 3);
        ok =
            tjDecompress2(handle, bytes.data(), bytes.size(), rgb.data(), width, 0, height, TJPF_RGB, 0) == 0;
    }
    tjDestroy(handle);
    return ok;
}

// Exports of one batch that read back; the folder is emptied afterwards.
int countValid(const fs::path& folder, bool djpeg) {
    int valid = 0;
    // Each readable file adds 1 through the bool. Removing the folder afterwards lets the next
    // batch or probe start empty.
    for (const auto& entry : fs::directory_iterator(folder))
        valid += validJpeg(entry.path(), djpeg);
    fs::remove_all(folder);
    return valid;
}

void BM_BatchExportSoak(benchmark::State& state) {
    static int argc = 1;
    static char name[] = "bench_batch_soak";
    static char* argv[] = {name, nullptr};
    // The platform must be set before the only QGuiApplication is built, and static keeps that
    // application alive for the whole process.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication app(argc, argv);
    testsupport::TempHome home;
    // Dropping the shared stores and the preset directory makes them reopen under the temporary
    // home.
    MultiDataStore::sharedMultiDataStore().forgetStores();
    PresetManager::sharedPresetManager().forgetPresetDirectory();
    testsupport::TempFolder folder;
    const auto preset = PresetManager::sharedPresetManager().presetNamed("Default");
    const bool djpeg = haveDjpeg();

    // The samples that develop: each exported alone once, which also settles what the
    // program keeps for its whole life (thread pools, profile tables, caches).
    std::vector<fs::path> developing;
    for (const char* sample : kCandidates) {
        const fs::path file = testsupport::samplePath(sample);
        if (!fs::exists(file)) continue;
        BatchJob probe;
        probe.sources = {file};
        probe.preset = preset;
        probe.exportFolder = folder.path() / "probe";
        fs::create_directories(*probe.exportFolder);
        // A sample counts as developing only when its batch reports no error and exactly one
        // readable JPEG comes out.
        if (!runBatch(probe) && countValid(*probe.exportFolder, djpeg) == 1) developing.push_back(file);
    }
    if (developing.empty()) {
        state.SkipWithError("no sample develops (LUMIVAR_SAMPLES)");
        return;
    }
    const char* count = std::getenv("LUMIVAR_SOAK_FILES");
    // An unset variable gives 200. A non-numeric one makes atoi return 0, which leaves the job
    // with no sources.
    const int files = count ? std::atoi(count) : 200;
    BatchJob job;
    job.preset = preset;
    for (int i = 0; i < files; ++i) {
        // Sources cycle through the developing samples, and an index prefix gives each copy its
        // own name. With three samples, i = 4 takes the second one and copies it as "4_" plus its
        // file name.
        const fs::path& from = developing[size_t(i) % developing.size()];
        const fs::path to = folder.path() / "sources" / (std::to_string(i) + "_" + from.filename().string());
        fs::create_directories(to.parent_path());
        fs::copy_file(from, to);
        job.sources.push_back(to);
    }

    // Taken after all setup, so only descriptors opened during the two batches and their checks
    // appear as new.
    const auto fdsBefore = openDescriptors();
    double rss[2] = {0, 0};
    int valid[2] = {0, 0};
    double seconds[2] = {0, 0};
    bool failed = false;
    // Iterations(1) makes this loop run once, and the two passes inside it are the two batches
    // being compared.
    for (auto _ : state) {
        for (int batch = 0; batch < 2; ++batch) {
            job.exportFolder = folder.path() / ("batch" + std::to_string(batch));
            fs::create_directories(*job.exportFolder);
            const auto start = std::chrono::steady_clock::now();
            if (const auto error = runBatch(job)) {
                std::fprintf(stderr, "batch %d: %s\n", batch + 1, error->failureReason.c_str());
                failed = true;
            }
            // Measures the wall time of the export alone. Memory is read before the exports are
            // read back, so checking them adds nothing to it.
            seconds[batch] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            rss[batch] = residentMiB();
            // Reading back is kept out of the benchmark's own timing.
            state.PauseTiming();
            valid[batch] = countValid(*job.exportFolder, djpeg);
            state.ResumeTiming();
        }
    }
    const auto fdsAfter = openDescriptors();
    for (const auto& [fd, target] : fdsAfter)
        if (!fdsBefore.count(fd)) std::fprintf(stderr, "left open: %d -> %s\n", fd, target.c_str());

    state.counters["files"] = files;
    state.counters["samples"] = double(developing.size());
    state.counters["rss1_MiB"] = rss[0];
    state.counters["rss2_MiB"] = rss[1];
    // Growth is relative to the first batch: 500 MiB then 540 MiB gives 8 %.
    state.counters["rss_growth_pct"] = rss[0] > 0 ? 100.0 * (rss[1] - rss[0]) / rss[0] : 0;
    state.counters["fds_before"] = double(fdsBefore.size());
    state.counters["fds_after"] = double(fdsAfter.size());
    state.counters["valid1"] = valid[0];
    state.counters["valid2"] = valid[1];
    state.counters["batch1_s"] = seconds[0];
    state.counters["batch2_s"] = seconds[1];
    state.SetLabel(djpeg ? "checked by djpeg" : "checked by libjpeg-turbo");
    // Checks come in order: failures, then memory above 110 % of the first reading, then
    // descriptors by count. Descriptors that are new by number were already printed above.
    if (failed || valid[0] != files || valid[1] != files)
        state.SkipWithError("an export failed or did not read back");
    else if (rss[1] > rss[0] * 1.10)
        state.SkipWithError("resident memory grew more than 10 %");
    else if (fdsAfter.size() > fdsBefore.size())
        state.SkipWithError("a file descriptor was left open");
}
// One iteration, reported in seconds of wall time, which covers the whole wait for each batch.
BENCHMARK(BM_BatchExportSoak)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace
