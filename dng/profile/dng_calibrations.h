#pragma once
// A colour profile's two calibrations. Each has a colour matrix (XYZ to camera), a forward
// matrix (white-balanced camera to XYZ D50) and a reduction matrix (camera channels to
// three), made under its own illuminant; an empty matrix is an absent one.
#include "dng/foundation/dng_matrix.h"

#include <cstdint>

struct dng_calibration_matrices {
    dng_matrix fColorMatrix1;
    dng_matrix fColorMatrix2;
    dng_matrix fForwardMatrix1;
    dng_matrix fForwardMatrix2;
    dng_matrix fReductionMatrix1;
    dng_matrix fReductionMatrix2;
};

// The matrices with the lights they were made under (EXIF light-source codes).
struct dng_calibrations : dng_calibration_matrices {
    uint32_t fCalibrationIlluminant1 = 0;
    uint32_t fCalibrationIlluminant2 = 0;
};
