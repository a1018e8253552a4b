// The sorting family's test shorthands and comparisons, compiled once.
#include "marvex/marvex-runtime/builtins/array/sorting_sets/sorting_test_support.hpp"

namespace marvex_runtime::testing::sorting {

// Builds test values from plain vectors and compares results more strictly than == does for
// numbers. The builders unwrap what the make_ functions return without a check, so callers must
// pass data that fits the shape. The comparison works recursively: same descends into output lists
// and complex elements until same_double decides on single numbers.
Value tensor(std::vector<double> data, Shape shape) {
    return Value(*make_tensor(std::move(data), std::move(shape)));
}

Value row(std::vector<double> data) {
    // The length is read first because the vector is moved away in the next statement.
    const uint64_t n = data.size();
    return tensor(std::move(data), {1, n});
}

Value col(std::vector<double> data) {
    const uint64_t n = data.size();
    return tensor(std::move(data), {n, 1});
}

Value crow(std::vector<C> data) {
    const uint64_t n = data.size();
    return Value(*make_complex_tensor(std::move(data), {1, n}));
}

Value ccol(std::vector<C> data) {
    const uint64_t n = data.size();
    return Value(*make_complex_tensor(std::move(data), {n, 1}));
}

Value string_array(std::vector<std::string> data, Shape shape) {
    return Value(*make_string_array(std::move(data), std::move(shape)));
}

Value strings(std::vector<std::string> data) {
    const uint64_t n = data.size();
    return Value(*make_string_array(std::move(data), {1, n}));
}

// Characters are stored row after row, one element per byte, and the width is that of the first
// row, so rows need equal lengths and ASCII text.
Value char_matrix(std::vector<std::string> rows) {
    std::vector<char32_t> data;
    for (const std::string& r : rows) data.insert(data.end(), r.begin(), r.end());
    return Value(*make_char_array(std::move(data), rows.size(), rows.empty() ? 0 : rows[0].size()));
}

bool same_double(double x, double y) {
    // The sign bit is compared because == holds for -0 and +0; the sign of a NaN does not matter.
    return (std::isnan(x) && std::isnan(y)) || (x == y && std::signbit(x) == std::signbit(y));
}

bool same(const Value& a, const Value& b) {
    // A number and a one-element tensor are different kinds and so differ.
    if (a.kind() != b.kind()) return false;
    if (a.is<double>()) return same_double(a.as<double>(), b.as<double>());
    if (a.is<C>()) {
        return same_double(a.as<C>().real(), b.as<C>().real()) && same_double(a.as<C>().imag(), b.as<C>().imag());
    }
    if (a.is<Tensor>()) {
        const Tensor &x = a.as<Tensor>(), &y = b.as<Tensor>();
        // Sizes are settled before the loop indexes both sides.
        if (x.shape != y.shape || x.data.size() != y.data.size()) return false;
        for (size_t i = 0; i < x.data.size(); ++i) {
            if (!same_double(x.data[i], y.data[i])) return false;
        }
        return true;
    }
    if (a.is<ComplexTensor>()) {
        const ComplexTensor &x = a.as<ComplexTensor>(), &y = b.as<ComplexTensor>();
        if (x.shape != y.shape) return false;
        for (size_t i = 0; i < x.data.size(); ++i) {
            if (!same(Value(x.data[i]), Value(y.data[i]))) return false;
        }
        return true;
    }
    if (a.is<OutputList>()) {
        const auto &x = a.as<OutputList>().values, &y = b.as<OutputList>().values;
        if (x.size() != y.size()) return false;
        for (size_t i = 0; i < x.size(); ++i) {
            if (!same(x[i], y[i])) return false;
        }
        return true;
    }
    return a == b;
}

std::string shown(const BuiltinResult& r) {
    return r ? r->fmt_debug() : "error: " + r.error().message;
}

}  // namespace marvex_runtime::testing::sorting
