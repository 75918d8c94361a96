#pragma once
// The decoder's natural cubic tone curve worked out in double precision, for comparing
// the tone table with: second derivatives 0 at both ends; every segment, falling ones
// too, takes part in the system; each value comes from the last segment whose x range
// holds it, and is 0 where none does. The points must not repeat an x.
#include <cmath>
#include <cstdint>
#include <vector>

namespace spline_test {

inline std::vector<int> referenceCurve(const std::vector<int32_t>& xIn, const std::vector<int32_t>& yIn) {
    const size_t n = xIn.size();
    std::vector<double> x(n), y(n);
    for (size_t i = 0; i < n; ++i) {
        x[i] = xIn[i] / 65535.0;
        y[i] = yIn[i] / 65535.0;
    }
    std::vector<double> h(n - 1), slope(n - 1);
    for (size_t i = 0; i + 1 < n; ++i) {
        h[i] = x[i + 1] - x[i];
        slope[i] = (y[i + 1] - y[i]) / h[i];
    }
    // h[i-1] m[i-1] + 2 (h[i-1] + h[i]) m[i] + h[i] m[i+1] = 6 (slope[i] - slope[i-1]),
    // m[0] = m[n-1] = 0, solved by Gaussian elimination down the tridiagonal.
    std::vector<double> m(n, 0.0);
    if (n > 2) {
        const size_t k = n - 2;
        std::vector<double> sub(k), diag(k), super(k), rhs(k);
        for (size_t r = 0; r < k; ++r) {
            const size_t i = r + 1;
            sub[r] = h[i - 1];
            diag[r] = 2 * (h[i - 1] + h[i]);
            super[r] = h[i];
            rhs[r] = 6 * (slope[i] - slope[i - 1]);
        }
        for (size_t r = 1; r < k; ++r) {
            const double f = sub[r] / diag[r - 1];
            diag[r] -= f * super[r - 1];
            rhs[r] -= f * rhs[r - 1];
        }
        for (size_t r = k; r-- > 0;)
            m[r + 1] = (rhs[r] - (r + 1 < k ? super[r] * m[r + 2] : 0.0)) / diag[r];
    }
    std::vector<int> curve(65536, 0);
    for (int v = 0; v <= 65535; ++v) {
        const double t = v / 65535.0;
        double value = 0;
        for (size_t j = n - 1; j-- > 0;) {
            if (!(x[j] <= t && t <= x[j + 1])) continue;
            // The cubic with values y[j], y[j+1] and second derivatives m[j], m[j+1].
            const double a = x[j + 1] - t, b = t - x[j];
            value = (m[j] * a * a * a + m[j + 1] * b * b * b) / (6 * h[j]) +
                    (y[j] / h[j] - m[j] * h[j] / 6) * a + (y[j + 1] / h[j] - m[j + 1] * h[j] / 6) * b;
            break;
        }
        curve[size_t(v)] = value < 0 ? 0 : value >= 1 ? 65535 : int(std::floor(value * 65535 + 0.5));
    }
    return curve;
}

} // namespace spline_test
