/*
 * Holds the settings and services that DNG work runs with: the allocator (falling back to the
 * process default), the abort sniffer, opcode creation from a stream, and the runner that spreads
 * area tasks over threads. ValidateSizes reconciles the minimum, preferred and maximum sizes, and
 * fills a missing minimum from a table of preferred-size bands.
 */
#include "dng/image/dng_host.h"

#include "dng/foundation/dng_abort_sniffer.h"
#include "dng/foundation/dng_area_task.h"
#include "dng/foundation/dng_exceptions.h"
#include "dng/foundation/dng_memory.h"
#include "dng/foundation/dng_stream.h"
#include "dng/image/dng_opcodes.h"
#include "platform/ConcurrentQueue.h"

#include <algorithm>

dng_host::dng_host(dng_memory_allocator* allocator, dng_abort_sniffer* sniffer)
    : fAllocator(allocator), fSniffer(sniffer) {}

dng_memory_allocator& dng_host::Allocator() { return fAllocator ? *fAllocator : gDefaultDNGMemoryAllocator; }

dng_memory_block* dng_host::Allocate(uint32_t logicalSize) { return Allocator().Allocate(logicalSize); }

void dng_host::SniffForAbort() { dng_abort_sniffer::SniffForAbort(fSniffer); }

bool dng_host::SaveLinearDNG(const dng_negative&) const { return fSaveLinearDNG; }

bool dng_host::IsTransientCode(int32_t code) const {
    return code == dng_error_user_canceled || code == dng_error_memory;
}

void dng_host::PerformAreaTask(dng_area_task& task, const dng_rect& area, dng_area_task_progress* progress) {
    // Progress reports are not made to be called from several threads at once.
    const uint32_t threads = progress ? 1 : std::min(AreaTaskThreadCount(), task.ThreadLimit());
    RunAreaTaskThreaded(task, area, threads, &Allocator(), fSniffer, progress);
}

uint32_t dng_host::AreaTaskThreadCount() const {
    // A count set by SetAreaTaskThreadCount wins; otherwise the queue's concurrency is used, never
    // less than 1.
    if (fAreaTaskThreadCount) return fAreaTaskThreadCount;
    return uint32_t(std::max(1, platform::ConcurrentQueue::shared().concurrency()));
}

// Whole-file reading builds its negative from dng_info without a shared record.
dng_shared* dng_host::CreateShared() { ThrowNotYetImplemented(); }

dng_opcode* dng_host::CreateOpcode(uint32_t opcodeID, dng_stream& stream) {
    // The stream stands at the opcode's version, flags and parameter block.
    const uint32_t minVersion = stream.Get_uint32();
    const uint32_t flags = stream.Get_uint32();
    // The two header words are read in order before MakeOpcode parses the rest; release hands
    // ownership to the caller.
    return MakeOpcode(opcodeID, minVersion, flags, stream).release();
}

namespace {
struct SizeBand {
    uint32_t low, high, minimum;
};
// Preferred sizes near the common preview sizes keep a somewhat smaller minimum.
constexpr SizeBand kMinimumForPreferred[] = {
    {160, 256, 160},    {490, 512, 490},    {980, 1024, 980},   {1470, 1536, 1470},
    {1960, 2048, 1960}, {2400, 2560, 2400}, {2561, 2880, 2448}, {2881, 3000, 2560},
    {3480, 4096, 3480}, {4097, 4500, 3824}, {4501, 5120, 4352}, {6528, 7680, 6528},
};
} // namespace

void dng_host::ValidateSizes() {
    if (fMaximumSize) {
        // With a maximum set, it caps the other two, and a nonzero preferred size also caps the
        // minimum; a zero preferred size takes the maximum.
        fMinimumSize = std::min(fMinimumSize, fMaximumSize);
        fPreferredSize = std::min(fPreferredSize, fMaximumSize);
        if (fPreferredSize)
            fMinimumSize = std::min(fMinimumSize, fPreferredSize);
        else
            fPreferredSize = fMaximumSize;
    } else {
        // With neither a maximum nor a preferred size, nothing is derived and the minimum stays as
        // it was set.
        if (fPreferredSize == 0) return;
        fMinimumSize = std::min(fMinimumSize, fPreferredSize);
    }
    if (fMinimumSize) return;
    // A zero minimum becomes the preferred size, or the band's minimum when the preferred size
    // falls in a band. Preferred 1000 lies in 980..1024, so the minimum is 980; preferred 3000
    // gives 2560.
    fMinimumSize = fPreferredSize;
    for (const SizeBand& band : kMinimumForPreferred)
        if (fPreferredSize >= band.low && fPreferredSize <= band.high) fMinimumSize = band.minimum;
}
