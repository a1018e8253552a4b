// make_anon: the text of an anonymous function, "@anon(<params>) <body>".
#include "marvex/marvex-runtime/builtin.hpp"

namespace marvex_runtime::builtins::introspection::make_anon {

namespace {

constexpr ParamDoc kInputs[] = {
    {.name = "params", .description = "Comma-separated parameter list.", .kind = ParamKind::Text},
    {.name = "body", .description = "Anonymous body expression text.", .kind = ParamKind::Text},
};
constexpr ParamDoc kOutputs[] = {{.name = "handle_text", .description = "Anonymous function text handle.", .kind = ParamKind::Text}};
constexpr SignatureForm kForms[] = {{.form = "handle_text = make_anon(params, body)", .inputs = kInputs, .outputs = kOutputs}};
// No error rows are declared: failures are either the shared argument count error or the message
// of a text conversion.
constexpr BuiltinSignature kSignature{.forms = kForms};

// Joins the two texts without parsing them: "x, y" and "x + y" give "@anon(x, y) x + y", and an
// empty parameter list gives "@anon()" before the body. The parameters are converted first, so
// their error is the one reported when both arguments are unsuitable.
BuiltinResult make_anon_builtin(BuiltinArgs args) {
    if (args.size() != 2) return qv::fail(argument_count_error(2, args.size()));
    auto params = value_to_scalar_string(args[0]);
    if (!params) return qv::fail(new_runtime_error(params.error()));
    auto body = value_to_scalar_string(args[1]);
    if (!body) return qv::fail(new_runtime_error(body.error()));
    // The result starts with "@anon", a prefix that localfunctions leaves out of its list when a
    // function name carries it.
    return Value("@anon(" + *params + ") " + *body);
}

const BuiltinRegistration kRegistration({
    .name = "make_anon",
    .summary = "Create internal anonymous-function textual handle representation.",
    .category = "introspection",
    .keywords = "anonymous,function,handle,internal",
    .param_types = {Type::Any{}, Type::Any{}},
    .implementation = make_anon_builtin,
    .signature = &kSignature,
});

}  // namespace

}  // namespace marvex_runtime::builtins::introspection::make_anon
