#pragma once
// Camera matrices: from a camera-from-XYZ matrix to daylight multipliers and the
// camera-to-output matrix; the camera colour table; gamma curves.
#include "raw/core/DecoderState.h"

namespace raw {

// XYZ from linear sRGB (D65).
extern const float xyz_from_srgb[3][3];
// The D65 white in XYZ: the rows of xyz_from_srgb add up to it.
extern const float d65_white[3];

// out = in x (in^T x in)^-1 for an n x 3 matrix; for a square one that is in^-T.
void pseudo_inverse(const float in[][3], float out[][3], int n);

// Copies built-in camera-to-RGB matrix `index` (0..3) into rgb_from_camera.
void set_simple_matrix(DecoderState& s, int index);

// Sets daylight_multipliers and fills `destination` (rgb_from_camera or embedded_matrix)
// from colour_count rows of camera-from-XYZ; `rows` is how many the caller's matrix has.
void camera_xyz_coefficients(DecoderState& s, float destination[3][4], const float camera_from_xyz[][3],
                             int rows = 4);
// Fills `destination` with the least-squares sRGB-from-camera of the balanced channels
// (daylight_multipliers as camera_xyz_coefficients left them); unchanged when singular.
void fit_camera_to_srgb(const DecoderState& s, float destination[3][4], const float camera_from_xyz[][3],
                        int rows);
// Stores camera_from_xyz and, when none is set yet, the as-shot white point.
void set_camera_matrix(DecoderState& s, const float camera_from_xyz[][3], int rows = 4);
// A three-colour camera whose file recorded no white is balanced by the scaling's own
// multipliers (automatic or daylight): after scaling, the white point follows from them.
void white_point_from_balance(DecoderState& s);
// Derives camera_from_xyz from a camera-to-output matrix, then the white point.
void set_camera_matrix_from_coeffs(DecoderState& s, const float rgb_from_camera[3][4]);

// Mode 0 stores gamma_params; mode 1 fills tone_table with the decoding curve, mode 2
// with the encoding curve, over inputs 0..white.
void build_gamma_curve(DecoderState& s, float power, float toe_slope, int mode, float white);

// Where the camera-from-XYZ matrix in use came from (colour_matrix_source).
enum colour_source : int32_t {
    colours_unknown = 0, // raw colours, or a conversion built in for the camera
    colours_from_table,  // the camera's own row of the table
    colours_from_file,   // the matrix the file carries
    colours_fallback,    // the table row is empty: fallback_camera_from_xyz
};
const char* colour_source_text(const DecoderState& s);

// Black, white, baseline exposure and colour matrix of a camera from the built-in table,
// else from the file's own matrix, else (a row without a matrix) from the fallback.
void lookup_camera_colours(DecoderState& s, const char* make, const char* model);

// Camera-from-XYZ of a camera whose table row has no matrix, in its channel order; false
// when no fallback fits (four colours other than cyan, magenta, yellow and green).
// The mean of the table's filled rows of as many colours (four: green, magenta, cyan and
// yellow, put in the camera's order), scaled so that green sees sRGB grey as 1.
bool fallback_camera_from_xyz(int colours, const char* colour_letters, float camera_from_xyz[4][3]);
// Applies the fallback to a camera whose lookups left it marked (colours_fallback) and
// without colours; clears the mark when none fits.
void apply_colour_fallback(DecoderState& s);

} // namespace raw
