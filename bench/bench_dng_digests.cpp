// The raw-image digests of a negative over a 24 MP (6000 x 4000) 16-bit mosaic: the classic
// digest streams 16-row bands, the tiled one digests 256 x 256 tiles.
#include "dng/foundation/dng_memory.h"
#include "dng/foundation/dng_tag_types.h"
#include "dng/image/dng_host.h"
#include "dng/image/dng_negative.h"
#include "dng/image/dng_simple_image.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {
// The mosaic is 24,000,000 one-sample pixels, so each digest pass reads 48,000,000 bytes.
constexpr uint32_t kWidth = 6000;
constexpr uint32_t kHeight = 4000;

// Each sample is (r * 31 + c * 17) truncated to 16 bits; for example, r = 3999 and c = 5999 give
// 225952, stored as 29344.
std::unique_ptr<dng_negative> MosaicNegative(dng_host& host) {
    std::unique_ptr<dng_negative> negative(host.MakeNegative());
    auto image =
        std::make_unique<dng_simple_image>(dng_rect(kHeight, kWidth), 1, ttShort, gDefaultDNGMemoryAllocator);
    dng_pixel_buffer buffer = image->Buffer();
    for (uint32_t r = 0; r < kHeight; ++r)
        for (uint32_t c = 0; c < kWidth; ++c)
            *buffer.DirtyPixelAs<uint16_t>(int32_t(r), int32_t(c)) = uint16_t(r * 31 + c * 17);
    // All pixels are written before this line, because the image pointer is moved into the
    // negative here.
    negative->SetStage1Image(std::move(image));
    return negative;
}

template <bool kTiled> void BM_RawImageDigest(benchmark::State& state) {
    dng_host host;
    std::unique_ptr<dng_negative> negative = MosaicNegative(host);
    for (auto _ : state) {
        // Cleared on every iteration, so each pass starts without a stored digest.
        negative->ClearRawImageDigest();
        // kTiled is a template constant, so each instantiation times only one of the two digest
        // calls.
        if (kTiled)
            negative->FindNewRawImageDigest(host);
        else
            negative->FindRawImageDigest(host);
        benchmark::DoNotOptimize(negative->RawImageDigest());
    }
    // Two bytes per 16-bit sample, matching the ttShort image.
    state.SetBytesProcessed(int64_t(state.iterations()) * kWidth * kHeight * 2);
    state.SetItemsProcessed(int64_t(state.iterations()) * kWidth * kHeight);
}
} // namespace

BENCHMARK_TEMPLATE(BM_RawImageDigest, false)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_RawImageDigest, true)->Unit(benchmark::kMillisecond);
