/*
 * Samples a curve into a float table, either at every point or by recursive halving that fills
 * straight stretches by interpolation. The constructor only checks the size, and Initialize must
 * run before Table or Interpolate reads anything.
 */
#include "dng/foundation/dng_1d_table.h"

#include "dng/foundation/dng_1d_function.h"
#include "dng/foundation/dng_exceptions.h"
#include "dng/foundation/dng_memory.h"
#include "dng/foundation/dng_safe_arithmetic.h"

#include <algorithm>
#include <cmath>

dng_1d_table::dng_1d_table(uint32_t count) : fCount(count) {
    if (count < kMinTableSize) ThrowProgramError("count must be at least kMinTableSize");
    if ((count & (count - 1)) != 0) ThrowProgramError("count must be power of 2");
}

dng_1d_table::~dng_1d_table() = default;

void dng_1d_table::Initialize(dng_memory_allocator& allocator, const dng_1d_function& function,
                              bool subSample) {
    fBuffer.reset();
    fTable = nullptr;
    // (count + 2) floats of 4 bytes: the samples at 0 .. count plus a copy of the last, so
    // Interpolate can read index + 1 at x = 1.
    fBuffer.reset(allocator.Allocate(SafeUint32Add(SafeUint32Mult(fCount, 4), 8)));
    fTable = fBuffer->Buffer_real32();

    if (!subSample) {
        const double step = 1.0 / fCount;
        for (uint32_t i = 0; i <= fCount; ++i)
            fTable[i] = float(function.Evaluate(i * step));
    } else {
        fTable[0] = float(function.Evaluate(0.0));
        fTable[fCount] = float(function.Evaluate(1.0));
        // A stretch counts as straight when its rise is at most 1/256 of the whole rise, or of 1
        // when the curve rises by less than 1.
        const float maxDelta = std::max(std::fabs(fTable[fCount] - fTable[0]), 1.0f) * (1.0f / 256.0f);
        SubDivide(function, 0, fCount, maxDelta);
    }
    fTable[fCount + 1] = fTable[fCount];
}

void dng_1d_table::SubDivide(const dng_1d_function& function, uint32_t lower, uint32_t upper,
                             float maxDelta) {
    const uint32_t range = upper - lower;
    const float delta = fTable[upper] - fTable[lower];
    // Only spans of at most count / 256 entries are filled linearly, for example 16 for count
    // 4096, so longer spans are always evaluated at their middle.
    if (range <= fCount / 256 && std::fabs(delta) <= maxDelta) {
        const float step = delta / float(range);
        for (uint32_t i = lower + 1; i < upper; ++i)
            fTable[i] = fTable[i - 1] + step;
        return;
    }
    const uint32_t middle = (lower + upper) / 2;
    fTable[middle] = float(function.Evaluate(middle * (1.0 / fCount)));
    if (range < 3) return;
    SubDivide(function, lower, middle, maxDelta);
    SubDivide(function, middle, upper, maxDelta);
}
