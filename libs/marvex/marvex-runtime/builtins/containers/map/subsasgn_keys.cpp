// M(keys) = values for a key set: the keys split and normalised and the values converted before
// the map is opened for writing.
#include "marvex/marvex-runtime/builtins/containers/map/map_rules.hpp"

namespace marvex_runtime::builtins::containers::map {

// Enters the checked pairs into the open map; the values they replace are left in the pairs,
// dropped after the map is closed.
MapCheck store_map_entries(common::MapWrite& map, std::span<common::MapEntry> pairs, std::string_view builtin) {
    if (map->uniform_values) {
        std::optional<MapValueClass> uniform = map->uniform_class;
        for (const common::MapEntry& p : pairs) QV_CHECK(check_uniform_value(uniform, true, p.value, builtin));
        map->uniform_class = uniform;
    }
    for (common::MapEntry& p : pairs) map->put(p);
    return std::monostate{};
}

BuiltinResult assign_key_set(std::span<const Value> args, Value* owned, std::string_view builtin) {
    const Value& m = args[0];
    auto invalid = [&](std::string_view detail) { return common::map_invalid_argument(detail, builtin); };
    std::vector<Value> key_args = QV_TRY(key_arguments_from_payload(args[2], builtin));
    if (key_args.empty()) return qv::fail(invalid("containers.Map: assignment requires at least one key"));
    if (key_args.size() > 1) return qv::fail(invalid("containers.Map: assignment expects a single key argument"));

    MapKeyType key_type{};
    MapValueType value_type{};
    {
        auto map = QV_TRY(common::open_map_read(m, builtin));
        key_type = map->key_type;
        value_type = map->value_type;
    }
    KeyCollection keys = QV_TRY(collect_map_keys(key_args[0], key_type, builtin));
    Value rhs = QV_TRY(host_argument(args[3], builtin));
    // One key takes the whole right-hand side; several keys take one value each.
    std::vector<Value> values;
    if (keys.keys.size() == 1) {
        values.push_back(std::move(rhs));
    } else {
        values = QV_TRY(split_map_values(rhs, builtin));
        if (values.size() != keys.keys.size()) {
            const std::string n = std::to_string(keys.keys.size());
            return qv::fail(invalid("containers.Map: assignment with " + n + " keys requires " + n + " values (got " +
                                    std::to_string(values.size()) + ")"));
        }
    }
    std::vector<common::MapEntry> pairs;
    pairs.reserve(values.size());
    for (size_t i = 0; i < values.size(); ++i) {
        auto [key, key_value] = QV_TRY(canonicalize_map_key(keys.keys[i], key_type, builtin));
        Value coerced = QV_TRY(coerce_map_value(std::move(values[i]), value_type, builtin));
        pairs.push_back({std::move(key), std::move(key_value), std::move(coerced)});
    }
    return common::with_map_write(m, builtin, [&](common::MapWrite& map) -> BuiltinResult {
        QV_CHECK(store_map_entries(map, pairs, builtin));
        return answer_handle(args, owned);
    });
}

}  // namespace marvex_runtime::builtins::containers::map
