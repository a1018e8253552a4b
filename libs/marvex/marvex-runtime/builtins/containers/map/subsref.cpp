// containers.Map.subsref: M(key), M(keys) and the Count, KeyType and ValueType properties.
#include "marvex/marvex-gather/gather.hpp"
#include "marvex/marvex-runtime/builtins/common/cell_order.hpp"
#include "marvex/marvex-runtime/builtins/containers/map/map_rules.hpp"
#include "marvex/marvex-runtime/reading_entry.hpp"

namespace marvex_runtime::builtins::containers::map::subsref {

namespace {

// Passed to the helpers below as the name under which errors are raised, and also used as the
// registration key.
constexpr std::string_view kName = "containers.Map.subsref";

constexpr ParamDoc kInputs[] = {
    {.name = "M", .description = "containers.Map handle object."},
    {.name = "kind", .description = "Indexing kind: (), ., or {}.", .kind = ParamKind::Text},
    {.name = "payload", .description = "Indexing payload cell/property argument."},
};
constexpr ParamDoc kOutputs[] = {{.name = "value", .description = "Lookup/property value result."}};
constexpr SignatureForm kForms[] = {
    {.form = "value = containers.Map.subsref(M, kind, payload)", .inputs = kInputs, .outputs = kOutputs},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = common::kMapErrorRows};

RuntimeError invalid(std::string_view detail) { return common::map_invalid_argument(detail, kName); }

// Answers the "." form. The name is lower-cased before it is compared, so Count, count and COUNT
// all reach the same branch, and an unknown name appears in the error in lower case. A payload
// that is not text fails before the map is opened.
BuiltinResult property(const Value& m, const Value& payload) {
    const std::string name =
        ascii_lower(QV_TRY(text_scalar_to_string(payload, "containers.Map: property name must be text", kName)));
    auto map = QV_TRY(common::open_map_read(m, kName));
    if (name == "count") return Value(static_cast<double>(map->count()));
    if (name == "keytype") return Value(make_char_row(common::map_key_type_name(map->key_type)));
    if (name == "valuetype") return Value(make_char_row(common::map_value_type_name(map->value_type)));
    return qv::fail(invalid("containers.Map: no such property '" + name + "'"));
}

BuiltinResult keyed(const Value& m, const Value& payload) {
    auto missing = [] { return common::map_error(common::MapRow::MissingKey, "", kName); };
    // Shortcut for a payload that holds one plain key: the entry is looked up without building a
    // key list or a result cell.
    if (const Value* key = single_key_argument(payload)) {
        auto map = QV_TRY(common::open_map_read(m, kName));
        // Declared outside the lookup so that a text view into it stays valid while find_text
        // runs.
        std::array<char, kShortTextKey> buf;
        const common::MapEntry* e = nullptr;
        if (std::optional<std::string_view> text = short_text_key(*key, map->key_type, buf)) {
            e = map->find_text(*text);
        } else {
            // Keys with no short text form are converted to the map's key type here, and a
            // conversion error ends the call before the lookup.
            const MapKey k = QV_TRY(normalize_map_key(*key, map->key_type, kName));
            e = map->find(k);
        }
        if (!e) return qv::fail(missing());
        // The value is copied out while map still holds the read open, since e points into the
        // map.
        return e->value;
    }
    std::vector<Value> keys = QV_TRY(key_arguments_from_payload(payload, kName));
    if (keys.empty()) return qv::fail(invalid("containers.Map: indexing requires at least one key"));
    if (keys.size() > 1) return qv::fail(invalid("containers.Map: indexing expects a single key argument"));
    // Works from m itself, so it runs before the block below opens the map for reading. It yields
    // the keys, their shape and the order in which they are listed.
    NormalizedKeys set = QV_TRY(normalized_key_set(m, keys[0], kName));
    std::vector<Value> found;
    {
        auto map = QV_TRY(common::open_map_read(m, kName));
        // A key set of one gives the bare value, not a 1-by-1 cell.
        if (set.keys.size() == 1) {
            const common::MapEntry* e = map->find(set.keys[0]);
            if (!e) return qv::fail(missing());
            return e->value;
        }
        found.reserve(set.keys.size());
        for (const MapKey& k : set.keys) {
            const common::MapEntry* e = map->find(k);
            // One absent key fails the whole call; no partly filled cell is returned.
            if (!e) return qv::fail(missing());
            found.push_back(e->value);
        }
    }
    // found follows the order of set.keys, while the cell is built from row-major data. For 2-by-2
    // keys listed by column, the values v11, v21, v12, v22 become v11, v12, v21, v22.
    if (!set.row_major) found = common::column_major_to_row_major(std::move(found), set.shape);
    auto cell = make_gc_cell_value(std::move(found), set.shape);
    if (!cell) return qv::fail(invalid("containers.Map: " + cell.error()));
    return std::move(cell).value();
}

// Reads its arguments only: the call through a span takes them where they stand.
BuiltinResult subsref_of(std::span<const Value> args) {
    if (args.size() != 3) return qv::fail(argument_count_error(3, args.size()));
    const Value& m = args[0];
    if (!m.is<HandleRef>()) return qv::fail(invalid("containers.Map: subsref expects a containers.Map handle, got " + m.fmt_debug()));
    auto kind = value_to_scalar_string(args[1]);
    if (!kind) return qv::fail(new_runtime_error(kind.error()));
    // The kind is matched exactly. Curly braces get their own message, apart from kinds that are
    // not known at all.
    if (*kind == ".") return property(m, args[2]);
    if (*kind == "()") return keyed(m, args[2]);
    if (*kind == "{}") return qv::fail(invalid("containers.Map: curly-brace indexing is not supported."));
    return qv::fail(invalid("containers.Map: unsupported indexing kind '" + *kind + "'"));
}

BuiltinResult subsref_builtin(BuiltinArgs args) { return subsref_of(args); }

// The result type stays Any because a call may give a number, text, a cell or whatever value the
// map stores.
const BuiltinRegistration kRegistration({
    .name = kName,
    .param_types = {Type::Any{}, Type::String{}, Type::Any{}},
    .type_resolver = resolve_as<Type::Any>,
    .implementation = subsref_builtin,
    .signature = &kSignature,
});
// Pairs the registered implementation with its span form; both run subsref_of, so a change there
// reaches either route.
const ReadingEntryRegistration kReading(subsref_builtin, subsref_of);

}  // namespace

}  // namespace marvex_runtime::builtins::containers::map::subsref
