// fminbnd: a local minimum of a real function of one variable on a closed interval, by Brent's
// golden-section search with parabolic interpolation, with an optional iteration table.
#include <cmath>
#include <cstdio>

#include "marvex/marvex-gather/gather.hpp"
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/common/deal.hpp"
#include "marvex/marvex-runtime/builtins/math/optim/brent.hpp"
#include "marvex/marvex-runtime/console.hpp"
#include "marvex/marvex-runtime/output_count.hpp"

namespace marvex_runtime::builtins::math::optim::fminbnd {

namespace {

// Checks the arguments of fminbnd, has brent_minimize do the search and packs the result into as
// many outputs as were requested. Control runs through fminbnd_builtin: options first, then the
// two bounds, then a separate exit for reversed bounds, then the search, the closing console line
// and the outputs. Errors without an identifier gain one from kRows on the way out. During an
// iteration display the solver calls back into IterationDisplay, whose header flag is the only
// state kept between steps. The registration at the end ties the function and its tables to the
// builtin's name.
constexpr std::string_view kName = "fminbnd";

constexpr ParamDoc kInputs[] = {
    {.name = "fun", .description = "Scalar objective callback."},
    {.name = "x1", .description = "Lower bound."},
    {.name = "x2", .description = "Upper bound."},
    {.name = "options", .description = "Options struct from optimset.", .optional = true},
};
constexpr ParamDoc kOutputs[] = {
    {.name = "x", .description = "Estimated minimizer location."},
    {.name = "fval", .description = "Objective value at x."},
    {.name = "exitflag", .description = "Convergence status code."},
    {.name = "output", .description = "Iteration/function-count metadata struct."},
};
// The first three inputs, leaving out options. This and the output spans in kForms are prefixes,
// so the order of both parameter tables is part of the signatures.
constexpr std::span<const ParamDoc> kBounds(kInputs, 3);
constexpr SignatureForm kForms[] = {
    {.form = "x = fminbnd(fun, x1, x2)", .inputs = kBounds, .outputs = std::span(kOutputs, 1)},
    {.form = "x = fminbnd(fun, x1, x2, options)", .inputs = kInputs, .outputs = std::span(kOutputs, 1)},
    {.form = "[x, fval] = fminbnd(fun, x1, x2)", .inputs = kBounds, .outputs = std::span(kOutputs, 2)},
    {.form = "[x, fval] = fminbnd(fun, x1, x2, options)", .inputs = kInputs, .outputs = std::span(kOutputs, 2)},
    {.form = "[x, fval, exitflag] = fminbnd(fun, x1, x2)", .inputs = kBounds, .outputs = std::span(kOutputs, 3)},
    {.form = "[x, fval, exitflag] = fminbnd(fun, x1, x2, options)", .inputs = kInputs,
     .outputs = std::span(kOutputs, 3)},
    {.form = "[x, fval, exitflag, output] = fminbnd(fun, x1, x2)", .inputs = kBounds, .outputs = kOutputs},
    {.form = "[x, fval, exitflag, output] = fminbnd(fun, x1, x2, options)", .inputs = kInputs, .outputs = kOutputs},
};
// Used as an index into kRows, so the two must keep the same order.
enum Row { kInvalidArgument, kInvalidInput };
constexpr ErrorRow kRows[] = {
    {"MX.FMINBND.INVALID_ARGUMENT", "Argument grammar/options parsing is invalid.", "fminbnd: invalid argument",
     "Marvex:fminbnd:InvalidArgument"},
    {"MX.FMINBND.INVALID_INPUT", "Bounds/callback/input scalar semantics are invalid.", "fminbnd: invalid input",
     "Marvex:fminbnd:InvalidInput"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows, .multi_output = true};
constexpr BuiltinErrors kErrors{kName, kRows};

constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "bounded-scalar-min"},
    .name = kName,
    .notes = "Host iterative solver. Callback computations may use GPU-aware builtins, but the minimization loop runs "
             "on the CPU.",
};
constexpr FusionSpec kFusionSpec{
    .kind = 2,
    .name = kName,
    .notes = "Bounded scalar minimization repeatedly invokes user code and terminates fusion planning.",
};

// Returned to users in the output struct, so a change of wording is visible to their code.
constexpr std::string_view kAlgorithm = "golden section search, parabolic interpolation";

// Text that already starts with "fminbnd:" keeps its wording and gains only the row's identifier;
// other text goes through the row. So "fminbnd: function value must be finite" stays as it is,
// while "plain failure" becomes "fminbnd: invalid input: plain failure".
RuntimeError fminbnd_error(Row row, std::string text) {
    if (text.starts_with("fminbnd:")) return kErrors.message(std::move(text), kRows[row].identifier);
    return kErrors.row(row, std::move(text));
}

// An error that already has an identifier, such as one raised with its own inside the callback,
// passes unchanged, so that user code can still recognise it.
RuntimeError with_fminbnd_identifier(RuntimeError err, Row row) {
    if (err.identifier) return err;
    return fminbnd_error(row, err.message);
}

// Iter prints the table and a closing line, Final the closing line alone, and Notify the closing
// line only when a limit stopped the search. Reversed bounds are announced at each level but Off.
enum class DisplayLevel { Off, Iter, Notify, Final };

struct FminbndOptions {
    // These replace the defaults of RootLimits: the tolerance is looser (1e-4 against 1e-6) and
    // 500 iterations are allowed instead of 400.
    RootLimits limits{.tol_x = 1e-4, .max_iter = 500, .max_fun_evals = 500};
    DisplayLevel display = DisplayLevel::Notify;
};

// Nothing is returned for a value that is not one real number. NaN and infinities do pass, so that
// callers can report them with a message of their own.
std::optional<double> real_scalar(const Value& v) {
    switch (v.kind()) {
        case Value::Kind::Int: return static_cast<double>(v.as<IntValue>().to_i64());
        case Value::Kind::Num: return v.as<double>();
        case Value::Kind::Bool: return v.as<bool>() ? 1.0 : 0.0;
        case Value::Kind::LogicalArray:
            // A 1x1 array counts as a scalar; an empty or longer one does not.
            if (v.as<LogicalArray>().data.size() != 1) return std::nullopt;
            return v.as<LogicalArray>().data[0] ? 1.0 : 0.0;
        case Value::Kind::Tensor:
            if (v.as<Tensor>().data.size() != 1) return std::nullopt;
            return v.as<Tensor>().data[0];
        default: return std::nullopt;
    }
}

Fallible<double> option_real_scalar(std::string_view option, const Value& v) {
    const auto x = real_scalar(v);
    if (!x)
        return qv::fail(fminbnd_error(kInvalidArgument, "option " + std::string(option) + " must be a real scalar, got " +
                                                            v.fmt_debug()));
    if (!std::isfinite(*x))
        return qv::fail(fminbnd_error(kInvalidArgument, "option " + std::string(option) + " must be finite"));
    return *x;
}

// Reads a limit of at least 1, so a search is always allowed its initial evaluation.
Fallible<uint64_t> option_positive_count(std::string_view option, const Value& v) {
    const double x = QV_TRY(option_real_scalar(option, v));
    // This test comes first and decides the message: 0.5 fails here as not positive, while 2.5
    // passes and fails below as not an integer.
    if (x < 1)
        return qv::fail(fminbnd_error(kInvalidArgument, "option " + std::string(option) + " must be a positive integer"));
    if (x != std::floor(x))
        return qv::fail(fminbnd_error(kInvalidArgument, "option " + std::string(option) + " must be an integer scalar"));
    // Huge values are capped and not refused: 1e30 becomes the largest uint64_t, in effect no
    // limit. Casting it directly would be undefined.
    return x >= 18446744073709551616.0 ? std::numeric_limits<uint64_t>::max() : static_cast<uint64_t>(x);
}

// Starts from the defaults and overwrites only what the struct sets; fields with other names are
// ignored. The first bad option in the order Display, TolX, MaxIter, MaxFunEvals decides the
// error.
Fallible<FminbndOptions> read_options(const StructValue* s) {
    FminbndOptions out;
    if (!s) return out;
    if (const Value* v = find_option_field(*s, "Display")) {
        std::string text;
        if (const auto* str = v->get_if<std::string>()) text = *str;
        else if (const auto* a = v->get_if<StringArray>(); a && a->data.size() == 1) text = a->data[0];
        else if (const auto* c = v->get_if<CharArray>(); c && c->rows == 1) text = c->row_text(0);
        else return qv::fail(fminbnd_error(kInvalidArgument, "option Display must be a string, got " + v->fmt_debug()));
        // The error below quotes this lower-cased text, so 'Verbose' is reported as 'verbose'.
        text = ascii_lower(text);
        if (text == "off" || text == "none") out.display = DisplayLevel::Off;
        else if (text == "iter") out.display = DisplayLevel::Iter;
        else if (text == "notify") out.display = DisplayLevel::Notify;
        else if (text == "final") out.display = DisplayLevel::Final;
        else
            return qv::fail(fminbnd_error(
                kInvalidArgument, "option Display must be 'off', 'iter', 'notify', or 'final', got '" + text + "'"));
    }
    if (const Value* v = find_option_field(*s, "TolX")) {
        out.limits.tol_x = QV_TRY(option_real_scalar("TolX", *v));
        // Only zero and negative values are refused. A tolerance wider than the interval is valid
        // and ends the search after its first point.
        if (out.limits.tol_x <= 0) return qv::fail(fminbnd_error(kInvalidArgument, "option TolX must be positive"));
    }
    // The lookup ignores case, but messages use the spelling given here, even if the user wrote
    // 'maxiter'.
    if (const Value* v = find_option_field(*s, "MaxIter")) out.limits.max_iter = QV_TRY(option_positive_count("MaxIter", *v));
    if (const Value* v = find_option_field(*s, "MaxFunEvals"))
        out.limits.max_fun_evals = QV_TRY(option_positive_count("MaxFunEvals", *v));
    return out;
}

// The label names the bound in the message. A failure of the gathering itself passes through as it
// came, which is why the caller still runs errors through with_fminbnd_identifier.
Fallible<double> read_bound(const Value& value, std::string_view label) {
    const Value v = QV_TRY(gather_if_needed(value));
    const auto x = real_scalar(v);
    if (!x)
        return qv::fail(fminbnd_error(kInvalidInput, std::string(label) + " must be a finite real scalar, got " +
                                                         v.fmt_debug()));
    if (!std::isfinite(*x)) return qv::fail(fminbnd_error(kInvalidInput, std::string(label) + " must be finite"));
    return *x;
}

std::string special_or(double x, const char* format) {
    // These are handled before snprintf because the C library's spelling of NaN differs between
    // platforms. Neither word contains an 'e', which exponent_text relies on.
    if (std::isnan(x)) return "NaN";
    if (std::isinf(x)) return x > 0 ? "inf" : "-inf";
    char buf[64];
    std::snprintf(buf, sizeof buf, format, x);
    return buf;
}

// 1.230000e-3: no plus sign and no leading zeros in the exponent.
std::string exponent_text(double x) {
    std::string s = special_or(x, "%.6e");
    const size_t e = s.find('e');
    // No exponent means NaN or an infinity, which is returned as it stands.
    if (e == std::string::npos) return s;
    const bool negative = s[e + 1] == '-';
    // printf always writes an exponent sign and at least two digits, so the digits begin two
    // places after the 'e'. For 1.230000e-03 the 'e' is at 8 and digits moves from 10 to 11,
    // leaving "3". The loop stops at the last character, so e+00 still keeps one zero.
    size_t digits = e + 2;
    while (digits + 1 < s.size() && s[digits] == '0') ++digits;
    return s.substr(0, e + 1) + (negative ? "-" : "") + s.substr(digits);
}

// Aligns to the right; text that is already wide enough is returned whole and never cut.
std::string padded(std::string text, size_t width) {
    return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

struct IterationDisplay final : MinimizeObserver {
    // Belongs to one object, and fminbnd_builtin makes a new one for each call, so each table gets
    // its own header.
    bool header_printed = false;

    void step(uint64_t iteration, uint64_t func_count, double x, double fx, std::string_view procedure) override {
        // The header waits for the first step, so a search that fails before reporting one prints
        // no empty table.
        if (!header_printed) {
            console_write(ConsoleStream::Stdout, " Func-count        x          f(x)          Procedure");
            header_printed = true;
        }
        console_write(ConsoleStream::Stdout, "    " + padded(std::to_string(func_count), 5) + "    " +
                                                 padded(exponent_text(x), 13) + " " + padded(exponent_text(fx), 13) +
                                                 "    " + std::string(procedure) + "    (iter " +
                                                 std::to_string(iteration) + ")");
    }
};

// The counts are stored as doubles, the runtime's ordinary number type, and are exact up to 2^53.
Value report(uint64_t iterations, uint64_t func_count, std::string message) {
    StructValue s = make_struct_value();
    s.insert("iterations", Value(static_cast<double>(iterations)));
    s.insert("funcCount", Value(static_cast<double>(func_count)));
    s.insert("algorithm", Value(std::string(kAlgorithm)));
    s.insert("message", Value(std::move(message)));
    return Value(std::move(s));
}

BuiltinResult outputs(Value x, Value fval, double exitflag, Value output) {
    const OutputCount count = requested_output_count();
    // With no output count in force the bare x is the result; a count of zero gives an empty list
    // instead.
    if (!count) return x;
    if (*count == 0) return Value(OutputList{});
    std::vector<Value> all{std::move(x), std::move(fval), Value(exitflag), std::move(output)};
    // The min lets resize only shorten the list. When more than four outputs are requested,
    // make_output_list receives all four along with the full count.
    all.resize(std::min<size_t>(*count, all.size()));
    auto list = common::make_output_list(*count, std::move(all));
    if (!list) return qv::fail(kErrors.message("fminbnd: " + list.error()));
    return std::move(list).value();
}

BuiltinResult fminbnd_builtin(BuiltinArgs args) {
    if (args.size() < 3)
        return qv::fail(new_runtime_error("expected at least 3 args, got " + std::to_string(args.size())));
    if (args.size() > 4) return qv::fail(fminbnd_error(kInvalidArgument, "too many input arguments"));
    // Points into args and is used only by read_options, which copies out what it needs.
    const StructValue* s = nullptr;
    if (args.size() == 4) {
        s = args[3].get_if<StructValue>();
        if (!s) return qv::fail(fminbnd_error(kInvalidArgument, "options must be a struct, got " + args[3].fmt_debug()));
    }
    // Options are read before the bounds, so a bad option is reported first and the display level
    // is known when the bounds turn out to be reversed.
    const FminbndOptions options = QV_TRY(read_options(s));
    auto x1 = read_bound(args[1], "lower bound");
    // QV_TRY would return the error as it is; the explicit test leaves room to add the identifier.
    if (!x1) return qv::fail(with_fminbnd_identifier(std::move(x1).error(), kInvalidInput));
    auto x2 = read_bound(args[2], "upper bound");
    if (!x2) return qv::fail(with_fminbnd_identifier(std::move(x2).error(), kInvalidInput));
    // Reversed bounds are a result and not an error: x and fval are empty, exitflag is -2 and both
    // counts are 0. The callback is not touched, so it is not checked here. Equal bounds go on to
    // the search.
    if (*x1 > *x2) {
        std::string message = "Exiting: The bounds are inconsistent because x1 > x2.";
        if (options.display != DisplayLevel::Off)
            console_write(ConsoleStream::Stdout, "fminbnd: exitflag = -2. " + message);
        return outputs(empty_matrix_value(), empty_matrix_value(), -2, report(0, 0, std::move(message)));
    }
    IterationDisplay display;
    // The observer lives on this stack frame and is lent for the duration of the call; null turns
    // the iteration record off.
    auto run = brent_minimize(kName, args[0], *x1, *x2, options.limits,
                              options.display == DisplayLevel::Iter ? &display : nullptr);
    if (!run) return qv::fail(with_fminbnd_identifier(std::move(run).error(), kInvalidInput));
    // 1 means the tolerance was met and 0 that a limit stopped the search. In both cases x and
    // fval hold the solver's result.
    const int exitflag = run->converged ? 1 : 0;
    const std::string counts =
        "Iterations: " + std::to_string(run->iterations) + ", FuncCount: " + std::to_string(run->func_count) + ".";
    std::string message = run->converged ? "Optimization terminated: the current x satisfies the termination criteria "
                                           "using OPTIONS.TolX. " + counts
                                         : "Exiting: Maximum number of function evaluations or iterations has been "
                                           "exceeded - increase MaxFunEvals or MaxIter. " + counts;
    // Under the default Notify a converged run stays silent and a run stopped by a limit prints
    // its line.
    const bool closing = options.display == DisplayLevel::Iter || options.display == DisplayLevel::Final ||
                         (options.display == DisplayLevel::Notify && exitflag == 0);
    if (closing)
        console_write(ConsoleStream::Stdout, "fminbnd: x = " + special_or(run->x, "%.6f") + ", fval = " +
                                                 special_or(run->fval, "%.6f") + ", exitflag = " +
                                                 std::to_string(exitflag) + ". " + message);
    // The message is moved into the report, so this has to come after the console line that also
    // uses it.
    return outputs(Value(run->x), Value(run->fval), exitflag,
                   report(run->iterations, run->func_count, std::move(message)));
}

// A namespace-scope object, so registration happens during static initialisation. It is given
// pointers to the tables above, which have static storage and therefore stay valid.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Find bounded scalar minima with Brent's method.",
    .category = "math/optim",
    .keywords = "fminbnd,bounded minimization,brent,golden section,parabolic interpolation,optimization",
    .param_types = {Type::Any{}, Type::Any{}, Type::Any{}, Type::Any{}},
    .implementation = fminbnd_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::math::optim::fminbnd
