// DataArray.read: the whole array, or the block a slice specification selects (read from only
// the chunks it meets when the array has a chunk index).
#include "marvex/marvex-runtime/builtins/io/data/array_values.hpp"
#include "marvex/marvex-runtime/builtins/io/data/data_family.hpp"
#include "marvex/marvex-runtime/builtins/io/data/data_handles.hpp"
#include "marvex/marvex-runtime/builtins/io/data/slice_spec.hpp"
#include "marvex/marvex-runtime/data/array_io.hpp"

namespace marvex_runtime::builtins::io::data::data_array_read {

namespace {

namespace md = marvex_runtime::data;

constexpr ParamDoc kInputs[] = {
    {.name = "obj", .description = "DataArray receiver object.", .kind = ParamKind::Any},
    {.name = "sliceSpec", .description = "Optional slice specification.", .kind = ParamKind::Any, .optional = true},
};
constexpr ParamDoc kOutputs[] = {{.name = "X", .description = "Numeric tensor result.", .kind = ParamKind::Array}};
constexpr SignatureForm kForms[] = {{.form = "X = DataArray.read(arr, sliceSpec)", .inputs = kInputs, .outputs = kOutputs}};
const BuiltinSignature kSignature{.forms = kForms, .errors = kDataErrorRows};

// Takes the values by value so that callers can move large buffers in. The shape is rebuilt as the
// runtime's Shape type, and a refusal by make_tensor becomes a data error with the builtin's name
// in front.
BuiltinResult tensor_result(std::vector<double> values, const std::vector<std::uint64_t>& shape) {
    auto t = marvex_builtins::make_tensor(std::move(values), Shape(shape.begin(), shape.end()));
    if (!t) return qv::fail(data_error("DataArray.read: " + t.error()));
    return Value(std::move(*t));
}

// Tries the chunk route first when there is both a slice and a chunk index, and otherwise loads
// the whole array and cuts the slice from it. Both routes must give the same values and shape for
// the same specification.
BuiltinResult read_builtin(BuiltinArgs args) {
    if (args.empty()) return qv::fail(at_least_args_error(1, 0));
    auto entry = array_entry_of(args[0], "DataArray.read");
    if (!entry) return qv::fail(std::move(entry.error()));
    // Dereferenced without a test because array_entry_of has already succeeded on this same
    // handle.
    const std::string dataset = *data_hidden_text(args[0], "__data_path", "DataArray.read");
    if (args.size() > 1 && entry->chunk_index_path) {
        // A failing specification is reported by the whole-array path, against the shape it reads.
        if (auto sel = parse_slice_spec(args[1], entry->shape)) {
            auto block = md::read_slice_chunks(dataset, *entry, *sel);
            if (!block) return qv::fail(data_error(block.error().message));
            // There are two layers here: the outer result reports a read error, while an empty
            // inner value means the chunk route gave no block, and control falls through to the
            // whole-array read. The extents come from the selection, so row 2 of a 3x4 array comes
            // back as 1x4.
            if (*block) return tensor_result(std::move(**block), md::selection_extents(*sel));
        }
    }
    // Reached for a plain read, for an array without a chunk index, and for a slice that the chunk
    // route did not serve.
    auto payload = md::dataset_read_chunks(dataset, *entry);
    if (!payload) return qv::fail(data_error(payload.error().message));
    // With no slice the payload's buffer is moved out, which avoids copying the whole array.
    if (args.size() == 1) return tensor_result(std::move(payload->values.v), payload->shape);
    auto block = read_slice(*payload, args[1]);
    if (!block) return qv::fail(std::move(block.error()));
    return tensor_result(std::move(block->data), block->shape);
}

const BuiltinRegistration kRegistration({
    .name = "DataArray.read",
    .category = "io/data",
    .param_types = {Type::Any{}, Type::Any{}},
    .type_resolver = resolve_as<Type::Tensor>,
    .implementation = read_builtin,
    .signature = &kSignature,
});

}  // namespace

}  // namespace marvex_runtime::builtins::io::data::data_array_read
