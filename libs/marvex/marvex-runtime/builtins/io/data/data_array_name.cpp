// DataArray.name: the handle's array name as stored, without reading the dataset.
#include "marvex/marvex-runtime/builtins/io/data/data_handles.hpp"

namespace marvex_runtime::builtins::io::data::data_array_name {

namespace {

constexpr ParamDoc kInputs[] = {{.name = "obj", .description = "Receiver object.", .kind = ParamKind::Any}};
constexpr ParamDoc kOutputs[] = {{.name = "s", .description = "String scalar result.", .kind = ParamKind::Text}};
constexpr SignatureForm kForms[] = {{.form = "name = DataArray.name(arr)", .inputs = kInputs, .outputs = kOutputs}};
const BuiltinSignature kSignature{.forms = kForms, .errors = kDataErrorRows};

BuiltinResult name_builtin(BuiltinArgs args) {
    // The check guards the args[0] access that follows.
    if (args.size() != 1) return qv::fail(argument_count_error(1, args.size()));
    // The result wraps a pointer to the object, hence the double dereference in the next lookup.
    auto o = data_receiver_object(args[0], "DataArray.name");
    if (!o) return qv::fail(std::move(o.error()));
    // The name is read from the handle alone, so a handle whose array is absent from the manifest
    // still answers. An object without this property fails here.
    auto p = data_hidden_property(**o, "__array_name");
    if (!p) return qv::fail(std::move(p.error()));
    // The first star opens the result and the second follows the pointer, so the caller gets its
    // own copy of the stored value.
    return **p;
}

const BuiltinRegistration kRegistration({
    .name = "DataArray.name",
    .category = "io/data",
    .param_types = {Type::Any{}},
    .type_resolver = resolve_as<Type::String>,
    .implementation = name_builtin,
    .signature = &kSignature,
});

}  // namespace

}  // namespace marvex_runtime::builtins::io::data::data_array_name
