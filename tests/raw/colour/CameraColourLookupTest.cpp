/*
 * Tests the table of per-camera colour rows and the code that turns a row, a file's embedded
 * matrix or a mean of the table into a DecoderState's colour setup. The table tests pin its size,
 * name lookup and prefix rules. The lookup tests call lookup_camera_colours on a fresh state and
 * check levels, baseline exposure, camera_from_xyz, daylight multipliers and whether raw camera
 * colours are output. The fallback tests recompute the mean camera from the table's filled rows
 * and check that apply_final_steps uses it only for rows without colours. They also check that
 * white_point_from_balance derives a white from the multipliers. Every case builds its own state
 * with testsupport::identified_state, so no case sees another's changes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "raw/colour/CameraColour.h"
#include "raw/colour/ColourMatrixTable.h"
#include "raw/identify/Identify.h"
#include "tests/raw/IdentifiedState.h"

using raw::colour_matrix_row;
using raw::DecoderState;

namespace {

// Independent reference for the lookup: a linear scan with exact strcmp that returns the first row
// whose whole prefix equals the name, or nullptr when no row does.
const colour_matrix_row* row_named(const char* prefix) {
    for (size_t i = 0; i < raw::colour_matrix_table_size; ++i)
        if (std::strcmp(raw::colour_matrix_table[i].prefix, prefix) == 0) return &raw::colour_matrix_table[i];
    return nullptr;
}

// The 3x3 part is deliberately not the identity and the fourth column is zero, so a copied matrix
// is told apart from the default output. The memcpy writes sizeof m (12 floats) and needs
// embedded_matrix to be a 3x4 float array.
void set_embedded_matrix(DecoderState& s) {
    const float m[3][4] = {{0.9f, 0.1f, 0, 0}, {0.05f, 1.1f, -0.15f, 0}, {0, -0.2f, 1.2f, 0}};
    std::memcpy(s.embedded_matrix, m, sizeof m);
}

// Exact float equality: rgb_from_camera must be literally the 3x4 identity, with its fourth column
// all zero.
void expect_identity_output(const DecoderState& s, const char* name) {
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_EQ(s.rgb_from_camera[i][j], i == j ? 1.0f : 0.0f) << name;
}

} // namespace

// A row's name must find that row itself, or, for a name listed twice, its first copy. Any other
// result means an earlier row's prefix also starts this name and shadows it. Pinning the size and
// the first and last prefixes makes any reordering or addition of rows fail here first.
TEST(ColourMatrixTableTest, EveryRowIsReachableByItsOwnName) {
    ASSERT_EQ(raw::colour_matrix_table_size, 685u);
    EXPECT_STREQ(raw::colour_matrix_table[0].prefix, "AGFAPHOTO DC-833m");
    EXPECT_STREQ(raw::colour_matrix_table[684].prefix, "YI M1");
    for (size_t i = 0; i < raw::colour_matrix_table_size; ++i) {
        const char* name = raw::colour_matrix_table[i].prefix;
        // A name listed twice is the same camera: its first copy answers.
        const colour_matrix_row* found = raw::find_colour_matrix_row(name);
        EXPECT_EQ(found, row_named(name))
            << name << " is shadowed by " << (found ? found->prefix : "nothing");
    }
}

// The search takes a row whose prefix starts the text and compares byte for byte. A text that
// starts with two row names must get the longer, more specific one. A one-letter case difference
// finds nothing, and an empty text finds no row.
TEST(ColourMatrixTableTest, RowSearchIsAByteExactPrefixMatch) {
    struct Case {
        const char* text;
        const char* row; // nullptr: no row
    };
    const Case cases[] = {
        {"Canon EOS 5D Mark III", "Canon EOS 5D Mark III"},
        {"Canon EOS 5DS R", "Canon EOS 5DS"},
        {"Canon EOS 5D", "Canon EOS 5D"},
        {"Canon EOS M50", "Canon EOS M50"},
        {"Canon EOS M50m2", "Canon EOS M50m2"},
        {"Canon EOS C500", "Canon EOS C500"},
        {"Canon EOS 1234D", "Canon EOS"},
        {"Nikon 1 V1", "Nikon 1 "},
        {"Apple QuickTake 150", "Apple QuickTake"},
        {"Apple Quicktake 150", nullptr},
        {"NIKON D850", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        const colour_matrix_row* row = raw::find_colour_matrix_row(c.text);
        // gtest treats two null pointers as equal strings, so a nullptr expectation passes only
        // when no row was found.
        EXPECT_STREQ(row ? row->prefix : nullptr, c.row) << c.text;
    }
}

// Exactly eight rows carry a nonzero reference_iso: three with -930 and five with 200. The
// exposure rules in ExposureAndBlackRules depend on these values.
TEST(ColourMatrixTableTest, ReferenceIsoRows) {
    const std::pair<const char*, int> expected[] = {
        {"Fujifilm X-T30", -930},        {"Fujifilm X-T3", -930},        {"Fujifilm X-T4", -930},
        {"Olympus E-M10 Mark III", 200}, {"Olympus E-M10 Mark II", 200}, {"Olympus E-M1MarkII", 200},
        {"Olympus E-M5MarkII", 200},     {"Olympus PEN-F", 200},
    };
    int rows_with_iso = 0;
    // The comparison yields a bool, which adds as 0 or 1.
    for (size_t i = 0; i < raw::colour_matrix_table_size; ++i)
        rows_with_iso += raw::colour_matrix_table[i].reference_iso != 0;
    EXPECT_EQ(rows_with_iso, 8);
    for (const auto& [name, iso] : expected) {
        const colour_matrix_row* row = row_named(name);
        ASSERT_NE(row, nullptr) << name;
        EXPECT_EQ(row->reference_iso, iso) << name;
    }
}

// For rows with a matrix, the lookup sets black and white levels and baseline exposure. It stores
// camera_from_xyz as the row's integers divided by 10000, and keeps camera_colour_output at 0 with
// the identity output matrix. It also chooses daylight multipliers that bring each channel's
// response to sRGB grey to exactly 1.
TEST(CameraColourLookupTest, RowsWithAMatrixSetLevelsExposureAndColour) {
    struct Case {
        const char *make, *model;
        uint32_t black, white;
        float exposure;
        int16_t matrix[9];
    };
    const Case cases[] = {
        {"AGFAPHOTO", "DC-833m", 0, 0, 0, {11438, -3762, -1115, -2409, 9914, 2497, -1227, 2295, 5300}},
        {"Canon",
         "EOS 5D Mark III",
         0,
         15488,
         0.25f,
         {6722, -635, -963, -4287, 12460, 2028, -908, 2162, 5668}},
        {"Canon", "EOS C500", 853, 0, 0, {17851, -10604, 922, -7425, 16662, 763, -3660, 3636, 22278}},
        {"Fujifilm", "X-T3", 0, 0, -0.25f, {16393, -7740, -1436, -4238, 12131, 2371, -633, 1424, 6553}},
        {"Nikon", "D850", 0, 0, -0.9f, {10405, -3755, -1270, -5461, 13787, 1793, -1040, 2015, 6785}},
        {"Olympus",
         "E-M10 Mark III",
         0,
         4000,
         0.5f,
         {8380, -2630, -639, -2887, 10725, 2496, -627, 1427, 5438}},
        {"Panasonic", "DMC-GH4", 15, 0, -0.4f, {6559, -1752, -491, -3672, 11407, 2586, -962, 1875, 5130}},
        {"Sony", "ILCE-7RM3", 128, 0, -0.35f, {6629, -1900, -483, -4618, 12349, 2550, -622, 1381, 6514}},
        {"YI", "M1", 0, 0, 0, {7712, -2059, -653, -3882, 11494, 2726, -710, 1332, 5958}},
    };
    for (const auto& c : cases) {
        auto s = testsupport::identified_state();
        // ISO 200 and 12 bits are fixed because exposure and black depend on them. ISO 200 equals
        // the reference ISO of the row whose expected exposure is 0.5, so that row shows its base
        // value.
        s->iso_value = 200;
        s->bits_per_sample = 12;
        raw::lookup_camera_colours(*s, c.make, c.model);
        EXPECT_EQ(s->black_level, c.black) << c.model;
        EXPECT_EQ(s->white_level, c.white) << c.model;
        EXPECT_FLOAT_EQ(s->baseline_exposure, c.exposure) << c.model;
        EXPECT_EQ(s->camera_colour_output, 0) << c.model;
        for (int k = 0; k < 9; ++k)
            EXPECT_FLOAT_EQ(s->camera_from_xyz[k / 3][k % 3], c.matrix[k] / 10000.0f) << c.model;
        for (int r = 0; r < 3; ++r) {
            float grey = 0; // the camera's response to sRGB grey, balanced
            // Summing row r of camera_from_xyz times every column of xyz_from_srgb gives the
            // channel's response to RGB (1, 1, 1). The multiplier must be its reciprocal, so the
            // product checked below is 1.
            for (int x = 0; x < 3; ++x)
                for (int j = 0; j < 3; ++j)
                    grey += c.matrix[r * 3 + x] / 10000.0f * raw::xyz_from_srgb[x][j];
            EXPECT_NEAR(grey * s->daylight_multipliers[r], 1.0f, 1e-4) << c.model << " row " << r;
        }
        expect_identity_output(*s, c.model);
    }
}

// Exposure changes with ISO, fuji_dynamic_range and reference_iso, and black scales with bits per
// sample. In the DR cases the row's base is -0.25: DR400 at ISO 640 adds two stops (1.75), DR800
// at ISO 3200 adds three (2.75), and DR100 or DR 0 adds none. Below a reference ISO of 200, the
// base 0.5 drops by log2(100 / 200) to -0.5; above it, nothing changes. A row's 12-bit black of
// 128 becomes 512 at 14 bits and 2048 at 16. Without a row, a black of 100 becomes 400 at 14 bits,
// and 1000 bits saturates at UINT32_MAX.
TEST(CameraColourLookupTest, ExposureAndBlackRules) {
    struct Case {
        const char* name;
        const char *make, *model;
        float iso;
        int dynamic_range;
        uint32_t bits, black_before;
        float exposure;
        uint32_t black;
    };
    const Case cases[] = {
        {"Nikon D850 at ISO 100", "Nikon", "D850", 100, 0, 14, 0, -0.9f, 0},
        {"Fuji DR400 at ISO 640", "Fujifilm", "X-T3", 640, 400, 14, 0, 1.75f, 0},
        {"Fuji DR400 at ISO 100", "Fujifilm", "X-T3", 100, 400, 14, 0, -1.25f, 0},
        {"Fuji DR400 at ISO 400", "Fujifilm", "X-T3", 400, 400, 14, 0, 0.75f, 0},
        {"Fuji DR800 at ISO 3200", "Fujifilm", "X-T3", 3200, 800, 14, 0, 2.75f, 0},
        {"Fuji DR100 at ISO 3200", "Fujifilm", "X-T3", 3200, 100, 14, 0, -0.25f, 0},
        {"Fuji without DR", "Fujifilm", "X-T3", 640, 0, 14, 0, -0.25f, 0},
        {"Olympus below reference ISO", "Olympus", "E-M10 Mark III", 100, 0, 12, 0, -0.5f, 0},
        {"Olympus at reference ISO", "Olympus", "E-M10 Mark III", 200, 0, 12, 0, 0.5f, 0},
        {"Olympus above reference ISO", "Olympus", "E-M10 Mark III", 1600, 0, 12, 0, 0.5f, 0},
        {"Sony 14-bit", "Sony", "ILCE-7RM3", 100, 0, 14, 0, -0.35f, 512},
        {"Sony 12-bit", "Sony", "ILCE-7RM3", 100, 0, 12, 0, -0.35f, 128},
        {"Sony without a row", "Sony", "DSC-NEW1", 100, 0, 14, 100, 0, 400},
        {"Sony with absurd bits", "Sony", "DSC-NEW1", 100, 0, 1000, 100, 0, UINT32_MAX},
        {"Sony black of a 16-bit file", "Sony", "ILCE-7RM3", 100, 0, 16, 0, -0.35f, 2048},
    };
    for (const auto& c : cases) {
        auto s = testsupport::identified_state();
        s->iso_value = c.iso;
        s->fuji_dynamic_range = c.dynamic_range;
        s->bits_per_sample = c.bits;
        s->black_level = c.black_before;
        raw::lookup_camera_colours(*s, c.make, c.model);
        // NEAR rather than FLOAT_EQ, since exposures formed from logarithms need not land exactly
        // on the float value.
        EXPECT_NEAR(s->baseline_exposure, c.exposure, 1e-5) << c.name;
        EXPECT_EQ(s->black_level, c.black) << c.name;
    }
}

// A row with a fourth matrix row: with colour_count 4, the fourth channel's multiplier is the
// reciprocal of its grey response, computed from that row (last_row) the same way as for the first
// three.
TEST(CameraColourLookupTest, FourColourRowBalancesAllFourChannels) {
    auto s = testsupport::identified_state();
    s->colour_count = 4;
    raw::lookup_camera_colours(*s, "Canon", "PowerShot A50");
    EXPECT_EQ(s->camera_colour_output, 0);
    EXPECT_FLOAT_EQ(s->camera_from_xyz[2][2], 0.62f) << "the first three rows reach the application";
    const float last_row[3] = {-0.1404f, 1.1175f, 0.0217f};
    float grey = 0;
    for (int x = 0; x < 3; ++x)
        for (int j = 0; j < 3; ++j)
            grey += last_row[x] * raw::xyz_from_srgb[x][j];
    EXPECT_NEAR(s->daylight_multipliers[3], 1 / grey, 1e-4);
}

// Where the table gives no colours, the file's own matrix or the raw colours apply.
TEST(CameraColourLookupTest, WithoutTableColoursTheEmbeddedMatrixOrRawColoursApply) {
    // When the table gives no colours, only an embedded matrix that passes the decoder's size
    // check is used. Otherwise the output falls back to raw camera colours. A row without a matrix
    // still supplies its exposure, here -1, and one listed camera ignores the file's matrix
    // altogether.
    struct Case {
        const char* name;
        const char *make, *model;
        float embedded; // embedded_matrix[0][0]; 0: the file carries none
        bool uses_embedded;
        float exposure;
    };
    const Case cases[] = {
        {"unknown camera, no matrix", "Nothing", "Known", 0, false, 0},
        {"unknown camera with a matrix", "Nothing", "Known", 0.9f, true, 0},
        {"unknown camera, matrix too small", "Nothing", "Known", 0.125f, false, 0},
        {"empty row, no matrix", "Olympus", "E-M10 Mark II", 0, false, -1},
        {"empty row with a matrix", "Olympus", "E-M10 Mark II", 0.9f, true, -1},
        {"A530 ignores the file's matrix", "Canon", "PowerShot A530", 0.9f, false, 0},
    };
    for (const auto& c : cases) {
        auto s = testsupport::identified_state();
        // Recorded multipliers {2, 1, 1.5} let a white point be formed when the embedded matrix is
        // adopted.
        const float as_shot[4] = {2, 1, 1.5f, 0};
        std::copy(as_shot, as_shot + 4, s->as_shot_multipliers);
        // Order matters: the full matrix goes in first, and then [0][0] takes the case's value.
        // For the cases with 0, only [0][0] is written, which is how those cases mark the file as
        // carrying no matrix.
        if (c.embedded != 0) set_embedded_matrix(*s);
        s->embedded_matrix[0][0] = c.embedded;
        raw::lookup_camera_colours(*s, c.make, c.model);
        EXPECT_FLOAT_EQ(s->baseline_exposure, c.exposure) << c.name;
        if (c.uses_embedded) {
            EXPECT_EQ(s->camera_colour_output, 0) << c.name;
            // Byte equality: the output matrix must be the embedded matrix copied as is.
            EXPECT_EQ(std::memcmp(s->rgb_from_camera, s->embedded_matrix, sizeof s->rgb_from_camera), 0)
                << c.name;
            // A positive value shows camera_from_xyz was derived from the adopted matrix; it
            // starts at 0, as the other branch checks.
            EXPECT_GT(s->camera_from_xyz[0][0], 0.5f) << c.name;
            EXPECT_GT(s->as_shot_white_xyz[0], 0) << c.name << ": white point from the new matrix";
        } else {
            // On the raw-colour path, camera_from_xyz stays 0 and the white keeps its starting
            // -1000.
            EXPECT_EQ(s->camera_colour_output, 1) << c.name;
            expect_identity_output(*s, c.name);
            EXPECT_EQ(s->camera_from_xyz[0][0], 0) << c.name;
            EXPECT_EQ(s->as_shot_white_xyz[0], -1000) << c.name;
        }
    }
}

// Looking up an unlisted make and model must not write any field. Neither must a 300-character
// make paired with a model that is listed. The whole struct is compared byte for byte with an
// untouched copy.
TEST(CameraColourLookupTest, AnUnknownCameraChangesNothing) {
    auto s = testsupport::identified_state();
    auto before = testsupport::identified_state();
    s->black_level = before->black_level = 64;
    s->bits_per_sample = before->bits_per_sample = 14;
    raw::lookup_camera_colours(*s, "Quirky", "Prototype 1");
    raw::lookup_camera_colours(*s, std::string(300, 'C').c_str(), "EOS 5D Mark III");
    EXPECT_EQ(std::memcmp(s.get(), before.get(), sizeof(DecoderState)), 0);
}

namespace {

// camera-from-sRGB of a camera-from-XYZ matrix, as the decoder forms it.
void camera_from_srgb(const float camera_from_xyz[][3], int rows, double out[4][3]) {
    // Rows from rows to 3 of out are left unwritten. Accumulating in double keeps rounding out of
    // the comparisons that use this function.
    for (int r = 0; r < rows; ++r)
        for (int j = 0; j < 3; ++j) {
            out[r][j] = 0;
            for (int k = 0; k < 3; ++k)
                out[r][j] += double(camera_from_xyz[r][k]) * raw::xyz_from_srgb[k][j];
        }
}

// apply_final_steps reads the make, model and colour count from the state, so they are filled in
// here. snprintf truncates to the buffer and always ends the string.
std::unique_ptr<DecoderState> identified_camera(const char* make, const char* model, int colours) {
    auto s = testsupport::identified_state();
    s->colour_count = colours;
    std::snprintf(s->camera_make, sizeof s->camera_make, "%s", make);
    std::snprintf(s->camera_model, sizeof s->camera_model, "%s", model);
    return s;
}

} // namespace

// The rule stated beside the fallback, recomputed from the table: every filled row of the
// camera's colour count as camera-from-sRGB, divided by its green row's sum, averaged element
// by element; four-colour rows (green, magenta, cyan, yellow) go to the camera's own order.
TEST(CameraColourFallbackTest, TheMeanOfTheTablesFilledRowsOfTheSameColours) {
    struct Case {
        int colours;
        const char* letters;
        int rows; // filled rows of that many colours
    };
    const Case cases[] = {{3, "RGB", 23}, {4, "GMCY", 1}, {4, "CYGM", 1}, {4, "", 1}, {4, nullptr, 1}};
    for (const Case& c : cases) {
        // The green row is index 1 in RGB order and index 0 in GMCY, the order of the table's
        // four-colour row.
        const int green = c.colours == 3 ? 1 : 0;
        double mean[4][3] = {};
        int rows = 0;
        for (size_t i = 0; i < raw::colour_matrix_table_size; ++i) {
            const colour_matrix_row& row = raw::colour_matrix_table[i];
            // A row counts as filled when any of its first nine entries is nonzero. It has a
            // fourth colour when any of entries 9 to 11 is nonzero, and only rows whose colour
            // count matches the case are averaged.
            const bool filled = std::any_of(row.matrix, row.matrix + 9, [](int16_t v) { return v != 0; });
            const bool fourth =
                std::any_of(row.matrix + 9, row.matrix + 12, [](int16_t v) { return v != 0; });
            if (!filled || fourth != (c.colours == 4)) continue;
            float m[4][3];
            for (int r = 0; r < 4; ++r)
                for (int col = 0; col < 3; ++col)
                    m[r][col] = row.matrix[r * 3 + col] / 10000.0f;
            double k[4][3];
            camera_from_srgb(m, c.colours, k);
            // Each camera is divided by its green row's grey response before averaging, so every
            // camera's green sees sRGB grey as 1. The fallback's green row must therefore also sum
            // to 1.
            const double sum = k[green][0] + k[green][1] + k[green][2];
            for (int r = 0; r < c.colours; ++r)
                for (int col = 0; col < 3; ++col)
                    mean[r][col] += k[r][col] / sum;
            ++rows;
        }
        // The expected counts, 23 three-colour rows and 1 four-colour row, tie the test to the
        // table the fallback was derived from.
        ASSERT_EQ(rows, c.rows) << "the filled rows the fallback was checked against";
        float fallback[4][3];
        ASSERT_TRUE(raw::fallback_camera_from_xyz(c.colours, c.letters, fallback));
        double k[4][3];
        camera_from_srgb(fallback, c.colours, k);
        // Null or empty letters mean the default GMCY order.
        const char* order = c.colours == 3 ? "RGB" : c.letters && c.letters[0] ? c.letters : "GMCY";
        for (int r = 0; r < c.colours; ++r) {
            // Maps the camera's channel r to its place in the GMCY mean; for example, in CYGM
            // order channel 0 is 'C', which takes mean row 2.
            const int from = c.colours == 3 ? r : int(std::strchr("GMCY", order[r]) - "GMCY");
            for (int col = 0; col < 3; ++col)
                EXPECT_NEAR(k[r][col], mean[from][col] / rows, 1e-5) << order << " row " << r << "," << col;
        }
        if (c.colours == 3) {
            // A three-colour fallback must leave its fourth row all zero.
            for (float v : fallback[3])
                EXPECT_EQ(v, 0);
        }
    }
    float unused[4][3];
    // Rejected: letters that are not a permutation of GMCY (a repeated Y, an E or T, or only three
    // letters) and a colour count of 1.
    for (const char* other : {"RGBE", "MYCY", "RBTG", "GMC"})
        EXPECT_FALSE(raw::fallback_camera_from_xyz(4, other, unused)) << other;
    EXPECT_FALSE(raw::fallback_camera_from_xyz(1, "", unused));
}

// Complementary filters: each passes what the others absorb. The table's four-colour camera
// has them, overlapping as real filters do: each channel sees most of the two primaries its
// filter passes.
TEST(CameraColourFallbackTest, FourColoursAreComplementaryFilters) {
    float fallback[4][3];
    ASSERT_TRUE(raw::fallback_camera_from_xyz(4, "GMCY", fallback));
    double k[4][3];
    camera_from_srgb(fallback, 4, k);
    // Row 0 (green) passes only green; the others each pass two primaries, as the pairs list. At
    // least 70% of each row's grey response must come through its passed primaries.
    const int passed[4][2] = {{1, 1}, {0, 2}, {1, 2}, {0, 1}}; // green; red+blue; green+blue; red+green
    for (int r = 0; r < 4; ++r) {
        const double sum = k[r][0] + k[r][1] + k[r][2];
        const double through = r == 0 ? k[r][1] : k[r][passed[r][0]] + k[r][passed[r][1]];
        EXPECT_GT(through / sum, 0.7) << "GMCY"[r];
    }
}

// At the end of identification a camera whose row is empty takes the fallback as it would a
// row; a real row, or the file's own matrix, is left as it was, and so is a camera the
// table does not list.
TEST(CameraColourFallbackTest, IdentificationUsesItOnlyForEmptyRows) {
    // Only cameras whose table row is empty take the fallback. A filled row gives
    // colours_from_table, exactly as a direct lookup would. An embedded matrix gives
    // colours_from_file, and an unlisted or excluded camera stays colours_unknown with raw output.
    struct Case {
        const char *make, *model;
        int colours;
        bool file_matrix;
        int32_t source;
    };
    const Case cases[] = {
        {"Canon", "PowerShot G2", 3, false, raw::colours_fallback},
        {"Canon", "PowerShot G1", 4, false, raw::colours_fallback},
        {"Canon", "EOS D30", 3, false, raw::colours_fallback},
        {"Canon", "PowerShot G2", 3, true, raw::colours_from_file},
        {"Nikon", "D850", 3, false, raw::colours_from_table},
        {"Canon", "PowerShot A530", 3, false, raw::colours_unknown},
        {"Nothing", "Known", 3, false, raw::colours_unknown},
    };
    for (const auto& c : cases) {
        auto s = identified_camera(c.make, c.model, c.colours);
        // Recorded multipliers of a three-colour camera; the fourth equals the second, so a
        // four-colour camera reads them as a warm light.
        const float as_shot[4] = {1687, 1036, 1655, 1036};
        std::copy(as_shot, as_shot + 4, s->as_shot_multipliers);
        if (c.file_matrix) set_embedded_matrix(*s);
        // A copy taken before apply_final_steps, so the direct lookup below starts from the same
        // state.
        auto reference = testsupport::identified_state();
        *reference = *s;
        raw::apply_final_steps(*s, false);
        const std::string name = std::string(c.make) + " " + c.model;
        EXPECT_EQ(s->colour_matrix_source, c.source) << name;
        if (c.source == raw::colours_from_table) {
            raw::lookup_camera_colours(*reference, c.make, c.model);
            EXPECT_EQ(std::memcmp(s->rgb_from_camera, reference->rgb_from_camera, sizeof s->rgb_from_camera),
                      0);
            EXPECT_EQ(std::memcmp(s->daylight_multipliers, reference->daylight_multipliers,
                                  sizeof s->daylight_multipliers),
                      0);
        }
        if (c.source == raw::colours_unknown) {
            EXPECT_EQ(s->camera_colour_output, 1) << name;
            EXPECT_EQ(s->as_shot_white_xyz[0], -1000) << name;
        }
        if (c.source != raw::colours_fallback) continue;
        EXPECT_EQ(s->camera_colour_output, 0) << name;
        float fallback[4][3];
        // The fallback is rebuilt from the colour letters that identification left in the state.
        ASSERT_TRUE(raw::fallback_camera_from_xyz(c.colours, s->colour_letters, fallback));
        double k[4][3];
        camera_from_srgb(fallback, c.colours, k);
        for (int r = 0; r < c.colours; ++r)
            EXPECT_NEAR(s->daylight_multipliers[r], 1 / (k[r][0] + k[r][1] + k[r][2]), 1e-4) << name;
        const char* letters = c.colours == 3 ? "RGB" : s->colour_letters[0] ? s->colour_letters : "GMCY";
        const int green = int(std::strchr(letters, 'G') - letters);
        // The green row was normalised to a grey response of 1, so its multiplier is 1.
        EXPECT_NEAR(s->daylight_multipliers[green], 1, 1e-5) << name << ": green sees grey as 1";
        // The white point from the camera's multipliers: the white of a real light (x from
        // 0.25, bluish daylight, to 0.5, below lamp light), not none. The multipliers are a
        // three-colour camera's, which the four-colour one takes for a warm light.
        ASSERT_GT(s->as_shot_white_xyz[1], 0) << name;
        // The chromaticity x = X / (X + Y + Z) must lie between 0.25 and 0.5, the range the
        // comment above gives.
        const double sum = s->as_shot_white_xyz[0] + s->as_shot_white_xyz[1] + s->as_shot_white_xyz[2];
        EXPECT_GT(s->as_shot_white_xyz[0] / sum, 0.25) << name;
        EXPECT_LT(s->as_shot_white_xyz[0] / sum, 0.5) << name;
        // The conversion undoes the mean camera: balanced camera values of an sRGB colour give it
        // back.
        const double colour[3] = {0.6, 0.3, 0.1};
        // Round trip: an sRGB colour goes through the fallback camera, is balanced by the
        // multipliers, and is brought back by rgb_from_camera. For four colours this only works if
        // rgb_from_camera undoes the balanced camera, as this check requires.
        for (int i = 0; i < 3; ++i) {
            double out = 0;
            for (int ch = 0; ch < c.colours; ++ch) {
                double camera = 0;
                for (int j = 0; j < 3; ++j)
                    camera += k[ch][j] * colour[j];
                camera *= s->daylight_multipliers[ch];
                out += s->rgb_from_camera[i][ch] * camera;
            }
            EXPECT_NEAR(out, colour[i], 1e-4) << name << " channel " << i;
        }
    }
}

// The mean camera neither washes out nor exaggerates the cameras it stands for: given the
// balanced channels each filled three-colour row's camera would record for a few sRGB colours,
// the fallback's conversion gives back their chroma (largest minus smallest channel) on
// average within 2 %, and no camera's by less than four fifths.
TEST(CameraColourFallbackTest, ThreeColourFallbackKeepsTheTableCamerasChroma) {
    auto s = identified_camera("Canon", "EOS D30", 3);
    raw::apply_final_steps(*s, false);
    ASSERT_EQ(s->colour_matrix_source, raw::colours_fallback);
    const double colours[][3] = {
        {0.6, 0.3, 0.1}, {0.1, 0.5, 0.2}, {0.2, 0.3, 0.7}, {0.5, 0.5, 0.1}, {0.7, 0.2, 0.4}};
    // Chroma here is the largest channel minus the smallest, e.g. 0.6 - 0.1 = 0.5 for the first
    // colour.
    const auto chroma = [](const double c[3]) {
        return *std::max_element(c, c + 3) - *std::min_element(c, c + 3);
    };
    double sum = 0;
    int cameras = 0;
    for (size_t i = 0; i < raw::colour_matrix_table_size; ++i) {
        const colour_matrix_row& row = raw::colour_matrix_table[i];
        const bool filled = std::any_of(row.matrix, row.matrix + 9, [](int16_t v) { return v != 0; });
        const bool fourth = std::any_of(row.matrix + 9, row.matrix + 12, [](int16_t v) { return v != 0; });
        if (!filled || fourth) continue;
        float m[3][3];
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                m[r][c] = row.matrix[r * 3 + c] / 10000.0f;
        double k[4][3];
        camera_from_srgb(m, 3, k);
        double kept = 0;
        for (const auto& colour : colours) {
            double camera[3], out[3] = {};
            for (int r = 0; r < 3; ++r)
                camera[r] = (k[r][0] * colour[0] + k[r][1] * colour[1] + k[r][2] * colour[2]) /
                            (k[r][0] + k[r][1] + k[r][2]);
            for (int o = 0; o < 3; ++o)
                for (int r = 0; r < 3; ++r)
                    out[o] += s->rgb_from_camera[o][r] * camera[r];
            // The average of the chroma ratio over the five colours; std::size yields 5.
            kept += chroma(out) / chroma(colour) / std::size(colours);
        }
        EXPECT_GT(kept, 0.8) << row.prefix;
        sum += kept;
        ++cameras;
    }
    ASSERT_EQ(cameras, 23);
    EXPECT_NEAR(sum / cameras, 1, 0.02);
}

// A file without recorded multipliers is balanced by the scaling (automatically, say): the
// white point then follows from the multipliers it used, and a recorded white stays.
TEST(CameraColourFallbackTest, WhiteFromTheScalingsOwnBalance) {
    // With the first recorded multiplier at -1, apply_final_steps forms no white from the file,
    // which leaves -1000.
    auto s = identified_camera("Canon", "EOS D30", 3);
    const float unrecorded[4] = {-1, 0, 0, 0};
    std::copy(unrecorded, unrecorded + 4, s->as_shot_multipliers);
    raw::apply_final_steps(*s, false);
    ASSERT_EQ(s->colour_matrix_source, raw::colours_fallback);
    EXPECT_EQ(s->as_shot_white_xyz[0], -1000) << "no white from the file";

    // Daylight multipliers, as the scaling leaves them (divided by the largest): D65.
    auto daylight = std::make_unique<DecoderState>(*s);
    // Only the first three multipliers set the divisor, but all four are divided, matching what
    // the scaling leaves. The resulting white must have the D65 ratios X/Y and Z/Y.
    const float top = *std::max_element(daylight->daylight_multipliers, daylight->daylight_multipliers + 3);
    for (float& m : daylight->daylight_multipliers)
        m /= top;
    raw::white_point_from_balance(*daylight);
    const float* w = daylight->as_shot_white_xyz;
    EXPECT_NEAR(w[0] / w[1], raw::d65_white[0], 1e-3);
    EXPECT_NEAR(w[2] / w[1], raw::d65_white[2], 1e-3);
    // white_point_from_balance reads daylight_multipliers and does not write the recorded ones.
    EXPECT_EQ(daylight->as_shot_multipliers[0], -1) << "the recorded multipliers are kept";

    // A balance that lifted blue much more than red: a warm (tungsten) white.
    auto warm = std::make_unique<DecoderState>(*s);
    // Blue lifted 2.7 times relative to red must give a white with X / Z above 1.5.
    const float tungsten[4] = {1, 1.2f, 2.7f, 1.2f};
    std::copy(tungsten, tungsten + 4, warm->daylight_multipliers);
    raw::white_point_from_balance(*warm);
    EXPECT_GT(warm->as_shot_white_xyz[0] / warm->as_shot_white_xyz[2], 1.5);

    // The white stays as it was in two cases: when raw camera colours are output, or when a white
    // (0.9) is already set.
    for (const bool raw_colours : {false, true}) {
        auto kept = std::make_unique<DecoderState>(*s);
        if (raw_colours)
            kept->camera_colour_output = 1;
        else
            kept->as_shot_white_xyz[0] = 0.9f;
        const float before = kept->as_shot_white_xyz[0];
        raw::white_point_from_balance(*kept);
        EXPECT_EQ(kept->as_shot_white_xyz[0], before) << raw_colours;
    }
}
