// Reading linsolve's option struct.
#include <cmath>

#include "marvex/marvex-runtime/builtins/common/options.hpp"
#include "marvex/marvex-runtime/builtins/math/linalg/solve/linsolve_common.hpp"

namespace marvex_runtime::builtins::math::linalg::solve {

namespace linsolve_options {

namespace {

// Turns linsolve's optional trailing argument into a LinsolveOptions. parse_linsolve_options
// visits the struct's fields, upper-cases each name and passes the value to a reader for flags,
// for RCOND or for TRANSA. The first field that is unknown or malformed ends the parse with an
// argument error, and the check that needs two fields together runs after the loop. With no
// trailing argument the defaults are returned.
std::string ascii_upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        // Only a to z change, whatever the locale; other bytes, including those of multi-byte
        // characters, pass through.
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

// Accepts an integer, a double, a bool or a one-element array, and any nonzero value sets the
// flag. Arrays with no element or several break out of the switch and share the error below.
qv::Result<bool, RuntimeError> option_flag(const SolveErrors& e, std::string_view name, const Value& v) {
    switch (v.kind()) {
        case Value::Kind::Int: return v.as<IntValue>().to_i64() != 0;
        // NaN compares unequal to 0, so it sets the flag.
        case Value::Kind::Num: return v.as<double>() != 0;
        case Value::Kind::Bool: return v.as<bool>();
        case Value::Kind::LogicalArray:
            if (v.as<LogicalArray>().data.size() == 1) return v.as<LogicalArray>().data[0] != 0;
            break;
        case Value::Kind::Tensor:
            if (v.as<Tensor>().data.size() == 1) return v.as<Tensor>().data[0] != 0;
            break;
        default: break;
    }
    return qv::fail(e.argument("linsolve: option '" + std::string(name) + "' must be logical or numeric, got " +
                               v.fmt_debug()));
}

// Stricter than option_flag: a bool or logical array leaves x empty and is refused, so RCOND =
// true is an error.
qv::Result<double, RuntimeError> rcond_option(const SolveErrors& e, const Value& v) {
    std::optional<double> x;
    if (v.is<IntValue>()) x = static_cast<double>(v.as<IntValue>().to_i64());
    if (v.is<double>()) x = v.as<double>();
    if (v.is<Tensor>() && v.as<Tensor>().data.size() == 1) x = v.as<Tensor>().data[0];
    if (!x) return qv::fail(e.argument("linsolve: option 'RCOND' must be a scalar numeric value, got " + v.fmt_debug()));
    // NaN passes, since NaN < 0 is false.
    if (*x < 0) return qv::fail(e.argument("linsolve: RCOND must be non-negative"));
    return *x;
}

qv::Status<RuntimeError> transa_option(const SolveErrors& e, const Value& v, LinsolveOptions& o) {
    const std::optional<std::string> text = common::value_to_string(v);
    if (!text) return qv::fail(e.argument("linsolve: TRANSA must be a character vector or string scalar"));
    // Trimming and upper-casing come first, so ' t ' is read as T, and the error below quotes the
    // normalised text ('nt' is shown as 'NT').
    const std::string letter = ascii_upper(trim_unicode_space(*text));
    if (letter.empty()) return qv::fail(e.argument("linsolve: TRANSA cannot be empty"));
    if (letter != "N" && letter != "T" && letter != "C")
        return qv::fail(e.argument("linsolve: TRANSA must be 'N', 'T', or 'C', got '" + letter + "'"));
    // N leaves both flags false, T sets only transposed, and C sets both.
    o.transposed = letter != "N";
    o.conjugate = letter == "C";
    return qv::Ok{};
}

}  // namespace

}  // namespace linsolve_options

qv::Result<LinsolveOptions, RuntimeError> parse_linsolve_options(const SolveErrors& e, std::span<const Value> rest) {
    namespace lo = linsolve_options;
    LinsolveOptions o;
    if (rest.empty()) return o;
    if (rest.size() > 1) return qv::fail(e.argument("linsolve: too many input arguments"));
    if (!rest[0].is<StructValue>())
        return qv::fail(e.argument("linsolve: opts must be a struct, got " + rest[0].fmt_debug()));
    for (const auto& [field, value] : rest[0].as<StructValue>().fields) {
        // Names match in any case. Fields such as 'lt' and 'LT' set the same option, and the one
        // visited later wins.
        const std::string name = lo::ascii_upper(field);
        if (name == "LT") {
            o.lower = QV_TRY(lo::option_flag(e, name, value));
        } else if (name == "UT") {
            o.upper = QV_TRY(lo::option_flag(e, name, value));
        } else if (name == "RECT") {
            o.rectangular = QV_TRY(lo::option_flag(e, name, value));
        } else if (name == "SYM") {
            o.symmetric = QV_TRY(lo::option_flag(e, name, value));
        } else if (name == "POSDEF") {
            o.positive_definite = QV_TRY(lo::option_flag(e, name, value));
        } else if (name == "RCOND") {
            o.rcond_threshold = QV_TRY(lo::rcond_option(e, value));
        } else if (name == "TRANSA") {
            QV_CHECK(lo::transa_option(e, value, o));
        } else {
            return qv::fail(e.argument("linsolve: unknown option '" + name + "'"));
        }
    }
    // The values count, not the presence of the fields: LT true with UT false is accepted. Being
    // after the loop, this check yields to an unknown field's error.
    if (o.lower && o.upper) return qv::fail(e.argument("linsolve: LT and UT are mutually exclusive."));
    return o;
}

}  // namespace marvex_runtime::builtins::math::linalg::solve
