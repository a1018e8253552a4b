// Shared pieces of the control family's tests: models by name, property reads, result columns and
// what the statement forms drew on figure 1.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "marvex/marvex-runtime/call_test_support.hpp"

namespace marvex_runtime::testing::control {

Value row(std::vector<double> values);
Value column(std::vector<double> values);
Value matrix(std::vector<double> col_major, uint64_t rows, uint64_t cols);
Value complex_row(std::vector<std::complex<double>> values);
// tf(num, den), or tf(num, den, ts) for ts >= 0, called by name; the test fails on an error.
Value model(std::vector<double> num, std::vector<double> den, double ts = -1);
// getfield and setfield by name.
Value property(const Value& object, std::string_view name);
Value with_property(const Value& object, std::string_view name, Value value);

// The elements of an N-by-1 real column (the test fails on another value).
std::vector<double> column_of(const Value& v);
// The values of an OutputList result of `count` entries.
std::vector<Value> outputs_of(const BuiltinResult& r, size_t count);
// Equal lengths and every element within `tol` of its expected value.
void expect_close(const std::vector<double>& got, const std::vector<double>& want, double tol, std::string_view what);

// The plot registry emptied, so that figure 1 is the next one drawn.
void reset_plots();
struct Drawn {
    std::string kind;  // "line" or "stem"
    std::vector<double> x, y;
    bool marker = false;
};
// The line and stem elements of figure 1, and its first axes' texts.
std::vector<Drawn> drawn();
struct AxesTexts {
    std::string title, x_label, y_label;
};
AxesTexts axes_texts();

}  // namespace marvex_runtime::testing::control
