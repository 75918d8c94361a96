#include "raw/core/SplineCurve.h"

#include <vector>

namespace raw {
namespace {

// Drops each point equal to the one kept before it; false when two neighbours share x
// but not y, as no curve can pass through both. Compared on the scale the spline works
// in, so that no segment has a width of 0.
bool distinct_points(const int32_t* x, const int32_t* y, int n, std::vector<float>& xs,
                     std::vector<float>& ys) {
    for (int i = 0; i < n; ++i) {
        const float xi = float(x[i]) / 65535, yi = float(y[i]) / 65535;
        if (!xs.empty() && xi == xs.back()) {
            if (yi != ys.back()) return false;
            continue;
        }
        xs.push_back(xi);
        ys.push_back(yi);
    }
    return true;
}

// Second derivatives of the natural spline: c[0] = c[n-1] = 0, the inner ones from the
// tridiagonal system, eliminated forwards and substituted backwards. Falling segments
// take part with their negative widths; false when a pivot is 0.
bool second_derivatives(const std::vector<float>& xs, const std::vector<float>& ys, std::vector<float>& c) {
    const int n = int(xs.size());
    std::vector<float> d(n - 1), b(n, 0.0f);
    c.assign(n, 0.0f);
    for (int i = n - 1; i >= 1; --i) {
        b[i] = (ys[i] - ys[i - 1]) / (xs[i] - xs[i - 1]);
        d[i - 1] = xs[i] - xs[i - 1];
    }
    if (n < 3) return true;
    std::vector<float> diag(n), rhs(n);
    for (int i = 1; i <= n - 2; ++i) {
        diag[i] = 2 * (d[i - 1] + d[i]);
        rhs[i] = 6 * (b[i + 1] - b[i]);
    }
    for (int i = 1; i <= n - 3; ++i) {
        if (diag[i] == 0) return false;
        float factor = d[i] / diag[i];
        diag[i + 1] -= factor * d[i];
        rhs[i + 1] -= factor * rhs[i];
    }
    if (diag[n - 2] == 0) return false;
    for (int i = n - 2; i >= 1; --i) {
        float upper = i < n - 2 ? d[i] * c[i + 1] : 0.0f;
        c[i] = (rhs[i] - upper) / diag[i];
    }
    return true;
}

uint16_t to_table_value(float v) {
    if (!(v >= 0)) return 0; // also a value lost to overflow
    if (v >= 1) return 65535;
    return uint16_t(v * 65535 + 0.5f);
}

} // namespace

bool build_spline_curve(DecoderState& s, const int32_t* x, const int32_t* y, int n) {
    if (n < 2) return false;
    std::vector<float> xs, ys, c;
    if (!distinct_points(x, y, n, xs, ys) || xs.size() < 2 || !second_derivatives(xs, ys, c)) return false;
    const int segments = int(xs.size()) - 1;
    for (int k = 0; k <= 65535; ++k) {
        float t = float(k) / 65535;
        float v = 0;
        // The last segment that covers t wins, at a shared knot and where segments fold back.
        for (int j = segments - 1; j >= 0; --j) {
            if (!(xs[j] <= t && t <= xs[j + 1])) continue;
            float dj = xs[j + 1] - xs[j], u = t - xs[j];
            v = ys[j] + ((ys[j + 1] - ys[j]) / dj - (2 * dj * c[j] + c[j + 1] * dj) / 6) * u +
                (c[j] / 2) * u * u + ((c[j + 1] - c[j]) / (6 * dj)) * u * u * u;
            break;
        }
        s.tone_table[k] = to_table_value(v);
    }
    return true;
}

} // namespace raw
