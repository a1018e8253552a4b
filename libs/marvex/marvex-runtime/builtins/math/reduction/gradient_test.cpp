// gradient called by name: output order and counts, spacings, shapes, complex data, errors and
// the device path.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "marvex/marvex-runtime/builtins/common/test_accel_provider.hpp"
#include "marvex/marvex-runtime/builtins/common/value_test_support.hpp"
#include "marvex/marvex-runtime/builtins/math/reduction/scan_test_values.hpp"
#include "marvex/marvex-runtime/call_test_support.hpp"

namespace marvex_runtime::testing::gradient_test {
namespace {

// Turns a result into debug strings so that a single value and an output list can be compared the
// same way. A failure becomes one "error: ..." string, so a case that fails unexpectedly shows its
// message in the mismatch.
std::vector<std::string> rendered(const BuiltinResult& r) {
    std::vector<std::string> out;
    if (!r) return {"error: " + r.error().message};
    if (const auto* list = r->get_if<OutputList>()) {
        for (const Value& v : list->values) out.push_back(v.fmt_debug());
    } else {
        out.push_back(r->fmt_debug());
    }
    return out;
}

// A row of kValues after parsing; an empty `expected` stands for a call that returns no outputs at
// all.
struct ValuesCase {
    std::vector<Value> args;
    OutputCount count;
    std::vector<Value> expected;
};

struct ValuesCaseRow {
    const char* args;
    OutputCount count;
    const char* expected;
};

// Ends use one-sided differences and inner points central ones: [1 4 9 16] gives 4-1=3, (9-1)/2=4,
// (16-4)/2=6 and 16-9=7. Outputs come in the order dimension 2, dimension 1, then 3, and spacings
// follow that order, so "2, 1" halves only the first output. The last row asks for zero outputs
// with text arguments, which must not be rejected in that case.
constexpr ValuesCaseRow kValues[] = {
    {"[1 4 9 16]", std::nullopt, "[3 4 6 7]"},
    {"[1 4 9 16], 2", std::nullopt, "[1.5 2 3 3.5]"},
    {"[1 4 9 16], -1", std::nullopt, "[-3 -4 -6 -7]"},
    {"[1; 4; 9]", std::nullopt, "[3; 4; 5]"},
    {"[1 2 3; 4 6 9]", 2, "[1 1 1; 2 2.5 3], [3 4 6; 3 4 6]"},
    {"[1 2 3; 4 6 9]", std::nullopt, "[1 1 1; 2 2.5 3]"},
    {"[1 2 3; 4 6 9], 2, 1", 2, "[0.5 0.5 0.5; 1 1.25 1.5], [3 4 6; 3 4 6]"},
    {"5", std::nullopt, "0"},
    {"reshape([1 2 3 4 5 7], 3, 1, 2)", 3,
     "zeros(3, 1, 2), reshape([1 1 1 1 1.5 2], 3, 1, 2), reshape([3 3 4 3 3 4], 3, 1, 2)"},
    {"[1+1i 3+5i]", std::nullopt, "[2+4i 2+4i]"},
    {"[]", std::nullopt, "[]"},
    {R"('abc', "anything")", 0, ""},
};

TEST(GradientTest, Values) {
    std::vector<ValuesCase> cases;
    // Arguments and expectations go through the same parser, so both sides of the comparison are
    // built alike.
    for (const ValuesCaseRow& text_row : kValues)
        cases.push_back(ValuesCase{values_of(text_row.args), text_row.count, values_of(text_row.expected)});
    for (size_t i = 0; i < std::size(cases); ++i) {
        std::vector<std::string> want;
        for (const Value& v : cases[i].expected) want.push_back(v.fmt_debug());
        // Rows have no names, so the index in the message is what identifies a failing one.
        EXPECT_EQ(rendered(call("gradient", cases[i].args, cases[i].count)), want) << "case " << i;
    }
}

struct ErrorsCase {
    std::vector<Value> args;
    OutputCount count;
    Failure expected;
};

struct ErrorsCaseRow {
    const char* args;
    OutputCount count;
    FailureText expected;
};

// The number of spacings allowed depends on the input: a 2-by-2 matrix takes none, one or two.
// Negative zero counts as zero. The device handle row runs with no provider present, so its error
// carries gather's identifier instead of gradient's.
constexpr ErrorsCaseRow kErrors[] = {
    {"", std::nullopt, {"expected at least 1 args, got 0"}},
    {"[1 2 3]",
     2,
     {"gradient: invalid argument: gradient: requested 2 outputs, but input supports at most 1",
      "Marvex:gradient:InvalidArgument"}},
    {"[1 3; 2 4], 1, 2, 3",
     std::nullopt,
     {"gradient: invalid argument: gradient: expected 0, 1, or 2 scalar spacing arguments",
      "Marvex:gradient:InvalidArgument"}},
    {"[1 3; 2 4], [1 2 3]",
     std::nullopt,
     {"gradient: invalid argument: expected scalar tensor, got tensor of size 3", "Marvex:gradient:InvalidArgument"}},
    {"[1 3; 2 4], []",
     std::nullopt,
     {"gradient: invalid argument: gradient: empty spacing arguments are not supported",
      "Marvex:gradient:InvalidArgument"}},
    {"[1 3; 2 4], Inf",
     std::nullopt,
     {"gradient: invalid argument: gradient: spacing must be finite", "Marvex:gradient:InvalidArgument"}},
    {"[1 3; 2 4], -0",
     std::nullopt,
     {"gradient: invalid argument: gradient: spacing must be nonzero", "Marvex:gradient:InvalidArgument"}},
    {"[1 3; 2 4], 1+1i",
     std::nullopt,
     {"gradient: invalid argument: gradient: only scalar spacings are supported in this implementation",
      "Marvex:gradient:InvalidArgument"}},
    {"'ab'",
     std::nullopt,
     {"gradient: invalid input: gradient: unsupported input type $('ab'); expected numeric or logical data",
      "Marvex:gradient:InvalidInput"}},
    {"gpuhandle([1 3], 0, 77)",
     std::nullopt,
     {"gather: no acceleration provider registered", "Marvex:gather:ProviderUnavailable"}},
};

TEST(GradientTest, Errors) {
    std::vector<ErrorsCase> cases;
    for (const ErrorsCaseRow& text_row : kErrors)
        cases.push_back(ErrorsCase{values_of(text_row.args), text_row.count, failure_from(text_row.expected)});
    for (const auto& c : cases) EXPECT_EQ(failure_of(call("gradient", c.args, c.count)), c.expected);
}

// Checks the provider's call log as well as the results, since a silent move to the host would
// still give correct numbers.
TEST(GradientTest, DevicePath) {
    ThreadFakeProvider p;
    // The data is column-major, so this is the matrix [1 2 3; 4 6 9] also used in kValues.
    const GpuTensorHandle h = p.upload(1, {{1, 4, 2, 6, 3, 9}, {2, 3}}, {2, 3});
    auto r = call("gradient", {Value(h), Value(0.5)}, 2);
    ASSERT_TRUE(r) << r.error().message;
    // The logged dimension is zero-based: 1 (across columns) comes before 0, matching the output
    // order. The scalar spacing is passed to both calls.
    EXPECT_EQ(p.calls, (std::vector<std::string>{"gradient_dim #1 1 0.5", "gradient_dim #1 0 0.5"}));
    const std::vector<Value>& outs = r->as<OutputList>().values;
    // Spacing 0.5 doubles the unit results: the second row is 2/0.5=4, (9-4)/(2*0.5)=5 and
    // 3/0.5=6, stored column by column.
    EXPECT_EQ(p.buffers.at(outs[0].as<GpuTensorHandle>().buffer_id).data, (std::vector<double>{2, 4, 2, 5, 2, 6}));

    // A failure on the second dimension: everything is computed on the host.
    p.calls.clear();
    // The first call succeeds and the second fails, so a device result already exists when the
    // fallback starts.
    p.fail_on["gradient_dim"] = 2;
    auto host = call("gradient", {Value(h)}, 2);
    ASSERT_TRUE(host) << host.error().message;
    EXPECT_EQ(p.calls, (std::vector<std::string>{"gradient_dim #1 1 1", "gradient_dim #1 0 1"}));
    // Both outputs must be host tensors, including the one the device had finished; a mix of
    // device and host outputs would fail here.
    EXPECT_EQ(rendered(host), (std::vector<std::string>{tensor({1, 2, 1, 2.5, 1, 3}, {2, 3}).fmt_debug(),
                                                        tensor({3, 3, 4, 4, 6, 6}, {2, 3}).fmt_debug()}));
}

}  // namespace
}  // namespace marvex_runtime::testing::gradient_test
