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

Fallible<double> brent_root(std::string_view name, const Value& callback, RootBracket bracket, RootLimits limits) {
    double a = bracket.a, b = bracket.b, fa = bracket.fa, fb = bracket.fb;
    uint64_t evaluations = bracket.evaluations;
    if (fa == 0.0) return a;
    if (fb == 0.0) return b;
    if (fa * fb >= 0.0)
        return qv::fail(root_error(name, "invalid bracket; endpoint function values must have opposite signs"));
    double c = a, fc = fa, d = b - a, e = d;
    uint64_t iterations = 0;
    // 2^-51: twice the machine epsilon.
    constexpr double kRelative = 4.440892098500626e-16;
    for (;;) {
        if (iterations >= limits.max_iter) return qv::fail(root_error(name, "exceeded maximum iterations"));
        ++iterations;
        if (std::signbit(fb) == std::signbit(fc)) {
            c = a;
            fc = fa;
            d = e = b - a;
        }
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
        if (evaluations >= limits.max_fun_evals)
            return qv::fail(root_error(name, "exceeded maximum function evaluations"));
        bool bisect = true;
        if (std::abs(e) >= tol1 && std::abs(fa) > std::abs(fb)) {
            const double s = fb / fa;
            double p, q;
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

}  // namespace marvex_runtime::builtins::math::optim
