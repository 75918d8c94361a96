// libFuzzer target: arbitrary bytes read as a DNG file, down the whole road to a small render.
// Anything but a DNG error code (a crash, hang, leak, other exception or sanitizer report) is a
// finding.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "dng/foundation/dng_exceptions.h"
#include "dng/foundation/dng_memory.h"
#include "dng/foundation/dng_memory_stream.h"
#include "dng/image/dng_host.h"
#include "dng/image/dng_image.h"
#include "dng/image/dng_info.h"
#include "dng/image/dng_negative.h"
#include "dng/image/dng_read_image.h"
#include "dng/image/dng_render.h"

namespace {

// Past this many raw pixels the image is read but not developed: development is per pixel
// and takes seconds a run for a camera-sized image under the sanitizers, while the small
// seeds reach the same stages.
uint64_t maxDevelopedPixels = uint64_t(1) << 18;

// Stops the read of an image past the cap, as a host's cancel does, once its tiles up to the
// cap were decoded: the rest of a camera-sized image runs the same decoder on more tiles, and
// took most of each run.
class CappedReadHost : public dng_host {
  public:
    // The reader asks before each tile.
    void LimitTiles(uint64_t tiles) {
        fLimited = true;
        fTilesLeft = tiles;
    }
    void SniffForAbort() override {
        if (fLimited && fTilesLeft-- == 0) Throw_dng_error(dng_error_user_canceled);
        dng_host::SniffForAbort();
    }

  private:
    bool fLimited = false;
    uint64_t fTilesLeft = 0;
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (const char* cap = std::getenv("LUMIVAR_FUZZ_MAX_PIXELS"))
        maxDevelopedPixels = std::strtoull(cap, nullptr, 10);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0xFFFFFFFFu) return 0;
    try {
        CappedReadHost host;
        // One worker: the same work, without thread hand-off dominating each run.
        host.SetAreaTaskThreadCount(1);
        dng_memory_stream stream(gDefaultDNGMemoryAllocator);
        if (size) stream.Put(data, uint32_t(size));
        stream.Flush();
        stream.SetReadPosition(0);
        dng_info info;
        info.Parse(host, stream);
        std::unique_ptr<dng_negative> negative = info.BuildNegative(host, stream, false);
        const dng_read_layout& layout = info.MainIFD().fLayout;
        const bool capped = uint64_t(layout.fImageWidth) * layout.fImageLength > maxDevelopedPixels;
        if (capped) {
            const dng_rect tile = layout.TileArea(0, 0);
            const uint64_t tilePixels = std::max<uint64_t>(uint64_t(tile.W()) * tile.H(), 1);
            host.LimitTiles(std::max<uint64_t>((maxDevelopedPixels + tilePixels - 1) / tilePixels, 1));
        }
        negative->SetStage1Image(info.ReadStage1Image(host, stream));
        if (capped) return 0;
        negative->BuildStage2Image(host);
        negative->BuildStage3Image(host);
        dng_render render(host, *negative);
        render.SetMaximumSize(64);
        std::unique_ptr<dng_image> image(render.Render());
    } catch (const dng_exception&) {
    }
    return 0;
}
