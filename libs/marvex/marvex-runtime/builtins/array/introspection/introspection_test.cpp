// The size and shape queries by name: every value kind, selectors and their errors, output
// counts, device arrays answered from their handles, containers.Map keys for length.
#include "marvex/marvex-runtime/builtins/array/shape/shape_test_support.hpp"
#include "marvex/marvex-runtime/output_count.hpp"

namespace marvex_runtime::testing {
namespace {

Value sized(Shape shape) {
    return filled(std::move(shape), 0);
}

struct Queries {
    Value size;
    double ndims, numel, length;
    bool isempty, ismatrix, isscalar, isvector;
};

void expect_queries(const std::string& label, const Value& v, const Queries& q) {
    EXPECT_EQ(*call("size", {v}), q.size) << label;
    EXPECT_EQ(*call("ndims", {v}), num(q.ndims)) << label;
    EXPECT_EQ(*call("numel", {v}), num(q.numel)) << label;
    EXPECT_EQ(*call("length", {v}), num(q.length)) << label;
    EXPECT_EQ(*call("isempty", {v}), Value(q.isempty)) << label;
    EXPECT_EQ(*call("ismatrix", {v}), Value(q.ismatrix)) << label;
    EXPECT_EQ(*call("isscalar", {v}), Value(q.isscalar)) << label;
    EXPECT_EQ(*call("isvector", {v}), Value(q.isvector)) << label;
}

TEST(ShapeQueriesTest, EveryKind) {
    const Queries scalar{row({1, 1}), 2, 1, 1, false, true, true, true};
    expect_queries("Num", num(3), scalar);
    expect_queries("struct", a_struct(), scalar);
    expect_queries("string", str("abc"), scalar);
    expect_queries("empty string", str(""), scalar);
    expect_queries("handle", Value(FunctionHandle{"sin"}), scalar);
    expect_queries("char row", chars("abc"), {row({1, 3}), 2, 3, 3, false, true, false, true});
    expect_queries("empty char", char_block(0, 0, U""), {row({0, 0}), 2, 0, 0, true, true, false, false});
    expect_queries("2x3x1", sized({2, 3, 1}), {row({2, 3, 1}), 3, 6, 3, false, false, false, false});
    expect_queries("[5]", sized({5}), {row({1, 5}), 2, 5, 5, false, true, false, true});
    expect_queries("0x3", sized({0, 3}), {row({0, 3}), 2, 0, 3, true, true, false, false});
    expect_queries("0x1", sized({0, 1}), {row({0, 1}), 2, 0, 1, true, true, false, true});
    expect_queries("1x1x7", sized({1, 1, 7}), {row({1, 1, 7}), 3, 7, 7, false, false, false, false});
    expect_queries("1x1x1", sized({1, 1, 1}), {row({1, 1, 1}), 3, 1, 1, false, false, true, false});
    expect_queries("cell 2x2", cell_of({2, 2}, {num(1), num(2), num(3), num(4)}),
                   {row({2, 2}), 2, 4, 2, false, true, false, false});
    expect_queries("logical", logical({1, 2}, {1, 0}), {row({1, 2}), 2, 2, 2, false, true, false, true});
}

TEST(ShapeQueriesTest, SelectorsAndOutputCounts) {
    const Value a = sized({2, 3});
    expect_calls("size", {
                             {"size(A, 3)", {a, num(3)}, num(1)},
                             {"size(A, int8 2)", {a, Value(IntValue::i8(2))}, num(3)},
                             {"size(A, [2 1 2])", {a, row({2, 1, 2})}, row({3, 2, 3})},
                             {"size(A, [2])", {a, row({2})}, num(3)},
                             {"size(A, [1; 2])", {a, column({1, 2})}, row({2, 3})},
                             {"size(A, 2.0000004)", {a, num(2.0000004)}, num(3)},
                         });
    const double nan = std::nan(""), inf = INFINITY;
    expect_calls(
        "size",
        {
            {"[2.0000004]", {a, row({2.0000004})}, plain("size: dimension must be an integer")},
            {"0", {a, num(0)}, plain("size: dimension must be >= 1")},
            {"-1", {a, num(-1)}, plain("size: dimension must be >= 1")},
            {"int 0", {a, Value(IntValue::i32(0))}, plain("size: dimension must be >= 1")},
            {"NaN", {a, num(nan)}, plain("size: dimension must be finite")},
            {"Inf", {a, num(inf)}, plain("size: dimension must be finite")},
            {"[1 0]", {a, row({1, 0})}, plain("size: dimension must be >= 1")},
            {"zeros(0,1)", {a, sized({0, 1})}, plain("size: dimension vector must contain at least one element")},
            {"[1 2; 3 4]",
             {a, tensor({2, 2}, {1, 3, 2, 4})},
             plain("size: dimension vector must be a vector of positive integers")},
            {"true", {a, Value(true)}, plain("size: dimension argument must be a numeric scalar or vector")},
            {"'x'", {a, chars("x")}, plain("size: dimension argument must be a numeric scalar or vector")},
            {"1, 2", {a, num(1), num(2)}, plain("size: too many input arguments")},
            {"none", {}, plain("expected at least 1 args, got 0")},
        });
    EXPECT_EQ(builtin_of(call("size", {a, num(0)})), "size");
    EXPECT_EQ(builtin_of(call("size", {})), std::nullopt);

    EXPECT_EQ(*call("size", {sized({2, 3, 4})}, 2), Value(OutputList{{num(2), num(3)}}));
    EXPECT_EQ(*call("size", {sized({2, 3})}, 4), Value(OutputList{{num(2), num(3), num(1), num(1)}}));
    EXPECT_EQ(*call("size", {sized({2, 3})}, 1), row({2, 3}));
    EXPECT_EQ(*call("size", {sized({2, 3}), num(2)}, 3), num(3));

    const Value m = sized({3, 4});
    expect_calls(
        "numel",
        {
            {"numel(A)", {m}, num(12)},
            {"numel(A, 1)", {m, num(1)}, num(3)},
            {"numel(A, 2, 3)", {m, num(2), num(3)}, num(4)},
            {"numel(A, [1 2])", {m, row({1, 2})}, num(12)},
            {"numel(A, 1, 1)", {m, num(1), num(1)}, num(9)},
            {"numel(A, 5)", {m, num(5)}, num(1)},
            {"numel(A, 'x')", {m, chars("x")}, plain("numel: dimension arguments must be numeric scalars or vectors")},
            {"numel(A, 1, [])",
             {m, num(1), sized({0, 0})},
             plain("numel: dimension vector must contain at least one element")},
            {"numel(A, 1.5)", {m, num(1.5)}, plain("numel: dimension must be an integer")},
            {"numel()", {}, plain("expected at least 1 args, got 0")},
        });
    for (const char* name : {"ndims", "length", "isempty", "ismatrix", "isscalar", "isvector"}) {
        EXPECT_EQ(failure_of(call(name, {})), plain("expected 1 args, got 0")) << name;
        EXPECT_EQ(failure_of(call(name, {m, m})), plain("expected 1 args, got 2")) << name;
        EXPECT_EQ(builtin_of(call(name, {m, m})), std::nullopt) << name;
    }
}

TEST(ShapeQueriesTest, DeviceArraysAndMaps) {
    {
        ThreadFakeProvider fake;
        const GpuTensorHandle shaped = fake.upload(1, {std::vector<double>(20), {4, 5}}, {4, 5});
        EXPECT_EQ(*call("size", {Value(shaped)}), row({4, 5}));
        EXPECT_EQ(*call("numel", {Value(shaped)}), num(20));
        EXPECT_EQ(*call("isempty", {Value(shaped)}), Value(false));
        EXPECT_TRUE(fake.calls.empty());
        const GpuTensorHandle bare = fake.upload(2, {{7}, {1, 1}}, {});
        EXPECT_EQ(*call("isscalar", {Value(bare)}), Value(true));
        EXPECT_EQ(*call("size", {Value(bare)}), row({1, 1}));
    }
    const GpuTensorHandle orphan{{}, 0, 5};
    EXPECT_EQ(failure_of(call("size", {Value(orphan), chars("x")})).message,
              "gather: no acceleration provider registered");

    auto map = call("containers.Map",
                    {cell_of({1, 3}, {chars("a"), chars("b"), chars("c")}), cell_of({1, 3}, {num(1), num(2), num(3)})});
    ASSERT_TRUE(map) << map.error().message;
    EXPECT_EQ(*call("length", {*map}), num(3));
    EXPECT_EQ(*call("size", {*map}), row({1, 1}));
    EXPECT_EQ(*call("numel", {*map}), num(1));
    EXPECT_EQ(*call("isempty", {*map}), Value(false));
    auto empty = call("containers.Map", {});
    ASSERT_TRUE(empty);
    EXPECT_EQ(*call("length", {*empty}), num(0));
    HandleRef invalid = map->as<HandleRef>();
    invalid.valid = false;
    EXPECT_EQ(*call("length", {Value(invalid)}), num(1));
}

}  // namespace
}  // namespace marvex_runtime::testing
