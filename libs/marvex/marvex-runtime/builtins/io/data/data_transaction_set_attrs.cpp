// DataTransaction.set_attrs: stages every field of a struct as a dataset attribute.
#include "marvex/marvex-runtime/builtins/io/data/data_family.hpp"
#include "marvex/marvex-runtime/builtins/io/data/data_handles.hpp"
#include "marvex/marvex-runtime/builtins/io/data/tx_registry.hpp"

namespace marvex_runtime::builtins::io::data::data_transaction_set_attrs {

namespace {

constexpr ParamDoc kInputs[] = {
    {.name = "obj", .description = "Receiver object.", .kind = ParamKind::Any},
    {.name = "attrs", .description = "Struct of attribute updates.", .kind = ParamKind::Any},
};
constexpr ParamDoc kOutputs[] = {{.name = "ok", .description = "Logical success/result flag.", .kind = ParamKind::Logical}};
constexpr SignatureForm kForms[] = {{.form = "tf = DataTransaction.set_attrs(tx, attrs)", .inputs = kInputs, .outputs = kOutputs}};
const BuiltinSignature kSignature{.forms = kForms, .errors = kDataErrorRows};

BuiltinResult set_attrs_builtin(BuiltinArgs args) {
    // A single struct carries all the updates, so exactly two arguments are accepted.
    if (args.size() != 2) return qv::fail(argument_count_error(2, args.size()));
    auto id = tx_id_from_receiver(args[0], "DataTransaction.set_attrs");
    if (!id) return qv::fail(std::move(id.error()));
    // The pointer refers to the struct inside args[1] rather than to a copy, so args[1] must stay
    // untouched until the staging callback has run.
    auto* attrs = args[1].get_if<StructValue>();
    if (!attrs) return qv::fail(data_error("DataTransaction.set_attrs: attrs must be struct"));
    // All fields go in through one staging call, so the transaction is checked once for the whole
    // struct and not field by field.
    auto st = stage_on_transaction(*id, "DataTransaction.set_attrs", [&](TxRecord& r) {
        // Fields merge into what is already staged: {a: 1, b: 2} followed by {a: 3} leaves a = 3
        // and b = 2. Keys and values are copied because the loop sees them as const. An empty
        // struct adds nothing, and the call still returns true on an open transaction.
        for (const auto& [key, value] : attrs->fields) r.attrs.insert_or_assign(key, value);
    });
    if (!st) return qv::fail(std::move(st.error()));
    return Value(true);
}

const BuiltinRegistration kRegistration({
    .name = "DataTransaction.set_attrs",
    .category = "io/data",
    .param_types = {Type::Any{}, Type::Any{}},
    .type_resolver = resolve_as<Type::Bool>,
    .implementation = set_attrs_builtin,
    .signature = &kSignature,
    .marks = {true, false},
});

}  // namespace

}  // namespace marvex_runtime::builtins::io::data::data_transaction_set_attrs
