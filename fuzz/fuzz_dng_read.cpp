// libFuzzer target: arbitrary bytes read as a DNG file, down the whole road to a small render.
// Anything but a DNG error code (a crash, hang, leak, other exception or sanitizer report) is a
// finding.
#include <cstdint>
#include <cstdlib>

#include "dng/foundation/dng_exceptions.h"
#include "dng/foundation/dng_memory.h"
#include "dng/foundation/dng_memory_stream.h"
#include "dng/image/dng_host.h"
#include "dng/image/dng_image.h"
#include "dng/image/dng_info.h"
#include "dng/image/dng_negative.h"
#include "dng/image/dng_render.h"

namespace {

// Past this many raw pixels the image is read but not developed: development is per pixel
// and takes seconds a run for a camera-sized image under the sanitizers, while the small
// seeds reach the same stages.
uint64_t maxDevelopedPixels = uint64_t(1) << 18;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (const char* cap = std::getenv("LUMIVAR_FUZZ_MAX_PIXELS"))
        maxDevelopedPixels = std::strtoull(cap, nullptr, 10);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0xFFFFFFFFu) return 0;
    try {
        dng_host host;
        // One worker: the same work, without thread hand-off dominating each run.
        host.SetAreaTaskThreadCount(1);
        dng_memory_stream stream(gDefaultDNGMemoryAllocator);
        if (size) stream.Put(data, uint32_t(size));
        stream.Flush();
        stream.SetReadPosition(0);
        dng_info info;
        info.Parse(host, stream);
        std::unique_ptr<dng_negative> negative = info.BuildNegative(host, stream, true);
        const dng_image* raw = negative->Stage1Image();
        if (raw && uint64_t(raw->Width()) * raw->Height() > maxDevelopedPixels) return 0;
        negative->BuildStage2Image(host);
        negative->BuildStage3Image(host);
        dng_render render(host, *negative);
        render.SetMaximumSize(64);
        std::unique_ptr<dng_image> image(render.Render());
    } catch (const dng_exception&) {
    }
    return 0;
}
