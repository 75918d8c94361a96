#pragma once
// The ICC profiles the output colour spaces embed, as constant bytes: an export holds the
// same profile in every run and every build.
#include <cstdint>
#include <span>

namespace dng_icc_profiles {

// ICC 2.1 display profile, RGB to XYZ, one 1024-entry sRGB table shared by the channels.
std::span<const uint8_t> sRGB();
// ICC 2.1 display profile, RGB to XYZ, each channel a single gamma 0x01CD (1.8 in u8.8).
std::span<const uint8_t> ProPhoto();
// ICC 2.1 display profile, gray to XYZ, a single gamma 0x0233 (2.2 in u8.8).
std::span<const uint8_t> GrayGamma22();

} // namespace dng_icc_profiles
