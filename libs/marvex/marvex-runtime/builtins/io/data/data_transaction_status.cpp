// DataTransaction.status: "open", "committed" or "aborted" as the registry holds it.
#include "marvex/marvex-runtime/builtins/io/data/data_handles.hpp"
#include "marvex/marvex-runtime/builtins/io/data/tx_registry.hpp"

namespace marvex_runtime::builtins::io::data::data_transaction_status {

namespace {

constexpr ParamDoc kInputs[] = {{.name = "obj", .description = "Receiver object.", .kind = ParamKind::Any}};
constexpr ParamDoc kOutputs[] = {{.name = "s", .description = "String scalar result.", .kind = ParamKind::Text}};
constexpr SignatureForm kForms[] = {{.form = "status = DataTransaction.status(tx)", .inputs = kInputs, .outputs = kOutputs}};
const BuiltinSignature kSignature{.forms = kForms, .errors = kDataErrorRows};

BuiltinResult status_builtin(BuiltinArgs args) {
    if (args.size() != 1) return qv::fail(argument_count_error(1, args.size()));
    auto id = tx_id_from_receiver(args[0], "DataTransaction.status");
    if (!id) return qv::fail(std::move(id.error()));
    // It has no initial value because each path that gets past the block below has assigned it;
    // the failing path returns first.
    TxStatus status;
    {
        // The status is copied out under the lock and the block then ends, so the record is not
        // touched once the registry is released.
        LockedTxRegistry reg = lock_tx_registry();
        const TxRecord* r = reg.find(*id);
        // Commit and abort remove the record when they succeed, so asking about a finished
        // transaction normally ends here with a not-found error. The closed states show up only
        // while a marked record is still registered.
        if (!r) return qv::fail(tx_not_found_error(*id));
        status = r->status;
    }
    switch (status) {
        case TxStatus::Open: return Value::from_str("open");
        case TxStatus::Committed: return Value::from_str("committed");
        // Leaving the switch here lets the final return serve this case and also give the function
        // a value on every path.
        case TxStatus::Aborted: break;
    }
    return Value::from_str("aborted");
}

const BuiltinRegistration kRegistration({
    .name = "DataTransaction.status",
    .category = "io/data",
    .param_types = {Type::Any{}},
    .type_resolver = resolve_as<Type::String>,
    .implementation = status_builtin,
    .signature = &kSignature,
});

}  // namespace

}  // namespace marvex_runtime::builtins::io::data::data_transaction_status
