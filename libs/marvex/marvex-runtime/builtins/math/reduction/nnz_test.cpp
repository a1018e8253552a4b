// nnz called by name: counts over every counted kind, along dimensions, the errors of its rows, and
// the device path with the logging test provider.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "marvex/marvex-runtime/builtins/common/test_accel_provider.hpp"
#include "marvex/marvex-runtime/builtins/math/reduction/statistics_test_support.hpp"

namespace marvex_runtime::testing {
namespace {

using namespace statistics;

const double kNaN = std::nan("");
const double kInf = std::numeric_limits<double>::infinity();


TEST(NnzTest, CountsEveryCountedKind) {
    CharArray two_rows = make_char_row("a");
    two_rows.data = CowVec<char32_t>(std::vector<char32_t>{U'a', 0, U'b', U'c'});
    two_rows.rows = 2;
    two_rows.cols = 2;
    const Value m23 = mat({1, 0, 2, 0, kNaN, 3}, {2, 3});
    struct Case {
        std::vector<Value> args;
        Value expected;
    };
    for (const Case& c : std::vector<Case>{
             {{mat({1, 0, 2}, {1, 3})}, num(2)},
             {{mat({0, 0}, {1, 2})}, num(0)},
             {{mat({}, {0, 0})}, num(0)},
             {{num(kNaN)}, num(1)},
             {{mat({kNaN, 0, kInf}, {1, 3})}, num(2)},
             {{Value(std::complex<double>(0, 3))}, num(1)},
             {{Value(*make_complex_tensor({{0, kNaN}, {0, 0}}, {1, 2}))}, num(1)},
             {{chars("a b")}, num(3)},
             {{Value(two_rows), num(1)}, mat({2, 1}, {1, 2})},
             {{Value(two_rows), num(2)}, mat({1, 2}, {2, 1})},
             {{Value(true)}, num(1)},
             {{Value(IntValue::i8(0))}, num(0)},
             {{mat({1, 0, 0, 1}, {2, 2}), num(1)}, mat({1, 1}, {1, 2})},
             {{mat({1, 2, 0, 3}, {2, 2}), num(2)}, mat({1, 2}, {2, 1})},
             {{num(5), num(2)}, num(1)},
             {{m23, num(3)}, mat({1, 0, 1, 0, 1, 1}, {2, 3})},
             {{m23, num(2)}, mat({3, 1}, {2, 1})},
             {{mat({}, {0, 3}), num(1)}, mat({0, 0, 0}, {1, 3})},
             {{mat({}, {0, 3}), num(2)}, mat({}, {0, 1})},
             {{mat({1, 0, 0, 1}, {2, 2}), num(1.0000001)}, mat({1, 1}, {1, 2})},
             {{mat({1, 0, 0, 1}, {2, 2}), Value(true)}, mat({1, 1}, {1, 2})},
             {{mat({1, 0, 4}, {3, 1}), num(1)}, num(2)},
         }) {
        auto r = call("nnz", c.args);
        ASSERT_TRUE(r) << c.args[0].fmt_debug() << ": " << r.error().message;
        EXPECT_EQ(*r, c.expected) << c.args[0].fmt_debug() << " -> " << r->fmt_debug();
    }
}

TEST(NnzTest, ErrorsNameTheirRows) {
    const Value m = mat({1, 0, 2, 3}, {2, 2});
    const std::string arg = "Marvex:nnz:InvalidArgument", input = "Marvex:nnz:InvalidInput";
    struct Case {
        std::vector<Value> args;
        Failure expected;
    };
    for (const Case& c : std::vector<Case>{
             {{}, {"expected at least 1 args, got 0", std::nullopt}},
             {{m, num(1), num(2)}, {"nnz: invalid argument: too many input arguments", arg}},
             {{m, num(0)}, {"nnz: invalid argument: nnz: dimension must be >= 1", arg}},
             {{m, num(-2)}, {"nnz: invalid argument: nnz: dimension must be >= 1", arg}},
             {{m, num(1.5)}, {"nnz: invalid argument: dimension must be an integer", arg}},
             {{m, num(kInf)}, {"nnz: invalid argument: dimension must be finite", arg}},
             {{m, str("x")}, {"nnz: invalid argument: dimension must be numeric, got String(\"x\")", arg}},
             {{str("abc")}, {"nnz: invalid input: expected numeric, logical, complex, or char array, got string scalar", input}},
             {{Value(*make_cell_array_handles({num(1)}, {1, 1}))}, {"nnz: invalid input: expected numeric, logical, complex, or char array, got cell array", input}},
         }) {
        EXPECT_EQ(failure_of(call("nnz", c.args)), c.expected);
    }
    // An array of two elements gets the reader's own message.
    const Failure two = failure_of(call("nnz", {m, mat({1, 2}, {1, 2})}));
    EXPECT_EQ(two.identifier, arg);
    EXPECT_EQ(two.message.rfind("nnz: invalid argument: ", 0), 0u) << two.message;
}

TEST(NnzTest, DeviceCountsDownloadReleaseAndFallBack) {
    const std::vector<double> data{1, 0, kNaN, 0, 5, 6};
    struct Case {
        std::vector<Value> options;
        std::map<std::string, int> fail_on;
        std::vector<std::string> calls;
        Value expected;
    };
    for (const Case& c : std::vector<Case>{
             {{}, {}, {"reduce_nnz #1", "free #1000"}, num(4)},
             {{num(2)}, {}, {"reduce_nnz_dim #1 1", "free #1000"}, mat({3, 1}, {2, 1})},
             {{num(1)}, {}, {"reduce_nnz_dim #1 0", "free #1000"}, mat({1, 1, 2}, {1, 3})},
             {{num(3)}, {}, {}, mat({1, 0, 1, 0, 1, 1}, {2, 3})},
             {{}, {{"reduce_nnz", 0}}, {"reduce_nnz #1"}, num(4)},
             {{num(2)}, {{"reduce_nnz_dim", 0}}, {"reduce_nnz_dim #1 1"}, mat({3, 1}, {2, 1})},
         }) {
        ThreadFakeProvider p;
        p.fail_on = c.fail_on;
        std::vector<Value> args{Value(p.upload(1, HostTensor{data, {2, 3}}, {2, 3}))};
        args.insert(args.end(), c.options.begin(), c.options.end());
        auto r = call("nnz", args);
        ASSERT_TRUE(r) << r.error().message;
        EXPECT_EQ(*r, c.expected) << r->fmt_debug();
        EXPECT_EQ(p.calls, c.calls);
        EXPECT_EQ(p.buffers.size(), 1u) << "only the caller's input stays";
    }
}

TEST(NnzTest, ADeclinedHookCountsOnTheHost) {
    ThreadFakeProvider p;
    const GpuTensorHandle h = p.upload(1, HostTensor{{1, 2}, {1, 2}}, {1, 2});
    p.declined.insert("reduce_nnz");
    auto r = call("nnz", {Value(h)});
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, num(2));
    EXPECT_EQ(p.calls, std::vector<std::string>{"reduce_nnz #1"});
}

}  // namespace
}  // namespace marvex_runtime::testing
