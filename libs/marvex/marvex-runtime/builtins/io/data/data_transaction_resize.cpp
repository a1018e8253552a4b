// DataTransaction.resize: stages a new shape for an array (its data becomes zeros at commit).
#include "marvex/marvex-runtime/builtins/io/data/data_family.hpp"
#include "marvex/marvex-runtime/builtins/io/data/data_handles.hpp"
#include "marvex/marvex-runtime/builtins/io/data/tx_registry.hpp"

namespace marvex_runtime::builtins::io::data::data_transaction_resize {

namespace {

constexpr ParamDoc kInputs[] = {
    {.name = "tx", .description = "DataTransaction receiver.", .kind = ParamKind::Any},
    {.name = "arrayName", .description = "Target array name.", .kind = ParamKind::Text},
    {.name = "newShape", .description = "New shape vector.", .kind = ParamKind::Any},
    {.name = "options", .description = "Reserved name/value options.", .kind = ParamKind::Any, .repeating = true},
};
constexpr ParamDoc kOutputs[] = {{.name = "ok", .description = "Logical success/result flag.", .kind = ParamKind::Logical}};
constexpr SignatureForm kForms[] = {{.form = "tf = DataTransaction.resize(tx, arrayName, newShape, Name, Value, ...)",
                                     .inputs = kInputs,
                                     .outputs = kOutputs}};
const BuiltinSignature kSignature{.forms = kForms, .errors = kDataErrorRows};

BuiltinResult resize_builtin(BuiltinArgs args) {
    // Only a lower bound is enforced, so trailing name/value options pass the check. Nothing past
    // args[2] is read here, so they do not change what gets staged.
    if (args.size() < 3) return qv::fail(at_least_args_error(3, args.size()));
    auto id = tx_id_from_receiver(args[0], "DataTransaction.resize");
    if (!id) return qv::fail(std::move(id.error()));
    auto name = data_text_arg(args[1], "DataTransaction.resize arrayName");
    if (!name) return qv::fail(std::move(name.error()));
    // The shape is parsed before the transaction is touched, so a bad one fails the call and
    // stages nothing. An int32 -1, for instance, comes back as "shape dimensions must be
    // non-negative".
    auto shape = parse_dims_value(args[2], kShapeMessages);
    if (!shape) return qv::fail(std::move(shape.error()));
    // Nothing here checks that the array exists; the request is only queued on the record. The
    // callback moves name and shape out of the locals it captures by reference, so neither may be
    // used after this call.
    auto st = stage_on_transaction(*id, "DataTransaction.resize", [&](TxRecord& r) {
        r.resizes.push_back({std::move(*name), std::move(*shape)});
    });
    if (!st) return qv::fail(std::move(st.error()));
    return Value(true);
}

// The fourth parameter type stands for the repeating options, matching the four entries of
// kInputs; keep the two lists in step when the signature changes.
const BuiltinRegistration kRegistration({
    .name = "DataTransaction.resize",
    .category = "io/data",
    .param_types = {Type::Any{}, Type::Any{}, Type::Any{}, Type::Any{}},
    .type_resolver = resolve_as<Type::Bool>,
    .implementation = resize_builtin,
    .signature = &kSignature,
    .marks = {true, false},
});

}  // namespace

}  // namespace marvex_runtime::builtins::io::data::data_transaction_resize
