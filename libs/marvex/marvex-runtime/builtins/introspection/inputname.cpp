// inputname: the variable name the caller wrote as argument k, read from the innermost call site.
#include <algorithm>
#include <cmath>

#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/callsite.hpp"
#include "marvex/marvex-runtime/source_context.hpp"

namespace marvex_runtime::builtins::introspection::inputname {

namespace {

constexpr ParamDoc kInputs[] = {
    {.name = "argNumber", .description = "One-based caller argument index.", .kind = ParamKind::Integer}};
constexpr ParamDoc kOutputs[] = {
    {.name = "name", .description = "Caller argument variable name, or empty text when unavailable.", .kind = ParamKind::Text}};
constexpr SignatureForm kForms[] = {{.form = "name = inputname(argNumber)", .inputs = kInputs, .outputs = kOutputs}};
constexpr ErrorRow kRows[] = {
    {"MX.INPUTNAME.NOT_ENOUGH_INPUTS", "No argument index is provided.", "inputname: not enough input arguments",
     "Marvex:NotEnoughInputs"},
    {"MX.INPUTNAME.TOO_MANY_INPUTS", "More than one argument index is provided.", "inputname: too many input arguments",
     "Marvex:TooManyInputs"},
    {"MX.INPUTNAME.ARGUMENT_INVALID", "The argument index is not a positive integer scalar.",
     "inputname: argument index must be a positive integer scalar", "Marvex:InputnameArgumentInvalid"},
};
// These values select rows of kRows through kErrors.row, so the enumerators must stay in the order
// of the table above.
enum Row { kNotEnough, kTooMany, kArgumentInvalid };
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{"inputname", kRows};

// Reads the index from an integer, a double or a one-element tensor. Other kinds yield nothing,
// which the caller reports as an invalid argument.
std::optional<double> index_number(const Value& v) {
    if (auto* i = v.get_if<IntValue>()) return static_cast<double>(i->to_i64());
    if (auto* d = v.get_if<double>()) return *d;
    if (auto* t = v.get_if<Tensor>(); t && t->data.size() == 1) return t->data[0];
    return std::nullopt;
}

// Accepts ASCII letters, digits and underscores with no digit in front: "x1" passes, while "1x",
// "a.b", "x(2)" and empty text do not.
bool is_identifier(std::string_view s) {
    auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
    if (s.empty() || !letter(s[0])) return false;
    return std::all_of(s.begin() + 1, s.end(), [&](char c) { return letter(c) || (c >= '0' && c <= '9'); });
}

BuiltinResult inputname_builtin(BuiltinArgs args) {
    if (args.empty()) return qv::fail(kErrors.row(kNotEnough));
    if (args.size() > 1) return qv::fail(kErrors.row(kTooMany));
    const std::optional<double> x = index_number(args[0]);
    // Refuses NaN, infinities, values below 1 and fractions (2.5 truncates to 2 and differs). The
    // upper limit is 2^64 inclusive, because the next step clamps that one value.
    if (!x || !std::isfinite(*x) || *x < 1 || std::trunc(*x) != *x || *x > 18446744073709551616.0) {
        return qv::fail(kErrors.row(kArgumentInvalid));
    }
    // The literal 18446744073709551615.0 rounds to 2^64 as a double, so the clamp catches exactly
    // that value. Casting it to uint64_t would be undefined behaviour.
    const uint64_t k = *x >= 18446744073709551615.0 ? UINT64_MAX : static_cast<uint64_t>(*x);
    std::optional<CallSite> site = current_call_site();
    if (!site) return Value(std::string());
    // The check above guarantees k is at least 1, so k - 1 cannot wrap; argument 1 asks for index
    // 0.
    std::optional<std::string> text = current_source_context(*site, k - 1);
    if (!text) return Value(std::string());
    std::string_view trimmed = trim_unicode_space(*text);
    // An argument written as an expression, such as "a + 1", gives empty text instead of an error.
    // The view points into text, so the result is copied into its own string.
    return Value(is_identifier(trimmed) ? std::string(trimmed) : std::string());
}

const BuiltinRegistration kRegistration({
    .name = "inputname",
    .summary = "Return the caller argument variable name for a function input.",
    .category = "introspection",
    .param_types = {Type::Any{}},
    .implementation = inputname_builtin,
    .signature = &kSignature,
});

}  // namespace

}  // namespace marvex_runtime::builtins::introspection::inputname
