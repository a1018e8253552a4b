// Test helpers of the creation builtins: value shorthands and table rows of calls by name.
#pragma once

#include <gtest/gtest.h>

#include <complex>
#include <string>
#include <variant>
#include <vector>

#include "marvex/marvex-runtime/builtins/common/test_accel_provider.hpp"
#include "marvex/marvex-runtime/builtins/common/value_test_support.hpp"
#include "marvex/marvex-runtime/call_test_support.hpp"

namespace marvex_runtime::testing {

inline Value num(double x) { return Value(x); }
inline Value tensor(Shape shape, std::vector<double> data, NumericDType dtype = NumericDType::F64) {
    return Value(make_tensor_with_dtype(std::move(data), std::move(shape), dtype).value());
}
inline Value filled(Shape shape, double x, NumericDType dtype = NumericDType::F64) {
    std::vector<double> data(element_count(shape), x);
    return tensor(std::move(shape), std::move(data), dtype);
}
inline Value row(std::vector<double> data) {
    const uint64_t n = data.size();
    return tensor({1, n}, std::move(data));
}
inline Value logical(Shape shape, std::vector<uint8_t> data) {
    return Value(make_logical_array(std::move(data), std::move(shape)).value());
}
inline Value logical_filled(Shape shape, bool b) {
    std::vector<uint8_t> data(element_count(shape), b ? 1 : 0);
    return logical(std::move(shape), std::move(data));
}
inline Value complex_filled(Shape shape, std::complex<double> z) {
    std::vector<std::complex<double>> data(element_count(shape), z);
    return Value(make_complex_tensor(std::move(data), std::move(shape)).value());
}
inline Value char_block(uint64_t rows, uint64_t cols, std::u32string text) {
    return Value(make_char_array({text.begin(), text.end()}, rows, cols).value());
}
inline Value cell_of(Shape shape, std::vector<Value> values) {
    return Value(make_cell_array_handles(std::move(values), std::move(shape)).value());
}
inline Value a_struct() {
    StructValue s = make_struct_value();
    s.insert("a", Value(1.0));
    return Value(std::move(s));
}

// One call of a table: its arguments, and the value or the failure it gives.
struct CallCase {
    std::string label;
    std::vector<Value> args;
    std::variant<Value, Failure> expected;
};

inline void expect_calls(std::string_view name, const std::vector<CallCase>& cases) {
    for (const CallCase& c : cases) {
        BuiltinResult r = call(name, c.args);
        if (const Failure* f = std::get_if<Failure>(&c.expected)) {
            EXPECT_EQ(failure_of(r), *f) << c.label;
            continue;
        }
        if (!r) {
            ADD_FAILURE() << c.label << " failed: " << r.error().message;
            continue;
        }
        EXPECT_EQ(*r, std::get<Value>(c.expected)) << c.label << " gave " << r->fmt_debug();
    }
}

// The builtin name a failed call's error carries.
inline std::optional<std::string> builtin_of(const BuiltinResult& r) {
    if (r) return "<success>";
    return r.error().context.builtin;
}

}  // namespace marvex_runtime::testing
