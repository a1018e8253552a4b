// The ODE front end and the adaptive step driver shared by ode23, ode45 and ode15s.
#include "marvex/marvex-runtime/builtins/math/ode/common.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <span>
#include <string>

#include "marvex/marvex-gather/gather.hpp"
#include "marvex/marvex-runtime/builtins/common/deal.hpp"
#include "marvex/marvex-runtime/builtins/common/dense_linalg.hpp"
#include "marvex/marvex-runtime/builtins/math/optim/common.hpp"
#include "marvex/marvex-runtime/output_count.hpp"

namespace marvex_runtime::builtins::math::ode {

namespace {

using optim::Fallible;

// Integrates an initial value problem with a user callback and adaptive steps, for three methods
// behind one entry point. The entry point parses options, then the time span and initial state,
// binds the callback to them, runs the driver and packs the recorded times and states as outputs.
// The driver asks a method for one trial step at a time; the method returns a new state and an
// error scaled so that 1 is the acceptance limit. That error alone decides whether the step is
// kept and how long the next one is. Helper failures carry no identifier until the entry point
// labels them.
struct OdeOptions {
    std::optional<double> initial_step;
    std::optional<double> max_step;
    double rel_tol = 1e-3;
    double abs_tol = 1e-6;
    uint64_t max_steps = 100000;
};

struct OdeProblem {
    std::vector<double> tspan;
    std::vector<double> y0;
    Shape y0_shape;
    // Decides what the callback receives: a plain number, or a tensor in y0_shape. It is cleared
    // for array input even when that has one element, so a 1-by-1 tensor stays a tensor.
    bool scalar_state = true;
};

// The two vectors grow together, entry i of one belonging to entry i of the other. The start point
// is entry 0.
struct OdeSolution {
    std::vector<double> times;
    std::vector<std::vector<double>> states;
};

// Errors of the front end and the driver: the builtin's name first, no identifier yet.
RuntimeError named(std::string_view name, std::string text) {
    return marvex_builtins::build_runtime_error(std::string(name) + ": " + text, name);
}

// Reads the options with their defaults and stops at the first bad one. A null struct pointer
// stands for a call without options.
Fallible<OdeOptions> parse_ode_options(std::string_view name, const StructValue* s) {
    OdeOptions o;
    o.rel_tol = QV_TRY(optim::read_numeric_option(name, s, "RelTol", 1e-3));
    o.abs_tol = QV_TRY(optim::read_numeric_option(name, s, "AbsTol", 1e-6));
    if (o.rel_tol <= 0 || o.abs_tol <= 0) return qv::fail(named(name, "RelTol and AbsTol must be positive"));
    o.initial_step = QV_TRY(optim::read_optional_numeric_option(name, s, "InitialStep"));
    if (o.initial_step && *o.initial_step <= 0) return qv::fail(named(name, "InitialStep must be positive"));
    o.max_step = QV_TRY(optim::read_optional_numeric_option(name, s, "MaxStep"));
    if (o.max_step && *o.max_step <= 0) return qv::fail(named(name, "MaxStep must be positive"));
    const double steps = QV_TRY(optim::read_numeric_option(name, s, "MaxSteps", 100000.0));
    if (steps < 1) return qv::fail(named(name, "MaxSteps must be at least 1"));
    const double whole = std::floor(steps);
    // Converting a double of 2^64 or more to uint64_t is undefined in C++, so such values
    // saturate. Fractions round down: 2.9 allows 2 steps.
    o.max_steps = whole >= 18446744073709551616.0 ? UINT64_MAX : static_cast<uint64_t>(whole);
    return o;
}

Fallible<OdeProblem> prepare_ode_problem(std::string_view name, Value tspan, Value y0) {
    OdeProblem p;
    p.tspan = QV_TRY(optim::value_to_real_vector(name, std::move(tspan)));
    if (p.tspan.size() < 2) return qv::fail(named(name, "tspan must contain at least two time points"));
    // The end points set the direction and each gap must agree with it. [0 2 1] rises overall, so
    // its gap of -1 fails. [0 1 0] has equal ends, counts as falling, and fails at its first gap
    // of +1.
    const bool increasing = p.tspan.back() > p.tspan.front();
    for (size_t i = 1; i < p.tspan.size(); ++i) {
        const double step = p.tspan[i] - p.tspan[i - 1];
        if (p.tspan[i] == p.tspan[i - 1] || (increasing ? step < 0 : step > 0))
            return qv::fail(named(name, "tspan values must be strictly monotonic"));
    }
    const Value v = QV_TRY(gather_if_needed(y0));
    switch (v.kind()) {
        case Value::Kind::Int: p.y0 = {static_cast<double>(v.as<IntValue>().to_i64())}; break;
        case Value::Kind::Num: p.y0 = {v.as<double>()}; break;
        case Value::Kind::Bool: p.y0 = {v.as<bool>() ? 1.0 : 0.0}; break;
        case Value::Kind::LogicalArray:
            for (uint8_t b : v.as<LogicalArray>().data) p.y0.push_back(b ? 1.0 : 0.0);
            p.y0_shape = v.as<LogicalArray>().shape;
            p.scalar_state = false;
            break;
        case Value::Kind::Tensor:
            p.y0.assign(v.as<Tensor>().data.begin(), v.as<Tensor>().data.end());
            p.y0_shape = v.as<Tensor>().shape;
            p.scalar_state = false;
            break;
        default: return qv::fail(named(name, "y0 must be real numeric, got " + v.fmt_debug()));
    }
    if (p.scalar_state) p.y0_shape = Shape{1, 1};
    // Later code reads state[0] and the size of the first state, so an empty y0 has to stop here.
    if (p.y0.empty()) return qv::fail(named(name, "y0 cannot be empty"));
    for (double x : p.y0)
        if (!std::isfinite(x)) return qv::fail(named(name, "y0 values must be finite"));
    return p;
}

// Holds references, so the callback value and the problem must outlive it. The methods see it as a
// plain function from time and state to derivative.
struct Rhs {
    std::string_view name;
    const Value& callback;
    const OdeProblem& problem;

    Fallible<std::vector<double>> operator()(double t, const std::vector<double>& state) const {
        Value state_arg;
        if (problem.scalar_state) {
            state_arg = Value(state[0]);
        } else {
            // The state is kept flat inside the solver and gets the shape of y0 back for the
            // callback.
            auto tensor = make_tensor(state, problem.y0_shape);
            if (!tensor) return qv::fail(named(name, tensor.error()));
            state_arg = Value(std::move(tensor).value());
        }
        std::vector<Value> args;
        args.reserve(2);
        args.emplace_back(t);
        args.push_back(std::move(state_arg));
        Value out = QV_TRY(optim::call_optim_function(callback, std::move(args)));
        std::vector<double> dy = QV_TRY(optim::value_to_real_vector(name, std::move(out)));
        // The step formulas and the Jacobian loop pair derivative and state entries by index, so a
        // callback with another length ends the integration here.
        if (dy.size() != state.size())
            return qv::fail(named(name, "derivative output length " + std::to_string(dy.size()) +
                                            " does not match state length " + std::to_string(state.size())));
        return dy;
    }
};

// y + sum of (a h) k over the pairs, in order.
std::vector<double> stage_state(const std::vector<double>& y, double h,
                                std::initializer_list<std::pair<const std::vector<double>*, double>> pairs) {
    std::vector<double> acc = y;
    for (const auto& [k, a] : pairs) {
        const size_t n = std::min(k->size(), acc.size());
        // Takes h with its sign, so backward integration needs no special case. With y = 1, h =
        // 0.1, a = 0.5 and k = 2 the result is 1.1. Regrouping the product or reordering the pairs
        // can change the last bits of the results.
        for (size_t i = 0; i < n; ++i) acc[i] = (a * h) * (*k)[i] + acc[i];
    }
    return acc;
}

// Returns the worst element's error in units of its own tolerance. With the default tolerances, y
// = 1, y_new = 2 and e = 0.001 give a scale of 0.002001 and a norm of about 0.5, which passes the
// limit of 1.
double error_norm(const std::vector<double>& y, const std::vector<double>& y_new, const std::vector<double>& e,
                  const OdeOptions& o) {
    const size_t n = std::min({y.size(), y_new.size(), e.size()});
    double err = 0.0;
    for (size_t j = 0; j < n; ++j) {
        double scale = std::max(std::abs(y[j]), std::abs(y_new[j])) * o.rel_tol + o.abs_tol;
        // Keeps the divisor away from zero when both the state and AbsTol are tiny.
        scale = std::max(scale, 1e-15);
        const double r = std::abs(e[j]) / scale;
        // A NaN has to be caught here, because std::max(err, NaN) returns err and would hide it.
        // Infinity makes the driver reject the step and shorten it.
        if (!std::isfinite(r)) return INFINITY;
        err = std::max(err, r);
    }
    return err;
}

struct Attempt {
    std::vector<double> y_new;
    double err = 0.0;
};

std::vector<double> difference(const std::vector<double>& a, const std::vector<double>& b) {
    std::vector<double> d(std::min(a.size(), b.size()));
    for (size_t i = 0; i < d.size(); ++i) d[i] = a[i] - b[i];
    return d;
}

// Six stages build the fifth-order result y5, and a seventh evaluated at y5 completes the
// fourth-order companion y4. The solution advances with y5; y4 serves just to estimate the error.
// An attempt costs seven callback calls, k1 included, also when it repeats a rejected step.
Fallible<Attempt> dormand_prince(const Rhs& f, double t, const std::vector<double>& y, double h, const OdeOptions& o) {
    const auto k1 = QV_TRY(f(t, y));
    const auto k2 = QV_TRY(f(1.0 / 5 * h + t, stage_state(y, h, {{&k1, 1.0 / 5}})));
    const auto k3 = QV_TRY(f(3.0 / 10 * h + t, stage_state(y, h, {{&k1, 3.0 / 40}, {&k2, 9.0 / 40}})));
    const auto k4 =
        QV_TRY(f(4.0 / 5 * h + t, stage_state(y, h, {{&k1, 44.0 / 45}, {&k2, -56.0 / 15}, {&k3, 32.0 / 9}})));
    const auto k5 = QV_TRY(f(8.0 / 9 * h + t, stage_state(y, h,
                                                          {{&k1, 19372.0 / 6561},
                                                           {&k2, -25360.0 / 2187},
                                                           {&k3, 64448.0 / 6561},
                                                           {&k4, -212.0 / 729}})));
    const auto k6 = QV_TRY(f(1.0 * h + t, stage_state(y, h,
                                                      {{&k1, 9017.0 / 3168},
                                                       {&k2, -355.0 / 33},
                                                       {&k3, 46732.0 / 5247},
                                                       {&k4, 49.0 / 176},
                                                       {&k5, -5103.0 / 18656}})));
    std::vector<double> y5 = stage_state(y, h,
                                         {{&k1, 35.0 / 384},
                                          {&k2, 0.0},
                                          {&k3, 500.0 / 1113},
                                          {&k4, 125.0 / 192},
                                          {&k5, -2187.0 / 6784},
                                          {&k6, 11.0 / 84}});
    const auto k7 = QV_TRY(f(t + h, y5));
    const std::vector<double> y4 = stage_state(y, h,
                                               {{&k1, 5179.0 / 57600},
                                                {&k2, 0.0},
                                                {&k3, 7571.0 / 16695},
                                                {&k4, 393.0 / 640},
                                                {&k5, -92097.0 / 339200},
                                                {&k6, 187.0 / 2100},
                                                {&k7, 1.0 / 40}});
    const double err = error_norm(y, y5, difference(y5, y4), o);
    return Attempt{std::move(y5), err};
}

// The third-order result y3 is propagated and the second-order y2 exists for the error estimate,
// which needs a fourth callback call at the end point. For a constant derivative of 1 both weight
// sets add up to 1, so the difference is zero up to rounding and the next step can grow fivefold.
Fallible<Attempt> bogacki_shampine(const Rhs& f, double t, const std::vector<double>& y, double h,
                                   const OdeOptions& o) {
    const auto k1 = QV_TRY(f(t, y));
    const auto k2 = QV_TRY(f(0.5 * h + t, stage_state(y, h, {{&k1, 0.5}})));
    const auto k3 = QV_TRY(f(0.75 * h + t, stage_state(y, h, {{&k2, 0.75}})));
    std::vector<double> y3 = stage_state(y, h, {{&k1, 2.0 / 9}, {&k2, 1.0 / 3}, {&k3, 4.0 / 9}});
    const auto k4 = QV_TRY(f(t + h, y3));
    const std::vector<double> y2 =
        stage_state(y, h, {{&k1, 7.0 / 24}, {&k2, 1.0 / 4}, {&k3, 1.0 / 3}, {&k4, 1.0 / 8}});
    const double err = error_norm(y, y3, difference(y3, y2), o);
    return Attempt{std::move(y3), err};
}

// Backward Euler: the largest magnitude, +inf when any element is not finite.
double max_norm(const std::vector<double>& v) {
    double n = 0.0;
    for (double x : v) {
        // Checked per element because a NaN would otherwise lose the comparison inside std::max
        // and vanish.
        if (!std::isfinite(x)) return INFINITY;
        n = std::max(n, std::abs(x));
    }
    return n;
}

// The limit grows with the state, and the + 1 keeps it above zero for a zero state. Norms of 1 and
// 3 give a limit of 4e-10.
bool newton_converged(const std::vector<double>& y_start, const std::vector<double>& z, const std::vector<double>& g) {
    return max_norm(g) <= (std::max(max_norm(y_start), max_norm(z)) + 1) * 1e-10;
}

// Keeps f next to the residual so that the Jacobian can take its differences from it without
// another callback call.
struct Residual {
    std::vector<double> g;
    std::vector<double> f;
};

// G = (z - y_start) - hs f(t_end, z).
Fallible<Residual> implicit_residual(const Rhs& rhs, const std::vector<double>& y_start, const std::vector<double>& z,
                                     double t_end, double hs) {
    Residual r;
    r.f = QV_TRY(rhs(t_end, z));
    r.g.resize(std::min({y_start.size(), z.size(), r.f.size()}));
    for (size_t i = 0; i < r.g.size(); ++i) r.g[i] = (z[i] - y_start[i]) - hs * r.f[i];
    return r;
}

// z = y_start + hs f(t_end, z) by damped Newton with a forward-difference Jacobian; nothing when the
// iteration finds no solution. Right-hand-side errors end the integration.
Fallible<std::optional<std::vector<double>>> solve_implicit_stage(const Rhs& rhs, const std::vector<double>& y_start,
                                                                  std::vector<double> z, double t_end, double hs) {
    using Solved = std::optional<std::vector<double>>;
    constexpr double kSqrtEps = 1.4901161193847656e-8;
    Residual res = QV_TRY(implicit_residual(rhs, y_start, z, t_end, hs));
    // The starting guess may already solve the equation; then no Jacobian is built.
    if (newton_converged(y_start, z, res.g)) return Solved(std::move(z));
    const size_t m = z.size();
    std::vector<double> jac(m * m);
    for (int iteration = 0; iteration < 8; ++iteration) {
        for (size_t c = 0; c < m; ++c) {
            // Scales the nudge with the element, so that it is neither lost in rounding for large
            // values nor zero for z = 0.
            const double delta = (std::abs(z[c]) + 1) * kSqrtEps;
            std::vector<double> zp = z;
            zp[c] = z[c] + delta;
            const std::vector<double> fp = QV_TRY(rhs(t_end, zp));
            // Fills column c of I - hs * df/dz, stored row by row. A scalar f with slope -2 and hs
            // = 0.1 gives 1 + 0.2 = 1.2. res.f must belong to the current z, which is why it is
            // replaced together with z below.
            for (size_t j = 0; j < m; ++j)
                jac[j * m + c] = (j == c ? 1.0 : 0.0) - ((fp[j] - res.f[j]) / delta) * hs;
        }
        std::vector<double> s(res.g.size());
        // The solve overwrites this negated residual with the Newton update.
        for (size_t i = 0; i < s.size(); ++i) s[i] = -res.g[i];
        auto lu = common::dense_linalg::lu_factor({jac.data(), m, m, m, 1});
        // A singular matrix is not an error for the caller: the empty result makes the step count
        // as failed, and the driver retries with a smaller h.
        if (!lu || lu->zero_pivot != 0 || s.size() != m) return Solved();
        if (!common::dense_linalg::lu_solve(*lu, s, 1)) return Solved();
        if (max_norm(s) == INFINITY) return Solved();
        const double r = max_norm(res.g);
        double lambda = 1.0;
        bool accepted = false;
        // Tries the full update and then halves it, down to 1/32, until the residual shrinks or is
        // small enough. If none of the six works, the stage has no solution.
        for (int trial = 0; trial < 6 && !accepted; ++trial) {
            std::vector<double> zt = z;
            bool finite = true;
            for (size_t i = 0; i < std::min(zt.size(), s.size()); ++i) {
                zt[i] = lambda * s[i] + z[i];
                finite = finite && std::isfinite(zt[i]);
            }
            // The callback is not asked about a state that has overflowed; the next, shorter trial
            // follows.
            if (finite) {
                Residual trial_res = QV_TRY(implicit_residual(rhs, y_start, zt, t_end, hs));
                if (max_norm(trial_res.g) < r || newton_converged(y_start, zt, trial_res.g)) {
                    z = std::move(zt);
                    res = std::move(trial_res);
                    accepted = true;
                    // Leaves before the halving below, so lambda still holds the accepted factor
                    // when the update is measured afterwards.
                    break;
                }
            }
            lambda /= 2;
        }
        if (!accepted) return Solved();
        double p = 0.0;
        for (double x : s) p = std::max(p, std::abs(x * lambda));
        // Two ways to finish: the residual is small, or the damped update just taken is negligible
        // against the state. The second ends iterations that rounding keeps from reducing the
        // residual further.
        if (newton_converged(y_start, z, res.g) || p <= (max_norm(z) + 1) * 1e-9) return Solved(std::move(z));
    }
    return Solved();
}

// One full backward-Euler step and two half steps; the two-half-step result is propagated.
Fallible<Attempt> backward_euler(const Rhs& f, double t, const std::vector<double>& y, double h, const OdeOptions& o) {
    const auto k1 = QV_TRY(f(t, y));
    // An infinite error lets the driver treat an unsolved stage as a rejected step. It then cuts h
    // to a fifth rather than ending the run.
    const Attempt failed{y, INFINITY};
    // The explicit Euler step with k1 is just the starting guess for Newton.
    const auto full = QV_TRY(solve_implicit_stage(f, y, stage_state(y, h, {{&k1, 1.0}}), t + h, h));
    if (!full) return failed;
    const double h2 = 0.5 * h, t_half = t + h2;
    const auto half = QV_TRY(solve_implicit_stage(f, y, stage_state(y, h2, {{&k1, 1.0}}), t_half, h2));
    if (!half) return failed;
    // The second half step starts from the first one's result, so its guess needs the slope there.
    const auto k_half = QV_TRY(f(t_half, *half));
    auto two = QV_TRY(solve_implicit_stage(f, *half, stage_state(*half, h2, {{&k_half, 1.0}}), t + h, h2));
    if (!two) return failed;
    // For y' = -y, y = 1 and h = 0.1, the full step gives 0.90909 and the half steps 0.90703. With
    // default tolerances the error is about 2.06, so the step is rejected and h drops to about
    // 0.063.
    const double err = error_norm(y, *two, difference(*two, *full), o);
    return Attempt{std::move(*two), err};
}

Fallible<Attempt> attempt_ode_step(OdeMethod method, const Rhs& f, double t, const std::vector<double>& y, double h,
                                   const OdeOptions& o) {
    switch (method) {
        case OdeMethod::DormandPrince: return dormand_prince(f, t, y, h, o);
        case OdeMethod::BogackiShampine: return bogacki_shampine(f, t, y, h, o);
        case OdeMethod::BackwardEuler: break;
    }
    return backward_euler(f, t, y, h, o);
}

// Repeats trial steps towards the current target point, adjusting h after each. A two-point tspan
// records the accepted steps; a longer one records the states on reaching its points. Callback
// errors end the run at once, whereas a large error estimate just leads to a retry.
Fallible<OdeSolution> integrate_ode(std::string_view name, const Rhs& f, const OdeProblem& p, const OdeOptions& o,
                                    OdeMethod method) {
    const double t0 = p.tspan.front(), tf = p.tspan.back();
    const double direction = t0 <= tf ? 1.0 : -1.0;
    OdeSolution sol;
    sol.times.push_back(t0);
    sol.states.push_back(p.y0);
    uint64_t accepted = 0;
    double t = t0;
    std::vector<double> y = p.y0;
    const double span = std::abs(tf - t0);
    // Without InitialStep the first try is a hundredth of the span, so a span of 10 starts at 0.1.
    // MaxStep then caps it.
    double h = direction * (o.initial_step ? std::abs(*o.initial_step) : std::max(0.01 * span, 1e-6));
    if (o.max_step) h = direction * std::min(std::abs(h), *o.max_step);
    // The floor is 1e-12 for spans up to 100 and grows with the span beyond that.
    const double h_min = std::max(1e-14 * std::max(span, 1.0), 1e-12);
    const bool interval = p.tspan.size() == 2;
    // The power of h with which the error estimate shrinks, used as a root when choosing the next
    // step.
    const double q = method == OdeMethod::DormandPrince ? 5.0 : method == OdeMethod::BogackiShampine ? 3.0 : 2.0;
    const auto limited = [&](double magnitude) { return o.max_step ? std::min(magnitude, *o.max_step) : magnitude; };
    size_t target = 1;
    for (;;) {
        // Measured along the direction of travel, so it is positive until the target is reached in
        // either direction; an overshoot from rounding counts as 0.
        const double remaining = std::max((p.tspan[target] - t) * direction, 0.0);
        if (!(remaining > 0)) {
            if (interval) return sol;
            sol.times.push_back(t);
            sol.states.push_back(y);
            if (++target == p.tspan.size()) return sol;
            continue;
        }
        // Sits after the arrival test, so a run that arrives with exactly max_steps accepted steps
        // succeeds. Rejected attempts do not count.
        if (accepted >= o.max_steps) return qv::fail(named(name, "exceeded maximum step count"));
        // Shortens the step to land on the target instead of passing it.
        h = direction * limited(std::min(std::abs(h), remaining));
        if (h_min > std::abs(h))
            return qv::fail(named(name, interval ? "step size underflow before reaching final time"
                                                 : "step size underflow before reaching requested tspan point"));
        Attempt step = QV_TRY(attempt_ode_step(method, f, t, y, h, o));
        // Shrinks or grows h with a 0.9 margin, limited to between a fifth and five times. An
        // error of 2 with q = 5 gives about 0.78, and an infinite error gives 0.2. An accepted
        // step can shrink h too: an error of 1 gives 0.9.
        const double factor =
            step.err <= 1e-12 ? 5.0 : std::min(5.0, std::max(0.2, 0.9 * std::pow(step.err, -1.0 / q)));
        const bool ok = step.err <= 1.0;
        // Time and state move together and just on acceptance, so a rejected step is retried from
        // the same point.
        if (ok) {
            t = t + h;
            y = std::move(step.y_new);
            if (interval) {
                sol.times.push_back(t);
                sol.states.push_back(y);
            }
            ++accepted;
        }
        h = direction * limited(std::abs(h) * factor);
        // Repeated rejections cannot loop forever, because h shrinks each time until this floor
        // ends the run.
        if (!ok && h_min > std::abs(h)) return qv::fail(named(name, "step size underflow during error control"));
    }
}

Fallible<Value> assemble_ode_outputs(std::string_view name, OdeSolution sol) {
    const size_t n = sol.times.size(), m = sol.states.front().size();
    std::vector<double> ydata(n * m);
    for (size_t i = 0; i < n; ++i) {
        if (sol.states[i].size() != m) return qv::fail(named(name, "internal solver produced inconsistent row lengths"));
        // Column-major layout with one row per time and one column per state element. With 3
        // times, element 1 at time 2 lands at 1 * 3 + 2 = 5.
        for (size_t j = 0; j < m; ++j) ydata[j * n + i] = sol.states[i][j];
    }
    auto yt = make_tensor_2d(std::move(ydata), n, m);
    if (!yt) return qv::fail(named(name, yt.error()));
    Value y(std::move(yt).value());
    const OutputCount count = requested_output_count();
    if (!count) return y;
    if (*count == 0) return Value(OutputList{});
    // A single requested output is the state matrix, not the times; the times come first once two
    // or more are requested.
    if (*count == 1) return Value(OutputList{{std::move(y)}});
    auto tt = make_tensor_2d(std::move(sol.times), n, 1);
    if (!tt) return qv::fail(named(name, tt.error()));
    auto list = common::make_output_list(*count, {Value(std::move(tt).value()), std::move(y)});
    if (!list) return qv::fail(named(name, list.error()));
    return std::move(list).value();
}

}  // namespace

BuiltinResult run_ode_builtin(const BuiltinErrors& errors, OdeMethod method, BuiltinArgs args) {
    const std::string_view name = errors.builtin();
    // Adds an identifier to errors that lack one. An error that has one, such as one raised by the
    // callback, passes unchanged. A message that starts with the builtin's name keeps its text,
    // because building it from the table row would repeat the prefix.
    const auto label = [&](RuntimeError err, OdeErrorRow row) {
        if (err.identifier) return err;
        const std::string prefix = std::string(name) + ":";
        if (err.message.starts_with(prefix)) return errors.message(std::move(err.message), errors.rows()[row].identifier);
        return errors.row(row, std::move(err.message));
    };
    if (args.size() < 3)
        return qv::fail(new_runtime_error("expected at least 3 args, got " + std::to_string(args.size())));
    if (args.size() > 4) return qv::fail(errors.row(kOdeInvalidArgument, "too many input arguments"));
    const StructValue* s = nullptr;
    if (args.size() == 4) {
        s = args[3].get_if<StructValue>();
        if (!s)
            return qv::fail(label(named(name, "options must be a struct, got " + args[3].fmt_debug()), kOdeInvalidArgument));
    }
    // Options come before the span and state, so a call wrong in both reports the option.
    auto options = parse_ode_options(name, s);
    if (!options) return qv::fail(label(std::move(options).error(), kOdeInvalidArgument));
    auto problem = prepare_ode_problem(name, std::move(args[1]), std::move(args[2]));
    if (!problem) return qv::fail(label(std::move(problem).error(), kOdeInvalidInput));
    // Refers to args[0] and the problem in place. The calls above move from args[1] and args[2]
    // and leave the callback where it is.
    const Rhs rhs{name, args[0], *problem};
    auto solution = integrate_ode(name, rhs, *problem, *options, method);
    if (!solution) return qv::fail(label(std::move(solution).error(), kOdeInvalidInput));
    auto out = assemble_ode_outputs(name, std::move(solution).value());
    if (!out) return qv::fail(label(std::move(out).error(), kOdeInternal));
    return std::move(out).value();
}

}  // namespace marvex_runtime::builtins::math::ode
