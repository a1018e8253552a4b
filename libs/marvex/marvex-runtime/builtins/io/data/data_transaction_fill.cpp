// DataTransaction.fill: stages one value for the whole array or a slice of it.
#include "marvex/marvex-runtime/builtins/io/data/data_family.hpp"
#include "marvex/marvex-runtime/builtins/io/data/data_handles.hpp"
#include "marvex/marvex-runtime/builtins/io/data/tx_registry.hpp"

namespace marvex_runtime::builtins::io::data::data_transaction_fill {

namespace {

constexpr ParamDoc kInputs[] = {
    {.name = "tx", .description = "DataTransaction receiver.", .kind = ParamKind::Any},
    {.name = "arrayName", .description = "Target array name.", .kind = ParamKind::Text},
    {.name = "value", .description = "Fill value.", .kind = ParamKind::Any},
    {.name = "sliceSpec", .description = "Optional slice specification.", .kind = ParamKind::Any, .optional = true},
};
constexpr ParamDoc kOutputs[] = {{.name = "ok", .description = "Logical success/result flag.", .kind = ParamKind::Logical}};
constexpr SignatureForm kForms[] = {
    {.form = "tf = DataTransaction.fill(tx, arrayName, value, sliceSpec)", .inputs = kInputs, .outputs = kOutputs}};
const BuiltinSignature kSignature{.forms = kForms, .errors = kDataErrorRows};

// Stages the fill value and slice as given: neither is examined here, so a true result does not
// yet mean that they suit the array.
BuiltinResult fill_builtin(BuiltinArgs args) {
    if (args.size() < 3) return qv::fail(at_least_args_error(3, args.size()));
    auto id = tx_id_from_receiver(args[0], "DataTransaction.fill");
    if (!id) return qv::fail(std::move(id.error()));
    auto name = data_text_arg(args[1], "DataTransaction.fill arrayName");
    if (!name) return qv::fail(std::move(name.error()));
    // Stays empty when no slice is passed, which is how the record tells a fill of the whole array
    // from one with a slice.
    std::optional<Value> spec;
    // With (tx, "A", 0, spec) the size is 4 and args[3] is the slice; arguments past the fourth
    // are ignored.
    if (args.size() > 3) spec = std::move(args[3]);
    auto st = stage_on_transaction(*id, "DataTransaction.fill", [&](TxRecord& r) {
        // Name, value and slice are moved out, so args[2] and args[3] must not be read after
        // staging. Moving them only here keeps them intact until the argument checks have passed.
        r.fills.push_back({std::move(*name), std::move(args[2]), std::move(spec)});
    });
    if (!st) return qv::fail(std::move(st.error()));
    return Value(true);
}

const BuiltinRegistration kRegistration({
    .name = "DataTransaction.fill",
    .category = "io/data",
    .param_types = {Type::Any{}, Type::Any{}, Type::Any{}, Type::Any{}},
    .type_resolver = resolve_as<Type::Bool>,
    .implementation = fill_builtin,
    .signature = &kSignature,
    .marks = {true, false},
});

}  // namespace

}  // namespace marvex_runtime::builtins::io::data::data_transaction_fill
