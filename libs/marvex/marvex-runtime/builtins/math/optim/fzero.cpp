// fzero: a zero of a real function of one variable, from a starting point (searching outward for a
// sign change) or from a two-element bracket, narrowed by Brent's method.
#include <cmath>

#include "marvex/marvex-gather/gather.hpp"
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/math/optim/brent.hpp"

namespace marvex_runtime::builtins::math::optim::fzero {

namespace {

constexpr std::string_view kName = "fzero";

constexpr ParamDoc kInputs[] = {
    {.name = "fun", .description = "Scalar-valued callback."},
    {.name = "x0", .description = "Initial point or two-element bracket."},
    {.name = "options", .description = "Options struct from optimset.", .optional = true},
};
constexpr ParamDoc kOutputs[] = {{.name = "x", .description = "Estimated root location."}};
constexpr SignatureForm kForms[] = {
    {.form = "x = fzero(fun, x0)", .inputs = std::span(kInputs, 2), .outputs = kOutputs},
    {.form = "x = fzero(fun, x0, options)", .inputs = kInputs, .outputs = kOutputs},
};
// The enumerators index kRows, so their order must match the order of the rows below.
enum Row { kInvalidArgument, kInvalidInput };
constexpr ErrorRow kRows[] = {
    {"MX.FZERO.INVALID_ARGUMENT", "Argument grammar/options struct are invalid.", "fzero: invalid argument",
     "Marvex:fzero:InvalidArgument"},
    {"MX.FZERO.INVALID_INPUT", "Callback/bracket/initial-point semantics are invalid.", "fzero: invalid input",
     "Marvex:fzero:InvalidInput"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "scalar-root-find"},
    .name = kName,
    .notes = "Host iterative solver. Callback values may use GPU-aware builtins, but the root search runs on the CPU.",
};
constexpr FusionSpec kFusionSpec{
    .kind = 2,
    .name = kName,
    .notes = "Root finding repeatedly invokes user code and terminates fusion planning.",
};

// The text unchanged when it already names fzero, else the row's message, ": " and the text.
RuntimeError fzero_error(Row row, std::string text) {
    if (text.starts_with("fzero:")) return kErrors.message(std::move(text), kRows[row].identifier);
    return kErrors.row(row, std::move(text));
}

// Errors with an identifier (the callback's own) pass unchanged.
RuntimeError with_fzero_identifier(RuntimeError err, Row row) {
    if (err.identifier) return err;
    return fzero_error(row, err.message);
}

// The same limits govern both the bracket search and brent_root, so the two phases draw on one
// evaluation budget.
struct FzeroOptions {
    RootLimits limits;
};

// Errors made here carry no identifier; fzero_builtin adds the invalid-argument one. A bad TolX is
// thus reported as "fzero: invalid argument: option TolX must be positive".
Fallible<FzeroOptions> read_options(const StructValue* options) {
    const std::string display = QV_TRY(read_display_option(options));
    if (display != "off" && display != "none" && display != "final" && display != "iter")
        return qv::fail(new_runtime_error("option Display must be 'off', 'none', 'final', or 'iter'"));
    FzeroOptions out;
    out.limits.tol_x = QV_TRY(read_f64_option(kName, options, "TolX", 1e-6));
    if (out.limits.tol_x <= 0.0) return qv::fail(new_runtime_error("option TolX must be positive"));
    // Zero is raised to 1 for both counts. Unlike in fsolve, the default for MaxFunEvals does not
    // depend on MaxIter.
    out.limits.max_iter = std::max<uint64_t>(1, QV_TRY(read_count_option(kName, options, "MaxIter", 400)));
    out.limits.max_fun_evals = std::max<uint64_t>(1, QV_TRY(read_count_option(kName, options, "MaxFunEvals", 500)));
    return out;
}

// Tries points on both sides of x0 at a growing distance until the function changes sign or is
// exactly zero. The returned bracket carries the number of calls made so far, so that brent_root
// can continue the count.
Fallible<RootBracket> find_sign_change_bracket(const Value& f, double x0, const RootLimits& limits) {
    if (!std::isfinite(x0)) return qv::fail(new_runtime_error("initial point must be finite"));
    const double f0 = QV_TRY(evaluate_scalar_function(kName, f, x0));
    uint64_t evaluations = 1;
    // An exact zero is reported as a bracket of zero width whose two values are 0.
    if (f0 == 0.0) return RootBracket{x0, x0, 0.0, 0.0, evaluations};
    // The first distance is 1% of |x0| but at least 0.01, so x0 = 100 starts with 1 and x0 = 0
    // still moves.
    double d = std::max(0.01 * std::abs(x0), 0.01);
    for (;;) {
        // A round costs two calls, so the budget is checked for both in advance. With the default
        // of 500, the call at x0 and 249 rounds use 499, and the next round is refused.
        if (evaluations + 2 > limits.max_fun_evals)
            return qv::fail(new_runtime_error("could not find a sign-changing bracket around the initial point"));
        const double a = x0 - d, b = x0 + d;
        const double fa = QV_TRY(evaluate_scalar_function(kName, f, a));
        const double fb = QV_TRY(evaluate_scalar_function(kName, f, b));
        evaluations += 2;
        // Tested before the sign comparisons because signbit also reports a sign for zero, which
        // would make a root at a look like an ordinary end point.
        if (fa == 0.0) return RootBracket{a, a, 0.0, 0.0, evaluations};
        // x0 serves as the other end, so the bracket is half as wide as [a, b]. The left side is
        // tried first and wins if both sides change sign.
        if (std::signbit(fa) != std::signbit(f0)) return RootBracket{a, x0, fa, f0, evaluations};
        if (std::signbit(f0) != std::signbit(fb)) return RootBracket{x0, b, f0, fb, evaluations};
        // Reached when the zero at b has the same sign bit as f0, for example f0 = 4 and fb =
        // +0.0. With f0 = -4 the line above has already returned [x0, b].
        if (fb == 0.0) return RootBracket{a, b, fa, fb, evaluations};
        // Distances are measured from x0 each time, so from 0.01 they run 0.01, 0.016, 0.0256 and
        // so on.
        d *= 1.6;
    }
}

// Turns the second argument into a bracket, either by searching around a single point or by
// checking the two given ends, and passes it to brent_root.
Fallible<double> solve(const Value& f, const Value& start, const RootLimits& limits) {
    const Value x0 = QV_TRY(gather_if_needed(start));
    double a = 0.0, b = 0.0;
    bool bracket = false;
    switch (x0.kind()) {
        case Value::Kind::Int: a = static_cast<double>(x0.as<IntValue>().to_i64()); break;
        case Value::Kind::Num: a = x0.as<double>(); break;
        case Value::Kind::Bool: a = x0.as<bool>() ? 1.0 : 0.0; break;
        case Value::Kind::Tensor:
            // One element is a starting point, just like a plain number; two are a bracket.
            if (const auto& data = x0.as<Tensor>().data; data.size() == 1 || data.size() == 2) {
                a = data[0];
                bracket = data.size() == 2;
                if (bracket) b = data[1];
                break;
            }
            // Tensors of other sizes, including empty ones, share the error for unsupported kinds.
            [[fallthrough]];
        default:
            return qv::fail(
                new_runtime_error("initial point must be a scalar or two-element bracket, got " + x0.fmt_debug()));
    }
    if (!bracket) {
        const RootBracket found = QV_TRY(find_sign_change_bracket(f, a, limits));
        return brent_root(kName, f, found, limits);
    }
    // The ends may come in either order, so [3 1] is accepted; only equal or non-finite ends are
    // refused.
    if (!std::isfinite(a) || !std::isfinite(b) || a == b)
        return qv::fail(new_runtime_error("bracket endpoints must be finite and distinct"));
    const double fa = QV_TRY(evaluate_scalar_function(kName, f, a));
    // A root at a ends the solve before the function is called at b.
    if (fa == 0.0) return a;
    const double fb = QV_TRY(evaluate_scalar_function(kName, f, b));
    // A zero at b must be let through explicitly: with fa = 3 and fb = +0.0 the sign bits agree
    // although b is a root.
    if (fb != 0.0 && std::signbit(fa) == std::signbit(fb))
        return qv::fail(new_runtime_error("function values at bracket endpoints must differ in sign"));
    // The 2 accounts for the calls that produced fa and fb, so they count against MaxFunEvals.
    return brent_root(kName, f, RootBracket{a, b, fa, fb, 2}, limits);
}

// Checks the argument count, then the options, then the start point, so the function is not called
// until the options are known to be valid.
BuiltinResult fzero_builtin(BuiltinArgs args) {
    if (args.size() < 2) return qv::fail(new_runtime_error("expected at least 2 args, got " + std::to_string(args.size())));
    if (args.size() > 3) return qv::fail(fzero_error(kInvalidArgument, "too many input arguments"));
    const StructValue* options = nullptr;
    if (args.size() == 3) {
        // With two arguments the pointer stays null, and read_options is called with that null.
        options = args[2].get_if<StructValue>();
        if (!options) return qv::fail(fzero_error(kInvalidArgument, "options must be a struct, got " + args[2].fmt_debug()));
    }
    auto read = read_options(options);
    if (!read) return qv::fail(with_fzero_identifier(std::move(read).error(), kInvalidArgument));
    auto x = solve(args[0], args[1], read->limits);
    // Errors without an identifier that arise while solving, such as a bracket with no sign
    // change, are filed under invalid input.
    if (!x) return qv::fail(with_fzero_identifier(std::move(x).error(), kInvalidInput));
    return Value(*x);
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Find scalar function zeros with bracketed root-finding.",
    .category = "math/optim",
    .keywords = "fzero,root finding,zero,brent,optimization",
    .param_types = {Type::Any{}, Type::Any{}, Type::Any{}},
    .implementation = fzero_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::math::optim::fzero
