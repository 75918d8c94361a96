// Throughput of the DNG foundation's hot loops: pixel-buffer copies and MD5 digests.
#include "dng/foundation/dng_fingerprint.h"
#include "dng/foundation/dng_tag_types.h"
#include "dng/image/dng_pixel_buffer.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {
constexpr uint32_t kSide = 512;

// One 512 x 512 area of three samples per pixel is copied from an interleaved source into a target
// whose sample type and layout vary by case.
void CopyArea(benchmark::State& state, uint32_t fromType, uint32_t toType, uint32_t toConfig) {
    const dng_rect area(kSide, kSide);
    // Both vectors allow four bytes per sample, enough for ttFloat as well as ttShort: 512 * 512 *
    // 3 * 4 = 3,145,728 bytes. The source is filled with the byte 7.
    std::vector<uint8_t> src(kSide * kSide * 3 * 4, 7), dst(kSide * kSide * 3 * 4);
    const dng_pixel_buffer source(area, 0, 3, fromType, dng_pixel_buffer::interleaved, src.data());
    dng_pixel_buffer target(area, 0, 3, toType, toConfig, dst.data());
    for (auto _ : state) {
        // The same area is rewritten on every iteration, so the timing covers the copy and
        // conversion only.
        target.CopyArea(source, area, 0, 0, 3);
        // Keeps the writes into dst from being dropped as unobserved.
        benchmark::ClobberMemory();
    }
    // Items are samples: 786,432 per iteration.
    state.SetItemsProcessed(int64_t(state.iterations()) * kSide * kSide * 3);
}

void BM_CopyShortContiguous(benchmark::State& s) {
    CopyArea(s, ttShort, ttShort, dng_pixel_buffer::interleaved);
}
void BM_CopyShortToPlanar(benchmark::State& s) { CopyArea(s, ttShort, ttShort, dng_pixel_buffer::planar); }
void BM_ConvertShortToFloat(benchmark::State& s) {
    CopyArea(s, ttShort, ttFloat, dng_pixel_buffer::interleaved);
}
void BM_ConvertFloatToShort(benchmark::State& s) {
    // The one case that exercises the rowInterleaved target layout.
    CopyArea(s, ttFloat, ttShort, dng_pixel_buffer::rowInterleaved);
}

void BM_Md5(benchmark::State& state) {
    std::vector<uint8_t> data(1 << 20, 0x5A);
    for (auto _ : state) {
        // A new printer per iteration makes every digest cover exactly the one MiB buffer.
        dng_md5_printer printer;
        printer.Process(data.data(), uint32_t(data.size()));
        benchmark::DoNotOptimize(printer.Result());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}
} // namespace

BENCHMARK(BM_CopyShortContiguous);
BENCHMARK(BM_CopyShortToPlanar);
BENCHMARK(BM_ConvertShortToFloat);
BENCHMARK(BM_ConvertFloatToShort);
BENCHMARK(BM_Md5);
