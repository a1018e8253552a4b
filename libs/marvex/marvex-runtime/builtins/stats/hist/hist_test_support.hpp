// Test support of the histogram builtins: a plain counting reference and tolerant comparisons.
#pragma once

#include <string_view>
#include <vector>

#include "marvex/marvex-runtime/call_test_support.hpp"

namespace marvex_runtime::testing::hist {

// Counts by a linear scan over the edges: [e_i, e_i+1), the last bin closed.
std::vector<double> reference_counts(const std::vector<double>& data, const std::vector<double>& edges);
// The numbers of a Num or Tensor value in storage order.
std::vector<double> numbers(const Value& v);
// The result of a call with `count` outputs, element k.
Value output(std::string_view name, std::vector<Value> args, size_t count, size_t k);
// Each number within 1e-12 of the literal's (a row literal such as "[0 0.3 0.6]").
void expect_near_row(const Value& v, std::string_view literal);
Value row(const std::vector<double>& data);

}  // namespace marvex_runtime::testing::hist
