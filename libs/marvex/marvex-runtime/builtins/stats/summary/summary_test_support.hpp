// Test support of cov, corrcoef and mode: tolerant matrix comparisons and output lists.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "marvex/marvex-runtime/builtins/common/value_test_support.hpp"
#include "marvex/marvex-runtime/call_test_support.hpp"

namespace marvex_runtime::testing::summary {

// A Tensor of `shape` whose numbers are within `rel` (relative, at least absolute 1e-15) of `want`,
// NaN where `want` is NaN.
void expect_matrix(const Value& v, const Shape& shape, const std::vector<double>& want, double rel = 1e-12);
// Each row (label: the builtin) called by name with `count` outputs (none: plain) gives a value whose
// debug text is the expected literal's: kinds, shapes, classes and numbers alike, NaN equal to NaN.
void expect_rows(std::span<const ValueRow> rows, OutputCount count = std::nullopt);
// Element k of a call with `count` outputs.
Value output(std::string_view name, std::vector<Value> args, size_t count, size_t k);

}  // namespace marvex_runtime::testing::summary
