// DataArray.write: the whole array, or a block through a slice specification.
#include "marvex/marvex-runtime/builtins/io/data/array_values.hpp"
#include "marvex/marvex-runtime/builtins/io/data/data_handles.hpp"
#include "marvex/marvex-runtime/data/manifest.hpp"

namespace marvex_runtime::builtins::io::data::data_array_write {

namespace {

constexpr ParamDoc kWholeInputs[] = {
    {.name = "obj", .description = "DataArray receiver object.", .kind = ParamKind::Any},
    {.name = "values", .description = "Full-array values payload.", .kind = ParamKind::Any},
};
constexpr ParamDoc kSliceInputs[] = {
    {.name = "obj", .description = "DataArray receiver object.", .kind = ParamKind::Any},
    {.name = "sliceSpec", .description = "Slice specification.", .kind = ParamKind::Any},
    {.name = "values", .description = "Slice values payload.", .kind = ParamKind::Any},
};
constexpr ParamDoc kOutputs[] = {{.name = "ok", .description = "Logical success/result flag.", .kind = ParamKind::Logical}};
constexpr SignatureForm kForms[] = {
    {.form = "tf = DataArray.write(arr, values)", .inputs = kWholeInputs, .outputs = kOutputs},
    {.form = "tf = DataArray.write(arr, sliceSpec, values)", .inputs = kSliceInputs, .outputs = kOutputs},
};
const BuiltinSignature kSignature{.forms = kForms, .errors = kDataErrorRows};

// Resolves the receiver before judging the argument count, so a bad handle is reported first even
// when the count is wrong too. The manifest is then read, passed to write_array_values and
// committed last; a failure at any earlier step returns without reaching commit_manifest_change.
BuiltinResult data_array_write_builtin(BuiltinArgs args) {
    if (args.empty()) return qv::fail(new_runtime_error("expected at least 1 args, got 0"));
    auto handle = resolve_data_array_handle(args[0], "DataArray.write");
    if (!handle) return qv::fail(std::move(handle.error()));
    // The receiver is counted, so 2 stands for (arr, values) and 3 for (arr, sliceSpec, values).
    if (args.size() != 2 && args.size() != 3)
        return qv::fail(data_error("DataArray.write expects values or (sliceSpec, values) arguments"));
    // Both names are references into handle, which therefore has to outlive the write and the
    // commit below.
    const auto& [dataset, name] = *handle;
    auto manifest = marvex_runtime::data::dataset_manifest_read(dataset);
    if (!manifest) return qv::fail(data_error(manifest.error().message));
    // A null spec selects the whole-array write. With three arguments the spec is args[1] and the
    // values are args[2]; with two, the values are args[1]. args.back() finds the values in both
    // cases.
    const Value* spec = args.size() == 3 ? &args[1] : nullptr;
    if (auto st = write_array_values(*manifest, dataset, name, spec, args.back()); !st) return qv::fail(std::move(st.error()));
    // Runs after the write because it stores the same manifest object that the write was given.
    // The braces pass a view of one name.
    if (auto st = commit_manifest_change(*manifest, dataset, {&name, 1}); !st) return qv::fail(std::move(st.error()));
    return Value(true);
}

const BuiltinRegistration kRegistration({
    .name = "DataArray.write",
    .category = "io/data",
    .param_types = {Type::Any{}, Type::Any{}, Type::Any{}},
    .type_resolver = resolve_as<Type::Bool>,
    .implementation = data_array_write_builtin,
    .signature = &kSignature,
    .marks = {true, false},
});

}  // namespace

}  // namespace marvex_runtime::builtins::io::data::data_array_write
