// Key normalisation of containers.Map by key type: the key a map stores and looks up, and the key
// value an entry keeps.
#include "marvex/marvex-runtime/builtins/containers/map/map_rules.hpp"

#include <cmath>

#include "marvex/marvex-runtime/builtins/common/options.hpp"

namespace marvex_runtime::builtins::containers::map {

using common::map_error;
using common::map_invalid_argument;
using common::MapRow;

namespace {

// Turns a script value into the key a map compares by, with one scalar rule for each family of key
// types. normalize chooses the rule; normalize_map_key returns just the key, while
// canonicalize_map_key_into also produces the value an entry keeps. Both try shortcuts for common
// keys first, and a shortcut must yield the same key as normalize, or an entry stored by one path
// would not be found by the other.
constexpr double kTolerance = 0x1p-52;

// The numeric scalar rule of double keys (before -0 is folded).
std::optional<double> numeric_scalar(const Value& v) {
    // Integers above 2^53 may be rounded here, so two neighbouring integer keys can become the
    // same double key.
    if (auto* i = v.get_if<IntValue>()) return static_cast<double>(i->to_i64());
    if (auto* d = v.get_if<double>()) return *d;
    if (auto* b = v.get_if<bool>()) return *b ? 1.0 : 0.0;
    // Only one-element arrays count as scalars; empty and longer ones fall through to no result.
    if (auto* l = v.get_if<LogicalArray>(); l && l->data.size() == 1) return l->data[0] != 0 ? 1.0 : 0.0;
    if (auto* t = v.get_if<Tensor>(); t && t->data.size() == 1) return t->data[0];
    return std::nullopt;
}

// The tolerance is absolute, so it matters only for small numbers: 1 + 2^-52 passes as 1, but from
// 2 upwards doubles are spaced at least 2^-51 apart and only exact integers pass. Callers must
// round afterwards.
bool whole(double x) {
    return std::abs(x - std::round(x)) <= kTolerance;
}

// Returns nothing for values outside lo to hi, fractions, and other kinds. One-element arrays are
// refused too, unlike in numeric_scalar.
std::optional<int64_t> signed_key(const Value& v, int64_t lo, int64_t hi) {
    if (auto* i = v.get_if<IntValue>()) {
        // An unsigned value above INT64_MAX has no int64 form, so it is refused before to_i64 is
        // asked for one.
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
        // INT64_MAX becomes 2^63 when converted to double, so x = 2^63 passes the range test
        // above. Casting it to int64 would be undefined, hence the clamp.
        if (r >= 0x1p63) return INT64_MAX;
        return static_cast<int64_t>(r);
    }
    if (auto* b = v.get_if<bool>()) return *b ? 1 : 0;
    return std::nullopt;
}

std::optional<uint64_t> unsigned_key(const Value& v, uint64_t hi) {
    if (auto* i = v.get_if<IntValue>()) {
        uint64_t x = 0;
        // The uint64 is read directly because its upper half does not fit in int64; the other
        // integer kinds go through to_i64 and lose only their negatives.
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
        // The sign test is exact, so even -1e-17 is refused, while -0 compares equal to 0 and
        // gives key 0.
        if (!std::isfinite(x) || x < 0 || x > static_cast<double>(hi) || !whole(x)) return std::nullopt;
        const double r = std::round(x);
        // UINT64_MAX likewise rounds up to 2^64 as a double, so that one value can reach this
        // point and is clamped before the cast.
        if (r >= 0x1p64) return UINT64_MAX;
        return static_cast<uint64_t>(r);
    }
    if (auto* b = v.get_if<bool>()) return *b ? 1u : 0u;
    return std::nullopt;
}

// The text of a one-row char array; ASCII characters are written straight into the string, each
// key being read once per call.
std::string row_key_text(const CharArray& c) {
    // The caller must have checked that the array has one row. A row with no columns skips the
    // loop and gives the empty string.
    std::string out(c.cols, '\0');
    const char32_t* chars = c.data.data();
    for (uint64_t k = 0; k < c.cols; ++k) {
        // A code point of 0x80 or more does not fit in one ASCII byte, so the partial copy is
        // dropped and the whole row is converted by row_text.
        if (chars[k] >= 0x80) return c.row_text(0);
        out[k] = static_cast<char>(chars[k]);
    }
    return out;
}

// The text of a text scalar (value_as_text's rule).
std::optional<std::string> key_text(const Value& v) {
    const CharArray* c = v.get_if<CharArray>();
    // Values that are not char arrays, and char arrays with no rows or several, are left to the
    // general text rule.
    if (!c || c->rows != 1) return common::value_as_text(v);
    return row_key_text(*c);
}

// Entries are compared by key, where 0 and -0 are equal, but the kept value may still show -0, so
// both are carried. raw_double is filled in only for Double and Single.
struct Normalized {
    MapKey key;
    double raw_double = 0;  // the double key before -0 is folded
};

// Every refusal becomes a map error whose text depends on the key type alone, so callers can pass
// the failure on unchanged.
MapResult<Normalized> normalize(const Value& key, MapKeyType t, std::string_view builtin) {
    switch (t) {
        case MapKeyType::Char:
        case MapKeyType::String: {
            auto text = key_text(key);
            if (!text) return qv::fail(map_invalid_argument("containers.Map: keys must be text scalars", builtin));
            return Normalized{MapKey{std::move(*text)}};
        }
        // Single shares the Double rule and is not narrowed, so 0.1 is the same key under both
        // types.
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
            // The limits do the narrowing: 3000000000 is a valid Int64 key but is refused for
            // Int32 with the whole-number message.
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
            // Numbers are accepted as well and collapse to their truth value, so 5 and 1 are the
            // same logical key.
            const bool b =
                QV_TRY(logical_key_value(key, "containers.Map: logical keys must be logical scalars", builtin));
            return Normalized{MapKey{b}};
        }
    }
    // Reached only if t holds none of the listed key types.
    return qv::fail(map_error(MapRow::Internal, "", builtin));
}

bool text_key_type(MapKeyType t) { return t == MapKeyType::Char || t == MapKeyType::String; }

// A finite double scalar under a numeric key type, the other common key: nothing for every other
// key, which takes the general rule.
std::optional<double> plain_double_key(const Value& key, MapKeyType t) {
    if (t != MapKeyType::Double && t != MapKeyType::Single) return std::nullopt;
    const double* d = key.get_if<double>();
    // NaN and infinities get no shortcut, so that normalize reports them with its own message.
    if (!d || !std::isfinite(*d)) return std::nullopt;
    return *d;
}

}  // namespace

// Reads one truth value from an integer, double, logical, or one-element logical array; numeric
// tensors and text give nothing.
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

// The common keys, a one-row char array under a text key type and a finite double under a numeric
// one, go straight into the key, past the general rule's layers of results.
MapResult<MapKey> normalize_map_key(const Value& key, MapKeyType key_type, std::string_view builtin) {
    if (text_key_type(key_type)) {
        if (const CharArray* c = key.get_if<CharArray>(); c && c->rows == 1) return MapKey{row_key_text(*c)};
    } else if (std::optional<double> d = plain_double_key(key, key_type)) {
        return MapKey{*d == 0 ? 0.0 : *d};
    }
    return QV_TRY(normalize(key, key_type, builtin)).key;
}

// The view points into buf, so it holds only while the caller keeps that buffer alive and
// unchanged. No result means that the shortcut does not apply, not that the key is invalid: long,
// non-ASCII or non-char keys need normalize_map_key.
std::optional<std::string_view> short_text_key(const Value& key, MapKeyType key_type,
                                               std::array<char, kShortTextKey>& buf) {
    if (!text_key_type(key_type)) return std::nullopt;
    const CharArray* c = key.get_if<CharArray>();
    if (!c || c->rows != 1 || c->cols > buf.size()) return std::nullopt;
    const char32_t* chars = c->data.data();
    for (uint64_t k = 0; k < c->cols; ++k) {
        if (chars[k] >= 0x80) return std::nullopt;
        buf[k] = static_cast<char>(chars[k]);
    }
    return std::string_view(buf.data(), c->cols);
}

MapCheck canonicalize_map_key_into(const Value& key, MapKeyType t, MapKey& out_key, Value& out_kept,
                                   std::string_view builtin) {
    // The shortcut is for Char only, although String reads the same text, because a String entry
    // must keep a string value and not the char array it was given.
    if (t == MapKeyType::Char) {
        if (const CharArray* c = key.get_if<CharArray>(); c && c->rows == 1) {
            out_key.v.emplace<std::string>(row_key_text(*c));
            out_kept = key;
            return std::monostate{};
        }
    } else if (std::optional<double> d = plain_double_key(key, t)) {
        out_key.v.emplace<double>(*d == 0 ? 0.0 : *d);
        // The given double is kept as it is, so a -0 key is compared as 0 but still shown as -0.
        out_kept = key;
        return std::monostate{};
    }
    // Both outputs are written only after this succeeds, so a refused key leaves them as they
    // were.
    Normalized n = QV_TRY(normalize(key, t, builtin));
    // The kept value takes the map's key type rather than the type of the argument: an integer 3
    // under Double is kept as the double 3, and a double 3 under Int32 as an int32.
    switch (t) {
        case MapKeyType::Char:
            if (auto* c = key.get_if<CharArray>())
                out_kept = *c;
            else
                out_kept = Value(make_char_row(std::get<std::string>(n.key.v)));
            break;
        case MapKeyType::String: out_kept = Value(std::get<std::string>(n.key.v)); break;
        case MapKeyType::Double:
        case MapKeyType::Single: out_kept = Value(n.raw_double); break;
        // The cast loses nothing because signed_key has already limited the number to the int32
        // range.
        case MapKeyType::Int32: out_kept = Value(IntValue::i32(static_cast<int32_t>(std::get<int64_t>(n.key.v)))); break;
        case MapKeyType::Int64: out_kept = Value(IntValue::i64(std::get<int64_t>(n.key.v))); break;
        case MapKeyType::UInt32: out_kept = Value(IntValue::u32(static_cast<uint32_t>(std::get<uint64_t>(n.key.v)))); break;
        case MapKeyType::UInt64: out_kept = Value(IntValue::u64(std::get<uint64_t>(n.key.v))); break;
        case MapKeyType::Logical: out_kept = Value(std::get<bool>(n.key.v)); break;
    }
    // The key is moved out last, since the cases above still read it.
    out_key = std::move(n.key);
    return std::monostate{};
}

MapResult<std::pair<MapKey, Value>> canonicalize_map_key(const Value& key, MapKeyType t, std::string_view builtin) {
    std::pair<MapKey, Value> out;
    QV_CHECK(canonicalize_map_key_into(key, t, out.first, out.second, builtin));
    return out;
}

MapResult<bool> logical_key_value(const Value& v, std::string_view detail, std::string_view builtin) {
    auto b = logical_of(v);
    if (!b) return qv::fail(map_invalid_argument(detail, builtin));
    return *b;
}

}  // namespace marvex_runtime::builtins::containers::map
