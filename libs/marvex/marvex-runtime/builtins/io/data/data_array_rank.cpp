// DataArray.rank: the number of the array's dimensions, as a double.
#include "marvex/marvex-runtime/builtins/io/data/data_family.hpp"
#include "marvex/marvex-runtime/builtins/io/data/data_handles.hpp"

namespace marvex_runtime::builtins::io::data::data_array_rank {

namespace {

constexpr ParamDoc kInputs[] = {{.name = "obj", .description = "Receiver object.", .kind = ParamKind::Any}};
constexpr ParamDoc kOutputs[] = {{.name = "value", .description = "Value result.", .kind = ParamKind::Any}};
constexpr SignatureForm kForms[] = {{.form = "rank = DataArray.rank(arr)", .inputs = kInputs, .outputs = kOutputs}};
const BuiltinSignature kSignature{.forms = kForms, .errors = kDataErrorRows};

BuiltinResult data_array_rank_builtin(BuiltinArgs args) {
    // One receiver and nothing else is accepted; the check must stay ahead of args[0].
    if (args.size() != 1) return qv::fail(argument_count_error(1, args.size()));
    // The handle alone does not hold the shape, so the manifest entry has to be found first, and a
    // failed lookup is returned unchanged.
    auto entry = array_entry_of(args[0], "DataArray.rank");
    if (!entry) return qv::fail(std::move(entry.error()));
    // The rank counts the lengths in shape, whatever their values: {3, 4} gives 2, {3, 0} also
    // gives 2, and an empty shape gives 0. The cast turns the size into the double that Value
    // holds.
    return Value(static_cast<double>(entry->shape.size()));
}

const BuiltinRegistration kRegistration({
    .name = "DataArray.rank",
    .category = "io/data",
    .param_types = {Type::Any{}},
    .type_resolver = resolve_as<Type::Int>,
    .implementation = data_array_rank_builtin,
    .signature = &kSignature,
});

}  // namespace

}  // namespace marvex_runtime::builtins::io::data::data_array_rank
