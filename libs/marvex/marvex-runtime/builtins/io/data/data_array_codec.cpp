// DataArray.codec: the codec text the manifest records for the array.
#include "marvex/marvex-runtime/builtins/io/data/data_family.hpp"
#include "marvex/marvex-runtime/builtins/io/data/data_handles.hpp"

namespace marvex_runtime::builtins::io::data::data_array_codec {

namespace {

constexpr ParamDoc kInputs[] = {{.name = "obj", .description = "Receiver object.", .kind = ParamKind::Any}};
constexpr ParamDoc kOutputs[] = {{.name = "s", .description = "String scalar result.", .kind = ParamKind::Text}};
constexpr SignatureForm kForms[] = {{.form = "codec = DataArray.codec(arr)", .inputs = kInputs, .outputs = kOutputs}};
const BuiltinSignature kSignature{.forms = kForms, .errors = kDataErrorRows};

BuiltinResult data_array_codec_builtin(BuiltinArgs args) {
    // Exactly one argument is accepted, and args[0] below relies on this check having passed.
    if (args.size() != 1) return qv::fail(argument_count_error(1, args.size()));
    // The entry comes from the manifest, so no chunk or data file has to be decoded to answer.
    auto entry = array_entry_of(args[0], "DataArray.codec");
    if (!entry) return qv::fail(std::move(entry.error()));
    // The text is passed on as recorded, for example "zstd", with no check here that it names a
    // known codec. A caller that compares it must match the manifest's spelling.
    return Value::from_str(entry->codec);
}

const BuiltinRegistration kRegistration({
    .name = "DataArray.codec",
    .category = "io/data",
    .param_types = {Type::Any{}},
    .type_resolver = resolve_as<Type::String>,
    .implementation = data_array_codec_builtin,
    .signature = &kSignature,
});

}  // namespace

}  // namespace marvex_runtime::builtins::io::data::data_array_codec
