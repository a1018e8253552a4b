// find, ind2sub and sub2ind by name: their forms, output counts, errors and device paths.
#include <gtest/gtest.h>

#include <cmath>

#include "marvex/marvex-runtime/builtins/array/shape/reshape_test_support.hpp"
#include "marvex/marvex-runtime/builtins/common/test_accel_provider.hpp"

namespace marvex_runtime::testing::shape {
namespace {

const double kNaN = std::nan("");
const double kInf = HUGE_VAL;

Value list(std::vector<Value> v) {
    return Value(OutputList{std::move(v)});
}
Value cell(std::vector<Value> v) {
    const uint64_t n = v.size();
    return Value(*make_cell_array_handles_2d(std::move(v), 1, n));
}
std::vector<Value> cell_values(const Value& c) {
    std::vector<Value> out;
    for (const GcPtr& p : c.as<CellArray>().data) out.push_back(*p);
    return out;
}
Value empty_col() {
    return tensor({}, {0, 1});
}

TEST(Find, Forms) {
    struct Case {
        std::string name;
        std::vector<Value> args;
        OutputCount count;
        Value expected;
    };
    const Value x = tensor({0, 7, 5, 0, 0, 9}, {2, 3});  // [0 5 0; 7 0 9]
    const Value ones = row({1, 1, 1, 1});
    const std::vector<Case> cases = {
        {"row gives column", {row({0, 3, 0, 5})}, std::nullopt, col({2, 4})},
        {"none found", {row({0, 0})}, std::nullopt, empty_col()},
        {"scalar", {Value(7.0)}, std::nullopt, Value(1.0)},
        {"zero scalar", {Value(0.0)}, std::nullopt, empty_col()},
        {"NaN counts, -0 does not", {row({kNaN, 0, -0.0, 2})}, std::nullopt, col({1, 4})},
        {"complex", {Value(*make_complex_tensor({C(0, 0), C(0, 1), C(0, 0)}, {1, 3}))}, std::nullopt, Value(2.0)},
        {"K", {ones, Value(2.0)}, std::nullopt, col({1, 2})},
        {"last descending", {ones, Value(2.0), str("last")}, std::nullopt, col({4, 3})},
        {"lone last", {ones, str("last")}, std::nullopt, Value(4.0)},
        {"lone first is all", {ones, str("first")}, std::nullopt, col({1, 2, 3, 4})},
        {"upper case", {ones, str("LAST")}, std::nullopt, Value(4.0)},
        {"K 0", {ones, Value(0.0)}, std::nullopt, empty_col()},
        {"int8 K", {ones, Value(IntValue::i8(2))}, std::nullopt, col({1, 2})},
        {"1x1 tensor K", {ones, tensor({2}, {1, 1})}, std::nullopt, col({1, 2})},
        {"huge K", {ones, Value(1e300)}, std::nullopt, col({1, 2, 3, 4})},
        {"zero outputs", {x}, 0, list({})},
        {"one output", {x}, 1, list({col({2, 3, 6})})},
        {"rows and columns", {x}, 2, list({col({2, 1, 2}), col({1, 2, 3})})},
        {"values", {x}, 3, list({col({2, 1, 2}), col({1, 2, 3}), col({7, 5, 9})})},
        {"fourth is zero", {x}, 4, list({col({2, 1, 2}), col({1, 2, 3}), col({7, 5, 9}), Value(0.0)})},
        {"N-D columns span trailing dims",
         {tensor({0, 0, 0, 0, 0, 0, 0, 1}, {2, 2, 2})},
         2,
         list({Value(2.0), Value(4.0)})},
        {"logical values are doubles", {logical({0, 1}, {1, 2})}, 3, list({Value(1.0), Value(2.0), Value(1.0)})},
        {"char", {chars("ab")}, 3, list({col({1, 1}), col({1, 2}), col({97, 98})})},
        {"complex value scalar",
         {Value(*make_complex_tensor({C(0, 0), C(0, 1), C(0, 0)}, {1, 3}))},
         3,
         list({Value(1.0), Value(2.0), Value::complex(0, 1)})},
    };
    for (const Case& c : cases) {
        auto r = call("find", c.args, c.count);
        ASSERT_TRUE(r) << c.name << ": " << r.error().message;
        EXPECT_EQ(*r, c.expected) << c.name << ": got " << r->fmt_debug();
    }
    // A large search walks the branch-free path: every tenth element.
    std::vector<double> big(1000, 0.0);
    std::vector<double> expected;
    for (size_t i = 3; i < big.size(); i += 10) big[i] = -1.0, expected.push_back(double(i + 1));
    EXPECT_EQ(*call("find", {col(big)}), col(expected));
}

TEST(Find, Errors) {
    const std::string inv = "Marvex:find:InvalidInput";
    const Value x = row({1, 1});
    const std::vector<std::pair<std::vector<Value>, Failure>> cases = {
        {{}, {"expected at least 1 args, got 0", std::nullopt}},
        {{x, str("middle")}, {"find: direction must be 'first' or 'last'", inv}},
        {{x, Value(2.0), Value(3.0)}, {"find: third argument must be 'first' or 'last'", inv}},
        {{x, str("last"), Value(2.0)}, {"find: second argument must be a scalar", inv}},
        {{x, Value(1.5)}, {"find: K must be a finite, non-negative integer", inv}},
        {{x, Value(kNaN)}, {"find: K must be a finite, non-negative integer", inv}},
        {{x, Value(kInf)}, {"find: K must be a finite, non-negative integer", inv}},
        {{x, Value(-1.0)}, {"find: K must be >= 0", inv}},
        {{x, Value(-0.4)}, {"find: K must be a finite, non-negative integer", inv}},
        {{x, Value(true)}, {"find: second argument must be a scalar", inv}},
        {{x, Value(1.0), str("first"), Value(2.0)}, {"find: too many input arguments", inv}},
        {{str("a")}, {"find: unsupported input type String(\"a\"); expected numeric, logical, or char data", inv}},
        {{cell({Value(1.0)}), Value(1.5)}, {"find: K must be a finite, non-negative integer", inv}},
    };
    for (const auto& [args, expected] : cases) EXPECT_EQ(failure_of(call("find", args)), expected) << args.size();
}

TEST(Find, DevicePaths) {
    ThreadFakeProvider p;
    const GpuTensorHandle h = p.upload(1, {{0, 3, 0, 5}, {1, 4}}, {1, 4});
    auto idx = call("find", {Value(h), Value(1.0), str("last")});
    ASSERT_TRUE(idx && idx->is<GpuTensorHandle>());
    EXPECT_EQ(p.calls.front(), "find #1 1 last");
    EXPECT_EQ(p.buffers.at(idx->as<GpuTensorHandle>().buffer_id).data, (std::vector<double>{4}));

    p.find_values = false;
    EXPECT_EQ(failure_of(call("find", {Value(h)}, 3)),
              (Failure{"find: provider output buffer mismatch", "Marvex:find:ProviderOutput"}));

    // A declined hook: the host search, its real results uploaded again.
    p.declined.insert("find");
    p.calls.clear();
    auto rc = call("find", {Value(h)}, 2);
    ASSERT_TRUE(rc);
    EXPECT_EQ(p.calls, (std::vector<std::string>{"find #1 - first", "upload [2, 1]", "upload [2, 1]"}));
}

TEST(Ind2sub, Forms) {
    struct Case {
        std::string name;
        std::vector<Value> args;
        std::vector<Value> expected;
    };
    const std::vector<Case> cases = {
        {"scalar", {row({2, 3}), Value(4.0)}, {Value(2.0), Value(2.0)}},
        {"matrix",
         {row({2, 3}), tensor({1, 3, 6, 5}, {2, 2})},
         {tensor({1, 1, 2, 1}, {2, 2}), tensor({1, 2, 3, 3}, {2, 2})}},
        {"3-D", {row({2, 3, 4}), Value(7.0)}, {Value(1.0), Value(1.0), Value(2.0)}},
        {"last", {row({2, 3, 4}), Value(24.0)}, {Value(2.0), Value(3.0), Value(4.0)}},
        {"one entry", {Value(6.0), row({2, 5})}, {row({2, 5})}},
        {"column size", {col({3, 4}), Value(12.0)}, {Value(3.0), Value(4.0)}},
        {"empty", {row({2, 3}), tensor({}, {0, 0})}, {tensor({}, {0, 0}), tensor({}, {0, 0})}},
        {"1x0", {row({2, 3}), tensor({}, {1, 0})}, {tensor({}, {1, 0}), tensor({}, {1, 0})}},
        {"true", {row({2, 3}), Value(true)}, {Value(1.0), Value(1.0)}},
        {"cell size", {cell({Value(2.0), Value(IntValue::i32(3))}), Value(4.0)}, {Value(2.0), Value(2.0)}},
        {"scalar size within 1e-6", {Value(2.0000005), Value(2.0)}, {Value(2.0)}},
    };
    for (const Case& c : cases) {
        auto r = call("ind2sub", c.args);
        ASSERT_TRUE(r) << c.name << ": " << r.error().message;
        ASSERT_EQ(shape_of(*r), (Shape{1, c.expected.size()})) << c.name;
        EXPECT_EQ(cell_values(*r), c.expected) << c.name << ": got " << r->fmt_debug();
    }
}

TEST(IndexConversion, Errors) {
    const std::string i2s = "Marvex:ind2sub:InvalidInput", s2i = "Marvex:sub2ind:InvalidInput";
    const std::string i2s_bounds = "Marvex:ind2sub:IndexBounds", s2i_bounds = "Marvex:sub2ind:IndexBounds";
    const auto plain = [](std::string m) { return Failure{std::move(m), std::nullopt}; };
    const Value sz = row({2, 3});
    const std::string positive = "Linear indices must be positive integers.";
    const std::string subs = "Subscript indices must either be real positive integers or logicals.";
    struct Case {
        std::string builtin;
        std::vector<Value> args;
        Failure expected;
    };
    const std::vector<Case> cases = {
        {"ind2sub", {sz}, plain("expected 2 args, got 1")},
        {"ind2sub", {sz, Value(1.0), Value(1.0)}, plain("expected 2 args, got 3")},
        {"ind2sub", {sz, Value(7.0)}, {"Index exceeds number of array elements. Index must not exceed 6.", i2s_bounds}},
        {"ind2sub", {sz, Value(0.0)}, {positive, i2s}},
        {"ind2sub", {sz, Value(1.5)}, {positive, i2s}},
        {"ind2sub", {sz, Value(-1.0)}, {positive, i2s}},
        {"ind2sub", {sz, Value(kNaN)}, {positive, i2s}},
        {"ind2sub", {sz, Value(false)}, {positive, i2s}},
        {"ind2sub", {sz, Value(1e20)}, {"Index exceeds maximum supported size for this platform.", i2s}},
        {"ind2sub",
         {sz, str("a")},
         {"ind2sub: unsupported input type String(\"a\"); expected numeric or logical values", i2s}},
        {"ind2sub", {row({2, 0}), str("a")}, plain("Size arguments must be positive integers.")},
        {"ind2sub",
         {row({4294967296, 4294967296}), Value(1.0)},
         plain("Size vector elements overflow the maximum supported size.")},
        // The size vector readers.
        {"ind2sub", {row({2.0000005, 3}), Value(1.0)}, plain("Size arguments must be positive integers.")},
        {"ind2sub", {tensor({2, 4, 3, 5}, {2, 2}), Value(1.0)}, plain("Size vector must be a row vector.")},
        {"ind2sub", {tensor({}, {0, 0}), Value(1.0)}, plain("Size vector must have at least one element.")},
        {"ind2sub",
         {Value(*make_cell_array_handles_2d({}, 0, 0)), Value(1.0)},
         plain("Size vector must have at least one element.")},
        {"ind2sub", {Value(0.0), Value(1.0)}, plain("Size arguments must be positive integers.")},
        {"ind2sub", {row({kInf, 2}), Value(1.0)}, plain("Size arguments must be positive integers.")},
        {"ind2sub", {Value(2.5), Value(1.0)}, plain("Size arguments must be positive integers.")},
        {"ind2sub", {Value(true), Value(1.0)}, plain("Size vector must be a numeric vector.")},
        {"ind2sub", {logical({1, 1}, {1, 2}), Value(1.0)}, plain("Size vector must be a numeric vector.")},
        {"ind2sub", {cell({Value(2.0), str("a")}), Value(1.0)}, plain("Size vector must contain numeric values.")},
        {"ind2sub", {cell({Value(2.0), row({3, 4})}), Value(1.0)}, plain("Size vector must contain numeric values.")},
        {"sub2ind", {}, plain("expected at least 1 args, got 0")},
        {"sub2ind",
         {sz},
         {"The number of subscripts supplied must equal the number of dimensions in the size vector.", s2i}},
        {"sub2ind",
         {row({2, 3, 4}), Value(1.0), Value(2.0)},
         {"The number of subscripts supplied must equal the number of dimensions in the size vector.", s2i}},
        {"sub2ind", {sz, row({1, 2}), col({1, 2})}, {"Subscript inputs must have the same size.", s2i}},
        {"sub2ind", {sz, Value(3.0), Value(1.0)}, {"Index exceeds the number of rows in dimension 1.", s2i_bounds}},
        {"sub2ind", {sz, Value(1.0), Value(4.0)}, {"Index exceeds the number of columns in dimension 2.", s2i_bounds}},
        {"sub2ind",
         {row({2, 3, 4}), Value(1.0), Value(1.0), Value(5.0)},
         {"Index exceeds the number of pages in dimension 3.", s2i_bounds}},
        {"sub2ind",
         {row({2, 3, 4, 5}), Value(1.0), Value(1.0), Value(1.0), Value(6.0)},
         {"Index exceeds array dimensions.", s2i_bounds}},
        {"sub2ind", {sz, Value(0.0), Value(1.0)}, {subs, s2i}},
        {"sub2ind", {sz, Value(1.5), Value(1.0)}, {subs, s2i}},
        {"sub2ind", {sz, Value(kNaN), Value(1.0)}, {subs, s2i}},
        {"sub2ind", {sz, Value(false), Value(1.0)}, {subs, s2i}},
        // The first failing position decides, whatever the dimension.
        {"sub2ind",
         {sz, row({1, 3}), row({4, 1})},
         {"Index exceeds the number of columns in dimension 2.", s2i_bounds}},
        {"sub2ind",
         {sz, cell({Value(1.0)}), Value(1.0)},
         {"sub2ind: unsupported input type " + cell({Value(1.0)}).fmt_debug() + "; expected numeric or logical values",
          s2i}},
        {"sub2ind", {row({2, 0}), str("a"), Value(1.0)}, plain("Size arguments must be positive integers.")},
    };
    for (const Case& c : cases) {
        auto r = call(c.builtin, c.args);
        EXPECT_EQ(failure_of(r), c.expected) << c.builtin << " " << c.args.size();
        if (!r && c.expected.message.rfind("expected", 0) != 0) {
            EXPECT_EQ(r.error().context.builtin, c.builtin);
        }
    }
}

TEST(Sub2ind, Forms) {
    struct Case {
        std::string name;
        std::vector<Value> args;
        Value expected;
    };
    const Value sz = row({2, 3});
    const std::vector<Case> cases = {
        {"scalar", {sz, Value(2.0), Value(3.0)}, Value(6.0)},
        {"3-D", {row({2, 3, 4}), Value(2.0), Value(3.0), Value(4.0)}, Value(24.0)},
        {"one entry", {Value(5.0), Value(4.0)}, Value(4.0)},
        {"rows", {sz, row({1, 2}), row({3, 1})}, row({5, 2})},
        {"scalar broadcast", {sz, col({1, 2}), Value(3.0)}, col({5, 6})},
        {"scalar first", {sz, Value(2.0), col({2, 3})}, col({4, 6})},
        {"true", {sz, Value(true), Value(2.0)}, Value(3.0)},
        {"empty skips checks", {sz, tensor({}, {0, 1}), Value(7.0)}, tensor({}, {0, 1})},
        {"one ulp above 1", {sz, Value(1 + 2.220446049250313e-16), Value(1.0)}, Value(1.0)},
        {"1x1x1 one element", {sz, tensor({2}, {1, 1, 1}), Value(3.0)}, Value(6.0)},
    };
    for (const Case& c : cases) {
        auto r = call("sub2ind", c.args);
        ASSERT_TRUE(r) << c.name << ": " << r.error().message;
        EXPECT_EQ(*r, c.expected) << c.name << ": got " << r->fmt_debug();
    }
    // sub2ind and ind2sub agree over a whole 3-D array.
    std::vector<double> all(24);
    for (size_t i = 0; i < all.size(); ++i) all[i] = double(i + 1);
    const Value ind = tensor(all, {2, 3, 4});
    auto subs = call("ind2sub", {row({2, 3, 4}), ind});
    ASSERT_TRUE(subs);
    std::vector<Value> args{row({2, 3, 4})};
    for (const Value& v : cell_values(*subs)) args.push_back(v);
    EXPECT_EQ(*call("sub2ind", args), ind);
}

TEST(IndexConversion, DevicePaths) {
    ThreadFakeProvider p;
    const GpuTensorHandle ind = p.upload(1, {{4, 5}, {1, 2}}, {1, 2});
    auto on_device = call("ind2sub", {row({2, 3}), Value(ind)});
    ASSERT_TRUE(on_device);
    EXPECT_EQ(p.calls, (std::vector<std::string>{"ind2sub [2, 3] #1"}));
    for (const Value& v : cell_values(*on_device)) EXPECT_TRUE(v.is<GpuTensorHandle>());

    p.ind2sub_supported = false;
    p.calls.clear();
    auto uploaded = call("ind2sub", {row({2, 3}), Value(ind)});
    ASSERT_TRUE(uploaded);
    EXPECT_EQ(p.calls, (std::vector<std::string>{"upload [1, 2]", "upload [1, 2]"}));
    p.fail_on["upload"] = 1;
    auto partly = call("ind2sub", {row({2, 3}), Value(ind)});
    ASSERT_TRUE(partly);
    EXPECT_EQ(cell_values(*partly)[0], row({2, 1}));
    EXPECT_TRUE(cell_values(*partly)[1].is<GpuTensorHandle>());

    p.calls.clear();
    const GpuTensorHandle rows = p.upload(2, {{1, 2, 1}, {3, 1}}, {3, 1});
    const GpuTensorHandle one = p.upload(3, {{2}, {1, 1}}, {1, 1});
    auto linear = call("sub2ind", {row({2, 3}), Value(rows), Value(one)});
    ASSERT_TRUE(linear && linear->is<GpuTensorHandle>());
    EXPECT_EQ(p.calls, (std::vector<std::string>{"sub2ind [2, 3] #2 #3 0,1 3"}));
    EXPECT_EQ(p.buffers.at(linear->as<GpuTensorHandle>().buffer_id).data, (std::vector<double>{3, 4, 3}));

    p.calls.clear();
    auto host_route = call("sub2ind", {row({2, 4294967296}), Value(rows), Value(one)});
    ASSERT_TRUE(host_route);
    EXPECT_EQ(p.calls.back(), "upload [3, 1]");
}

TEST(IndexConversion, Resolvers) {
    using marvex_builtins::ArgToken;
    using marvex_builtins::Dims;
    const auto resolve = [](std::string_view name, std::vector<Type> args, std::vector<ArgToken> tokens = {}) {
        return marvex_builtins::find_builtins(name)[0]->type_resolver(args, {tokens});
    };
    const ArgToken sz = ArgToken::list({ArgToken::number(2), ArgToken::number(3), ArgToken::number(4)});
    EXPECT_EQ(resolve("ind2sub", {Type::Tensor{}, Type::Num{}}, {sz, ArgToken::other()}),
              Type(Type::Cell{.length = 3, .element = marvex_builtins::Box<Type>(Type::Tensor{})}));
    EXPECT_EQ(resolve("ind2sub", {Type::Tensor{Dims{1, 2}}, Type::Num{}}),
              Type(Type::Cell{.length = 2, .element = marvex_builtins::Box<Type>(Type::Tensor{})}));
    EXPECT_EQ(resolve("ind2sub", {}), Type(Type::Any{}));
    EXPECT_EQ(resolve("sub2ind", {Type::Tensor{}, Type::Num{}, Type::Num{}}), Type(Type::Num{}));
    EXPECT_EQ(resolve("sub2ind", {Type::Tensor{}, Type::Tensor{Dims{3, 1}}, Type::Num{}}),
              Type(Type::Tensor{Dims{3, 1}}));
    EXPECT_EQ(resolve("sub2ind", {Type::Tensor{}, Type::Num{}, Type::Num{}, Type::Num{}},
                      {ArgToken::list({ArgToken::number(2), ArgToken::number(3)})}),
              Type(Type::Any{}));
    EXPECT_EQ(resolve("find", {Type::Num{}}), Type(Type::Tensor{Dims{std::nullopt, 1}}));
}

}  // namespace
}  // namespace marvex_runtime::testing::shape
