// subsref: an indexing read on an object through its class's subsref overload, or getfield for a
// "." access when the class has none.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/introspection/object_indexing.hpp"

namespace marvex_runtime::builtins::introspection {

namespace subsref {

namespace {

// Checks the argument count, reads the kind token as a scalar string and hands receiver, token and
// payload to object_subsref. That function can also be called directly from C++. It bundles this
// builtin's error rows, the overload name and the fallback name into an IndexingDispatch and
// leaves the choice between them to dispatch_object_indexing.
constexpr std::string_view kName = "subsref";

constexpr ParamDoc kInputs[] = {
    {.name = "obj", .description = "Object receiver.", .kind = ParamKind::Any},
    {.name = "kind", .description = "Indexing kind token ('()', '{}', '.').", .kind = ParamKind::Text},
    {.name = "payload", .description = "Indexing payload.", .kind = ParamKind::Any},
};
constexpr ParamDoc kOutputs[] = {
    {.name = "out", .description = "Indexed value.", .kind = ParamKind::Any},
};
constexpr SignatureForm kForms[] = {
    {.form = "out = subsref(obj, kind, payload)", .inputs = kInputs, .outputs = kOutputs},
};
// The same array backs kSignature and kErrors, so the documented errors and the ones handed to the
// dispatcher stay in step.
constexpr ErrorRow kRows[] = {
    {.code = "MX.SUBSREF.RECEIVER_INVALID",
     .condition = "Receiver is not an object or handle object.",
     .message = "subsref: requires object receiver",
     .identifier = "Marvex:InvalidObjectDispatch"},
    {.code = "MX.SUBSREF.METHOD_MISSING",
     .condition = "Target class does not implement subsref.",
     .message = "subsref: class does not define subsref for indexing operation",
     .identifier = "Marvex:MissingSubsref"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

BuiltinResult subsref_builtin(BuiltinArgs args) {
    // The count must be settled first, because the lines below index args[1] and args[2] directly.
    if (args.size() != 3) return qv::fail(argument_count_error(3, args.size()));
    auto kind = value_to_scalar_string(args[1]);
    if (!kind) return qv::fail(new_runtime_error(std::move(kind).error()));
    // Receiver and payload are moved out, so args[0] and args[2] must not be read after this call.
    // The kind result stays alive in this frame while the callee uses it as a view.
    return object_subsref(std::move(args[0]), *kind, std::move(args[2]));
}

// Built during static initialisation. kSignature is constexpr with static storage, so the pointer
// stored here is already valid then and stays valid.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Dispatch overloaded object indexing reads.",
    .category = "introspection",
    .keywords = "subsref,indexing,classdef,object",
    .param_types = {Type::Any{}, Type::String{}, Type::Any{}},
    .implementation = subsref_builtin,
    .signature = &kSignature,
});

}  // namespace

}  // namespace subsref

BuiltinResult object_subsref(Value receiver, std::string_view kind, Value payload) {
    const IndexingDispatch d{.errors = subsref::kErrors, .method = "subsref", .fallback = "getfield"};
    return dispatch_object_indexing(d, std::move(receiver), kind, std::move(payload), std::nullopt);
}

}  // namespace marvex_runtime::builtins::introspection
