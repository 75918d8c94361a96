#pragma once
// The application object for the window tests (offscreen) and a wait that runs the main
// queue and Qt's events together.
#include <QApplication>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>

#include "app/catalog/MultiDataStore.h"
#include "display/MainQueuePump.h"
#include "platform/MainQueue.h"
#include "settings/Schema.h"

namespace windowtest {

// The test program's application object (made by its test environment, with the main
// queue's pump installed).
inline QApplication& app() { return *qobject_cast<QApplication*>(QCoreApplication::instance()); }

inline bool waitFor(const std::function<bool()>& done,
                    std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        platform::MainQueue::shared().drain();
    }
    return true;
}

// A catalog with one entry on disk, for the reset's tests; its file, or none when it could
// not be written.
inline std::optional<std::filesystem::path> writeOneEntryCatalog() {
    auto store = MultiDataStore::sharedMultiDataStore().dataStoreForStore("Catalog");
    platform::Array entries{
        platform::Value(platform::Dictionary{{settings::UUID.c_str(), platform::Value("x")}})};
    if (!store || !store->saveImageData(&entries)) return std::nullopt;
    auto file = store->catalogFile();
    if (!file || !std::filesystem::exists(*file)) return std::nullopt;
    return file;
}

} // namespace windowtest
