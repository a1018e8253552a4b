// OverIdx.subsref: the indexing-read overload of the test class OverIdx, with fixed answers that
// show which dispatch path ran: a property (77 when missing), 99 for "()", "lastCell" for "{}".
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/introspection/test_methods/test_methods.hpp"

namespace marvex_runtime::builtins::introspection::test_methods::overidx_subsref {

namespace {

constexpr std::string_view kName = "OverIdx.subsref";

constexpr ParamDoc kInputs[] = {
    {.name = "obj", .description = "OverIdx object.", .kind = ParamKind::Any},
    {.name = "kind", .description = "Indexing kind token.", .kind = ParamKind::Text},
    {.name = "payload", .description = "Indexing payload.", .kind = ParamKind::Any},
};
constexpr ParamDoc kOutputs[] = {
    {.name = "out", .description = "Indexed value.", .kind = ParamKind::Any},
};
constexpr SignatureForm kForms[] = {
    {.form = "out = OverIdx.subsref(obj, kind, payload)", .inputs = kInputs, .outputs = kOutputs},
};
// The payload row must stay first, since kPayloadUnsupported is its index; the shared receiver row
// comes after it.
constexpr ErrorRow kRows[] = {
    {.code = "MX.OVERIDX.SUBSREF_PAYLOAD_UNSUPPORTED",
     .condition = "Indexing kind/payload combination is unsupported.",
     .message = "OverIdx.subsref: unsupported payload",
     .identifier = "Marvex:OverIdxSubsrefPayloadUnsupported"},
    kOverIdxRows[0],
};
enum Row { kPayloadUnsupported };
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows, .role = 1};
constexpr BuiltinErrors kErrors{kName, kRows};

BuiltinResult overidx_subsref_builtin(BuiltinArgs args) {
    if (args.size() != 3) return qv::fail(argument_count_error(3, args.size()));
    auto kind = value_to_scalar_string(args[1]);
    if (!kind) return qv::fail(new_runtime_error(std::move(kind).error()));
    // This runs before any kind is answered, so a "()" read with an unsupported payload fails
    // instead of returning 99.
    std::optional<OverIdxAccess> access = overidx_access(args[0], *kind, args[2]);
    if (!access) return qv::fail(kErrors.row(kPayloadUnsupported));
    // Returns before the lookup, so a value stored by a "()" assignment does not show up here.
    if (*kind == "()") return Value(99.0);
    // For "." the name is a view into access->field, which avoids a copy and is valid because
    // access outlives the lookup.
    const Value* v = access->obj->properties.find(*kind == "." ? std::string_view(access->field) : "lastCell");
    // Hands back a copy; the object keeps its own value.
    if (v) return *v;
    // The default tells the two lookups apart: a missing property "foo" read with "." gives 77,
    // while "{}" before any "{}" assignment gives 0.
    return Value(*kind == "." ? 77.0 : 0.0);
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .param_types = {Type::Any{}, Type::String{}, Type::Any{}},
    .implementation = overidx_subsref_builtin,
    .signature = &kSignature,
});

}  // namespace

}  // namespace marvex_runtime::builtins::introspection::test_methods::overidx_subsref
