// set: applies property/value pairs to a graphics handle, in order; "ok" on success.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/plotting/core/handle_properties.hpp"

namespace marvex_runtime::builtins::plotting::ops::set {

namespace {

constexpr std::string_view kName = "set";

// The second entry stands for the whole run of pairs, however many follow the handle.
constexpr ParamDoc kInputs[] = {
    {.name = "h", .description = "Graphics handle (figure, axes, plot object, text, legend, etc.).", .kind = ParamKind::Any},
    {.name = "pairs", .description = "Property/value pairs to assign (for example 'LineWidth', 2).", .kind = ParamKind::Any},
};
constexpr ParamDoc kOutputs[] = {
    {.name = "status", .description = "Returns \"ok\" when property updates succeed.", .kind = ParamKind::Text},
};
constexpr SignatureForm kForms[] = {
    {.form = "status = set(h, property, value, ...)", .inputs = kInputs, .outputs = kOutputs},
};
constexpr ErrorRow kRows[] = {
    {"MX.SET.INVALID_ARGUMENT", "Handle value is invalid or property/value pairs are missing/malformed/unsupported.", "set: invalid argument", "Marvex:set:InvalidArgument"},
    {"MX.SET.INTERNAL", "Internal handle/property mutation fails unexpectedly.", "set: internal operation failed", "Marvex:set:Internal"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};

// Works in three steps: check the count, decode the handle, apply the pairs. An error from any
// step passes through wrap_set_error, so a failure from a shared helper is reported as one of
// set's own.
BuiltinResult set_builtin(BuiltinArgs args) {
    // Three is the smallest useful call: handle, property, value. set(h, 'LineWidth') has two
    // arguments and stops here. Four arguments pass this test, so whether the names and values
    // pair up is left to apply_handle_properties.
    if (args.size() < 3)
        return qv::fail(wrap_set_error(RuntimeError("expected a plotting handle followed by property/value pairs")));
    // Decoded before any pair is looked at, so a bad handle fails with no property changed.
    auto handle = decode_graphics_handle(args[0], kName);
    if (!handle) return qv::fail(wrap_set_error(std::move(handle.error())));
    // Dropping element 0 makes the span start at the first property name; three arguments give a
    // span of two. The span only views args, which therefore has to stay intact until the call
    // returns.
    auto applied = apply_handle_properties(*handle, std::span<const Value>(args).subspan(1), kName);
    if (!applied) return qv::fail(wrap_set_error(std::move(applied.error())));
    return Value::from_str("ok");
}

// No gpu or fusion entry is supplied, unlike the plotting builtins that take sample data, so both
// fields keep their defaults.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Set properties on plotting and graphics handles.",
    .category = "plotting",
    .keywords = "set,plotting,handle,property",
    .param_types = {Type::Any{}},
    .return_type = Type::String{},
    .implementation = set_builtin,
    .signature = &kSignature,
    .marks = {false, true},
});

}  // namespace

}  // namespace marvex_runtime::builtins::plotting::ops::set
