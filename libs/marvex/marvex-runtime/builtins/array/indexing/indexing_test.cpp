// find, ind2sub and sub2ind by name: their forms, output counts, errors and device paths.
#include <gtest/gtest.h>

#include <cmath>

#include "marvex/marvex-runtime/builtins/array/shape/reshape_test_support.hpp"
#include "marvex/marvex-runtime/builtins/common/test_accel_provider.hpp"
#include "marvex/marvex-runtime/builtins/common/value_test_support.hpp"

namespace marvex_runtime::testing::shape {
namespace {

// Runs find, ind2sub and sub2ind by name and compares results, failures and inferred types with
// expected ones. The form and conversion error tables hold arguments and expectations as text,
// which each test first turns into values and then runs in a loop. The device tests use a fake
// provider that records its calls, so they can tell whether the device hook ran or the host
// computed and uploaded. Switches on that provider make it decline, leave out outputs or fail, and
// their settings last until the end of the test.
const double kNaN = std::nan("");
const double kInf = HUGE_VAL;

// Builds a 1-by-n cell; n is taken before v is moved away.
Value cell(std::vector<Value> v) {
    const uint64_t n = v.size();
    return Value(*make_cell_array_handles_2d(std::move(v), 1, n));
}
// Copies the elements out in stored order, so they can be compared by value and not by pointer.
std::vector<Value> cell_values(const Value& c) {
    std::vector<Value> out;
    for (const GcPtr& p : c.as<CellArray>().data) out.push_back(*p);
    return out;
}

// The parsed form of a table row. A count of nullopt calls without an output count and expects a
// bare value; a number expects an output list, even for 0 or 1.
struct FindFormsCase {
    std::string name;
    std::vector<Value> args;
    OutputCount count;
    Value expected;
};

// Text pointers keep the row a literal type, so that the table can be constexpr; the values
// themselves are made at run time.
struct FindFormsCaseRow {
    const char* name;
    const char* args;
    OutputCount count;
    const char* expected;
};

// The 2-by-3 matrix [0 5 0; 7 0 9] is stored as 0, 7, 5, 0, 0, 9, so its hits are 2, 3 and 6 and
// its values come out as 7, 5, 9. Direction rows show that "last" alone yields one hit while
// "first" alone yields all of them. A K above the number of hits, such as 1e300, simply returns
// every hit.
constexpr FindFormsCaseRow kFindForms[] = {
    {"row gives column", "[0 3 0 5]", std::nullopt, "[2; 4]"},
    {"none found", "[0 0]", std::nullopt, "zeros(0, 1)"},
    {"scalar", "7", std::nullopt, "1"},
    {"zero scalar", "0", std::nullopt, "zeros(0, 1)"},
    {"NaN counts, -0 does not", "[NaN 0 -0 2]", std::nullopt, "[1; 4]"},
    {"complex", "[0+0i 0+1i 0+0i]", std::nullopt, "2"},
    {"K", "[1 1 1 1], 2", std::nullopt, "[1; 2]"},
    {"last descending", R"([1 1 1 1], 2, "last")", std::nullopt, "[4; 3]"},
    {"lone last", R"([1 1 1 1], "last")", std::nullopt, "4"},
    {"lone first is all", R"([1 1 1 1], "first")", std::nullopt, "[1; 2; 3; 4]"},
    {"upper case", R"([1 1 1 1], "LAST")", std::nullopt, "4"},
    {"K 0", "[1 1 1 1], 0", std::nullopt, "zeros(0, 1)"},
    {"int8 K", "[1 1 1 1], int8(2)", std::nullopt, "[1; 2]"},
    {"1x1 tensor K", "[1 1 1 1], [2]", std::nullopt, "[1; 2]"},
    {"huge K", "[1 1 1 1], 1e300", std::nullopt, "[1; 2; 3; 4]"},
    {"zero outputs", "[0 5 0; 7 0 9]", 0, "outputs()"},
    {"one output", "[0 5 0; 7 0 9]", 1, "outputs([2; 3; 6])"},
    {"rows and columns", "[0 5 0; 7 0 9]", 2, "outputs([2; 1; 2], [1; 2; 3])"},
    {"values", "[0 5 0; 7 0 9]", 3, "outputs([2; 1; 2], [1; 2; 3], [7; 5; 9])"},
    {"fourth is zero", "[0 5 0; 7 0 9]", 4, "outputs([2; 1; 2], [1; 2; 3], [7; 5; 9], 0)"},
    {"N-D columns span trailing dims", "reshape([0 0 0 0 0 0 0 1], 2, 2, 2)", 2, "outputs(2, 4)"},
    {"logical values are doubles", "[false true]", 3, "outputs(1, 2, 1)"},
    {"char", "'ab'", 3, "outputs([1; 1], [1; 2], [97; 98])"},
    {"complex value scalar", "[0+0i 0+1i 0+0i]", 3, "outputs(1, 2, 0+1i)"},
};

TEST(Find, Forms) {
    // Parsing is done for the whole table first, so text that can't be read shows up before find
    // is called.
    std::vector<FindFormsCase> cases;
    for (const FindFormsCaseRow& text_row : kFindForms)
        cases.push_back(
            FindFormsCase{text_row.name, values_of(text_row.args), text_row.count, value_of(text_row.expected)});
    for (const FindFormsCase& c : cases) {
        auto r = call("find", c.args, c.count);
        // Must be an assertion that stops the test, because the next line dereferences the result.
        ASSERT_TRUE(r) << c.name << ": " << r.error().message;
        EXPECT_EQ(*r, c.expected) << c.name << ": got " << r->fmt_debug();
    }
    // A large search walks the branch-free path: every tenth element.
    std::vector<double> big(1000, 0.0);
    std::vector<double> expected;
    // The comma joins both steps into the loop body: the element is set and its 1-based position
    // noted. Hits fall at 4, 14 and so on up to 994, a hundred in all; the value -1 also shows
    // that negative numbers count.
    for (size_t i = 3; i < big.size(); i += 10) big[i] = -1.0, expected.push_back(double(i + 1));
    EXPECT_EQ(*call("find", {col(big)}), col(expected));
}

// Each expected failure pairs a message with an identifier; the argument count failure has none.
// The cases also fix the order of the checks: -0.4 is reported as not an integer and not as
// negative, and with a cell as input the bad K of 1.5 is reported before the unsupported type.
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
    // The number of arguments is printed on a mismatch to help find the failing case.
    for (const auto& [args, expected] : cases) EXPECT_EQ(failure_of(call("find", args)), expected) << args.size();
}

// Covers three outcomes: the hook answers, the hook leaves out an output, and the hook declines so
// that the host takes over.
TEST(Find, DevicePaths) {
    ThreadFakeProvider p;
    // Places a 1-by-4 array on the fake device under buffer id 1, which is the #1 in the recorded
    // calls.
    const GpuTensorHandle h = p.upload(1, {{0, 3, 0, 5}, {1, 4}}, {1, 4});
    auto idx = call("find", {Value(h), Value(1.0), str("last")});
    ASSERT_TRUE(idx && idx->is<GpuTensorHandle>());
    // The record shows that the limit and direction reach the provider as given: buffer 1, K = 1,
    // last.
    EXPECT_EQ(p.calls.front(), "find #1 1 last");
    // The data is 0, 3, 0, 5, so the last nonzero element is at position 4.
    EXPECT_EQ(p.buffers.at(idx->as<GpuTensorHandle>().buffer_id).data, (std::vector<double>{4}));

    // With values missing from the provider's answer, asking for three outputs must fail. The
    // builtin does not quietly fall back to the host here.
    p.find_values = false;
    EXPECT_EQ(failure_of(call("find", {Value(h)}, 3)),
              (Failure{"find: provider output buffer mismatch", "Marvex:find:ProviderOutput"}));

    // A declined hook: the host search, its real results uploaded again.
    p.declined.insert("find");
    // Drops the earlier records, so the comparison below sees just the calls of the declined case.
    p.calls.clear();
    auto rc = call("find", {Value(h)}, 2);
    ASSERT_TRUE(rc);
    // The hook is tried first, with "-" standing for no limit. The host then finds two hits, so
    // rows and columns are each uploaded as a 2-by-1 array.
    EXPECT_EQ(p.calls, (std::vector<std::string>{"find #1 - first", "upload [2, 1]", "upload [2, 1]"}));
}

// Here expected holds one value per dimension, compared with the elements of the returned cell.
struct Ind2subFormsCase {
    std::string name;
    std::vector<Value> args;
    std::vector<Value> expected;
};

struct Ind2subFormsCaseRow {
    const char* name;
    const char* args;
    const char* expected;
};

// Each subscript array keeps the shape of the index input, including empty shapes such as 1-by-0.
// For sizes [2 3], index 6 gives row 5 % 2 + 1 = 2 and column 5 / 2 % 3 + 1 = 3. With a single
// size the subscript equals the index. A lone scalar size may be off by a tiny amount, whereas the
// same 2.0000005 inside a vector is refused in the error table below.
constexpr Ind2subFormsCaseRow kInd2subForms[] = {
    {"scalar", "[2 3], 4", "2, 2"},
    {"matrix", "[2 3], [1 6; 3 5]", "[1 2; 1 1], [1 3; 2 3]"},
    {"3-D", "[2 3 4], 7", "1, 1, 2"},
    {"last", "[2 3 4], 24", "2, 3, 4"},
    {"one entry", "6, [2 5]", "[2 5]"},
    {"column size", "[3; 4], 12", "3, 4"},
    {"empty", "[2 3], []", "[], []"},
    {"1x0", "[2 3], zeros(1, 0)", "zeros(1, 0), zeros(1, 0)"},
    {"true", "[2 3], true", "1, 1"},
    {"cell size", "{2, int32(3)}, 4", "2, 2"},
    {"scalar size within 1e-6", "2.0000005, 2", "2"},
};

// Checks the cell's own shape first, then its contents.
TEST(Ind2sub, Forms) {
    std::vector<Ind2subFormsCase> cases;
    for (const Ind2subFormsCaseRow& text_row : kInd2subForms)
        cases.push_back(Ind2subFormsCase{text_row.name, values_of(text_row.args), values_of(text_row.expected)});
    for (const Ind2subFormsCase& c : cases) {
        auto r = call("ind2sub", c.args);
        ASSERT_TRUE(r) << c.name << ": " << r.error().message;
        // Stops on a wrong cell shape, so a wrong number of dimensions is reported as such and not
        // as differing elements.
        ASSERT_EQ(shape_of(*r), (Shape{1, c.expected.size()})) << c.name;
        EXPECT_EQ(cell_values(*r), c.expected) << c.name << ": got " << r->fmt_debug();
    }
}

// Shared by ind2sub and sub2ind, so each case names the builtin to call.
struct IndexConversionErrorsCase {
    std::string builtin;
    std::vector<Value> args;
    Failure expected;
};

// FailureText may leave out the identifier, as the rows for argument counts and size vectors do.
struct IndexConversionErrorsCaseRow {
    const char* builtin;
    const char* args;
    FailureText expected;
};

// The rows also fix which error wins. A size vector with a zero is reported even though the next
// argument is the unsupported "a". For ind2sub, 7 is a valid integer but exceeds 2 * 3 = 6 and is
// a bounds error, while 1e20 is too large for a 64-bit index and is an input error. sub2ind names
// rows, columns and pages for dimensions 1 to 3 and uses a general text for the fourth.
constexpr IndexConversionErrorsCaseRow kIndexConversionErrors[] = {
    {"ind2sub", "[2 3]", {"expected 2 args, got 1"}},
    {"ind2sub", "[2 3], 1, 1", {"expected 2 args, got 3"}},
    {"ind2sub",
     "[2 3], 7",
     {"Index exceeds number of array elements. Index must not exceed 6.", "Marvex:ind2sub:IndexBounds"}},
    {"ind2sub", "[2 3], 0", {"Linear indices must be positive integers.", "Marvex:ind2sub:InvalidInput"}},
    {"ind2sub", "[2 3], 1.5", {"Linear indices must be positive integers.", "Marvex:ind2sub:InvalidInput"}},
    {"ind2sub", "[2 3], -1", {"Linear indices must be positive integers.", "Marvex:ind2sub:InvalidInput"}},
    {"ind2sub", "[2 3], NaN", {"Linear indices must be positive integers.", "Marvex:ind2sub:InvalidInput"}},
    {"ind2sub", "[2 3], false", {"Linear indices must be positive integers.", "Marvex:ind2sub:InvalidInput"}},
    {"ind2sub",
     "[2 3], 1e20",
     {"Index exceeds maximum supported size for this platform.", "Marvex:ind2sub:InvalidInput"}},
    {"ind2sub",
     R"([2 3], "a")",
     {R"(ind2sub: unsupported input type String("a"); expected numeric or logical values)",
      "Marvex:ind2sub:InvalidInput"}},
    {"ind2sub", R"([2 0], "a")", {"Size arguments must be positive integers."}},
    {"ind2sub", "[4294967296 4294967296], 1", {"Size vector elements overflow the maximum supported size."}},
    // The size vector readers.
    {"ind2sub", "[2.0000005 3], 1", {"Size arguments must be positive integers."}},
    {"ind2sub", "[2 3; 4 5], 1", {"Size vector must be a row vector."}},
    {"ind2sub", "[], 1", {"Size vector must have at least one element."}},
    {"ind2sub", "{}, 1", {"Size vector must have at least one element."}},
    {"ind2sub", "0, 1", {"Size arguments must be positive integers."}},
    {"ind2sub", "[Inf 2], 1", {"Size arguments must be positive integers."}},
    {"ind2sub", "2.5, 1", {"Size arguments must be positive integers."}},
    {"ind2sub", "true, 1", {"Size vector must be a numeric vector."}},
    {"ind2sub", "[true true], 1", {"Size vector must be a numeric vector."}},
    {"ind2sub", R"({2, "a"}, 1)", {"Size vector must contain numeric values."}},
    {"ind2sub", "{2, [3 4]}, 1", {"Size vector must contain numeric values."}},
    {"sub2ind", "", {"expected at least 1 args, got 0"}},
    {"sub2ind",
     "[2 3]",
     {"The number of subscripts supplied must equal the number of dimensions in the size vector.",
      "Marvex:sub2ind:InvalidInput"}},
    {"sub2ind",
     "[2 3 4], 1, 2",
     {"The number of subscripts supplied must equal the number of dimensions in the size vector.",
      "Marvex:sub2ind:InvalidInput"}},
    {"sub2ind", "[2 3], [1 2], [1; 2]", {"Subscript inputs must have the same size.", "Marvex:sub2ind:InvalidInput"}},
    {"sub2ind", "[2 3], 3, 1", {"Index exceeds the number of rows in dimension 1.", "Marvex:sub2ind:IndexBounds"}},
    {"sub2ind", "[2 3], 1, 4", {"Index exceeds the number of columns in dimension 2.", "Marvex:sub2ind:IndexBounds"}},
    {"sub2ind",
     "[2 3 4], 1, 1, 5",
     {"Index exceeds the number of pages in dimension 3.", "Marvex:sub2ind:IndexBounds"}},
    {"sub2ind", "[2 3 4 5], 1, 1, 1, 6", {"Index exceeds array dimensions.", "Marvex:sub2ind:IndexBounds"}},
    {"sub2ind",
     "[2 3], 0, 1",
     {"Subscript indices must either be real positive integers or logicals.", "Marvex:sub2ind:InvalidInput"}},
    {"sub2ind",
     "[2 3], 1.5, 1",
     {"Subscript indices must either be real positive integers or logicals.", "Marvex:sub2ind:InvalidInput"}},
    {"sub2ind",
     "[2 3], NaN, 1",
     {"Subscript indices must either be real positive integers or logicals.", "Marvex:sub2ind:InvalidInput"}},
    {"sub2ind",
     "[2 3], false, 1",
     {"Subscript indices must either be real positive integers or logicals.", "Marvex:sub2ind:InvalidInput"}},
    // The first failing position decides, whatever the dimension.
    {"sub2ind",
     "[2 3], [1 3], [4 1]",
     {"Index exceeds the number of columns in dimension 2.", "Marvex:sub2ind:IndexBounds"}},
    {"sub2ind",
     "[2 3], {1}, 1",
     {"sub2ind: unsupported input type $({1}); expected numeric or logical values", "Marvex:sub2ind:InvalidInput"}},
    {"sub2ind", R"([2 0], "a", 1)", {"Size arguments must be positive integers."}},
};

// Compares message and identifier, then the builtin recorded in the error's context.
TEST(IndexConversion, Errors) {
    std::vector<IndexConversionErrorsCase> cases;
    for (const IndexConversionErrorsCaseRow& text_row : kIndexConversionErrors)
        cases.push_back(
            IndexConversionErrorsCase{text_row.builtin, values_of(text_row.args), failure_from(text_row.expected)});
    for (const IndexConversionErrorsCase& c : cases) {
        auto r = call(c.builtin, c.args);
        EXPECT_EQ(failure_of(r), c.expected) << c.builtin << " " << c.args.size();
        // Argument count messages start with "expected" and are left out of the context check.
        // Testing !r first matters, because a call that wrongly succeeded has no error to read.
        if (!r && c.expected.message.rfind("expected", 0) != 0) {
            EXPECT_EQ(r.error().context.builtin, c.builtin);
        }
    }
}

// Unlike ind2sub there is one result, so expected is a single value.
struct Sub2indFormsCase {
    std::string name;
    std::vector<Value> args;
    Value expected;
};

struct Sub2indFormsCaseRow {
    const char* name;
    const char* args;
    const char* expected;
};

// The result is row + (column - 1) * 2 for sizes [2 3]: rows [1 2] with columns [3 1] give 1 + 4 =
// 5 and 2 + 0 = 2. A scalar subscript is repeated to match the other argument, on either side.
// With an empty subscript there is no position to check, so the 7 beyond three columns raises no
// error. A one-element N-D subscript counts as a scalar.
constexpr Sub2indFormsCaseRow kSub2indForms[] = {
    {"scalar", "[2 3], 2, 3", "6"},
    {"3-D", "[2 3 4], 2, 3, 4", "24"},
    {"one entry", "5, 4", "4"},
    {"rows", "[2 3], [1 2], [3 1]", "[5 2]"},
    {"scalar broadcast", "[2 3], [1; 2], 3", "[5; 6]"},
    {"scalar first", "[2 3], 2, [2; 3]", "[4; 6]"},
    {"true", "[2 3], true, 2", "3"},
    {"empty skips checks", "[2 3], zeros(0, 1), 7", "zeros(0, 1)"},
    {"one ulp above 1", "[2 3], 1.0000000000000002, 1", "1"},
    {"1x1x1 one element", "[2 3], reshape([2], 1, 1, 1), 3", "6"},
};

// Runs the table, then a round trip through both builtins.
TEST(Sub2ind, Forms) {
    std::vector<Sub2indFormsCase> cases;
    for (const Sub2indFormsCaseRow& text_row : kSub2indForms)
        cases.push_back(Sub2indFormsCase{text_row.name, values_of(text_row.args), value_of(text_row.expected)});
    for (const Sub2indFormsCase& c : cases) {
        auto r = call("sub2ind", c.args);
        ASSERT_TRUE(r) << c.name << ": " << r.error().message;
        EXPECT_EQ(*r, c.expected) << c.name << ": got " << r->fmt_debug();
    }
    // sub2ind and ind2sub agree over a whole 3-D array.
    std::vector<double> all(24);
    // Fills in 1 to 24, so every element of a 2-by-3-by-4 array is addressed once.
    for (size_t i = 0; i < all.size(); ++i) all[i] = double(i + 1);
    const Value ind = tensor(all, {2, 3, 4});
    auto subs = call("ind2sub", {row({2, 3, 4}), ind});
    ASSERT_TRUE(subs);
    // sub2ind takes the size vector first and then one subscript array per dimension, in the
    // cell's order.
    std::vector<Value> args{row({2, 3, 4})};
    for (const Value& v : cell_values(*subs)) args.push_back(v);
    // Compares against the tensor itself, so the shape must survive the round trip as well as the
    // numbers.
    EXPECT_EQ(*call("sub2ind", args), ind);
}

// Takes ind2sub through the hook, the host route and a failed upload, then sub2ind through its
// hook and its host route.
TEST(IndexConversion, DevicePaths) {
    ThreadFakeProvider p;
    const GpuTensorHandle ind = p.upload(1, {{4, 5}, {1, 2}}, {1, 2});
    auto on_device = call("ind2sub", {row({2, 3}), Value(ind)});
    ASSERT_TRUE(on_device);
    // The hook is the sole recorded call: nothing was uploaded, so the subscripts were made on the
    // device.
    EXPECT_EQ(p.calls, (std::vector<std::string>{"ind2sub [2, 3] #1"}));
    for (const Value& v : cell_values(*on_device)) EXPECT_TRUE(v.is<GpuTensorHandle>());

    // With the hook unsupported the host computes. The indices came from the device, so both
    // subscript arrays are uploaded, each in the 1-by-2 shape of the input.
    p.ind2sub_supported = false;
    p.calls.clear();
    auto uploaded = call("ind2sub", {row({2, 3}), Value(ind)});
    ASSERT_TRUE(uploaded);
    EXPECT_EQ(p.calls, (std::vector<std::string>{"upload [1, 2]", "upload [1, 2]"}));
    // Makes one upload fail. The first subscript array then stays on the host while the second
    // still reaches the device, and the call as a whole succeeds.
    p.fail_on["upload"] = 1;
    auto partly = call("ind2sub", {row({2, 3}), Value(ind)});
    ASSERT_TRUE(partly);
    // For indices 4 and 5 with two rows, 3 % 2 + 1 = 2 and 4 % 2 + 1 = 1, hence [2 1].
    EXPECT_EQ(cell_values(*partly)[0], row({2, 1}));
    EXPECT_TRUE(cell_values(*partly)[1].is<GpuTensorHandle>());

    p.calls.clear();
    // Placing buffers with an explicit id leaves no record, which is why the list below holds
    // sub2ind alone.
    const GpuTensorHandle rows = p.upload(2, {{1, 2, 1}, {3, 1}}, {3, 1});
    const GpuTensorHandle one = p.upload(3, {{2}, {1, 1}}, {1, 1});
    auto linear = call("sub2ind", {row({2, 3}), Value(rows), Value(one)});
    ASSERT_TRUE(linear && linear->is<GpuTensorHandle>());
    EXPECT_EQ(p.calls, (std::vector<std::string>{"sub2ind [2, 3] #2 #3 0,1 3"}));
    // Rows 1, 2, 1 with the scalar column 2 give 1 + 2 = 3, 2 + 2 = 4 and 3 again.
    EXPECT_EQ(p.buffers.at(linear->as<GpuTensorHandle>().buffer_id).data, (std::vector<double>{3, 4, 3}));

    p.calls.clear();
    // A size of 2^32 keeps the hook from being used. The result still ends on the device, as the
    // last call is an upload in the shape of the row subscripts.
    auto host_route = call("sub2ind", {row({2, 4294967296}), Value(rows), Value(one)});
    ASSERT_TRUE(host_route);
    EXPECT_EQ(p.calls.back(), "upload [3, 1]");
}

// Checks the types inferred from argument types and tokens alone, without running the builtins.
TEST(IndexConversion, Resolvers) {
    using marvex_builtins::ArgToken;
    using marvex_builtins::Dims;
    // Calls the resolver of the first builtin registered under the name. Leaving out the tokens
    // stands for a call whose argument values are not known.
    const auto resolve = [](std::string_view name, std::vector<Type> args, std::vector<ArgToken> tokens = {}) {
        return marvex_builtins::find_builtins(name)[0]->type_resolver(args, {tokens});
    };
    const ArgToken sz = ArgToken::list({ArgToken::number(2), ArgToken::number(3), ArgToken::number(4)});
    // The tensor type carries no dimensions, so the length 3 can come just from the size tokens.
    EXPECT_EQ(resolve("ind2sub", {Type::Tensor{}, Type::Num{}}, {sz, ArgToken::other()}),
              Type(Type::Cell{.length = 3, .element = marvex_builtins::Box<Type>(Type::Tensor{})}));
    // Without tokens the length comes from the type: a 1-by-2 size vector has two elements.
    EXPECT_EQ(resolve("ind2sub", {Type::Tensor{Dims{1, 2}}, Type::Num{}}),
              Type(Type::Cell{.length = 2, .element = marvex_builtins::Box<Type>(Type::Tensor{})}));
    EXPECT_EQ(resolve("ind2sub", {}), Type(Type::Any{}));
    EXPECT_EQ(resolve("sub2ind", {Type::Tensor{}, Type::Num{}, Type::Num{}}), Type(Type::Num{}));
    // One subscript with known dimensions gives the result its shape; the scalar beside it does
    // not change that.
    EXPECT_EQ(resolve("sub2ind", {Type::Tensor{}, Type::Tensor{Dims{3, 1}}, Type::Num{}}),
              Type(Type::Tensor{Dims{3, 1}}));
    // Two sizes but three subscripts do not fit together, so the resolver gives up with Any and
    // raises no error.
    EXPECT_EQ(resolve("sub2ind", {Type::Tensor{}, Type::Num{}, Type::Num{}, Type::Num{}},
                      {ArgToken::list({ArgToken::number(2), ArgToken::number(3)})}),
              Type(Type::Any{}));
    // The number of hits depends on the data, so find promises a single column with an unknown
    // number of rows.
    EXPECT_EQ(resolve("find", {Type::Num{}}), Type(Type::Tensor{Dims{std::nullopt, 1}}));
}

}  // namespace
}  // namespace marvex_runtime::testing::shape
