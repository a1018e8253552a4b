// The values of containers.Map: value lists split from a container, and values brought to the map's
// value type.
#include "marvex/marvex-runtime/builtins/containers/map/map_rules.hpp"

#include "marvex/marvex-runtime/builtins/common/host_value.hpp"

namespace marvex_runtime::builtins::containers::map {

using common::map_error;
using common::map_invalid_argument;
using common::MapRow;

namespace {

// Any nonzero element becomes true, NaN included, since NaN != 0 holds: {0, 2.5, -1} gives {0, 1,
// 1}. The shape is kept.
Value numeric_to_logical(const Tensor& t) {
    std::vector<uint8_t> bytes(t.data.size());
    for (size_t k = 0; k < bytes.size(); ++k) bytes[k] = t.data[k] != 0;
    return Value(*marvex_builtins::make_logical_array(std::move(bytes), t.shape));
}

}  // namespace

// Elements come out in storage order, and the caller compares their number with its number of
// keys. A failure on one element fails the whole split.
MapResult<std::vector<Value>> split_map_values(const Value& container, std::string_view builtin) {
    std::vector<Value> out;
    if (auto* c = container.get_if<CellArray>()) {
        out.reserve(c->data.size());
        // An empty cell slot may be a null pointer; it counts as an empty matrix, so later values
        // keep their positions.
        for (const GcPtr& p : c->data) out.push_back(QV_TRY(host_argument(p ? *p : empty_matrix_value(), builtin)));
    } else if (auto* l = container.get_if<LogicalArray>()) {
        for (uint8_t b : l->data) out.emplace_back(b != 0);
    } else if (auto* sa = container.get_if<StringArray>()) {
        for (const std::string& s : sa->data) out.emplace_back(s);
    } else if (auto* ch = container.get_if<CharArray>()) {
        out = char_rows_to_values(*ch);
    } else if (auto* t = container.get_if<Tensor>()) {
        const Shape& s = t->shape;
        // Shapes {4}, {1, 5} and {5, 1} pass, and so does {1, 1, 1} through its single element.
        // {2, 3} is refused, and so is the empty {0, 0}, while {1, 0} passes and gives no values.
        const bool vector = s.size() <= 1 || (s.size() == 2 && (s[0] == 1 || s[1] == 1)) || t->data.size() == 1;
        if (!vector)
            return qv::fail(
                map_invalid_argument("containers.Map: numeric values must be scalar or vector shaped", builtin));
        for (double x : t->data) out.emplace_back(x);
    } else {
        // Anything else counts as one value, so assigning a plain double to three keys fails in
        // assign_key_set with "got 1".
        out.push_back(container);
    }
    return out;
}

// Takes one value at a time and runs before the map is changed, so a refused value leaves the
// stored entries alone.
MapResult<Value> coerce_map_value(Value v, MapValueType value_type, std::string_view builtin) {
    switch (value_type) {
        case MapValueType::Any: return v;
        case MapValueType::Char: {
            // A one-row char array is already in the stored form and skips the trip through a
            // string.
            if (auto* c = v.get_if<CharArray>(); c && c->rows == 1) return v;
            auto text = QV_TRY(text_scalar_to_string(v, "containers.Map: keys must be character vectors", builtin));
            return Value(make_char_row(text));
        }
        case MapValueType::String:
            return Value(QV_TRY(text_scalar_to_string(v, "containers.Map: values must be string scalars", builtin)));
        case MapValueType::Double:
        case MapValueType::Single:
            // A tensor is accepted whole, so one entry can hold a matrix. Both value types share
            // this path, and no narrowing to single precision happens here.
            if (v.is<double>() || v.is<Tensor>()) return v;
            // Integers beyond 2^53 can round: 9007199254740993 becomes 9007199254740992.
            if (auto* i = v.get_if<IntValue>()) return Value(static_cast<double>(i->to_i64()));
            if (auto* b = v.get_if<bool>()) return Value(*b ? 1.0 : 0.0);
            if (auto* l = v.get_if<LogicalArray>()) return Value(Tensor::from_logical(*l));
            return qv::fail(map_invalid_argument(
                "containers.Map: values must be numeric when ValueType is 'double' or 'single'", builtin));
        case MapValueType::Logical:
            if (v.is<bool>() || v.is<LogicalArray>()) return v;
            if (auto* t = v.get_if<Tensor>()) return numeric_to_logical(*t);
            // The type test comes first because the answer of logical_of is dereferenced
            // unchecked.
            if (v.is<IntValue>() || v.is<double>()) return Value(*logical_of(v));
            return qv::fail(
                map_invalid_argument("containers.Map: values must be logical when ValueType is 'logical'", builtin));
    }
    return v;
}

// The caller carries `recorded` from value to value: the first sets the class, later ones must
// match it. store_map_entries passes a copy and writes it back after the last pair, so a mismatch
// at the third pair leaves the map's own class unchanged.
MapCheck check_uniform_value(std::optional<MapValueClass>& recorded, bool uniform_values, const Value& v,
                            std::string_view builtin) {
    if (!uniform_values) return std::monostate{};
    const MapValueClass cls = common::map_value_class(v);
    if (!recorded) {
        recorded = cls;
        return std::monostate{};
    }
    if (*recorded != cls) {
        return qv::fail(map_invalid_argument(
            "containers.Map: UniformValues=true requires all values to share the same MATLAB class.", builtin));
    }
    return std::monostate{};
}

}  // namespace marvex_runtime::builtins::containers::map
