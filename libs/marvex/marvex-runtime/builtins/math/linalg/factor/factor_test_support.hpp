// Test support for the factorisations: results read back as complex matrices, products and
// relative differences, and table rows called with a requested output count.
#pragma once

#include <complex>
#include <optional>
#include <span>
#include <vector>

#include "marvex/marvex-runtime/call_test_support.hpp"

namespace marvex_runtime::testing {

struct CMat {
    uint64_t rows = 0;
    uint64_t cols = 0;
    std::vector<std::complex<double>> data;  // column-major
};

// A real or complex tensor (or a number) as a complex matrix.
CMat cmat(const Value& v);
CMat operator*(const CMat& a, const CMat& b);
CMat adjoint(const CMat& a);
CMat identity(uint64_t n);
// ||a - b||_F / max(||b||_F, smallest normal); infinity when the shapes differ.
double relative_difference(const CMat& a, const CMat& b);

// The i-th value of an output list: a reference into the result, so a temporary one is refused.
const Value& output(const BuiltinResult& r, size_t i);
const Value& output(const BuiltinResult&& r, size_t i) = delete;

// A call with a requested output count (none: no count) and what it gives, written as a literal
// (several outputs as "outputs(a, b)").
struct CountRow {
    const char* name;
    int count;  // -1: no count recorded
    const char* args;
    const char* expected;
};
void expect_count_rows(std::span<const CountRow> rows, double tolerance);

// A call with a requested output count and the failure it gives.
struct CountFailureRow {
    const char* name;
    int count;
    const char* args;
    const char* message;
    const char* identifier;
};
void expect_count_failures(std::span<const CountFailureRow> rows);

}  // namespace marvex_runtime::testing
