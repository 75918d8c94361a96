#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "dng/foundation/dng_matrix.h"
#include "raw/colour/CameraColour.h"
#include "raw/colour/ColourMatrixTable.h"

namespace raw {
namespace {

constexpr size_t kSearchTextLength = 129;

std::string search_text(const char* make, const char* model) {
    std::string text = std::string(make ? make : "") + " " + (model ? model : "");
    if (text.size() > kSearchTextLength) text.resize(kSearchTextLength);
    return text;
}

// Fujifilm's extended dynamic range underexposes by up to three stops, depending on
// the ISO the camera allows for it.
float fuji_dynamic_range_step(const DecoderState& s) {
    const int range = s.fuji_dynamic_range;
    const int d = range == 200 ? 1 : range == 400 ? 2 : range == 800 ? 3 : 0;
    const float iso = s.iso_value;
    if (iso < 150) return -1;
    if (iso < 300) return 0;
    if (iso < 600) return float(std::min(d, 1));
    if (iso < 1200) return float(std::min(d, 2));
    return float(d);
}

void apply_levels(DecoderState& s, const colour_matrix_row& row) {
    if (row.black) s.black_level = row.black;
    if (row.maximum) s.white_level = row.maximum;
    if (row.baseline_exposure) {
        s.baseline_exposure = row.baseline_exposure / 1000.0f;
        if (s.fuji_dynamic_range) s.baseline_exposure += fuji_dynamic_range_step(s);
    }
    if (row.reference_iso && s.iso_value > 0.5f && row.reference_iso > s.iso_value)
        s.baseline_exposure -= std::log2(row.reference_iso / s.iso_value);
}

// True when the row settles the camera's colours. A row without a matrix has nothing
// to say about them; only the A530 row keeps the raw colours on purpose.
bool apply_matrix(DecoderState& s, const colour_matrix_row& row) {
    if (std::strcmp(row.prefix, "Canon PowerShot A530") == 0) {
        s.colour_matrix_source = colours_unknown;
        return true;
    }
    if (!has_colour_matrix(row)) return false;
    float camera_from_xyz[4][3];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 3; ++j)
            camera_from_xyz[i][j] = row.matrix[i * 3 + j] / 10000.0f;
    s.camera_colour_output = 0;
    camera_xyz_coefficients(s, s.rgb_from_camera, camera_from_xyz, 4);
    set_camera_matrix(s, camera_from_xyz, 4);
    s.colour_matrix_source = colours_from_table;
    return true;
}

// Sony's tables give the black of 12-bit data.
void scale_sony_black(DecoderState& s, const char* make) {
    if (!make || std::strncmp(make, "Sony", 4) != 0 || s.bits_per_sample <= 12) return;
    const uint32_t doublings = std::min<uint32_t>(s.bits_per_sample - 12, 32);
    const uint64_t black = uint64_t(s.black_level) << doublings;
    s.black_level = uint32_t(std::min<uint64_t>(black, UINT32_MAX));
}

void use_embedded_matrix(DecoderState& s) {
    std::memcpy(s.rgb_from_camera, s.embedded_matrix, sizeof s.rgb_from_camera);
    set_camera_matrix_from_coeffs(s, s.rgb_from_camera);
    s.camera_colour_output = 0;
    s.colour_matrix_source = colours_from_file;
}

// The channels of the table's four-colour rows, in row order.
constexpr const char* kFourColourRows = "GMCY";

bool three_colour_row(const colour_matrix_row& row) {
    return has_colour_matrix(row) && !row.matrix[9] && !row.matrix[10] && !row.matrix[11];
}

void srgb_from_xyz(double out[3][3]) {
    dng_matrix m(3, 3);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            m[i][j] = xyz_from_srgb[i][j];
    const dng_matrix inverse = Invert(m);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            out[i][j] = inverse[i][j];
}

// The mean camera of the table's filled rows with `colours` channels. Each row becomes
// camera-from-sRGB (as camera_xyz_coefficients forms it) and is divided by its green row's
// sum, so that the other channels keep their sensitivity relative to green (which gives
// daylight multipliers and the as-shot white); the rows so scaled are averaged element by
// element. Three-colour rows are red, green, blue; four-colour rows green, magenta, cyan,
// yellow (kFourColourRows). False when the table has no such row.
bool mean_table_camera(int colours, double camera_from_srgb[4][3]) {
    double sum[4][3] = {};
    int count = 0;
    const int green = colours == 3 ? 1 : 0;
    for (size_t r = 0; r < colour_matrix_table_size; ++r) {
        const colour_matrix_row& row = colour_matrix_table[r];
        if (!has_colour_matrix(row) || three_colour_row(row) != (colours == 3)) continue;
        double k[4][3] = {};
        for (int i = 0; i < colours; ++i)
            for (int j = 0; j < 3; ++j)
                for (int x = 0; x < 3; ++x)
                    k[i][j] += row.matrix[i * 3 + x] / 10000.0 * xyz_from_srgb[x][j];
        const double g = k[green][0] + k[green][1] + k[green][2];
        for (int i = 0; i < colours; ++i)
            for (int j = 0; j < 3; ++j)
                sum[i][j] += k[i][j] / g;
        ++count;
    }
    for (int i = 0; i < colours; ++i)
        for (int j = 0; j < 3; ++j)
            camera_from_srgb[i][j] = sum[i][j] / std::max(count, 1);
    return count > 0;
}

} // namespace

const char* colour_source_text(const DecoderState& s) {
    switch (s.colour_matrix_source) {
    case colours_from_table:
        return "camera table";
    case colours_from_file:
        return "the file's own";
    case colours_fallback:
        return "fallback (no matrix in the camera's table row)";
    default:
        return s.camera_colour_output ? "none, raw colours" : "built in for this camera";
    }
}

bool fallback_camera_from_xyz(int colours, const char* colour_letters, float camera_from_xyz[4][3]) {
    double camera_from_srgb[4][3] = {};
    if (colours == 3) {
        if (!mean_table_camera(3, camera_from_srgb)) return false;
    } else if (colours == 4) {
        double mean[4][3];
        if (!mean_table_camera(4, mean)) return false;
        // A real camera's filters overlap far more than ideal complementary ones (cyan = green
        // + blue, ...), whose inverse left such colours at a third of their spread. The table's
        // channels go in the camera's order of colour letters.
        const char* letters = colour_letters && colour_letters[0] ? colour_letters : kFourColourRows;
        bool seen[4] = {};
        for (int c = 0; c < 4; ++c) {
            const char* at = letters[c] ? std::strchr(kFourColourRows, letters[c]) : nullptr;
            if (!at || seen[at - kFourColourRows]) return false;
            seen[at - kFourColourRows] = true;
            std::copy(mean[at - kFourColourRows], mean[at - kFourColourRows] + 3, camera_from_srgb[c]);
        }
    } else {
        return false;
    }
    double to_srgb[3][3];
    srgb_from_xyz(to_srgb);
    for (int r = 0; r < 4; ++r)
        for (int j = 0; j < 3; ++j) {
            double v = 0;
            for (int k = 0; k < 3; ++k)
                v += camera_from_srgb[r][k] * to_srgb[k][j];
            camera_from_xyz[r][j] = r < colours ? float(v) : 0.0f;
        }
    return true;
}

void apply_colour_fallback(DecoderState& s) {
    float camera_from_xyz[4][3];
    if (!fallback_camera_from_xyz(s.colour_count, s.colour_letters, camera_from_xyz)) {
        s.colour_matrix_source = colours_unknown;
        return;
    }
    s.camera_colour_output = 0;
    camera_xyz_coefficients(s, s.rgb_from_camera, camera_from_xyz, 4);
    // A real row's camera space passes for sRGB; a mean camera's would look washed out.
    fit_camera_to_srgb(s, s.rgb_from_camera, camera_from_xyz, 4);
    set_camera_matrix(s, camera_from_xyz, 4);
    s.colour_matrix_source = colours_fallback;
}

// A row without a matrix only marks the camera for the fallback, which identification
// applies once every lookup (borrowed names included) has had its say.
void lookup_camera_colours(DecoderState& s, const char* make, const char* model) {
    const std::string text = search_text(make, model);
    const colour_matrix_row* row = find_colour_matrix_row(text.c_str());
    bool colours_known = false;
    if (row) {
        apply_levels(s, *row);
        colours_known = apply_matrix(s, *row);
    }
    scale_sony_black(s, make);
    if (!colours_known && s.embedded_matrix[0][0] > 0.125f)
        use_embedded_matrix(s);
    else if (!colours_known && row && s.camera_colour_output)
        s.colour_matrix_source = colours_fallback;
}

} // namespace raw
