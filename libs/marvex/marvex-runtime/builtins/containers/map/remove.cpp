// containers.Map.remove: takes the entries of a key set out of the map, all of them or none.
#include <unordered_set>

#include "marvex/marvex-runtime/builtins/containers/map/map_rules.hpp"
#include "marvex/marvex-runtime/reading_entry.hpp"

namespace marvex_runtime::builtins::containers::map::remove {

namespace {

constexpr std::string_view kName = "containers.Map.remove";

constexpr ParamDoc kInputs[] = {
    {.name = "M", .description = "containers.Map handle object."},
    {.name = "keySet", .description = "Key scalar or key collection to query/mutate."},
};
constexpr ParamDoc kOutputs[] = {{.name = "M", .description = "containers.Map handle object."}};
constexpr SignatureForm kForms[] = {
    {.form = "M = containers.Map.remove(M, keySet)", .inputs = kInputs, .outputs = kOutputs},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = common::kMapErrorRows};

// Every key is checked before any is removed: a key the map does not hold, also one given twice,
// fails the whole call and leaves the map as it was.
template <class Args>
BuiltinResult remove_keys(Args& args) {
    if (args.size() != 2) return qv::fail(argument_count_error(2, args.size()));
    const Value& m = args[0];
    const Value& key_set = args[1];
    auto missing = [] { return qv::fail(common::map_error(common::MapRow::MissingKey, "", kName)); };
    if (is_single_key(key_set)) {
        std::optional<Value> removed;  // dropped after the lock
        return common::with_map_write(m, kName, [&](common::MapWrite& map) -> BuiltinResult {
            const MapKey k = QV_TRY(normalize_map_key(key_set, map->key_type, kName));
            removed = map->remove(k);
            if (!removed) return missing();
            return answer_handle(args);
        });
    }
    NormalizedKeys set = QV_TRY(normalized_key_set(m, key_set, kName));
    std::vector<Value> removed;  // dropped after the lock
    removed.reserve(set.keys.size());
    return common::with_map_write(m, kName, [&](common::MapWrite& map) -> BuiltinResult {
        if (set.keys.size() == 1) {
            if (!map->find(set.keys[0])) return missing();
        } else {
            std::unordered_set<MapKey, common::MapKeyHash> seen;
            for (const MapKey& k : set.keys)
                if (!map->find(k) || !seen.insert(k).second) return missing();
        }
        for (const MapKey& k : set.keys) removed.push_back(std::move(*map->remove(k)));
        return answer_handle(args);
    });
}

BuiltinResult remove_builtin(BuiltinArgs args) { return remove_keys(args); }

// The same call with the arguments read where they stand.
BuiltinResult remove_read(std::span<const Value> args) { return remove_keys(args); }

const BuiltinRegistration kRegistration({
    .name = kName,
    .param_types = {Type::Any{}, Type::Any{}},
    .type_resolver = resolve_as<Type::Any>,
    .implementation = remove_builtin,
    .signature = &kSignature,
});
const ReadingEntryRegistration kReading(remove_builtin, remove_read);

}  // namespace

}  // namespace marvex_runtime::builtins::containers::map::remove
