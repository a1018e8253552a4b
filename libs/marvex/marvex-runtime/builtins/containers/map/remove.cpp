// containers.Map.remove: takes the entries of a key set out of the map, all of them or none.
#include <algorithm>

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
// `owned` is the caller's own handle argument, moved into the answer; null when the call only
// reads its arguments.
BuiltinResult remove_keys(std::span<const Value> args, Value* owned) {
    if (args.size() != 2) return qv::fail(argument_count_error(2, args.size()));
    const Value& m = args[0];
    const Value& key_set = args[1];
    auto missing = [] { return qv::fail(common::map_error(common::MapRow::MissingKey, "", kName)); };
    if (is_single_key(key_set)) {
        std::optional<Value> removed;  // dropped after the lock
        return common::with_map_write(m, kName, [&](common::MapWrite& map) -> BuiltinResult {
            std::array<char, kShortTextKey> buf;
            if (std::optional<std::string_view> text = short_text_key(key_set, map->key_type, buf)) {
                removed = map->remove_text(*text);
            } else {
                const MapKey k = QV_TRY(normalize_map_key(key_set, map->key_type, kName));
                removed = map->remove(k);
            }
            if (!removed) return missing();
            return answer_handle(args, owned);
        });
    }
    NormalizedKeys set = QV_TRY(normalized_key_set(m, key_set, kName));
    std::vector<Value> removed;  // dropped after the lock
    removed.reserve(set.keys.size());
    return common::with_map_write(m, kName, [&](common::MapWrite& map) -> BuiltinResult {
        // A key given twice finds the same entry.
        std::vector<const common::MapEntry*> found;
        found.reserve(set.keys.size());
        for (const MapKey& k : set.keys) {
            const common::MapEntry* e = map->find(k);
            if (!e) return missing();
            found.push_back(e);
        }
        std::ranges::sort(found);
        if (std::ranges::adjacent_find(found) != found.end()) return missing();
        for (const MapKey& k : set.keys) removed.push_back(std::move(*map->remove(k)));
        return answer_handle(args, owned);
    });
}

BuiltinResult remove_builtin(BuiltinArgs args) { return remove_keys(args, args.empty() ? nullptr : &args[0]); }

// The same call with the arguments read where they stand.
BuiltinResult remove_read(std::span<const Value> args) { return remove_keys(args, nullptr); }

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
