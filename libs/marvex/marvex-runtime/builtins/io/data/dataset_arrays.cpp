// Dataset.arrays: the names of the manifest's arrays, in byte order, as a 1xN cell.
#include "marvex/marvex-runtime/builtins/io/data/data_family.hpp"
#include "marvex/marvex-runtime/builtins/io/data/data_handles.hpp"

namespace marvex_runtime::builtins::io::data::dataset_arrays {

namespace {

constexpr ParamDoc kInputs[] = {{.name = "obj", .description = "Receiver object.", .kind = ParamKind::Any}};
constexpr ParamDoc kOutputs[] = {{.name = "C", .description = "Cell-array result.", .kind = ParamKind::Any}};
constexpr SignatureForm kForms[] = {{.form = "C = Dataset.arrays(ds)", .inputs = kInputs, .outputs = kOutputs}};
const BuiltinSignature kSignature{.forms = kForms, .errors = kDataErrorRows};

BuiltinResult arrays_builtin(BuiltinArgs args) {
    if (args.size() != 1) return qv::fail(argument_count_error(1, args.size()));
    auto path = dataset_path_of(args[0], "Dataset.arrays");
    if (!path) return qv::fail(std::move(path.error()));
    // Names come from the manifest as it stands now, so arrays staged but not committed are left
    // out. The error is passed on unchanged.
    auto manifest = read_manifest(*path);
    if (!manifest) return qv::fail(std::move(manifest.error()));
    std::vector<std::string> names;
    names.reserve(manifest->arrays.size());
    // Nothing is sorted here: the order of the result is the iteration order of the manifest's
    // array map. Swapping that map for an unordered one would break the order callers see.
    for (const auto& entry : manifest->arrays) names.push_back(entry.first);
    // A dataset without arrays is not an error; the row is then built from an empty list of names.
    return string_cell_row(names);
}

const BuiltinRegistration kRegistration({
    .name = "Dataset.arrays",
    .category = "io/data",
    .param_types = {Type::Any{}},
    .type_resolver = resolve_as<Type::Cell>,
    .implementation = arrays_builtin,
    .signature = &kSignature,
});

}  // namespace

}  // namespace marvex_runtime::builtins::io::data::dataset_arrays
