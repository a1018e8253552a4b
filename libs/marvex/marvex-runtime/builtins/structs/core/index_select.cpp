// getfield's index selectors applied to a value: one element of a struct array, numeric, logical,
// char, string, complex or cell value, or an index vector of a numeric array.
#include <cmath>

#include "marvex/marvex-runtime/builtins/common/indexing.hpp"
#include "marvex/marvex-runtime/builtins/structs/core/field_path.hpp"
#include "marvex/marvex-gather/gather.hpp"

namespace marvex_runtime::builtins::structs::core {

namespace index_select {
namespace {

constexpr std::string_view kNonStruct = "Struct contents reference from a non-struct array object.";
// The text must end in a full stop: the case of an empty value cuts off the last character to
// insert the count before it.
const std::string kExceeds = "Index exceeds the number of array elements.";

RuntimeError internal(const std::string& text) {
    return getfield_error("getfield: " + text, "InternalError");
}

// The extent `end` stands for at place p of n components; nothing for kinds that take no `end`.
qv::Result<uint64_t, RuntimeError> resolve_end(const Value& v, size_t p, size_t n) {
    // Gives the extent for one of two subscripts when the value carries a shape list. A shape of
    // {3, 4} gives 3 at place 0 and 4 at place 1, and a one-entry shape counts as having one
    // column. With no shape, a logical array is taken as a single column of all its elements, and
    // other kinds as 1-by-1.
    auto shape_entry = [&](const Shape& s, uint64_t count, bool logical) -> uint64_t {
        if (s.empty()) return p == 0 ? (logical ? count : 1) : 1;
        if (p == 0) return s[0];
        return s.size() >= 2 ? s[1] : 1;
    };
    auto rc = [&](uint64_t rows, uint64_t cols) { return p == 0 ? rows : cols; };
    // This switch sorts out kinds before the number of indices is checked. A kind that cannot be
    // indexed thus gets the non-struct error even with three indices, and a scalar accepts end
    // only as a sole index, where it means 1.
    switch (v.kind()) {
        case Value::Kind::Int:
        case Value::Kind::Num:
        case Value::Kind::Bool:
            if (n == 1) return uint64_t{1};
            return qv::fail(getfield_error("getfield: indexing with more than one dimension is not supported for scalars",
                                           "IndexShape"));
        case Value::Kind::LogicalArray:
        case Value::Kind::StringArray:
        case Value::Kind::CharArray:
        case Value::Kind::Tensor:
        case Value::Kind::ComplexTensor:
        case Value::Kind::Cell: break;
        default: return qv::fail(getfield_error(std::string(kNonStruct), "NonStructReference"));
    }
    if (n > 2)
        return qv::fail(getfield_error("getfield: indexing with more than two indices is not supported yet", "IndexShape"));
    switch (v.kind()) {
        case Value::Kind::LogicalArray: {
            auto& a = v.as<LogicalArray>();
            // With a single index, end is the total element count, so it is 6 for a 2-by-3 array.
            // With two, it is the extent at that place. The other kinds below follow the same
            // rule.
            return n == 1 ? a.data.size() : shape_entry(a.shape, a.data.size(), true);
        }
        case Value::Kind::StringArray: {
            auto& a = v.as<StringArray>();
            return n == 1 ? a.data.size() : shape_entry(a.shape, a.data.size(), false);
        }
        case Value::Kind::Tensor: {
            auto& a = v.as<Tensor>();
            return n == 1 ? a.data.size() : shape_entry(a.shape, a.data.size(), false);
        }
        case Value::Kind::CharArray: {
            auto& a = v.as<CharArray>();
            return n == 1 ? a.rows * a.cols : rc(a.rows, a.cols);
        }
        case Value::Kind::ComplexTensor: {
            auto& a = v.as<ComplexTensor>();
            return n == 1 ? a.data.size() : rc(a.rows, a.cols);
        }
        // Only cells get here, since the first switch has already turned away the kinds without a
        // case of their own.
        default: {
            auto& a = v.as<CellArray>();
            return n == 1 ? a.data.size() : rc(a.rows, a.cols);
        }
    }
}

// Picks one character by 1-based subscripts and returns it as a 1-by-1 char array. Character data
// is stored row by row, so (1,2) in a 2-by-3 array is position 0 * 3 + 1 = 1.
BuiltinResult index_char_array(const CharArray& c, std::span<const uint64_t> subs) {
    if (subs.size() > 2)
        return qv::fail(getfield_error("getfield: indexing with more than two indices is not supported for char arrays",
                                       "IndexShape"));
    std::optional<uint64_t> pos;
    if (subs.size() == 1) {
        // A sole subscript is made zero-based and then mapped to a storage position. The mapping
        // may yield no position, which the check below turns into an out-of-bounds error.
        pos = row_major_position({}, c.rows, c.cols, subs[0] - 1, c.data.size());
    } else if (subs[0] >= 1 && subs[0] <= c.rows && subs[1] >= 1 && subs[1] <= c.cols) {
        pos = (subs[0] - 1) * c.cols + (subs[1] - 1);
    }
    if (!pos || *pos >= c.data.size()) return qv::fail(getfield_error(kExceeds, "IndexOutOfBounds"));
    auto out = marvex_builtins::make_char_array({c.data[*pos]}, 1, 1);
    if (!out) return qv::fail(internal(out.error()));
    return Value(std::move(*out));
}

// Picks one element by 1-based subscripts. Unlike character data, the elements are stored column
// by column, so (1,2) in a 2-by-3 array is position 2 * 1 + 0 = 2.
BuiltinResult index_complex_tensor(const ComplexTensor& t, std::span<const uint64_t> subs) {
    if (subs.size() > 2)
        return qv::fail(getfield_error(
            "getfield: indexing with more than two indices is not supported for complex tensors", "IndexShape"));
    std::optional<uint64_t> pos;
    // A subscript of 0 would wrap to the largest unsigned value here and then fail the bounds
    // check below.
    if (subs.size() == 1 && subs[0] <= t.data.size()) pos = subs[0] - 1;
    if (subs.size() == 2 && subs[0] >= 1 && subs[0] <= t.rows && subs[1] >= 1 && subs[1] <= t.cols)
        pos = t.rows * (subs[1] - 1) + (subs[0] - 1);
    if (!pos || *pos >= t.data.size()) return qv::fail(getfield_error(kExceeds, "IndexOutOfBounds"));
    return Value(t.data[*pos]);
}

// Hands the subscripts to the shared indexing routine, which takes them as doubles, and rewraps
// its failures as getfield errors.
BuiltinResult service(const Value& v, std::span<const uint64_t> subs) {
    std::vector<double> d(subs.begin(), subs.end());
    auto r = common::perform_indexing(v, d);
    if (!r) return qv::fail(rewrap_getfield_error(std::move(r.error()), true));
    return r;
}

}  // namespace
}  // namespace index_select

// Works in a fixed order: bring the value to the host, serve an index vector, turn the remaining
// components into plain 1-based numbers, then dispatch on the kind of value. The dispatch
// therefore deals only with numbers and never sees end.
BuiltinResult apply_index_selector(Value value, const IndexSelector& sel) {
    using namespace index_select;
    if (sel.empty())
        return qv::fail(getfield_error("getfield: index cell must contain at least one element", "IndexSelectorType"));
    // This has to happen before the kind is examined, because the switches below have no case for
    // a GPU handle and would report it as a non-struct.
    if (value.is<GpuTensorHandle>()) {
        auto host = gather_if_needed(value);
        if (!host) return qv::fail(rewrap_getfield_error(std::move(host.error()), true));
        value = std::move(*host);
    }
    // An index vector is served only as the sole component and only on a numeric array. Positions
    // {3, 1} on data {10, 20, 30} give {30, 10}, in the shape of the index vector and not of the
    // source.
    if (sel.size() == 1 && std::holds_alternative<IndexVector>(sel[0]) && value.is<Tensor>()) {
        const auto& vec = std::get<IndexVector>(sel[0]);
        const Tensor& t = value.as<Tensor>();
        std::vector<double> out;
        out.reserve(vec.positions.size());
        for (uint64_t k : vec.positions) {
            // Only the upper bound is tested, so positions must already be at least 1 when they
            // arrive; k - 1 depends on it.
            if (k > t.data.size()) return qv::fail(getfield_error(kExceeds, "IndexOutOfBounds"));
            out.push_back(t.data[k - 1]);
        }
        auto made = make_tensor(std::move(out), vec.shape);
        if (!made) return qv::fail(internal(made.error()));
        return Value(std::move(*made));
    }
    std::vector<uint64_t> subs;
    for (size_t p = 0; p < sel.size(); ++p) {
        if (auto* s = std::get_if<IndexScalar>(&sel[p])) {
            subs.push_back(s->position);
        } else if (std::holds_alternative<IndexVector>(sel[p])) {
            // Reached when a vector is one of several components, and also when a sole vector is
            // applied to something other than a numeric array.
            return qv::fail(getfield_error("getfield: vector indices are only supported for one-dimensional indexing",
                                           "IndexShape"));
        } else {
            // The place and the number of components both matter: for {2, end} on a 2-by-3 array
            // this asks for place 1 of 2 and gets 3.
            auto e = resolve_end(value, p, sel.size());
            if (!e) return qv::fail(std::move(e.error()));
            // On an empty value end resolves to 0, which is no valid 1-based position. The message
            // then reads "Index exceeds the number of array elements (0)."
            if (*e == 0) return qv::fail(getfield_error(kExceeds.substr(0, kExceeds.size() - 1) + " (0).", "IndexOutOfBounds"));
            subs.push_back(*e);
        }
    }
    switch (value.kind()) {
        case Value::Kind::Int:
        case Value::Kind::Num:
        case Value::Kind::StringArray:
        case Value::Kind::Tensor:
        case Value::Kind::Cell: return service(value, subs);
        case Value::Kind::Bool:
            // A logical scalar acts as a one-element array: {1} and {end} return it unchanged, and
            // other numeric subscripts are out of bounds.
            if (subs.size() == 1 && subs[0] == 1) return value;
            return qv::fail(getfield_error(kExceeds, "IndexOutOfBounds"));
        case Value::Kind::LogicalArray: {
            // Logical data goes through the numeric indexing as a tensor, and the result is turned
            // back below so that the caller still gets a logical value.
            Value as_tensor(Tensor::from_logical(value.as<LogicalArray>()));
            auto r = service(as_tensor, subs);
            if (!r) return r;
            // Any nonzero number counts as true, and so does NaN.
            auto truthy = [](double x) -> uint8_t { return x != 0 || std::isnan(x); };
            // A single element comes back as a double and becomes a logical scalar, while a tensor
            // becomes a logical array of the same shape. Other results pass through unchanged.
            if (auto* d = r->get_if<double>()) return Value(static_cast<bool>(truthy(*d)));
            if (auto* t = r->get_if<Tensor>()) {
                std::vector<uint8_t> bytes;
                for (double x : t->data) bytes.push_back(truthy(x));
                auto made = marvex_builtins::make_logical_array(std::move(bytes), t->shape);
                if (!made) return qv::fail(internal(made.error()));
                return Value(std::move(*made));
            }
            return r;
        }
        case Value::Kind::CharArray: return index_char_array(value.as<CharArray>(), subs);
        case Value::Kind::ComplexTensor: return index_complex_tensor(value.as<ComplexTensor>(), subs);
        // A lone struct ends up here as well as objects, since this function indexes struct arrays
        // only in their cell form.
        default: return qv::fail(getfield_error(std::string(kNonStruct), "NonStructReference"));
    }
}

}  // namespace marvex_runtime::builtins::structs::core
