// all and any called by name: truth over every input kind and dimension form, NaN modes, the
// errors of their option grammar, and the device chains with the logging test provider.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "marvex/marvex-runtime/builtins/common/test_accel_provider.hpp"
#include "marvex/marvex-runtime/builtins/math/reduction/statistics_test_support.hpp"

namespace marvex_runtime::testing {
namespace {

using namespace statistics;

const double kNaN = std::nan("");

Value yes(bool b) { return Value(b); }
Value logical(std::vector<uint8_t> bytes, Shape shape) {
    return Value(*make_logical_array(std::move(bytes), std::move(shape)));
}


// Rows 'a' 'b' and 'c' NUL (all); columns 'a' 'b' and NUL NUL (any).
Value chars_2x2(std::vector<char32_t> row_major) {
    CharArray c = make_char_row("ab");
    c.data = CowVec<char32_t>(std::move(row_major));
    c.rows = 2;
    c.cols = 2;
    return Value(c);
}

TEST(TruthReductionTest, AllValues) {
    const Value m = mat({1, 0, 2, 3, kNaN, 4}, {2, 3});  // [1 2 NaN; 0 3 4]
    expect_cases({
        {"all", {mat({}, {0, 0})}, logical({}, {1, 0})},
        {"all", {mat({}, {0, 0}), str("all")}, yes(true)},
        {"all", {mat({}, {0, 3})}, logical({1, 1, 1}, {1, 3})},
        {"all", {num(kNaN)}, yes(true)},
        {"all", {mat({kNaN, 0}, {1, 2})}, yes(false)},
        {"all", {mat({kNaN, 0}, {1, 2}), str("omitnan")}, yes(false)},
        {"all", {mat({kNaN, 1}, {1, 2}), str("OmitNaN")}, yes(true)},
        {"all", {Value(std::complex<double>(0, kNaN))}, yes(true)},
        {"all", {Value(std::complex<double>(0, 0))}, yes(false)},
        {"all", {m}, logical({0, 1, 1}, {1, 3})},
        {"all", {m, num(2)}, logical({1, 0}, {2, 1})},
        {"all", {m, num(3)}, logical({1, 0, 1, 1, 1, 1}, {2, 3})},
        {"all", {m, mat({2, 2, 1}, {1, 3})}, yes(false)},
        {"all", {m, mat({}, {0, 0})}, logical({0, 1, 1}, {1, 3})},
        {"all", {mat({1, 1, 1, 1, 1, 1, 1, 1}, {2, 2, 2}), str("all")}, yes(true)},
        {"all", {chars_2x2({U'a', U'b', U'c', 0}), num(1)}, logical({1, 0}, {1, 2})},
        {"all", {chars_2x2({U'a', U'b', U'c', 0}), num(2)}, logical({1, 0}, {2, 1})},
        {"all", {Value(IntValue::i16(-3))}, yes(true)},
        {"all", {logical({1, 0, 1, 1}, {2, 2})}, logical({0, 1}, {1, 2})},
    });
}

TEST(TruthReductionTest, AnyValues) {
    const Value m = mat({0, 0, 2, 0, kNaN, 0}, {2, 3});  // [0 2 NaN; 0 0 0]
    Value z = Value(*make_complex_tensor({{0, kNaN}, {0, 0}}, {1, 2}));
    expect_cases({
        {"any", {num(5)}, yes(true)},
        {"any", {num(0)}, yes(false)},
        {"any", {num(kNaN)}, yes(true)},
        {"any", {num(kNaN), str("omitnan")}, yes(false)},
        {"any", {mat({0, 0, 3}, {1, 3})}, yes(true)},
        {"any", {m}, logical({0, 1, 1}, {1, 3})},
        {"any", {m, num(2)}, logical({1, 0}, {2, 1})},
        {"any", {m, num(2), str("omitnan")}, logical({1, 0}, {2, 1})},
        {"any", {mat({0, kNaN}, {1, 2})}, yes(true)},
        {"any", {mat({0, kNaN}, {1, 2}), str("omitnan")}, yes(false)},
        {"any", {mat({kNaN, 1}, {1, 2}), str("omitnan")}, yes(true)},
        {"any", {z}, yes(true)},
        {"any", {z, str("omitnan")}, yes(false)},
        {"any", {mat({}, {0, 0})}, logical({}, {1, 0})},
        {"any", {mat({}, {0, 3})}, logical({0, 0, 0}, {1, 3})},
        {"any", {mat({}, {1, 0})}, yes(false)},
        {"any", {m, num(3)}, logical({0, 0, 1, 0, 1, 0}, {2, 3})},
        {"any", {m, num(3), str("omitnan")}, logical({0, 0, 1, 0, 1, 0}, {2, 3})},
        {"any", {num(kNaN), num(3), str("omitnan")}, yes(false)},
        {"any", {m, mat({2, 1, 2}, {1, 3})}, yes(true)},
        {"any", {m, str("ALL")}, yes(true)},
        {"any", {mat(std::vector<double>(24, 0.0), {2, 3, 4}), num(3)}, logical(std::vector<uint8_t>(6, 0), {2, 3, 1})},
        {"any", {m, mat({}, {0, 0})}, logical({0, 1, 1}, {1, 3})},
        {"any", {m, Value(*make_cell_array_handles({num(2)}, {1, 1}))}, logical({0, 1, 1}, {1, 3})},
        {"any", {m, yes(true)}, logical({0, 1, 1}, {1, 3})},
        {"any", {chars("abc")}, yes(true)},
        {"any", {chars_2x2({U'a', 0, U'b', 0}), num(1)}, logical({1, 0}, {1, 2})},
        {"any", {chars_2x2({U'a', 0, U'b', 0}), num(2)}, logical({1, 1}, {2, 1})},
        {"any", {Value(IntValue::u8(0))}, yes(false)},
    });
}

TEST(TruthReductionTest, ErrorsOfTheGrammarAndTheInput) {
    const Value m = mat({1, 2, 3, 4}, {2, 2});
    for (const char* name : {"all", "any"}) {
        const std::string n = name;
        const std::string prefix = n + ": invalid reduction argument specification: ";
        const std::string arg = "Marvex:" + n + ":InvalidArgument";
        const std::string input = "Marvex:" + n + ":InvalidInput";
        struct ErrorCase {
            std::vector<Value> args;
            Failure expected;
        };
        for (const ErrorCase& c : std::vector<ErrorCase>{
                 {{}, {"expected at least 1 args, got 0", std::nullopt}},
                 {{m, num(1), str("all")}, {prefix + "'all' cannot be combined with dimension arguments", arg}},
                 {{m, str("all"), str("all")}, {prefix + "'all' cannot be combined with dimension arguments", arg}},
                 {{m, str("all"), num(1)}, {prefix + "multiple dimension specifications are not supported", arg}},
                 {{m, num(1), num(2)}, {prefix + "multiple dimension specifications are not supported", arg}},
                 {{m, str("omitnan"), str("includenan")}, {prefix + "multiple NaN handling options specified", arg}},
                 {{m, str("includenan"), str("includenan")}, {prefix + "multiple NaN handling options specified", arg}},
                 {{m, str("Native")}, {prefix + "unknown option 'native'", arg}},
                 {{m, num(0)}, {prefix + "dimension values must be >= 1", arg}},
                 {{m, num(-1)}, {prefix + "dimension values must be >= 1", arg}},
                 {{m, num(1.5)}, {prefix + "dimension values must be integers", arg}},
                 {{m, num(kNaN)}, {prefix + "dimension values must be finite", arg}},
                 {{m, yes(false)}, {prefix + n + ": dimension must be >= 1", arg}},
                 {{str("abc"), str("foo")}, {prefix + "unknown option 'foo'", arg}},
                 {{str("abc")},
                  {n + ": unsupported input type: unsupported input type String(\"abc\"); expected numeric, logical, "
                       "complex, or char data",
                   input}},
             }) {
            EXPECT_EQ(failure_of(call(name, c.args)), c.expected) << name << " #" << c.args.size();
        }
    }
}

// ---- Device chains

struct DeviceCase {
    std::string name;
    std::vector<Value> options;
    std::map<std::string, int> fail_on;
    std::vector<std::string> calls;  // the input is buffer 1; new buffers count from 1000
};

TEST(TruthReductionDeviceTest, HooksRunInOrderReleaseTheirResultsAndFallBack) {
    const std::vector<double> data{1, 0, kNaN, 3, 0, 0};  // [1 NaN 0; 0 3 0]
    for (const DeviceCase& c : std::vector<DeviceCase>{
             {"any", {str("all")}, {}, {"reduce_any #1", "free #1000"}},
             {"any", {str("all")}, {{"reduce_any", 0}},
              {"reduce_any #1", "reduce_any_dim #1 0", "reduce_any_dim #1000 1", "free #1001", "free #1000"}},
             {"any", {mat({2, 1, 2}, {1, 3})}, {}, {"reduce_any_dim #1 0", "reduce_any_dim #1000 1", "free #1001", "free #1000"}},
             {"any", {num(3)}, {}, {}},
             {"any", {mat({1, 3}, {1, 2})}, {}, {"reduce_any_dim #1 0", "free #1000"}},
             {"any", {num(2)}, {{"reduce_any_dim", 0}}, {"reduce_any_dim #1 1"}},
             {"any", {str("omitnan")}, {}, {}},
             {"any", {}, {}, {"reduce_any_dim #1 0", "free #1000"}},
             {"all", {}, {}, {"reduce_all_dim #1 0", "free #1000"}},
             {"all", {str("omitnan")}, {}, {"reduce_all_dim #1 0 omitnan", "free #1000"}},
             {"all", {str("all"), str("omitnan")}, {}, {"reduce_all #1 omitnan", "free #1000"}},
             {"all", {str("all")}, {{"reduce_all", 0}, {"reduce_all_dim", 2}},
              {"reduce_all #1", "reduce_all_dim #1 0", "reduce_all_dim #1000 1", "free #1000"}},
             {"all", {num(4)}, {}, {}},
         }) {
        ThreadFakeProvider p;
        p.fail_on = c.fail_on;
        std::vector<Value> args{Value(p.upload(1, HostTensor{data, {2, 3}}, {2, 3}))};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const std::string where = c.name + " with " + std::to_string(c.options.size()) + " options, calls " +
                                  std::to_string(c.calls.size());
        auto r = call(c.name, args);
        ASSERT_TRUE(r) << where << ": " << r.error().message;
        EXPECT_EQ(p.calls, c.calls) << where;
        std::vector<Value> host_args{mat(data, {2, 3})};
        host_args.insert(host_args.end(), c.options.begin(), c.options.end());
        EXPECT_EQ(*r, *call(c.name, host_args)) << where << ": " << r->fmt_debug();
        EXPECT_EQ(p.buffers.size(), 1u) << where << ": only the caller's input stays";
        EXPECT_TRUE(p.buffers.count(1)) << where;
    }
}

TEST(TruthReductionDeviceTest, ADecliningProviderLeavesTheHostToAnswer) {
    ThreadFakeProvider p;
    const GpuTensorHandle h = p.upload(1, HostTensor{{0, 2}, {1, 2}}, {1, 2});
    p.declined = {"reduce_any", "reduce_any_dim"};
    EXPECT_EQ(*call("any", {Value(h)}), yes(true));
    EXPECT_EQ(p.calls, std::vector<std::string>{"reduce_any_dim #1 1"});
}

}  // namespace
}  // namespace marvex_runtime::testing
