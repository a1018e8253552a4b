// The callback layer and option readers of the optimisation, quadrature and ODE builtins.
#include "marvex/marvex-runtime/builtins/math/optim/common.hpp"

#include <cmath>
#include <limits>

#include "marvex/marvex-gather/gather.hpp"
#include "marvex/marvex-runtime/function_values.hpp"

namespace marvex_runtime::builtins::math::optim {

namespace {

// Runs user callbacks for the numerical builtins and reads their option structs, handing failures
// back as values that QV_TRY passes up. A callback result goes through call_optim_function, then
// gather_if_needed, and is then converted by its kind to one double or a vector of them. The
// option readers look their field up with find_option_field, where a null struct counts the same
// as an absent field. Functions that take a name put it in front of the errors they build, so a
// message points at the builtin the user called. No state is kept between calls.
RuntimeError named_error(std::string_view name, std::string text) {
    return marvex_builtins::build_runtime_error(std::string(name) + ": " + text, name);
}

// Integers beyond 2^53 in magnitude may round: 9007199254740993 becomes 9007199254740992.
double int_as_f64(const Value& v) { return static_cast<double>(v.as<IntValue>().to_i64()); }

// Works on ASCII only and ignores the locale, so bytes outside A-Z compare as they are.
char fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

RuntimeError not_numeric(std::string_view name, std::string_view option, const Value& v) {
    return named_error(name, "option " + std::string(option) + " must be numeric, got " + v.fmt_debug());
}

}  // namespace

// The callback is only borrowed, so a solver can pass the same one again for its next point; the
// clone is what gets used up.
BuiltinResult call_optim_function(const Value& callback, BuiltinArgs args) {
    return call_value_with_count(args, value_to_callable(callback.clone()), 1);
}

// Rejects NaN and both infinities. Integer and logical results skip this check because their
// conversions cannot yield either.
Fallible<double> ensure_finite(std::string_view name, double x) {
    if (std::isfinite(x)) return x;
    return qv::fail(named_error(name, "function value must be finite"));
}

Fallible<std::vector<double>> ensure_all_finite(std::string_view name, std::vector<double> values) {
    // One bad element fails the whole vector; an empty vector passes.
    for (double x : values)
        if (!std::isfinite(x)) return qv::fail(named_error(name, "function value must be finite"));
    return values;
}

Fallible<double> evaluate_scalar_function(std::string_view name, const Value& callback, double x) {
    std::vector<Value> args;
    args.emplace_back(x);
    Value out = QV_TRY(call_optim_function(callback, std::move(args)));
    // Gathering comes before the switch, since the cases below read the elements directly.
    Value v = QV_TRY(gather_if_needed(out));
    const auto not_scalar = [&] { return named_error(name, "function value must be a scalar"); };
    switch (v.kind()) {
        case Value::Kind::Int: return int_as_f64(v);
        case Value::Kind::Num: return ensure_finite(name, v.as<double>());
        case Value::Kind::Bool: return v.as<bool>() ? 1.0 : 0.0;
        case Value::Kind::LogicalArray: {
            const auto& l = v.as<LogicalArray>();
            // The test counts elements and not dimensions, so a 1x1 array is a scalar, while an
            // empty array or [1 2] is an error.
            if (l.data.size() != 1) return qv::fail(not_scalar());
            return l.data[0] ? 1.0 : 0.0;
        }
        case Value::Kind::Tensor: {
            const auto& t = v.as<Tensor>();
            if (t.data.size() != 1) return qv::fail(not_scalar());
            return ensure_finite(name, t.data[0]);
        }
        default: return qv::fail(named_error(name, "function value must be real numeric, got " + v.fmt_debug()));
    }
}

// Unlike evaluate_scalar_function this takes arrays of any length, and an empty one gives an empty
// vector without an error.
Fallible<std::vector<double>> value_to_real_vector(std::string_view name, Value value) {
    Value v = QV_TRY(gather_if_needed(value));
    switch (v.kind()) {
        case Value::Kind::Int: return std::vector<double>{int_as_f64(v)};
        case Value::Kind::Num: {
            const double x = QV_TRY(ensure_finite(name, v.as<double>()));
            return std::vector<double>{x};
        }
        case Value::Kind::Bool: return std::vector<double>{v.as<bool>() ? 1.0 : 0.0};
        case Value::Kind::LogicalArray: {
            std::vector<double> out;
            // Any nonzero byte counts as true and becomes exactly 1.0.
            for (uint8_t b : v.as<LogicalArray>().data) out.push_back(b ? 1.0 : 0.0);
            return out;
        }
        case Value::Kind::Tensor: {
            const auto& data = v.as<Tensor>().data;
            return ensure_all_finite(name, std::vector<double>(data.begin(), data.end()));
        }
        default:
            return qv::fail(named_error(name, "function value must be a real numeric vector, got " + v.fmt_debug()));
    }
}

// The pointer returned refers into the options struct, so it must not outlive that struct or a
// change to its fields. Null means that no field matched.
const Value* find_option_field(const StructValue& options, std::string_view option) {
    for (const auto& [field, value] : options.fields) {
        // Equal lengths are required first, which keeps option[i] below within range and stops a
        // mere prefix from matching.
        if (field.size() != option.size()) continue;
        bool same = true;
        for (size_t i = 0; same && i < field.size(); ++i) same = fold(field[i]) == fold(option[i]);
        if (same) return &value;
    }
    return nullptr;
}

// Accepts only an IntValue or a double; a logical or a 1x1 Tensor is reported as not numeric. The
// fallback is returned without a check.
Fallible<double> read_f64_option(std::string_view name, const StructValue* options, std::string_view option,
                                 double fallback) {
    const Value* v = options ? find_option_field(*options, option) : nullptr;
    if (!v) return fallback;
    if (v->is<IntValue>()) return int_as_f64(*v);
    if (const double* x = v->get_if<double>()) return ensure_finite(name, *x);
    return qv::fail(not_numeric(name, option, *v));
}

Fallible<uint64_t> read_count_option(std::string_view name, const StructValue* options, std::string_view option,
                                     uint64_t fallback) {
    // The fallback also travels through double. A default such as 400 comes back exactly, and the
    // largest uint64_t rounds up to 2^64, which the cap below turns back into the maximum.
    const double x = QV_TRY(read_f64_option(name, options, option, static_cast<double>(fallback)));
    if (x < 0.0) return qv::fail(named_error(name, "option " + std::string(option) + " must be non-negative"));
    // Fractions are dropped, so 2.9 counts as 2. The sign was tested before this, so -0.5 is
    // refused.
    const double whole = std::floor(x);
    // 2^64 is the first double beyond the range.
    if (whole >= 18446744073709551616.0) return std::numeric_limits<uint64_t>::max();
    // Here 0 <= whole < 2^64 holds, which the cast needs: converting a double outside the target's
    // range is undefined.
    return static_cast<uint64_t>(whole);
}

// Any word is accepted and returned in lower case; deciding which words are valid is left to the
// caller.
Fallible<std::string> read_display_option(const StructValue* options) {
    const Value* v = options ? find_option_field(*options, "Display") : nullptr;
    if (!v) return std::string("off");
    if (const auto* s = v->get_if<std::string>()) return ascii_lower(*s);
    if (const auto* a = v->get_if<StringArray>(); a && a->data.size() == 1) return ascii_lower(a->data[0]);
    if (const auto* c = v->get_if<CharArray>(); c && c->rows == 1) return ascii_lower(c->row_text(0));
    return qv::fail(marvex_builtins::build_runtime_error("optim option Display must be a string, got " + v->fmt_debug(), "optim"));
}

Fallible<double> read_numeric_option(std::string_view name, const StructValue* options, std::string_view option,
                                     double fallback) {
    const auto read = QV_TRY(read_optional_numeric_option(name, options, option));
    return read.value_or(fallback);
}

Fallible<std::optional<double>> read_optional_numeric_option(std::string_view name, const StructValue* options,
                                                             std::string_view option) {
    const Value* v = options ? find_option_field(*options, option) : nullptr;
    // An empty optional is a success that means the option is not set, which lets a caller tell it
    // from a value equal to its own default.
    if (!v) return std::optional<double>();
    if (v->is<IntValue>()) return std::optional<double>(int_as_f64(*v));
    // NaN and infinities fall through to the same error as a value of the wrong kind.
    if (const double* x = v->get_if<double>(); x && std::isfinite(*x)) return std::optional<double>(*x);
    return qv::fail(not_numeric(name, option, *v));
}

std::optional<std::string> text_scalar(const Value& v) {
    if (const auto* s = v.get_if<std::string>()) return *s;
    if (const auto* a = v.get_if<StringArray>(); a && a->data.size() == 1) return a->data[0];
    if (const auto* c = v.get_if<CharArray>(); c && c->rows == 1) return c->row_text(0);
    return std::nullopt;
}

std::string canonical_option_name(std::string_view name) {
    // The table holds the spellings handed back and is folded during the comparison, so a further
    // option needs only an entry here: "MAXITER" matches "MaxIter".
    static constexpr std::string_view kCanonical[] = {"TolX", "TolFun", "MaxIter", "Display", "MaxFunEvals"};
    const std::string lower = ascii_lower(name);
    for (std::string_view canonical : kCanonical)
        if (lower == ascii_lower(canonical)) return std::string(canonical);
    return std::string(name);
}

}  // namespace marvex_runtime::builtins::math::optim
