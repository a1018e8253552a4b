// union, intersect, setdiff and ismember called by name: the examples of every domain and mode,
// pairings, option words, output packing, errors and the device paths.
#include <gtest/gtest.h>

#include "marvex/marvex-runtime/builtins/array/sorting_sets/sorting_test_support.hpp"
#include "marvex/marvex-runtime/builtins/common/test_accel_provider.hpp"
#include "marvex/marvex-runtime/builtins/common/value_test_support.hpp"

namespace marvex_runtime::testing::sorting {
namespace {

// Feeds rows of literal text through call and compares either the packed outputs or the failure. A
// PairRow describes a call that succeeds, RefusedRow and UnsupportedRow calls that fail, and
// values_of turns their text into values, so a new case is normally a new row. Output packing,
// type resolvers and device operands do not fit a row and have tests of their own. The device test
// runs in two phases on one fake provider: first without prepared answers, then with answers the
// host would not compute, and the call log is cleared in between.
struct PairRow {
    const char* name;
    const char* builtin;
    const char* args;
    const char* outputs;  // all of them, requested by count
};

// Positions are one-based and run down the columns of a matrix: ['ab'; 'cd'] is walked as a, c, b,
// d, so 'd' is at 4. In the first union row A brings 3 and 1 from positions 1 and 2, B adds only
// the 2 at its position 1, and sorting gives [1; 2; 3] with [2; 1] and 1. A single real element
// comes back as a scalar from union and intersect, but as a tensor, written [3], from setdiff.
constexpr PairRow kPairs[] = {
    // union
    {"union", "union", "[3 1 1], [2 3]", "[1; 2; 3], [2; 1], 1"},
    {"union stable", "union", R"([3 1 1], [2 3], "stable")", "[3; 1; 2], [1; 2], 1"},
    {"union nan", "union", "[NaN 1 NaN], [NaN 2]", "[1; 2; NaN], [2; 1], 2"},
    {"union zeros", "union", "-0, 0", "-0, 1, zeros(0, 1)"},
    {"union complex", "union", "[1+1i 1-1i], -1+1i", "[-1+1i; 1-1i; 1+1i], [2; 1], 1"},
    {"union chars", "union", "'cab', 'bd'", "['a'; 'b'; 'c'; 'd'], [2; 3; 1], 2"},
    {"union char matrix walks columns", "union", R"(['ab'; 'cd'], 'a', "stable")",
     "['a'; 'c'; 'b'; 'd'], [1; 2; 3; 4], zeros(0, 1)"},
    {"union strings", "union", R"("b", ["a" "b"])", R"(["a"; "b"], 1, 1)"},
    {"union rows", "union", R"([1 2; 1 2; 0 5], [0 5; 3 4], "rows")", "[0 5; 1 2; 3 4], [3; 1], 2"},
    {"union rows of nan and zeros", "union", R"([NaN 1; 0 1], [NaN 1; -0 1], "rows")",
     "[0 1; NaN 1], [2; 1], zeros(0, 1)"},
    {"union rows of no columns", "union", R"(zeros(2, 0), zeros(3, 0), "rows")", "zeros(1, 0), 1, zeros(0, 1)"},
    {"union empties", "union", "[], []", "zeros(0, 1), zeros(0, 1), zeros(0, 1)"},
    {"union empty rows", "union", R"(zeros(0, 3), zeros(0, 3), "rows")", "zeros(0, 3), zeros(0, 1), zeros(0, 1)"},
    {"union integers and logicals", "union", "uint16(2), [true false]", "[0; 1; 2], 1, [2; 1]"},
    // intersect
    {"intersect", "intersect", "[3 1 2 3 NaN], [NaN 3 5 1]", "[1; 3; NaN], [2; 1; 5], [4; 2; 1]"},
    {"intersect stable", "intersect", R"([3 1 2 3 NaN], [NaN 3 5 1], "stable")", "[3; 1; NaN], [1; 2; 5], [2; 4; 1]"},
    {"intersect keeps A's zero", "intersect", "-0, 0", "-0, 1, 1"},
    {"intersect matrix with row", "intersect", "[4 2; 2 9], [9 4 7]", "[4; 9], [1; 4], [2; 1]"},
    {"intersect nothing common", "intersect", "[1 2], [3]", "zeros(0, 1), zeros(0, 1), zeros(0, 1)"},
    {"intersect real with complex promotes", "intersect", "[1 2 3], 2+0i", "2+0i, 2, 1"},
    {"intersect chars", "intersect", "'hello', 'world'", "['l'; 'o'], [3; 5], [4; 2]"},
    {"intersect one char", "intersect", "'ab', 'b'", "'b', 2, 1"},
    {"intersect char matrix positions", "intersect", "'d', ['ab'; 'cd']", "'d', 1, 4"},
    {"intersect strings", "intersect", R"(["b" "a" "b"], ["a" "b" "c"])", R"(["a"; "b"], [2; 1], [1; 2])"},
    {"intersect one string", "intersect", R"("A", ["a" "A"])", R"(["A"], 1, 2)"},
    {"intersect complex", "intersect", "[1+1i 2+0i], [2+0i 1+1i]", "[1+1i; 2+0i], [1; 2], [2; 1]"},
    {"intersect complex missing ties", "intersect",
     "[complex(NaN, 1) complex(1, NaN) 0+1i], [complex(1, NaN) complex(NaN, 1)]",
     "[complex(NaN, 1); complex(1, NaN)], [1; 2], [2; 1]"},
    {"intersect rows", "intersect", R"([1 2; 3 4; 1 2], [3 4; 1 2], "rows")", "[1 2; 3 4], [1; 2], [2; 1]"},
    {"intersect rows of no columns", "intersect", R"(zeros(3, 0), zeros(2, 0), "rows")", "zeros(1, 0), 1, 1"},
    {"intersect rows empty A", "intersect", R"(zeros(0, 3), [1 2 3], "rows")", "zeros(0, 3), zeros(0, 1), zeros(0, 1)"},
    {"intersect char rows", "intersect", R"(['ab'; 'cd'], ['cd'; 'xy'], "rows")", "'cd', 2, 1"},
    {"intersect logical and row", "intersect", "true, [1 2]", "1, 1, 1"},
    // setdiff
    {"setdiff", "setdiff", "[5 1 3 1], 1", "[3; 5], [3; 1]"},
    {"setdiff stable", "setdiff", R"([5 1 3 1], 1, "stable")", "[5; 3], [1; 3]"},
    {"setdiff one element stays a tensor", "setdiff", "3, 4", "[3], 1"},
    {"setdiff nothing left", "setdiff", "3, 3", "zeros(0, 1), zeros(0, 1)"},
    {"setdiff nan kept once", "setdiff", "[NaN 1 NaN], 2", "[1; NaN], [2; 1]"},
    {"setdiff nan removes nan", "setdiff", "[NaN 1 NaN], [NaN 7]", "[1], 2"},
    {"setdiff zeros", "setdiff", "[-0 0 4], 4", "[-0], 1"},
    {"setdiff zero removes both", "setdiff", "[-0 4], 0", "[4], 2"},
    {"setdiff complex", "setdiff", "[1+1i 1-1i -1+1i], 1-1i", "[-1+1i; 1+1i], [3; 1]"},
    {"setdiff complex scalar", "setdiff", "[1+2i 0+3i], 0+3i", "1+2i, 1"},
    {"setdiff complex missing", "setdiff", "[complex(NaN, 1) 2+0i complex(NaN, 1) complex(NaN, 2)], 5+5i",
     "[2+0i; complex(NaN, 1); complex(NaN, 2)], [2; 1; 4]"},
    {"setdiff chars", "setdiff", "'hello', 'l'", "['e'; 'h'; 'o'], [2; 1; 5]"},
    {"setdiff chars stable", "setdiff", R"('hello', 'l', "stable")", "['h'; 'e'; 'o'], [1; 2; 5]"},
    {"setdiff char matrix", "setdiff", "['ab'; 'cd'], 'c'", "['a'; 'b'; 'd'], [1; 3; 4]"},
    {"setdiff char rows", "setdiff", R"(['ab'; 'cd'; 'ab'], 'cd', "rows")", "'ab', 1"},
    {"setdiff strings", "setdiff", R"(["b" "a" "b"], "c")", R"(["a"; "b"], [2; 1])"},
    {"setdiff string stays an array", "setdiff", R"("a", "b")", R"(["a"], 1)"},
    {"setdiff rows", "setdiff", R"([1 2; 3 4; 1 2; 0 5], [3 4], "rows")", "[0 5; 1 2], [4; 1]"},
    {"setdiff rows stable", "setdiff", R"([1 2; 3 4; 1 2; 0 5], [3 4], "rows", "stable")", "[1 2; 0 5], [1; 4]"},
    {"setdiff rows of nan", "setdiff", R"([NaN 1; 0 1], [NaN 1; -0 1], "rows")", "zeros(0, 2), zeros(0, 1)"},
    {"setdiff rows of no columns", "setdiff", R"(zeros(3, 0), [], "rows")", "zeros(1, 0), 1"},
    {"setdiff rows of no columns removed", "setdiff", R"(zeros(3, 0), zeros(1, 0), "rows")", "[], zeros(0, 1)"},
    {"setdiff empty B keeps all", "setdiff", "[2 2 1], []", "[1; 2], [3; 1]"},
    // ismember
    {"ismember", "ismember", "[5 NaN -0 7], [0 NaN 5 5 NaN]", "[true true true false], [3 2 1 0]"},
    {"ismember first of repeats", "ismember", "5, [5 5 5]", "true, 1"},
    {"ismember char in matrix", "ismember", "'c', ['ab'; 'cd']", "true, 2"},
    {"ismember char matrix shape", "ismember", "['ax'; 'bz'], 'zab'", "[true false; true true], [2 0; 3 1]"},
    {"ismember rows", "ismember", R"([1 2; 3 4; 1 2], [3 4; 1 2; 1 2], "rows")", "[true; true; true], [2; 1; 2]"},
    {"ismember rows one of four", "ismember", R"([1 2 3], [0 0 0; 1 2 3; 0 0 0; 0 0 0], "rows")", "true, 2"},
    {"ismember rows empty B", "ismember", R"([1 4; 2 5; 3 6], zeros(0, 2), "rows")",
     "[false; false; false], [0; 0; 0]"},
    {"ismember scalar rows", "ismember", R"(2, [1; 2], "rows")", "true, 2"},
    {"ismember three dimensions", "ismember", "reshape([1 2 3 4 5 6 7 8], 2, 2, 2), [8 1]",
     "reshape([true false false false false false false true], 2, 2, 2), reshape([2 0 0 0 0 0 0 1], 2, 2, 2)"},
    {"ismember empty A", "ismember", "zeros(0, 3), [1]", "logical(zeros(0, 3)), zeros(0, 3)"},
    {"ismember logical and int", "ismember", "[true false], int16(1)", "[true false], [1 0]"},
    {"ismember strings", "ismember", R"(["Abc" "abc"], "abc")", "[false true], [0 1]"},
    {"ismember complex", "ismember", "1+0i, [1+0i 2+0i]", "true, 1"},
    {"ismember complex nan by part", "ismember",
     "[complex(NaN, 1) complex(NaN, 0)], [complex(NaN, 2) complex(0, NaN) complex(NaN, 1)]", "[true false], [3 0]"},
};

TEST(SetOperations, ResultsByTable) {
    for (const PairRow& c : kPairs) {
        // A row that left out a trailing output would request fewer and still pass, with that
        // output untested.
        const std::vector<Value> outputs = values_of(c.outputs);
        auto got = call(c.builtin, values_of(c.args), outputs.size());
        // An error ends the test at this row, because the next check dereferences the result; a
        // mere mismatch is recorded and later rows still run.
        ASSERT_TRUE(got) << c.name << ": " << got.error().message;
        EXPECT_TRUE(same(*got, Value(OutputList{outputs}))) << c.name << ": " << got->fmt_debug();
    }
}

// Without a count the first output comes back bare; a count of one wraps that same value in a
// list, zero gives an empty list, and a count beyond the builtin's outputs is filled up.
TEST(SetOperations, PacksOutputsByRequestedCount) {
    for (const char* name : {"union", "intersect", "setdiff", "ismember"}) {
        // The operands share 2 and differ in 1 and 3, so the first result has content for each
        // builtin: [1; 2; 3] for union, 2 for intersect, [1] for setdiff and [false true] for
        // ismember.
        const std::vector<Value> args{row({1, 2}), row({2, 3})};
        auto bare = call(name, args);
        ASSERT_TRUE(bare) << name;
        auto one = call(name, args, 1);
        ASSERT_TRUE(one && same(*one, Value(OutputList{{*bare}}))) << name << ": " << shown(one);
        auto none = call(name, args, 0);
        ASSERT_TRUE(none && same(*none, Value(OutputList{}))) << name;
        // Four is more than these builtins produce, three for union and intersect and two for
        // setdiff and ismember, so the last slot has to hold the filler, a scalar 0.
        auto many = call(name, args, 4);
        ASSERT_TRUE(many) << name;
        EXPECT_TRUE(same(many->as<OutputList>().values.back(), Value(0.0))) << name << ": " << many->fmt_debug();
    }
}

struct RefusedRow {
    const char* builtin;
    const char* args;
    const char* message;
    // Stays null for the argument-count refusals, the rows that name no identifier; identifier_of
    // turns it into the form that Failure compares.
    const char* identifier = nullptr;
};

// Option words are matched without regard to case and quoted in lower case: 'BOGUS' comes back as
// 'bogus'. union keeps the blank in ' stable' and refuses the word, whereas ismember ignores the
// blank and tab around Legacy and recognises it. An option that is not text is quoted as text,
// 'true' or '1'. The 'rows' refusals go by the number of extents, not their sizes: ismember
// refuses a 1x2x1 operand because member_rows allows numbers at most two.
constexpr RefusedRow kRefusals[] = {
    {"union", "[1]", "expected at least 2 args, got 1"},
    {"ismember", "", "expected at least 2 args, got 0"},
    {"union", "[1], [1], ' stable'", "union: unrecognised option ' stable'", "Marvex:union:UnknownOption"},
    {"union", R"([1], [1], "first")", "union: unrecognised option 'first'", "Marvex:union:UnknownOption"},
    {"intersect", "[1], [1], 'BOGUS'", "intersect: unrecognised option 'bogus'", "Marvex:intersect:UnknownOption"},
    {"intersect", "[1], [1], true", "intersect: unrecognised option 'true'", "Marvex:intersect:UnknownOption"},
    {"setdiff", "[1], [1], reshape('', 0, 0)", "setdiff: expected string option arguments",
     "Marvex:setdiff:InvalidArgument"},
    {"setdiff", R"([1], [1], "stable", "sorted")", "setdiff: cannot combine 'sorted' with 'stable'",
     "Marvex:setdiff:ConflictingOrderOptions"},
    {"union", R"([1], [1], "R2012A")", "union: the 'legacy' behaviour is not supported",
     "Marvex:union:LegacyOptionUnsupported"},
    {"ismember", R"([1], [1], "stable")", "ismember: unrecognised option 'stable'", "Marvex:ismember:UnknownOption"},
    {"ismember", "[1], [1], ''", "ismember: unrecognised option ''", "Marvex:ismember:UnknownOption"},
    {"ismember", "[1], [1], 1", "ismember: unrecognised option '1'", "Marvex:ismember:UnknownOption"},
    {"ismember", R"([1], [1], ["rows" "rows"])", "ismember: expected string option arguments",
     "Marvex:ismember:InvalidArgument"},
    {"ismember", "[1], [1], \" Legacy\t\"", "ismember: the 'legacy' behaviour is not supported",
     "Marvex:ismember:LegacyOptionUnsupported"},
    {"union", R"(reshape([1 2 3 4 5 6 7 8], 2, 2, 2), [1 2], "rows")",
     "union: 'rows' option requires 2-D numeric matrices", "Marvex:union:Internal"},
    {"union", R"([1 3; 2 4], [1 2 3], "rows")", "union: inputs must have the same number of columns when using 'rows'",
     "Marvex:union:RowsColumnMismatch"},
    {"intersect", R"(complex(zeros(2, 2, 2)), 1+1i, "rows")", "intersect: 'rows' option requires 2-D complex matrices",
     "Marvex:intersect:Internal"},
    {"intersect", R"([1 3 5; 2 4 6], [1 3; 2 4], "rows")",
     "intersect: inputs must have the same number of columns when using 'rows'", "Marvex:intersect:RowsColumnMismatch"},
    {"setdiff", R"(repmat("a", 2, 2, 2), "a", "rows")", "setdiff: 'rows' option requires 2-D string arrays",
     "Marvex:setdiff:Internal"},
    {"setdiff", R"([1 3; 2 4], [], "rows")", "setdiff: inputs must have the same number of columns when using 'rows'",
     "Marvex:setdiff:RowsColumnMismatch"},
    {"setdiff", R"('ab', 'abc', "rows")", "setdiff: inputs must have the same number of columns when using 'rows'",
     "Marvex:setdiff:RowsColumnMismatch"},
    {"ismember", R"(reshape([1 2], 1, 2, 1), [1 2], "rows")", "ismember: 'rows' option requires 2-D numeric matrices",
     "Marvex:ismember:Internal"},
    {"ismember", R"([1 2 3], [1 5; 2 6; 3 7; 4 8], "rows")",
     "ismember: inputs must have the same number of columns when using 'rows'", "Marvex:ismember:RowsColumnMismatch"},
    {"ismember", R"([1 4; 2 5; 3 6], [], "rows")",
     "ismember: inputs must have the same number of columns when using 'rows'", "Marvex:ismember:RowsColumnMismatch"},
    {"ismember", R"(reshape(["a"], 1), "a", "rows")", "ismember: 'rows' option requires 2-D string arrays",
     "Marvex:ismember:Internal"},
};

// Refusals whose message quotes an operand's debug text.
struct UnsupportedRow {
    const char* builtin;
    const char* args;
    // The operand, as a literal, whose debug text the message must contain; it may be the second
    // one, as for union of 1 and 1+1i.
    const char* quoted;
    const char* identifier;
};

// The identifier depends on the builtin and the pairing while the wording stays the same:
// intersect reports UnsupportedInputType for 'a' with [97], but Internal for 1+1i with 'a'.
constexpr UnsupportedRow kUnsupported[] = {
    {"union", "1, 1+1i", "1+1i", "Marvex:union:UnsupportedInputType"},
    {"union", R"('a', "a")", "'a'", "Marvex:union:UnsupportedInputType"},
    {"setdiff", "1, 1+1i", "1+1i", "Marvex:setdiff:UnsupportedInputType"},
    {"intersect", R"('a', "a")", "'a'", "Marvex:intersect:UnsupportedInputType"},
    {"intersect", "'a', [97]", "'a'", "Marvex:intersect:UnsupportedInputType"},
    {"intersect", "1+1i, 'a'", "'a'", "Marvex:intersect:Internal"},
    {"ismember", R"('a', "a")", "'a'", "Marvex:ismember:Internal"},
    {"ismember", "1+0i, [1 2]", "1+0i", "Marvex:ismember:Internal"},
};

// Takes the operand's text from fmt_debug, so the rows need not spell out how a value is printed
// and follow a change in that printing.
std::string unsupported(const std::string& name, const Value& v) {
    return name + ": unsupported input type " + v.fmt_debug() + "; expected numeric or logical values";
}

TEST(SetOperations, RefusesByTable) {
    for (const RefusedRow& c : kRefusals) {
        EXPECT_EQ(failure_of(call(c.builtin, values_of(c.args))), (Failure{c.message, identifier_of(c.identifier)}))
            << c.builtin << "(" << c.args << ")";
    }
    for (const UnsupportedRow& c : kUnsupported) {
        EXPECT_EQ(failure_of(call(c.builtin, values_of(c.args))),
                  (Failure{unsupported(c.builtin, value_of(c.quoted)), c.identifier}))
            << c.builtin << "(" << c.args << ")";
    }
    // The default cell array, a shape of no dimensions, has no literal.
    const Value cell = Value(CellArray{});
    // The error must name the option and not the cells, so option words have to be checked before
    // the operands are judged.
    EXPECT_EQ(failure_of(call("ismember", {cell, cell, str("first")})),
              (Failure{"ismember: unrecognised option 'first'", "Marvex:ismember:UnknownOption"}));
    EXPECT_EQ(failure_of(call("setdiff", {cell, row({1})})),
              (Failure{unsupported("setdiff", cell), "Marvex:setdiff:UnsupportedInputType"}));
}

// Resolvers see argument types and no data, so they can promise only what holds for any values.
// The size of a set depends on the values, hence a tensor without a shape; ismember's result
// without 'rows' mirrors A, so A's shape can be kept.
TEST(SetOperations, TypeResolvers) {
    marvex_builtins::ResolverContext ctx;
    auto resolve = [&](const char* name, std::vector<Type> args) {
        return find_builtins(name).front()->type_resolver(args, ctx);
    };
    const Type any = Type::Any{};
    const Type texts = Type::Cell{.length = std::nullopt, .element = Type(Type::String{})};
    // Has a known 1x3 shape so that the checks can tell a dropped shape, as in the set builtins,
    // from a kept one, as in ismember.
    const Type shaped = Type::Tensor{marvex_builtins::Dims{uint64_t{1}, uint64_t{3}}};
    for (const char* name : {"unique", "union", "intersect", "setdiff"}) {
        EXPECT_EQ(resolve(name, {}), any) << name;
        EXPECT_EQ(resolve(name, {Type::String{}, texts}), texts) << name;
        EXPECT_EQ(resolve(name, {Type::Int{}, shaped, Type::Bool{}}), Type(Type::Tensor{})) << name;
        // Text with a number has no common result type, and neither has a number with an unknown;
        // both fall back to any.
        EXPECT_EQ(resolve(name, {Type::String{}, Type::Num{}}), any) << name;
        EXPECT_EQ(resolve(name, {Type::Num{}, any}), any) << name;
        EXPECT_EQ(resolve(name, {Type::Struct{}}), any) << name;
    }
    // The first argument decides the type: an unknown B does no harm here, while an unknown A
    // makes the result any even beside a known B.
    EXPECT_EQ(resolve("ismember", {shaped, any}), Type(Type::Logical{shaped.get_if<Type::Tensor>()->shape}));
    EXPECT_EQ(resolve("ismember", {Type::String{}}), Type(Type::Bool{}));
    EXPECT_EQ(resolve("ismember", {any, Type::Num{}}), any);
    EXPECT_EQ(resolve("ismember", {}), any);
}

// In the first phase the fake has no answers set, so device results must equal the host's. In the
// second it has, and its answers must come through instead. The order matters: an answer set
// earlier would replace the results being compared with the host.
TEST(SetOperations, DevicePathsDownloadOrAskTheProvider) {
    ThreadFakeProvider p;
    const Shape shape{1, 3};
    const GpuTensorHandle a = p.upload(7, HostTensor{{3, 1, 3}, shape}, shape);
    const GpuTensorHandle b = p.upload(8, HostTensor{{1, 5, 0}, shape}, shape);
    const Value ha = row({3, 1, 3}), hb = row({1, 5, 0});
    for (const char* name : {"union", "intersect", "setdiff", "ismember"}) {
        // With 'rows' each 1x3 operand is a single row, and [3 1 3] differs from [1 5 0], so no
        // row is shared. The third output is filler for setdiff and ismember.
        auto host = call(name, {ha, hb, str("rows")}, 3);
        ASSERT_TRUE(host) << name;
        // Device on the left, on the right and on both sides; the log check after the loop shows
        // that only the last pairing reaches a hook.
        for (const auto& args : std::vector<std::vector<Value>>{{Value(a), hb}, {ha, Value(b)}, {Value(a), Value(b)}}) {
            std::vector<Value> with_rows = args;
            with_rows.push_back(str("rows"));
            auto device = call(name, with_rows, 3);
            ASSERT_TRUE(device && same(*device, *host)) << name << ": " << shown(device);
        }
        // A device operand is real data: a char partner is refused with Internal.
        auto refused = call(name, {Value(a), chars("a")});
        EXPECT_EQ(failure_of(refused).identifier, "Marvex:" + std::string(name) + ":Internal") << name;
    }
    // Only two device operands ask a hook, and intersect has none to ask.
    EXPECT_EQ(p.calls, (std::vector<std::string>{"union #7 #8 rows", "setdiff #7 #8 rows", "ismember #7 #8 rows"}));

    p.calls.clear();
    // Neither operand contains 4, so a 4 in the output must have come from the provider; computed
    // on the host, the stable union would be [3; 1; 5; 0]. The 1x1 answers become scalars and the
    // empty one keeps its 0x1 shape.
    p.set_answer = std::vector<HostTensor>{{{4}, {1, 1}}, {{2}, {1, 1}}, {{}, {0, 1}}};
    auto u = call("union", {Value(a), Value(b), str("stable")}, 3);
    ASSERT_TRUE(u && same(*u, Value(OutputList{values_of("4, 2, zeros(0, 1)")}))) << shown(u);
    // Two tensors are enough for setdiff, which has no third output. Its 1x1 values stay a tensor,
    // [4], while the position becomes the scalar 2.
    p.set_answer = std::vector<HostTensor>{{{4}, {1, 1}}, {{2}, {1, 1}}};
    auto d = call("setdiff", {Value(a), Value(b)}, 2);
    ASSERT_TRUE(d && same(*d, Value(OutputList{values_of("[4], 2")}))) << shown(d);
    // The mask with its shape, then the locations with theirs. The host finds only the 1 of [3 1
    // 3] in [1 5 0], giving [false true false] and [0 1 0], so the opposite mask shows whose
    // answer was used.
    p.member_answer = ProviderIsMemberResult{{1, 0, 1}, {1, 3}, {{2, 0, 2}, {1, 3}}};
    auto m = call("ismember", {Value(a), Value(b)}, 2);
    ASSERT_TRUE(m && same(*m, Value(OutputList{values_of("[true false true], [2 0 2]")}))) << shown(m);
    // A failing hook must not become the caller's error. member_answer is still set, so the host
    // result expected next, 1 found at position 1, can only come from the fallback.
    p.fail_on["ismember"] = 1;
    auto fallback = call("ismember", {Value(a), Value(b)}, 2);
    ASSERT_TRUE(fallback && same(*fallback, Value(OutputList{values_of("[false true false], [0 1 0]")})))
        << shown(fallback);
    // The failed request is logged too, which is why ismember appears twice; with no option given,
    // nothing follows the two handles.
    EXPECT_EQ(p.calls,
              (std::vector<std::string>{"union #7 #8 stable", "setdiff #7 #8", "ismember #7 #8", "ismember #7 #8"}));
}

}  // namespace
}  // namespace marvex_runtime::testing::sorting
