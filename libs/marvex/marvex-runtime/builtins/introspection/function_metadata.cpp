// functions: the function, type and file of a function value, from the value alone.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/introspection/function_handle_text.hpp"

namespace marvex_runtime::builtins::introspection::function_metadata {

namespace {

// Builds a three-field struct describing a function handle or closure. The name comes from
// stored_function_name, whose empty result doubles as the test for an unsupported value. The type
// is then derived from whether the value is a closure and, for closures, from the shape of the
// name. Nothing is looked up, so a handle to a function that does not exist is described just the
// same.
constexpr ParamDoc kInputs[] = {{.name = "fh", .description = "Function handle."}};
constexpr ParamDoc kOutputs[] = {{.name = "info", .description = "Function handle metadata struct."}};
constexpr SignatureForm kForms[] = {{.form = "info = functions(fh)", .inputs = kInputs, .outputs = kOutputs}};
constexpr ErrorRow kRows[] = {
    {"MX.FUNCTIONS.HANDLE_UNSUPPORTED", "The input is not a supported function handle value.",
     "functions: expected a function handle", "Marvex:FunctionsHandleUnsupported"},
};
enum Row { kHandleUnsupported };
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{"functions", kRows};

// Anonymous functions are named "@anon..." or "anonymous#..." with something after the prefix.
bool is_anonymous_name(std::string_view name) {
    // The bare prefixes match too: "@anon" has 5 characters and passes, "@ano" does not, and
    // "anonymous" fails for lack of the "#".
    return (name.size() > 4 && name.starts_with("@anon")) || (name.size() > 9 && name.starts_with("anonymous#"));
}

BuiltinResult functions_builtin(BuiltinArgs args) {
    if (args.size() != 1) return qv::fail(argument_count_error(1, args.size()));
    std::optional<std::string> name = stored_function_name(args[0]);
    if (!name) return qv::fail(kErrors.row(kHandleUnsupported));
    const bool closure = args[0].is<Closure>();
    // The name is classified before it is moved into the struct below. A handle that is not a
    // closure is "simple" even if its name starts with "@anon".
    std::string type = !closure ? "simple" : is_anonymous_name(*name) ? "anonymous" : "scopedfunction";
    StructValue info = make_struct_value();
    info.insert("function", Value(std::move(*name)));
    info.insert("type", Value(std::move(type)));
    // The file is an empty string for every kind of handle, so callers can read the field without
    // testing for it.
    info.insert("file", Value(std::string()));
    return Value(std::move(info));
}

const BuiltinRegistration kRegistration({
    .name = "functions",
    .summary = "Return deterministic metadata for a function handle.",
    .category = "introspection",
    .param_types = {Type::Any{}},
    .implementation = functions_builtin,
    .signature = &kSignature,
});

}  // namespace

}  // namespace marvex_runtime::builtins::introspection::function_metadata
