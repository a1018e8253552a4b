// The logical and comparison builtins by name: conversions, operators, comparisons, whole-value
// equality, element and storage tests, shapes, errors, and the device paths with a fake provider.
#include <cmath>
#include <limits>

#include "marvex/marvex-runtime/builtins/common/test_accel_provider.hpp"
#include "marvex/marvex-runtime/builtins/common/value_test_support.hpp"
#include "marvex/marvex-runtime/call_test_support.hpp"

namespace marvex_runtime::testing {
namespace {

using namespace std::string_literals;

// NaN compares unequal to zero, so it counts as true wherever these tests turn a value into a
// logical.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

Value num(double x) {
    return Value(x);
}
// The data is column-major and must hold as many values as the shape has elements, because the
// result of make_tensor is dereferenced here directly. Shape {1, 2} takes two values.
Value t(std::vector<double> d, Shape s) {
    return Value(*make_tensor(std::move(d), std::move(s)));
}
Value zeros(Shape s) {
    return Value(make_zeros_tensor(std::move(s)));
}
Value mask(std::vector<uint8_t> d, Shape s) {
    return Value(*make_logical_array(std::move(d), std::move(s)));
}
Value cell(std::vector<Value> v) {
    // The count is read before the move, since v could already be emptied by the time a later
    // argument read its size. An empty list gives a 1-by-0 cell.
    const uint64_t n = v.size();
    return Value(*make_cell_array_handles_2d(std::move(v), 1, n));
}

// The builtin's own answer, without the call path's conversions.
BuiltinResult direct(std::string_view name, BuiltinArgs args) {
    // Runs the first registration under the name. front() needs a non-empty list, so the name must
    // be registered.
    return find_builtins(name).front()->invoke(args);
}

// A builtin invoked directly, its arguments and its answer.
struct Row {
    const char* name;
    // Holds the whole argument list as text, which values_of parses: "0, NaN" is two arguments.
    const char* args;
    const char* expected;
};

void expect_rows(std::span<const Row> rows) {
    for (const Row& c : rows) {
        const std::vector<Value> args = values_of(c.args);
        auto r = direct(c.name, args);
        // A failed ASSERT_TRUE leaves this helper but not the calling test: the remaining rows of
        // the table are skipped and the test goes on with its next statement. A wrong value in the
        // check below does not stop the loop.
        ASSERT_TRUE(r) << c.name << ": " << r.error().message;
        EXPECT_EQ(*r, value_of(c.expected))
            << c.name << " of " << (args.empty() ? "" : args[0].fmt_debug()) << " -> " << r->fmt_debug();
    }
}

// A value is true when it differs from zero, so NaN is true and -0 is false, and a complex value
// is true when either part is nonzero. A logical array comes back unchanged, so [true] stays an
// array, while the numeric [2] collapses to a scalar. In a string array the test is whether the
// text is non-empty.
constexpr Row kConversions[] = {
    {"logical", "NaN", "true"},
    {"logical", "complex(0, NaN)", "true"},
    {"logical", "-0", "false"},
    {"logical", "int8(-3)", "true"},
    {"logical", "uint64(0)", "false"},
    {"logical", "true", "true"},
    {"logical", "[true]", "[true]"},
    {"logical", "[2]", "true"},
    {"logical", "zeros(0, 3)", "logical(zeros(0, 3))"},
    // 'a', 0 (row 2, col 1) / 'b', 'c' stored row by row; the mask is column-major.
    {"logical", "char([97 98; 0 99])", "[true true; false true]"},
    {"logical", R"(["x" ""])", "[true false]"},
    {"logical", "[0 NaN -1; 3 0 0]", "[false true true; true false false]"},
};

TEST(LogicalConversion, ValuesByKind) {
    expect_rows(kConversions);
}

// The first row gives no identifier, only a message. A scalar string is refused here although a
// string array converts, as the ["x" ""] row above shows.
constexpr FailureRow kConversionFailures[] = {
    {"logical", "", "expected at least 1 args, got 0"},
    {"logical", "1, 2", "logical: too many input arguments", "Marvex:logical:TooManyInputs"},
    {"logical", R"("a")", "logical: conversion to logical from string is not possible",
     "Marvex:logical:ConversionNotPossible"},
    {"logical", "{1}", "logical: conversion to logical from cell is not possible",
     "Marvex:logical:ConversionNotPossible"},
};

// The type in the message is the class name for an object, so object('Pt') reports Pt and not a
// general word such as object.
constexpr FailureRow kLogicalConversionErrorsFailures[] = {
    {"logical", "@sin", "logical: conversion to logical from function_handle is not possible",
     "Marvex:logical:ConversionNotPossible"},
    {"logical", "object('Pt')", "logical: conversion to logical from Pt is not possible",
     "Marvex:logical:ConversionNotPossible"},
};

TEST(LogicalConversion, Errors) {
    expect_named_failures(kConversionFailures);
    expect_named_failures(kLogicalConversionErrorsFailures);
}

TEST(LogicalConversion, DevicePaths) {
    // The fake logs each hook with its buffer numbers. Uploads made by the test itself are not
    // logged and keep the number given here, while buffers made by hooks count up from 1000: the
    // zeros are #1000, the result takes the next number, and the zeros of the second attempt below
    // are #1002.
    ThreadFakeProvider p;
    // elem_ne against zeros on the device; the zeros are freed and the result is marked logical.
    Value g(p.upload(1, {{0, 2, kNaN}, {1, 3}}, {1, 3}));
    auto r = direct("logical", {g});
    ASSERT_TRUE(r);
    const auto& h = r->as<GpuTensorHandle>();
    EXPECT_TRUE(handle_is_logical(h));
    // The input {0, 2, NaN} compared with zero by "not equal" gives {0, 1, 1}.
    EXPECT_EQ(p.buffers.at(h.buffer_id).data, (std::vector<double>{0, 1, 1}));
    // The order matters: the provider is first asked whether the buffer is already logical, and
    // the zeros may be freed only after elem_ne has read them.
    EXPECT_EQ(p.calls,
              (std::vector<std::string>{"logical_islogical #1", "zeros_like #1", "elem_ne #1 #1000", "free #1000"}));
    EXPECT_EQ(p.buffers.size(), 2u);  // the input and the result
    // Marked handles come back as they are, without a provider call.
    p.calls.clear();
    EXPECT_EQ(*direct("logical", {*r}), *r);
    EXPECT_TRUE(p.calls.empty());
    // Without elem_ne: gather, host mask, upload marked logical.
    p.declined = {"elem_ne"};
    p.calls.clear();
    auto up = direct("logical", {g});
    ASSERT_TRUE(up);
    EXPECT_TRUE(handle_is_logical(up->as<GpuTensorHandle>()));
    // A declined hook is still logged, so elem_ne appears although it gave no result. The
    // temporary zeros are freed on this path too, before the host result is uploaded.
    EXPECT_EQ(p.calls, (std::vector<std::string>{"logical_islogical #1", "zeros_like #1", "elem_ne #1 #1002",
                                                 "free #1002", "upload [1, 3]"}));
    // Without upload the host result stays.
    p.declined = {"elem_ne", "upload"};
    EXPECT_EQ(*direct("logical", {g}), mask({0, 1, 1}, {1, 3}));
}

TEST(LogicalConversion, DeviceWithoutProvider) {
    // A handle made by hand, with no provider in scope and no buffer behind it, so that the gather
    // has to fail.
    const Value g(GpuTensorHandle{{2, 2}, 0, 777});
    auto r = call("logical", {g});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().identifier, "Marvex:logical:GpuGatherFailed");
    // Only the prefix is compared, because the rest of the text comes from the failing gather.
    EXPECT_TRUE(r.error().message.starts_with("logical: gather: ")) << r.error().message;
}

// Operands are reduced to "differs from zero" before the operator applies. Hence xor of two NaNs
// is false, since both are true, and 0+3i counts as true through its imaginary part. One-element
// results are scalars, even for [0].
constexpr Row kOperators[] = {
    {"or", "0, NaN", "true"},
    {"and", "NaN, 1", "true"},
    {"xor", "NaN, NaN", "false"},
    {"not", "NaN", "false"},
    {"or", "int8(0), false", "false"},
    {"and", "2, 0+3i", "true"},
    {"not", "true", "false"},
    {"not", "[0]", "true"},
    {"not", "zeros(0, 0)", "logical(zeros(0, 0))"},
    // 'a' 0 / 'c' 'd' (char 0 at row 1, column 2) with false.
    {"or", "char([97 0; 99 100]), false", "[true false; true true]"},
    {"xor", "[true false true], [true true false]", "[false true true]"},
};

TEST(LogicalOperators, ScalarsAndKinds) {
    expect_rows(kOperators);
}

constexpr FailureRow kLogicalOperatorsErrorsFailures[] = {
    {"or", "1", "expected 2 args, got 1"},
    {"not", "1, 2", "expected 1 args, got 2"},
};

TEST(LogicalOperators, Errors) {
    expect_named_failures(kLogicalOperatorsErrorsFailures);
    // Both dimensions conflict here, 2 against 3 and 3 against 2. The message names the first one,
    // counting dimensions from 1.
    EXPECT_EQ(
        failure_of(call("or", {zeros({2, 3}), zeros({3, 2})})),
        (Failure{"or: size mismatch between inputs (dimension 1 has lengths 2 and 3)", "Marvex:or:SizeMismatch"}));
    auto r = call("or", {str("a"), Value(true)});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().identifier, "Marvex:or:InvalidInput");
    // The message embeds the debug text of the operand, so the expected string is built with the
    // same call instead of being written out.
    EXPECT_EQ(r.error().message, "or: unsupported input type " + str("a").fmt_debug() +
                                     "; expected logical, numeric, complex, or character data");
    // String arrays are refused by the operators, although the logical builtin converts them.
    EXPECT_EQ(failure_of(call("and", values_of(R"(["a"], 1)"))).identifier, "Marvex:and:InvalidInput");
    EXPECT_EQ(failure_of(call("not", {cell({})})).identifier, "Marvex:not:InvalidInput");
}

TEST(LogicalOperators, DeviceHooks) {
    ThreadFakeProvider p;
    Value a(p.upload(1, {{1, 0}, {1, 2}}, {1, 2}));
    Value b(p.upload(2, {{1, 1}, {1, 2}}, {1, 2}));
    // Both operands are on the device with equal shapes, which is the case the hook handles: {1,
    // 0} and {1, 1} give {1, 0}.
    auto r = direct("and", {a, b});
    ASSERT_TRUE(r);
    EXPECT_TRUE(handle_is_logical(r->as<GpuTensorHandle>()));
    EXPECT_EQ(p.buffers.at(r->as<GpuTensorHandle>().buffer_id).data, (std::vector<double>{1, 0}));
    auto n = direct("not", {a});
    ASSERT_TRUE(n);
    EXPECT_EQ(p.buffers.at(n->as<GpuTensorHandle>().buffer_id).data, (std::vector<double>{0, 1}));
    // One operand on the host: no hook; the device operand is downloaded and the result stays on the host.
    p.calls.clear();
    EXPECT_EQ(*direct("or", {a, mask({0, 0}, {1, 2})}), mask({1, 0}, {1, 2}));
    // Downloads leave no entry in the log, so an empty log means that no hook was tried, not that
    // no data moved.
    EXPECT_TRUE(p.calls.empty());
    // A declined hook falls back to the host.
    p.declined = {"logical_xor"};
    // xor of {1, 0} and {1, 1} is {0, 1}. Unlike the logical conversion, the operator does not
    // upload its host result again, and the log checked next ends with the declined hook.
    EXPECT_EQ(*direct("xor", {a, b}), mask({0, 1}, {1, 2}));
    EXPECT_EQ(p.calls, (std::vector<std::string>{"logical_xor #1 #2"}));
    // Device operands of different shapes skip the hooks (they pair equal shapes); the host expands them.
    p.declined.clear();
    p.calls.clear();
    Value s(p.upload(3, {{1}, {1, 1}}, {1, 1}));
    EXPECT_EQ(*direct("and", {s, a}), mask({1, 0}, {1, 2}));
    EXPECT_TRUE(p.calls.empty());
}

// Shape pairs through every binary builtin: output shape and element pairing match a reference
// built from per-element coordinates, host and device fallback alike.
TEST(LogicalAndComparisons, ShapePairs) {
    struct Pair {
        Shape a, b, out;
    };
    // Dimensions are aligned from the first one, and a missing trailing dimension counts as 1. A
    // length of 1 stretches to the other length, so {1, 3} with {3, 1} gives {3, 3}. A zero length
    // wins even over 2, as in {0, 3} with {2, 3}, and a trailing 1 is kept in the output of {2, 3,
    // 1} with {2, 3}.
    const std::vector<Pair> pairs = {
        {{2, 3}, {2, 3}, {2, 3}},       {{1, 3}, {3, 1}, {3, 3}},       {{2, 3}, {1, 1}, {2, 3}},
        {{2, 3, 4}, {2, 3}, {2, 3, 4}}, {{2, 3, 4}, {1, 3}, {2, 3, 4}}, {{2, 1, 4}, {1, 3}, {2, 3, 4}},
        {{4, 1}, {4, 5, 2}, {4, 5, 2}}, {{2, 3, 1}, {2, 3}, {2, 3, 1}}, {{0, 3}, {1, 3}, {0, 3}},
        {{0, 3}, {1, 1}, {0, 3}},       {{0, 3}, {2, 3}, {0, 3}},       {{3, 2, 2}, {3, 1, 2}, {3, 2, 2}},
    };
    // Makes small whole numbers from -2 to 2, which doubles hold exactly. Seed 3 repeats -1, 2, 0,
    // -2, 1 and seed 7 repeats -1, 1, -2, 0, 2, so the operands contain zeros for the logical
    // operators as well as ties and both orders for the comparisons.
    auto fill = [](const Shape& s, double seed) {
        const uint64_t n = marvex_builtins::element_count(s);
        std::vector<double> d(n);
        for (uint64_t i = 0; i < n; ++i) d[i] = std::fmod(i * seed + 1, 5.0) - 2.0;
        return d;
    };
    // Column-major source index of output index i (first-dimension alignment, 1s stretch).
    auto source = [](uint64_t i, const Shape& out, const Shape& src) {
        // Example with output {3, 3} and i = 5, which is row 2, column 1 counted from 0. For
        // source {1, 3} the row is skipped because its length is 1, and the column adds 1 * 1,
        // giving offset 1. For source {3, 1} the row adds 2 and the column is skipped, giving
        // offset 2.
        uint64_t offset = 0, stride = 1;
        for (size_t d = 0; d < out.size(); ++d) {
            const uint64_t coord = i % out[d];
            // Dividing by the length just used moves on to the next dimension. The lengths must be
            // nonzero, which holds because empty outputs never reach this function: the loop that
            // calls it runs once per output element.
            i /= out[d];
            const uint64_t len = d < src.size() ? src[d] : 1;
            if (len != 1) offset += coord * stride;
            stride *= len;
        }
        return offset;
    };
    struct Op {
        const char* name;
        bool (*f)(double, double);
    };
    // The reference works on doubles alone. The lambdas capture nothing, which is what lets them
    // convert to the plain function pointer in Op.
    const Op ops[] = {
        {"eq", [](double x, double y) { return x == y; }},
        {"ne", [](double x, double y) { return x != y; }},
        {"lt", [](double x, double y) { return x < y; }},
        {"le", [](double x, double y) { return x <= y; }},
        {"gt", [](double x, double y) { return x > y; }},
        {"ge", [](double x, double y) { return x >= y; }},
        {"and", [](double x, double y) { return x != 0 && y != 0; }},
        {"or", [](double x, double y) { return x != 0 || y != 0; }},
        {"xor", [](double x, double y) { return (x != 0) != (y != 0); }},
    };
    for (const Pair& pr : pairs) {
        const auto da = fill(pr.a, 3), db = fill(pr.b, 7);
        for (const Op& op : ops) {
            std::vector<uint8_t> want(marvex_builtins::element_count(pr.out));
            for (uint64_t i = 0; i < want.size(); ++i)
                want[i] = op.f(da[source(i, pr.out, pr.a)], db[source(i, pr.out, pr.b)]);
            // A one-element answer is a scalar bool and not a 1-by-1 array, so the expected value
            // follows the same rule.
            const Value expected = want.size() == 1 ? Value(want[0] != 0) : mask(want, pr.out);
            for (bool device : {false, true}) {
                // A new provider for each run lets the buffer numbers 1 and 2 be used again and
                // keeps the runs apart.
                ThreadFakeProvider p;
                // All the hooks are declined so that the device run also ends on the host.
                // Otherwise pairs of equal shape would answer with a device handle, which could
                // not be compared with the host mask.
                p.declined = {"elem_eq", "elem_ne",     "elem_lt",    "elem_le",    "elem_gt",
                              "elem_ge", "logical_and", "logical_or", "logical_xor"};
                Value a = device ? Value(p.upload(1, {da, pr.a}, pr.a)) : t(da, pr.a);
                Value b = device ? Value(p.upload(2, {db, pr.b}, pr.b)) : t(db, pr.b);
                auto r = direct(op.name, {a, b});
                ASSERT_TRUE(r) << op.name << ": " << r.error().message;
                EXPECT_EQ(*r, expected) << op.name << (device ? " device " : " host ") << r->fmt_debug();
            }
        }
    }
    // The second dimension has lengths 3 and 4, neither of them 1 or 0, so the shapes cannot be
    // paired.
    EXPECT_EQ(failure_of(call("lt", {zeros({2, 3, 4}), zeros({2, 4})})),
              (Failure{"lt: array sizes are not compatible for broadcasting", "Marvex:lt:SizeMismatch"}));
    EXPECT_EQ(failure_of(call("and", {zeros({2, 3, 4}), zeros({2, 4})})).identifier, "Marvex:and:SizeMismatch");
}

// Numbers are compared by value across types, but not at full integer precision: 9007199254740993
// is 2^53 + 1 and rounds to 2^53 as a double, so it equals its neighbour. The two large uint64
// values also compare equal, although plain conversion to double would give 2^64 and 2^63. Two
// char arrays are compared element by element, whereas a char array against a string is compared
// as one text, and a char matrix is read row by row, so ['ab'; 'cd'] equals "abcd".
constexpr Row kEqualities[] = {
    {"eq", "NaN, NaN", "false"},
    {"ne", "NaN, NaN", "true"},
    {"eq", "[1 NaN], [1 NaN]", "[true false]"},
    {"eq", "0, -0", "true"},
    {"eq", "Inf, -Inf", "false"},
    {"eq", "complex(NaN, 0), NaN", "false"},
    {"eq", "int64(9007199254740993), int64(9007199254740992)", "true"},
    {"eq", "uint64(18446744073709551615), uint64(9223372036854775808)", "true"},
    {"eq", "int8(5), uint16(5)", "true"},
    {"eq", "int64(9007199254740993), [9007199254740992.0 1]", "[true false]"},
    {"eq", "true, 1", "true"},
    {"eq", "1+0i, 1", "true"},
    {"eq", "1+2i, [1 2]", "[false false]"},
    {"ne", "1+2i, 1+2i", "false"},
    {"eq", "'abc', 'abd'", "[true true false]"},
    {"eq", "'a', 97", "true"},
    {"eq", R"("abc", 'abc')", "true"},
    {"eq", R"('abc', "abc")", "true"},
    {"eq", R"(["abc" "x"], 'abc')", "[true false]"},
    {"eq", R"(['ab'; 'cd'], "abcd")", "true"},
    {"eq", R"("", '')", "true"},
    {"eq", R"("abc", "ABC")", "false"},
    {"eq", R"(["a" "b"], "b")", "[false true]"},
    {"ne", R"(["a" "b"], "b")", "[true false]"},
    {"eq", "zeros(2, 3), zeros(2, 1)", "[true true true; true true true]"},
    {"eq", "zeros(0, 3), 5", "logical(zeros(0, 3))"},
    {"eq", "zeros(0, 3), ones(2, 3)", "logical(zeros(0, 3))"},
    {"eq", "zeros(0, 0), zeros(0, 0)", "logical(zeros(0, 0))"},
    {"eq", "5, 5", "true"},
    {"eq", "[5], reshape([5], 1, 1, 1)", "true"},
};

TEST(Comparisons, Equality) {
    expect_rows(kEqualities);
}

TEST(Comparisons, HandlesByIdentity) {
    const GcPtr target = make_heap_cell(Value(1.0));
    const Value h1(HandleRef{"C", target, true}), h1b(HandleRef{"C", target, true});
    // This handle points to a different heap cell that holds the same 1.0, so a comparison by
    // content would wrongly find h1 and h2 equal.
    const Value h2(HandleRef{"C", make_heap_cell(Value(1.0)), true});
    EXPECT_EQ(*direct("eq", {h1, h1b}), Value(true));
    EXPECT_EQ(*direct("eq", {h1, h2}), Value(false));
    // A handle against a value of another kind is simply unequal, not an error, whichever side it
    // is on. This differs from a number against a string, which fails.
    EXPECT_EQ(*direct("eq", {h1, num(5)}), Value(false));
    EXPECT_EQ(*direct("eq", {str("x"), h1}), Value(false));
    EXPECT_EQ(*direct("eq", {h1, cell({})}), Value(false));
    EXPECT_EQ(*direct("ne", {h1, h1b}), Value(false));
    EXPECT_EQ(*direct("ne", {h1, num(5)}), Value(true));
    EXPECT_EQ(failure_of(call("lt", {h1, h1})).identifier, "Marvex:lt:InvalidInput");
}

// Strings are ordered as text by character code: "Z" (90) comes before "a" (97), a prefix comes
// before the longer text, and "é" sorts after "z", which would break if its bytes were compared as
// signed values. Char arrays are compared per character instead. Mixed integer types compare by
// value, so uint8(200) is greater than int8(-1).
constexpr Row kOrderings[] = {
    {"lt", "1, 2", "true"},
    {"le", "2, 2", "true"},
    {"gt", "NaN, 1", "false"},
    {"ge", "-0, 0", "true"},
    {"lt", "-Inf, -1e308", "true"},
    {"lt", R"("Z", "a")", "true"},
    {"lt", R"("ab", "abc")", "true"},
    {"ge", R"("abc", 'abc')", "true"},
    {"gt", R"(["b" "a" "c"], "b")", "[false false true]"},
    {"lt", R"("é", "z")", "false"},
    {"lt", "'abc', 'bbb'", "[true false false]"},
    {"le", "[1 2 3], 2", "[true true false]"},
    {"gt", "uint8(200), int8(-1)", "true"},
    {"lt", "zeros(0, 3), 1", "logical(zeros(0, 3))"},
};

TEST(Comparisons, Orderings) {
    expect_rows(kOrderings);
}

// Ordering refuses complex operands by type and not by value, so even [1+0i 2+0i], with zero
// imaginary parts, fails, while eq accepts 1+0i. The text about mixing numeric and string inputs
// also covers kinds that cannot be compared at all, such as two cells or two structs.
constexpr FailureRow kComparisonFailures[] = {
    {"eq", "", "expected 2 args, got 0"},
    {"eq", "1", "expected 2 args, got 1"},
    {"eq", "1, 2, 3", "expected 2 args, got 3"},
    {"eq", R"("1", 1)", "eq: mixing numeric and string inputs is not supported", "Marvex:eq:InvalidInput"},
    {"eq", R"(1, "1")", "eq: mixing numeric and string inputs is not supported", "Marvex:eq:InvalidInput"},
    {"eq", "{1}, {1}", "eq: mixing numeric and string inputs is not supported", "Marvex:eq:InvalidInput"},
    {"ne", "struct(), struct()", "ne: mixing numeric and string inputs is not supported", "Marvex:ne:InvalidInput"},
    {"eq", "'abc', 'ab'", "eq: array sizes are not compatible for broadcasting", "Marvex:eq:SizeMismatch"},
    {"eq", "ones(2, 3), ones(3, 2)", "eq: array sizes are not compatible for broadcasting", "Marvex:eq:SizeMismatch"},
    {"ge", "1+1i, 1", "ge: complex numbers are not supported", "Marvex:ge:ComplexNotSupported"},
    {"lt", "1, [1+0i 2+0i]", "lt: complex numbers are not supported", "Marvex:lt:ComplexNotSupported"},
    // The left operand's error is reported first.
    {"gt", "reshape({}, 1, 0), 1+1i", "gt: mixing numeric and string inputs is not supported",
     "Marvex:gt:InvalidInput"},
    {"le", R"("a", 1)", "le: mixing numeric and string inputs is not supported", "Marvex:le:InvalidInput"},
};

TEST(Comparisons, Errors) {
    expect_named_failures(kComparisonFailures);
}

TEST(Comparisons, CallPathGivesDoublesForScalars) {
    // The same builtin answers the double 1 through call and the bool true through direct, which
    // is why the tables of scalar results use direct. An array result stays a logical array
    // through call, as the last check shows.
    EXPECT_EQ(*call("eq", {num(5), num(5)}), Value(1.0));
    EXPECT_EQ(*direct("eq", {num(5), num(5)}), Value(true));
    EXPECT_EQ(*call("lt", {t({1, 3}, {1, 2}), num(2)}), mask({1, 0}, {1, 2}));
}

TEST(Comparisons, DevicePaths) {
    ThreadFakeProvider p;
    Value a(p.upload(1, {{1, 5}, {1, 2}}, {1, 2}));
    Value b(p.upload(2, {{1, 2}, {1, 2}}, {1, 2}));
    auto r = direct("eq", {a, b});
    ASSERT_TRUE(r);
    EXPECT_TRUE(handle_is_logical(r->as<GpuTensorHandle>()));
    EXPECT_EQ(p.buffers.at(r->as<GpuTensorHandle>().buffer_id).data, (std::vector<double>{1, 0}));
    // ge against a host scalar fills a temporary on the device, in the operands' order, then frees it.
    p.calls.clear();
    const size_t before = p.buffers.size();
    auto g = direct("ge", {num(3), a});
    ASSERT_TRUE(g);
    // The earlier eq result took #1000, so the temporary filled with 3 is #1001. It must be the
    // left operand: 3 >= {1, 5} gives {1, 0}, while the swapped order would give {0, 1}.
    EXPECT_EQ(p.calls, (std::vector<std::string>{"fill_like #1 3", "elem_ge #1001 #1", "free #1001"}));
    EXPECT_EQ(p.buffers.at(g->as<GpuTensorHandle>().buffer_id).data, (std::vector<double>{1, 0}));
    // One more buffer than before is the result alone; a temporary left behind would make it two.
    EXPECT_EQ(p.buffers.size(), before + 1);
    // lt has no scalar device path: the device operand is downloaded.
    p.calls.clear();
    EXPECT_EQ(*direct("lt", {a, num(3)}), mask({1, 0}, {1, 2}));
    EXPECT_TRUE(p.calls.empty());
    // A declined hook downloads both.
    p.declined = {"elem_eq"};
    EXPECT_EQ(*direct("eq", {a, b}), mask({1, 0}, {1, 2}));
}

TEST(Comparisons, DeviceDownloadFailure) {
    const Value g(GpuTensorHandle{{1, 2}, 0, 991});
    // With no provider the download fails, and eq reports this as an unsupported operand instead
    // of passing on the gather message.
    EXPECT_EQ(failure_of(call("eq", {g, g})),
              (Failure{"eq: mixing numeric and string inputs is not supported", "Marvex:eq:InvalidInput"}));
}

struct EqualRow {
    const char* args;
    bool equal;
};

// Stricter than eq: a char array never equals a string here, and two different integer types are
// unequal even for the same value, although each can equal a double. Array shapes must match
// exactly, so {2, 3} differs from {2, 3, 1}, but a double scalar equals a one-element double array
// of higher rank. Struct fields must also come in the same order. Because the other arguments are
// compared with the first, 1, int8(1), int16(1) is equal while int8(1), 1, int16(1) is not.
constexpr EqualRow kIsEqual[] = {
    {"1, true", true},
    {"true, 1", true},
    {"int8(1), 1", true},
    {"int8(1), true", true},
    {"int8(1), int16(1)", false},
    {"int8(2), true", false},
    {"NaN, NaN", false},
    {"[1 NaN], [1 NaN]", false},
    {"0, -0", true},
    {"1, reshape([1], 1, 1, 1)", true},
    {"[1], 1", true},
    {"true, [1]", false},
    {"true, [true]", true},
    {"1+0i, 1", true},
    {"1+0i, [1]", false},
    {"1+0i, [1+0i]", false},
    {"1+0i, true", false},
    {R"('abc', "abc")", false},
    {"'a', 97", false},
    {R"("abc", ["abc"])", true},
    {R"(["a" "b"], "a")", false},
    {"zeros(2, 3), zeros(2, 3)", true},
    {"zeros(0, 3), zeros(3, 0)", false},
    {"zeros(0, 0), zeros(0, 0)", true},
    {"zeros(0, 0), reshape({}, 1, 0)", false},
    {"zeros(2, 3), zeros(2, 3, 1)", false},
    {R"(struct('a', 1, 'b', {2, "x"}), struct('a', 1, 'b', {2, "x"}))", true},
    {R"(struct('a', 1, 'b', {2, "x"}), struct('b', {2, "x"}, 'a', 1))", false},
    {"{{1, struct('k', [true false])}, 'q'}, {{1, struct('k', [true false])}, 'q'}", true},
    {"{{1, struct('k', [true false])}, 'q'}, {{1, struct('k', [true true])}, 'q'}", false},
    {"uint64(18446744073709551615), 9223372036854775808.0", true},
    // The first argument is the pivot.
    {"1, int8(1), int16(1)", true},
    {"int8(1), 1, int16(1)", false},
    {"2, 2, 2, 3", false},
};

TEST(IsEqual, Table) {
    for (const EqualRow& row : kIsEqual) {
        const std::vector<Value> args = values_of(row.args);
        auto r = direct("isequal", args);
        ASSERT_TRUE(r) << row.args;
        EXPECT_EQ(*r, Value(row.equal)) << row.args;
        // Swapping is checked for pairs only, since with three or more arguments the answer can
        // depend on which one comes first.
        if (args.size() == 2) {
            auto swapped = direct("isequal", {args[1], args[0]});
            EXPECT_EQ(*swapped, Value(row.equal)) << row.args << " swapped";
        }
    }
    // A function handle does not equal even itself.
    const Value fh(FunctionHandle{"sin"});
    EXPECT_EQ(*direct("isequal", {fh, fh}), Value(false));
}

TEST(IsEqual, ErrorsAndDevice) {
    const Failure few{"isequal: requires at least two input arguments", "Marvex:isequal:NotEnoughInputs"};
    EXPECT_EQ(failure_of(call("isequal", {})), few);
    EXPECT_EQ(failure_of(call("isequal", {num(5)})), few);
    const Value lost(GpuTensorHandle{{1, 2}, 0, 4242});
    auto r = call("isequal", {lost, lost});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().identifier, "Marvex:isequal:Internal");
    EXPECT_TRUE(r.error().message.starts_with("isequal: internal error: gather: ")) << r.error().message;
    ThreadFakeProvider p;
    Value g(p.upload(7001, {{1, 0}, {1, 2}}, {1, 2}));
    set_handle_logical(g.as<GpuTensorHandle>(), true);
    // The mark is not taken into account: the downloaded data compares as doubles, so it equals
    // the tensor and differs from the logical mask.
    EXPECT_EQ(*direct("isequal", {g, t({1, 0}, {1, 2})}), Value(true));
    EXPECT_EQ(*direct("isequal", {g, mask({1, 0}, {1, 2})}), Value(false));
    // The mark is stored apart from the handle value, so it is cleared here to keep it from
    // reaching later users of the same handle numbers.
    set_handle_logical(g.as<GpuTensorHandle>(), false);
}

// For complex values one infinite or NaN part is enough for isinf or isnan, while isfinite needs
// both parts finite: complex(1, Inf) is infinite and not finite. Chars count as finite numbers,
// but strings answer false to all three tests, so isfinite("1") is false. Integers and logicals
// are finite by nature.
constexpr Row kElementTests[] = {
    {"isinf", "Inf", "true"},
    {"isinf", "-Inf", "true"},
    {"isinf", "NaN", "false"},
    {"isnan", "NaN", "true"},
    {"isfinite", "NaN", "false"},
    {"isfinite", "-1e308", "true"},
    {"isinf", "complex(1, Inf)", "true"},
    {"isfinite", "complex(1, Inf)", "false"},
    {"isnan", "complex(NaN, 0)", "true"},
    {"isinf", "[complex(1, Inf) complex(NaN, 0) 1+2i]", "[true false false]"},
    {"isnan", "[complex(1, Inf) complex(NaN, 0) 1+2i]", "[false true false]"},
    {"isfinite", "[complex(1, Inf) complex(NaN, 0) 1+2i]", "[false false true]"},
    {"isnan", "[1 3 0; NaN Inf NaN]", "[false false false; true false true]"},
    {"isinf", "[Inf]", "true"},
    {"isinf", "zeros(0, 3)", "logical(zeros(0, 3))"},
    {"isinf", "uint64(7)", "false"},
    {"isfinite", "int8(-7)", "true"},
    {"isfinite", "true", "true"},
    {"isnan", "'abc'", "[false false false]"},
    {"isfinite", "'abc'", "[true true true]"},
    {"isfinite", "'a'", "true"},
    {"isinf", "reshape('', 0, 0)", "logical(zeros(0, 0))"},
    {"isfinite", R"("1")", "false"},
    {"isfinite", R"(["a" "c"; "b" "d"])", "[false false; false false]"},
    {"isnan", R"(["a"])", "false"},
    {"isfinite", "[true false true true]", "[true true true true]"},
    {"isinf", "[true false true true]", "[false false false false]"},
};

TEST(ElementTests, Table) {
    expect_rows(kElementTests);
    for (const char* name : {"isinf", "isnan", "isfinite"}) {
        const std::string n(name);
        EXPECT_EQ(failure_of(call(name, {cell({})})),
                  (Failure{n + ": expected numeric, logical, char, or string input", "Marvex:" + n + ":InvalidInput"}));
        EXPECT_EQ(failure_of(call(name, {num(1), num(2)})), (Failure{"expected 1 args, got 2", std::nullopt}));
        EXPECT_EQ(failure_of(call(name, {})), (Failure{"expected 1 args, got 0", std::nullopt}));
        // A handle without a buffer fails with the InternalError identifier here, where the
        // logical conversion uses GpuGatherFailed.
        const auto lost = call(name, {Value(GpuTensorHandle{{1, 1}, 0, 5151})});
        ASSERT_FALSE(lost);
        EXPECT_EQ(lost.error().identifier, "Marvex:" + n + ":InternalError");
        EXPECT_TRUE(lost.error().message.starts_with(n + ": gather: ")) << lost.error().message;
    }
}

TEST(ElementTests, Device) {
    ThreadFakeProvider p;
    Value g(p.upload(1, {{kInf}, {1, 1}}, {1, 1}));
    auto r = direct("isinf", {g});
    ASSERT_TRUE(r);
    EXPECT_TRUE(handle_is_logical(r->as<GpuTensorHandle>()));  // a device value even for one element
    EXPECT_EQ(p.calls, (std::vector<std::string>{"logical_isinf #1"}));
    p.calls.clear();
    EXPECT_EQ(*direct("isnan", {g}), Value(false));  // isnan always downloads
    EXPECT_TRUE(p.calls.empty());
    p.declined = {"logical_isfinite"};
    // With its hook declined, isfinite downloads the value and answers with a host scalar; Inf is
    // not finite.
    EXPECT_EQ(*direct("isfinite", {g}), Value(false));
}

struct StorageRow {
    const char* value;
    bool real, logical, numeric;
};

// The tests ask how a value is stored, not what it holds: 3+0i is not real although its imaginary
// part is zero. Logical values are real but not numeric, and so are char arrays, whereas strings
// are neither.
constexpr StorageRow kStorage[] = {
    {"3", true, false, true},
    {"int8(1)", true, false, true},
    {"uint64(5)", true, false, true},
    {"true", true, true, false},
    {"'abc'", true, false, false},
    {"[0 1]", true, false, true},
    {"single([1])", true, false, true},
    {"zeros(0, 0)", true, false, true},
    {"3+0i", false, false, true},
    {"[1+0i]", false, false, true},
    {"logical(zeros(0, 0))", true, true, false},
    {R"("a")", false, false, false},
    {"{1}", false, false, false},
    {"struct()", false, false, false},
};

TEST(StorageTests, HostTable) {
    const Value fh(FunctionHandle{"sin"});
    std::vector<std::pair<Value, const StorageRow*>> rows;
    for (const StorageRow& r : kStorage) rows.emplace_back(value_of(r.value), &r);
    // These rows have no value text because their values are built in code. They must outlive the
    // loop below, since the list keeps pointers to them. The class name is matched with its case:
    // duration is real, Duration is not.
    const StorageRow handle{"", false, false, false}, duration{"", true, false, false};
    rows.emplace_back(fh, &handle);
    rows.emplace_back(Value(make_object_instance("duration")), &duration);
    rows.emplace_back(Value(make_object_instance("Duration")), &handle);
    rows.emplace_back(Value(make_object_instance("datetime")), &handle);
    for (const auto& [v, r] : rows) {
        EXPECT_EQ(*call("isreal", {v}), Value(r->real)) << v.fmt_debug();
        EXPECT_EQ(*call("islogical", {v}), Value(r->logical)) << v.fmt_debug();
        EXPECT_EQ(*call("isnumeric", {v}), Value(r->numeric)) << v.fmt_debug();
        EXPECT_EQ(*call("isgpuarray", {v}), Value(false)) << v.fmt_debug();
    }
    for (const char* name : {"isgpuarray", "isreal", "islogical", "isnumeric"}) {
        EXPECT_EQ(failure_of(call(name, {})), (Failure{"expected 1 args, got 0", std::nullopt}));
        EXPECT_EQ(failure_of(call(name, {num(1), num(2)})), (Failure{"expected 1 args, got 2", std::nullopt}));
    }
}

// The handle numbers must match those used in the test below: 6060 is marked logical there before
// this table is evaluated, and 6061 stays unmarked.
constexpr ValueRow kStorageTestsDeviceValues[] = {
    {"isgpuarray", "gpuhandle([1 1], 0, 6061)", "true"},
    {"islogical", "gpuhandle([1 1], 0, 6060)", "true"},
    {"isnumeric", "gpuhandle([1 1], 0, 6060)", "false"},
};

TEST(StorageTests, Device) {
    const Value marked(GpuTensorHandle{{1, 1}, 0, 6060});
    // The mark belongs to the handle's numbers and not to this object, so a handle built afresh
    // from the table text with 6060 is also seen as logical.
    set_handle_logical(marked.as<GpuTensorHandle>(), true);
    const Value plain(GpuTensorHandle{{1, 1}, 0, 6061});
    // No provider: the mark answers islogical and isnumeric; otherwise the gather fails.
    expect_named_values(kStorageTestsDeviceValues);
    // The mark says nothing about real or complex storage, so isreal has to gather even for a
    // marked handle.
    EXPECT_EQ(failure_of(call("isreal", {marked})),
              (Failure{"isreal: gather: no acceleration provider registered", "Marvex:isreal:InternalError"}));
    EXPECT_EQ(failure_of(call("islogical", {plain})).identifier, "Marvex:islogical:InternalError");
    ThreadFakeProvider p;
    Value g(p.upload(10, {{1, 0}, {1, 2}}, {1, 2}));
    // The provider knows its buffers by its own ids, so the number given to upload is translated
    // first. This makes the hook report the buffer as logical, while the handle itself carries no
    // mark.
    p.logical_buffers = {p.buffer_id(10)};
    EXPECT_EQ(*call("isnumeric", {g}), Value(false));  // the negated hook answer
    EXPECT_EQ(*call("islogical", {g}), Value(true));
    EXPECT_EQ(*call("isreal", {g}), Value(true));
    // Declined hooks: the mark, then a gather to a Tensor.
    p.declined = {"logical_islogical", "logical_isreal"};
    // The answers for islogical and isnumeric flip compared with the checks above: without the
    // hook nothing says that the buffer is logical, and the gathered data is an ordinary double
    // tensor.
    EXPECT_EQ(*call("isnumeric", {g}), Value(true));
    EXPECT_EQ(*call("islogical", {g}), Value(false));
    EXPECT_EQ(*call("isreal", {g}), Value(true));
}

TEST(LogicalRecords, TypesAndFusionText) {
    marvex_builtins::ResolverContext ctx;
    const Type any = Type::Any{};
    const Type vec = Type::Tensor{marvex_builtins::Dims{uint64_t{1}, uint64_t{3}}};
    const Type col = Type::Tensor{marvex_builtins::Dims{uint64_t{3}, uint64_t{1}}};
    auto resolve = [&](const char* name, std::vector<Type> args) {
        return find_builtins(name).front()->type_resolver(args, ctx);
    };
    EXPECT_EQ(resolve("eq", {}), any);
    EXPECT_EQ(resolve("eq", {Type::Num{}, Type::Num{}}), Type(Type::Bool{}));
    // The inferred shape follows the run-time pairing rule: {1, 3} with {3, 1} gives {3, 3}. An
    // operand of unknown type makes the whole result unknown, as the lt check shows.
    EXPECT_EQ(resolve("or", {vec, col}), Type(Type::Logical{marvex_builtins::Dims{uint64_t{3}, uint64_t{3}}}));
    EXPECT_EQ(resolve("and", {vec, Type::Num{}}), Type(Type::Logical{vec.get_if<Type::Tensor>()->shape}));
    EXPECT_EQ(resolve("lt", {any, Type::Num{}}), any);
    EXPECT_EQ(resolve("not", {}), Type(Type::Logical{}));
    EXPECT_EQ(resolve("isnan", {Type::Num{}}), Type(Type::Bool{}));
    EXPECT_EQ(resolve("isreal", {vec}), Type(Type::Bool{}));

    // Looks the spec up by name and runs its emitter. The name must belong to a spec with an
    // elementwise part, because that pointer is followed directly.
    auto emit = [](const char* name, std::vector<std::string> in) {
        for (const auto* f : marvex_builtins::fusion_specs())
            if (f->name == name) return f->elementwise->emitter(in);
        return qv::Result<std::string, std::string>(qv::fail(std::string("no spec")));
    };
    // In WGSL, select takes the value for false first and the value for true second, so this
    // yields 1.0 when the condition holds. The not text below keeps the same condition and swaps
    // the two values instead.
    EXPECT_EQ(*emit("or", {"a", "b"}), "select(0.0, 1.0, ((a != 0.0) || (b != 0.0)))");
    EXPECT_EQ(*emit("not", {"a"}), "select(1.0, 0.0, (a != 0.0))");
    EXPECT_EQ(*emit("ge", {"a", "b"}), "select(0.0, 1.0, (a >= b))");
    EXPECT_EQ(*emit("isnan", {"a"}), "select(0.0, 1.0, isNan(a))");
    // Inputs are counted from 0, so eq with a single input lacks input 1.
    EXPECT_EQ(emit("eq", {"a"}).error(), "missing input 1");
    EXPECT_EQ(emit("isinf", {}).error(), "missing input 0");
}

}  // namespace
}  // namespace marvex_runtime::testing
