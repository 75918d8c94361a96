/*
 * Runs ljpeg_sensor_load_raw on 14-bit, two-component lossless JPEG frames built by the test
 * encoder, and checks where each decoded sample lands on the sensor. streamOf packs a flat sample
 * list into such a frame. Each StreamState is given a sensor size through sensor() before
 * runLoader, and the test then compares raw with the source samples. The cases cover the tone
 * table, slice layouts, interlaced frames, the 3984-wide shift, and streams that are garbage, cut
 * short, randomly damaged or claim far more than their bytes hold. Each of these must end in a
 * status or a counted data error.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "raw/core/DecoderError.h"
#include "raw/loaders/Loaders.h"
#include "raw/loaders/LosslessJpeg.h"
#include "tests/raw/LosslessJpegFixture.h"
#include "tests/support/LosslessJpegEncoder.h"

using namespace raw;
using ljpegtest::runLoader;
using ljpegtest::StreamState;
using testsupport::encodeLosslessJpeg;
using testsupport::LosslessJpegFrame;

namespace {

// The samples as a frame of `wide` two-component columns per line.
std::vector<uint8_t> streamOf(const std::vector<uint16_t>& samples, int wide, int restartRows = 0) {
    LosslessJpegFrame f;
    f.precision = 14;
    f.width = wide;
    f.components = 2;
    // Each JPEG column carries two samples, so there are samples / (2 × wide) lines: 60 samples at
    // wide 5 give 6 lines of 10.
    f.height = int(samples.size() / (size_t(wide) * 2));
    f.restartRows = restartRows;
    f.samples = samples;
    return encodeLosslessJpeg(f);
}

} // namespace

TEST(LjpegSensorLoader, FillsTheSensorRowByRowThroughTheToneTable) {
    const std::vector<uint16_t> image = ljpegtest::randomSamples(10 * 6, 14, 1);
    StreamState st(streamOf(image, 5));
    st.sensor(10, 6);
    for (int v = 0; v < 65536; ++v)
        st.s->tone_table[v] = uint16_t(65535 - v);
    EXPECT_EQ(runLoader(ljpeg_sensor_load_raw, st), "");
    for (size_t i = 0; i < image.size(); ++i)
        ASSERT_EQ(st.raw[i], 65535 - image[i]) << i;
    EXPECT_EQ(st.s->data_error_count, 0);
}

TEST(LjpegSensorLoader, ReassemblesCanonSlices) {
    // Two slices of 4 columns and a last one of 2 (or of 4, overhanging the sensor by 2),
    // each coded top to bottom.
    const int width = 10, height = 3;
    const std::vector<uint16_t> image = ljpegtest::randomSamples(12 * height, 14, 2);
    for (uint16_t last : {2, 4}) {
        std::vector<uint16_t> coded;
        // The slices are coded one after another, each from top to bottom. For last = 2 that is
        // 3·4 + 3·4 + 3·2 = 30 samples, which makes 5 JPEG lines of 6.
        for (int first : {0, 4, 8})
            for (int r = 0; r < height; ++r)
                for (int c = first; c < std::min(first + 4, 8 + last); ++c)
                    coded.push_back(image[r * 12 + c]);
        StreamState st(streamOf(coded, 3));
        st.sensor(width, height);
        // The count of full slices and their width come first, then the width of the last slice.
        st.s->canon_slice_widths[0] = 2;
        st.s->canon_slice_widths[1] = 4;
        st.s->canon_slice_widths[2] = last;
        EXPECT_EQ(runLoader(ljpeg_sensor_load_raw, st), "");
        for (int r = 0; r < height; ++r)
            for (int c = 0; c < width; ++c)
                EXPECT_EQ(st.at(r, c), image[r * 12 + c]) << last << ": " << r << "," << c;
        EXPECT_EQ(st.raw[height * width], 0) << "nothing lands past the last row";
    }
}

TEST(LjpegSensorLoader, RefusesSliceWidthsThatCannotBe) {
    // Each layout has either a zero width or a width of 11, which does not fit the 10-column
    // sensor.
    const uint16_t layouts[][3] = {{2, 0, 2}, {2, 4, 0}, {1, 11, 1}, {2, 4, 11}};
    for (const auto& w : layouts) {
        StreamState st(streamOf(ljpegtest::randomSamples(60, 14, 3), 3));
        st.sensor(10, 6);
        std::copy(w, w + 3, st.s->canon_slice_widths);
        EXPECT_EQ(runLoader(ljpeg_sensor_load_raw, st), kCorruptSlicesText)
            << w[0] << " " << w[1] << " " << w[2];
    }
}

TEST(LjpegSensorLoader, InterlacedFramesFillTheTopThenTheBottomHalf) {
    const std::vector<uint16_t> image = ljpegtest::randomSamples(6 * 4, 14, 4);
    StreamState st(streamOf(image, 3));
    st.sensor(6, 4);
    st.s->visible_height = 4;
    // Flag 1 sends the JPEG lines to rows out of order; target gives, for each JPEG line, the
    // sensor row it must reach.
    st.s->loader_flags = 1;
    EXPECT_EQ(runLoader(ljpeg_sensor_load_raw, st), "");
    const int target[] = {0, 3, 1, 2}; // JPEG lines 0..3
    for (int j = 0; j < 4; ++j)
        for (int c = 0; c < 6; ++c)
            EXPECT_EQ(st.at(target[j], c), image[j * 6 + c]) << j << "," << c;
}

TEST(LjpegSensorLoader, Width3984KeepsTwoColumnsOnTheRowAbove) {
    const size_t n = 3984 * 2;
    const std::vector<uint16_t> image = ljpegtest::randomSamples(n, 14, 5);
    // 1992 two-component columns give 3984 samples per line, over two lines.
    StreamState st(streamOf(image, 1992));
    st.sensor(3984, 2);
    EXPECT_EQ(runLoader(ljpeg_sensor_load_raw, st), "");
    // The first two samples would land on row -1: they are dropped, not written before the buffer.
    for (size_t i = 0; i + 2 < n; ++i)
        ASSERT_EQ(st.raw[i], image[i + 2]) << i;
    // Every sample moved back by two places, so the last two places of the buffer receive nothing.
    EXPECT_EQ(st.raw[n - 2], 0);
    EXPECT_EQ(st.raw[n - 1], 0);
}

TEST(LjpegSensorLoader, RefusesWhatItCannotDecode) {
    const std::string text = "These are not the pixels you are looking for.";
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool rawBuffer;
        std::string status;
    };
    // Text, an empty buffer and a bare TIFF header all fail as streams. The last case holds a
    // valid frame but has no sensor buffer, and it gets its own message.
    const Case cases[] = {
        {"text", std::vector<uint8_t>(text.begin(), text.end()), true, kDamagedOrTruncatedText},
        {"empty", {}, true, kDamagedOrTruncatedText},
        {"TIFF header", {'I', 'I', 42, 0, 8, 0, 0, 0}, true, kDamagedOrTruncatedText},
        {"no sensor buffer", streamOf(ljpegtest::randomSamples(16, 14, 6), 2), false,
         "The file's sensor data is damaged."},
    };
    for (const Case& c : cases) {
        StreamState st(c.bytes);
        if (c.rawBuffer) st.sensor(4, 4);
        EXPECT_EQ(runLoader(ljpeg_sensor_load_raw, st), c.status) << c.name;
    }
}

TEST(LjpegSensorLoader, TruncatedAndCorruptedStreamsEndInAStatus) {
    // 8 two-component columns over 8 lines, with a restart every 2 rows: 16 × 8 samples.
    const std::vector<uint8_t> good = streamOf(ljpegtest::randomSamples(16 * 8, 14, 7), 8, 2);
    for (size_t cut = 0; cut < good.size(); ++cut) {
        StreamState st(std::vector<uint8_t>(good.begin(), good.begin() + long(cut)));
        st.sensor(16, 8);
        const std::string status = runLoader(ljpeg_sensor_load_raw, st);
        // Each prefix must either be refused with the truncation text or decode with at least one
        // counted error. Only cuts that drop two bytes or fewer may pass without an error.
        if (!status.empty()) {
            EXPECT_EQ(status, kDamagedOrTruncatedText) << "cut at " << cut;
        } else if (cut + 2 < good.size()) {
            EXPECT_GT(st.s->data_error_count, 0) << "cut at " << cut;
        }
    }
    // The seed is fixed, so the same 300 variants, each with one to four bytes overwritten, recur
    // on every run.
    std::mt19937 rng(11);
    for (int variant = 0; variant < 300; ++variant) {
        std::vector<uint8_t> bad = good;
        for (int k = 0, n = 1 + int(rng() % 4); k < n; ++k)
            bad[rng() % bad.size()] = uint8_t(rng());
        StreamState st(bad);
        st.sensor(16, 8);
        runLoader(ljpeg_sensor_load_raw, st); // any status, but no fault under the sanitizers
    }
}

TEST(LjpegSensorLoader, FramesClaimingMoreThanTheirDataStopWhereTheDataEnds) {
    // 65535 lines of 65535 columns would be billions of samples from a few hundred bytes.
    std::vector<uint8_t> huge = streamOf(ljpegtest::randomSamples(16 * 8, 14, 8), 8);
    std::vector<uint8_t> noCodes = huge;
    // In the SOF3 segment (FF C3), the four bytes from i+5 hold the height and width, and 0xFF
    // there claims 65535 × 65535. In the DHT segment (FF C4), the sixteen bytes from i+5 are the
    // code counts per length.
    for (size_t i = 2; i + 8 < huge.size(); ++i) {
        if (huge[i] == 0xFF && huge[i + 1] == 0xC3)
            std::fill(huge.begin() + long(i) + 5, huge.begin() + long(i) + 9, 0xFF);
        // A table without codes decodes every difference from no bits at all.
        if (noCodes[i] == 0xFF && noCodes[i + 1] == 0xC4)
            std::fill(noCodes.begin() + long(i) + 5, noCodes.begin() + long(i) + 21, 0);
    }
    // Neither frame may fail outright: the loader must stop where its data ends and count errors.
    for (const auto& bytes : {huge, noCodes}) {
        StreamState st(bytes);
        st.sensor(16, 8);
        EXPECT_EQ(runLoader(ljpeg_sensor_load_raw, st), "");
        EXPECT_GT(st.s->data_error_count, 0);
    }
}
