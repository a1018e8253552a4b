// Arguments of the containers.Map builtins: key arguments of an indexing payload, text scalars,
// host copies of arguments, and the entry lists of keys(M) and values(M).
#include "marvex/marvex-runtime/builtins/containers/map/map_rules.hpp"

#include "marvex/marvex-gather/gather.hpp"
#include "marvex/marvex-runtime/builtins/common/host_value.hpp"
#include "marvex/marvex-runtime/builtins/common/options.hpp"

namespace marvex_runtime::builtins::containers::map {

using common::map_invalid_argument;

// The decision of what counts as text is left to value_as_text; a value it refuses is answered
// with the caller's own detail, so each caller words its refusal.
MapResult<std::string> text_scalar_to_string(const Value& v, std::string_view detail, std::string_view builtin) {
    auto text = common::value_as_text(v);
    if (!text) return qv::fail(map_invalid_argument(detail, builtin));
    return std::move(*text);
}

// Takes the cell's elements in storage order without checking what they are. An empty cell gives
// an empty list, not an error, so a caller that needs a key must check the count.
MapResult<std::vector<Value>> key_arguments_from_payload(const Value& payload, std::string_view builtin) {
    const CellArray* c = payload.get_if<CellArray>();
    if (!c) {
        return qv::fail(map_invalid_argument(
            "containers.Map: expected key arguments in a cell array, got " + payload.fmt_debug(), builtin));
    }
    std::vector<Value> out;
    out.reserve(c->data.size());
    // A slot may hold a null pointer. It becomes an empty matrix, so the list keeps one value for
    // each slot of the cell.
    for (const GcPtr& p : c->data) out.push_back(p ? *p : empty_matrix_value());
    return out;
}

bool is_single_key(const Value& key_set) {
    switch (key_set.kind()) {
        case Value::Kind::String:
        case Value::Kind::Num:
        case Value::Kind::Int:
        case Value::Kind::Bool: return true;
        // A char matrix of two rows is two keys, so only one row passes. Arrays of other kinds
        // fall to the default even with one element and take the general splitting path.
        case Value::Kind::CharArray: return key_set.as<CharArray>().rows == 1;
        default: return false;
    }
}

const Value* single_key_argument(const Value& payload) {
    const CellArray* c = payload.get_if<CellArray>();
    // The pointer answered points into the payload's cell, so the payload must outlive its use.
    if (!c || c->data.size() != 1 || !c->data[0]) return nullptr;
    const Value* key = c->data[0].get();
    return is_single_key(*key) ? key : nullptr;
}

MapResult<Value> host_argument(const Value& v, std::string_view builtin) {
    auto host = common::host_value(v);
    if (!host) {
        RuntimeError e = std::move(host).error();
        // A builtin name already in the error is kept; this one only fills the gap.
        if (!e.context.builtin) e = marvex_builtins::error_with_builtin(std::move(e), builtin);
        return qv::fail(std::move(e));
    }
    return std::move(host).value();
}
BuiltinResult map_entry_list(std::span<const Value> args, std::string_view builtin, bool keys) {
    if (args.size() != 1) return qv::fail(argument_count_error(1, args.size()));
    auto map = QV_TRY(common::open_map_read(args[0], builtin));
    std::vector<Value> items;
    items.reserve(map->count());
    map->for_each([&](const common::MapEntry& e) { items.push_back(keys ? e.key_value : e.value); });
    // The count is read before the items are moved into the cell. An empty map gives a 1-by-0
    // cell.
    const uint64_t n = items.size();
    auto cell = make_gc_cell_value(std::move(items), {1, n});
    if (!cell) return qv::fail(map_invalid_argument("containers.Map: " + cell.error(), builtin));
    return std::move(cell).value();
}

}  // namespace marvex_runtime::builtins::containers::map
