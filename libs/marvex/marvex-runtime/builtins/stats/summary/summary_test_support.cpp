/*
 * Runs builtins by name and compares what comes back, either number by number within a tolerance
 * or through debug text. A failed call is recorded as a test failure, and the helpers then go on
 * or return a default Value, so one bad row does not hide the rest.
 */
#include "marvex/marvex-runtime/builtins/stats/summary/summary_test_support.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace marvex_runtime::testing::summary {

void expect_matrix(const Value& v, const Shape& shape, const std::vector<double>& want, double rel) {
    ASSERT_EQ(v.kind(), Value::Kind::Tensor) << v.fmt_debug();
    const Tensor& t = v.as<Tensor>();
    ASSERT_EQ(t.shape, shape);
    ASSERT_EQ(t.data.size(), want.size());
    // The size check above must stop the function first, as t.data is indexed by the length of
    // want.
    for (size_t i = 0; i < want.size(); ++i) {
        if (std::isnan(want[i])) {
            EXPECT_TRUE(std::isnan(t.data[i])) << i << ": " << t.data[i];
        } else {
            // The floor matters when want is 0, where the relative part vanishes: 2 at rel 1e-12
            // allows 2e-12, but 0 allows 1e-15.
            EXPECT_NEAR(t.data[i], want[i], std::max(1e-15, rel * std::fabs(want[i]))) << i;
        }
    }
}

void expect_rows(std::span<const ValueRow> rows, OutputCount count) {
    for (const ValueRow& r : rows) {
        const auto got = call(r.label, values_of(r.args), count);
        if (!got) {
            ADD_FAILURE() << r.label << "(" << r.args << "): " << got.error().message;
            continue;
        }
        EXPECT_EQ(got.value().fmt_debug(), value_of(r.expected).fmt_debug()) << r.label << "(" << r.args << ")";
    }
}

Value output(std::string_view name, std::vector<Value> args, size_t count, size_t k) {
    auto r = call(name, std::move(args), count);
    if (!r) {
        ADD_FAILURE() << r.error().message;
        return Value();
    }
    // The call must have been made with a count that yields an OutputList; at() throws when k lies
    // past its end.
    return r.value().as<OutputList>().values.at(k);
}

}  // namespace marvex_runtime::testing::summary
