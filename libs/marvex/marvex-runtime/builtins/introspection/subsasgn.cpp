// subsasgn: an indexed assignment on an object through its class's subsasgn overload, or setfield
// for a "." access when the class has none. The result is the updated object (for a handle, the
// handle whose target was written).
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/introspection/object_indexing.hpp"

namespace marvex_runtime::builtins::introspection::subsasgn {

namespace {

constexpr std::string_view kName = "subsasgn";

constexpr ParamDoc kInputs[] = {
    {.name = "obj", .description = "Object receiver.", .kind = ParamKind::Any},
    {.name = "kind", .description = "Indexing kind token ('()', '{}', '.').", .kind = ParamKind::Text},
    {.name = "payload", .description = "Indexing payload.", .kind = ParamKind::Any},
    {.name = "rhs", .description = "Assigned value.", .kind = ParamKind::Any},
};
constexpr ParamDoc kOutputs[] = {
    {.name = "obj", .description = "Updated object value.", .kind = ParamKind::Any},
};
constexpr SignatureForm kForms[] = {
    {.form = "obj = subsasgn(obj, kind, payload, rhs)", .inputs = kInputs, .outputs = kOutputs},
};
// The rows are handed to the shared dispatcher through kErrors, while the argument checks below
// raise errors of their own.
constexpr ErrorRow kRows[] = {
    {.code = "MX.SUBSASGN.RECEIVER_INVALID",
     .condition = "Receiver is not an object or handle object.",
     .message = "subsasgn: requires object receiver",
     .identifier = "Marvex:InvalidObjectDispatch"},
    {.code = "MX.SUBSASGN.METHOD_MISSING",
     .condition = "Target class does not implement subsasgn.",
     .message = "subsasgn: class does not define subsasgn for indexed assignment",
     .identifier = "Marvex:MissingSubsasgn"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

// Checks the argument count and the kind token, then leaves the rest to dispatch_object_indexing.
// For subsasgn(obj, '()', idx, v) the kind is '()', idx is the payload and v the assigned value.
BuiltinResult subsasgn_builtin(BuiltinArgs args) {
    if (args.size() != 4) return qv::fail(argument_count_error(4, args.size()));
    // The token is read as text before the other arguments are moved away. A value that is no
    // scalar text ends the call here, with the conversion's own error wrapped as a runtime error.
    auto kind = value_to_scalar_string(args[1]);
    if (!kind) return qv::fail(new_runtime_error(std::move(kind).error()));
    // Names both routes for the dispatcher: the overload to look up and the builtin that stands in
    // for it on "." access.
    const IndexingDispatch d{.errors = kErrors, .method = "subsasgn", .fallback = "setfield"};
    // The receiver, payload and assigned value are moved, so args must not be read after this
    // call.
    return dispatch_object_indexing(d, std::move(args[0]), *kind, std::move(args[2]), std::move(args[3]));
}

// The four parameter types follow the argument order that subsasgn_builtin indexes, with the kind
// token as the only one typed as a string.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Dispatch overloaded object indexing writes.",
    .category = "introspection",
    .keywords = "subsasgn,indexing,classdef,object",
    .param_types = {Type::Any{}, Type::String{}, Type::Any{}, Type::Any{}},
    .implementation = subsasgn_builtin,
    .signature = &kSignature,
});

}  // namespace

}  // namespace marvex_runtime::builtins::introspection::subsasgn
