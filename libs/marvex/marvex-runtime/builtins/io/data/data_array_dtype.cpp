// DataArray.dtype: the array's element type text from the manifest.
#include "marvex/marvex-runtime/builtins/io/data/data_family.hpp"
#include "marvex/marvex-runtime/builtins/io/data/data_handles.hpp"

namespace marvex_runtime::builtins::io::data::data_array_dtype {

namespace {

constexpr ParamDoc kInputs[] = {{.name = "obj", .description = "Receiver object.", .kind = ParamKind::Any}};
constexpr ParamDoc kOutputs[] = {{.name = "s", .description = "String scalar result.", .kind = ParamKind::Text}};
constexpr SignatureForm kForms[] = {{.form = "dtype = DataArray.dtype(arr)", .inputs = kInputs, .outputs = kOutputs}};
const BuiltinSignature kSignature{.forms = kForms, .errors = kDataErrorRows};

BuiltinResult data_array_dtype_builtin(BuiltinArgs args) {
    // Both a missing receiver and extra arguments end here, before args[0] is read.
    if (args.size() != 1) return qv::fail(argument_count_error(1, args.size()));
    // A failed lookup carries its own error, which is returned as it is; entry may be dereferenced
    // only after the test below.
    auto entry = array_entry_of(args[0], "DataArray.dtype");
    if (!entry) return qv::fail(std::move(entry.error()));
    // The recorded text is returned without being mapped to a runtime type name, so an array
    // stored as "f64" answers "f64", not "double". Element values play no part in the result.
    return Value::from_str(entry->dtype);
}

const BuiltinRegistration kRegistration({
    .name = "DataArray.dtype",
    .category = "io/data",
    .param_types = {Type::Any{}},
    .type_resolver = resolve_as<Type::String>,
    .implementation = data_array_dtype_builtin,
    .signature = &kSignature,
});

}  // namespace

}  // namespace marvex_runtime::builtins::io::data::data_array_dtype
