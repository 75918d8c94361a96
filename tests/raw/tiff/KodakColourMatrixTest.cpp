// The camera-to-RGB matrix that Kodak's cameras write into their raw image directory (tag
// 37400): three rows of four numbers, the first of each row not part of the matrix. Files
// that carry it develop through it; the colour table's lookups are not consulted for them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "raw/colour/CameraColour.h"
#include "raw/road/DCRaw.h"
#include "raw/tiff/TiffParser.h"
#include "tests/raw/TiffParseFixture.h"
#include "tests/support/TiffBuilder.h"

using namespace raw;
using namespace testsupport;
using Order = TiffBuilder::Order;

namespace {

constexpr uint16_t kMatrixTag = 37400;

// Rows as the camera writes them: a leading value, then the row's three coefficients (each
// row sums to 1, so grey stays grey). The leading values are not zero, so that reading them
// as coefficients shows.
const std::vector<std::pair<int32_t, int32_t>> kRows = {
    {7, 1},    {14815, 10000}, {-321, 1000}, {-1605, 10000}, //
    {-100, 3}, {-495, 10000},  {1264, 1000}, {-2145, 10000}, //
    {2, 5},    {545, 10000},   {-398, 1000}, {13435, 10000},
};

float coefficient(int row, int column) {
    const auto& [num, den] = kRows[size_t(4 * row + 1 + column)];
    return float(num) / float(den);
}

std::vector<float> rowsAsFloats() {
    std::vector<float> values;
    for (const auto& [num, den] : kRows)
        values.push_back(float(num) / float(den));
    return values;
}

void expectTagMatrix(const DecoderState& s, const std::string& name) {
    EXPECT_EQ(s.camera_colour_output, 0) << name;
    EXPECT_EQ(s.colour_matrix_source, colours_from_file) << name;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j)
            EXPECT_FLOAT_EQ(s.rgb_from_camera[i][j], coefficient(i, j))
                << name << ", row " << i << ", col " << j;
        EXPECT_EQ(s.rgb_from_camera[i][3], 0.0f) << name << ", row " << i;
    }
}

void expectRawColours(const DecoderState& s, const std::string& name) {
    EXPECT_EQ(s.camera_colour_output, 1) << name;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_EQ(s.rgb_from_camera[i][j], i == j ? 1.0f : 0.0f)
                << name << ", row " << i << ", col " << j;
}

class KodakMatrixTag : public ::testing::TestWithParam<Order> {};

TEST_P(KodakMatrixTag, TakesTheLastThreeOfEachRowOrNothing) {
    struct Case {
        std::string name;
        void (*add)(TiffBuilder::Ifd&);
        size_t cutFromEnd; // bytes removed from the end of the file
        bool taken;
    };
    const std::vector<Case> cases = {
        {"signed rationals", [](TiffBuilder::Ifd& ifd) { ifd.srationals(kMatrixTag, kRows); }, 0, true},
        {"floats", [](TiffBuilder::Ifd& ifd) { ifd.floats(kMatrixTag, rowsAsFloats()); }, 0, true},
        {"fewer than twelve values",
         [](TiffBuilder::Ifd& ifd) {
             ifd.srationals(kMatrixTag,
                            std::vector<std::pair<int32_t, int32_t>>(kRows.begin(), kRows.begin() + 11));
         },
         0, false},
        {"a value that is not a number",
         [](TiffBuilder::Ifd& ifd) {
             std::vector<float> values = rowsAsFloats();
             values[6] = std::numeric_limits<float>::quiet_NaN();
             ifd.floats(kMatrixTag, values);
         },
         0, false},
        // The matrix is the last thing in the file: half of it is missing.
        {"cut short by the end of the file", [](TiffBuilder::Ifd& ifd) { ifd.srationals(kMatrixTag, kRows); },
         48, false},
    };
    for (const Case& c : cases) {
        TiffBuilder tiff(GetParam());
        c.add(tiff.addIfd());
        std::vector<uint8_t> bytes = tiff.build();
        bytes.resize(bytes.size() - c.cutFromEnd);
        TiffParse p(std::move(bytes));
        DecoderState& s = p.state();
        ASSERT_EQ(parse_tiff_file(s, 0), 1) << c.name;
        if (c.taken)
            expectTagMatrix(s, c.name);
        else
            expectRawColours(s, c.name);
    }
}

INSTANTIATE_TEST_SUITE_P(Tiff, KodakMatrixTag, ::testing::Values(Order::Little, Order::Big));

// A file laid out as the DC50's and DC120's: the camera's names in the main directory and a
// sub-directory holding the 8-bit sensor strip and, unless `matrixTag` names another tag, the
// matrix. Strip bytes follow a fixed sequence that stays well inside the 8-bit range.
std::vector<uint8_t> kodakFile(const char* model, uint16_t matrixTag) {
    constexpr uint32_t kStripBytes = 976 * 848;
    std::vector<uint8_t> strip(kStripBytes);
    uint32_t state = 12345;
    for (uint8_t& b : strip) {
        state = state * 1103515245u + 12345u;
        b = uint8_t(80 + (state >> 16) % 48);
    }
    TiffBuilder tiff(Order::Big);
    const int block = tiff.addBlock(std::move(strip));
    auto& raw = tiff.addSubIfd();
    raw.longs(254, {0})
        .shorts(256, {1280})
        .shorts(257, {960})
        .shorts(258, {8})
        .shorts(259, {1})
        .shorts(262, {32803})
        .blockOffset(273, block)
        .shorts(277, {1})
        .longs(279, {kStripBytes})
        .srationals(matrixTag, kRows);
    tiff.addIfd().ascii(271, "Eastman Kodak Company").ascii(272, model).ifdOffset(330, raw);
    return tiff.build();
}

struct Identified {
    bool ok = false;
    std::string model;
};

Identified identify(DCRaw& decoder, const std::vector<uint8_t>& bytes) {
    Identified out;
    out.ok = decoder.loadBytes(std::span(bytes), "kodak.kdc", nullptr);
    out.model = decoder.dcModel();
    return out;
}

} // namespace

// Both routes of these cameras (the compressed DC50 data and the DC120's plain strips) keep
// the file's matrix through identification: neither the camera's own table lookup nor the
// borrowed one for the DC50's coding replaces it.
TEST(KodakColourMatrix, IdentificationKeepsTheFilesMatrix) {
    const struct {
        const char* model;
        const char* identifiedAs;
    } cases[] = {
        {"Kodak Digital Science DC50 Zoom Camera", "DC50"},
        {"Kodak DC120 ZOOM Digital Camera", "DC120"},
    };
    for (const auto& c : cases) {
        std::scoped_lock lock(DCRaw::decodeLock());
        DCRaw decoder;
        const Identified id = identify(decoder, kodakFile(c.model, kMatrixTag));
        ASSERT_TRUE(id.ok) << c.model << ": " << decoder.dcStatus();
        EXPECT_EQ(id.model, c.identifiedAs);
        expectTagMatrix(DCRaw::state(), c.model);
    }
}

namespace {

struct Rendering {
    std::vector<uint16_t> pixels; // four values a pixel
    int width = 0, height = 0;
};

// The alternate rendering in linear ProPhoto, as the raw wrapper asks for it; its
// demosaicing does not look at the camera matrix, so two files that differ only in it
// differ only in the conversion.
Rendering develop(const std::vector<uint8_t>& bytes) {
    std::scoped_lock lock(DCRaw::decodeLock());
    DCRaw decoder;
    decoder.setOutputColorSpace(4);
    decoder.setAlgoSelect(1);
    Rendering r;
    if (!decoder.loadBytes(std::span(bytes), "kodak.kdc", nullptr)) return r;
    uint16_t* buffer = nullptr;
    uint16_t w = 0, h = 0;
    if (decoder.processFileAndCreateBuffer("kodak.kdc", &buffer, 0, &w, &h))
        r.pixels.assign(buffer, buffer + size_t(w) * h * 4);
    std::free(buffer);
    r.width = w;
    r.height = h;
    return r;
}

} // namespace

// With the matrix, each pixel is what the same file without it develops to (the camera's
// channels), taken through the matrix to sRGB and from there to ProPhoto.
TEST(KodakColourMatrix, DevelopsThroughTheMatrixIntoTheOutputSpace) {
    static const double prophotoFromSrgb[3][3] = {
        {0.529317, 0.330092, 0.140588}, {0.098368, 0.873465, 0.028169}, {0.016879, 0.117663, 0.865457}};
    double m[3][3] = {};
    for (int i = 0; i < 3; ++i)
        for (int c = 0; c < 3; ++c)
            for (int k = 0; k < 3; ++k)
                m[i][c] += prophotoFromSrgb[i][k] * coefficient(k, c);

    const char* model = "Kodak DC120 ZOOM Digital Camera";
    const Rendering converted = develop(kodakFile(model, kMatrixTag));
    const Rendering camera = develop(kodakFile(model, kMatrixTag + 1)); // a tag nothing reads
    ASSERT_FALSE(converted.pixels.empty());
    ASSERT_EQ(converted.width, camera.width);
    ASSERT_EQ(converted.height, camera.height);
    ASSERT_EQ(converted.pixels.size(), camera.pixels.size());

    // Conversion and stretch each round once; clipped pixels say nothing.
    constexpr double kTolerance = 3.0;
    size_t compared = 0, coloured = 0, wrong = 0;
    for (size_t p = 0; p < camera.pixels.size(); p += 4) {
        const uint16_t* in = &camera.pixels[p];
        double expected[3];
        bool clipped = false;
        for (int i = 0; i < 3; ++i) {
            expected[i] = m[i][0] * in[0] + m[i][1] * in[1] + m[i][2] * in[2];
            clipped = clipped || in[i] == 0 || in[i] == 65535 || expected[i] < 1 || expected[i] > 65534;
        }
        if (clipped) continue;
        ++compared;
        if (std::abs(int(in[0]) - int(in[2])) > 1000) ++coloured;
        for (int i = 0; i < 3; ++i)
            if (std::abs(converted.pixels[p + size_t(i)] - expected[i]) > kTolerance && wrong++ < 5)
                ADD_FAILURE() << "pixel " << p / 4 << ", channel " << i << ": "
                              << converted.pixels[p + size_t(i)] << " instead of " << expected[i];
    }
    EXPECT_EQ(wrong, 0u);
    // Most pixels take part, and enough of them are coloured for the matrix to matter.
    EXPECT_GT(compared, camera.pixels.size() / 4 * 9 / 10);
    EXPECT_GT(coloured, compared / 10);
}
