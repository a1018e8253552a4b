// OverIdx.subsasgn: the indexed-assignment overload of the test class OverIdx: "." sets the named
// property, "()" the property "last", "{}" the property "lastCell", on a copy of the receiver.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/introspection/test_methods/test_methods.hpp"

namespace marvex_runtime::builtins::introspection::test_methods::overidx_subsasgn {

namespace {

// Resolves the receiver and payload through overidx_access, picks a property name from the kind
// token, stores the assigned value there and returns the updated receiver. An access that does not
// resolve ends in the payload error before anything is written.
constexpr std::string_view kName = "OverIdx.subsasgn";

constexpr ParamDoc kInputs[] = {
    {.name = "obj", .description = "OverIdx object.", .kind = ParamKind::Any},
    {.name = "kind", .description = "Indexing kind token.", .kind = ParamKind::Text},
    {.name = "payload", .description = "Indexing payload.", .kind = ParamKind::Any},
    {.name = "rhs", .description = "Assigned value.", .kind = ParamKind::Any},
};
constexpr ParamDoc kOutputs[] = {
    {.name = "obj", .description = "Updated object.", .kind = ParamKind::Any},
};
constexpr SignatureForm kForms[] = {
    {.form = "obj = OverIdx.subsasgn(obj, kind, payload, rhs)", .inputs = kInputs, .outputs = kOutputs},
};
// The payload row must stay first to match kPayloadUnsupported. The shared receiver row follows it
// and is not raised directly by this function.
constexpr ErrorRow kRows[] = {
    {.code = "MX.OVERIDX.SUBSASGN_PAYLOAD_UNSUPPORTED",
     .condition = "Indexing assignment kind/payload combination is unsupported.",
     .message = "OverIdx.subsasgn: unsupported payload",
     .identifier = "Marvex:OverIdxSubsasgnPayloadUnsupported"},
    kOverIdxRows[0],
};
// The enumerator's value, 0, is used as a position in kRows.
enum Row { kPayloadUnsupported };
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows, .role = 1};
constexpr BuiltinErrors kErrors{kName, kRows};

BuiltinResult overidx_subsasgn_builtin(BuiltinArgs args) {
    if (args.size() != 4) return qv::fail(argument_count_error(4, args.size()));
    auto kind = value_to_scalar_string(args[1]);
    if (!kind) return qv::fail(new_runtime_error(std::move(kind).error()));
    // The result points at the object inside args[0], so args[0] must stay in place until the
    // insert below is done.
    std::optional<OverIdxAccess> access = overidx_access(args[0], *kind, args[2]);
    if (!access) return qv::fail(kErrors.row(kPayloadUnsupported));
    // Kind "." with field "k" picks "k", and "()" picks "last". Whatever else overidx_access
    // accepted falls through to "lastCell". For the last two the payload has no say in the name,
    // so two "()" assignments with different indices write to the same property.
    std::string property = *kind == "." ? std::move(access->field) : *kind == "()" ? "last" : "lastCell";
    access->obj->properties.insert(std::move(property), std::move(args[3]));
    // The explicit move is needed because an element of args is not a local variable and would not
    // be moved from on its own.
    return std::move(args[0]);
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .param_types = {Type::Any{}, Type::String{}, Type::Any{}, Type::Any{}},
    .implementation = overidx_subsasgn_builtin,
    .signature = &kSignature,
});

}  // namespace

}  // namespace marvex_runtime::builtins::introspection::test_methods::overidx_subsasgn
