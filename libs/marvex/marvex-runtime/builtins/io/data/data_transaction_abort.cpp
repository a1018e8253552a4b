// DataTransaction.abort: marks the transaction aborted and drops it with everything staged.
#include "marvex/marvex-runtime/builtins/io/data/data_handles.hpp"
#include "marvex/marvex-runtime/builtins/io/data/tx_registry.hpp"

namespace marvex_runtime::builtins::io::data::data_transaction_abort {

namespace {

constexpr ParamDoc kInputs[] = {{.name = "obj", .description = "Receiver object.", .kind = ParamKind::Any}};
constexpr ParamDoc kOutputs[] = {{.name = "ok", .description = "Logical success/result flag.", .kind = ParamKind::Logical}};
constexpr SignatureForm kForms[] = {{.form = "tf = DataTransaction.abort(tx)", .inputs = kInputs, .outputs = kOutputs}};
const BuiltinSignature kSignature{.forms = kForms, .errors = kDataErrorRows};

// Ends a transaction in two steps, status first and removal second. A second abort with the same
// handle finds no record and fails with the not-found error.
BuiltinResult abort_builtin(BuiltinArgs args) {
    if (args.size() != 1) return qv::fail(argument_count_error(1, args.size()));
    auto id = tx_id_from_receiver(args[0], "DataTransaction.abort");
    if (!id) return qv::fail(std::move(id.error()));
    {
        // The braces limit the lock to the lookup and the status change, so it is released before
        // txn_registry_remove is called. The pointer r belongs to the locked registry and must not
        // be used past this block.
        LockedTxRegistry reg = lock_tx_registry();
        TxRecord* r = reg.find(*id);
        if (!r) return qv::fail(tx_not_found_error(*id));
        r->status = TxStatus::Aborted;
    }
    // Removal goes by id, not by the record pointer, which is no longer valid to use here.
    txn_registry_remove(*id);
    return Value(true);
}

const BuiltinRegistration kRegistration({
    .name = "DataTransaction.abort",
    .category = "io/data",
    .param_types = {Type::Any{}},
    .type_resolver = resolve_as<Type::Bool>,
    .implementation = abort_builtin,
    .signature = &kSignature,
    .marks = {true, false},
});

}  // namespace

}  // namespace marvex_runtime::builtins::io::data::data_transaction_abort
