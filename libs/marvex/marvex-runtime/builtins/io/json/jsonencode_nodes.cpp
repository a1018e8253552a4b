// jsonencode's JSON trees: scalars, text, structs and objects with sorted names, cells as lists.
#include <algorithm>
#include <cmath>

#include "marvex/marvex-runtime/builtins/io/json/jsonencode.hpp"

namespace marvex_runtime::builtins::io::jsonencode {

namespace {

// Sorts pointers, so the field values are neither copied nor moved and the source keeps its order.
// Names compare byte by byte, which puts "B" before "a". Each value is built one level deeper,
// which is what the depth limit in to_node counts.
NodeResult sorted_object(const FieldMap& fields, const Options& o, size_t depth) {
    std::vector<const FieldMap::Entry*> order;
    order.reserve(fields.size());
    for (const auto& entry : fields) order.push_back(&entry);
    std::stable_sort(order.begin(), order.end(), [](auto* a, auto* b) { return a->first < b->first; });
    JsonObject members;
    members.reserve(order.size());
    for (const auto* entry : order) members.emplace_back(entry->first, QV_TRY(to_node(entry->second, o, depth + 1)));
    return JsonNode{std::move(members)};
}

// No rows gives [], one row a plain string, several rows a list with one string per row. Rows keep
// their padding blanks, since nothing is trimmed here.
NodeResult char_node(const CharArray& c) {
    if (c.rows == 0) return JsonNode{JsonArray{}};
    if (c.rows == 1) return JsonNode{c.row_text(0)};
    JsonArray rows;
    rows.reserve(c.rows);
    // With zero columns each row still counts: a 3x0 array becomes ["","",""].
    for (uint64_t r = 0; r < c.rows; ++r) rows.push_back(JsonNode{c.cols == 0 ? std::string() : c.row_text(r)});
    return JsonNode{std::move(rows)};
}

// A row or column of cells becomes one flat list, so 1x3 and 3x1 look the same in JSON, and a 1x1
// cell is still a list of one. Larger cells become a list of rows: 2x2 gives
// [[c11,c12],[c21,c22]]. If either extent is zero the result is [].
NodeResult cell_node(const CellArray& c, const Options& o, size_t depth) {
    if (c.rows == 0 || c.cols == 0) return JsonNode{JsonArray{}};
    // Fetches by row and column, so the loops below do not depend on how the cell stores its
    // elements. A failed fetch becomes a jsonencode error carrying its reason.
    auto element = [&](uint64_t r, uint64_t col) -> NodeResult {
        auto v = c.get(r, col);
        if (!v) return qv::fail(kErrors.message("jsonencode: internal conversion failed (" + v.error() + ")"));
        return to_node(*v, o, depth + 1);
    };
    JsonArray items;
    if (c.rows == 1 || c.cols == 1) {
        for (uint64_t k = 0; k < c.rows * c.cols; ++k) {
            items.push_back(QV_TRY(c.rows == 1 ? element(0, k) : element(k, 0)));
        }
        return JsonNode{std::move(items)};
    }
    for (uint64_t r = 0; r < c.rows; ++r) {
        JsonArray row;
        for (uint64_t col = 0; col < c.cols; ++col) row.push_back(QV_TRY(element(r, col)));
        items.push_back(JsonNode{std::move(row)});
    }
    return JsonNode{std::move(items)};
}

}  // namespace

// Chooses the tree form by the value's kind and is re-entered by cell_node and sorted_object. The
// top value has depth 0, so depth 1000 still passes and 1001 is refused. Dimensions of numeric
// arrays do not count towards it.
NodeResult to_node(const Value& v, const Options& o, size_t depth) {
    if (depth > kMaxDepth) {
        return qv::fail(kErrors.message("jsonencode: internal conversion failed (values nested deeper than " +
                                        std::to_string(kMaxDepth) + " levels)"));
    }
    switch (v.kind()) {
        case Value::Kind::Int: {
            const IntValue& i = v.as<IntValue>();
            if (i.is_signed()) return JsonNode{i.to_i64()};
            // Unsigned values get their own 64-bit alternative so that those above
            // 9223372036854775807, such as 18446744073709551615, keep all their digits. Going
            // through double would round them.
            return std::visit([](auto x) { return JsonNode{static_cast<uint64_t>(x)}; }, i.variant());
        }
        case Value::Kind::Num: return real_node(v.as<double>(), o);
        case Value::Kind::Complex: return complex_node(v.as<std::complex<double>>(), o);
        case Value::Kind::Bool: return JsonNode{v.as<bool>()};
        case Value::Kind::String: return JsonNode{v.as<std::string>()};
        case Value::Kind::LogicalArray:
        case Value::Kind::StringArray:
        case Value::Kind::Tensor:
        case Value::Kind::ComplexTensor: return array_tree(v, o);
        case Value::Kind::CharArray: return char_node(v.as<CharArray>());
        case Value::Kind::Cell: return cell_node(v.as<CellArray>(), o, depth);
        case Value::Kind::Struct: return sorted_object(v.as<StructValue>().fields, o, depth);
        // Only the properties are encoded, in the same sorted form as a struct; the output does
        // not tell the two apart.
        case Value::Kind::Object: return sorted_object(v.as<ObjectInstance>().properties, o, depth);
        case Value::Kind::GpuTensor: return qv::fail(kErrors.row(kUnexpectedGpu));
        default: return qv::fail(kErrors.row(kUnsupportedType));
    }
}

}  // namespace marvex_runtime::builtins::io::jsonencode
