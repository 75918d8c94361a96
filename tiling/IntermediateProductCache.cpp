/*
 * Keeps at most two buffers per process, keyed by string, most recently used first, behind one
 * mutex. Storing puts the entry in front and may drop the last one; a hit on retrieval moves to
 * the front. It also reports host memory through sysconf and sysinfo.
 */
#include "tiling/IntermediateProductCache.h"

#include <sys/sysinfo.h>
#include <unistd.h>

#include "platform/Log.h"
#include "platform/UserDefaults.h"
#include "settings/UserDefaultKeys.h"
#include "tiling/ImageBuffer.h"

namespace {

// 0 when either sysconf query fails with -1.
uint64_t physicalMemory() {
    long pages = sysconf(_SC_PHYS_PAGES), size = sysconf(_SC_PAGESIZE);
    return pages > 0 && size > 0 ? uint64_t(pages) * uint64_t(size) : 0;
}

} // namespace

IntermediateProductCache& IntermediateProductCache::sharedIntermediateProductCache() {
    // Never deleted, so it stays valid through static destruction at exit.
    static IntermediateProductCache* instance = new IntermediateProductCache;
    return *instance;
}

// The preference and the memory size only change what is logged: the cache works the same.
IntermediateProductCache::IntermediateProductCache() {
    const double megabytes = double(physicalMemory()) / (1024.0 * 1024.0);
    // The threshold 1 << 33 is 8 GiB: a 16 GiB host logs enabled.
    if (platform::UserDefaults::standard().boolForKey(settings::defaults::DisableImageCache))
        LV_LOG("Cache disabled in preferences");
    else if (physicalMemory() >= (uint64_t(1) << 33))
        LV_LOG("Cache enabled - Physical memory %.2fMB", megabytes);
    else
        LV_LOG("Cache disabled - Physical memory %.2fMB", megabytes);
}

void IntermediateProductCache::removeLocked(const std::string& key) {
    items_.remove_if([&](const auto& entry) { return entry.first == key; });
}

// evicted is declared before the guard, so the dropped buffer is freed after unlocking. Example:
// storing A, B, then C drops A.
void IntermediateProductCache::cacheItem(std::shared_ptr<ImageBuffer> item, const std::string& key) {
    std::shared_ptr<ImageBuffer> evicted; // released after the lock
    std::lock_guard<std::mutex> guard(lock_);
    removeLocked(key);
    if (!item) return;
    items_.emplace_front(key, std::move(item));
    if (items_.size() > kCountLimit) {
        evicted = std::move(items_.back().second);
        items_.pop_back();
    }
}

std::shared_ptr<ImageBuffer> IntermediateProductCache::retrieveItem(const std::string& key) {
    std::lock_guard<std::mutex> guard(lock_);
    for (auto it = items_.begin(); it != items_.end(); ++it) {
        if (it->first != key) continue;
        // splice relinks the node without copying it.
        items_.splice(items_.begin(), items_, it);
        return items_.front().second;
    }
    return nullptr;
}

void IntermediateProductCache::removeAllObjects() {
    // dropped outlives the guard, so the buffers are freed after unlocking.
    decltype(items_) dropped;
    std::lock_guard<std::mutex> guard(lock_);
    dropped.swap(items_);
}

uint64_t IntermediateProductCache::get_pagesize() {
    if (pagesize_ == 0) pagesize_ = uint64_t(sysconf(_SC_PAGESIZE));
    return pagesize_;
}

namespace {

bool memoryStatistics(struct sysinfo& info) {
    if (sysinfo(&info) == 0) return true;
    LV_LOG("Failed to fetch vm statistics");
    return false;
}

} // namespace

// Linux has no purgeable pages; the buffer memory the kernel gives back on demand is nearest.
uint64_t IntermediateProductCache::get_purgeable_count() {
    struct sysinfo info {};
    if (!memoryStatistics(info)) return 0;
    // Converts units to bytes, then to pages: 1000 units of 4096 bytes at a 4096-byte page gives
    // 1000.
    return uint64_t(info.bufferram) * info.mem_unit / get_pagesize();
}

// Buffer memory rounded down to whole pages.
uint64_t IntermediateProductCache::get_purgeable_size() { return get_purgeable_count() * get_pagesize(); }

uint64_t IntermediateProductCache::get_free_memory() {
    struct sysinfo info {};
    if (!memoryStatistics(info)) return 0;
    return uint64_t(info.freeram) * info.mem_unit;
}
