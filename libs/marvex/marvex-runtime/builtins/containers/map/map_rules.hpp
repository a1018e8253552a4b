// Key and value rules shared by the containers.Map builtins: key collection and normalisation by
// key type, value splitting and conversion by value type, and the UniformValues class check.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/common/map_registry.hpp"

namespace marvex_runtime::builtins::containers::map {

using common::MapKey;
using common::MapKeyType;
using common::MapValueClass;
using common::MapValueType;

template <class T>
using MapResult = qv::Result<T, RuntimeError>;
// A check's answer: success holds no error value (a Result<void> builds an empty one each time).
using MapCheck = MapResult<std::monostate>;

// The map handle a changing builtin answers: moved out of the argument the builtin owns (`owned`,
// args[0] of its own list), else copied.
inline Value answer_handle(std::span<const Value> args, Value* owned) { return owned ? std::move(*owned) : args[0]; }

// The truth of an integer, number, boolean or one-element logical value (NaN is true); none otherwise.
std::optional<bool> logical_of(const Value& v);
// The text of a string scalar, a one-element string array or a one-row char array; otherwise the
// invalid-argument error with the detail.
MapResult<std::string> text_scalar_to_string(const Value& v, std::string_view detail, std::string_view builtin);
// The elements of an indexing payload cell.
MapResult<std::vector<Value>> key_arguments_from_payload(const Value& payload, std::string_view builtin);

// A key set that is one key by itself (a string, a one-row char array, a number, an integer or a
// logical scalar): it splits into itself alone, so it is normalised directly.
bool is_single_key(const Value& key_set);
// The one key argument of an indexing payload that is a one-element cell holding a single key;
// nothing otherwise (the general path reads the payload and reports its errors).
const Value* single_key_argument(const Value& payload);

// Single keys split from a key set, with the shape that results take. Keys of a cell are in the
// cell's (row-major) storage order; all other keys in column-major order.
struct KeyCollection {
    std::vector<Value> keys;
    Shape shape;
    bool row_major = false;
};
MapResult<KeyCollection> collect_map_keys(const Value& key_set, MapKeyType key_type, std::string_view builtin);

std::vector<Value> char_rows_to_values(const CharArray& c);
MapResult<MapKey> normalize_map_key(const Value& key, MapKeyType key_type, std::string_view builtin);
// The key that normalize_map_key makes of a one-row char array of at most kShortTextKey ASCII
// characters under a text key type, as its bytes written into the buffer (look-ups and removals
// then build no string); nothing for every other key.
inline constexpr size_t kShortTextKey = 64;
std::optional<std::string_view> short_text_key(const Value& key, MapKeyType key_type,
                                               std::array<char, kShortTextKey>& buf);
// The key and the key value an entry keeps.
MapResult<std::pair<MapKey, Value>> canonicalize_map_key(const Value& key, MapKeyType key_type,
                                                         std::string_view builtin);
// The same written into an entry's places (nothing is written when it fails).
MapCheck canonicalize_map_key_into(const Value& key, MapKeyType key_type, MapKey& out_key, Value& out_kept,
                                   std::string_view builtin);
MapResult<bool> logical_key_value(const Value& v, std::string_view detail, std::string_view builtin);

MapResult<std::vector<Value>> split_map_values(const Value& container, std::string_view builtin);
MapResult<Value> coerce_map_value(Value v, MapValueType value_type, std::string_view builtin);
// With uniform_values set, records the class of the first value and refuses values of another.
MapCheck check_uniform_value(std::optional<MapValueClass>& recorded, bool uniform_values, const Value& v,
                                    std::string_view builtin);

// A host copy of an argument; a gather error without a builtin name gets this one.
MapResult<Value> host_argument(const Value& v, std::string_view builtin);

// The map's key type, read under a shared hold released at once.
MapResult<MapKeyType> map_key_type(const Value& m, std::string_view builtin);
// A key set split under the map's key type, every key normalised (before any hold of the map).
struct NormalizedKeys {
    std::vector<MapKey> keys;
    Shape shape;
    bool row_major = false;
};
MapResult<NormalizedKeys> normalized_key_set(const Value& m, const Value& key_set, std::string_view builtin);
// Enters checked entries into the open map (the UniformValues check first); the values they replace
// are left in the entries, for the caller to drop after the map is closed.
MapCheck store_map_entries(common::MapWrite& map, std::span<common::MapEntry> entries, std::string_view builtin);
// M(keys) = values with the payload's key set (args as subsasgn's); `owned` as answer_handle's.
BuiltinResult assign_key_set(std::span<const Value> args, Value* owned, std::string_view builtin);
// keys(M) and values(M): the kept keys or the values of the entries as a 1-by-n cell.
BuiltinResult map_entry_list(std::span<const Value> args, std::string_view builtin, bool keys);

}  // namespace marvex_runtime::builtins::containers::map
