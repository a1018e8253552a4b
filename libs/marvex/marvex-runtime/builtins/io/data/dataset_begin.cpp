// Dataset.begin: opens a transaction on the dataset and hands back its DataTransaction handle.
#include "marvex/marvex-runtime/builtins/io/data/data_family.hpp"
#include "marvex/marvex-runtime/builtins/io/data/data_handles.hpp"
#include "marvex/marvex-runtime/builtins/io/data/tx_registry.hpp"

namespace marvex_runtime::builtins::io::data::dataset_begin {

namespace {

constexpr ParamDoc kInputs[] = {
    {.name = "obj", .description = "Receiver object.", .kind = ParamKind::Any},
    {.name = "options", .description = "Reserved name/value options.", .kind = ParamKind::Any, .repeating = true},
};
constexpr ParamDoc kOutputs[] = {{.name = "tx", .description = "DataTransaction handle object.", .kind = ParamKind::Any}};
constexpr SignatureForm kForms[] = {{.form = "tx = Dataset.begin(ds, Name, Value, ...)", .inputs = kInputs, .outputs = kOutputs}};
const BuiltinSignature kSignature{.forms = kForms, .errors = kDataErrorRows};

BuiltinResult begin_builtin(BuiltinArgs args) {
    // Zero is passed directly because this branch is only reached with no arguments; anything
    // after the first is accepted and not read.
    if (args.empty()) return qv::fail(at_least_args_error(1, 0));
    auto path = dataset_path_of(args[0], "Dataset.begin");
    if (!path) return qv::fail(std::move(path.error()));
    // Reading the manifest before making an id means that an unreadable dataset leaves no record
    // behind in the registry.
    auto manifest = read_manifest(*path);
    if (!manifest) return qv::fail(std::move(manifest.error()));
    std::string id = next_transaction_id();
    TxRecord record;
    record.dataset_path = *path;
    // This is what commit compares to detect other changes. If it is 1 here and another commit
    // moves the dataset to 2, committing this transaction fails with MANIFEST_CONFLICT.
    record.base_txn_sequence = manifest->txn_sequence;
    // The lock is a temporary that ends with this statement, so the manifest read above does not
    // hold up other threads. The record is registered before the handle exists, so the returned id
    // can be used at once.
    lock_tx_registry().insert(id, std::move(record));
    return make_data_handle("DataTransaction", {{"__data_path", *path}, {"__tx_id", id}});
}

const BuiltinRegistration kRegistration({
    .name = "Dataset.begin",
    .category = "io/data",
    .param_types = {Type::Any{}, Type::Any{}},
    .type_resolver = resolve_as<Type::Struct>,
    .implementation = begin_builtin,
    .signature = &kSignature,
});

}  // namespace

}  // namespace marvex_runtime::builtins::io::data::dataset_begin
