// fsolve: a solution of F(x) = 0 for a real vector x by Levenberg-Marquardt on a forward-difference
// Jacobian; the residual may have more or fewer values than x.
#include <cmath>

#include "marvex/marvex-gather/gather.hpp"
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/common/dense_linalg.hpp"
#include "marvex/marvex-runtime/builtins/math/optim/common.hpp"

namespace marvex_runtime::builtins::math::optim::fsolve {

namespace {

constexpr std::string_view kName = "fsolve";

constexpr ParamDoc kInputs[] = {
    {.name = "fun", .description = "System residual callback."},
    {.name = "x0", .description = "Initial guess scalar/vector."},
    {.name = "options", .description = "Options struct from optimset.", .optional = true},
};
constexpr ParamDoc kOutputs[] = {{.name = "x", .description = "Approximate solution vector/scalar."}};
constexpr SignatureForm kForms[] = {
    {.form = "x = fsolve(fun, x0)", .inputs = std::span(kInputs, 2), .outputs = kOutputs},
    {.form = "x = fsolve(fun, x0, options)", .inputs = kInputs, .outputs = kOutputs},
};
// The enumerators index kRows, so their order must match the order of the rows below.
enum Row { kInvalidArgument, kInvalidInput };
constexpr ErrorRow kRows[] = {
    {"MX.FSOLVE.INVALID_ARGUMENT", "Argument grammar/options configuration is invalid.", "fsolve: invalid argument",
     "Marvex:fsolve:InvalidArgument"},
    {"MX.FSOLVE.INVALID_INPUT", "Initial guess/callback/iteration semantics are invalid.", "fsolve: invalid input",
     "Marvex:fsolve:InvalidInput"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "nonlinear-solve"},
    .name = kName,
    .notes = "Host finite-difference Levenberg-Marquardt solver. Callback computations may use GPU-aware builtins.",
};
constexpr FusionSpec kFusionSpec{
    .kind = 2,
    .name = kName,
    .notes = "Nonlinear solving repeatedly invokes user code and terminates fusion planning.",
};

// Text that already starts with "fsolve:" is kept whole and only gains the row's identifier. Other
// text gets the row's message in front, so "too many input arguments" becomes "fsolve: invalid
// argument: too many input arguments".
RuntimeError fsolve_error(Row row, std::string text) {
    if (text.starts_with("fsolve:")) return kErrors.message(std::move(text), kRows[row].identifier);
    return kErrors.row(row, std::move(text));
}

// An error that carries an identifier passes through unchanged, so a callback's own identified
// error reaches the caller as raised. One without an identifier is rebuilt from its message under
// the given row.
RuntimeError with_fsolve_identifier(RuntimeError err, Row row) {
    if (err.identifier) return err;
    return fsolve_error(row, err.message);
}

struct FsolveOptions {
    double tol_x = 1e-6;
    double tol_fun = 1e-6;
    uint64_t max_iter = 400;
    uint64_t max_fun_evals = 40000;
};

Fallible<FsolveOptions> read_options(const StructValue* s) {
    // Display is checked but not stored: solve prints nothing whichever accepted value is given.
    const std::string display = QV_TRY(read_display_option(s));
    if (display != "off" && display != "none" && display != "iter" && display != "final")
        return qv::fail(fsolve_error(kInvalidArgument, "option Display must be 'off', 'none', 'final', or 'iter'"));
    FsolveOptions o;
    o.tol_x = QV_TRY(read_f64_option(kName, s, "TolX", 1e-6));
    o.tol_fun = QV_TRY(read_f64_option(kName, s, "TolFun", 1e-6));
    if (o.tol_x <= 0 || o.tol_fun <= 0)
        return qv::fail(fsolve_error(kInvalidArgument, "options TolX and TolFun must be positive"));
    // A MaxIter of 0 is raised to 1, so the loop in solve runs at least once if the guess is not
    // already a solution.
    o.max_iter = std::max<uint64_t>(1, QV_TRY(read_count_option(kName, s, "MaxIter", 400)));
    // The default evaluation budget follows MaxIter, so MaxIter 50 gives 5000. Above UINT64_MAX /
    // 100 the product would wrap to a small number, so it saturates instead.
    const uint64_t evals = o.max_iter > UINT64_MAX / 100 ? UINT64_MAX : 100 * o.max_iter;
    o.max_fun_evals = std::max<uint64_t>(1, QV_TRY(read_count_option(kName, s, "MaxFunEvals", evals)));
    return o;
}

// The guess flattened to a vector for the solver, along with what point_value needs to turn any
// iterate back into the form the user passed.
struct InitialGuess {
    std::vector<double> values;
    Shape shape{1, 1};
    // True for a plain number, false for any array, even a 1x1 one. It decides whether the
    // callback and the caller receive a number or a tensor.
    bool scalar = true;
};

// Gathers the guess first, then converts it to doubles. Empty arrays are refused here, so solve
// can rely on at least one unknown.
Fallible<InitialGuess> read_guess(const Value& x0) {
    const Value v = QV_TRY(gather_if_needed(x0));
    InitialGuess g;
    const auto empty = [] { return qv::fail(fsolve_error(kInvalidInput, "fsolve: initial guess cannot be empty")); };
    switch (v.kind()) {
        case Value::Kind::Int: g.values = {static_cast<double>(v.as<IntValue>().to_i64())}; break;
        case Value::Kind::Num: g.values = {QV_TRY(ensure_finite(kName, v.as<double>()))}; break;
        case Value::Kind::Bool: g.values = {v.as<bool>() ? 1.0 : 0.0}; break;
        case Value::Kind::LogicalArray:
            if (v.as<LogicalArray>().data.size() == 0) return empty();
            for (uint8_t b : v.as<LogicalArray>().data) g.values.push_back(b ? 1.0 : 0.0);
            g.shape = v.as<LogicalArray>().shape;
            g.scalar = false;
            break;
        case Value::Kind::Tensor: {
            const auto& data = v.as<Tensor>().data;
            if (data.size() == 0) return empty();
            // Every element must be finite, since a NaN or Inf in the guess would carry over into
            // each finite difference.
            g.values = QV_TRY(ensure_all_finite(kName, std::vector<double>(data.begin(), data.end())));
            g.shape = v.as<Tensor>().shape;
            g.scalar = false;
            break;
        }
        default: return qv::fail(fsolve_error(kInvalidInput, "fsolve: initial guess must be real numeric, got " + v.fmt_debug()));
    }
    return g;
}

// Used both for callback arguments and for the final result, so the answer comes back in the same
// form and shape as the guess.
Fallible<Value> point_value(const InitialGuess& g, const std::vector<double>& x) {
    if (g.scalar) return Value(x[0]);
    auto t = make_tensor(x, g.shape);
    if (!t) return qv::fail(fsolve_error(kInvalidInput, t.error()));
    return Value(std::move(t).value());
}

// Calls the user function at x and flattens what it returns. It does not count the call; solve
// does that after each use.
Fallible<std::vector<double>> evaluate_residual(const Value& f, const std::vector<double>& x, const InitialGuess& g) {
    std::vector<Value> args;
    args.push_back(QV_TRY(point_value(g, x)));
    Value out = QV_TRY(call_optim_function(f, std::move(args)));
    std::vector<double> r = QV_TRY(value_to_real_vector(kName, std::move(out)));
    // An empty residual would have norm 0 and make the guess look like a solution.
    if (r.empty()) return qv::fail(fsolve_error(kInvalidInput, "function value must not be empty"));
    return r;
}

// Largest absolute value, so {3, -5} gives 5. NaN entries are skipped, and an empty vector gives
// 0.
double inf_norm(const std::vector<double>& v) {
    double n = 0.0;
    for (double x : v)
        if (!std::isnan(x)) n = std::max(n, std::abs(x));
    return n;
}

double two_norm(const std::vector<double>& v) {
    double s = 0.0;
    for (double x : v) s += x * x;
    return std::sqrt(s);
}

// Each iteration builds a Jacobian J at x and solves (J'J + lambda I) delta = -J'r for a step. A
// step that lowers the residual norm is accepted; otherwise lambda grows, which shortens the step
// and turns it towards steepest descent. Throughout, r is the residual at the current x, so the
// two must be replaced together.
Fallible<std::vector<double>> solve(const Value& f, const InitialGuess& g, const FsolveOptions& o) {
    const auto fail = [](const char* text) { return qv::fail(fsolve_error(kInvalidInput, text)); };
    std::vector<double> x = g.values;
    std::vector<double> r = QV_TRY(evaluate_residual(f, x, g));
    uint64_t evaluations = 1;
    double lambda = 0.001;
    // This comes before any budget check, so a guess that already satisfies TolFun succeeds after
    // a single call, even with MaxFunEvals 1.
    if (o.tol_fun >= inf_norm(r)) return x;
    // Square root of the double machine epsilon, the usual relative step for forward differences:
    // it balances truncation against rounding error.
    constexpr double kSqrtEps = 1.4901161193847656e-8;
    const size_t n = x.size();
    for (uint64_t iteration = 0; iteration < o.max_iter; ++iteration) {
        if (evaluations >= o.max_fun_evals) return fail("exceeded maximum function evaluations");
        // Read again in each iteration because an accepted trial replaces r.
        const size_t m = r.size();
        std::vector<double> jac(m * n);  // column-major m x n
        for (size_t j = 0; j < n; ++j) {
            if (evaluations >= o.max_fun_evals) return fail("exceeded maximum function evaluations");
            // The step grows with the size of x[j], and the added 1 keeps it nonzero at x[j] = 0.
            // For x[j] = 3 it is about 5.96e-8.
            const double h = (std::abs(x[j]) + 1) * kSqrtEps;
            std::vector<double> xp = x;
            xp[j] += h;
            const std::vector<double> rp = QV_TRY(evaluate_residual(f, xp, g));
            ++evaluations;
            // Column j needs one entry for each entry of r; another length would break the
            // subtraction and the m x n layout.
            if (rp.size() != m) return fail("function output size changed during finite differencing");
            for (size_t i = 0; i < m; ++i) jac[j * m + i] = (rp[i] - r[i]) / h;
        }
        // J'r, the gradient of half the squared residual norm.
        std::vector<double> grad(n, 0.0);
        for (size_t j = 0; j < n; ++j)
            for (size_t i = 0; i < m; ++i) grad[j] += jac[j * m + i] * r[i];
        // J'J is n x n whatever m is, which lets the residual have more or fewer values than x.
        std::vector<double> normal(n * n, 0.0);
        for (size_t a = 0; a < n; ++a)
            for (size_t b = 0; b < n; ++b)
                for (size_t i = 0; i < m; ++i) normal[b * n + a] += jac[a * m + i] * jac[b * m + i];
        // One Jacobian serves up to eight attempts, and failed factorizations count too. Starting
        // from lambda 0.001, eight failures raise it to 1e5 before the solve gives up.
        for (int attempt = 0;; ++attempt) {
            if (attempt == 8) return fail("iteration stalled before convergence");
            // Damping goes onto a fresh copy, so a retry does not add the new lambda on top of the
            // old one.
            std::vector<double> a = normal;
            for (size_t d = 0; d < n; ++d) a[d * n + d] += lambda;
            auto lu = common::dense_linalg::lu_factor(common::dense_linalg::column_major(a.data(), n, n));
            std::vector<double> delta(n);
            for (size_t j = 0; j < n; ++j) delta[j] = -grad[j];
            // delta enters lu_solve as the right-hand side and leaves as the step. A singular or
            // failed system costs no callback call, just more damping.
            if (!lu || lu->zero_pivot != 0 || !common::dense_linalg::lu_solve(*lu, delta, 1)) {
                lambda *= 10;
                continue;
            }
            std::vector<double> trial(n);
            for (size_t j = 0; j < n; ++j) trial[j] = x[j] + delta[j];
            std::vector<double> r_trial = QV_TRY(evaluate_residual(f, trial, g));
            ++evaluations;
            // The decrease must be strict, so a step that changes nothing is rejected. A NaN norm
            // compares false and is rejected too.
            if (two_norm(r) > two_norm(r_trial)) {
                // Both are taken before x is replaced, because the step is judged against the
                // point it started from.
                const double step = inf_norm(delta), scale = 1 + inf_norm(x);
                x = std::move(trial);
                r = std::move(r_trial);
                // Success relaxes the damping, for example from 0.001 to 0.0003, moving closer to
                // Gauss-Newton. The floor keeps lambda positive, so that multiplying by 10 can
                // raise it again.
                lambda = std::max(0.3 * lambda, 1e-12);
                // Either test ends the solve: a short enough step returns x even when the residual
                // is still above TolFun.
                if (o.tol_fun >= inf_norm(r) || step <= o.tol_x * scale) return x;
                break;
            }
            lambda *= 10;
            if (evaluations >= o.max_fun_evals) return fail("exceeded maximum function evaluations");
        }
    }
    return fail("exceeded maximum iterations");
}

BuiltinResult fsolve_builtin(BuiltinArgs args) {
    if (args.size() < 2) return qv::fail(new_runtime_error("expected at least 2 args, got " + std::to_string(args.size())));
    if (args.size() > 3) return qv::fail(fsolve_error(kInvalidArgument, "too many input arguments"));
    const StructValue* s = nullptr;
    if (args.size() == 3) {
        s = args[2].get_if<StructValue>();
        if (!s) return qv::fail(fsolve_error(kInvalidArgument, "options must be a struct, got " + args[2].fmt_debug()));
    }
    // Options are read before the guess, so when both are bad the options error is the one
    // reported.
    auto options = read_options(s);
    if (!options) return qv::fail(with_fsolve_identifier(std::move(options).error(), kInvalidArgument));
    auto guess = read_guess(args[1]);
    if (!guess) return qv::fail(with_fsolve_identifier(std::move(guess).error(), kInvalidInput));
    auto x = solve(args[0], *guess, *options);
    if (!x) return qv::fail(with_fsolve_identifier(std::move(x).error(), kInvalidInput));
    auto out = point_value(*guess, *x);
    if (!out) return qv::fail(with_fsolve_identifier(std::move(out).error(), kInvalidInput));
    return std::move(out).value();
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Solve nonlinear equation systems.",
    .category = "math/optim",
    .keywords = "fsolve,nonlinear solve,root finding,levenberg-marquardt,jacobian",
    .param_types = {Type::Any{}, Type::Any{}, Type::Any{}},
    .implementation = fsolve_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::math::optim::fsolve
