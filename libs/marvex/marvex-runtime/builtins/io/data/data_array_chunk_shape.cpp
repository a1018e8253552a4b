// DataArray.chunk_shape: the array's chunk lengths from the manifest as a 1xN row.
#include "marvex/marvex-runtime/builtins/io/data/data_family.hpp"
#include "marvex/marvex-runtime/builtins/io/data/data_handles.hpp"

namespace marvex_runtime::builtins::io::data::data_array_chunk_shape {

namespace {

constexpr ParamDoc kInputs[] = {{.name = "obj", .description = "Receiver object.", .kind = ParamKind::Any}};
constexpr ParamDoc kOutputs[] = {{.name = "X", .description = "Numeric tensor result.", .kind = ParamKind::Array}};
constexpr SignatureForm kForms[] = {{.form = "chunkShape = DataArray.chunk_shape(arr)", .inputs = kInputs, .outputs = kOutputs}};
const BuiltinSignature kSignature{.forms = kForms, .errors = kDataErrorRows};

BuiltinResult data_array_chunk_shape_builtin(BuiltinArgs args) {
    // The count is checked before args[0] is touched, so a call with no arguments ends here and
    // never indexes an empty list.
    if (args.size() != 1) return qv::fail(argument_count_error(1, args.size()));
    // The lookup can fail, so the result is tested before it is dereferenced, and its error goes
    // to the caller unchanged.
    auto entry = array_entry_of(args[0], "DataArray.chunk_shape");
    if (!entry) return qv::fail(std::move(entry.error()));
    // These are the lengths of one chunk, not the array's shape or its number of chunks: a 3x4
    // array stored in 2x2 chunks gives the row [2, 2].
    return dims_row(entry->chunk_shape, "DataArray.chunk_shape");
}

const BuiltinRegistration kRegistration({
    .name = "DataArray.chunk_shape",
    .category = "io/data",
    .param_types = {Type::Any{}},
    .type_resolver = resolve_as<Type::Tensor>,
    .implementation = data_array_chunk_shape_builtin,
    .signature = &kSignature,
});

}  // namespace

}  // namespace marvex_runtime::builtins::io::data::data_array_chunk_shape
