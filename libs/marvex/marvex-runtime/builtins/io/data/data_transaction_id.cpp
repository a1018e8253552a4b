// DataTransaction.id: the handle's transaction id, without consulting the registry.
#include "marvex/marvex-runtime/builtins/io/data/data_handles.hpp"

namespace marvex_runtime::builtins::io::data::data_transaction_id {

namespace {

constexpr ParamDoc kInputs[] = {{.name = "obj", .description = "Receiver object.", .kind = ParamKind::Any}};
constexpr ParamDoc kOutputs[] = {{.name = "s", .description = "String scalar result.", .kind = ParamKind::Text}};
constexpr SignatureForm kForms[] = {{.form = "id = DataTransaction.id(tx)", .inputs = kInputs, .outputs = kOutputs}};
const BuiltinSignature kSignature{.forms = kForms, .errors = kDataErrorRows};

// Answers from the handle's own property, so the id stays available after the transaction has been
// committed or aborted.
BuiltinResult id_builtin(BuiltinArgs args) {
    if (args.size() != 1) return qv::fail(argument_count_error(1, args.size()));
    // Only the receiver's kind is checked here; the other transaction methods use
    // tx_id_from_receiver instead.
    auto o = data_receiver_object(args[0], "DataTransaction.id");
    if (!o) return qv::fail(std::move(o.error()));
    auto p = data_hidden_property(**o, "__tx_id");
    // An object of the right kind can still lack the property, for instance a Dataset handle
    // passed by mistake, and this reports it.
    if (!p) return qv::fail(std::move(p.error()));
    // The first star unwraps the result and the second follows the pointer to the stored value.
    return **p;
}

const BuiltinRegistration kRegistration({
    .name = "DataTransaction.id",
    .category = "io/data",
    .param_types = {Type::Any{}},
    .type_resolver = resolve_as<Type::String>,
    .implementation = id_builtin,
    .signature = &kSignature,
});

}  // namespace

}  // namespace marvex_runtime::builtins::io::data::data_transaction_id
