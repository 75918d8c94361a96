/*
 * Compares DNG matrices and vectors entry by entry within an absolute tolerance once their
 * dimensions match.
 */
#pragma once
// Entry-by-entry comparisons of DNG matrices and vectors.
#include "dng/foundation/dng_matrix.h"

#include <gtest/gtest.h>

// On a size mismatch ASSERT returns only from this void helper, so the calling test goes on; every
// differing entry is reported with its row and column, not just the first.
inline void ExpectMatrixNear(const dng_matrix& actual, const dng_matrix& expected, double tolerance) {
    ASSERT_EQ(actual.Rows(), expected.Rows());
    ASSERT_EQ(actual.Cols(), expected.Cols());
    for (uint32_t r = 0; r < actual.Rows(); ++r)
        for (uint32_t c = 0; c < actual.Cols(); ++c)
            EXPECT_NEAR(actual[r][c], expected[r][c], tolerance) << "row " << r << " col " << c;
}

inline void ExpectVectorNear(const dng_vector& actual, const dng_vector& expected, double tolerance) {
    ASSERT_EQ(actual.Count(), expected.Count());
    for (uint32_t i = 0; i < actual.Count(); ++i)
        EXPECT_NEAR(actual[i], expected[i], tolerance) << i;
}
