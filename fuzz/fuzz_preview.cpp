// libFuzzer target: arbitrary bytes as a raw file in the browser: the embedded-preview
// locator (the decoder's header walk, then the preview's bytes checked against the file) and
// the preview's JPEG decode at the reduced scale of a grid cell, turned by the orientation.
// The bytes are read where they lie: a file per input would cost a system call for every
// seek and read of the header walk.
#include <cstdint>
#include <span>

#include <QImage>

#include "app/browser/Thumbnailer.h"
#include "fuzz/FuzzScratch.h"
#include "raw/core/BandRunner.h"
#include "raw/wrapper/EmbeddedPreview.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    raw::set_band_threads_enabled(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Named in an empty folder, so there is no companion JPEG beside it.
    static const auto name = fuzzing::scratch().folder() / "preview.raw";
    const auto preview = raw::readEmbeddedPreview(std::span(data, size), name);
    if (!preview) return 0;
    // A cell of the grid, then the largest size the browser asks for.
    (void)browser::decodePreviewJpeg(preview->jpeg, 128, preview->orientation);
    (void)browser::decodePreviewJpeg(preview->jpeg, 512, preview->orientation);
    return 0;
}
