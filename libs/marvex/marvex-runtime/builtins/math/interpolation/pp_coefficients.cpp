// The cubic coefficient builders: the not-a-knot spline and the shape-preserving Hermite cubic.
#include <fmt/format.h>

#include <array>
#include <cmath>
#include <utility>

#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/math/interpolation/pp.hpp"

namespace marvex_runtime::builtins::math::interpolation::pp {

namespace {

// An absolute bound on the pivot, whose size follows the spacing of the breaks. Four breaks 1e-15
// apart have a best first pivot of 1e-15 and count as singular.
constexpr double kSingular = 1e-14;

// One row of the spline system: columns [start, start + 8). Every row at or below the current
// elimination column has its non-zeros within four columns of it, so eight suffice.
struct BandRow {
    uint64_t start = 0;
    std::array<double, 8> v{};

    double at(uint64_t c) const { return c >= start && c < start + v.size() ? v[c - start] : 0.0; }
    // Moves the window to begin at `c` (c >= start; the entries left of c are zero).
    void align(uint64_t c) {
        const uint64_t shift = c - start;
        if (shift == 0) return;
        for (size_t i = 0; i < v.size(); ++i) v[i] = i + shift < v.size() ? v[i + shift] : 0.0;
        start = c;
    }
};

// Partial-pivoting elimination of the not-a-knot system with the right-hand side kept apart: the
// row swaps and multipliers, then U. Zero entries take no part, so the operations on non-zeros are
// those of the dense elimination and its results are the same bits.
struct SplineSystem {
    // After factoring, row j starts at column j, so its v[0] is the pivot.
    std::vector<BandRow> u;
    // Entry j is the row exchanged with row j at step j.
    std::vector<uint64_t> pivot;
    std::vector<std::array<double, 2>> multiplier;  // for rows j + 1 and j + 2 (0: none)
};

// Depends on the spacings alone, so one factorization serves all series. Needs at least three
// spacings, that is n >= 4.
Step<SplineSystem> factor_spline_system(std::span<const double> h) {
    const uint64_t n = h.size() + 1;
    SplineSystem sys;
    sys.u.resize(n);
    sys.pivot.resize(n);
    sys.multiplier.assign(n, {0.0, 0.0});
    auto& a = sys.u;
    // The first and last rows make the third derivative continuous across the second and the
    // next-to-last break. The rows between them make the first derivative continuous at their own
    // break.
    a[0].start = 0;
    a[0].v[0] = -h[1];
    a[0].v[1] = h[0] + h[1];
    a[0].v[2] = -h[0];
    for (uint64_t j = 1; j + 1 < n; ++j) {
        a[j].start = j - 1;
        a[j].v[0] = h[j - 1];
        a[j].v[1] = 2.0 * (h[j - 1] + h[j]);
        a[j].v[2] = h[j];
    }
    a[n - 1].start = n - 3;
    a[n - 1].v[0] = -h[n - 2];
    a[n - 1].v[1] = h[n - 3] + h[n - 2];
    a[n - 1].v[2] = -h[n - 3];
    for (uint64_t j = 0; j < n; ++j) {
        // Two rows down is far enough: row j + 1 starts at column j, and only the last row, which
        // starts at n - 3, reaches a column two above its own index.
        const uint64_t last = std::min(j + 2, n - 1);
        uint64_t k = j;
        double best = std::abs(a[j].at(j));
        for (uint64_t r = j + 1; r <= last; ++r) {
            const double m = std::abs(a[r].at(j));
            if (m > best) {
                best = m;
                k = r;
            }
        }
        // Negated so that a NaN pivot fails too.
        if (!(best > kSingular)) return qv::fail(new_runtime_error("spline: singular interpolation system"));
        std::swap(a[j], a[k]);
        sys.pivot[j] = k;
        BandRow& p = a[j];
        p.align(j);
        for (uint64_t r = j + 1; r <= last; ++r) {
            BandRow& row = a[r];
            // Such a row is already zero in column j, and align must not be asked to move a window
            // backwards.
            if (row.start > j) continue;
            row.align(j);
            if (row.v[0] == 0.0) {
                row.align(j + 1);
                continue;
            }
            const double f = row.v[0] / p.v[0];
            row.v[0] = 0.0;
            for (uint64_t t = 1; t < row.v.size() && j + t < n; ++t) row.v[t] -= f * p.v[t];
            sys.multiplier[j][r - j - 1] = f;
            // Drops the eliminated entry, so that the row begins at the next column when step j +
            // 1 looks at it.
            row.align(j + 1);
        }
    }
    return sys;
}

// The second derivatives at the breaks for one series.
void solve_spline_system(const SplineSystem& sys, std::vector<double>& r, std::vector<double>& m) {
    const uint64_t n = r.size();
    for (uint64_t j = 0; j < n; ++j) {
        // Swaps and multipliers have to be replayed in the order of the factorization, the swap of
        // step j before its multipliers. r is overwritten on the way.
        std::swap(r[j], r[sys.pivot[j]]);
        for (uint64_t t = 0; t < 2; ++t) {
            const double f = sys.multiplier[j][t];
            // Skipping zeros also keeps the index in range: multipliers for rows past the end were
            // left at 0.
            if (f != 0.0) r[j + t + 1] -= f * r[j];
        }
    }
    // Back substitution from the last row up, so each m[i + t] is known before it is used.
    for (uint64_t i = n; i-- > 0;) {
        const BandRow& row = sys.u[i];
        double sum = 0.0;
        for (uint64_t t = 1; t < row.v.size() && i + t < n; ++t) sum += row.v[t] * m[i + t];
        m[i] = (r[i] - sum) / row.v[0];
    }
}

// Refers to the record's own coefs, so the record must outlive it. With two pieces and two series
// rows is 4, and row 2, the first piece of the second series, fills entries 2, 6, 10 and 14.
struct CoefWriter {
    std::vector<double>& coefs;
    uint64_t rows;
    void put(uint64_t row, double c0, double c1, double c2, double c3) {
        coefs[row] = c0;
        coefs[row + rows] = c1;
        coefs[row + 2 * rows] = c2;
        coefs[row + 3 * rows] = c3;
    }
};

PiecewisePolynomial cubic_record(const SampleSet& s) {
    const uint64_t pieces = s.breaks.size() - 1;
    return {s.breaks, std::vector<double>(pieces * s.dim * 4), pieces, 4, s.dim};
}

// Zero takes its sign bit, so 0.0 counts as positive and -0.0 as negative. NaN has no sign and
// makes same_sign false.
int sign_of(double v) {
    if (std::isnan(v)) return 0;
    return std::signbit(v) ? -1 : 1;
}
bool same_sign(double a, double b) { return sign_of(a) != 0 && sign_of(a) == sign_of(b); }

// One-sided three-point slope, limited to keep the shape; h0 and d0 belong to the piece at the
// end. With unit spacings, d0 = 1 and d1 = 5 give e = -1, which is against d0 and becomes 0; d0 =
// 1 and d1 = -5 give e = 4, cut to 3.
double pchip_end_slope(double h0, double h1, double d0, double d1) {
    const double e = ((2.0 * h0 + h1) * d0 - h0 * d1) / (h0 + h1);
    if (!same_sign(e, d0)) return 0.0;
    if (!same_sign(d0, d1) && std::abs(e) > std::abs(3.0 * d0)) return 3.0 * d0;
    return e;
}

}  // namespace

Step<PiecewisePolynomial> spline_coefficients(const SampleSet& s, std::string_view name) {
    const std::span<const double> x = s.breaks.vec();
    const uint64_t n = x.size();
    PiecewisePolynomial pp = cubic_record(s);
    CoefWriter out{pp.coefs, pp.pieces * s.dim};
    std::vector<double> h(n - 1);
    for (uint64_t i = 0; i + 1 < n; ++i) h[i] = x[i + 1] - x[i];
    SplineSystem sys;
    // With three breaks both end rows would be identical and the system singular, so two and three
    // breaks are handled directly below.
    if (n >= 4) sys = QV_TRY(factor_spline_system(h));
    std::vector<double> r(n), m(n);
    for (uint64_t series = 0; series < s.dim; ++series) {
        const double* y = s.values.data() + series * n;
        const uint64_t base = series * pp.pieces;
        if (n == 2) {
            out.put(base, 0.0, 0.0, (y[1] - y[0]) / (x[1] - x[0]), y[0]);
            continue;
        }
        // One parabola through all three points, q x^2 + sl x + c, is expanded again about the
        // left break of each piece. X = 0, 1, 2 with Y = 0, 1, 4 gives q = 1, sl = 0, c = 0 and
        // the pieces (0, 1, 0, 0) and (0, 1, 2, 1).
        if (n == 3) {
            const double p = (x[0] - x[2]) * (x[0] - x[1]);
            const double o = (x[1] - x[2]) * (x[1] - x[0]);
            const double nn = (x[2] - x[1]) * (x[2] - x[0]);
            const double q = y[2] / nn + (y[1] / o + y[0] / p);
            const double sl = -(x[1] + x[2]) * y[0] / p - (x[0] + x[2]) * y[1] / o - (x[0] + x[1]) * y[2] / nn;
            const double c = x[0] * y[2] * x[1] / nn + (y[1] * x[0] * x[2] / o + y[0] * x[1] * x[2] / p);
            for (uint64_t j = 0; j < 2; ++j) {
                const double rr = x[j];
                out.put(base + j, 0.0, q, 2.0 * q * rr + sl, rr * sl + rr * q * rr + c);
            }
            continue;
        }
        // Both end values are set again for each series because the previous solve overwrote r.
        r[0] = 0.0;
        for (uint64_t j = 1; j + 1 < n; ++j) r[j] = 6.0 * ((y[j + 1] - y[j]) / h[j] - (y[j] - y[j - 1]) / h[j - 1]);
        r[n - 1] = 0.0;
        solve_spline_system(sys, r, m);
        for (uint64_t p = 0; p + 1 < n; ++p) {
            const double w = x[p + 1] - x[p];
            out.put(base + p, (m[p + 1] - m[p]) / (w * 6.0), m[p] * 0.5,
                    (y[p + 1] - y[p]) / w - (2.0 * m[p] + m[p + 1]) * w / 6.0, y[p]);
        }
    }
    QV_TRY(check_coefficients_finite(pp.coefs, name));
    return pp;
}

Step<PiecewisePolynomial> pchip_coefficients(const SampleSet& s, std::string_view name) {
    const std::span<const double> x = s.breaks.vec();
    const uint64_t n = x.size();
    PiecewisePolynomial pp = cubic_record(s);
    CoefWriter out{pp.coefs, pp.pieces * s.dim};
    std::vector<double> h(n - 1), delta(n - 1), d(n);
    for (uint64_t i = 0; i + 1 < n; ++i) h[i] = x[i + 1] - x[i];
    for (uint64_t series = 0; series < s.dim; ++series) {
        const double* y = s.values.data() + series * n;
        for (uint64_t i = 0; i + 1 < n; ++i) delta[i] = (y[i + 1] - y[i]) / h[i];
        if (n == 2) {
            // Equal slopes cancel the cubic and quadratic terms below, which leaves a straight
            // line.
            d[0] = d[1] = delta[0];
        } else {
            d[0] = pchip_end_slope(h[0], h[1], delta[0], delta[1]);
            // The right end is the left one mirrored, hence the nearest spacing and slope come
            // first.
            d[n - 1] = pchip_end_slope(h[n - 2], h[n - 3], delta[n - 2], delta[n - 3]);
            for (uint64_t k = 1; k + 1 < n; ++k) {
                const double u = h[k - 1], v = h[k], a = delta[k - 1], b = delta[k];
                // The slope is zero at a turning point or beside a flat piece, so the curve does
                // not overshoot there. Zero needs its own test because sign_of gives it a sign and
                // the formula divides by a and b.
                if (a != 0.0 && b != 0.0 && same_sign(a, b)) {
                    const double w1 = 2.0 * v + u, w2 = 2.0 * u + v;
                    // Weighted harmonic mean, drawn towards the flatter side: unit spacings with a
                    // = 1 and b = 3 give 6 / (1 + 3) = 1.5, not 2.
                    d[k] = (w1 + w2) / (w2 / b + w1 / a);
                } else {
                    d[k] = 0.0;
                }
            }
        }
        const uint64_t base = series * pp.pieces;
        for (uint64_t j = 0; j + 1 < n; ++j) {
            const double w = h[j], sl = delta[j];
            // Converts end values and slopes to powers of the distance from x[j]. A unit step from
            // 0 to 1 with zero slopes gives -2, 3, 0, 0.
            out.put(base + j, (d[j + 1] + d[j] - 2.0 * sl) / (w * w), (3.0 * sl - 2.0 * d[j] - d[j + 1]) / w, d[j],
                    y[j]);
        }
    }
    QV_TRY(check_coefficients_finite(pp.coefs, name));
    return pp;
}

}  // namespace marvex_runtime::builtins::math::interpolation::pp
