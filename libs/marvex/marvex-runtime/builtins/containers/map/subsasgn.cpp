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

// M(key) = value for a payload of one single key: the map is opened once, the key normalised
// once, no key set is split.
BuiltinResult assign_single(std::span<const Value> args, Value* owned, const Value& key) {
    Pair pair;  // after the map is closed, drops the value it replaced
    return common::with_map_write(args[0], kName, [&](common::MapWrite& map) -> BuiltinResult {
        Value rhs = QV_TRY(host_argument(args[3], kName));
        QV_CHECK(canonicalize_map_key_into(key, map->key_type, pair.key, pair.key_value, kName));
        pair.value = QV_TRY(coerce_map_value(std::move(rhs), map->value_type, kName));
        QV_CHECK(store_map_entries(map, std::span(&pair, 1), kName));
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
    return assign_key_set(args, owned, kName);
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
