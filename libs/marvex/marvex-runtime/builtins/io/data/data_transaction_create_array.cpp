// DataTransaction.create_array: stages a new array from a meta struct (default chunk shape when
// it names no `chunk`).
#include "marvex/marvex-runtime/builtins/io/data/data_family.hpp"
#include "marvex/marvex-runtime/builtins/io/data/data_handles.hpp"
#include "marvex/marvex-runtime/builtins/io/data/tx_registry.hpp"

namespace marvex_runtime::builtins::io::data::data_transaction_create_array {

namespace {

constexpr ParamDoc kInputs[] = {
    {.name = "tx", .description = "DataTransaction receiver.", .kind = ParamKind::Any},
    {.name = "arrayName", .description = "New array name.", .kind = ParamKind::Text},
    {.name = "meta", .description = "Array metadata struct.", .kind = ParamKind::Any},
};
constexpr ParamDoc kOutputs[] = {{.name = "ok", .description = "Logical success/result flag.", .kind = ParamKind::Logical}};
constexpr SignatureForm kForms[] = {
    {.form = "tf = DataTransaction.create_array(tx, arrayName, meta)", .inputs = kInputs, .outputs = kOutputs}};
const BuiltinSignature kSignature{.forms = kForms, .errors = kDataErrorRows};

// Shared by the registration and the error texts, so the two cannot drift apart; only the
// arrayName label below spells the name out again.
constexpr std::string_view kName = "DataTransaction.create_array";

// Checks every argument before touching the transaction, so a bad call stages nothing. The array
// itself is created at commit.
BuiltinResult create_array_builtin(BuiltinArgs args) {
    if (args.size() != 3) return qv::fail(argument_count_error(3, args.size()));
    auto id = tx_id_from_receiver(args[0], kName);
    if (!id) return qv::fail(std::move(id.error()));
    auto name = data_text_arg(args[1], "DataTransaction.create_array arrayName");
    if (!name) return qv::fail(std::move(name.error()));
    // get_if gives null for any other kind of value. The pointer refers into args[2], so args must
    // not be changed while spec is in use.
    const auto* spec = args[2].get_if<StructValue>();
    if (!spec) return qv::fail(data_error("DataTransaction.create_array: meta must be a struct"));
    // Needs the name still intact, so it must run before the lambda below moves it away.
    auto meta = array_meta_from_struct(*spec, *name, kName, kShapeMessages);
    if (!meta) return qv::fail(std::move(meta.error()));
    // The lambda captures by reference and moves name and meta into the record, so neither may be
    // read after this call.
    auto st = stage_on_transaction(*id, kName, [&](TxRecord& r) {
        r.creates.push_back({std::move(*name), std::move(*meta)});
    });
    if (!st) return qv::fail(std::move(st.error()));
    return Value(true);
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .category = "io/data",
    .param_types = {Type::Any{}, Type::Any{}, Type::Any{}},
    .type_resolver = resolve_as<Type::Bool>,
    .implementation = create_array_builtin,
    .signature = &kSignature,
    .marks = {true, false},
});

}  // namespace

}  // namespace marvex_runtime::builtins::io::data::data_transaction_create_array
