// flip, fliplr and flipud by name: defaults, direction words, dimension vectors, kinds, errors and
// the device route.
#include "marvex/marvex-runtime/builtins/array/shape/shape_test_support.hpp"

namespace marvex_runtime::testing {
namespace {

// Columns are the case name, the arguments and the expected value, both written as source text.
// Without a dimension the 2x3 matrix reverses its rows but the 1x4 row reverses along 2, because
// extents of 1 are passed over. Direction words ignore case. A scalar 2.0000001 counts as 2, and
// [true true] reads as [1 1], which cancels. A string scalar is a single element and stays whole,
// while a char matrix reverses by character.
constexpr ValueRow kDimensionsAndWordsValues[] = {
    {"default rows", "[1 3 5; 2 4 6]", "[2 4 6; 1 3 5]"},
    {"row default", "[1 2 3 4]", "[4 3 2 1]"},
    {"scalar", "5", "5"},
    {"int scalar", "int8(5)", "5"},
    {"bool", "true", "1"},
    {"complex", "1+2i", "1+2i"},
    {"0x3", "zeros(0, 3)", "zeros(0, 3)"},
    {"[1 1]", "[1 3 5; 2 4 6], [1 1]", "[1 3 5; 2 4 6]"},
    {"[1 2 1]", "[1 3 5; 2 4 6], [1 2 1]", "[5 3 1; 6 4 2]"},
    {"[5]", "[1 3 5; 2 4 6], 5", "[1 3 5; 2 4 6]"},
    {"both", "[1 3 5; 2 4 6], 'both'", "[6 4 2; 5 3 1]"},
    {"Horizontal", R"([1 3 5; 2 4 6], "Horizontal")", "[5 3 1; 6 4 2]"},
    {"UD", "[1 3 5; 2 4 6], 'UD'", "[2 4 6; 1 3 5]"},
    {"righthoriz", "[1 3 5; 2 4 6], 'righthoriz'", "[5 3 1; 6 4 2]"},
    {"down-up", "[1 3 5; 2 4 6], 'down-up'", "[2 4 6; 1 3 5]"},
    {"2.0000001", "[1 3 5; 2 4 6], 2.0000001", "[5 3 1; 6 4 2]"},
    {"empty vector", "[1 3 5; 2 4 6], zeros(0, 0)", "[1 3 5; 2 4 6]"},
    {"logical [true true]", "[1 3 5; 2 4 6], [true true]", "[1 3 5; 2 4 6]"},
    {"one-element tensor, empty list", "[7], zeros(0, 0)", "7"},
    {"string unchanged", R"("abc")", R"("abc")"},
    {"char both", "['ab'; 'cd'], 'both'", "['dc'; 'ba']"},
    {"char [3]", "['ab'; 'cd'], 3", "['ab'; 'cd']"},
    {"logical kind kept", "[true]", "[true]"},
    {"complex tensor kept", "[1+1i]", "[1+1i]"},
    {"strings", R"(["a" "b"])", R"(["b" "a"])"},
};

// A fourth column, where present, is the expected error identifier. Several rows pin the order of
// checks: too many arguments is reported even for a cell, and an unknown word wins over the
// unsupported cell. Words are not trimmed, so ' lr' is unknown. A vector entry of 1.0000001 fails
// although a scalar that close to an integer is accepted. A logical scalar is refused as a
// dimension, yet [true false] is read as [1 0] and fails on its 0.
constexpr FailureRow kDimensionsAndWordsFailures[] = {
    {"none", "", "expected at least 1 args, got 0"},
    {"three", "[1 3 5; 2 4 6], 1, 2", "flip: too many input arguments", "Marvex:flip:TooManyInputs"},
    {"cell three", "{1}, 1, 2", "flip: too many input arguments", "Marvex:flip:TooManyInputs"},
    {"leftright swapped", "[1 3 5; 2 4 6], 'rightleft'", "flip: unknown direction 'rightleft'"},
    {"spaced", "[1 3 5; 2 4 6], ' lr'", "flip: unknown direction ' lr'"},
    {"empty word", "[1 3 5; 2 4 6], ''", "flip: unknown direction ''"},
    {"0", "[1 3 5; 2 4 6], 0", "flip: dimension must be >= 1"},
    {"[0 1]", "[1 3 5; 2 4 6], [0 1]", "flip: dimension indices must be >= 1"},
    {"matrix", "[1 3 5; 2 4 6], [1 1; 1 1]", "flip: dimension vector must be a row or column vector"},
    {"[1 2.5]", "[1 3 5; 2 4 6], [1 2.5]", "flip: dimension indices must be integers"},
    {"[1.0000001]", "[1 3 5; 2 4 6], [1.0000001]", "flip: dimension indices must be integers"},
    {"[NaN]", "[1 3 5; 2 4 6], [NaN]", "flip: dimension indices must be finite"},
    {"logical scalar", "[1 3 5; 2 4 6], true", "flip: dimension must be numeric, got Bool(true)"},
    {"[true false]", "[1 3 5; 2 4 6], [true false]", "flip: dimension indices must be >= 1"},
    {"char matrix", "[1 3 5; 2 4 6], ['a'; 'b']", "flip: unknown direction string"},
    {"string array", R"([1 3 5; 2 4 6], ["a" "b"])", "flip: dimension vector must be numeric"},
    {"complex dim", "[1 3 5; 2 4 6], 1+0i", "flip: dimension vector must be numeric or a direction string"},
    {"string A, bad dim", R"("abc", 'x')", "flip: unknown direction 'x'"},
    {"cell", "{1}", "flip: cell arrays are not yet supported", "Marvex:flip:UnsupportedInput"},
    {"cell, unknown word", "{1}, 'x'", "flip: unknown direction 'x'"},
    {"struct", "struct('a', 1)", "flip: unsupported input type", "Marvex:flip:UnsupportedInput"},
};

TEST(FlipTest, DimensionsAndWords) {
    const Value m = counting({2, 3});
    expect_values("flip", kDimensionsAndWordsValues);
    expect_failures("flip", kDimensionsAndWordsFailures);
    // No provider is registered at this point, so a download would fail with the gather message.
    // Getting the host-only message instead shows that a device dimension is refused without
    // trying to fetch it.
    const GpuTensorHandle orphan{{2, 2}, 0, 3};
    EXPECT_EQ(failure_of(call("flip", {m, Value(orphan)})),
              plain("flip: dimension argument must be specified on the host (numeric or string)"));
}

// The dimension is fixed at 1, so a row stays as it is, unlike flip's default. In the 2x2x2 case
// each column's pair swaps and the pages keep their places. Cells are accepted here: a column of
// cells reverses and a row of cells has nothing to reverse.
constexpr ValueRow kFlipudValues[] = {
    {"column", "[1; 2; 3]", "[3; 2; 1]"},
    {"row", "[1 2 3]", "[1 2 3]"},
    {"pages", "reshape([1 2 3 4 5 6 7 8], 2, 2, 2)", "reshape([2 1 4 3 6 5 8 7], 2, 2, 2)"},
    {"chars", "['ab'; 'cd']", "['cd'; 'ab']"},
    {"cell rows", "{1; 2}", "{2; 1}"},
    {"cell row", "{1, 2}", "{1, 2}"},
    {"empty", "zeros(0, 3)", "zeros(0, 3)"},
};

// There is no cell row in this table because flipud reverses cells.
constexpr FailureRow kFlipudFailures[] = {
    {"struct", "struct('a', 1)", "flipud: unsupported input type", "Marvex:flipud:UnsupportedInput"},
};

// Scalars pass through with int8(5) comparing as 5 and true as 1. In the pages case the source
// offset starts at 2, the second column, so each page gives its columns in the order 2, 1: 3 4 1
// 2, then 7 8 5 6. The chars 'abc' are a row of three elements and reverse; the string "ab" is one
// element and does not.
constexpr ValueRow kFliplrValues[] = {
    {"5", "5", "5"},
    {"int8", "int8(5)", "5"},
    {"true", "true", "1"},
    {"row", "[1 2 3]", "[3 2 1]"},
    {"column", "[1; 2; 3]", "[1; 2; 3]"},
    {"pages", "reshape([1 2 3 4 5 6 7 8], 2, 2, 2)", "reshape([3 4 1 2 7 8 5 6], 2, 2, 2)"},
    {"1x1 tensor", "[4]", "4"},
    {"1x1 complex", "[1+1i]", "[1+1i]"},
    {"complex scalar", "1+1i", "1+1i"},
    {"chars", "'abc'", "'cba'"},
    {"string", R"("ab")", R"("ab")"},
};

// Cells are refused even when empty, so the kind is judged before the size. The argument-count
// messages carry no builtin name, and unlike flip there is no room for a second argument.
constexpr FailureRow kFliplrFailures[] = {
    {"cell", "{1; 2}", "fliplr: cell arrays are not yet supported", "Marvex:fliplr:UnsupportedInput"},
    {"empty cell", "{}", "fliplr: cell arrays are not yet supported", "Marvex:fliplr:UnsupportedInput"},
    {"struct", "struct('a', 1)", "fliplr: unsupported input type", "Marvex:fliplr:UnsupportedInput"},
    {"none", "", "expected 1 args, got 0"},
    {"two", "1, 2", "expected 1 args, got 2"},
};

TEST(FlipTest, MirrorsByTheirNames) {
    const Value s = a_struct();
    expect_values("fliplr", kFliplrValues);
    expect_failures("fliplr", kFliplrFailures);
    expect_values("flipud", kFlipudValues);
    expect_failures("flipud", kFlipudFailures);
    // The failure must also carry the calling builtin's name as context, not just in its message
    // text.
    EXPECT_EQ(builtin_of(call("flipud", {s})), "flipud");
}

TEST(FlipTest, DeviceArrays) {
    const GpuTensorHandle orphan{{2, 2}, 0, 3};
    // Without a provider the array must be downloaded, which fails; the failure is fliplr's own.
    const BuiltinResult r = call("fliplr", {Value(orphan)});
    // The text comes from the gather step, while the identifier is fliplr's InvalidInput and not
    // the UnsupportedInput used for a wrong kind.
    EXPECT_EQ(failure_of(r), with_id("gather: no acceleration provider registered", "Marvex:fliplr:InvalidInput"));
    ThreadFakeProvider fake;
    const Value a = Value(fake.upload(1, {{1, 2, 3, 4}, {2, 2}}, {2, 2}));
    auto lr = call("fliplr", {a});
    ASSERT_TRUE(lr && lr->is<GpuTensorHandle>());
    // Column-major 1, 2, 3, 4 has the columns (1, 2) and (3, 4); mirroring swaps them whole.
    EXPECT_EQ(fake.buffers.at(lr->as<GpuTensorHandle>().buffer_id).data, (std::vector<double>{3, 4, 1, 2}));
    auto ud = call("flip", {a});
    ASSERT_TRUE(ud && ud->is<GpuTensorHandle>());
    // fliplr's dimension 2 arrives as axis 1, and flip's default for a 2x2 array as axis 0. Both
    // calls name buffer 1, so the first flip did not replace the input.
    EXPECT_EQ(fake.calls, (std::vector<std::string>{"flip #1 1", "flip #1 0"}));
    // Once the hook fails, the result must still be a device handle, now made by the host flip and
    // an upload.
    fake.fail_on["flip"] = 0;
    auto fallback = call("flipud", {a});
    ASSERT_TRUE(fallback && fallback->is<GpuTensorHandle>());
    EXPECT_EQ(fake.buffers.at(fallback->as<GpuTensorHandle>().buffer_id).data, (std::vector<double>{2, 1, 4, 3}));
    // A 0x0 dimension vector lists nothing to flip, so the very same handle comes back although
    // the hook is still failing.
    EXPECT_EQ(*call("flip", {a, filled({0, 0}, 0)}), a);
}

TEST(FlipTest, MatrixResultType) {
    // Runs the first builtin found under the name; each name used below must therefore be
    // registered, or the index has nothing to read.
    const auto resolve = [](std::string_view name, std::vector<Type> types) {
        return find_builtins(name)[0]->type_resolver(types, ResolverContext{});
    };
    const Type t234 = Type::Tensor{Dims{uint64_t{2}, uint64_t{3}, uint64_t{4}}};
    // The resolver behind fliplr keeps the first two extents of 2x3x4, whereas flip's own
    // resolver, checked below, returns the tensor type whole.
    EXPECT_EQ(resolve("fliplr", {t234}), Type(Type::Tensor{Dims{uint64_t{2}, uint64_t{3}}}));
    // A single known extent is padded with an unknown second one.
    EXPECT_EQ(resolve("tril", {Type::Tensor{Dims{uint64_t{5}}}}), Type(Type::Tensor{Dims{uint64_t{5}, std::nullopt}}));
    EXPECT_EQ(resolve("rot90", {Type::Num{}}), Type(Type::Tensor{}));
    // Kinds without a known tensor result resolve to Any.
    EXPECT_EQ(resolve("flipud", {Type::String{}}), Type(Type::Any{}));
    EXPECT_EQ(resolve("flip", {t234}), t234);
    EXPECT_EQ(resolve("flip", {Type::Bool{}}), Type(Type::Tensor{}));
}

}  // namespace
}  // namespace marvex_runtime::testing
