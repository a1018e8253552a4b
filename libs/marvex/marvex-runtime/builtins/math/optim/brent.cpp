// Brent's root finder.
#include "marvex/marvex-runtime/builtins/math/optim/brent.hpp"

#include <algorithm>
#include <cmath>

namespace marvex_runtime::builtins::math::optim {

namespace {

RuntimeError root_error(std::string_view name, std::string_view text) {
    return marvex_builtins::build_runtime_error(std::string(name) + ": " + std::string(text), name);
}

}  // namespace

// The bracket brings its function values and the evaluations already spent, which count towards
// max_fun_evals. An endpoint that is exactly zero is returned before the sign check.
Fallible<double> brent_root(std::string_view name, const Value& callback, RootBracket bracket, RootLimits limits) {
    double a = bracket.a, b = bracket.b, fa = bracket.fa, fb = bracket.fb;
    uint64_t evaluations = bracket.evaluations;
    if (fa == 0.0) return a;
    if (fb == 0.0) return b;
    if (fa * fb >= 0.0)
        return qv::fail(root_error(name, "invalid bracket; endpoint function values must have opposite signs"));
    // b is the current estimate, a the previous one, and c the end across the root from b. d is
    // the latest step and e the one before it.
    double c = a, fc = fa, d = b - a, e = d;
    uint64_t iterations = 0;
    // 2^-51: twice the machine epsilon.
    constexpr double kRelative = 4.440892098500626e-16;
    for (;;) {
        if (iterations >= limits.max_iter) return qv::fail(root_error(name, "exceeded maximum iterations"));
        ++iterations;
        // If b and c now lie on the same side, the previous point a is on the other side and takes
        // over as c.
        if (std::signbit(fb) == std::signbit(fc)) {
            c = a;
            fc = fa;
            d = e = b - a;
        }
        // Keeps the smaller residual at b. Afterwards a equals c, which selects the two-point
        // formula below.
        if (std::abs(fb) > std::abs(fc)) {
            a = b;
            b = c;
            c = a;
            fa = fb;
            fb = fc;
            fc = fa;
        }
        const double tol1 = 0.5 * limits.tol_x + kRelative * std::abs(b);
        const double m = 0.5 * (c - b);
        if (std::abs(m) <= tol1 || fb == 0.0) return b;
        // Checked after the convergence test, so a finished root is returned even when the budget
        // is used up.
        if (evaluations >= limits.max_fun_evals)
            return qv::fail(root_error(name, "exceeded maximum function evaluations"));
        bool bisect = true;
        if (std::abs(e) >= tol1 && std::abs(fa) > std::abs(fb)) {
            const double s = fb / fa;
            double p, q;
            // Two distinct points allow only a secant step. With a = c = 0, fa = -4, b = 3, fb =
            // 2: s = -0.5, m = -1.5, p = q = 1.5; the sign change makes d = -1, and b moves to 2.
            if (a == c) {
                p = 2.0 * m * s;
                q = 1.0 - s;
            } else {
                const double qq = fa / fc, r = fb / fc;
                p = s * (2.0 * m * qq * (qq - r) - (b - a) * (r - 1.0));
                q = (qq - 1.0) * (r - 1.0) * (s - 1.0);
            }
            if (p > 0.0) q = -q;
            p = std::abs(p);
            // The step must stay within about three quarters of the way to c and below half the
            // step before last; otherwise the interval is bisected.
            const double min1 = 3.0 * m * q - std::abs(tol1 * q);
            const double min2 = std::abs(e * q);
            const double bound = std::isnan(min1) || std::isnan(min2) ? min1 : std::min(min1, min2);
            if (2.0 * p < bound) {
                e = d;
                d = p / q;
                bisect = false;
            }
        }
        if (bisect) d = e = m;
        a = b;
        fa = fb;
        if (std::abs(d) > tol1) b += d;
        else b += m >= 0.0 ? tol1 : -tol1;
        fb = QV_TRY(evaluate_scalar_function(name, callback, b));
        ++evaluations;
    }
}

// Running out of iterations or evaluations returns the best point with converged false, not an
// error as in brent_root. Callback failures are passed on.
Fallible<MinimizeResult> brent_minimize(std::string_view name, const Value& callback, double a, double b,
                                        RootLimits limits, MinimizeObserver* observer) {
    // (3 - sqrt(5)) / 2, 2^-52 and 2^-26 (for the square root of 2^-52).
    constexpr double kGolden = 0.3819660112501051;
    constexpr double kEps = 2.220446049250313e-16;
    constexpr double kSqrtEps = 1.4901161193847656e-8;
    const auto observe = [&](uint64_t k, uint64_t count, double x, double fx, std::string_view procedure) {
        if (observer) observer->step(k, count, x, fx, procedure);
    };
    MinimizeResult out;
    if (kEps * std::max({1.0, std::abs(a), std::abs(b)}) >= std::abs(b - a)) {
        out.x = a + 0.5 * (b - a);
        out.fval = QV_TRY(evaluate_scalar_function(name, callback, out.x));
        out.func_count = 1;
        out.converged = true;
        observe(0, 1, out.x, out.fval, "initial");
        return out;
    }
    // x is the best point, w the second best and v the earlier w. On [0, 1] the first probe is
    // about 0.382.
    double x = a + kGolden * (b - a), w = x, v = x;
    double fx = QV_TRY(evaluate_scalar_function(name, callback, x));
    double fw = fx, fv = fx, d = 0.0, e = 0.0;
    uint64_t func_count = 1;
    observe(0, 1, x, fx, "initial");
    const auto result = [&](uint64_t iterations, bool converged) {
        return MinimizeResult{x, fx, iterations, func_count, converged};
    };
    for (uint64_t k = 1; k <= limits.max_iter; ++k) {
        const double xm = 0.5 * (a + b);
        const double tol1 = std::abs(x) * 3 * kSqrtEps + limits.tol_x;
        const double tol2 = 2 * tol1;
        // The left side plus half the width is the distance from x to the farther end, so this
        // stops once both ends are within tol2.
        if (std::abs(x - xm) <= tol2 - 0.5 * (b - a)) return result(k - 1, true);
        std::string_view procedure = "golden";
        bool parabolic = false;
        if (std::abs(e) > tol1) {
            const double r = (x - w) * (fx - fv);
            double q = (x - v) * (fx - fw);
            double p = (x - v) * q - (x - w) * r;
            q = 2 * (q - r);
            if (q > 0) p = -p;
            q = std::abs(q);
            const double etemp = e;
            e = d;
            // Requires less than half the step before last and a landing point inside (a, b). With
            // q = 0 the first test fails, so p / q never divides by zero.
            if (std::abs(p) < std::abs(0.5 * q * etemp) && p > q * (a - x) && p < q * (b - x)) {
                d = p / q;
                const double u = x + d;
                if (u - a < tol2 || b - u < tol2) d = xm - x < 0 ? -tol1 : tol1;
                procedure = "parabolic";
                parabolic = true;
            }
        }
        if (!parabolic) {
            // Steps into the larger part: for [0, 1] and x = 0.382, e = 0.618 and d = 0.236, so u
            // = 0.618.
            e = x < xm ? b - x : a - x;
            d = kGolden * e;
        }
        // Moves at least tol1, since closer points could not be told apart from x reliably.
        const double u = std::abs(d) >= tol1 ? x + d : (d < 0 ? x - tol1 : x + tol1);
        if (func_count >= limits.max_fun_evals) return result(k - 1, false);
        const double fu = QV_TRY(evaluate_scalar_function(name, callback, u));
        ++func_count;
        if (fu <= fx) {
            if (u < x) b = x;
            else a = x;
            v = w, fv = fw;
            w = x, fw = fx;
            x = u, fx = fu;
        } else {
            // A worse point becomes the new end on its side, so x stays inside the interval.
            if (u < x) a = u;
            else b = u;
            if (fu <= fw || w == x) {
                v = w, fv = fw;
                w = u, fw = fu;
            } else if (fu <= fv || v == x || v == w) {
                v = u, fv = fu;
            }
        }
        observe(k, func_count, x, fx, procedure);
    }
    return result(limits.max_iter, false);
}

}  // namespace marvex_runtime::builtins::math::optim
