// DataTransaction.delete_array: stages the removal of an array and its folder.
#include "marvex/marvex-runtime/builtins/io/data/data_family.hpp"
#include "marvex/marvex-runtime/builtins/io/data/data_handles.hpp"
#include "marvex/marvex-runtime/builtins/io/data/tx_registry.hpp"

namespace marvex_runtime::builtins::io::data::data_transaction_delete_array {

namespace {

constexpr ParamDoc kInputs[] = {
    {.name = "tx", .description = "DataTransaction receiver.", .kind = ParamKind::Any},
    {.name = "arrayName", .description = "Target array name.", .kind = ParamKind::Text},
};
constexpr ParamDoc kOutputs[] = {{.name = "ok", .description = "Logical success/result flag.", .kind = ParamKind::Logical}};
constexpr SignatureForm kForms[] = {
    {.form = "tf = DataTransaction.delete_array(tx, arrayName)", .inputs = kInputs, .outputs = kOutputs}};
const BuiltinSignature kSignature{.forms = kForms, .errors = kDataErrorRows};

// Records the name for the commit and changes nothing on disk. Whether the array exists is not
// checked at this point, so a successful result means only that the request was staged.
BuiltinResult delete_array_builtin(BuiltinArgs args) {
    // The count must be exact, as there are no options here; an extra argument is an error, not
    // ignored.
    if (args.size() != 2) return qv::fail(argument_count_error(2, args.size()));
    auto id = tx_id_from_receiver(args[0], "DataTransaction.delete_array");
    if (!id) return qv::fail(std::move(id.error()));
    auto name = data_text_arg(args[1], "DataTransaction.delete_array arrayName");
    if (!name) return qv::fail(std::move(name.error()));
    // The lambda moves the name into the record, so it must not be used afterwards. Names are
    // appended without a search for duplicates: staging "b" twice leaves two entries in r.deletes.
    auto st = stage_on_transaction(*id, "DataTransaction.delete_array",
                                   [&](TxRecord& r) { r.deletes.push_back(std::move(*name)); });
    // Staging can fail although both arguments were good, and that error is passed on as it is.
    if (!st) return qv::fail(std::move(st.error()));
    return Value(true);
}

const BuiltinRegistration kRegistration({
    .name = "DataTransaction.delete_array",
    .category = "io/data",
    .param_types = {Type::Any{}, Type::Any{}},
    .type_resolver = resolve_as<Type::Bool>,
    .implementation = delete_array_builtin,
    .signature = &kSignature,
    .marks = {true, false},
});

}  // namespace

}  // namespace marvex_runtime::builtins::io::data::data_transaction_delete_array
