/*
 * Converts between doubles and TIFF rationals. SetDouble rounds x times a denominator to the
 * nearest integer and saturates it to 32 bits. AsDouble returns 0 for a zero denominator.
 * ReduceByFactor divides out one common factor for as long as it divides both parts.
 */
#include "dng/foundation/dng_rational.h"

#include <cmath>
#include <limits>

int32_t dng_clamped_int32(double x) {
    if (std::isnan(x)) return 0;
    if (x <= double(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
    if (x >= double(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
    // Truncates toward zero.
    return int32_t(x);
}

uint32_t dng_clamped_uint32(double x) {
    if (std::isnan(x) || x <= 0.0) return 0;
    if (x >= double(std::numeric_limits<uint32_t>::max())) return std::numeric_limits<uint32_t>::max();
    return uint32_t(x);
}

namespace {
template <typename T> void Reduce(T& n, T& d, T factor) {
    if (factor <= 1) return; // 1 (and -1) would divide forever
    // Keeping d >= factor stops d from falling below 1. For example, 64/128 with factor 2 becomes
    // 1/2.
    while (n % factor == 0 && d % factor == 0 && d >= factor) {
        n /= factor;
        d /= factor;
    }
}

// Coarser denominators for larger values keep the numerator inside 32 bits.
uint32_t DenominatorFor(double magnitude) {
    // Magnitudes below 32768 with denominator 32768 keep n under 2^30. For example, 100 becomes
    // 3276800/32768 and 0.5 becomes 536870912/2^30.
    if (magnitude >= 32768.0) return 1;
    if (magnitude >= 1.0) return 32768;
    return 1073741824;
}
} // namespace

double dng_srational::AsDouble() const { return d ? double(n) / double(d) : 0.0; }

void dng_srational::SetDouble(double x, int32_t dd) {
    if (dd == 0) dd = int32_t(DenominatorFor(std::fabs(x)));
    const double scaled = double(dd) * x;
    // Rounds half away from zero: -1.25 with dd = 2 gives -2.5 - 0.5, which is -3.
    n = dng_clamped_int32(scaled > 0.0 ? scaled + 0.5 : scaled - 0.5);
    d = dd;
}

void dng_srational::ReduceByFactor(int32_t factor) { Reduce(n, d, factor); }

double dng_urational::AsDouble() const { return d ? double(n) / double(d) : 0.0; }

void dng_urational::SetDouble(double x, uint32_t dd) {
    if (dd == 0) dd = DenominatorFor(x);
    // A negative x gives a negative product, which clamps to 0.
    n = dng_clamped_uint32(double(dd) * x + 0.5);
    d = dd;
}

void dng_urational::ReduceByFactor(uint32_t factor) { Reduce(n, d, factor); }
