// Test helpers of the array-shape builtins: the creation family's value shorthands and call tables.
#pragma once

#include "marvex/marvex-runtime/builtins/array/creation/creation_test_support.hpp"

namespace marvex_runtime::testing {

inline Value column(std::vector<double> data) {
    const uint64_t n = data.size();
    return tensor({n, 1}, std::move(data));
}
inline Value strings(Shape shape, std::vector<std::string> data) {
    return Value(make_string_array(std::move(data), std::move(shape)).value());
}
inline Value complex_tensor(Shape shape, std::vector<std::complex<double>> data) {
    return Value(make_complex_tensor(std::move(data), std::move(shape)).value());
}
// 1, 2, 3, ... in storage order.
inline Value counting(Shape shape) {
    std::vector<double> data(element_count(shape));
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<double>(i + 1);
    return tensor(std::move(shape), std::move(data));
}
// The builtin's own answer, without the call path's host retry of errors that mention device arrays.
inline BuiltinResult invoke_direct(std::string_view name, BuiltinArgs args) {
    return find_builtins(name)[0]->invoke(args);
}
inline Failure plain(std::string message) {
    return {std::move(message), std::nullopt};
}
inline Failure with_id(std::string message, std::string identifier) {
    return {std::move(message), std::move(identifier)};
}

}  // namespace marvex_runtime::testing
