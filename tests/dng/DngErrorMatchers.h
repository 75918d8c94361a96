/*
 * Checks that a statement throws a dng_exception carrying a given error code, failing the test
 * when the statement returns normally or the code differs.
 */
#pragma once
// Checks that a statement throws dng_exception with the given code.
#include "dng/foundation/dng_exceptions.h"

#include <gtest/gtest.h>

// ADD_FAILURE is reached only if the statement returns; exceptions of other types are not caught
// here and leave the test, and the do/while(0) shell lets the macro take a trailing semicolon.
#define EXPECT_DNG_ERROR(statement, code)                                                                    \
    do {                                                                                                     \
        try {                                                                                                \
            statement;                                                                                       \
            ADD_FAILURE() << #statement " did not throw";                                                    \
        } catch (const dng_exception& e) {                                                                   \
            EXPECT_EQ(e.ErrorCode(), (code)) << #statement;                                                  \
        }                                                                                                    \
    } while (0)
