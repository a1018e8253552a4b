/*
 * Supplies histogram tests with a plain linear-scan count to compare results against, and with
 * helpers that build row inputs, call a builtin, pick one of its outputs and compare it with
 * expected numbers.
 */
#include "marvex/marvex-runtime/builtins/stats/hist/hist_test_support.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "marvex/marvex-runtime/builtins/common/value_test_support.hpp"

namespace marvex_runtime::testing::hist {

// Needs at least one edge, because size() - 1 would wrap on an empty vector. NaN and values
// outside the edges match no bin.
std::vector<double> reference_counts(const std::vector<double>& data, const std::vector<double>& edges) {
    std::vector<double> c(edges.size() - 1, 0.0);
    for (double v : data) {
        for (size_t i = 0; i + 1 < edges.size(); ++i) {
            const bool last = i + 2 == edges.size();
            // Bins are half-open except the last, which also takes its upper edge.
            if (v >= edges[i] && (v < edges[i + 1] || (last && v == edges[i + 1]))) {
                c[i] += 1;
                break;
            }
        }
    }
    return c;
}

std::vector<double> numbers(const Value& v) {
    if (v.kind() == Value::Kind::Num) return {v.as<double>()};
    if (v.kind() == Value::Kind::Tensor) return v.as<Tensor>().data.vec();
    ADD_FAILURE() << "not numeric: " << v.fmt_debug();
    return {};
}

Value output(std::string_view name, std::vector<Value> args, size_t count, size_t k) {
    auto r = call(name, std::move(args), count);
    if (!r) {
        ADD_FAILURE() << r.error().message;
        return Value();
    }
    // k is zero-based; at() throws if the call returned fewer outputs.
    return r.value().as<OutputList>().values.at(k);
}

void expect_near_row(const Value& v, std::string_view literal) {
    const std::vector<double> got = numbers(v), want = numbers_of(literal);
    // A size mismatch returns from this helper only, not from the calling test, and keeps the loop
    // within both vectors.
    ASSERT_EQ(got.size(), want.size()) << literal;
    for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-12) << literal << " at " << i;
}

Value row(const std::vector<double>& data) { return Value(make_tensor(data, {1, data.size()}).value()); }

}  // namespace marvex_runtime::testing::hist
