/*
 * Evaluates and validates sensor noise profiles. Each function gives noise as sqrt(scale * x +
 * offset), and a profile holds either one function shared by all planes or one per plane.
 */
#include "dng/metadata/dng_noise_profile.h"

#include "dng/foundation/dng_exceptions.h"

#include <cmath>

// For example, scale 0.0004 and offset 0.00001 at x = 0.25 give sqrt(0.00011), about 0.0105.
double dng_noise_function::Evaluate(double x) const { return std::sqrt(fScale * x + fOffset); }

const dng_noise_function& dng_noise_profile::NoiseFunction(uint32_t plane) const {
    // With one function, any plane index, even an out-of-range one, returns it; only profiles with
    // several functions check the index and throw.
    if (NumFunctions() == 1) return fNoiseFunctions.front();
    if (plane >= NumFunctions()) ThrowProgramError("Bad plane index argument for NoiseFunction ().");
    return fNoiseFunctions[plane];
}

// Written as !(x > 0) so that a NaN scale or offset also fails.
bool dng_noise_profile::IsValid() const {
    if (NumFunctions() < 1 || NumFunctions() > kMaxFunctions) return false;
    for (const dng_noise_function& f : fNoiseFunctions)
        if (!(f.Scale() > 0.0) || !(f.Offset() >= 0.0)) return false;
    return true;
}

bool dng_noise_profile::IsValidForNegative(uint32_t colorChannels) const {
    return IsValid() && (NumFunctions() == 1 || NumFunctions() == colorChannels);
}

bool dng_noise_profile::operator==(const dng_noise_profile& other) const {
    // A valid profile never equals an invalid one. Two valid profiles must have the same count and
    // exactly equal scales and offsets, plane by plane.
    if (!IsValid() || !other.IsValid()) return IsValid() == other.IsValid();
    if (NumFunctions() != other.NumFunctions()) return false;
    for (uint32_t i = 0; i < NumFunctions(); ++i)
        if (fNoiseFunctions[i].Scale() != other.fNoiseFunctions[i].Scale() ||
            fNoiseFunctions[i].Offset() != other.fNoiseFunctions[i].Offset())
            return false;
    return true;
}
