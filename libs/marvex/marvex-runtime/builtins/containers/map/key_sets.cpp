// Key sets of containers.Map: the single keys split from a key set, and those keys normalised under
// the map's key type.
#include "marvex/marvex-runtime/builtins/containers/map/map_rules.hpp"

namespace marvex_runtime::builtins::containers::map {

// Splits a key set into single keys, remembering its shape and whether the keys run by row, and
// then normalises each under the map's key type. collect_map_keys does the splitting, using
// char_rows_to_values for char matrices, and normalized_key_set joins it to the key rules. The
// shape and row flag travel with the keys so that a caller can lay its answers out like the key
// set.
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
        // An empty slot in the cell stands for the empty matrix, so it still counts as a key and
        // is judged by the key rules.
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
        // A char matrix holds one key per row: a 3-by-4 matrix gives three keys of four characters
        // and the shape 3-by-1.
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
    // Under a text key type a numeric array is not split but stays one key, which the key rules
    // then judge.
    if (auto* t = v.get_if<Tensor>(); t && key_type != MapKeyType::Char && key_type != MapKeyType::String) {
        out.shape = t->shape;
        for (double x : t->data) out.keys.emplace_back(x);
        return out;
    }
    out.shape = {1, 1};
    out.keys.push_back(std::move(v));
    return out;
}

MapResult<MapKeyType> map_key_type(const Value& m, std::string_view builtin) {
    // The read access ends when this function returns, so the keys are converted without the map
    // being held open.
    auto map = QV_TRY(common::open_map_read(m, builtin));
    return map->key_type;
}

MapResult<NormalizedKeys> normalized_key_set(const Value& m, const Value& key_set, std::string_view builtin) {
    const MapKeyType key_type = QV_TRY(map_key_type(m, builtin));
    KeyCollection c = QV_TRY(collect_map_keys(key_set, key_type, builtin));
    NormalizedKeys out{{}, std::move(c.shape), c.row_major};
    out.keys.reserve(c.keys.size());
    // The first key that cannot be normalised fails the whole set.
    for (const Value& k : c.keys) out.keys.push_back(QV_TRY(normalize_map_key(k, key_type, builtin)));
    return out;
}

}  // namespace marvex_runtime::builtins::containers::map
