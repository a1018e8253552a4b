// get: reads one property, or the struct of all readable properties, of a graphics handle.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/plotting/core/common.hpp"
#include "marvex/marvex-runtime/builtins/plotting/core/handle_properties.hpp"
#include "marvex/marvex-runtime/reading_entry.hpp"

namespace marvex_runtime::builtins::plotting::ops::get {

namespace {

// Reads graphics properties for get, trying two sources in turn. The handle first goes to the plot
// object look-up; if that does not claim it, it is decoded as another kind of graphics handle and
// read from there. Errors from either source pass through wrap_get_error, which gives them the
// common form callers see. The reading is done in get_read, which the ordinary entry also uses, so
// both entries give the same results.
constexpr std::string_view kName = "get";

constexpr ParamDoc kHandle[] = {
    {.name = "h", .description = "Graphics handle (figure, axes, plot object, text, legend, etc.).", .kind = ParamKind::Any},
};
constexpr ParamDoc kHandleProperty[] = {
    {.name = "h", .description = "Graphics handle (figure, axes, plot object, text, legend, etc.).", .kind = ParamKind::Any},
    {.name = "property", .description = "Property name to query (case-insensitive).", .kind = ParamKind::Text},
};
constexpr ParamDoc kOutputs[] = {
    {.name = "value", .description = "Property value or a struct of all readable properties.", .kind = ParamKind::Any},
};
constexpr SignatureForm kForms[] = {
    {.form = "value = get(h)", .inputs = kHandle, .outputs = kOutputs},
    {.form = "value = get(h, property)", .inputs = kHandleProperty, .outputs = kOutputs},
};
constexpr ErrorRow kRows[] = {
    {"MX.GET.INVALID_ARGUMENT", "Handle value or property selector is missing/invalid, or property lookup fails validation.", "get: invalid argument", "Marvex:get:InvalidArgument"},
    {"MX.GET.INTERNAL", "Internal handle/property retrieval fails unexpectedly.", "get: internal operation failed", "Marvex:get:Internal"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};

// One argument gives the struct of properties. With two the result depends on the property, and a
// second argument that is no text still yields the struct, so only Any fits.
Type resolve_get(std::span<const Type> args, const marvex_builtins::ResolverContext&) {
    if (args.size() <= 1) return Type::Struct{};
    return Type::Any{};
}

// Reads its arguments where they stand.
BuiltinResult get_read(std::span<const Value> args) {
    if (args.empty()) return qv::fail(wrap_get_error(RuntimeError("expected a plotting handle")));
    // A second argument that is not text counts as no name at all: get(h, 5) gives the same struct
    // as get(h). Arguments after the second are not looked at.
    const std::optional<std::string> name = args.size() >= 2 ? char_or_string_to_string(args[1]) : std::nullopt;
    bool found = false;
    // found keeps "not a plot object" apart from "a plot object whose read failed". Only in the
    // first case is read dropped and the second source tried; in the other its error is the
    // answer.
    BuiltinResult read = get_plot_object_property_of(args[0], name, found);
    if (found) {
        if (!read) return qv::fail(wrap_get_error(std::move(read.error())));
        return read;
    }
    // Must follow the plot object attempt, as a handle claimed there does not get this far.
    auto handle = decode_graphics_handle(args[0], kName);
    if (!handle) return qv::fail(wrap_get_error(std::move(handle.error())));
    auto value = get_handle_property(*handle, name);
    if (!value) return qv::fail(wrap_get_error(std::move(value.error())));
    return std::move(*value);
}

BuiltinResult get_builtin(BuiltinArgs args) { return get_read(args); }

const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Get graphics object properties.",
    .category = "plotting",
    .keywords = "get,plotting,handle,property",
    .param_types = {Type::Any{}},
    .return_type = Type::Any{},
    .type_resolver = resolve_get,
    .implementation = get_builtin,
    .signature = &kSignature,
});
// Pairs the registered function with its reading form, so the two must keep giving equal answers
// for equal arguments.
const ReadingEntryRegistration kReading(get_builtin, get_read);

}  // namespace

}  // namespace marvex_runtime::builtins::plotting::ops::get
