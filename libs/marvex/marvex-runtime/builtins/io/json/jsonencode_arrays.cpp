// jsonencode's arrays: one nesting level per extent that is not 1, elements read in place.
#include <cmath>
#include <complex>

#include "marvex/marvex-runtime/builtins/io/json/jsonencode.hpp"

namespace marvex_runtime::builtins::io::jsonencode {

// The one place where NaN and infinity are decided. The default-constructed node holds monostate,
// which the writer prints as null.
NodeResult real_node(double x, const Options& o) {
    if (std::isfinite(x)) return JsonNode{x};
    if (o.convert_inf_and_nan) return JsonNode{};
    return qv::fail(kErrors.row(kInfNan));
}

// The parts are checked separately, so with conversion on, 3 + NaN i becomes
// {"real":3,"imag":null}; with it off, one bad part refuses the whole number.
NodeResult complex_node(std::complex<double> z, const Options& o) {
    JsonObject pair;
    pair.emplace_back("real", QV_TRY(real_node(z.real(), o)));
    pair.emplace_back("imag", QV_TRY(real_node(z.imag(), o)));
    return JsonNode{std::move(pair)};
}

namespace {

// Arrays of more than one element: one nesting level per extent that is not 1, the first
// outermost; elements read in place through column-major strides.
struct Nesting {
    std::vector<uint64_t> extents;
    std::vector<uint64_t> strides;
};

// A 2x1x3 array gives extents 2, 3 and strides 1, 2. The stride is the distance in the flat data
// between neighbours along that dimension.
Nesting nesting_of(const Shape& shape) {
    Nesting n;
    uint64_t stride = 1;
    for (uint64_t e : shape) {
        if (e != 1) {
            n.extents.push_back(e);
            n.strides.push_back(stride);
        }
        // A zero extent counts as 1 so that the strides after it do not collapse to zero.
        stride *= e == 0 ? 1 : e;
    }
    return n;
}

// Builds the list for one level, with base as the offset chosen by the outer levels. For a 2x3
// matrix, row 1 starts at base 1 and its column 2 is read at 1 + 2 * 2 = 5, so column-major data
// comes out as a list of rows. The first failing leaf ends the whole walk.
template <class Leaf>
NodeResult nest(const Nesting& n, size_t level, uint64_t base, const Leaf& leaf) {
    JsonArray items;
    items.reserve(n.extents[level]);
    for (uint64_t i = 0; i < n.extents[level]; ++i) {
        const uint64_t at = base + i * n.strides[level];
        NodeResult item = level + 1 == n.extents.size() ? leaf(at) : nest(n, level + 1, at, leaf);
        if (!item) return item;
        items.push_back(std::move(item).value());
    }
    return JsonNode{std::move(items)};
}

// No elements gives [] whatever the shape, so 0x3 does not become nested lists. A single element
// gives the bare value without brackets. Otherwise offsets come from shape alone, so it must agree
// with count or the leaf reads out of range.
template <class Leaf>
NodeResult array_node(const Shape& shape, size_t count, const Leaf& leaf) {
    if (count == 0) return JsonNode{JsonArray{}};
    const Nesting n = nesting_of(shape);
    if (n.extents.empty()) return leaf(0);
    return nest(n, 0, 0, leaf);
}

}  // namespace

NodeResult array_tree(const Value& v, const Options& o) {
    switch (v.kind()) {
        case Value::Kind::LogicalArray: {
            const LogicalArray& l = v.as<LogicalArray>();
            // Without this, a shape with no dimensions would leave no extents and a stored element
            // would come out bare instead of as [].
            if (l.shape.empty()) return JsonNode{JsonArray{}};
            return array_node(l.shape, l.data.size(),
                              [&](uint64_t at) -> NodeResult { return JsonNode{l.data[at] != 0}; });
        }
        case Value::Kind::StringArray: {
            const StringArray& s = v.as<StringArray>();
            return array_node(s.shape, s.data.size(), [&](uint64_t at) -> NodeResult { return JsonNode{s.data[at]}; });
        }
        case Value::Kind::Tensor: {
            const Tensor& t = v.as<Tensor>();
            return array_node(t.shape, t.data.size(), [&](uint64_t at) { return real_node(t.data[at], o); });
        }
        case Value::Kind::ComplexTensor: {
            const ComplexTensor& t = v.as<ComplexTensor>();
            return array_node(t.shape, t.data.size(), [&](uint64_t at) { return complex_node(t.data[at], o); });
        }
        default: return JsonNode{JsonArray{}};
    }
}

}  // namespace marvex_runtime::builtins::io::jsonencode
