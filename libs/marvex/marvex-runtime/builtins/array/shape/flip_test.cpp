// flip, fliplr and flipud by name: defaults, direction words, dimension vectors, kinds, errors and
// the device route.
#include "marvex/marvex-runtime/builtins/array/shape/shape_test_support.hpp"

namespace marvex_runtime::testing {
namespace {

TEST(FlipTest, DimensionsAndWords) {
    const Value m = counting({2, 3});
    const Value by_rows = tensor({2, 3}, {2, 1, 4, 3, 6, 5});
    const Value by_cols = tensor({2, 3}, {5, 6, 3, 4, 1, 2});
    const Value both = tensor({2, 3}, {6, 5, 4, 3, 2, 1});
    const Value s = a_struct();
    expect_calls(
        "flip",
        {
            {"default rows", {m}, by_rows},
            {"row default", {row({1, 2, 3, 4})}, row({4, 3, 2, 1})},
            {"scalar", {num(5)}, num(5)},
            {"int scalar", {Value(IntValue::i8(5))}, num(5)},
            {"bool", {Value(true)}, num(1)},
            {"complex", {Value::complex(1, 2)}, Value::complex(1, 2)},
            {"0x3", {filled({0, 3}, 0)}, filled({0, 3}, 0)},
            {"[1 1]", {m, row({1, 1})}, m},
            {"[1 2 1]", {m, row({1, 2, 1})}, by_cols},
            {"[5]", {m, num(5)}, m},
            {"both", {m, chars("both")}, both},
            {"Horizontal", {m, str("Horizontal")}, by_cols},
            {"UD", {m, chars("UD")}, by_rows},
            {"righthoriz", {m, chars("righthoriz")}, by_cols},
            {"down-up", {m, chars("down-up")}, by_rows},
            {"2.0000001", {m, num(2.0000001)}, by_cols},
            {"empty vector", {m, filled({0, 0}, 0)}, m},
            {"logical [true true]", {m, logical({1, 2}, {1, 1})}, m},
            {"one-element tensor, empty list", {filled({1, 1}, 7), filled({0, 0}, 0)}, num(7)},
            {"string unchanged", {str("abc")}, str("abc")},
            {"char both", {char_block(2, 2, U"abcd"), chars("both")}, char_block(2, 2, U"dcba")},
            {"char [3]", {char_block(2, 2, U"abcd"), num(3)}, char_block(2, 2, U"abcd")},
            {"logical kind kept", {logical({1, 1}, {1})}, logical({1, 1}, {1})},
            {"complex tensor kept", {complex_tensor({1, 1}, {{1, 1}})}, complex_tensor({1, 1}, {{1, 1}})},
            {"strings", {strings({1, 2}, {"a", "b"})}, strings({1, 2}, {"b", "a"})},
            {"none", {}, plain("expected at least 1 args, got 0")},
            {"three", {m, num(1), num(2)}, with_id("flip: too many input arguments", "Marvex:flip:TooManyInputs")},
            {"cell three",
             {cell_of({1, 1}, {num(1)}), num(1), num(2)},
             with_id("flip: too many input arguments", "Marvex:flip:TooManyInputs")},
            {"leftright swapped", {m, chars("rightleft")}, plain("flip: unknown direction 'rightleft'")},
            {"spaced", {m, chars(" lr")}, plain("flip: unknown direction ' lr'")},
            {"empty word", {m, chars("")}, plain("flip: unknown direction ''")},
            {"0", {m, num(0)}, plain("flip: dimension must be >= 1")},
            {"[0 1]", {m, row({0, 1})}, plain("flip: dimension indices must be >= 1")},
            {"matrix",
             {m, tensor({2, 2}, {1, 1, 1, 1})},
             plain("flip: dimension vector must be a row or column vector")},
            {"[1 2.5]", {m, row({1, 2.5})}, plain("flip: dimension indices must be integers")},
            {"[1.0000001]", {m, row({1.0000001})}, plain("flip: dimension indices must be integers")},
            {"[NaN]", {m, row({std::nan("")})}, plain("flip: dimension indices must be finite")},
            {"logical scalar", {m, Value(true)}, plain("flip: dimension must be numeric, got Bool(true)")},
            {"[true false]", {m, logical({1, 2}, {1, 0})}, plain("flip: dimension indices must be >= 1")},
            {"char matrix", {m, char_block(2, 1, U"ab")}, plain("flip: unknown direction string")},
            {"string array", {m, strings({1, 2}, {"a", "b"})}, plain("flip: dimension vector must be numeric")},
            {"complex dim",
             {m, Value::complex(1, 0)},
             plain("flip: dimension vector must be numeric or a direction string")},
            {"string A, bad dim", {str("abc"), chars("x")}, plain("flip: unknown direction 'x'")},
            {"cell",
             {cell_of({1, 1}, {num(1)})},
             with_id("flip: cell arrays are not yet supported", "Marvex:flip:UnsupportedInput")},
            {"cell, unknown word", {cell_of({1, 1}, {num(1)}), chars("x")}, plain("flip: unknown direction 'x'")},
            {"struct", {s}, with_id("flip: unsupported input type", "Marvex:flip:UnsupportedInput")},
        });
    const GpuTensorHandle orphan{{2, 2}, 0, 3};
    EXPECT_EQ(failure_of(call("flip", {m, Value(orphan)})),
              plain("flip: dimension argument must be specified on the host (numeric or string)"));
}

TEST(FlipTest, MirrorsByTheirNames) {
    const Value s = a_struct();
    expect_calls("fliplr",
                 {
                     {"5", {num(5)}, num(5)},
                     {"int8", {Value(IntValue::i8(5))}, num(5)},
                     {"true", {Value(true)}, num(1)},
                     {"row", {row({1, 2, 3})}, row({3, 2, 1})},
                     {"column", {column({1, 2, 3})}, column({1, 2, 3})},
                     {"pages", {counting({2, 2, 2})}, tensor({2, 2, 2}, {3, 4, 1, 2, 7, 8, 5, 6})},
                     {"1x1 tensor", {filled({1, 1}, 4)}, num(4)},
                     {"1x1 complex", {complex_tensor({1, 1}, {{1, 1}})}, complex_tensor({1, 1}, {{1, 1}})},
                     {"complex scalar", {Value::complex(1, 1)}, Value::complex(1, 1)},
                     {"chars", {chars("abc")}, chars("cba")},
                     {"string", {str("ab")}, str("ab")},
                     {"cell",
                      {cell_of({2, 1}, {num(1), num(2)})},
                      with_id("fliplr: cell arrays are not yet supported", "Marvex:fliplr:UnsupportedInput")},
                     {"empty cell",
                      {cell_of({0, 0}, {})},
                      with_id("fliplr: cell arrays are not yet supported", "Marvex:fliplr:UnsupportedInput")},
                     {"struct", {s}, with_id("fliplr: unsupported input type", "Marvex:fliplr:UnsupportedInput")},
                     {"none", {}, plain("expected 1 args, got 0")},
                     {"two", {num(1), num(2)}, plain("expected 1 args, got 2")},
                 });
    expect_calls("flipud",
                 {
                     {"column", {column({1, 2, 3})}, column({3, 2, 1})},
                     {"row", {row({1, 2, 3})}, row({1, 2, 3})},
                     {"pages", {counting({2, 2, 2})}, tensor({2, 2, 2}, {2, 1, 4, 3, 6, 5, 8, 7})},
                     {"chars", {char_block(2, 2, U"abcd")}, char_block(2, 2, U"cdab")},
                     {"cell rows", {cell_of({2, 1}, {num(1), num(2)})}, cell_of({2, 1}, {num(2), num(1)})},
                     {"cell row", {cell_of({1, 2}, {num(1), num(2)})}, cell_of({1, 2}, {num(1), num(2)})},
                     {"empty", {filled({0, 3}, 0)}, filled({0, 3}, 0)},
                     {"struct", {s}, with_id("flipud: unsupported input type", "Marvex:flipud:UnsupportedInput")},
                 });
    EXPECT_EQ(builtin_of(call("flipud", {s})), "flipud");
}

TEST(FlipTest, DeviceArrays) {
    const GpuTensorHandle orphan{{2, 2}, 0, 3};
    // Without a provider the array must be downloaded, which fails; the failure is fliplr's own.
    const BuiltinResult r = call("fliplr", {Value(orphan)});
    EXPECT_EQ(failure_of(r), with_id("gather: no acceleration provider registered", "Marvex:fliplr:InvalidInput"));
    ThreadFakeProvider fake;
    const Value a = Value(fake.upload(1, {{1, 2, 3, 4}, {2, 2}}, {2, 2}));
    auto lr = call("fliplr", {a});
    ASSERT_TRUE(lr && lr->is<GpuTensorHandle>());
    EXPECT_EQ(fake.buffers.at(lr->as<GpuTensorHandle>().buffer_id).data, (std::vector<double>{3, 4, 1, 2}));
    auto ud = call("flip", {a});
    ASSERT_TRUE(ud && ud->is<GpuTensorHandle>());
    EXPECT_EQ(fake.calls, (std::vector<std::string>{"flip #1 1", "flip #1 0"}));
    fake.fail_on["flip"] = 0;
    auto fallback = call("flipud", {a});
    ASSERT_TRUE(fallback && fallback->is<GpuTensorHandle>());
    EXPECT_EQ(fake.buffers.at(fallback->as<GpuTensorHandle>().buffer_id).data, (std::vector<double>{2, 1, 4, 3}));
    EXPECT_EQ(*call("flip", {a, filled({0, 0}, 0)}), a);
}

TEST(FlipTest, MatrixResultType) {
    const auto resolve = [](std::string_view name, std::vector<Type> types) {
        return find_builtins(name)[0]->type_resolver(types, ResolverContext{});
    };
    const Type t234 = Type::Tensor{Dims{uint64_t{2}, uint64_t{3}, uint64_t{4}}};
    EXPECT_EQ(resolve("fliplr", {t234}), Type(Type::Tensor{Dims{uint64_t{2}, uint64_t{3}}}));
    EXPECT_EQ(resolve("tril", {Type::Tensor{Dims{uint64_t{5}}}}), Type(Type::Tensor{Dims{uint64_t{5}, std::nullopt}}));
    EXPECT_EQ(resolve("rot90", {Type::Num{}}), Type(Type::Tensor{}));
    EXPECT_EQ(resolve("flipud", {Type::String{}}), Type(Type::Any{}));
    EXPECT_EQ(resolve("flip", {t234}), t234);
    EXPECT_EQ(resolve("flip", {Type::Bool{}}), Type(Type::Tensor{}));
}

}  // namespace
}  // namespace marvex_runtime::testing
