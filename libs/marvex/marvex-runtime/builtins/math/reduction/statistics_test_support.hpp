// Test values, comparisons and a trace listener for the reduction tests.
#pragma once

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "marvex/marvex-runtime/builtins/common/value_test_support.hpp"
#include "marvex/marvex-runtime/call_test_support.hpp"

namespace marvex_runtime::testing::statistics {

Value mat(std::vector<double> data, Shape shape);
Value row(std::vector<double> data);
Value num(double x);

// Same kind, shape and class, doubles equal with every NaN alike (bit for bit with `bits`).
bool same(const Value& a, const Value& b, bool bits = false);

struct Case {
    std::string name;
    std::vector<Value> args;
    Value expected;
};

// Each call by name gives its expected value (`bits`: bit for bit).
void expect_cases(const std::vector<Case>& cases, bool bits = false);
// The same from rows of literal text whose label is the builtin's name.
void expect_rows(std::span<const ValueRow> rows, bool bits = false);

// Trace-level log lines as "target | message" while it lives.
struct TraceLog {
    std::vector<std::string> lines;
    int id;
    TraceLog();
    ~TraceLog();
    TraceLog(const TraceLog&) = delete;
    TraceLog& operator=(const TraceLog&) = delete;
};

}  // namespace marvex_runtime::testing::statistics
