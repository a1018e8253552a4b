// DataTransaction.write: stages values for the block a slice specification selects.
#include "marvex/marvex-runtime/builtins/io/data/data_family.hpp"
#include "marvex/marvex-runtime/builtins/io/data/data_handles.hpp"
#include "marvex/marvex-runtime/builtins/io/data/tx_registry.hpp"

namespace marvex_runtime::builtins::io::data::data_transaction_write {

namespace {

constexpr ParamDoc kInputs[] = {
    {.name = "tx", .description = "DataTransaction receiver.", .kind = ParamKind::Any},
    {.name = "arrayName", .description = "Target array name.", .kind = ParamKind::Text},
    {.name = "sliceSpec", .description = "Slice specification.", .kind = ParamKind::Any},
    {.name = "values", .description = "Values payload.", .kind = ParamKind::Any},
    {.name = "options", .description = "Reserved name/value options.", .kind = ParamKind::Any, .repeating = true},
};
constexpr ParamDoc kOutputs[] = {{.name = "ok", .description = "Logical success/result flag.", .kind = ParamKind::Logical}};
constexpr SignatureForm kForms[] = {{.form = "tf = DataTransaction.write(tx, arrayName, sliceSpec, values, Name, Value, ...)",
                                     .inputs = kInputs,
                                     .outputs = kOutputs}};
const BuiltinSignature kSignature{.forms = kForms, .errors = kDataErrorRows};

BuiltinResult write_builtin(BuiltinArgs args) {
    // Four arguments are the minimum; later ones are accepted as options but not read by this
    // function.
    if (args.size() < 4) return qv::fail(at_least_args_error(4, args.size()));
    auto id = tx_id_from_receiver(args[0], "DataTransaction.write");
    if (!id) return qv::fail(std::move(id.error()));
    auto name = data_text_arg(args[1], "DataTransaction.write arrayName");
    if (!name) return qv::fail(std::move(name.error()));
    // Neither the array name nor the slice is checked against the dataset at this point. A write
    // to an array called "missing" is staged without complaint, and the commit then reports "array
    // 'missing' not found".
    auto st = stage_on_transaction(*id, "DataTransaction.write", [&](TxRecord& r) {
        // The order differs from the call: values (args[3]) come before the slice (args[2]) in the
        // staged entry. All three are moved, so the arguments and the name are spent once the
        // callback has run.
        r.writes.push_back({std::move(*name), std::move(args[3]), std::move(args[2])});
    });
    // A record that is no longer open is refused here with "DataTransaction.write: transaction is
    // not open", and an unknown id also ends up on this path.
    if (!st) return qv::fail(std::move(st.error()));
    return Value(true);
}

// Five parameter types cover the four required arguments plus the repeating options.
const BuiltinRegistration kRegistration({
    .name = "DataTransaction.write",
    .category = "io/data",
    .param_types = {Type::Any{}, Type::Any{}, Type::Any{}, Type::Any{}, Type::Any{}},
    .type_resolver = resolve_as<Type::Bool>,
    .implementation = write_builtin,
    .signature = &kSignature,
    .marks = {true, false},
});

}  // namespace

}  // namespace marvex_runtime::builtins::io::data::data_transaction_write
