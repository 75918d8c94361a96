// Single-threaded AHD of the command line: L*a*b* homogeneity over the threaded driver's
// directional estimates.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <tuple>
#include <vector>

#include "raw/core/FileBackedMemory.h"
#include "raw/develop/Demosaic.h"
#include "raw/develop/SensorPrep.h"
#include "raw/identify/Identify.h"
#include "raw/road/RoadSteps.h"
#include "tests/raw/MosaicFixture.h"
#include "tests/support/Samples.h"

using namespace mosaic_test;

namespace {

// Largest difference from the truth over pixels at least `inset` from every edge.
int maxError(const Mosaic& m, const Truth& truth, int inset) {
    int worst = 0;
    for (int r = inset; r < m.height() - inset; ++r)
        for (int c = inset; c < m.width() - inset; ++c)
            for (int ch = 0; ch < 3; ++ch)
                worst = std::max(worst, std::abs(m.at(r, c)[ch] - truth(r, c)[ch]));
    return worst;
}

Mosaic developed(int height, int width, uint32_t filters, const Truth& truth) {
    Mosaic m = mosaic(height, width, filters, truth);
    m.state->rgb_from_camera[0][0] = m.state->rgb_from_camera[1][1] = m.state->rgb_from_camera[2][2] = 1;
    raw::ahd_interpolate(*m.state);
    return m;
}

TEST(AhdInterpolate, FlatFieldsStayFlatEverywhere) {
    const Truth flat = [](int, int) { return Rgb{4000, 30000, 12000}; };
    // Several tiles each way, with a partial last one; and images too small for any tile.
    for (uint32_t filters : {kRGGB, kBGGR, kGRBG, kGBRG})
        for (auto [height, width] : {std::pair{300, 520}, std::pair{7, 9}, std::pair{3, 40}})
            EXPECT_EQ(maxError(developed(height, width, filters, flat), flat, 0), 0)
                << filters << " " << height << " x " << width;
}

int distance(const Pixel& p, const Rgb& v) {
    return std::abs(p[0] - v[0]) + std::abs(p[1] - v[1]) + std::abs(p[2] - v[2]);
}

// An edge between colours a and b before and from row or column `edge`: every pixel at
// least 5 from the border is nearer its own side's colour than the other's, and exactly
// its own from `exactFrom` pixels away from the edge.
void expectSides(const Mosaic& m, bool columns, int edge, const Rgb& a, const Rgb& b, int exactFrom) {
    for (int r = 5; r < m.height() - 5; ++r)
        for (int c = 5; c < m.width() - 5; ++c) {
            const int across = columns ? c : r;
            const Rgb &own = across < edge ? a : b, &other = across < edge ? b : a;
            EXPECT_LT(distance(m.at(r, c), own), distance(m.at(r, c), other)) << r << "," << c;
            if (across < edge - exactFrom || across >= edge + exactFrom) {
                EXPECT_EQ(distance(m.at(r, c), own), 0) << r << "," << c;
            }
        }
}

TEST(AhdInterpolate, EdgesKeepTheirSides) {
    // Interpolating along an edge is exact, across it leaves a fringe that the homogeneity
    // test must refuse. Beside a coloured edge the red and blue made from the diagonal
    // neighbours still mix both sides, so only the two columns there may be off.
    const Rgb dark{2000, 2000, 2000}, light{50000, 50000, 50000}, red{30000, 6000, 4000},
        teal{5000, 26000, 30000};
    for (auto [a, b, exactFrom] : {std::tuple{dark, light, 0}, std::tuple{red, teal, 1}})
        for (uint32_t filters : {kRGGB, kGBRG}) {
            expectSides(developed(200, 300, filters, [&](int, int c) { return c < 101 ? a : b; }), true, 101,
                        a, b, exactFrom);
            expectSides(developed(200, 300, filters, [&](int r, int) { return r < 77 ? a : b; }), false, 77,
                        a, b, exactFrom);
        }
}

TEST(AhdInterpolate, ReportsItselfWhenVerbose) {
    Mosaic m(20, 20, kRGGB);
    m.state->verbose_output = 1;
    ::testing::internal::CaptureStderr();
    raw::ahd_interpolate(*m.state);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "AHD interpolation...\n");
}

// A real file's mosaic, white-balanced and ready for demosaicing, as the decoder leaves it.
struct PreparedFile {
    std::unique_ptr<raw::DecoderState> s = std::make_unique<raw::DecoderState>();
    std::string path;

    explicit PreparedFile(const std::string& name) : path(testsupport::samplePath(name).string()) {
        raw::DecoderState& st = *s;
        st.input_path = path.c_str();
        st.use_as_shot_wb = 1;
        st.output_space = 1;
        st.as_shot_white_xyz[0] = -1000;
        st.input_file = std::fopen(path.c_str(), "rb");
        raw::identify_camera(st);
        st.image_height = st.visible_height;
        st.image_width = st.visible_width;
        raw::allocate_decode_buffers(st, "test");
        fseeko(st.input_file, off_t(st.sensor_data_offset), SEEK_SET);
        st.raw_loader(st);
        raw::crop_active_area(st);
        raw::file_backed_free(st, st.raw_buffer);
        st.raw_buffer = nullptr;
        raw::normalise_blacks(st);
        raw::scale_colors(st);
        raw::pre_interpolate(st);
    }
    ~PreparedFile() {
        if (s->input_file) std::fclose(s->input_file);
        for (void* block : {static_cast<void*>(s->raw_buffer), static_cast<void*>(s->pixel_image),
                            static_cast<void*>(s->meta_block)})
            raw::file_backed_free(*s, block);
    }
};

TEST(AhdInterpolate, AgreesWithTheThreadedDriverOnARealBayerFile) {
    LV_REQUIRE_SAMPLE("PowerShotG2_CRW_0304.CRW");
    PreparedFile file("PowerShotG2_CRW_0304.CRW");
    raw::DecoderState& s = *file.s;
    ASSERT_GE(s.cfa_pattern, raw::kPatternBayerMin);
    ASSERT_EQ(s.colour_count, 3);
    const size_t pixels = size_t(s.image_height) * s.image_width;
    std::vector<uint16_t> threaded(s.pixel_image[0], s.pixel_image[0] + pixels * 4);
    raw::demosaic_job job{};
    job.height = s.image_height;
    job.width = s.image_width;
    job.image = reinterpret_cast<uint16_t(*)[4]>(threaded.data());
    job.filters = s.cfa_pattern;
    raw::ahd_interpolate_threaded(job);
    raw::ahd_interpolate(s);

    // The same estimates, chosen by another measure: half the pixels agree exactly and
    // the rest differ by a small part of the signal (0.6 % on this file; the patterned
    // pixel grouping differs from the threaded driver by 1 %, at nearly every pixel).
    double difference = 0, signal = 0;
    size_t same = 0;
    for (size_t i = 0; i < pixels; ++i) {
        bool equal = true;
        for (int ch = 0; ch < 3; ++ch) {
            const int a = s.pixel_image[i][ch], b = threaded[i * 4 + ch];
            difference += std::abs(a - b);
            signal += b;
            equal = equal && a == b;
        }
        same += equal;
    }
    EXPECT_LT(difference / signal, 0.01);
    EXPECT_GT(double(same) / double(pixels), 0.4);
}

} // namespace
