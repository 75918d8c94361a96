/*
 * Runs batch exports on one background thread, one source file at a time. For each source it picks
 * a destination name that avoids clobbering files, opens a document, applies an optional preset
 * and exports it. Failures are collected rather than stopping the batch, and become one summary
 * error at the end. Progress and completion callbacks are posted to a report queue and dropped if
 * the worker has since been destroyed. Only one batch runs at a time; the destructor cancels the
 * batch and waits for the thread.
 */
#include "app/export/BatchExport.h"

#include <algorithm>
#include <cstdio>

#include "app/common/Keys.h"
#include "app/common/SettingTypes.h"
#include "platform/MainQueue.h"

namespace fs = std::filesystem;

namespace browser {
namespace {

bool sameFile(const fs::path& a, const fs::path& b) {
    // With the error_code overload, a missing file or any failed check counts as "not the same"
    // instead of throwing.
    std::error_code ec;
    return fs::equivalent(a, b, ec) && !ec;
}

platform::Error permissionError(const fs::path& destination) {
    // The error names the destination without its extension. For example, /out/a.tif becomes
    // /out/a.
    const std::string withoutExtension = fs::path(destination).replace_extension().string();
    return app::errors::Table.error(app::errors::BatchExportFailed, {withoutExtension});
}

} // namespace

// For example, with source /in/a.CRW, folder /out and extension tif, the first choice is
// /out/a.tif. If that is taken and overwriting is off, it tries /out/a_1.tif and so on up to
// a_maxNumber. If every name is taken, the result is empty.
std::optional<fs::path> batchDestination(const fs::path& source, const std::optional<fs::path>& exportFolder,
                                         const app::ExportType& type, bool overwrite, int maxNumber,
                                         const std::set<fs::path>& written) {
    fs::path first = exportFolder ? *exportFolder / source.filename() : source;
    first.replace_extension(std::string(type.extension));
    const fs::path folder = first.parent_path();
    const std::string base = first.stem().string();
    const std::string extension = first.extension().string();
    // A name is usable when nothing is there, or when overwriting and it is neither the source
    // nor a picture this batch has already exported (two files of one name, a.CRW and a.DNG).
    auto usable = [&](const fs::path& candidate) {
        std::error_code ec;
        // symlink_status does not follow links, so a dangling symlink still counts as taken.
        if (!fs::exists(fs::symlink_status(candidate, ec))) return true;
        return overwrite && !sameFile(candidate, source) && !written.contains(candidate);
    };
    if (usable(first)) return first;
    for (int i = 1; i <= maxNumber; ++i) {
        const fs::path candidate = folder / (base + "_" + std::to_string(i) + extension);
        if (usable(candidate)) return candidate;
    }
    return {};
}

std::optional<platform::Error> batchSummary(const std::vector<BatchFailure>& failures, size_t fileCount) {
    if (failures.empty()) return std::nullopt;
    // files never drops below count. For example, 3 failures of 10 files reads "3 of 10 files
    // could not be exported; nothing was written for them."
    const size_t count = failures.size(), files = std::max(fileCount, count);
    std::string text = std::to_string(count) + " of " + std::to_string(files) +
                       (files == 1 ? " file" : " files") +
                       (count == 1 ? " could not be exported; nothing was written for it."
                                   : " could not be exported; nothing was written for them.");
    text += "\n";
    // At most kBatchSummaryFiles failures are named. Each one shows its file name, or the full
    // path when there is no file name.
    for (size_t i = 0; i < count && i < kBatchSummaryFiles; ++i) {
        const BatchFailure& failure = failures[i];
        const std::string name = failure.source.filename().string();
        text += "\n" + (name.empty() ? failure.source.string() : name) + ": " + failure.error.failureReason;
    }
    if (count > kBatchSummaryFiles)
        text += "\n... and " + std::to_string(count - kBatchSummaryFiles) + " more.";
    // The domain and code come from the first failure; the text covers them all.
    return platform::Error{failures.front().error.domain, failures.front().error.code, text};
}

double batchProgress(uint64_t done, uint64_t count) {
    if (count == 0) return 99.0;
    // The +1 keeps the value below 100 while files remain. For example, 3 done of 9 gives 3/10,
    // which is 30. An empty batch gives 99.
    return double(done) / double(count + 1) * 100.0;
}

std::vector<BatchMenuItem> batchPresetItems(const PresetManager::PresetList& presets) {
    std::vector<BatchMenuItem> items;
    for (const platform::Dictionary& preset : presets) {
        const auto name = preset.find(std::string(app::keys::DisplayName));
        const std::string title =
            name != preset.end() && name->second.isString() ? *name->second.string() : "";
        items.push_back({title + " settings", preset});
    }
    // With no presets, the menu offers a single "Default settings" item that carries no preset.
    if (items.empty()) items.push_back({"Default settings", std::nullopt});
    return items;
}

BatchExportWorker::BatchExportWorker(std::shared_ptr<BatchDocumentFactory> documents,
                                     platform::DispatchQueue* reportQueue)
    : documents_(std::move(documents)),
      reportQueue_(reportQueue ? reportQueue : &platform::MainQueue::shared()) {}

// Cancel, then join, so the thread no longer touches this object. Clearing the flag afterwards
// drops any reports still waiting on the queue.
BatchExportWorker::~BatchExportWorker() {
    cancel();
    join();
    *alive_ = false;
}

void BatchExportWorker::join() {
    if (thread_.joinable()) thread_.join();
}

bool BatchExportWorker::start(BatchJob job, Progress progress, Completion completion) {
    // Refuses a second batch while one runs. join waits for a finished earlier thread before
    // thread_ is assigned again, because assigning over a joinable std::thread terminates the
    // program.
    if (running_) return false;
    join();
    userDidCancel_ = false;
    running_ = true;
    thread_ = std::thread([this, job = std::move(job), progress = std::move(progress),
                           completion = std::move(completion)]() mutable {
        // A preset with a value of the wrong kind ends the batch before any file is written.
        std::optional<platform::Error> summary =
            job.preset ? app::wrongSettingType(*job.preset) : std::nullopt;
        if (!summary) summary = batchSummary(run(job, progress), job.sources.size());
        // running_ is cleared before completion is posted, so a completion handler can start a new
        // batch.
        running_ = false;
        report([completion = std::move(completion), summary = std::move(summary)] { completion(summary); });
    });
    return true;
}

void BatchExportWorker::report(std::function<void()> task) {
    // A weak_ptr to the flag lets a queued task notice that the worker is gone or being destroyed.
    std::weak_ptr<std::atomic<bool>> alive = alive_;
    reportQueue_->async([alive, task = std::move(task)] {
        const auto flag = alive.lock();
        if (flag && *flag) task();
    });
}

// One bad file does not cost the others: each failure is kept for the summary and the batch
// goes on.
std::vector<BatchFailure> BatchExportWorker::run(const BatchJob& job, const Progress& progress) {
    // One export type, taken from the preset or from index 0, is used for the whole batch.
    const app::ExportType& type =
        job.preset ? app::exportTypeForSettings(*job.preset) : app::exportTypeForIndex(0);
    std::vector<BatchFailure> failures;
    std::set<fs::path> written;
    for (const fs::path& source : job.sources) {
        // Cancellation is checked between files; a file already started finishes in exportOne.
        if (userDidCancel_) break;
        report([progress, source] { progress(source); });
        const std::optional<fs::path> destination =
            batchDestination(source, job.exportFolder, type, job.overwrite, kMaxExportNameNumber, written);
        // When no free name exists, the failure is reported as a permission error for the name
        // that was first wanted.
        if (!destination) {
            fs::path wanted = job.exportFolder ? *job.exportFolder / source.filename() : source;
            failures.push_back(
                {source, permissionError(wanted.replace_extension(std::string(type.extension)))});
            continue;
        }
        if (std::optional<platform::Error> error = exportOne(job, source, *destination, type.typeIdentifier))
            failures.push_back({source, std::move(*error)});
        else
            written.insert(*destination);
    }
    return failures;
}

std::optional<platform::Error> BatchExportWorker::exportOne(const BatchJob& job, const fs::path& source,
                                                            const fs::path& destination,
                                                            std::string_view type) {
    platform::Error error;
    bool exported = false;
    // The document is closed whether or not the export ran or succeeded.
    std::unique_ptr<BatchDocument> document = documents_->makeDocument(source, &error);
    if (document) {
        if (job.preset) document->addSettingValues(*job.preset);
        // Cancelling after the file has loaded skips the export itself.
        if (!userDidCancel_) exported = document->exportToURL(destination, type, &error);
        document->close();
    }
    if (exported) return std::nullopt;
    // Only the domain, code and reason leave the document's scope.
    if (!error.domain.empty()) return platform::Error{error.domain, error.code, error.failureReason};
    // When a cancel stopped the export and no error was set, the file is not counted as a failure.
    if (userDidCancel_) return std::nullopt; // skipped, not failed
    // A failure with no error reported by the document is given the permission message for the
    // destination.
    return permissionError(destination);
}

} // namespace browser
