// Converting a whole rendered image between profiles is what an export waits for when its
// rendering space differs from the working space. Each case runs once through our
// conversion and once through a plain Little CMS transform of the same profiles (what the
// conversion was before the matrix/shaper tables), under the same load.
#include <benchmark/benchmark.h>
#include <lcms2.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <cstring>

#include "color/ColorMatchTransform.h"
#include "color/ProfileManager.h"
#include "tiling/ImageBufferF32.h"
#include "tiling/ImageBufferU16.h"

namespace {

// 6000 x 4000 = 24,000,000 pixels, the count reported as items for each iteration.
constexpr uint16_t kWidth = 6000, kHeight = 4000; // 24 MP

// A colour gradient, or (grey) the monochrome image every render is.
template <class Buffer> std::shared_ptr<Buffer> gradient(bool grey) {
    auto buffer = Buffer::create(kWidth, kHeight);
    for (size_t r = 0; r < kHeight; ++r)
        for (size_t c = 0; c < kWidth; ++c) {
            // Red is column / width, green is row / height, blue is a level that repeats every
            // 1000 diagonal steps, and alpha is 1; grey puts the level in all three colour
            // channels. At r = 1500, c = 200 the level is 0.7, stored as 45874 in 16 bits because
            // the cast truncates.
            const double level = double((r + c) % 1000) / 1000;
            const double v[4] = {grey ? level : double(c) / kWidth, grey ? level : double(r) / kHeight, level,
                                 1.0};
            for (int i = 0; i < 4; ++i) {
                // if constexpr picks the float or the 16-bit accessor at compile time, so the
                // branch for the other buffer type is never instantiated.
                if constexpr (std::is_same_v<Buffer, ImageBufferF32>)
                    buffer->bufferFloatForRow(r, c)[i] = float(v[i]);
                else
                    buffer->bufferU16ForRow(r, c)[i] = uint16_t(v[i] * 65535);
            }
        }
    return buffer;
}

enum class Output { SRGB, LinearProPhoto };
enum class Engine { Ours, LittleCMS };

std::shared_ptr<ColorSyncProfileWrap> outputProfile(Output output) {
    auto& manager = ProfileManager::sharedManager();
    return output == Output::SRGB ? manager.getSRGBProfile() : manager.getProPhotoGamma1Profile();
}

// Wraps a Little CMS transform between the same two profiles, opened from their bytes, in RGBA at
// the buffer's depth.
struct Lcms {
    cmsHPROFILE src = nullptr, dest = nullptr;
    cmsHTRANSFORM transform = nullptr;
    Lcms(ColorSyncProfileWrap& source, ColorSyncProfileWrap& destination, bool isFloat) {
        auto s = source.csRef(), d = destination.csRef();
        src = cmsOpenProfileFromMem(s->data(), cmsUInt32Number(s->size()));
        dest = cmsOpenProfileFromMem(d->data(), cmsUInt32Number(d->size()));
        const cmsUInt32Number format = isFloat ? TYPE_RGBA_FLT : TYPE_RGBA_16;
        // The rendering intent comes from the source profile. NOCACHE turns off Little CMS's
        // one-pixel cache, and COPY_ALPHA carries alpha through unchanged.
        transform = cmsCreateTransform(src, format, dest, format, source.renderingIntent(),
                                       cmsFLAGS_NOCACHE | cmsFLAGS_COPY_ALPHA);
    }
    ~Lcms() {
        if (transform) cmsDeleteTransform(transform);
        cmsCloseProfile(src);
        cmsCloseProfile(dest);
    }
    // Converts in place by splitting rows across TBB tasks with a grain size of 16 rows. Both
    // strides are the buffer's row step, and the plane strides are 0 because the pixels are
    // interleaved.
    void convert(uint8_t* first, size_t rowBytes) const {
        tbb::parallel_for(
            tbb::blocked_range<size_t>(0, kHeight, 16), [&](const tbb::blocked_range<size_t>& rows) {
                cmsDoTransformLineStride(
                    transform, first + rows.begin() * rowBytes, first + rows.begin() * rowBytes, kWidth,
                    cmsUInt32Number(rows.size()), cmsUInt32Number(rowBytes), cmsUInt32Number(rowBytes), 0, 0);
            });
    }
};

template <class Buffer>
void convertImage(benchmark::State& state, Output output, Engine engine, bool grey = false) {
    constexpr bool isFloat = std::is_same_v<Buffer, ImageBufferF32>;
    auto working = ProfileManager::sharedManager().getProPhotoGamma1_D65Profile();
    auto destination = outputProfile(output);
    auto buffer = gradient<Buffer>(grey);
    auto transform = ColorMatchTransform::create(*working, *destination,
                                                 isFloat ? ColorMatchTransform::Depth::Float32
                                                         : ColorMatchTransform::Depth::UInt16);
    Lcms lcms(*working, *destination, isFloat);
    // Both transforms are built whichever engine runs, so every case does the same setup and is
    // skipped when either one fails.
    if (!transform || !lcms.transform) {
        state.SkipWithError("no transform");
        return;
    }
    auto copy = Buffer::createWithCopyFrom(*buffer);
    for (auto _ : state) {
        // The untimed copy restores the gradient, so each timed conversion starts from the same
        // input instead of from the last result.
        state.PauseTiming();
        std::memcpy(copy->pixelAddress(0, 0), buffer->pixelAddress(0, 0), buffer->rowStepInBytes() * kHeight);
        state.ResumeTiming();
        if (engine == Engine::Ours)
            transform->convert(copy->pixelAddress(0, 0), kWidth, kHeight, copy->rowStepInBytes());
        else
            lcms.convert(copy->pixelAddress(0, 0), copy->rowStepInBytes());
        benchmark::DoNotOptimize(copy->pixelAddress(0, 0));
    }
    // 1 only for our engine when it took the matrix/shaper tables, and 0 for every Little CMS
    // case.
    state.counters["matrixShaper"] = engine == Engine::Ours && transform->usesMatrixShaper();
    state.SetItemsProcessed(state.iterations() * int64_t(kWidth) * kHeight);
}

// Defines a case function and registers it in one step. The cases differ in buffer depth, output
// profile and engine.
#define COLOR_MATCH_CASE(name, Buffer, output, engine)                                                       \
    void name(benchmark::State& state) { convertImage<Buffer>(state, output, engine); }                      \
    BENCHMARK(name)->Unit(benchmark::kMillisecond)->UseRealTime()

COLOR_MATCH_CASE(BM_ConvertFloat24MP, ImageBufferF32, Output::SRGB, Engine::Ours);
COLOR_MATCH_CASE(BM_ConvertFloat24MP_LittleCMS, ImageBufferF32, Output::SRGB, Engine::LittleCMS);
COLOR_MATCH_CASE(BM_ConvertU16_24MP, ImageBufferU16, Output::SRGB, Engine::Ours);
COLOR_MATCH_CASE(BM_ConvertU16_24MP_LittleCMS, ImageBufferU16, Output::SRGB, Engine::LittleCMS);
COLOR_MATCH_CASE(BM_ConvertFloatToLinearProPhoto24MP, ImageBufferF32, Output::LinearProPhoto, Engine::Ours);
COLOR_MATCH_CASE(BM_ConvertFloatToLinearProPhoto24MP_LittleCMS, ImageBufferF32, Output::LinearProPhoto,
                 Engine::LittleCMS);
COLOR_MATCH_CASE(BM_ConvertU16ToLinearProPhoto24MP, ImageBufferU16, Output::LinearProPhoto, Engine::Ours);
COLOR_MATCH_CASE(BM_ConvertU16ToLinearProPhoto24MP_LittleCMS, ImageBufferU16, Output::LinearProPhoto,
                 Engine::LittleCMS);

// The renders are monochrome: a grey converts its green alone and copies it.
#define GREY_CASE(name, Buffer, output, engine)                                                              \
    void name(benchmark::State& state) { convertImage<Buffer>(state, output, engine, true); }                \
    BENCHMARK(name)->Unit(benchmark::kMillisecond)->UseRealTime()

// Same as the cases above, but with the grey gradient, where red, green and blue are equal.
GREY_CASE(BM_ConvertGreyU16_24MP, ImageBufferU16, Output::SRGB, Engine::Ours);
GREY_CASE(BM_ConvertGreyU16_24MP_LittleCMS, ImageBufferU16, Output::SRGB, Engine::LittleCMS);
GREY_CASE(BM_ConvertGreyFloat24MP, ImageBufferF32, Output::SRGB, Engine::Ours);
GREY_CASE(BM_ConvertGreyFloat24MP_LittleCMS, ImageBufferF32, Output::SRGB, Engine::LittleCMS);

// Each converted buffer makes its transform (tables and the check against Little CMS); the
// JPEG export's is the 16-bit one to sRGB.
void BM_CreateTransform(benchmark::State& state) {
    auto working = ProfileManager::sharedManager().getProPhotoGamma1_D65Profile();
    // range(0) = 1 picks sRGB and 0 picks linear ProPhoto. range(1) = 1 picks 16-bit and 0 picks
    // float. ArgsProduct runs all four pairs.
    auto destination = outputProfile(state.range(0) ? Output::SRGB : Output::LinearProPhoto);
    const auto depth =
        state.range(1) ? ColorMatchTransform::Depth::UInt16 : ColorMatchTransform::Depth::Float32;
    for (auto _ : state)
        benchmark::DoNotOptimize(ColorMatchTransform::create(*working, *destination, depth));
}
BENCHMARK(BM_CreateTransform)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->ArgNames({"sRGB", "u16"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
