// DataTransaction.set_attr: stages one dataset attribute in an open transaction.
#include "marvex/marvex-runtime/builtins/io/data/data_handles.hpp"
#include "marvex/marvex-runtime/builtins/io/data/tx_registry.hpp"

namespace marvex_runtime::builtins::io::data::data_transaction_set_attr {

namespace {

constexpr ParamDoc kInputs[] = {
    {.name = "obj", .description = "Receiver object.", .kind = ParamKind::Any},
    {.name = "key", .description = "Attribute key.", .kind = ParamKind::Text},
    {.name = "value", .description = "Attribute value.", .kind = ParamKind::Any},
};
constexpr ParamDoc kOutputs[] = {{.name = "ok", .description = "Logical success/result flag.", .kind = ParamKind::Logical}};
constexpr SignatureForm kForms[] = {
    {.form = "tf = DataTransaction.set_attr(tx, key, value)", .inputs = kInputs, .outputs = kOutputs}};
const BuiltinSignature kSignature{.forms = kForms, .errors = kDataErrorRows};

BuiltinResult set_attr_builtin(BuiltinArgs args) {
    // The count must match exactly, since this form takes no trailing options.
    if (args.size() != 3) return qv::fail(argument_count_error(3, args.size()));
    auto id = tx_id_from_receiver(args[0], "DataTransaction.set_attr");
    if (!id) return qv::fail(std::move(id.error()));
    auto key = data_text_arg(args[1], "DataTransaction.set_attr key");
    if (!key) return qv::fail(std::move(key.error()));
    // The lock is held from here to the return, so the lookup, the status check and the insertion
    // act as one step. The record pointer belongs to the registry and must not be kept beyond the
    // lock's life.
    LockedTxRegistry reg = lock_tx_registry();
    TxRecord* record = reg.find(*id);
    if (!record) return qv::fail(tx_not_found_error(*id));
    // Finding a record is not enough: one already marked committed or aborted can still be in the
    // registry, and it must not take further changes.
    if (record->status != TxStatus::Open) return qv::fail(data_error("DataTransaction.set_attr: transaction is not open"));
    // Staging a key again replaces its earlier value, so the last call wins. The value is moved
    // out of the argument list, which is why this comes after each check that can fail.
    record->attrs.insert_or_assign(std::move(*key), std::move(args[2]));
    return Value(true);
}

const BuiltinRegistration kRegistration({
    .name = "DataTransaction.set_attr",
    .category = "io/data",
    .param_types = {Type::Any{}, Type::Any{}, Type::Any{}},
    .type_resolver = resolve_as<Type::Bool>,
    .implementation = set_attr_builtin,
    .signature = &kSignature,
    .marks = {true, false},
});

}  // namespace

}  // namespace marvex_runtime::builtins::io::data::data_transaction_set_attr
