// The binary elementwise builtins called by name: operand kinds, shape pairs on the host and
// through a test provider, the 'like' grammar, errors, power's real/complex rule, scaled complex
// division, and the provider hooks each builtin asks for.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "marvex/marvex-runtime/builtins/common/test_accel_provider.hpp"
#include "marvex/marvex-runtime/builtins/common/value_test_support.hpp"
#include "marvex/marvex-runtime/call_test_support.hpp"

namespace marvex_runtime {
namespace {

using namespace marvex_builtins;
using namespace testing;
using testing::call;
using testing::chars;
using testing::Failure;
using testing::failure_of;
using testing::str;
using C = std::complex<double>;

constexpr double kInf = std::numeric_limits<double>::infinity();

// Builds a real array from elements in column-major order. The element count must match the
// product of the dimensions, because the result of make_tensor is dereferenced directly.
Value tensor(Shape shape, std::vector<double> data) {
    return Value(*make_tensor(std::move(data), std::move(shape)));
}
Value ctensor(Shape shape, std::vector<C> data) {
    return Value(*make_complex_tensor(std::move(data), std::move(shape)));
}
// Fills a shape with 1, 2, 3 and so on, so {2, 3} holds 1 to 6. Distinct values expose elements
// that end up in the wrong place, and the lack of zeros keeps the division tests finite. A shape
// with a zero dimension gives n = 0 and an empty array.
Value counting(const Shape& shape) {
    uint64_t n = 1;
    for (uint64_t d : shape) n *= d;
    std::vector<double> data(n);
    for (uint64_t i = 0; i < n; ++i) data[i] = static_cast<double>(i + 1);
    return tensor(shape, std::move(data));
}
Value i8(int8_t v) {
    return Value(IntValue::i8(v));
}

// The builtin itself, without the call path's host retry of errors that mention the GPU.
BuiltinResult direct(std::string_view name, BuiltinArgs args) {
    // The name must be registered, since the first match is used without a check.
    return find_builtins(name).front()->invoke(args);
}

// Unwraps a result inside an expression. A failure is recorded without stopping the test and an
// empty Value is returned, so the caller's comparison can still run. The error text is read only
// when the expectation fails.
Value ok(const BuiltinResult& r) {
    EXPECT_TRUE(r) << r.error().message;
    return r ? *r : Value();
}

// One call with two operands and its expected result, as built values.
struct KindCase {
    const char* name;
    Value a;
    Value b;
    Value expected;
};

// The text form of KindCase. Plain character pointers keep the table constexpr; the texts are
// turned into Values when the test runs.
struct KindCaseRow {
    const char* name;
    const char* a;
    const char* b;
    const char* expected;
};

// Integer classes do not saturate here: uint8(200) plus uint8(100) is 300 and int8(100) squared is
// 10000. The largest uint64 comes out as about 9.22e18, which is 2^63, and not as 1.8e19. A char
// counts by its code, so 'a' is 97. Multiplying [2 2] by complex(Inf, 1) scales each part
// separately; a full complex product with 2+0i would contain 0 times Inf and turn the imaginary
// part into NaN.
constexpr KindCaseRow kOperandKindPairs[] = {
    {"plus", "1", "2", "3"},
    {"plus", "true", "true", "2"},
    {"plus", "'a'", "1", "98"},
    {"plus", "uint8(200)", "uint8(100)", "300"},
    {"plus", "uint64(18446744073709551615)", "0", "9.223372036854776e18"},
    {"plus", "['ab'; 'cd']", "0", "[97 98; 99 100]"},
    {"plus", "1+2i", "3-2i", "4+0i"},
    {"plus", "1+0i", "2", "3"},
    {"plus", "[1+1i]", "[2]", "3+1i"},
    {"plus", "[true false]", "1", "[2 1]"},
    {"plus", "single([1 2])", "1", "[2 3]"},
    {"minus", "uint8(0)", "1", "-1"},
    {"minus", "1", "2+3i", "-1-3i"},
    {"minus", "1+2i", "1+2i", "0+0i"},
    {"minus", "[1 2]", "[1+1i 2+2i]", "[0-1i 0-2i]"},
    {"times", "int8(100)", "int8(100)", "10000"},
    {"times", "'a'", "2", "194"},
    {"times", "single([1 2])", "single([3 4])", "single([3 8])"},
    {"times", "single([1 2])", "3", "[3 6]"},
    {"times", "3+0i", "2", "6"},
    {"times", "[1+0i 2+0i]", "3", "[3+0i 6+0i]"},
    {"times", "[2 2]", "complex(Inf, 1)", "[complex(Inf, 2) complex(Inf, 2)]"},
    {"rdivide", "int8(7)", "int8(2)", "3.5"},
    {"rdivide", "true", "false", "Inf"},
    {"rdivide", "'a'", "2", "48.5"},
    {"rdivide", "single([1 2])", "single([4 8])", "[0.25 0.25]"},
    {"rdivide", "3+4i", "1+2i", "2.2-0.4i"},
    {"rdivide", "2+2i", "1+1i", "2+0i"},
    {"rdivide", "1", "0+0i", "Inf"},
    {"rdivide", "[1 2 3]", "[1; 2]", "[1 2 3; 0.5 1 1.5]"},
    {"ldivide", "2", "1", "0.5"},
    {"ldivide", "[1 2]", "[4; 6]", "[4 2; 6 3]"},
    {"power", "2", "10", "1024"},
    {"power", "int8(2)", "3", "8"},
    {"power", "uint8(200)", "2", "40000"},
    {"power", "0", "-1", "Inf"},
    {"power", "[1; 2]", "[1 2 3]", "[1 1 1; 2 4 8]"},
    {"power", "['ab'; 'cd']", "1", "[97 98; 99 100]"},
    {"hypot", "3", "4", "5"},
    {"hypot", "3+4i", "12", "13"},
    {"hypot", "'a'", "0", "97"},
    {"hypot", "int8(-3)", "4", "5"},
    {"hypot", "Inf", "NaN", "Inf"},
    {"hypot", "[3+4i 0+1i]", "[0+0i 0+0i]", "[5 1]"},
    {"complex", "3", "4", "3+4i"},
};

// Compares whole Values, so the kind and shape of a result count as well as its numbers.
TEST(ElementwiseBinary, OperandKindPairs) {
    // Written as values because the expected roots have no short text. The 1x2 row [3 5] and the
    // 2x1 column [4; 12] expand to 2x2, stored by columns: (3,4) gives 5, (3,12) the root of 153,
    // (5,4) the root of 41 and (5,12) 13.
    std::vector<KindCase> cases{
        {"hypot", tensor({1, 2}, {3, 5}), tensor({2, 1}, {4, 12}),
         tensor({2, 2}, {5, std::sqrt(153.0), std::sqrt(41.0), 13})},
    };
    for (const KindCaseRow& text_row : kOperandKindPairs)
        cases.push_back(
            KindCase{text_row.name, value_of(text_row.a), value_of(text_row.b), value_of(text_row.expected)});
    for (const KindCase& c : cases) {
        EXPECT_EQ(ok(call(c.name, {c.a, c.b})), c.expected)
            << c.name << "(" << c.a.fmt_debug() << ", " << c.b.fmt_debug() << ")";
    }
}

// The second column is the argument list. An empty array with a scalar stays empty in its own
// shape, and the reshape row shows that a 1x1x1 operand expands like a scalar, giving the 2x2
// shape of the other.
constexpr ValueRow kComplexConstructionValues[] = {
    {"complex", "3", "3+0i"},
    {"complex", "[1 2 3]", "[1+0i 2+0i 3+0i]"},
    {"complex", "[1+2i]", "[1+2i]"},
    {"complex", "uint64(18446744073709551615)", "9.223372036854776e18+0i"},
    {"complex", "2, [1 2 3]", "[2+1i 2+2i 2+3i]"},
    {"complex", "[1 2 3], 5", "[1+5i 2+5i 3+5i]"},
    {"complex", "[], 5", "complex(zeros(0, 0))"},
    {"complex", "5, zeros(0, 3)", "complex(zeros(0, 3))"},
    {"complex", "reshape([2], 1, 1, 1), [1 3; 2 4]", "[2+1i 2+3i; 2+2i 2+4i]"},
};

TEST(ElementwiseBinary, ComplexConstruction) {
    expect_named_values(kComplexConstructionValues);
}

// Checks the static result type without running the builtin. The types carry shapes and not
// complexness, so two Num arguments resolve to Num.
TEST(ElementwiseBinary, ComplexResultType) {
    const Type row = Type::Tensor{Dims{1, 3}};
    const Type col = Type::Tensor{Dims{3, 1}};
    const Type unknown = Type::Tensor{};
    struct Case {
        std::vector<Type> args;
        Type expected;
    };
    // A scalar type with a row keeps the row's shape, as the scalar expands. A row with a column
    // resolves to Any, matching the size error the call itself would give.
    const Case cases[] = {
        {{Type::Int{}}, Type::Num{}},
        {{row}, row},
        {{Type::Num{}, Type::Num{}}, Type::Num{}},
        {{Type::Num{}, row}, row},
        {{row, row}, row},
        {{row, col}, Type::Any{}},
        {{unknown, unknown}, unknown},
        {{Type::String{}, unknown}, unknown},
        {{Type::String{}, row}, Type::Any{}},
    };
    for (const Case& c : cases) EXPECT_EQ(Type::complex_result(c.args), c.expected);
}

// Output shapes of implicit expansion: dimensions aligned at the first, the shorter shape padded
// with trailing 1s.
struct ShapeCase {
    Shape a;
    Shape b;
    Shape out;         // when empty: the mismatch below
    // Dimensions are counted from 1, as in the error text.
    uint64_t dim = 0;  // mismatching dimension
    // The lengths of a and b at that dimension, in operand order; mismatch_text swaps them where a
    // builtin reports them the other way round.
    uint64_t len_a = 0, len_b = 0;
};

// A length of 1 stretches to the other length, even to 0, so {0, 3} with {1, 3} gives {0, 3},
// while 0 against 2 is an error. For {1, 1, 4} with {3, 1}, the second is padded to {3, 1, 1} and
// the result is {3, 1, 4}. When several dimensions clash the first is reported: {2, 3} with {3, 2}
// names dimension 1, 2 vs 3.
const ShapeCase kShapeCases[] = {
    {{2, 3}, {2, 3}, {2, 3}},       {{2, 3}, {1, 1}, {2, 3}},       {{1, 1}, {2, 3}, {2, 3}},
    {{1, 3}, {2, 1}, {2, 3}},       {{2, 1}, {1, 3}, {2, 3}},       {{2, 3, 4}, {2, 3}, {2, 3, 4}},
    {{2, 3}, {2, 3, 4}, {2, 3, 4}}, {{2, 3, 4}, {1, 3}, {2, 3, 4}}, {{2, 3, 1}, {2, 3}, {2, 3, 1}},
    {{1, 1, 4}, {3, 1}, {3, 1, 4}}, {{0, 3}, {1, 1}, {0, 3}},       {{0, 3}, {1, 3}, {0, 3}},
    {{2, 3}, {3, 2}, {}, 1, 2, 3},  {{0, 3}, {2, 3}, {}, 1, 0, 2},  {{2, 3, 4}, {2, 4}, {}, 2, 3, 4},
};

// The builtins with full implicit expansion. The builtin complex is left out because it expands
// only scalars.
const char* const kExpanding[] = {"plus", "minus", "times", "rdivide", "ldivide", "power", "hypot"};

// Builds the message expected for a mismatch. For {2, 3} with {3, 2}, plus ends in "dimension 1: 2
// vs 3" and ldivide in "dimension 1: 3 vs 2", because ldivide computes b / a. For hypot the row
// text differs as well.
std::string mismatch_text(std::string_view name, const ShapeCase& c) {
    const bool swapped = name == "ldivide";  // the numerator's length first
    const std::string row = name == "hypot" ? "hypot: size mismatch"
                                            : std::string(name) + ": array sizes are not compatible for broadcasting";
    return row + ": broadcast: non-singleton dimension mismatch (dimension " + std::to_string(c.dim) + ": " +
           std::to_string(swapped ? c.len_b : c.len_a) + " vs " + std::to_string(swapped ? c.len_a : c.len_b) + ")";
}

// Returns a reference into v, or to a static 1x1 shape that outlives the call. Only real tensors
// and device handles are looked into; any other kind, a ComplexTensor included, reports 1x1.
const Shape& shape_of(const Value& v) {
    static const Shape scalar{1, 1};
    if (auto* t = v.get_if<Tensor>()) return t->shape;
    if (auto* h = v.get_if<GpuTensorHandle>()) return h->shape;
    return scalar;
}
const Shape& shape_of(const Value&& v) = delete;  // the shape would go with it

// Runs all seven builtins over all fifteen shape pairs with host tensors, expecting either the
// listed shape or the exact message and identifier of the mismatch.
TEST(ElementwiseBinary, ShapePairsOnTheHost) {
    for (const char* name : kExpanding) {
        for (const ShapeCase& c : kShapeCases) {
            auto r = call(name, {counting(c.a), counting(c.b)});
            // An empty out marks a pair that must fail; empty results are not affected, since
            // their shape {0, 3} still has two entries.
            if (c.out.empty()) {
                const std::string id = std::string("Marvex:") + name + ":SizeMismatch";
                EXPECT_EQ(failure_of(r), (Failure{mismatch_text(name, c), id})) << name;
            } else {
                ASSERT_TRUE(r) << name << ": " << r.error().message;
                EXPECT_EQ(shape_of(*r), c.out) << name << " " << counting(c.a).fmt_debug();
            }
        }
    }
}

TEST(ElementwiseBinary, DeviceOperandsAgreeWithTheHost) {
    for (const char* name : kExpanding) {
        for (const ShapeCase& c : kShapeCases) {
            // The reference result is computed before the fake provider exists, so it comes from
            // the host path alone.
            const BuiltinResult host = call(name, {counting(c.a), counting(c.b)});
            // A new provider for each pair keeps buffers and settings of one case out of the next.
            testing::ThreadFakeProvider provider;
            const Value a = counting(c.a), b = counting(c.b);
            // The first argument is the buffer id, so the operands are known to the provider as 1
            // and 2.
            GpuTensorHandle da = provider.upload(1, {a.as<Tensor>().data.vec(), c.a}, c.a);
            GpuTensorHandle db = provider.upload(2, {b.as<Tensor>().data.vec(), c.b}, c.b);
            BuiltinResult device = call(name, {Value(da), Value(db)});
            // Where the host fails, the device call must fail with the same message and
            // identifier.
            if (!host) {
                EXPECT_EQ(failure_of(device), failure_of(host)) << name;
                continue;
            }
            ASSERT_TRUE(device) << name << ": " << device.error().message;
            Value got = *device;
            // The builtin may leave its result on the device or on the host. A device buffer is
            // read straight from the provider's table, which avoids relying on the gather path
            // being right.
            if (auto* h = got.get_if<GpuTensorHandle>()) {
                const HostTensor& t = provider.buffers.at(h->buffer_id);
                got = tensor(t.shape, t.data);
            }
            const Value& want = *host;
            EXPECT_EQ(shape_of(got), shape_of(want)) << name;
            // No pair in kShapeCases has a one-element result, so both sides hold tensors here and
            // not scalars; a pair added with such a result would need its own handling.
            const auto& gd = got.as<Tensor>().data.vec();
            const auto& wd = want.as<Tensor>().data.vec();
            // The sizes must agree before the loop indexes both vectors, hence ASSERT and not
            // EXPECT. The elements may then differ by a few units in the last place, as
            // EXPECT_DOUBLE_EQ allows.
            ASSERT_EQ(gd.size(), wd.size()) << name;
            for (size_t i = 0; i < gd.size(); ++i) EXPECT_DOUBLE_EQ(gd[i], wd[i]) << name << " element " << i;
        }
    }
}

// Leaves out hypot and complex, which take no options. Within each round the checks without a
// provider come first, since the provider created later stays active until the round ends.
TEST(ElementwiseBinary, LikeGrammarAndPrototypes) {
    for (const char* name : {"plus", "minus", "times", "rdivide", "ldivide", "power"}) {
        const std::string n = name;
        const std::string arg = "Marvex:" + n + ":InvalidArgument";
        auto invalid = [&](std::string detail) { return Failure{n + ": invalid argument: " + detail, arg}; };
        // The four malformed tails in turn: 'like' with no prototype, a number where the option
        // name belongs, an unknown option name, and an argument after the prototype.
        EXPECT_EQ(failure_of(call(name, {2.0, 4.0, chars("like")})), invalid("expected prototype after 'like'"));
        EXPECT_EQ(failure_of(call(name, {2.0, 4.0, 3.0})), invalid("unsupported option; only 'like' is accepted"));
        EXPECT_EQ(failure_of(call(name, {2.0, 4.0, str("foo"), 3.0})),
                  invalid("unsupported option; only 'like' is accepted"));
        EXPECT_EQ(failure_of(call(name, {2.0, 4.0, chars("like"), 1.0, 2.0})), invalid("too many input arguments"));
        // A missing operand is reported with a plain message and no identifier, unlike the option
        // errors above.
        EXPECT_EQ(failure_of(call(name, {2.0})), (Failure{"expected at least 2 args, got 1", std::nullopt}));

        // The reference for the following checks: 2 and 4 give 6, -2, 8, 0.5, 2 and 16 in the
        // order of the names.
        const Value plain = ok(call(name, {2.0, 4.0}));
        // The option name is accepted in any case and as a string as well as chars. An int8
        // prototype leaves the double result unchanged.
        EXPECT_EQ(ok(call(name, {2.0, 4.0, str("LIKE"), i8(1)})), plain) << name;
        // A complex prototype makes a real result complex with imaginary part 0, for the scalar
        // here and for the array below.
        EXPECT_EQ(ok(call(name, {2.0, 4.0, chars("like"), Value::complex(0, 1)})),
                  Value::complex(plain.as<double>(), 0))
            << name;
        EXPECT_TRUE(
            ok(call(name, {tensor({1, 2}, {1, 2}), 2.0, chars("like"), Value::complex(0, 1)})).is<ComplexTensor>())
            << name;
        // The prototype is looked at after the arithmetic: a size error wins.
        EXPECT_EQ(failure_of(call(name, {2.0, 4.0, chars("like"), str("x")})),
                  invalid("unsupported prototype for 'like' (String(\"x\"))"));
        EXPECT_EQ(failure_of(call(name, {counting({2, 3}), counting({3, 2}), chars("like"), str("x")})).identifier,
                  "Marvex:" + n + ":SizeMismatch");

        // The wording for a missing provider differs between power and the others, though the row
        // and identifier are the same.
        const std::string no_provider = n == "power" ? "no acceleration provider available to honour GPU output"
                                                     : "GPU output requested via 'like' but no acceleration provider "
                                                       "is active";
        // The handle names buffer 9, which was never uploaded; a prototype only says where the
        // result should live, so its contents are not needed.
        EXPECT_EQ(failure_of(direct(name, {2.0, 4.0, chars("like"), Value(GpuTensorHandle{{1, 1}, 0, 9})})),
                  invalid(no_provider));
        // By name too: with no provider the device retry cannot help, and the builtin's error stands.
        EXPECT_EQ(failure_of(call(name, {2.0, 4.0, chars("like"), Value(GpuTensorHandle{{1, 1}, 0, 9})})),
                  invalid(no_provider));

        // From here on a provider is active, so the same call that failed above now has to place
        // its result on the device.
        testing::ThreadFakeProvider provider;
        Value placed = ok(call(name, {2.0, 4.0, chars("like"), Value(GpuTensorHandle{{1, 1}, 0, 9})}));
        ASSERT_TRUE(placed.is<GpuTensorHandle>()) << name;
        EXPECT_EQ(provider.buffers.at(placed.as<GpuTensorHandle>().buffer_id).data,
                  std::vector<double>{plain.as<double>()});
        // Makes uploads fail from this point, after the successful placement has been checked. The
        // builtin is then invoked directly, so that its own error is seen.
        provider.fail_on["upload"] = 0;
        const auto upload_failure =
            failure_of(direct(name, {2.0, 4.0, chars("like"), Value(GpuTensorHandle{{1, 1}, 0, 9})}));
        // For power the upload error is wrapped in its Internal row; the others report a plain
        // message without an identifier.
        if (n == "power") {
            EXPECT_EQ(upload_failure, (Failure{"power: internal error: upload failed", "Marvex:power:Internal"}));
        } else {
            EXPECT_EQ(upload_failure, (Failure{n + ": failed to upload GPU result: upload failed", std::nullopt}));
        }
    }
    testing::ThreadFakeProvider provider;
    const Value gpu(GpuTensorHandle{{1, 1}, 0, 9});
    // The sum 1+1i is complex, and a device prototype takes only real results, so the call is
    // refused even though a provider is active.
    EXPECT_EQ(failure_of(direct("plus", {1.0, Value::complex(0, 1), chars("like"), gpu})),
              (Failure{"plus: invalid argument: GPU prototypes for 'like' only support real numeric outputs",
                       "Marvex:plus:InvalidArgument"}));
    // The square root of -1 is complex and cannot be placed either. Only the start of the message
    // is compared, because the rest prints the computed number, whose digits depend on rounding.
    EXPECT_EQ(failure_of(direct("power", {-1.0, 0.5, chars("like"), gpu}))
                  .message.rfind("power: invalid argument: cannot place result Complex(", 0),
              0u);
}

// The message of hypot carries its name twice, once from the row and once from the detail. It
// takes exactly two arguments, so a third is an arity error and not an option.
constexpr FailureRow kPowerHypotFailures[] = {
    {"power", R"("a", 2)",
     R"(power: invalid input: unsupported operand type String("a"); expected numeric, logical, or char data)",
     "Marvex:power:InvalidInput"},
    {"hypot", R"("a", 1)",
     R"(hypot: invalid input: hypot: unsupported input type String("a"); expected numeric or logical values)",
     "Marvex:hypot:InvalidInput"},
    {"hypot", "1", "expected 2 args, got 1"},
    {"hypot", "1, 2, 3", "expected 2 args, got 3"},
};

// The row with 'a' and a cell shows that the first operand is checked first: the error speaks of
// char. The value 1+2i is refused as a real part here, although complex accepts it as its single
// argument.
constexpr FailureRow kComplexFailures[] = {
    {"complex", "", "expected at least 1 args, got 0"},
    {"complex", "1, 2, 3", "complex: invalid argument: expected 1 or 2 input arguments, got 3",
     "Marvex:complex:InvalidArgument"},
    {"complex", "1+2i, 3", "complex: invalid input: inputs must be real", "Marvex:complex:InvalidInput"},
    {"complex", "'a', cell()", "complex: invalid input: expected numeric input, got char",
     "Marvex:complex:InvalidInput"},
    {"complex", R"("a")", "complex: invalid input: expected numeric input, got string", "Marvex:complex:InvalidInput"},
};

// Covers operands that cannot be converted. The five arithmetic builtins share one message
// pattern, while power, hypot and complex have their own tables.
TEST(ElementwiseBinary, BadOperands) {
    for (const char* name : {"plus", "minus", "times", "rdivide", "ldivide"}) {
        const std::string n = name;
        // Both operands are invalid, and the expected message names the string, so the first one
        // must be reported.
        EXPECT_EQ(failure_of(call(name, {str("abc"), CellArray{}})),
                  (Failure{n + ": invalid input: unsupported operand type String(\"abc\"); expected numeric or logical "
                               "data",
                           "Marvex:" + n + ":InvalidInput"}));
    }
    expect_named_failures(kPowerHypotFailures);

    const std::optional<std::string> input = "Marvex:complex:InvalidInput";
    expect_named_failures(kComplexFailures);
    // Invoked directly because the call path may retry on the host. Only the identifier is
    // compared, not the wording about the device array.
    EXPECT_EQ(failure_of(direct("complex", {Value(GpuTensorHandle{{1, 1}, 0, 1})})).identifier, input);
    // The same pair would broadcast to 2x2 in plus; complex must refuse it.
    EXPECT_EQ(failure_of(call("complex", {tensor({1, 2}, {1, 2}), tensor({2, 1}, {3, 4})})),
              (Failure{"complex: size mismatch: real and imaginary parts must have the same size, unless one input "
                       "is scalar",
                       "Marvex:complex:SizeMismatch"}));
}

// One to the power NaN is 1, as in C's pow. Empty operands keep their shape, and an empty complex
// base stays complex.
constexpr ValueRow kPowerIsRealWhereTheRealPowerExistsValues[] = {
    {"power", "1, NaN", "1"},
    {"power", "zeros(0, 3), 2", "zeros(0, 3)"},
    {"power", "complex(zeros(0, 3)), 2", "complex(zeros(0, 3))"},
};

TEST(ElementwiseBinary, PowerIsRealWhereTheRealPowerExists) {
    // The real pow gives NaN for a negative base with a fractional exponent, so the principal
    // complex root is expected: 2 at an angle of pi/3, which is 1 + 1.732i.
    const Value cube = ok(call("power", {-8.0, 1.0 / 3}));
    ASSERT_TRUE(cube.is<C>());
    EXPECT_NEAR(cube.as<C>().real(), 1.0, 1e-12);
    EXPECT_NEAR(cube.as<C>().imag(), std::sqrt(3.0), 1e-12);
    EXPECT_TRUE(ok(call("power", {std::nan(""), 2.0})).is<C>());  // scalar path: the NaN power turns complex
    // In an array a NaN base does not force a complex result, unlike the scalar above; the NaN
    // stays in its place and 3 squared is still 9.
    const Value nan_row = ok(call("power", {tensor({1, 2}, {std::nan(""), 3}), 2.0}));
    ASSERT_TRUE(nan_row.is<Tensor>());
    EXPECT_TRUE(std::isnan(nan_row.as<Tensor>().data[0]));
    EXPECT_EQ(nan_row.as<Tensor>().data[1], 9);
    // Below the threshold the imaginary part is dropped, above it the whole array turns complex.
    const Value small = ok(call("power", {tensor({1, 2}, {-1e-26, 4}), 0.5}));
    ASSERT_TRUE(small.is<Tensor>());
    EXPECT_NEAR(small.as<Tensor>().data[0], 6.1e-30, 1e-31);
    // The element -8 needs a complex root, so the element 8 becomes complex too, with real part 2.
    const Value mixed = ok(call("power", {tensor({1, 2}, {-8, 8}), 1.0 / 3}));
    ASSERT_TRUE(mixed.is<ComplexTensor>());
    EXPECT_NEAR(mixed.as<ComplexTensor>().data[1].real(), 2.0, 1e-12);
    // Squaring 2+0i must leave an imaginary part of exactly 0, while the square of 0+1i only has
    // to come within 1e-15 of -1.
    EXPECT_EQ(ok(call("power", {Value::complex(2, 0), 2.0})).as<C>().imag(), 0.0);
    EXPECT_NEAR(ok(call("power", {Value::complex(0, 1), 2.0})).as<C>().real(), -1.0, 1e-15);
    expect_named_values(kPowerIsRealWhereTheRealPowerExistsValues);

    // Zero complex base.
    struct ZeroCase {
        C exponent;
        C expected;
    };
    // A complex zero raised to a real exponent follows the real rule: 1 for exponent 0, 0 for a
    // positive one and Inf for a negative one, with imaginary part 0.
    const ZeroCase zeros[] = {
        {{0, 0}, {1, 0}},
        {{2, 0}, {0, 0}},
        {{-1, 0}, {kInf, 0}},
    };
    for (const ZeroCase& z : zeros) {
        EXPECT_EQ(ok(call("power", {Value::complex(0, 0), Value(z.exponent)})), Value(z.expected));
    }
    // With an imaginary part in the exponent the direction is undefined. A negative real part
    // still gives an infinite real part beside a NaN; a zero real part gives NaN in both. NaN
    // never equals itself, so the parts are tested singly.
    const C inf_nan = ok(call("power", {Value::complex(0, 0), Value::complex(-1, 1)})).as<C>();
    EXPECT_TRUE(std::isinf(inf_nan.real()) && std::isnan(inf_nan.imag()));
    const C nan_nan = ok(call("power", {Value::complex(0, 0), Value::complex(0, 1)})).as<C>();
    EXPECT_TRUE(std::isnan(nan_nan.real()) && std::isnan(nan_nan.imag()));
}

// Scaled division keeps quotients whose parts the squared denominator would overflow or lose.
TEST(ElementwiseBinary, ComplexDivisionIsScaled) {
    struct DivCase {
        C n;
        C d;
        C expected;
    };
    // Squaring 1e200 would give 1e400, beyond the range of a double, and squaring 1e-170 would
    // give 1e-340, which rounds to 0. Both quotients are representable all the same: (4+2i)/(1+2i)
    // is 1.6-1.2i, so the fourth row is that times 1e170. The last row is an ordinary case for
    // comparison.
    const DivCase cases[] = {
        {{1, 1}, {1e200, 1e200}, {1e-200, 0}},
        {{1e300, 1e300}, {1e300, -1e300}, {0, 1}},
        {{1e-300, 2e-300}, {1e-300, 1e-300}, {1.5, 0.5}},
        {{4, 2}, {1e-170, 2e-170}, {1.6e170, -1.2e170}},
        {{3, 4}, {1, 2}, {2.2, -0.4}},
    };
    for (const DivCase& c : cases) {
        // Each quotient is computed three ways: as a scalar rdivide, as ldivide with the operands
        // swapped, and as an array divided by a scalar. The second array element is taken, so a
        // loop that handles only the first would be noticed.
        const Value array = ok(call("rdivide", {ctensor({1, 2}, {c.n, c.n}), Value(c.d)}));
        for (const Value& quotient : std::vector<Value>{ok(call("rdivide", {Value(c.n), Value(c.d)})),
                                                        ok(call("ldivide", {Value(c.d), Value(c.n)})),
                                                        Value(array.as<ComplexTensor>().data[1])}) {
            // A quotient may arrive as a real scalar, in which case its imaginary part is taken as
            // 0.
            const C q = quotient.is<C>() ? quotient.as<C>() : C(quotient.as<double>(), 0);
            // The tolerance is relative to the expected part. Where that part is 0 the tolerance
            // is 0 too, so the computed part must be exactly zero.
            EXPECT_NEAR(q.real(), c.expected.real(), std::abs(c.expected.real()) * 1e-15) << c.n << "/" << c.d;
            EXPECT_NEAR(q.imag(), c.expected.imag(), std::abs(c.expected.imag()) * 1e-15) << c.n << "/" << c.d;
        }
    }
    // C99's rules for infinite and zero parts.
    const C by_zero = ok(call("rdivide", {Value::complex(1, 2), 0.0})).as<C>();
    EXPECT_EQ(by_zero, C(kInf, kInf));
    const C inf_num = ok(call("rdivide", {Value::complex(kInf, 1), Value::complex(1, 1)})).as<C>();
    EXPECT_TRUE(std::isinf(inf_num.real()) && std::isinf(inf_num.imag()));
    // A finite number over an infinite one is zero; a plain evaluation of the formula would divide
    // Inf by Inf and give NaN.
    EXPECT_EQ(ok(call("rdivide", {Value::complex(1, 1), Value::complex(kInf, kInf)})), Value::complex(0, 0));
    // A real divisor: each part divided, an infinite part spreads NaN into the other.
    const ComplexTensor q = ok(call("rdivide", {ctensor({1, 2}, {{kInf, 0}, {1, 0}}), 2.0})).as<ComplexTensor>();
    EXPECT_TRUE(std::isinf(q.data[0].real()) && std::isnan(q.data[0].imag()));
    // The NaN must stay within its own element: the neighbour 1+0i still gives 0.5.
    EXPECT_EQ(q.data[1], C(0.5, 0));
}

// The hooks each builtin asks of the provider, in order.
struct HookCase {
    const char* name;
    // Whether each operand is uploaded or passed as a host tensor.
    bool device_a;
    bool device_b;
    Shape shape_a;
    Shape shape_b;
    // Names of the provider hooks made to fail in this case; empty when all succeed.
    std::set<std::string> failing;
    // The complete expected log: an extra, missing or reordered call fails the case.
    std::vector<std::string> calls;
};

// The text form of HookCase, with several calls in one string separated by semicolons.
struct HookCaseRow {
    const char* name;
    bool device_a;
    bool device_b;
    const char* shape_a;
    const char* shape_b;
    const char* failing;
    const char* calls;
};

// In the logs #1 and #2 are the operands and #1000 onwards the buffers made during the call. For
// 1x1 with 2x3, repmat makes #1000 as a 2x3 copy, elem_add uses it, and it is freed afterwards,
// also when elem_add fails; then scalar_add is tried. The arguments of repmat are repeat counts,
// so 2x3 against 2x3x4 gives [1, 1, 4]. In ldivide the operands are swapped. For power a scalar
// exponent becomes a device array through fill_like, and hypot asks for no hook when the shapes
// differ.
constexpr HookCaseRow kProviderHooks[] = {
    {"plus", true, false, "[2 3]", "[1 1]", "", "scalar_add #1 1"},
    {"plus", false, true, "[1 1]", "[2 3]", "", "scalar_add #2 1"},
    {"plus", true, true, "[2 3]", "[2 3]", "", "elem_add #1 #2"},
    {"plus", true, true, "[1 1]", "[2 3]", "", "repmat #1 [2, 3]; elem_add #1000 #2; free #1000"},
    {"plus", true, true, "[1 1]", "[2 3]", "elem_add",
     "repmat #1 [2, 3]; elem_add #1000 #2; free #1000; scalar_add #2 1"},
    {"minus", true, false, "[2 3]", "[1 1]", "", "scalar_sub #1 1"},
    {"minus", false, true, "[1 1]", "[2 3]", "", "scalar_rsub #2 1"},
    {"minus", true, true, "[2 3]", "[2 3]", "", "elem_sub #1 #2"},
    {"minus", true, true, "[1 1]", "[3 2]", "repmat", "repmat #1 [3, 2]"},
    {"times", true, true, "[3 1]", "[1 4]", "",
     "repmat #1 [1, 4]; repmat #2 [3, 1]; elem_mul #1000 #1001; free #1000; free #1001"},
    {"times", true, true, "[2 3]", "[2 3 4]", "", "repmat #1 [1, 1, 4]; elem_mul #1000 #2; free #1000"},
    {"times", false, true, "[1 1]", "[2 2]", "", "scalar_mul #2 1"},
    {"rdivide", true, false, "[2 2]", "[1 1]", "", "scalar_div #1 1"},
    {"rdivide", false, true, "[1 1]", "[2 2]", "", "scalar_rdiv #2 1"},
    {"rdivide", true, true, "[2 2]", "[2 2]", "", "elem_div #1 #2"},
    {"rdivide", true, true, "[1 1]", "[1 1]", "elem_div", "elem_div #1 #2; elem_div #1 #2; scalar_div #1 1"},
    {"ldivide", true, false, "[2 2]", "[1 1]", "", "scalar_rdiv #1 1"},
    {"ldivide", false, true, "[1 1]", "[2 2]", "", "scalar_div #2 1"},
    {"ldivide", true, true, "[2 2]", "[2 2]", "", "elem_div #2 #1"},
    {"power", true, false, "[2 2]", "[1 1]", "", "fill_like #1 1; elem_pow #1 #1000; free #1000"},
    {"power", false, true, "[2 2]", "[2 2]", "", "upload [2, 2]; elem_pow #1000 #2; free #1000"},
    {"power", true, true, "[3 1]", "[1 4]", "",
     "repmat #1 [1, 4]; repmat #2 [3, 1]; elem_pow #1000 #1001; free #1000; free #1001"},
    {"power", true, true, "[2 2]", "[2 2]", "elem_pow", "elem_pow #1 #2; elem_pow #1 #2"},
    {"hypot", true, true, "[2 2]", "[2 2]", "", "elem_hypot #1 #2"},
    {"hypot", true, true, "[1 2]", "[2 1]", "", ""},
};

TEST(ElementwiseBinary, ProviderHooks) {
    std::vector<HookCase> cases;
    for (const HookCaseRow& text_row : kProviderHooks)
        cases.push_back(HookCase{text_row.name, text_row.device_a, text_row.device_b, dims_of(text_row.shape_a),
                                 dims_of(text_row.shape_b),
                                 [&] {
                                     // The parsed list is kept in a local so that begin and end
                                     // refer to the same vector.
                                     const auto t = texts_of(text_row.failing);
                                     return std::set<std::string>(t.begin(), t.end());
                                 }(),
                                 texts_of(text_row.calls)});
    for (const HookCase& c : cases) {
        testing::ThreadFakeProvider provider;
        for (const std::string& hook : c.failing) provider.fail_on[hook] = 0;
        // Builds an operand with the buffer id used in the logs. A 1x1 shape holds the value 1,
        // which is the scalar printed in calls such as "scalar_add #1 1". Uploads made here are
        // not part of the expected logs.
        auto operand = [&](bool device, const Shape& shape, uint64_t id) {
            Value host = counting(shape);
            if (!device) return host;
            return Value(provider.upload(id, {host.as<Tensor>().data.vec(), shape}, shape));
        };
        const BuiltinResult r = call(c.name, {operand(c.device_a, c.shape_a, 1), operand(c.device_b, c.shape_b, 2)});
        EXPECT_EQ(provider.calls, c.calls) << c.name;
        // A failing repmat ends the call with a plain error. Other failing hooks are recovered
        // from: the remaining cases must succeed even when elem_add, elem_div or elem_pow fails.
        if (c.failing.contains("repmat")) {
            EXPECT_EQ(failure_of(r), (Failure{std::string(c.name) + ": repmat failed", std::nullopt}));
        } else {
            EXPECT_TRUE(r) << c.name << ": " << r.error().message;
        }
    }
}

// Device reads and gathers that fail: each builtin's own rule.
TEST(ElementwiseBinary, DeviceReadFailures) {
    testing::ThreadFakeProvider provider;
    // A one-element buffer holding 2 and a 2x3 buffer, both living on the device only, so their
    // values can be had only through the provider.
    const Value one(provider.upload(1, {{2}, {1, 1}}, {1, 1}));
    const Value big(provider.upload(2, {{1, 2, 3, 4, 5, 6}, {2, 3}}, {2, 3}));
    // The elementwise hooks must fail first, since otherwise they would produce the result and the
    // one-element operand would never be read; the failing download then makes that read fail.
    for (const char* hook : {"elem_sub", "elem_div", "elem_mul", "download"}) provider.fail_on[hook] = 0;
    // minus reads a one-element operand by download, rdivide by a gather whose error it wraps,
    // times passes the gather's error on.
    EXPECT_EQ(failure_of(call("minus", {one, big})), (Failure{"minus: download failed", std::nullopt}));
    // The one-element operand is the divisor here, whereas it comes first for minus and times. The
    // wrapped message has the builtin's name in front and no identifier.
    const Failure div = failure_of(call("rdivide", {big, one}));
    EXPECT_EQ(div.message.rfind("rdivide: gather: ", 0), 0u) << div;
    EXPECT_EQ(div.identifier, std::nullopt);
    const Failure mul = failure_of(call("times", {one, big}));
    EXPECT_EQ(mul.message.rfind("gather: ", 0), 0u) << mul;
    // The gather's own identifier must survive, which separates passing an error on from wrapping
    // it as rdivide does.
    EXPECT_NE(mul.identifier, std::nullopt);
}

}  // namespace
}  // namespace marvex_runtime
