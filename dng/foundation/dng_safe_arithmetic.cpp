/*
 * Overflow-checked integer helpers: each ...Checked function returns false on overflow and leaves
 * *result untouched, and its throwing wrapper turns that false into ThrowOverflow. Products are
 * formed in a wider type (64-bit for uint32, unsigned __int128 for size_t), so overflow shows up
 * as nonzero high bits.
 */
#include "dng/foundation/dng_safe_arithmetic.h"

#include "dng/foundation/dng_exceptions.h"

#include <limits>

namespace {
const char* const kMultOverflow = "Arithmetic overflow in SafeUnsignedMult";
}

bool SafeUint32AddChecked(uint32_t a, uint32_t b, uint32_t* result) {
    // Compares b with the headroom max - a instead of forming the sum, so nothing wraps; a =
    // 4294967295, b = 1 leaves headroom 0 and fails.
    if (b > std::numeric_limits<uint32_t>::max() - a) return false;
    *result = a + b;
    return true;
}

uint32_t SafeUint32Add(uint32_t a, uint32_t b) {
    uint32_t sum;
    if (!SafeUint32AddChecked(a, b, &sum)) ThrowOverflow("Arithmetic overflow in SafeAdd");
    return sum;
}

bool SafeInt32SubChecked(int32_t a, int32_t b, int32_t* result) {
    // With negative b the difference grows and overflows when a > max + b (a = INT32_MAX, b = -1
    // fails); with non-negative b it shrinks and overflows when a < min + b. Neither bound can
    // itself overflow.
    const bool overflows =
        b < 0 ? a > std::numeric_limits<int32_t>::max() + b : a < std::numeric_limits<int32_t>::min() + b;
    if (overflows) return false;
    *result = a - b;
    return true;
}

int32_t SafeInt32Sub(int32_t a, int32_t b) {
    int32_t difference;
    if (!SafeInt32SubChecked(a, b, &difference)) ThrowOverflow("Arithmetic overflow in SafeInt32Sub");
    return difference;
}

bool SafeUint32MultChecked(uint32_t a, uint32_t b, uint32_t* result) {
    const uint64_t product = uint64_t(a) * b;
    if (product >> 32) return false;
    *result = uint32_t(product);
    return true;
}

uint32_t SafeUint32Mult(uint32_t a, uint32_t b) {
    uint32_t product;
    if (!SafeUint32MultChecked(a, b, &product)) ThrowOverflow(kMultOverflow);
    return product;
}

uint32_t SafeUint32Mult3(uint32_t a, uint32_t b, uint32_t c) {
    return SafeUint32Mult(SafeUint32Mult(a, b), c);
}

std::size_t SafeSizetMult(std::size_t a, std::size_t b) {
    const unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
    if (product >> 64) ThrowOverflow(kMultOverflow);
    return std::size_t(product);
}

uint32_t SafeUint32DivideUp(uint32_t a, uint32_t b) {
    if (b == 0) ThrowProgramError("Division by zero");
    // The a == 0 case keeps a - 1 from wrapping; otherwise a = 10, b = 4 gives 9 / 4 + 1 = 3.
    return a == 0 ? 0 : (a - 1) / b + 1;
}

bool RoundUpUint32ToMultiple(uint32_t a, uint32_t b, uint32_t* result) {
    if (b == 0) return false;
    const uint32_t remainder = a % b;
    if (remainder == 0) {
        *result = a;
        return true;
    }
    // Adds the gap to the next multiple, so a = 10, b = 4 adds 2 and gives 12; false if that sum
    // overflows.
    return SafeUint32AddChecked(a, b - remainder, result);
}

bool ConvertInt32ToUint32Checked(int32_t a, uint32_t* result) {
    if (a < 0) return false;
    *result = uint32_t(a);
    return true;
}

dng_safe_uint32::dng_safe_uint32(int32_t value) {
    if (!ConvertInt32ToUint32Checked(value, &fValue)) ThrowOverflow("Overflow in dng_safe_uint32");
}
