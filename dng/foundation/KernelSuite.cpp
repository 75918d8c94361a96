/*
 * Reference implementations of the pixel kernels, which gKernelSuite at the end publishes as
 * function pointers. Area kernels describe a block of samples by counts and per-dimension steps.
 * They walk it through ForEachPair or its plane-outer variant, calling a small lambda for each
 * sample. Row kernels take plain pointers and a count, and integer kernels round with a half-unit
 * bias before shifting. With SSE2, Table1D and RGBTone handle groups of four with vector code that
 * repeats the scalar operations. CameraToRGB3 and RGBToRGB switch to a restrict-qualified loop
 * once WritesApart shows the rows do not overlap.
 */
#include "dng/foundation/KernelSuite.h"

#include "dng/foundation/dng_1d_table.h"
#include "dng/foundation/dng_matrix.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <type_traits>

namespace {

// Visits every sample position of an area in two buffers, dimension 0 outermost.
template <typename S, typename D, typename F>
void ForEachPair(S* sPtr, D* dPtr, dng_area_counts n, dng_area_steps s, dng_area_steps d, F f) {
    // Each dimension keeps its own cursor, reset from the enclosing one, so steps may be of any
    // sign or zero; a zero count in any dimension means f is never called.
    for (uint32_t r = 0; r < n.rows; ++r, sPtr += s.row, dPtr += d.row) {
        S* sCol = sPtr;
        D* dCol = dPtr;
        for (uint32_t c = 0; c < n.cols; ++c, sCol += s.col, dCol += d.col) {
            S* sPlane = sCol;
            D* dPlane = dCol;
            for (uint32_t p = 0; p < n.planes; ++p, sPlane += s.plane, dPlane += d.plane)
                f(*sPlane, *dPlane);
        }
    }
}

// The same visit, planes outermost within a row, for the common case of pixel-interleaved
// samples on one side and row-interleaved planes (contiguous columns) on the other: the inner
// loop then runs along contiguous columns, and with three planes at a fixed stride it
// vectorizes. Each sample is visited once either way, so the results are the same.
template <typename S, typename D, typename F>
void ForEachPairByPlane(S* sPtr, D* dPtr, dng_area_counts n, dng_area_steps s, dng_area_steps d, F f) {
    // run takes the column strides as parameters, so passing std::integral_constant makes them
    // compile-time constants. It advances sPtr and dPtr by reference, which is why only one branch
    // below calls it. Within a row, each plane's whole column run is finished before the next
    // plane starts.
    auto run = [&](auto sCol, auto dCol) {
        for (uint32_t r = 0; r < n.rows; ++r, sPtr += s.row, dPtr += d.row)
            for (uint32_t p = 0; p < n.planes; ++p) {
                S* sRow = sPtr + int64_t(p) * s.plane;
                D* dRow = dPtr + int64_t(p) * d.plane;
                for (uint32_t c = 0; c < n.cols; ++c)
                    f(sRow[int64_t(c) * sCol], dRow[int64_t(c) * dCol]);
            }
    };
    using Three = std::integral_constant<int32_t, 3>;
    using One = std::integral_constant<int32_t, 1>;
    // Example: RGB pixels (col step 3, plane step 1) converted into planar rows (col step 1) take
    // the first branch. The inner loop then reads every third sample and writes consecutive ones,
    // both at constant strides.
    if (s.col == 3 && d.col == 1)
        run(Three{}, One{});
    else if (s.col == 1 && d.col == 3)
        run(One{}, Three{});
    else
        run(s.col, d.col);
}

// Conversions take the plane-outer road when it has a contiguous side.
template <typename S, typename D, typename F>
void ForEachConverted(S* sPtr, D* dPtr, dng_area_counts n, dng_area_steps s, dng_area_steps d, F f) {
    // A single plane gains nothing from reordering, and with neither side contiguous the inner
    // loop would still stride, so both cases keep the row, column, plane order.
    if (n.planes > 1 && (s.col == 1 || d.col == 1))
        ForEachPairByPlane(sPtr, dPtr, n, s, d, f);
    else
        ForEachPair(sPtr, dPtr, n, s, d, f);
}

template <typename T, typename F> void ForEachSample(T* ptr, dng_area_counts n, dng_area_steps s, F f) {
    // Source and destination are the same buffer with the same steps, so the lambda ignores its
    // first reference and hands f the one sample.
    ForEachPair(ptr, ptr, n, s, s, [&f](T&, T& x) { f(x); });
}

// Clamps to [0, 1] (NaN to 0) and rounds against the range.
// Without branches, so that rows of it vectorize; ranges are at most 16 bits, so the signed
// conversion serves.
uint32_t FloatToRange(float x, uint32_t pixelRange) {
    // x > 0 is false for NaN and negatives, giving 0. Example: x = 0.5 with pixelRange 255 gives
    // 127.5 + 0.5 = 128 after truncation; x = 1.0 gives exactly the range.
    const float clamped = x > 0.0f ? std::min(x, 1.0f) : 0.0f;
    return uint32_t(int32_t(clamped * float(pixelRange) + 0.5f));
}

// The table index of a value, NaN going to the first entry.
float ClampUnit(float x) {
    // The negated comparison sends NaN, negatives and zero alike to 0.
    if (!(x > 0.0f)) return 0.0f;
    return x > 1.0f ? 1.0f : x;
}

void ZeroBytes(void* dPtr, uint32_t count) { std::memset(dPtr, 0, count); }
void CopyBytes(const void* sPtr, void* dPtr, uint32_t count) { std::memmove(dPtr, sPtr, count); }
// Reverses the byte order of each 16-bit element in place with the GCC/Clang builtin; count is in
// elements, not bytes.
void Swap16(uint16_t* dPtr, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i)
        dPtr[i] = __builtin_bswap16(dPtr[i]);
}
void Swap32(uint32_t* dPtr, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i)
        dPtr[i] = __builtin_bswap32(dPtr[i]);
}

template <typename T> void Fill(T* dPtr, T value, dng_area_counts n, dng_area_steps s) {
    ForEachSample(dPtr, n, s, [value](T& x) { x = value; });
}

template <typename T>
void Copy(const T* sPtr, T* dPtr, dng_area_counts n, dng_area_steps s, dng_area_steps d) {
    // A tile placed into a wider image: contiguous rows of samples, one copy each.
    if (s.plane == 1 && d.plane == 1 && n.planes > 1) {
        // Plane step 1 on both sides puts each pixel's planes next to each other, so one memmove
        // moves all n.planes samples of a pixel as a block.
        for (uint32_t r = 0; r < n.rows; ++r, sPtr += s.row, dPtr += d.row) {
            const T* sCol = sPtr;
            T* dCol = dPtr;
            for (uint32_t c = 0; c < n.cols; ++c, sCol += s.col, dCol += d.col)
                std::memmove(dCol, sCol, size_t(n.planes) * sizeof(T));
        }
        return;
    }
    // Every other layout, including a single plane, copies sample by sample in the general order.
    ForEachPair(sPtr, dPtr, n, s, d, [](const T& a, T& b) { b = a; });
}

template <typename S, typename D, int32_t kOffset>
void Widen(const S* sPtr, D* dPtr, dng_area_counts n, dng_area_steps s, dng_area_steps d) {
    // kOffset shifts the value range: with -32768, an unsigned 16-bit 0 becomes -32768 and 65535
    // becomes 32767, the signed storage used by the S16 entries.
    ForEachPair(sPtr, dPtr, n, s, d, [](const S& a, D& b) { b = D(int32_t(a) + kOffset); });
}

template <typename S, int32_t kOffset>
void ToFloat(const S* sPtr, float* dPtr, dng_area_counts n, dng_area_steps s, dng_area_steps d,
             uint32_t range) {
    // Dividing by the range maps the largest code to 1.0: with range 255, sample 255 gives 1.0 and
    // 51 gives 0.2. For int16 sources, kOffset 32768 first undoes the signed shift, so -32768 maps
    // to 0.
    const float scale = 1.0f / float(range);
    ForEachConverted(sPtr, dPtr, n, s, d,
                     [scale](const S& a, float& b) { b = float(int32_t(a) + kOffset) * scale; });
}

template <typename D, uint32_t kFlip>
void FromFloat(const float* sPtr, D* dPtr, dng_area_counts n, dng_area_steps s, dng_area_steps d,
               uint32_t range) {
    // XOR with kFlip 0x8000 turns the unsigned result into signed storage: with range 65535, 1.0
    // gives 0xFFFF ^ 0x8000 = 0x7FFF (32767), and 0.0 gives 0x8000, which the int16 cast makes
    // -32768.
    ForEachConverted(sPtr, dPtr, n, s, d,
                     [range](const float& a, D& b) { b = D(FloatToRange(a, range) ^ kFlip); });
}

template <typename T>
void Repeat(const T* sPtr, T* dPtr, dng_area_counts n, dng_area_steps s, dng_point repeat, dng_point phase) {
    // A non-positive period has no pattern to repeat, so the destination is left untouched.
    if (repeat.v <= 0 || repeat.h <= 0) return;
    // Phases are reduced into [0, repeat) even when negative: phase.v = -1 with repeat.v = 4 gives
    // (-1 + 4) % 4 = 3, so destination row 0 reads pattern row 3.
    phase.v = int32_t((phase.v % repeat.v + repeat.v) % repeat.v);
    phase.h = int32_t((phase.h % repeat.h + repeat.h) % repeat.h);
    for (uint32_t r = 0; r < n.rows; ++r) {
        const int64_t sRow = (int64_t(phase.v) + r) % repeat.v;
        for (uint32_t c = 0; c < n.cols; ++c) {
            const int64_t sCol = (int64_t(phase.h) + c) % repeat.h;
            // Pattern and destination are both addressed with the same steps s, so they need the
            // same layout; the pattern is read only from its first repeat.v rows and repeat.h
            // columns.
            const T* from = sPtr + sRow * s.row + sCol * s.col;
            T* to = dPtr + int64_t(r) * s.row + int64_t(c) * s.col;
            for (uint32_t p = 0; p < n.planes; ++p)
                to[int64_t(p) * s.plane] = from[int64_t(p) * s.plane];
        }
    }
}

void ShiftRight16(uint16_t* dPtr, dng_area_counts n, dng_area_steps s, uint32_t shift) {
    ForEachSample(dPtr, n, s, [shift](uint16_t& x) { x = uint16_t(x >> shift); });
}

void InterpolateRow16(const uint16_t* sPtr, uint16_t* dPtr, uint32_t count, uint32_t phase, uint32_t phases,
                      const uint32_t* tapCounts, const int32_t* const* offsets,
                      const uint16_t* const* weights, uint32_t shift) {
    for (uint32_t i = 0; i < count; ++i) {
        // shift sets how many outputs share a source position: with shift 1, outputs 0 and 1 both
        // start at sPtr[0], and outputs 2 and 3 at sPtr[1].
        const uint16_t* s = sPtr + (i >> shift);
        // 128 is half of one 1/256 weight unit, so the >> 8 below rounds. Example: weights 128 and
        // 128 on samples 100 and 200 give 128 + 12800 + 25600 = 38528, and 38528 >> 8 = 150.
        uint32_t sum = 128;
        for (uint32_t k = 0; k < tapCounts[phase]; ++k)
            sum += uint32_t(s[offsets[phase][k]]) * weights[phase][k];
        dPtr[i] = uint16_t(std::min<uint32_t>(sum >> 8, 65535));
        // The phase cycles through 0 .. phases - 1 and picks each output's tap set; the starting
        // phase passed in must already be below phases.
        if (++phase == phases) phase = 0;
    }
}

void InterpolateRow32(const float* sPtr, float* dPtr, uint32_t count, uint32_t phase, uint32_t phases,
                      const uint32_t* tapCounts, const int32_t* const* offsets, const float* const* weights,
                      uint32_t shift) {
    for (uint32_t i = 0; i < count; ++i) {
        const float* s = sPtr + (i >> shift);
        // Float weights are plain fractions, so the sum needs no rounding bias and is stored
        // unclamped.
        float sum = 0.0f;
        for (uint32_t k = 0; k < tapCounts[phase]; ++k)
            sum += s[offsets[phase][k]] * weights[phase][k];
        dPtr[i] = sum;
        if (++phase == phases) phase = 0;
    }
}

// Limits to at most 1, then negative results to 0.
float LimitOutput(float x) { return std::max(std::min(x, 1.0f), 0.0f); }

// std::min, std::max, LimitOutput and std::clamp to [0, 1] on values (NaN and signed zeros
// come out the same), which loops vectorize.
float MinOf(float a, float b) { return b < a ? b : a; }
float LimitOf(float x) {
    const float limited = 1.0f < x ? 1.0f : x;
    return limited < 0.0f ? 0.0f : limited;
}
float ClampUnitOf(float x) { return x < 0.0f ? 0.0f : (1.0f < x ? 1.0f : x); }

template <uint32_t kChannels>
void CameraToRGB(const float* const* in, float* dR, float* dG, float* dB, uint32_t count,
                 const dng_vector& white, const dng_matrix& m) {
    float* out[3] = {dR, dG, dB};
    for (uint32_t i = 0; i < count; ++i) {
        float camera[kChannels];
        for (uint32_t k = 0; k < kChannels; ++k)
            camera[k] = std::min(in[k][i], float(white[k]));
        for (uint32_t row = 0; row < 3; ++row) {
            float sum = 0.0f;
            for (uint32_t k = 0; k < kChannels; ++k)
                sum += float(m[row][k]) * camera[k];
            // LimitOutput bounds each RGB result to [0, 1].
            out[row][i] = LimitOutput(sum);
        }
    }
}

// No row of `count` floats written shares memory with another row written or read; rows
// only read may share.
bool WritesApart(std::initializer_list<const float*> written, std::initializer_list<const float*> read,
                 uint32_t count) {
    // Each row spans the half-open byte range [p, p + bytes), and two ranges overlap when each
    // starts before the other ends. Example: count 4 gives 16 bytes, and rows at 0x1000 and 0x1010
    // only touch, so they do not overlap. With count 0 nothing overlaps and the test passes.
    const uintptr_t bytes = uintptr_t(count) * sizeof(float);
    auto overlap = [bytes](const float* a, const float* b) {
        const uintptr_t x = reinterpret_cast<uintptr_t>(a), y = reinterpret_cast<uintptr_t>(b);
        return x < y + bytes && y < x + bytes;
    };
    // Each written row is checked against every later written row and against every read row; read
    // rows are never checked against one another.
    for (auto w = written.begin(); w != written.end(); ++w) {
        for (auto other = w + 1; other != written.end(); ++other)
            if (overlap(*w, *other)) return false;
        for (const float* r : read)
            if (overlap(*w, r)) return false;
    }
    return true;
}

// The three-channel case spelled out, with the same operations in the same order as
// CameraToRGB<3>; on rows that share no memory it vectorizes.
template <typename In, typename Out>
void CameraToRGB3Rows(In a, In b, In c, Out dR, Out dG, Out dB, uint32_t count, const dng_vector& white,
                      const dng_matrix& m) {
    // Matrix and white entries are converted to float once, outside the loop, giving the same
    // values as the per-element float(...) conversions in CameraToRGB.
    const float w0 = float(white[0]), w1 = float(white[1]), w2 = float(white[2]);
    const float m00 = float(m[0][0]), m01 = float(m[0][1]), m02 = float(m[0][2]);
    const float m10 = float(m[1][0]), m11 = float(m[1][1]), m12 = float(m[1][2]);
    const float m20 = float(m[2][0]), m21 = float(m[2][1]), m22 = float(m[2][2]);
    for (uint32_t i = 0; i < count; ++i) {
        const float c0 = MinOf(a[i], w0), c1 = MinOf(b[i], w1), c2 = MinOf(c[i], w2);
        // The sum starts from 0.0f, as the accumulator does in CameraToRGB, so a -0.0 product
        // turns into +0.0 there and here alike.
        const float r = LimitOf(((0.0f + m00 * c0) + m01 * c1) + m02 * c2);
        const float g = LimitOf(((0.0f + m10 * c0) + m11 * c1) + m12 * c2);
        const float bl = LimitOf(((0.0f + m20 * c0) + m21 * c1) + m22 * c2);
        dR[i] = r;
        dG[i] = g;
        dB[i] = bl;
    }
}

void CameraToRGB3(const float* a, const float* b, const float* c, float* dR, float* dG, float* dB,
                  uint32_t count, const dng_vector& white, const dng_matrix& m) {
    // With no overlap, the __restrict instantiation lets the compiler vectorize. Otherwise the
    // plain pointers keep each load after the stores before it, as the per-pixel order requires.
    if (WritesApart({dR, dG, dB}, {a, b, c}, count))
        CameraToRGB3Rows<const float* __restrict, float* __restrict>(a, b, c, dR, dG, dB, count, white, m);
    else
        CameraToRGB3Rows<const float*, float*>(a, b, c, dR, dG, dB, count, white, m);
}

void CameraToRGB4(const float* a, const float* b, const float* c, const float* d, float* dR, float* dG,
                  float* dB, uint32_t count, const dng_vector& white, const dng_matrix& m) {
    // Four-channel input goes through the generic loop with kChannels = 4.
    const float* in[4] = {a, b, c, d};
    CameraToRGB<4>(in, dR, dG, dB, count, white, m);
}

// Scalar lookups go through dng_1d_table::Interpolate, the routine the SSE path is written to
// match.
float TableLookup(const dng_1d_table& table, float x) { return table.Interpolate(x); }

#if defined(__SSE2__)
// Four lookups at once, each with the same operations in the same order as
// dng_1d_table::Interpolate, so the results are the same bits. A clamped value times the count
// never exceeds the count, so the index needs no upper limit.
struct TableLookup4 {
    // Keeps the table's pointer and its count broadcast to all four lanes; the table object must
    // outlive the functor.
    explicit TableLookup4(const dng_1d_table& table)
        : fTable(table.Table()), fCount(_mm_set1_ps(float(table.Count()))) {}

    __m128 operator()(__m128 x) const {
        // cmpgt yields an all-ones mask only for positive lanes, so the AND zeroes negatives and
        // NaN as ClampUnit does, while min caps at 1.
        const __m128 clamped = _mm_and_ps(_mm_cmpgt_ps(x, _mm_setzero_ps()), _mm_min_ps(x, kOne()));
        const __m128 scaled = _mm_mul_ps(clamped, fCount);
        // Truncation and the subtraction split scaled into an integer index and a fraction in [0,
        // 1).
        const __m128i index = _mm_cvttps_epi32(scaled);
        const __m128 fraction = _mm_sub_ps(scaled, _mm_cvtepi32_ps(index));
        // The indices are spilled to memory so each lane can be fetched by a scalar load, since
        // SSE2 has no gather.
        alignas(16) int32_t i[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(i), index);
        const __m128 low = _mm_setr_ps(fTable[i[0]], fTable[i[1]], fTable[i[2]], fTable[i[3]]);
        const __m128 high =
            _mm_setr_ps(fTable[i[0] + 1], fTable[i[1] + 1], fTable[i[2] + 1], fTable[i[3] + 1]);
        // Linear interpolation: low * (1 - fraction) + high * fraction.
        return _mm_add_ps(_mm_mul_ps(low, _mm_sub_ps(kOne(), fraction)), _mm_mul_ps(high, fraction));
    }

    static __m128 kOne() { return _mm_set1_ps(1.0f); }

    const float* fTable;
    __m128 fCount;
};
#endif

void Table1D(const float* sPtr, float* dPtr, uint32_t count, const dng_1d_table& table) {
    uint32_t i = 0;
#if defined(__SSE2__)
    const TableLookup4 lookup(table);
    // Whole groups of four take the vector lookup and the remainder the scalar one: count 10 gives
    // two groups (0 to 7) and then samples 8 and 9.
    for (; i + 4 <= count; i += 4)
        _mm_storeu_ps(dPtr + i, lookup(_mm_loadu_ps(sPtr + i)));
#endif
    for (; i < count; ++i)
        dPtr[i] = TableLookup(table, sPtr[i]);
}

struct HSV {
    float h, s, v;
};

// Hue is in sextants, [0, 6), and gray pixels keep hue and saturation 0. Example: (1, 0.5, 0) has
// range 1 with red largest, so h = 0.5, s = 1, v = 1.
HSV RGBToHSV(float r, float g, float b) {
    const float max = std::max({r, g, b});
    const float min = std::min({r, g, b});
    const float range = max - min;
    HSV hsv{0.0f, 0.0f, max};
    if (range > 0.0f) {
        if (r == max) {
            hsv.h = (g - b) / range;
            // A negative (g - b) moves red-dominant hues into (5, 6) rather than below 0.
            if (hsv.h < 0.0f) hsv.h += 6.0f;
        } else if (g == max) {
            hsv.h = (b - r) / range + 2.0f;
        } else {
            hsv.h = (r - g) / range + 4.0f;
        }
        hsv.s = range / max;
    }
    return hsv;
}

void HSVToRGB(HSV hsv, float& r, float& g, float& b) {
    // Zero, negative or NaN saturation is gray, and all channels take v.
    if (!(hsv.s > 0.0f)) {
        r = g = b = hsv.v;
        return;
    }
    // Hues outside [0, 6), and NaN, are treated as 0, so sector stays within 0 .. 5.
    const float h = (hsv.h >= 0.0f && hsv.h < 6.0f) ? hsv.h : 0.0f;
    const int sector = int(h);
    const float f = h - float(sector);
    const float p = hsv.v * (1.0f - hsv.s);
    const float q = hsv.v * (1.0f - hsv.s * f);
    const float t = hsv.v * (1.0f - hsv.s * (1.0f - f));
    // Example: h = 0.5, s = 1, v = 1 gives sector 0, f = 0.5, p = 0 and t = 0.5, so the result is
    // (1, 0.5, 0), the inverse of the RGBToHSV example. Sector 5 takes the default case.
    switch (sector) {
    case 0:
        r = hsv.v, g = t, b = p;
        break;
    case 1:
        r = q, g = hsv.v, b = p;
        break;
    case 2:
        r = p, g = hsv.v, b = t;
        break;
    case 3:
        r = p, g = q, b = hsv.v;
        break;
    case 4:
        r = t, g = p, b = hsv.v;
        break;
    default:
        r = hsv.v, g = p, b = q;
        break;
    }
}

struct Modify {
    float hueShift, satScale, valScale;
};

// Linear blend of each field: f = 0 returns a, and f = 1 returns b.
Modify Blend(const Modify& a, const Modify& b, float f) {
    return {a.hueShift + f * (b.hueShift - a.hueShift), a.satScale + f * (b.satScale - a.satScale),
            a.valScale + f * (b.valScale - a.valScale)};
}

// An index and fraction along one map axis; wrap for hue, clamp for saturation and value.
struct Axis {
    // lo and hi are neighbouring table indices, and f is the weight given to hi.
    uint32_t lo, hi;
    float f;
};

Axis ClampedAxis(float x, uint32_t divisions) {
    // Fewer than two divisions leave nothing to interpolate, so index 0 is used with no weight.
    if (divisions < 2) return {0, 0, 0.0f};
    x = std::clamp(std::isnan(x) ? 0.0f : x, 0.0f, float(divisions - 1));
    // lo stops at divisions - 2 so that hi stays inside the table, and the top of the range then
    // gives f = 1. Example: 3 divisions and x = 2 give lo 1, hi 2, f 1.
    const uint32_t lo = std::min(uint32_t(x), divisions - 2);
    return {lo, lo + 1, x - float(lo)};
}

Axis WrappedAxis(float x, uint32_t divisions) {
    if (divisions < 2) return {0, 0, 0.0f};
    x = std::isnan(x) ? 0.0f : x;
    // hi wraps to 0 past the last division, so hue blends across the seam between 6 and 0.
    // Example: 6 divisions and x = 5.5 give lo 5, hi 0, f 0.5.
    const uint32_t lo = std::min(uint32_t(std::max(x, 0.0f)), divisions - 1);
    return {lo, lo + 1 == divisions ? 0 : lo + 1, x - float(lo)};
}

Modify LookupModify(const dng_hue_sat_table_view& map, float hue, float sat, float val) {
    // Hue in [0, 6) is scaled so one full turn covers hueDivisions entries; saturation and value
    // in [0, 1] span divisions - 1 intervals.
    const float hueScale = map.hueDivisions < 2 ? 0.0f : float(map.hueDivisions) / 6.0f;
    const Axis h = WrappedAxis(hue * hueScale, map.hueDivisions);
    const Axis s = ClampedAxis(sat * float(map.satDivisions - 1), map.satDivisions);
    const Axis v = ClampedAxis(val * float(map.valDivisions - 1), map.valDivisions);
    const uint32_t hueStep = map.satDivisions;
    const uint32_t valStep = map.hueDivisions * map.satDivisions;
    auto entry = [&](uint32_t hi, uint32_t si, uint32_t vi) {
        // Each entry holds three floats, laid out value-major, then hue, then saturation.
        const float* e = map.deltas + 3 * (size_t(vi) * valStep + size_t(hi) * hueStep + si);
        return Modify{e[0], e[1], e[2]};
    };
    // plane blends the four hue and saturation neighbours bilinearly within one value slice; two
    // slices are then blended by v.f, which makes the lookup trilinear.
    auto plane = [&](uint32_t vi) {
        return Blend(Blend(entry(h.lo, s.lo, vi), entry(h.lo, s.hi, vi), s.f),
                     Blend(entry(h.hi, s.lo, vi), entry(h.hi, s.hi, vi), s.f), h.f);
    };
    // A single value division has only slice 0.
    if (map.valDivisions < 2) return plane(0);
    return Blend(plane(v.lo), plane(v.hi), v.f);
}

void HueSatMap(const float* sR, const float* sG, const float* sB, float* dR, float* dG, float* dB,
               uint32_t count, const dng_hue_sat_table_view& map, const dng_1d_table* encode,
               const dng_1d_table* decode) {
    // The value encoding applies only when both tables are given; either one alone is ignored.
    const bool encoded = encode && decode;
    for (uint32_t i = 0; i < count; ++i) {
        HSV hsv = RGBToHSV(sR[i], sG[i], sB[i]);
        // The map is indexed with the encoded value, and the scaled value is decoded back before
        // converting to RGB.
        if (encoded) hsv.v = TableLookup(*encode, hsv.v);
        const Modify m = LookupModify(map, hsv.h, hsv.s, hsv.v);
        // hueShift is in degrees, and 6/360 turns it into sextants, so a 30 degree shift adds 0.5.
        // One wrap in each direction keeps hue in [0, 6) for shifts of less than a full turn.
        hsv.h += m.hueShift * (6.0f / 360.0f);
        if (hsv.h < 0.0f) hsv.h += 6.0f;
        if (hsv.h >= 6.0f) hsv.h -= 6.0f;
        // Saturation is limited only above, while value is limited to [0, 1].
        hsv.s = std::min(hsv.s * m.satScale, 1.0f);
        hsv.v = std::clamp(hsv.v * m.valScale, 0.0f, 1.0f);
        if (encoded) hsv.v = TableLookup(*decode, hsv.v);
        HSVToRGB(hsv, dR[i], dG[i], dB[i]);
    }
}

void RGBToGray(const float* sR, const float* sG, const float* sB, float* dPtr, uint32_t count,
               const dng_matrix& m) {
    // Only the first matrix row is used: gray is its weighted sum of R, G and B, clamped to [0,
    // 1].
    const float m0 = float(m[0][0]), m1 = float(m[0][1]), m2 = float(m[0][2]);
    for (uint32_t i = 0; i < count; ++i)
        dPtr[i] = std::clamp(m0 * sR[i] + m1 * sG[i] + m2 * sB[i], 0.0f, 1.0f);
}

// Each output is stored before the next is computed, as a row at a time always did: a caller
// that converts in place reads what it has just written. Rows that share no memory vectorize.
template <typename In, typename Out>
void RGBToRGBRows(In sR, In sG, In sB, Out dR, Out dG, Out dB, uint32_t count, const dng_matrix& m) {
    const float m00 = float(m[0][0]), m01 = float(m[0][1]), m02 = float(m[0][2]);
    const float m10 = float(m[1][0]), m11 = float(m[1][1]), m12 = float(m[1][2]);
    const float m20 = float(m[2][0]), m21 = float(m[2][1]), m22 = float(m[2][2]);
    for (uint32_t i = 0; i < count; ++i) {
        dR[i] = ClampUnitOf(m00 * sR[i] + m01 * sG[i] + m02 * sB[i]);
        dG[i] = ClampUnitOf(m10 * sR[i] + m11 * sG[i] + m12 * sB[i]);
        dB[i] = ClampUnitOf(m20 * sR[i] + m21 * sG[i] + m22 * sB[i]);
    }
}

void RGBToRGB(const float* sR, const float* sG, const float* sB, float* dR, float* dG, float* dB,
              uint32_t count, const dng_matrix& m) {
    if (WritesApart({dR, dG, dB}, {sR, sG, sB}, count))
        RGBToRGBRows<const float* __restrict, float* __restrict>(sR, sG, sB, dR, dG, dB, count, m);
    else
        RGBToRGBRows<const float*, float*>(sR, sG, sB, dR, dG, dB, count, m);
}

// Tone on the largest and smallest channel; the middle one keeps its place between them.
void RGBToneOne(const float* sR, const float* sG, const float* sB, float* dR, float* dG, float* dB,
                uint32_t i, const dng_1d_table& table) {
    // Inputs are clamped to [0, 1] first, NaN to 0, so max and min are valid table inputs.
    float in[3] = {ClampUnit(sR[i]), ClampUnit(sG[i]), ClampUnit(sB[i])};
    float* out[3] = {dR + i, dG + i, dB + i};
    // On ties the largest goes to the earlier channel and the smallest to the later one, choices
    // RGBTone4 reproduces. Example: (0.5, 0.5, 0.2) makes red the largest and blue the smallest,
    // leaving green as the middle.
    const int maxIndex = in[0] >= in[1] ? (in[0] >= in[2] ? 0 : 2) : (in[1] >= in[2] ? 1 : 2);
    const int minIndex = in[0] < in[1] ? (in[0] < in[2] ? 0 : 2) : (in[1] < in[2] ? 1 : 2);
    const float max = in[maxIndex], min = in[minIndex];
    const float newMax = TableLookup(table, max);
    const float newMin = TableLookup(table, min);
    // Equal max and min would divide by zero below, so all channels take the toned value directly.
    if (max == min) {
        *out[0] = *out[1] = *out[2] = newMax;
        return;
    }
    // The three indices are 0, 1 and 2 in some order, so the middle one is 3 minus the other two.
    // Example: (0.8, 0.4, 0.2) places green 1/3 of the way from min to max, so it becomes newMin +
    // (newMax - newMin) / 3.
    const int midIndex = 3 - maxIndex - minIndex;
    *out[maxIndex] = newMax;
    *out[minIndex] = newMin;
    *out[midIndex] = newMin + (newMax - newMin) * (in[midIndex] - min) / (max - min);
}

#if defined(__SSE2__)
// Bitwise blend: lanes whose mask is all ones take yes, and all-zero lanes take no.
__m128 Select(__m128 mask, __m128 yes, __m128 no) {
    return _mm_or_ps(_mm_and_ps(mask, yes), _mm_andnot_ps(mask, no));
}

// Four pixels of RGBToneOne: the same channel choices (ties included) and the same operations.
void RGBTone4(const float* sR, const float* sG, const float* sB, float* dR, float* dG, float* dB,
              const TableLookup4& lookup) {
    const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
    auto clamp = [&](__m128 x) { return _mm_and_ps(_mm_cmpgt_ps(x, zero), _mm_min_ps(x, one)); };
    const __m128 r = clamp(_mm_loadu_ps(sR)), g = clamp(_mm_loadu_ps(sG)), b = clamp(_mm_loadu_ps(sB));
    const __m128 rg = _mm_cmpge_ps(r, g), rb = _mm_cmpge_ps(r, b), gb = _mm_cmpge_ps(g, b);
    // Largest: red when r >= g and r >= b, green when g > r and g >= b, else blue.
    const __m128 maxR = _mm_and_ps(rg, rb);
    const __m128 maxG = _mm_andnot_ps(rg, gb);
    // Blue is largest in every lane where neither red nor green is; andnot against an all-ones
    // constant forms the complement.
    const __m128 maxB = _mm_andnot_ps(_mm_or_ps(maxR, maxG), _mm_castsi128_ps(_mm_set1_epi32(-1)));
    // Smallest: red when r < g and r < b, green when g <= r and g < b, else blue.
    const __m128 rLessG = _mm_cmplt_ps(r, g), rLessB = _mm_cmplt_ps(r, b), gLessB = _mm_cmplt_ps(g, b);
    const __m128 minR = _mm_and_ps(rLessG, rLessB);
    const __m128 minG = _mm_andnot_ps(rLessG, gLessB);
    const __m128 minB = _mm_andnot_ps(_mm_or_ps(minR, minG), _mm_castsi128_ps(_mm_set1_epi32(-1)));
    const __m128 max = Select(maxR, r, Select(maxG, g, b));
    const __m128 min = Select(minR, r, Select(minG, g, b));
    const __m128 newMax = lookup(max), newMin = lookup(min);
    // Where max equals min, range is zero and mid becomes 0/0, a NaN. The flat mask discards it
    // and gives every channel newMax, as RGBToneOne does.
    const __m128 flat = _mm_cmpeq_ps(max, min);
    const __m128 span = _mm_sub_ps(newMax, newMin), range = _mm_sub_ps(max, min);
    auto channel = [&](__m128 in, __m128 isMax, __m128 isMin) {
        const __m128 mid = _mm_add_ps(newMin, _mm_div_ps(_mm_mul_ps(span, _mm_sub_ps(in, min)), range));
        // The largest channel gets newMax, the smallest gets newMin, and the remaining one gets
        // the interpolated mid.
        return Select(_mm_or_ps(flat, isMax), newMax, Select(isMin, newMin, mid));
    };
    _mm_storeu_ps(dR, channel(r, maxR, minR));
    _mm_storeu_ps(dG, channel(g, maxG, minG));
    _mm_storeu_ps(dB, channel(b, maxB, minB));
}
#endif

void RGBTone(const float* sR, const float* sG, const float* sB, float* dR, float* dG, float* dB,
             uint32_t count, const dng_1d_table& table) {
    uint32_t i = 0;
#if defined(__SSE2__)
    const TableLookup4 lookup(table);
    for (; i + 4 <= count; i += 4)
        RGBTone4(sR + i, sG + i, sB + i, dR + i, dG + i, dB + i, lookup);
#endif
    for (; i < count; ++i)
        RGBToneOne(sR, sG, sB, dR, dG, dB, i, table);
}

// Limits to [0, pixelRange], and never above 65535, so the cast cannot wrap.
uint16_t ClampRange(int64_t x, uint32_t pixelRange) {
    return uint16_t(std::clamp<int64_t>(x, 0, std::min<uint32_t>(pixelRange, 65535)));
}

// Row by row into a band of sums, which vectorizes; integer sums are exact in any order. Every
// product fits 32 bits (16-bit weight times 16-bit sample).
void ResampleVertical16(const uint16_t* sPtr, uint16_t* dPtr, uint32_t count, int32_t rowStep,
                        const int16_t* weights, uint32_t weightCount, uint32_t pixelRange) {
    // Each band of up to 512 outputs keeps its int64 sums on the stack (4 KiB) and applies every
    // source row to them in turn.
    constexpr uint32_t kBand = 512;
    int64_t sums[kBand];
    for (uint32_t first = 0; first < count; first += kBand) {
        const uint32_t n = std::min(kBand, count - first);
        for (uint32_t i = 0; i < n; ++i)
            sums[i] = 8192;
        for (uint32_t j = 0; j < weightCount; ++j) {
            // rowStep is in elements, so tap j of this band reads the row j steps from sPtr.
            const uint16_t* s = sPtr + first + int64_t(j) * rowStep;
            const int32_t w = weights[j];
            for (uint32_t i = 0; i < n; ++i)
                sums[i] += int64_t(w * int32_t(s[i]));
        }
        for (uint32_t i = 0; i < n; ++i)
            dPtr[first + i] = ClampRange(sums[i] >> 14, pixelRange);
    }
}

void ResampleVertical32(const float* sPtr, float* dPtr, uint32_t count, int32_t rowStep, const float* weights,
                        uint32_t weightCount) {
    for (uint32_t i = 0; i < count; ++i) {
        float sum = 0.0f;
        for (uint32_t j = 0; j < weightCount; ++j)
            sum += weights[j] * sPtr[i + int64_t(j) * rowStep];
        // Clamped to [0, 1], as ClampRange bounds the 16-bit result.
        dPtr[i] = std::clamp(sum, 0.0f, 1.0f);
    }
}

void ResampleHorizontal16(const uint16_t* sPtr, uint16_t* dPtr, uint32_t count, const int32_t* coords,
                          const int16_t* weights, uint32_t weightCount, uint32_t weightStep,
                          uint32_t pixelRange) {
    for (uint32_t i = 0; i < count; ++i) {
        // Example: coords[i] = 645 = 5 * 128 + 5 reads from column 5 with the weight set of phase
        // 5. Each phase's weights start weightStep entries after those of the previous phase.
        const uint16_t* s = sPtr + (coords[i] >> 7);
        const int16_t* w = weights + (coords[i] & 127) * weightStep;
        int64_t sum = 8192;
        for (uint32_t j = 0; j < weightCount; ++j)
            sum += int64_t(w[j]) * s[j];
        // Same 1/16384 rounding and range limit as the vertical 16-bit pass.
        dPtr[i] = ClampRange(sum >> 14, pixelRange);
    }
}

void ResampleHorizontal32(const float* sPtr, float* dPtr, uint32_t count, const int32_t* coords,
                          const float* weights, uint32_t weightCount, uint32_t weightStep) {
    for (uint32_t i = 0; i < count; ++i) {
        const float* s = sPtr + (coords[i] >> 7);
        const float* w = weights + (coords[i] & 127) * weightStep;
        float sum = 0.0f;
        for (uint32_t j = 0; j < weightCount; ++j)
            sum += w[j] * s[j];
        dPtr[i] = std::clamp(sum, 0.0f, 1.0f);
    }
}

bool EqualBytes(const void* sPtr, const void* dPtr, uint32_t count) {
    return std::memcmp(sPtr, dPtr, count) == 0;
}

template <typename T>
bool Compare(const T* sPtr, const T* dPtr, dng_area_counts n, dng_area_steps s, dng_area_steps d) {
    bool equal = true;
    // Every sample is visited even after a mismatch; the result is the AND of all comparisons, so
    // an empty area compares equal.
    ForEachPair(sPtr, dPtr, n, s, d, [&equal](const T& a, const T& b) { equal = equal && a == b; });
    return equal;
}

void RadialMask16(uint16_t* dPtr, uint32_t rows, uint32_t cols, int32_t rowStep, int64_t hStart,
                  int64_t vStart, int64_t hStep, int64_t vStep, uint32_t tableBits, const uint16_t* table) {
    // The shift by 32 - tableBits below needs tableBits of at most 31; larger values leave the
    // rows untouched.
    if (tableBits > 31) return;
    const uint64_t limit = uint64_t(1) << tableBits;
    const uint64_t round = (uint64_t(1) << 31) >> tableBits;
    int64_t vPos = vStart;
    for (uint32_t r = 0; r < rows; ++r, vPos += vStep, dPtr += rowStep) {
        // Positions are 16.16 fixed point rounded to whole pixels: adding 32768 is half a unit
        // before the >> 16.
        const int64_t dy = (vPos + 32768) >> 16;
        int64_t hPos = hStart;
        for (uint32_t c = 0; c < cols; ++c, hPos += hStep) {
            const int64_t dx = (hPos + 32768) >> 16;
            // dx² + dy² is scaled so that 2^32 reaches the table end, and round is half of one
            // table step. Example: tableBits 10 shifts by 22 and adds 2^21. The index is then
            // capped at 2^tableBits, the last of the table's entries.
            const uint64_t index = (uint64_t(dx * dx) + uint64_t(dy * dy) + round) >> (32 - tableBits);
            dPtr[c] = table[std::min(index, limit)];
        }
    }
}

void ApplyMask16(int16_t* dPtr, const uint16_t* mPtr, uint32_t rows, uint32_t cols, uint32_t planes,
                 int32_t rowStep, int32_t planeStep, int32_t maskRowStep, uint32_t maskBits) {
    if (maskBits > 31) return;
    // Half of 2^maskBits rounds the shift; with maskBits 0 the mask multiplies directly and no
    // rounding is needed.
    const uint64_t round = maskBits ? uint64_t(1) << (maskBits - 1) : 0;
    for (uint32_t p = 0; p < planes; ++p)
        for (uint32_t r = 0; r < rows; ++r) {
            int16_t* row = dPtr + int64_t(p) * planeStep + int64_t(r) * rowStep;
            const uint16_t* mask = mPtr + int64_t(r) * maskRowStep;
            for (uint32_t c = 0; c < cols; ++c) {
                // Signed samples are offset to 0 .. 65535, scaled by mask / 2^maskBits, and
                // shifted back. Example: maskBits 8, mask 128 and sample 0 give 32768 * 128 + 128,
                // and >> 8 yields 16384, stored as -16384.
                const uint64_t scaled = ((uint64_t(int32_t(row[c]) + 32768) * mask[c]) + round) >> maskBits;
                // Results above 65535, from a mask above unity, are capped before shifting back.
                row[c] = int16_t(int32_t(std::min<uint64_t>(scaled, 65535)) - 32768);
            }
        }
}

// Maps samples to and from a range above a black level given in 16-bit units.
struct BlackLevel {
    // black is the level as a fraction of 65535; a zero level turns both mappings into identities.
    explicit BlackLevel(uint16_t level) : black(level / 65535.0f), active(level != 0) {}
    // Remove stretches [black, 1] to [0, 1], and Restore inverts it. Example: level 13107 gives
    // black 0.2, so 0.6 becomes 0.4 / 0.8 = 0.5, and 0.5 restores to 0.5 * 0.8 + 0.2 = 0.6.
    float Remove(float x) const { return active ? (x - black) / (1.0f - black) : x; }
    float Restore(float x) const { return active ? x * (1.0f - black) + black : x; }
    float black;
    bool active;
};

void ApplyMask32(float* dPtr, const uint16_t* mPtr, uint32_t rows, uint32_t cols, uint32_t planes,
                 int32_t rowStep, int32_t planeStep, int32_t maskRowStep, uint32_t maskBits,
                 uint16_t blackLevel) {
    if (maskBits > 31) return;
    const BlackLevel black(blackLevel);
    // Mask values are fractions of 2^maskBits, so scale makes a mask of 2^maskBits mean unity.
    const float scale = 1.0f / float(uint64_t(1) << maskBits);
    for (uint32_t p = 0; p < planes; ++p)
        for (uint32_t r = 0; r < rows; ++r) {
            float* row = dPtr + int64_t(p) * planeStep + int64_t(r) * rowStep;
            const uint16_t* mask = mPtr + int64_t(r) * maskRowStep;
            for (uint32_t c = 0; c < cols; ++c)
                row[c] = black.Restore(std::min(black.Remove(row[c]) * (float(mask[c]) * scale), 1.0f));
        }
}

void Lookup16(uint16_t* dPtr, dng_area_counts n, dng_area_steps s, const uint16_t* table) {
    // Each sample indexes the table directly, so the table needs an entry for every sample value
    // that can occur.
    ForEachSample(dPtr, n, s, [table](uint16_t& x) { x = table[x]; });
}

void Polynomial32(float* dPtr, uint32_t count, int32_t step, uint32_t degree, const double* c,
                  uint16_t blackLevel) {
    const BlackLevel black(blackLevel);
    for (uint32_t i = 0; i < count; ++i) {
        float& sample = dPtr[int64_t(i) * step];
        // The polynomial runs in double on the black-removed value.
        const double x = black.Remove(sample);
        const double magnitude = std::fabs(x);
        double sum = 0.0, power = 1.0;
        // Powers of |x| are built one step at a time, so c needs degree + 1 entries, with c[0] the
        // constant term.
        for (uint32_t k = 1; k <= degree; ++k)
            sum += c[k] * (power *= magnitude);
        // The non-constant terms take the sign of x, while c[0] is added unsigned. Example: c =
        // {0, 0.5, 0.5} and x = -0.4 give sum 0.2 + 0.08 = 0.28 and y = -0.28. The result is
        // clamped to [-1, 1] before black is restored.
        const double y = std::clamp(c[0] + (x < 0.0 ? -sum : sum), -1.0, 1.0);
        sample = black.Restore(float(y));
    }
}

} // namespace

// Positional aggregate initialization: each entry fills the next function pointer of KernelSuite
// in declaration order, so the two lists must stay in step. Two neighbouring slots with the same
// signature could be swapped without a compile error. The Convert slots take Widen, ToFloat and
// FromFloat in the order of their declarations.
KernelSuite gKernelSuite = {
    ZeroBytes,
    CopyBytes,
    Swap16,
    Swap32,
    Fill<uint8_t>,
    Fill<uint16_t>,
    Fill<uint32_t>,
    Copy<uint8_t>,
    Copy<uint16_t>,
    Copy<uint32_t>,
    Widen<uint8_t, uint16_t, 0>,
    Widen<uint8_t, int16_t, -32768>,
    Widen<uint8_t, uint32_t, 0>,
    Widen<uint16_t, int16_t, -32768>,
    Widen<uint16_t, uint32_t, 0>,
    ToFloat<uint8_t, 0>,
    ToFloat<uint16_t, 0>,
    ToFloat<int16_t, 32768>,
    FromFloat<uint8_t, 0>,
    FromFloat<uint16_t, 0>,
    FromFloat<int16_t, 0x8000>,
    Repeat<uint8_t>,
    Repeat<uint16_t>,
    Repeat<uint32_t>,
    ShiftRight16,
    InterpolateRow16,
    InterpolateRow32,
    CameraToRGB3,
    CameraToRGB4,
    HueSatMap,
    RGBToGray,
    RGBToRGB,
    Table1D,
    RGBTone,
    ResampleVertical16,
    ResampleVertical32,
    ResampleHorizontal16,
    ResampleHorizontal32,
    EqualBytes,
    Compare<uint8_t>,
    Compare<uint16_t>,
    Compare<uint32_t>,
    RadialMask16,
    ApplyMask16,
    ApplyMask32,
    Lookup16,
    Polynomial32,
};
