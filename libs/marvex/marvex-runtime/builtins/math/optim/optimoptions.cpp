// optimoptions: a typed options struct for fminbnd, fzero or fsolve, started from the solver's
// defaults, accepting only the options that solver reads, each value checked; further structs merge.
#include <cmath>

#include "marvex/marvex-gather/gather.hpp"
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/math/optim/common.hpp"

namespace marvex_runtime::builtins::math::optim::optimoptions {

namespace {

constexpr std::string_view kName = "optimoptions";

constexpr ParamDoc kSolverIn[] = {{.name = "solver", .description = "Solver name, such as fminbnd, fzero, or fsolve."}};
constexpr ParamDoc kPairIn[] = {
    {.name = "solver", .description = "Solver name, such as fminbnd, fzero, or fsolve."},
    {.name = "name", .description = "Option field name."},
    {.name = "value", .description = "Option value(s) and additional name/value pairs.", .repeating = true},
};
// The last parameter is marked repeating because it stands for the whole tail: further pairs and
// further structs alike.
constexpr ParamDoc kUpdateIn[] = {
    {.name = "oldopts", .description = "Existing options struct to update."},
    {.name = "name", .description = "Option field name."},
    {.name = "value", .description = "Option value(s), additional name/value pairs, or another options struct.",
     .repeating = true},
};
constexpr ParamDoc kOutputs[] = {{.name = "options", .description = "Options struct for optimization solvers."}};
constexpr SignatureForm kForms[] = {
    {.form = "options = optimoptions(solver)", .inputs = kSolverIn, .outputs = kOutputs},
    {.form = "options = optimoptions(solver, name, value, ...)", .inputs = kPairIn, .outputs = kOutputs},
    {.form = "options = optimoptions(oldopts, name, value, ...)", .inputs = kUpdateIn, .outputs = kOutputs},
};
// The enumerators index kRows, so both lists must keep the same order; a row inserted in only one
// of them would attach wrong identifiers to errors.
enum Row {
    kInvalidArgument,
    kInvalidSolver,
    kInvalidOptionName,
    kMissingOptionValue,
    kUnknownOption,
    kInvalidOptionValue,
    kFlow
};
constexpr ErrorRow kRows[] = {
    {"MX.OPTIMOPTIONS.INVALID_ARGUMENT", "Argument grammar does not match supported optimoptions forms.",
     "optimoptions: invalid argument", "Marvex:optimoptions:InvalidArgument"},
    {"MX.OPTIMOPTIONS.INVALID_SOLVER", "The solver argument is not one of the supported optimization builtins.",
     "optimoptions: invalid solver", "Marvex:optimoptions:InvalidSolver"},
    {"MX.OPTIMOPTIONS.INVALID_OPTION_NAME", "An option name is not a text scalar.", "optimoptions: invalid option name",
     "Marvex:optimoptions:InvalidOptionName"},
    {"MX.OPTIMOPTIONS.MISSING_OPTION_VALUE", "A name-value option key is not followed by a value.",
     "optimoptions: missing option value", "Marvex:optimoptions:MissingOptionValue"},
    {"MX.OPTIMOPTIONS.UNKNOWN_OPTION", "An option name is not supported by the selected solver.",
     "optimoptions: unknown option", "Marvex:optimoptions:UnknownOption"},
    {"MX.OPTIMOPTIONS.INVALID_OPTION_VALUE", "An option value fails type or domain validation.",
     "optimoptions: invalid option value", "Marvex:optimoptions:InvalidOptionValue"},
    {"MX.OPTIMOPTIONS.FLOW", "Nested flow fails while gathering input values.", "optimoptions: flow failure",
     "Marvex:optimoptions:Flow"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

// The promise in the notes is kept by optimoptions_builtin, which gathers the arguments before
// build looks at them.
constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "optimization-options"},
    .name = kName,
    .notes = "Host metadata construction. gpuArray option values are gathered before validation.",
};
constexpr FusionSpec kFusionSpec{
    .kind = 2,
    .name = kName,
    .notes = "Option struct construction is host metadata work and terminates fusion planning.",
};

// None stands for an options struct that names no solver. It is a working state, not an error:
// options are still checked, but no defaults are filled in.
enum class Solver { None, Fminbnd, Fzero, Fsolve };

// Takes only the identifier from the row. The message is the caller's text behind the builtin's
// name, so callers must not add the prefix themselves.
RuntimeError fail_with(Row row, std::string text) {
    return kErrors.message("optimoptions: " + std::move(text), kRows[row].identifier);
}

// Serves both as the stored Solver value and as wording in messages. The text for None suits only
// messages, as in "not supported for optimization solvers"; the places that store a label do so
// with a real solver.
std::string_view label(Solver s) {
    switch (s) {
        case Solver::Fminbnd: return "fminbnd";
        case Solver::Fzero: return "fzero";
        case Solver::Fsolve: return "fsolve";
        case Solver::None: break;
    }
    return "optimization solvers";
}

// Case and surrounding space are ignored, so " FZero " is read as fzero. A failure quotes the
// trimmed, lower-case word rather than the text as typed.
Fallible<Solver> parse_solver(const Value& v) {
    const auto text = text_scalar(v);
    if (!text) return qv::fail(fail_with(kInvalidSolver, "solver must be a character vector or string scalar"));
    const std::string word = ascii_lower(trim_unicode_space(*text));
    if (word == "fminbnd") return Solver::Fminbnd;
    if (word == "fzero") return Solver::Fzero;
    if (word == "fsolve") return Solver::Fsolve;
    return qv::fail(fail_with(kInvalidSolver, "unsupported solver '" + word + "'"));
}

// A missing Solver field gives None, while a field that is present but unusable is an error, such
// as struct('solver', 3).
Fallible<Solver> solver_from_struct(const StructValue& s) {
    const Value* v = find_option_field(s, "Solver");
    if (!v) return Solver::None;
    return parse_solver(*v);
}

// For None the struct stays empty, so the result for a struct without a solver holds just the
// fields the caller gave. merge_options_struct also uses these values to recognise fields that
// were left at their defaults, so changing a number here changes which fields a merge skips.
StructValue solver_defaults(Solver s) {
    StructValue out = make_struct_value();
    if (s == Solver::None) return out;
    out.insert("Solver", Value(std::string(label(s))));
    const bool fminbnd = s == Solver::Fminbnd;
    out.insert("TolX", Value(fminbnd ? 1e-4 : 1e-6));
    if (s == Solver::Fsolve) out.insert("TolFun", Value(1e-6));
    out.insert("MaxIter", Value(fminbnd ? 500.0 : 400.0));
    out.insert("MaxFunEvals", Value(s == Solver::Fsolve ? 40000.0 : 500.0));
    out.insert("Display", Value(std::string(fminbnd ? "notify" : "off")));
    return out;
}

// Expects the canonical spelling, as the comparison is exact. TolFun is accepted for None because
// the solver may still turn out to be fsolve; carry_over_options drops it if another one is named.
// Solver itself is not an option here, so the pair 'Solver', 'fsolve' is refused as unknown.
bool accepts_option(Solver s, std::string_view canonical) {
    if (canonical == "TolX" || canonical == "MaxIter" || canonical == "MaxFunEvals" || canonical == "Display")
        return true;
    return canonical == "TolFun" && (s == Solver::Fsolve || s == Solver::None);
}

// Reads an integer, a double, or a logical array or tensor of one element as a double. So [true]
// gives 1 and passes, [false] gives 0 and fails the positive check, and a scalar true matches no
// branch and is refused as not numeric.
Fallible<double> positive_scalar_option(std::string_view option, const Value& v) {
    std::optional<double> x;
    if (v.is<IntValue>()) x = static_cast<double>(v.as<IntValue>().to_i64());
    else if (const double* d = v.get_if<double>()) x = *d;
    else if (const auto* l = v.get_if<LogicalArray>(); l && l->data.size() == 1) x = l->data[0] ? 1.0 : 0.0;
    else if (const auto* t = v.get_if<Tensor>(); t && t->data.size() == 1) x = t->data[0];
    const std::string name(option);
    if (!x) return qv::fail(fail_with(kInvalidOptionValue, "option " + name + " must be a numeric scalar, got " + v.fmt_debug()));
    // Must come before the sign check: NaN <= 0 is false, so NaN would otherwise pass as a
    // positive number.
    if (!std::isfinite(*x)) return qv::fail(fail_with(kInvalidOptionValue, "option " + name + " must be finite"));
    if (*x <= 0) return qv::fail(fail_with(kInvalidOptionValue, "option " + name + " must be a finite positive scalar"));
    return *x;
}

// Returns the value in the form to be stored: Display as a trimmed lower-case word, everything
// else as a double. Storing one form lets merge_options_struct compare a value with a default by
// plain equality.
Fallible<Value> validate_option_value(Solver s, std::string_view canonical, const Value& v) {
    if (canonical == "Display") {
        const auto text = text_scalar(v);
        if (!text)
            return qv::fail(fail_with(kInvalidOptionValue, "Display must be a character vector or string scalar"));
        const std::string word = ascii_lower(trim_unicode_space(*text));
        // With no solver known, notify is let through although only fminbnd takes it;
        // carry_over_options sorts it out once a solver is named.
        const bool notify_allowed = s == Solver::Fminbnd || s == Solver::None;
        if (word != "off" && word != "none" && word != "iter" && word != "final" && !(notify_allowed && word == "notify"))
            return qv::fail(fail_with(kInvalidOptionValue,
                                      "unsupported Display '" + word + "' for " + std::string(label(s))));
        return Value(word);
    }
    const double x = QV_TRY(positive_scalar_option(canonical, v));
    if (canonical == "MaxIter" || canonical == "MaxFunEvals") {
        if (x != std::floor(x))
            return qv::fail(fail_with(kInvalidOptionValue, "option " + std::string(canonical) + " must be an integer scalar"));
        // The bound is 2^64, the first value beyond an unsigned 64-bit integer. A limit of 1e20 is
        // whole and so passes the floor test, but stops here.
        if (x >= 18446744073709551616.0)
            return qv::fail(fail_with(kInvalidOptionValue, "option " + std::string(canonical) + " is too large"));
    }
    return Value(x);
}

// Stores under the canonical name, so 'tolfun' replaces the default TolFun instead of adding a
// second field. The value is checked before the insert, so a refused one leaves the target
// unchanged. The true it returns only signals success.
Fallible<bool> set_option(StructValue& target, Solver s, std::string_view name, const Value& value) {
    const std::string canonical = canonical_option_name(name);
    if (!accepts_option(s, canonical))
        return qv::fail(fail_with(kUnknownOption, "option '" + std::string(name) + "' is not supported for " +
                                                      std::string(label(s))));
    target.insert(canonical, QV_TRY(validate_option_value(s, canonical, value)));
    return true;
}

// Solver fields are recognised in any letter case, so that merging and carrying over keep them
// away from set_option, which would refuse them as an unknown option.
bool is_solver_field(std::string_view name) { return ascii_lower(name) == "solver"; }

// Fields that merely repeat the comparison solver's defaults leave the target alone.
Fallible<bool> merge_options_struct(const StructValue& source, StructValue& target, Solver s, bool read_solver,
                                    std::optional<Solver> comparison) {
    for (const auto& [field, value] : source.fields) {
        if (is_solver_field(field)) {
            if (read_solver) {
                // Parsing and relabelling stores the plain solver name, whatever case or spacing
                // the source used.
                const Solver named = QV_TRY(parse_solver(value));
                target.insert("Solver", Value(std::string(label(named))));
            }
            continue;
        }
        if (comparison) {
            const std::string canonical = canonical_option_name(field);
            // The defaults are those of the solver the source names, which may differ from s. With
            // target 'fzero' and a source naming fminbnd with MaxIter 500, the 500 is fminbnd's
            // default, so it is skipped and the target keeps 400.
            const StructValue defaults = solver_defaults(*comparison);
            const Value* fallback = defaults.fields.find(canonical);
            if (accepts_option(s, canonical) && fallback) {
                // Validating first puts the value in stored form, so ' OFF ' matches the default
                // off. A failure is not reported here: the field goes on to set_option, which
                // checks it again and returns the error.
                auto valid = validate_option_value(s, canonical, value);
                if (valid && *valid == *fallback) continue;
            }
        }
        QV_TRY(set_option(target, s, field, value));
    }
    return true;
}

// Moves options collected without a solver onto the defaults of a solver named later. TolFun is
// lost unless that solver is fsolve, and a Display of notify gives way to the default off for
// fzero and fsolve. The remaining options override the defaults.
Fallible<StructValue> carry_over_options(const StructValue& old, Solver s) {
    StructValue out = solver_defaults(s);
    for (const auto& [field, value] : old.fields) {
        if (is_solver_field(field)) continue;
        const std::string canonical = canonical_option_name(field);
        if (!accepts_option(s, canonical)) continue;
        if (canonical == "Display" && !validate_option_value(s, canonical, value)) continue;
        QV_TRY(set_option(out, s, field, value));
    }
    return out;
}

// The first argument settles how later structs are treated. After a solver name the solver is
// fixed; after a struct, a later struct may supply or change it. Arguments are applied left to
// right, so a later setting wins unless the merge skips it as a default.
Fallible<Value> build(std::span<const Value> args) {
    if (args.empty()) return qv::fail(fail_with(kInvalidArgument, "expected a solver name or options struct"));
    Solver solver = Solver::None;
    StructValue target = make_struct_value();
    const bool from_struct = args[0].is<StructValue>();
    if (from_struct) {
        const StructValue& first = args[0].as<StructValue>();
        solver = QV_TRY(solver_from_struct(first));
        target = solver_defaults(solver);
        // No comparison solver is passed, so every field of the first struct is checked and set,
        // including those equal to a default.
        QV_TRY(merge_options_struct(first, target, solver, true, std::nullopt));
    } else {
        solver = QV_TRY(parse_solver(args[0]));
        target = solver_defaults(solver);
    }
    for (size_t i = 1; i < args.size(); ++i) {
        if (const auto* next = args[i].get_if<StructValue>()) {
            // Parsed in both modes, so a later struct with an unsupported solver fails even where
            // its Solver would not be used.
            const Solver named = QV_TRY(solver_from_struct(*next));
            std::optional<Solver> comparison;
            if (named != Solver::None) comparison = named;
            if (from_struct) {
                if (named != Solver::None && named != solver) {
                    // Options gathered while no solver was known are kept where they fit. Those
                    // set for a different solver are discarded: fzero with TolX 1e-9 followed by a
                    // struct naming fminbnd ends with fminbnd's 1e-4.
                    if (solver == Solver::None) target = QV_TRY(carry_over_options(target, named));
                    else target = solver_defaults(named);
                    solver = named;
                }
                QV_TRY(merge_options_struct(*next, target, solver, true, comparison));
            } else {
                QV_TRY(merge_options_struct(*next, target, solver, false, comparison));
                target.insert("Solver", Value(std::string(label(solver))));
            }
            continue;
        }
        // Structs are looked for only in name position, so one that follows an option name is
        // taken as that option's value and has to pass its check.
        const auto name = text_scalar(args[i]);
        if (!name)
            return qv::fail(fail_with(kInvalidOptionName, "option names must be character vectors or string scalars"));
        if (i + 1 >= args.size())
            return qv::fail(fail_with(kMissingOptionValue, "missing value for option '" + *name + "'"));
        QV_TRY(set_option(target, solver, *name, args[i + 1]));
        // Steps over the value just used; the loop's own increment then reaches the next name or
        // struct.
        ++i;
    }
    return Value(std::move(target));
}

// Replaces each argument in place with its gathered value before build runs, so the type checks
// there see the gathered values. The first failing gather ends the call, with its message repeated
// behind the builtin's name and the original error attached as the source.
BuiltinResult optimoptions_builtin(BuiltinArgs args) {
    for (Value& arg : args) {
        auto gathered = gather_if_needed(arg);
        if (!gathered) {
            RuntimeError cause = std::move(gathered).error();
            RuntimeError err = kErrors.message("optimoptions: " + cause.message, kRows[kFlow].identifier);
            return qv::fail(error_with_source(std::move(err), std::move(cause)));
        }
        arg = std::move(gathered).value();
    }
    return build(args);
}

// The descriptors are passed by address, so they must outlive the registration; being
// namespace-scope constants, they do.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Create or update a typed optimization options structure for fminbnd, fzero, and fsolve.",
    .category = "math/optim",
    .keywords = "optimoptions,options,TolX,TolFun,MaxIter,MaxFunEvals,Display",
    .param_types = {Type::Any{}},
    .implementation = optimoptions_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::math::optim::optimoptions
