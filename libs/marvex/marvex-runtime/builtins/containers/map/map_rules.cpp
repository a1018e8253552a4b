#include "marvex/marvex-runtime/builtins/containers/map/map_rules.hpp"

#include <cmath>
#include <limits>

#include "marvex/marvex-gather/gather.hpp"
#include "marvex/marvex-runtime/builtins/common/host_value.hpp"
#include "marvex/marvex-runtime/builtins/common/options.hpp"

namespace marvex_runtime::builtins::containers::map {

using common::map_error;
using common::map_invalid_argument;
using common::MapRow;

namespace {

constexpr double kTolerance = 0x1p-52;

// The numeric scalar rule of double keys (before -0 is folded).
std::optional<double> numeric_scalar(const Value& v) {
    if (auto* i = v.get_if<IntValue>()) return static_cast<double>(i->to_i64());
    if (auto* d = v.get_if<double>()) return *d;
    if (auto* b = v.get_if<bool>()) return *b ? 1.0 : 0.0;
    if (auto* l = v.get_if<LogicalArray>(); l && l->data.size() == 1) return l->data[0] != 0 ? 1.0 : 0.0;
    if (auto* t = v.get_if<Tensor>(); t && t->data.size() == 1) return t->data[0];
    return std::nullopt;
}

bool whole(double x) {
    return std::abs(x - std::round(x)) <= kTolerance;
}

std::optional<int64_t> signed_key(const Value& v, int64_t lo, int64_t hi) {
    if (auto* i = v.get_if<IntValue>()) {
        if (auto* u = std::get_if<uint64_t>(&i->variant()); u && *u > static_cast<uint64_t>(INT64_MAX))
            return std::nullopt;
        const int64_t x = i->to_i64();
        if (x < lo || x > hi) return std::nullopt;
        return x;
    }
    if (auto* d = v.get_if<double>()) {
        const double x = *d;
        if (!std::isfinite(x) || x < static_cast<double>(lo) || x > static_cast<double>(hi) || !whole(x))
            return std::nullopt;
        const double r = std::round(x);
        if (r >= 0x1p63) return INT64_MAX;
        return static_cast<int64_t>(r);
    }
    if (auto* b = v.get_if<bool>()) return *b ? 1 : 0;
    return std::nullopt;
}

std::optional<uint64_t> unsigned_key(const Value& v, uint64_t hi) {
    if (auto* i = v.get_if<IntValue>()) {
        uint64_t x = 0;
        if (auto* u = std::get_if<uint64_t>(&i->variant())) {
            x = *u;
        } else {
            const int64_t s = i->to_i64();
            if (s < 0) return std::nullopt;
            x = static_cast<uint64_t>(s);
        }
        if (x > hi) return std::nullopt;
        return x;
    }
    if (auto* d = v.get_if<double>()) {
        const double x = *d;
        if (!std::isfinite(x) || x < 0 || x > static_cast<double>(hi) || !whole(x)) return std::nullopt;
        const double r = std::round(x);
        if (r >= 0x1p64) return UINT64_MAX;
        return static_cast<uint64_t>(r);
    }
    if (auto* b = v.get_if<bool>()) return *b ? 1u : 0u;
    return std::nullopt;
}

// The text of a text scalar (value_as_text's rule); a one-row char array of ASCII characters is
// written straight into the string, each key being read once per call.
std::optional<std::string> key_text(const Value& v) {
    const CharArray* c = v.get_if<CharArray>();
    if (!c || c->rows != 1) return common::value_as_text(v);
    std::string out(c->cols, '\0');
    const char32_t* chars = c->data.data();
    for (uint64_t k = 0; k < c->cols; ++k) {
        if (chars[k] >= 0x80) return c->row_text(0);
        out[k] = static_cast<char>(chars[k]);
    }
    return out;
}

struct Normalized {
    MapKey key;
    double raw_double = 0;  // the double key before -0 is folded
};

MapResult<Normalized> normalize(const Value& key, MapKeyType t, std::string_view builtin) {
    switch (t) {
        case MapKeyType::Char:
        case MapKeyType::String: {
            auto text = key_text(key);
            if (!text) return qv::fail(map_invalid_argument("containers.Map: keys must be text scalars", builtin));
            return Normalized{MapKey{std::move(*text)}};
        }
        case MapKeyType::Double:
        case MapKeyType::Single: {
            auto x = numeric_scalar(key);
            if (!x) return qv::fail(map_invalid_argument("containers.Map: keys must be numeric scalars", builtin));
            if (!std::isfinite(*x))
                return qv::fail(map_invalid_argument("containers.Map: keys must be finite numeric scalars", builtin));
            return Normalized{MapKey{*x == 0 ? 0.0 : *x}, *x};
        }
        case MapKeyType::Int32:
        case MapKeyType::Int64: {
            const bool narrow = t == MapKeyType::Int32;
            auto x = signed_key(key, narrow ? INT32_MIN : INT64_MIN, narrow ? INT32_MAX : INT64_MAX);
            if (!x)
                return qv::fail(map_invalid_argument("containers.Map: integer keys must be whole numbers", builtin));
            return Normalized{MapKey{*x}};
        }
        case MapKeyType::UInt32:
        case MapKeyType::UInt64: {
            auto x = unsigned_key(key, t == MapKeyType::UInt32 ? UINT32_MAX : UINT64_MAX);
            if (!x) {
                return qv::fail(
                    map_invalid_argument("containers.Map: unsigned keys must be non-negative integers", builtin));
            }
            return Normalized{MapKey{*x}};
        }
        case MapKeyType::Logical: {
            const bool b =
                QV_TRY(logical_key_value(key, "containers.Map: logical keys must be logical scalars", builtin));
            return Normalized{MapKey{b}};
        }
    }
    return qv::fail(map_error(MapRow::Internal, "", builtin));
}

}  // namespace

std::optional<bool> logical_of(const Value& v) {
    if (auto* i = v.get_if<IntValue>()) {
        if (auto* u = std::get_if<uint64_t>(&i->variant())) return *u != 0;
        return i->to_i64() != 0;
    }
    if (auto* d = v.get_if<double>()) return *d != 0;  // NaN is true
    if (auto* b = v.get_if<bool>()) return *b;
    if (auto* l = v.get_if<LogicalArray>(); l && l->data.size() == 1) return l->data[0] != 0;
    return std::nullopt;
}

MapResult<std::string> text_scalar_to_string(const Value& v, std::string_view detail, std::string_view builtin) {
    auto text = common::value_as_text(v);
    if (!text) return qv::fail(map_invalid_argument(detail, builtin));
    return std::move(*text);
}

MapResult<std::vector<Value>> key_arguments_from_payload(const Value& payload, std::string_view builtin) {
    const CellArray* c = payload.get_if<CellArray>();
    if (!c) {
        return qv::fail(map_invalid_argument(
            "containers.Map: expected key arguments in a cell array, got " + payload.fmt_debug(), builtin));
    }
    std::vector<Value> out;
    out.reserve(c->data.size());
    for (const GcPtr& p : c->data) out.push_back(p ? *p : empty_matrix_value());
    return out;
}

bool is_single_key(const Value& key_set) {
    switch (key_set.kind()) {
        case Value::Kind::String:
        case Value::Kind::Num:
        case Value::Kind::Int:
        case Value::Kind::Bool: return true;
        case Value::Kind::CharArray: return key_set.as<CharArray>().rows == 1;
        default: return false;
    }
}

const Value* single_key_argument(const Value& payload) {
    const CellArray* c = payload.get_if<CellArray>();
    if (!c || c->data.size() != 1 || !c->data[0]) return nullptr;
    const Value* key = c->data[0].get();
    return is_single_key(*key) ? key : nullptr;
}

MapResult<Value> host_argument(const Value& v, std::string_view builtin) {
    auto host = common::host_value(v);
    if (!host) {
        RuntimeError e = std::move(host).error();
        if (!e.context.builtin) e = marvex_builtins::error_with_builtin(std::move(e), builtin);
        return qv::fail(std::move(e));
    }
    return std::move(host).value();
}

std::vector<Value> char_rows_to_values(const CharArray& c) {
    std::vector<Value> out;
    out.reserve(c.rows);
    for (uint64_t r = 0; r < c.rows; ++r) {
        std::vector<char32_t> row(c.data.begin() + r * c.cols, c.data.begin() + (r + 1) * c.cols);
        out.emplace_back(*marvex_builtins::make_char_array(std::move(row), 1, c.cols));
    }
    return out;
}

MapResult<KeyCollection> collect_map_keys(const Value& key_set, MapKeyType key_type, std::string_view builtin) {
    Value v = QV_TRY(host_argument(key_set, builtin));
    KeyCollection out;
    if (auto* c = v.get_if<CellArray>()) {
        out.row_major = true;
        out.shape = {c->rows, c->cols};
        out.keys.reserve(c->data.size());
        for (const GcPtr& p : c->data)
            out.keys.push_back(QV_TRY(host_argument(p ? *p : empty_matrix_value(), builtin)));
        return out;
    }
    if (auto* sa = v.get_if<StringArray>()) {
        out.shape = {sa->shape.size() > 0 ? sa->shape[0] : 1, sa->shape.size() > 1 ? sa->shape[1] : 1};
        for (const std::string& s : sa->data) out.keys.emplace_back(s);
        return out;
    }
    if (auto* ch = v.get_if<CharArray>()) {
        out.shape = {ch->rows, 1};
        if (ch->rows == 1)
            out.keys.push_back(std::move(v));
        else
            out.keys = char_rows_to_values(*ch);
        return out;
    }
    if (auto* l = v.get_if<LogicalArray>(); l && key_type == MapKeyType::Logical) {
        out.shape = l->shape;
        for (uint8_t b : l->data) out.keys.emplace_back(b != 0);
        return out;
    }
    if (auto* t = v.get_if<Tensor>(); t && key_type != MapKeyType::Char && key_type != MapKeyType::String) {
        out.shape = t->shape;
        for (double x : t->data) out.keys.emplace_back(x);
        return out;
    }
    out.shape = {1, 1};
    out.keys.push_back(std::move(v));
    return out;
}

namespace {

// A one-row char array under a text key type, the common key: its text goes straight into the key,
// past the general rule's layers of results.
bool is_char_row_key(const Value& key, MapKeyType t) {
    if (t != MapKeyType::Char && t != MapKeyType::String) return false;
    const CharArray* c = key.get_if<CharArray>();
    return c && c->rows == 1;
}

}  // namespace

MapResult<MapKey> normalize_map_key(const Value& key, MapKeyType key_type, std::string_view builtin) {
    if (is_char_row_key(key, key_type)) {
        if (std::optional<std::string> text = key_text(key)) return MapKey{std::move(*text)};
    }
    return QV_TRY(normalize(key, key_type, builtin)).key;
}

MapResult<std::pair<MapKey, Value>> canonicalize_map_key(const Value& key, MapKeyType t, std::string_view builtin) {
    if (t == MapKeyType::Char && is_char_row_key(key, t)) {
        MapKey k = QV_TRY(normalize_map_key(key, t, builtin));
        return std::pair<MapKey, Value>(std::move(k), key);
    }
    Normalized n = QV_TRY(normalize(key, t, builtin));
    Value kept;
    switch (t) {
        case MapKeyType::Char:
            if (auto* c = key.get_if<CharArray>())
                kept = *c;
            else
                kept = Value(make_char_row(std::get<std::string>(n.key.v)));
            break;
        case MapKeyType::String: kept = Value(std::get<std::string>(n.key.v)); break;
        case MapKeyType::Double:
        case MapKeyType::Single: kept = Value(n.raw_double); break;
        case MapKeyType::Int32: kept = Value(IntValue::i32(static_cast<int32_t>(std::get<int64_t>(n.key.v)))); break;
        case MapKeyType::Int64: kept = Value(IntValue::i64(std::get<int64_t>(n.key.v))); break;
        case MapKeyType::UInt32: kept = Value(IntValue::u32(static_cast<uint32_t>(std::get<uint64_t>(n.key.v)))); break;
        case MapKeyType::UInt64: kept = Value(IntValue::u64(std::get<uint64_t>(n.key.v))); break;
        case MapKeyType::Logical: kept = Value(std::get<bool>(n.key.v)); break;
    }
    return std::pair<MapKey, Value>{std::move(n.key), std::move(kept)};
}

MapResult<bool> logical_key_value(const Value& v, std::string_view detail, std::string_view builtin) {
    auto b = logical_of(v);
    if (!b) return qv::fail(map_invalid_argument(detail, builtin));
    return *b;
}

MapResult<MapKeyType> map_key_type(const Value& m, std::string_view builtin) {
    auto map = QV_TRY(common::open_map_read(m, builtin));
    return map->key_type;
}

MapResult<NormalizedKeys> normalized_key_set(const Value& m, const Value& key_set, std::string_view builtin) {
    const MapKeyType key_type = QV_TRY(map_key_type(m, builtin));
    KeyCollection c = QV_TRY(collect_map_keys(key_set, key_type, builtin));
    NormalizedKeys out{{}, std::move(c.shape), c.row_major};
    out.keys.reserve(c.keys.size());
    for (const Value& k : c.keys) out.keys.push_back(QV_TRY(normalize_map_key(k, key_type, builtin)));
    return out;
}

BuiltinResult map_entry_list(std::span<const Value> args, std::string_view builtin, bool keys) {
    if (args.size() != 1) return qv::fail(argument_count_error(1, args.size()));
    auto map = QV_TRY(common::open_map_read(args[0], builtin));
    std::vector<Value> items;
    items.reserve(map->count());
    map->for_each([&](const common::MapEntry& e) { items.push_back(keys ? e.key_value : e.value); });
    const uint64_t n = items.size();
    auto cell = make_gc_cell_value(std::move(items), {1, n});
    if (!cell) return qv::fail(map_invalid_argument("containers.Map: " + cell.error(), builtin));
    return std::move(cell).value();
}

}  // namespace marvex_runtime::builtins::containers::map
