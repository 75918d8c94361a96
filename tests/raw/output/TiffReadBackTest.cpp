// The decoder's TIFF output read back by libtiff, which warns about what it has to guess.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "raw/output/FileOutput.h"
#include "tests/support/MemoryFile.h"
#include "tests/support/TempFolder.h"

#ifdef LUMIVAR_HAVE_LIBTIFF
#include <tiffio.h>
#endif

namespace {

#ifdef LUMIVAR_HAVE_LIBTIFF
// Everything libtiff reported for the current case; it is cleared before each case and must be
// empty once the file is closed, so any warning or error fails that case.
std::string messages;

// Matches libtiff's handler signature, so it serves for warnings and errors alike; vsnprintf cuts
// a message at 1023 characters, and a null module prints as an empty prefix.
void collect(const char* module, const char* format, va_list args) {
    char text[1024];
    std::vsnprintf(text, sizeof text, format, args);
    messages += std::string(module ? module : "") + ": " + text + "\n";
}
#endif

// A 2 x 3 image whose sample (pixel i, channel c) is 4000 i + 1000 c + 500, written as TIFF.
std::vector<uint8_t> tiff_of(int colours, int bits, bool profile, bool gps) {
    auto s = std::make_unique<raw::DecoderState>();
    s->visible_height = s->image_height = 3;
    s->visible_width = s->image_width = 2;
    s->colour_count = colours;
    s->tiff_output = 1;
    s->output_bits = bits;
    s->full_scale_white = true;
    s->gamma_params[0] = s->gamma_params[1] = 1; // linear: the samples come out as they are
    std::strcpy(s->camera_make, "Lumivar");
    // Four channels are filled for every pixel whatever `colours` is; for example pixel 1, channel
    // 2 holds 4000 + 2000 + 500 = 6500.
    std::vector<uint16_t> pixels(6 * 4);
    for (int i = 0; i < 6; ++i)
        for (int c = 0; c < 4; ++c)
            pixels[size_t(i) * 4 + size_t(c)] = uint16_t(4000 * i + 1000 * c + 500);
    // The state borrows the vector's storage, so `pixels` must stay alive until write_ppm_tiff
    // returns.
    s->pixel_image = reinterpret_cast<uint16_t(*)[4]>(pixels.data());
    std::vector<uint8_t> icc(1024);
    icc[3] = 40; // a header that claims 40 bytes
    if (profile) s->output_profile = icc.data();
    if (gps) { // a whole record: every entry of the GPS directory
        const uint32_t words[20] = {48, 1, 51, 1, 30, 1, 2, 1, 17, 1, 40, 1, 10, 1, 30, 1, 0, 1, 35, 1};
        std::copy(std::begin(words), std::end(words), s->gps_data);
        std::memcpy(&s->gps_data[20], "WGS-84", 7);
        std::memcpy(&s->gps_data[23], "2024:05:17", 11);
        s->gps_data[29] = 'N';
        s->gps_data[30] = 'E';
        // Each listed GPS tag number sets its own bit in gps_tags_read, marking that entry as
        // read.
        for (int tag : {0, 1, 2, 3, 4, 5, 6, 7, 18, 29})
            s->gps_tags_read |= 1u << tag;
    }
    char* data = nullptr;
    size_t size = 0;
    // open_memstream collects the output in memory; `data` and `size` are only reliable after
    // fclose, which is why the copy follows it and the buffer is freed afterwards.
    FILE* out = open_memstream(&data, &size);
    s->output_file = out;
    raw::write_ppm_tiff(*s);
    std::fclose(out);
    std::vector<uint8_t> bytes(data, data + size);
    std::free(data);
    // `icc` is declared after `s` and so is destroyed first; clearing the pointer keeps the state
    // from pointing at freed bytes.
    s->output_profile = nullptr;
    return bytes;
}

} // namespace

TEST(TiffReadBack, EveryChannelCountReadsWithoutWarnings) {
#ifndef LUMIVAR_HAVE_LIBTIFF
    GTEST_SKIP() << "libtiff headers not installed";
#else
    // `photometric` and `extra` are what libtiff must report: the two- and four-channel cases
    // carry one extra sample, and the one- and three-channel cases none.
    struct Case {
        int colours, bits;
        bool profile, gps;
        uint16_t photometric, extra;
    } cases[] = {
        {1, 8, false, false, PHOTOMETRIC_MINISBLACK, 0},
        {2, 8, false, false, PHOTOMETRIC_MINISBLACK, 1},
        {2, 16, true, false, PHOTOMETRIC_MINISBLACK, 1},
        {2, 16, true, true, PHOTOMETRIC_MINISBLACK, 1}, // every other entry of the directory too
        {3, 16, true, true, PHOTOMETRIC_RGB, 0},
        {4, 8, false, false, PHOTOMETRIC_RGB, 1},
        {4, 16, false, true, PHOTOMETRIC_RGB, 1},
    };
    testsupport::TempFolder folder;
    // Both handlers feed `messages` until they are unset after the loop.
    TIFFSetWarningHandler(collect);
    TIFFSetErrorHandler(collect);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.colours) + " channels, " + std::to_string(c.bits) + " bits" +
                     (c.profile ? ", profile" : "") + (c.gps ? ", GPS" : ""));
        messages.clear();
        const auto path =
            testsupport::writeFile(folder.path(), "out.tiff", tiff_of(c.colours, c.bits, c.profile, c.gps));
        // Without a handle nothing else can be checked, so the collected messages are reported and
        // the case is skipped.
        TIFF* tiff = TIFFOpen(path.c_str(), "r");
        if (!tiff) {
            ADD_FAILURE() << "libtiff refused the file: " << messages;
            continue;
        }
        uint16_t samples = 0, photometric = 0, bits = 0, extra = 0, *kinds = nullptr;
        EXPECT_EQ(TIFFGetField(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples), 1);
        EXPECT_EQ(samples, c.colours);
        EXPECT_EQ(TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric), 1);
        EXPECT_EQ(photometric, c.photometric);
        TIFFGetField(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
        EXPECT_EQ(bits, c.bits);
        // The defaulted getter yields zero extra samples when the tag is absent, which is what the
        // one- and three-channel cases expect.
        TIFFGetFieldDefaulted(tiff, TIFFTAG_EXTRASAMPLES, &extra, &kinds);
        EXPECT_EQ(extra, c.extra);
        for (uint16_t i = 0; i < extra && kinds; ++i)
            EXPECT_EQ(kinds[i], EXTRASAMPLE_UNSPECIFIED);
        uint32_t icc_length = 0;
        void* icc = nullptr;
        EXPECT_EQ(TIFFGetField(tiff, TIFFTAG_ICCPROFILE, &icc_length, &icc), c.profile ? 1 : 0);
        uint64_t gps_at = 0;
        EXPECT_EQ(TIFFGetField(tiff, TIFFTAG_GPSIFD, &gps_at), c.gps ? 1 : 0);
        // The samples a reader gets: the top right pixel (pixel 1), every channel.
        std::vector<uint8_t> row(size_t(TIFFScanlineSize64(tiff)));
        EXPECT_EQ(TIFFReadScanline(tiff, row.data(), 0, 0), 1) << messages;
        // The guard skips the sample checks when the row is too short to hold two pixels.
        for (int ch = 0; ch < c.colours && row.size() >= size_t(2 * c.colours * (c.bits / 8)); ++ch) {
            const uint16_t expected = uint16_t(4000 + 1000 * ch + 500);
            // Pixel 1 starts after the first pixel's `colours` samples; with 3 channels at 16
            // bits, channel 2 sits at (3 + 2) × 2 = 10 and should read 6500.
            const size_t at = size_t(c.colours + ch) * size_t(c.bits / 8);
            // At 8 bits only the high byte is compared, so 6500 should read 6500 >> 8 = 25, within
            // 1; at 16 bits the two bytes are joined low byte first, within 2.
            if (c.bits == 8)
                EXPECT_NEAR(row[at], expected >> 8, 1) << "channel " << ch;
            else
                EXPECT_NEAR(row[at] | row[at + 1] << 8, expected, 2) << "channel " << ch;
        }
        // Closing comes before the message check, so anything libtiff reports while closing counts
        // too.
        TIFFClose(tiff);
        EXPECT_EQ(messages, "");
    }
    // Unset so that later libtiff use does not write into `messages`.
    TIFFSetWarningHandler(nullptr);
    TIFFSetErrorHandler(nullptr);
#endif
}
