// The creation frame's readers, size guard and result type.
#include "marvex/marvex-runtime/builtins/common/random_args.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "marvex/marvex-runtime/builtins/array/creation/creation_test_support.hpp"
#include "marvex/marvex-runtime/builtins/common/value_test_support.hpp"

namespace marvex_runtime::builtins::common::random_args {
namespace {

using namespace marvex_runtime::testing;
using marvex_builtins::Dims;

// Serves both as the value an oversized dimension saturates to and as a factor that overflows any
// product with a number above one.
constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();

// A row ready to compare. A non-empty error decides the check first, and dims is then ignored.
struct VerdictsCase {
    std::string label;
    Value v;
    std::optional<Shape> dims;  // absent: not a size argument
    std::string error;          // non-empty: the failure text
};

// The same row as source text, which keeps the table constexpr; value_of and dims_of turn the
// texts into values while the test runs. A null dims means that the value is not a size argument.
struct VerdictsCaseRow {
    const char* label;
    const char* v;
    const char* dims;
    const char* error;
};

// Scalars and arrays fail differently: the number -1 is an error, while [2 -1] yields no size and
// so can still serve as a prototype. The two rows next to whole numbers bracket the rounding
// tolerance: an excess of 2^-52 over 1 is accepted as 1, an excess of 2^-51 over 3 is refused. The
// 2x2 device value gives no size without a gather error, although no provider is registered.
constexpr VerdictsCaseRow kVerdicts[] = {
    {"3", "3", "[3]", ""},
    {"-0", "-0", "[0]", ""},
    {"1 + 2^-52", "1.0000000000000002", "[1]", ""},
    {"int8(2)", "int8(2)", "[2]", ""},
    {"[2 3]", "[2 3]", "[2 3]", ""},
    {"[2; 3]", "[2; 3]", "[2 3]", ""},
    {"1x1x3", "reshape([1 2 3], 1, 1, 3)", "[1 2 3]", ""},
    {"[]", "zeros(0, 0)", "[]", ""},
    {"zeros(1, 0)", "zeros(1, 0)", "[]", ""},
    {"[2 -1] is a prototype", "[2 -1]", nullptr, ""},
    {"[2.5] 1x1 tensor is a prototype", "[2.5]", nullptr, ""},
    {"matrix", "ones(2, 2)", nullptr, ""},
    {"logical [1 1]", "[true true]", nullptr, ""},
    {"true", "true", nullptr, ""},
    {"complex", "2+0i", nullptr, ""},
    {"string", R"("3")", nullptr, ""},
    {"-1", "-1", nullptr, "fill: matrix dimensions must be non-negative"},
    {"-0.5", "-0.5", nullptr, "fill: matrix dimensions must be non-negative"},
    {"2.5", "2.5", nullptr, "fill: dimensions must be integers"},
    {"3 + 2^-51", "3.0000000000000004", nullptr, "fill: dimensions must be integers"},
    {"NaN", "NaN", nullptr, "fill: dimensions must be finite"},
    {"-Inf", "-Inf", nullptr, "fill: dimensions must be finite"},
    {"int8(-1)", "int8(-1)", nullptr, "fill: matrix dimensions must be non-negative"},
    {"device 1x1 without provider", "gpuhandle([1 1], 0, 1)", nullptr,
     "fill: dimensions: gather: no acceleration provider registered"},
    {"device 2x2 without provider", "gpuhandle([2 2], 0, 1)", nullptr, ""},
};

TEST(SizeFromArgsTest, Verdicts) {
    // 1e20 lies above 2^64 (about 1.8e19), so the dimension is held at the largest count instead
    // of wrapping.
    std::vector<VerdictsCase> cases{
        {"1e20 saturates", num(1e20), Shape{kMax}, ""},
    };
    for (const VerdictsCaseRow& text_row : kVerdicts)
        cases.push_back(VerdictsCase{text_row.label, value_of(text_row.v),
                                     (text_row.dims ? std::optional<Shape>(dims_of(text_row.dims)) : std::nullopt),
                                     text_row.error});
    for (const VerdictsCase& c : cases) {
        auto r = size_from_args("fill", c.v);
        if (!c.error.empty()) {
            // error() is read only on failure; an unexpected success becomes a marker text, so the
            // comparison fails with a readable message.
            EXPECT_EQ(r ? std::string("<success>") : r.error(), c.error) << c.label;
        } else {
            // Stops the test before the dereference below, which needs a result.
            ASSERT_TRUE(r) << c.label << ": " << r.error();
            // Both sides are optionals, so a row without dims demands an empty answer and not
            // merely a different shape.
            EXPECT_EQ(*r, c.dims) << c.label;
        }
    }

    // Created after the table has run, because two of its rows expect that no provider is
    // registered. From here on device contents can be read: the 1x2 value holding 4 and 5 gives
    // the dimensions [4, 5].
    testing::ThreadFakeProvider provider;
    EXPECT_EQ(*size_from_args("ones", Value(provider.upload(1, {{4, 5}, {1, 2}, false}, {1, 2}))), (Shape{4, 5}));
    // One device element is judged like a plain number, so -2 is an error.
    EXPECT_EQ(size_from_args("ones", Value(provider.upload(2, {{-2}, {1, 1}, false}, {1, 1}))).error(),
              "ones: matrix dimensions must be non-negative");
    // Two device elements are judged like an array, so the same -2 only means that this is no
    // size.
    EXPECT_EQ(*size_from_args("ones", Value(provider.upload(3, {{2, -2}, {1, 2}, false}, {1, 2}))), std::nullopt);
}

TEST(PrototypeShapeTest, Kinds) {
    const Value s = a_struct();
    // A char array answers with its rows and columns, unlike the string on the next line, which
    // counts as one element whatever its length.
    EXPECT_EQ(*prototype_shape(char_block(3, 4, U"abcdefghijkl"), "ones"), (Shape{3, 4}));
    EXPECT_EQ(*prototype_shape(str("abc"), "ones"), (Shape{1, 1}));
    // A 3x1 string array still stands for [1, 1]; its own shape is not used.
    EXPECT_EQ(*prototype_shape(Value(make_string_array({"a", "b", "c"}, {3, 1}).value()), "ones"), (Shape{1, 1}));
    EXPECT_EQ(*prototype_shape(Value::complex(1, 2), "ones"), (Shape{1, 1}));
    EXPECT_EQ(*prototype_shape(filled({2, 3, 4}, 0), "ones"), (Shape{2, 3, 4}));
    EXPECT_EQ(*prototype_shape(cell_of({1, 3}, {num(1), num(2), num(3)}), "ones"), (Shape{1, 3}));
    // The handle carries its shape, so the answer needs no provider and none is set up here.
    EXPECT_EQ(*prototype_shape(Value(GpuTensorHandle{{5, 6}, 0, 1}), "ones"), (Shape{5, 6}));
    EXPECT_EQ(prototype_shape(s, "fill").error(), "fill: unsupported prototype " + s.fmt_debug());
    EXPECT_EQ(prototype_shape(Value(FunctionHandle{"sin"}), "fill").error(),
              "fill: unsupported prototype " + Value(FunctionHandle{"sin"}).fmt_debug());
    // The text value that prototype_shape accepts above is refused by this stricter reader, while
    // the integer scalar below still passes.
    EXPECT_EQ(non_text_prototype_shape(str("abc")), std::nullopt);
    EXPECT_EQ(non_text_prototype_shape(Value(IntValue::u8(1))), (Shape{1, 1}));
}

TEST(CheckedAllocationTest, CountsAndBytes) {
    // 2 * 3 * 4 = 24 elements; the 8 bytes each count towards the memory check but not towards the
    // result.
    EXPECT_EQ(*checked_allocation("ones", Shape{2, 3, 4}, 8), 24u);
    // A zero dimension makes the count 0 even beside the largest factor, so this must not be
    // reported as an overflow.
    EXPECT_EQ(*checked_allocation("ones", Shape{kMax, 0}, 8), 0u);
    // No dimensions at all give the empty product, 1.
    EXPECT_EQ(*checked_allocation("ones", Shape{}, 8), 1u);
    // With one byte per element it is the count itself, twice the 64-bit maximum, that overflows.
    EXPECT_EQ(checked_allocation("ones", Shape{kMax, 2}, 1).error(),
              "ones: array of size [18446744073709551615, 2] has too many elements");
    // The count 2^61 fits in 64 bits, but 2^61 * 8 = 2^64 bytes does not. The answer has to be the
    // memory error; a wrapped product would be 0 and pass.
    EXPECT_EQ(checked_allocation("eye", Shape{uint64_t{1} << 61, 1}, 8).error(),
              "eye: array of size [2305843009213693952, 1] is too large for memory");
    // 2^50 bytes overflow nothing, so this row relies on the machine having less than 1 PiB of
    // physical memory.
    EXPECT_EQ(checked_allocation("true", Shape{uint64_t{1} << 50}, 1).error(),
              "true: array of size [1125899906842624] is too large for memory");
}

TEST(CreationTypeResolverTest, Rules) {
    using A = ArgToken;
    const Type num_t = Type::Num{}, str_t = Type::String{}, any_t = Type::Any{};
    auto tensor_t = [](Dims d) { return Type(Type::Tensor{std::move(d)}); };
    // A shape of known rank whose dimensions are all unknown.
    auto open = [](size_t rank) { return Dims(rank, std::nullopt); };
    // args holds the static types and tokens the literal values known for the same arguments. Rows
    // with empty tokens show what the types alone can tell.
    struct Case {
        std::string label;
        std::vector<Type> args;
        std::vector<ArgToken> tokens;
        Type expected;
    };
    // Constant sizes win: 3 widens to [3, 3]. When one is unusable, as 2.5 is, only the rank is
    // kept, here 2 from two arguments. A single vector argument gives its element count as the
    // rank, so [1, 3] means rank 3, but [1, 1] is one size and means rank 2. A lone argument of
    // unknown type could be either, so even the rank stays open.
    for (const Case& c : std::vector<Case>{
             {"eye()", {}, {}, Type::Num{}},
             {"eye(3)", {num_t}, {A::number(3)}, tensor_t({3, 3})},
             {"eye(2, 3)", {num_t, num_t}, {A::number(2), A::number(3)}, tensor_t({2, 3})},
             {"eye([2 3 4])",
              {Type::Tensor{Dims{1, 3}}},
              {A::list({A::number(2), A::number(3), A::number(4)})},
              tensor_t({2, 3, 4})},
             {"eye(2.5, n)", {num_t, num_t}, {A::number(2.5), A::other()}, tensor_t(open(2))},
             {"eye(1)", {num_t}, {A::number(1)}, tensor_t({1, 1})},
             {"eye(2, 'logical')", {num_t, str_t}, {A::number(2), A::text("logical")}, Type::Any{}},
             {"eye(n)", {num_t}, {}, tensor_t(open(2))},
             {"eye(v) with v of shape [1, 3]", {Type::Tensor{Dims{1, 3}}}, {}, tensor_t(open(3))},
             {"eye(v) with v of shape [1, 1]", {Type::Tensor{Dims{1, 1}}}, {}, tensor_t(open(2))},
             {"eye(v) with an open shape", {Type::Tensor{Dims{1, std::nullopt}}}, {}, Type::Tensor{std::nullopt}},
             {"eye(a, b, c)", {any_t, any_t, any_t}, {}, tensor_t(open(3))},
             {"eye(x) of unknown type", {any_t}, {}, Type::Tensor{std::nullopt}},
         }) {
        EXPECT_EQ(creation_type_resolver(c.args, ResolverContext{c.tokens}), c.expected) << c.label;
    }
    // fill's shape: its own size arguments only.
    EXPECT_EQ(creation_shape(std::vector<Type>{num_t, num_t}, std::vector<ArgToken>{A::number(2), A::number(5)}),
              (marvex_builtins::SymbolicShape(Dims{2, 5})));
    // Without size arguments the shape stays open, whereas creation_type_resolver answers a number
    // for an empty call.
    EXPECT_EQ(creation_shape(std::vector<Type>{}, std::vector<ArgToken>{}), std::nullopt);
}

}  // namespace
}  // namespace marvex_runtime::builtins::common::random_args
