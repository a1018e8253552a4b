// containers.Map.isKey: whether the map holds each key of a key set.
#include "marvex/marvex-runtime/builtins/common/cell_order.hpp"
#include "marvex/marvex-runtime/builtins/containers/map/map_rules.hpp"

namespace marvex_runtime::builtins::containers::map::is_key {

namespace {

// Answers membership in two passes over the map: the key set is first normalised under the map's
// key type, then every resulting key is looked up while the map is open for reading. The answers
// are finally put into the shape of the key set.
constexpr std::string_view kName = "containers.Map.isKey";

constexpr ParamDoc kInputs[] = {
    {.name = "M", .description = "containers.Map handle object."},
    {.name = "keySet", .description = "Key scalar or key collection to query/mutate."},
};
constexpr ParamDoc kOutputs[] = {{.name = "tf", .description = "Logical membership result for each key."}};
constexpr SignatureForm kForms[] = {
    {.form = "tf = containers.Map.isKey(M, keySet)", .inputs = kInputs, .outputs = kOutputs},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = common::kMapErrorRows};

BuiltinResult is_key_builtin(BuiltinArgs args) {
    if (args.size() != 2) return qv::fail(argument_count_error(2, args.size()));
    // This opens the map itself to learn its key type and closes it again, so it must finish
    // before the read below begins.
    NormalizedKeys set = QV_TRY(normalized_key_set(args[0], args[1], kName));
    std::vector<Value> answers;
    answers.reserve(set.keys.size());
    {
        auto map = QV_TRY(common::open_map_read(args[0], kName));
        for (const MapKey& k : set.keys) answers.emplace_back(map->find(k) != nullptr);
    }
    // A single key gives a plain logical scalar rather than a 1-by-1 logical array.
    if (answers.size() == 1) return std::move(answers[0]);
    // Cell keys arrive row by row while arrays are stored by column, so answers a, b, c, d of a
    // 2-by-2 cell become a, c, b, d.
    if (set.row_major) answers = common::row_major_to_column_major(std::move(answers), set.shape);
    std::vector<uint8_t> bytes;
    bytes.reserve(answers.size());
    for (const Value& a : answers) bytes.push_back(a.as<bool>() ? 1 : 0);
    auto out = marvex_builtins::make_logical_array(std::move(bytes), set.shape);
    if (!out) return qv::fail(common::map_invalid_argument("containers.Map: " + out.error(), kName));
    return Value(std::move(out).value());
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .param_types = {Type::Any{}, Type::Any{}},
    .type_resolver = resolve_as<Type::Logical>,
    .implementation = is_key_builtin,
    .signature = &kSignature,
});

}  // namespace

}  // namespace marvex_runtime::builtins::containers::map::is_key
