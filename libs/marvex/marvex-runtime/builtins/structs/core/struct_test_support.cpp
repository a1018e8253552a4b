/*
 * Builds Values for tests and reads them back: the initializer-list overloads copy their elements
 * into vectors and forward to the vector overloads, and a row is a cell of shape 1-by-n.
 */
#include "marvex/marvex-runtime/builtins/structs/core/struct_test_support.hpp"

namespace marvex_runtime::testing::structs {

Value num(double x) { return Value(x); }

// The result of make_tensor is dereferenced without a check, so data and shape have to be a pair
// it accepts.
Value tensor(std::vector<double> data, Shape shape) { return Value(*make_tensor(std::move(data), std::move(shape))); }
Value tensor(std::initializer_list<double> data, std::initializer_list<uint64_t> shape) {
    return tensor(std::vector<double>(data), Shape(shape));
}

Value cell(std::vector<Value> values, Shape shape) {
    return Value(*make_cell_array_handles(std::move(values), std::move(shape)));
}
Value cell(std::initializer_list<Value> values, std::initializer_list<uint64_t> shape) {
    return cell(std::vector<Value>(values), Shape(shape));
}

Value row(std::vector<Value> values) {
    // Counted before the move below, which may leave values empty.
    const uint64_t n = values.size();
    return cell(std::move(values), {1, n});
}
Value row(std::initializer_list<Value> values) { return row(std::vector<Value>(values)); }

Value make_struct(std::initializer_list<std::pair<const char*, Value>> fields) {
    StructValue s;
    for (const auto& [name, v] : fields) s.insert(name, v);
    return Value(std::move(s));
}

std::vector<std::string> field_order(const Value& s) {
    std::vector<std::string> out;
    for (const auto& [name, _] : s.as<StructValue>().fields) out.push_back(name);
    return out;
}

std::vector<std::string> texts(const Value& c) {
    std::vector<std::string> out;
    // Takes row 0 alone, so a char matrix contributes just its first row.
    for (const GcPtr& p : c.as<CellArray>().data) out.push_back(p->as<CharArray>().row_text(0));
    return out;
}

// k is a zero-based storage index and is not range-checked.
Value element(const Value& c, size_t k) { return *c.as<CellArray>().data[k]; }

}  // namespace marvex_runtime::testing::structs
