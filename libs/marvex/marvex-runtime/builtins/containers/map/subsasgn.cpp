// containers.Map.subsasgn: M(key) = value and M(keys) = values, in place; every copy of the handle
// sees the change. All pairs are checked before the map changes: a failure leaves it as it was.
#include "marvex/marvex-runtime/builtins/containers/map/map_rules.hpp"
#include "marvex/marvex-runtime/reading_entry.hpp"

namespace marvex_runtime::builtins::containers::map::subsasgn {

namespace {

constexpr std::string_view kName = "containers.Map.subsasgn";

constexpr ParamDoc kInputs[] = {
    {.name = "M", .description = "containers.Map handle object."},
    {.name = "kind", .description = "Assignment kind: (), ., or {}.", .kind = ParamKind::Text},
    {.name = "payload", .description = "Assignment payload cell/property argument."},
    {.name = "rhs", .description = "Assigned value (scalar or collection)."},
};
constexpr ParamDoc kOutputs[] = {{.name = "M", .description = "containers.Map handle object."}};
constexpr SignatureForm kForms[] = {
    {.form = "M = containers.Map.subsasgn(M, kind, payload, rhs)", .inputs = kInputs, .outputs = kOutputs},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = common::kMapErrorRows};

RuntimeError invalid(std::string_view detail) { return common::map_invalid_argument(detail, kName); }

using Pair = common::MapEntry;

// Enters the checked pairs into the open map; the values they replace are left in the pairs,
// dropped after the map is closed.
MapCheck store(common::MapWrite& map, std::span<Pair> pairs) {
    if (map->uniform_values) {
        std::optional<MapValueClass> uniform = map->uniform_class;
        for (const Pair& p : pairs) QV_CHECK(check_uniform_value(uniform, true, p.value, kName));
        map->uniform_class = uniform;
    }
    for (Pair& p : pairs) map->put(p);
    return std::monostate{};
}

// M(key) = value for a payload of one single key: the map is opened once, the key normalised
// once, no key set is split.
BuiltinResult assign_single(std::span<const Value> args, Value* owned, const Value& key) {
    Pair pair;  // after the map is closed, drops the value it replaced
    return common::with_map_write(args[0], kName, [&](common::MapWrite& map) -> BuiltinResult {
        Value rhs = QV_TRY(host_argument(args[3], kName));
        QV_CHECK(canonicalize_map_key_into(key, map->key_type, pair.key, pair.key_value, kName));
        pair.value = QV_TRY(coerce_map_value(std::move(rhs), map->value_type, kName));
        QV_CHECK(store(map, std::span(&pair, 1)));
        return answer_handle(args, owned);
    });
}

// `owned` is the caller's own handle argument, moved into the answer; null when the call only
// reads its arguments.
BuiltinResult assign(std::span<const Value> args, Value* owned) {
    if (args.size() != 4) return qv::fail(argument_count_error(4, args.size()));
    const Value& m = args[0];
    if (!m.is<HandleRef>()) return qv::fail(invalid("containers.Map: subsasgn expects a containers.Map handle, got " + m.fmt_debug()));
    auto kind = value_to_scalar_string(args[1]);
    if (!kind) return qv::fail(new_runtime_error(kind.error()));
    if (*kind == ".") return qv::fail(invalid("containers.Map: property assignments are not supported."));
    if (*kind == "{}") return qv::fail(invalid("containers.Map: curly-brace assignment is not supported."));
    if (*kind != "()") return qv::fail(invalid("containers.Map: unsupported assignment kind '" + *kind + "'"));

    if (const Value* key = single_key_argument(args[2])) return assign_single(args, owned, *key);
    std::vector<Value> key_args = QV_TRY(key_arguments_from_payload(args[2], kName));
    if (key_args.empty()) return qv::fail(invalid("containers.Map: assignment requires at least one key"));
    if (key_args.size() > 1) return qv::fail(invalid("containers.Map: assignment expects a single key argument"));

    MapKeyType key_type{};
    MapValueType value_type{};
    {
        auto map = QV_TRY(common::open_map_read(m, kName));
        key_type = map->key_type;
        value_type = map->value_type;
    }
    KeyCollection keys = QV_TRY(collect_map_keys(key_args[0], key_type, kName));
    Value rhs = QV_TRY(host_argument(args[3], kName));
    // One key takes the whole right-hand side; several keys take one value each.
    std::vector<Value> values;
    if (keys.keys.size() == 1) {
        values.push_back(std::move(rhs));
    } else {
        values = QV_TRY(split_map_values(rhs, kName));
        if (values.size() != keys.keys.size()) {
            const std::string n = std::to_string(keys.keys.size());
            return qv::fail(invalid("containers.Map: assignment with " + n + " keys requires " + n + " values (got " +
                                    std::to_string(values.size()) + ")"));
        }
    }
    std::vector<Pair> pairs;
    pairs.reserve(values.size());
    for (size_t i = 0; i < values.size(); ++i) {
        auto [key, key_value] = QV_TRY(canonicalize_map_key(keys.keys[i], key_type, kName));
        Value coerced = QV_TRY(coerce_map_value(std::move(values[i]), value_type, kName));
        pairs.push_back({std::move(key), std::move(key_value), std::move(coerced)});
    }
    return common::with_map_write(m, kName, [&](common::MapWrite& map) -> BuiltinResult {
        QV_CHECK(store(map, pairs));
        return answer_handle(args, owned);
    });
}

BuiltinResult subsasgn_builtin(BuiltinArgs args) { return assign(args, args.empty() ? nullptr : &args[0]); }

// The same call with the arguments read where they stand.
BuiltinResult subsasgn_read(std::span<const Value> args) { return assign(args, nullptr); }

const BuiltinRegistration kRegistration({
    .name = kName,
    .param_types = {Type::Any{}, Type::String{}, Type::Any{}, Type::Any{}},
    .type_resolver = resolve_as<Type::Any>,
    .implementation = subsasgn_builtin,
    .signature = &kSignature,
});
const ReadingEntryRegistration kReading(subsasgn_builtin, subsasgn_read);

}  // namespace

}  // namespace marvex_runtime::builtins::containers::map::subsasgn
