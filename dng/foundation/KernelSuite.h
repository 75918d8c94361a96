/*
 * Declares the function-pointer table of pixel kernels and the small value types its kernels take.
 * These are area counts and steps for block kernels, plus a view of a hue, saturation and value
 * map. Callers reach a kernel as gKernelSuite.SuiteName(...), and the definition of gKernelSuite
 * fills the pointers positionally, so the members keep that order. Area kernels reach each sample
 * at base + r * row + c * col + p * plane, while row kernels take plain pointers and a count.
 */
#pragma once
// The one table of pixel kernels: every inner pixel loop of the DNG code is called through it,
// so a faster set could replace the reference kernels all at once.
#include "dng/foundation/dng_point.h"

#include <cstdint>

// These types are used here only by reference or pointer, so forward declarations suffice.
class dng_1d_table;
class dng_matrix;
class dng_vector;

// Counts of an area, outermost dimension first.
struct dng_area_counts {
    // A zero in any count makes an area kernel visit no samples.
    uint32_t rows = 0;
    uint32_t cols = 0;
    uint32_t planes = 0;
};

// Steps in samples (not bytes) between neighbours along each dimension; may be negative.
struct dng_area_steps {
    int32_t row = 0;
    // Example: interleaved RGB in rows of 100 pixels has row 300, col 3 and plane 1, while planar
    // rows have col 1.
    int32_t col = 0;
    int32_t plane = 0;
};

// A hue/saturation/value map's table: per entry hue shift (degrees), saturation scale and value
// scale, entry (h, s, v) at v x hue x sat + h x sat + s.
struct dng_hue_sat_table_view {
    // With fewer than two divisions an axis is not interpolated; hue wraps around, while
    // saturation and value clamp at the ends.
    uint32_t hueDivisions = 0;
    uint32_t satDivisions = 0;
    uint32_t valDivisions = 0;
    // Three floats per entry, for hueDivisions * satDivisions * valDivisions entries; the view
    // does not free them.
    const float* deltas = nullptr;
};

// Each member is a plain function pointer, set positionally by gKernelSuite.
struct KernelSuite {
    // count is in bytes for the zero, copy and compare helpers, but in elements for the swaps.
    void (*SuiteZeroBytes)(void* dPtr, uint32_t count);
    void (*SuiteCopyBytes)(const void* sPtr, void* dPtr, uint32_t count);
    void (*SuiteSwap16)(uint16_t* dPtr, uint32_t count);
    void (*SuiteSwap32)(uint32_t* dPtr, uint32_t count);

    // Fill and Copy walk the area by its steps, so they handle sub-rectangles and any plane
    // layout.
    void (*SuiteFill8)(uint8_t* dPtr, uint8_t value, dng_area_counts counts, dng_area_steps steps);
    void (*SuiteFill16)(uint16_t* dPtr, uint16_t value, dng_area_counts counts, dng_area_steps steps);
    void (*SuiteFill32)(uint32_t* dPtr, uint32_t value, dng_area_counts counts, dng_area_steps steps);

    void (*SuiteCopy8)(const uint8_t* sPtr, uint8_t* dPtr, dng_area_counts counts, dng_area_steps sSteps,
                       dng_area_steps dSteps);
    void (*SuiteCopy16)(const uint16_t* sPtr, uint16_t* dPtr, dng_area_counts counts, dng_area_steps sSteps,
                        dng_area_steps dSteps);
    void (*SuiteCopy32)(const uint32_t* sPtr, uint32_t* dPtr, dng_area_counts counts, dng_area_steps sSteps,
                        dng_area_steps dSteps);

    // Widening conversions; the S16 forms subtract 32768 from the unsigned value.
    void (*SuiteConvert8To16)(const uint8_t* sPtr, uint16_t* dPtr, dng_area_counts counts,
                              dng_area_steps sSteps, dng_area_steps dSteps);
    void (*SuiteConvert8ToS16)(const uint8_t* sPtr, int16_t* dPtr, dng_area_counts counts,
                               dng_area_steps sSteps, dng_area_steps dSteps);
    void (*SuiteConvert8To32)(const uint8_t* sPtr, uint32_t* dPtr, dng_area_counts counts,
                              dng_area_steps sSteps, dng_area_steps dSteps);
    void (*SuiteConvert16ToS16)(const uint16_t* sPtr, int16_t* dPtr, dng_area_counts counts,
                                dng_area_steps sSteps, dng_area_steps dSteps);
    void (*SuiteConvert16To32)(const uint16_t* sPtr, uint32_t* dPtr, dng_area_counts counts,
                               dng_area_steps sSteps, dng_area_steps dSteps);
    // To-float conversions divide by pixelRange, with S16 sources first adding 32768. From-float
    // conversions clamp to [0, 1], scale by pixelRange and round, and S16 destinations flip the
    // top bit.
    void (*SuiteConvert8ToFloat)(const uint8_t* sPtr, float* dPtr, dng_area_counts counts,
                                 dng_area_steps sSteps, dng_area_steps dSteps, uint32_t pixelRange);
    void (*SuiteConvert16ToFloat)(const uint16_t* sPtr, float* dPtr, dng_area_counts counts,
                                  dng_area_steps sSteps, dng_area_steps dSteps, uint32_t pixelRange);
    void (*SuiteConvertS16ToFloat)(const int16_t* sPtr, float* dPtr, dng_area_counts counts,
                                   dng_area_steps sSteps, dng_area_steps dSteps, uint32_t pixelRange);
    void (*SuiteConvertFloatTo8)(const float* sPtr, uint8_t* dPtr, dng_area_counts counts,
                                 dng_area_steps sSteps, dng_area_steps dSteps, uint32_t pixelRange);
    void (*SuiteConvertFloatTo16)(const float* sPtr, uint16_t* dPtr, dng_area_counts counts,
                                  dng_area_steps sSteps, dng_area_steps dSteps, uint32_t pixelRange);
    void (*SuiteConvertFloatToS16)(const float* sPtr, int16_t* dPtr, dng_area_counts counts,
                                   dng_area_steps sSteps, dng_area_steps dSteps, uint32_t pixelRange);

    // Destination (r, c) takes pattern ((phase.v + r) mod repeat.v, (phase.h + c) mod repeat.h).
    void (*SuiteRepeat8)(const uint8_t* sPtr, uint8_t* dPtr, dng_area_counts counts, dng_area_steps steps,
                         dng_point repeat, dng_point phase);
    void (*SuiteRepeat16)(const uint16_t* sPtr, uint16_t* dPtr, dng_area_counts counts, dng_area_steps steps,
                          dng_point repeat, dng_point phase);
    void (*SuiteRepeat32)(const uint32_t* sPtr, uint32_t* dPtr, dng_area_counts counts, dng_area_steps steps,
                          dng_point repeat, dng_point phase);

    // Right-shifts each unsigned sample in place.
    void (*SuiteShiftRight16)(uint16_t* dPtr, dng_area_counts counts, dng_area_steps steps, uint32_t shift);

    // One output row of a mosaic interpolation: per phase, taps at element offsets with weights
    // in 1/256 (16-bit) or as fractions (float).
    void (*SuiteInterpolateRow16)(const uint16_t* sPtr, uint16_t* dPtr, uint32_t count, uint32_t phase,
                                  uint32_t phases, const uint32_t* tapCounts, const int32_t* const* offsets,
                                  const uint16_t* const* weights, uint32_t shift);
    void (*SuiteInterpolateRow32)(const float* sPtr, float* dPtr, uint32_t count, uint32_t phase,
                                  uint32_t phases, const uint32_t* tapCounts, const int32_t* const* offsets,
                                  const float* const* weights, uint32_t shift);

    // Each camera channel is limited to its cameraWhite entry and multiplied through the three-row
    // matrix, and each RGB result is limited to [0, 1]. The matrix has as many columns as there
    // are input channels.
    void (*SuiteCameraToRGB3)(const float* sPtrA, const float* sPtrB, const float* sPtrC, float* dPtrR,
                              float* dPtrG, float* dPtrB, uint32_t count, const dng_vector& cameraWhite,
                              const dng_matrix& cameraToRGB);
    void (*SuiteCameraToRGB4)(const float* sPtrA, const float* sPtrB, const float* sPtrC, const float* sPtrD,
                              float* dPtrR, float* dPtrG, float* dPtrB, uint32_t count,
                              const dng_vector& cameraWhite, const dng_matrix& cameraToRGB);
    // Trilinear lookup in map at each pixel's hue, saturation and value; the value passes through
    // the encode and decode tables only when both are given.
    void (*SuiteHueSatMap)(const float* sPtrR, const float* sPtrG, const float* sPtrB, float* dPtrR,
                           float* dPtrG, float* dPtrB, uint32_t count, const dng_hue_sat_table_view& map,
                           const dng_1d_table* encodeTable, const dng_1d_table* decodeTable);
    // Uses only row 0 of matrix.
    void (*SuiteRGBToGray)(const float* sPtrR, const float* sPtrG, const float* sPtrB, float* dPtr,
                           uint32_t count, const dng_matrix& matrix);
    // Writes R, G and B for each pixel before moving on, so when rows alias, a later channel reads
    // an earlier one already written.
    void (*SuiteRGBToRGB)(const float* sPtrR, const float* sPtrG, const float* sPtrB, float* dPtrR,
                          float* dPtrG, float* dPtrB, uint32_t count, const dng_matrix& matrix);
    // Inputs are clamped to [0, 1] before interpolating in the table.
    void (*SuiteTable1D)(const float* sPtr, float* dPtr, uint32_t count, const dng_1d_table& table);
    // Tones the largest and smallest channel through the table and places the middle one
    // proportionally between them.
    void (*SuiteRGBTone)(const float* sPtrR, const float* sPtrG, const float* sPtrB, float* dPtrR,
                         float* dPtrG, float* dPtrB, uint32_t count, const dng_1d_table& table);

    // Weights in 1/16384 for the 16-bit passes.
    void (*SuiteResampleVertical16)(const uint16_t* sPtr, uint16_t* dPtr, uint32_t count, int32_t sRowStep,
                                    const int16_t* weights, uint32_t weightCount, uint32_t pixelRange);
    // sRowStep is the step in elements between the source rows of successive taps; results are
    // clamped to [0, 1].
    void (*SuiteResampleVertical32)(const float* sPtr, float* dPtr, uint32_t count, int32_t sRowStep,
                                    const float* weights, uint32_t weightCount);
    // Coordinates hold the source column above 7 bits and one of 128 phases below.
    void (*SuiteResampleHorizontal16)(const uint16_t* sPtr, uint16_t* dPtr, uint32_t count,
                                      const int32_t* coords, const int16_t* weights, uint32_t weightCount,
                                      uint32_t weightStep, uint32_t pixelRange);
    // weightStep is the distance, in weights, between the weight sets of successive phases.
    void (*SuiteResampleHorizontal32)(const float* sPtr, float* dPtr, uint32_t count, const int32_t* coords,
                                      const float* weights, uint32_t weightCount, uint32_t weightStep);

    bool (*SuiteEqualBytes)(const void* sPtr, const void* dPtr, uint32_t count);
    // True only when every sample matches; an empty area compares equal.
    bool (*SuiteCompare8)(const uint8_t* sPtr, const uint8_t* dPtr, dng_area_counts counts,
                          dng_area_steps sSteps, dng_area_steps dSteps);
    bool (*SuiteCompare16)(const uint16_t* sPtr, const uint16_t* dPtr, dng_area_counts counts,
                           dng_area_steps sSteps, dng_area_steps dSteps);
    bool (*SuiteCompare32)(const uint32_t* sPtr, const uint32_t* dPtr, dng_area_counts counts,
                           dng_area_steps sSteps, dng_area_steps dSteps);

    // Positions and steps in 16.16 fixed point; the table has 2^tableBits + 1 entries.
    void (*SuiteRadialMask16)(uint16_t* dPtr, uint32_t rows, uint32_t cols, int32_t rowStep, int64_t hStart,
                              int64_t vStart, int64_t hStep, int64_t vStep, uint32_t tableBits,
                              const uint16_t* table);
    // Mask values are in units of 1/2^maskBits, and int16 samples are scaled as unsigned values
    // offset by 32768. A maskBits above 31 leaves the samples unchanged.
    void (*SuiteApplyMask16)(int16_t* dPtr, const uint16_t* mPtr, uint32_t rows, uint32_t cols,
                             uint32_t planes, int32_t rowStep, int32_t planeStep, int32_t maskRowStep,
                             uint32_t maskBits);
    // A black level of 0 means none.
    void (*SuiteApplyMask32)(float* dPtr, const uint16_t* mPtr, uint32_t rows, uint32_t cols, uint32_t planes,
                             int32_t rowStep, int32_t planeStep, int32_t maskRowStep, uint32_t maskBits,
                             uint16_t blackLevel);
    // Replaces each sample by table[sample].
    void (*SuiteLookup16)(uint16_t* dPtr, dng_area_counts counts, dng_area_steps steps,
                          const uint16_t* table);
    // Computes c[0] plus the sign of x times a polynomial in |x| without its constant, on the
    // black-removed value, clamped to [-1, 1]. coefficients holds degree + 1 values.
    void (*SuitePolynomial32)(float* dPtr, uint32_t count, int32_t step, uint32_t degree,
                              const double* coefficients, uint16_t blackLevel);
};

// The single instance, defined with the reference kernels.
extern KernelSuite gKernelSuite;
