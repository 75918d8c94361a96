/*
 * Codes 0 to 7 pack a left-right mirror in bit 2 and clockwise quarter turns in bits 0 and 1. Code
 * 8 is unknown, and all three flip queries return false for it.
 */
#pragma once
// Image orientation: bits 0-1 count clockwise quarter turns, bit 2 mirrors left-right first.
#include <cstdint>

class dng_orientation {
  public:
    static constexpr uint32_t kNormal = 0;
    static constexpr uint32_t kRotate90CW = 1;
    static constexpr uint32_t kRotate180 = 2;
    static constexpr uint32_t kRotate90CCW = 3;
    static constexpr uint32_t kMirror = 4;
    static constexpr uint32_t kMirror90CW = 5;
    static constexpr uint32_t kMirror180 = 6;
    static constexpr uint32_t kMirror90CCW = 7;
    static constexpr uint32_t kUnknown = 8;

    dng_orientation() = default;
    explicit dng_orientation(uint32_t code) : fCode(code) {}

    uint32_t Code() const { return fCode; }
    bool operator==(const dng_orientation&) const = default;

    // TIFF values 1 to 9; anything else is taken as normal.
    void SetFromTIFF(uint32_t tiff);
    uint32_t ToTIFF() const;

    // Odd codes turn by 90 degrees, which swaps the axes.
    bool FlipsDiagonally() const { return fCode != kUnknown && (fCode & 1); }
    // Bit 2 XOR bit 1: kMirror (4) and kRotate180 (2) flip horizontally, but kMirror180 (6) does
    // not, since mirroring then turning 180 degrees flips only vertically.
    bool FlipsHorizontally() const { return fCode != kUnknown && (((fCode >> 2) ^ (fCode >> 1)) & 1); }
    // Bit 1 XOR bit 0: kRotate180 (2) and kRotate90CW (1) flip vertically, while kRotate90CCW (3)
    // does not.
    bool FlipsVertically() const { return fCode != kUnknown && (((fCode >> 1) ^ fCode) & 1); }

  private:
    uint32_t fCode = kNormal;
};
