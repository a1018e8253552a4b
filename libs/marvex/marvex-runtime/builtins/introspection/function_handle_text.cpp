// Function handles from text and back: the handle-text parser (its errors are str2func's), str2func
// and func2str.
#include "marvex/marvex-runtime/builtins/introspection/function_handle_text.hpp"

#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/callable_identity.hpp"
#include "marvex/marvex-runtime/user_functions.hpp"

namespace marvex_runtime::builtins::introspection {

namespace str2func {

namespace {

// Converts between handle text and handle values. str2func checks its argument count and passes
// the value to parse, which extracts the text, trims it and picks one of three handle kinds by
// name; parse_function_handle_text exposes that same path to other builtins. func2str runs the
// other way through stored_function_name, which reads the name out of five value types. Each
// builtin keeps its own error table, signature and registration in its own namespace, and no state
// is shared beyond the user-function lookup that parse consults.
constexpr ErrorRow kRows[] = {
    {.code = "MX.STR2FUNC.NAME_INVALID",
     .condition = "Parsed function name is empty.",
     .message = "str2func: function name must not be empty",
     .identifier = "Marvex:Str2FuncNameInvalid"},
    {.code = "MX.STR2FUNC.NAME_SHAPE_INVALID",
     .condition = "Input text value is not scalar row text.",
     .message = "str2func: function name text input must be scalar row text",
     .identifier = "Marvex:Str2FuncNameShapeInvalid"},
    {.code = "MX.STR2FUNC.NAME_TYPE_INVALID",
     .condition = "Input is not string or char text.",
     .message = "str2func: expected string/char function name",
     .identifier = "Marvex:Str2FuncNameTypeInvalid"},
};
// The enumerators are indexes into kRows, so both must keep the same order: kNameShapeInvalid is 1
// and selects the second row.
enum Row { kNameInvalid, kNameShapeInvalid, kNameTypeInvalid };
constexpr BuiltinErrors kErrors{"str2func", kRows};

// The detail given to a row ends up after its message and a colon, so a number 1 yields "str2func:
// expected string/char function name: got Num(1.0)".
qv::Result<std::string, RuntimeError> handle_text(const Value& v) {
    if (auto* s = v.get_if<std::string>()) return *s;
    if (auto* sa = v.get_if<StringArray>()) {
        // An empty string array is refused here as well, since only a size of exactly 1 passes.
        if (sa->data.size() != 1) return qv::fail(kErrors.row(kNameShapeInvalid, "string array must be scalar"));
        return sa->data[0];
    }
    if (auto* c = v.get_if<CharArray>()) {
        if (c->rows != 1) return qv::fail(kErrors.row(kNameShapeInvalid, "char array must be a row vector"));
        return c->row_text(0);
    }
    return qv::fail(kErrors.row(kNameTypeInvalid, "got " + v.fmt_debug()));
}

}  // namespace

BuiltinResult parse(const Value& v) {
    const std::string text = QV_TRY(handle_text(v));
    std::string_view name = trim_unicode_space(text);
    // At most one "@" is removed: " @ sin " becomes "@ sin", then " sin", then "sin", while "@@f"
    // keeps the name "@f".
    if (!name.empty() && name[0] == '@') name = trim_unicode_space(name.substr(1));
    // Emptiness is tested after stripping, so "@" and "   " fail alike.
    if (name.empty()) return qv::fail(kErrors.row(kNameInvalid));
    std::string owned(name);
    // The user-function lookup comes before the dotted test, so a dotted name the resolver knows
    // is bound to its id rather than made external.
    if (auto id = lookup_user_function(owned)) return Value(BoundFunctionHandle{std::move(owned), id->value});
    if (is_dotted_name(owned)) return Value(ExternalFunctionHandle{std::move(owned)});
    // Whatever is left becomes a plain handle without further checks: "pkg..fn" does not count as
    // dotted, and "@(x) x+1" gives a handle named "(x) x+1".
    return Value(FunctionHandle{std::move(owned)});
}

namespace {

constexpr ParamDoc kInputs[] = {{.name = "name", .description = "Function handle text.", .kind = ParamKind::Text}};
constexpr ParamDoc kOutputs[] = {{.name = "fh", .description = "Function handle value."}};
constexpr SignatureForm kForms[] = {{.form = "fh = str2func(name)", .inputs = kInputs, .outputs = kOutputs}};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};

BuiltinResult str2func_builtin(BuiltinArgs args) {
    if (args.size() != 1) return qv::fail(argument_count_error(1, args.size()));
    return parse(args[0]);
}

// Any value is accepted as the parameter type, so a wrong type gets as far as handle_text, which
// reports it with str2func's own identifier.
const BuiltinRegistration kRegistration({
    .name = "str2func",
    .param_types = {Type::Any{}},
    .implementation = str2func_builtin,
    .signature = &kSignature,
});

}  // namespace

}  // namespace str2func

namespace func2str {

namespace {

constexpr ParamDoc kInputs[] = {{.name = "fh", .description = "Function handle value."}};
constexpr ParamDoc kOutputs[] = {{.name = "name", .description = "Function name string.", .kind = ParamKind::Text}};
constexpr SignatureForm kForms[] = {{.form = "name = func2str(fh)", .inputs = kInputs, .outputs = kOutputs}};
constexpr ErrorRow kRows[] = {
    {"MX.FUNC2STR.HANDLE_TYPE_INVALID", "Input is not a supported function handle value.",
     "func2str: expected function handle", "Marvex:Func2StrHandleTypeInvalid"},
};
enum Row { kHandleTypeInvalid };
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{"func2str", kRows};

BuiltinResult func2str_builtin(BuiltinArgs args) {
    if (args.size() != 1) return qv::fail(argument_count_error(1, args.size()));
    // The name goes out as stored, with no "@" added; str2func accepts it either way.
    if (std::optional<std::string> name = stored_function_name(args[0])) return Value(std::move(*name));
    return qv::fail(kErrors.row(kHandleTypeInvalid, "got " + args[0].fmt_debug()));
}

const BuiltinRegistration kRegistration({
    .name = "func2str",
    .param_types = {Type::Any{}},
    .implementation = func2str_builtin,
    .signature = &kSignature,
});

}  // namespace

}  // namespace func2str

// Each branch returns a copy of the name alone, so a bound handle's id and a closure's captures
// are lost to the caller.
std::optional<std::string> stored_function_name(const Value& v) {
    if (auto* h = v.get_if<FunctionHandle>()) return h->name;
    if (auto* h = v.get_if<ExternalFunctionHandle>()) return h->name;
    if (auto* h = v.get_if<MethodFunctionHandle>()) return h->name;
    if (auto* h = v.get_if<BoundFunctionHandle>()) return h->name;
    if (auto* c = v.get_if<Closure>()) return c->function_name;
    return std::nullopt;
}

BuiltinResult parse_function_handle_text(Value v) {
    return str2func::parse(v);
}

}  // namespace marvex_runtime::builtins::introspection
