// unique called by name: the examples of every domain and mode, options, output packing, errors
// and the device path.
#include <gtest/gtest.h>

#include "marvex/marvex-runtime/builtins/array/sorting_sets/sorting_test_support.hpp"
#include "marvex/marvex-runtime/builtins/common/test_accel_provider.hpp"

namespace marvex_runtime::testing::sorting {
namespace {

// Checks the unique builtin by calling it by name through the runtime and comparing whole results
// with expected values. The value cases start as rows of source text, are parsed into this parsed
// form, and then run with three outputs requested, so values and both index vectors are compared
// at once. Separate tests fix how outputs are packed for a requested count and which message and
// identifier a refused call returns. The device tests put a fake provider in front of the same
// call and use the host result as the reference.
struct UniqueCase {
    std::string name;
    Value a;
    std::vector<Value> options;
    Value c, ia, ic;
};

// The literal form of a case. It holds nothing but pointers to text, which lets the table be
// constexpr; ResultsByTable parses the fields into a UniqueCase at run time. The options text is
// one comma-separated argument list, so a single field can carry several words.
struct UniqueCaseRow {
    const char* name;
    const char* a;
    const char* options;
    const char* c;
    const char* ia;
    const char* ic;
};

// Builds the argument list in the order the builtin reads it, the input array first and the option
// words after it in their given order. The options are copied, so the case keeps its own and can
// still be used afterwards.
std::vector<Value> with_options(Value a, const std::vector<Value>& options) {
    std::vector<Value> args{std::move(a)};
    args.insert(args.end(), options.begin(), options.end());
    return args;
}

// In each row c holds the distinct values, ia the one-based position in the input of the
// occurrence kept for each of them, and ic the position in c of every input element. For [3 1 2 1]
// the sorted values are 1, 2, 3; 1 is first seen at 2, 2 at 3 and 3 at 1, so ia is [2; 3; 1], and
// reading the input through c gives ic = [3; 1; 2; 1]. With "last" the kept 1 is at 4, which
// changes ia but not ic. With "rows" the positions count rows, not elements.
constexpr UniqueCaseRow kResultsByTable[] = {
    {"real row", "[3 1 2 1]", "", "[1; 2; 3]", "[2; 3; 1]", "[3; 1; 2; 1]"},
    {"real last", "[3 1 2 1]", R"("last")", "[1; 2; 3]", "[4; 3; 1]", "[3; 1; 2; 1]"},
    {"real stable", "[3 1 2 1]", "'Stable'", "[3; 1; 2]", "[1; 2; 3]", "[1; 2; 3; 2]"},
    {"nan one group", "[NaN 1 NaN]", "", "[1; NaN]", "[2; 1]", "[2; 1; 2]"},
    {"nan last", "[NaN 1 NaN]", R"("last")", "[1; NaN]", "[2; 3]", "[2; 1; 2]"},
    {"signed zeros keep the first", "[-0 0]", "", "-0", "1", "[1; 1]"},
    {"zeros positive first", "[0 -0]", R"("last")", "0", "2", "[1; 1]"},
    {"matrix column-major", "[4 2; 2 4]", "", "[2; 4]", "[2; 1]", "[2; 1; 1; 2]"},
    {"three dimensions", "reshape([2 1 2 3 1 1 3 2], 2, 2, 2)", "", "[1; 2; 3]", "[2; 1; 4]",
     "[2; 1; 2; 3; 1; 1; 3; 2]"},
    {"rows", "[1 2; 1 2; 0 5]", R"("rows")", "[0 5; 1 2]", "[3; 1]", "[2; 2; 1]"},
    {"rows stable", "[1 2; 1 2; 0 5]", R"("rows", "stable")", "[1 2; 0 5]", "[1; 3]", "[1; 1; 2]"},
    {"rows with nan", "[NaN 1; NaN 1; 2 NaN]", R"("rows")", "[2 NaN; NaN 1]", "[3; 1]", "[2; 2; 1]"},
    {"rows of a 0x3", "zeros(0, 3)", R"("rows")", "zeros(0, 3)", "zeros(0, 1)", "zeros(0, 1)"},
    // R rows of no columns are one group (the char path's rule).
    {"rows of a 3x0", "zeros(3, 0)", R"("rows")", "zeros(1, 0)", "1", "[1; 1; 1]"},
    {"rows of a 3x0, last", "zeros(3, 0)", R"("rows", "last")", "zeros(1, 0)", "3", "[1; 1; 1]"},
    {"row vector with rows", "[5 6]", R"("rows")", "[5 6]", "1", "1"},
    {"empty 0x0", "[]", "", "zeros(0, 1)", "zeros(0, 1)", "zeros(0, 1)"},
    {"scalar", "7", "", "7", "1", "1"},
    {"logical", "[true false true]", "", "[0; 1]", "[2; 1]", "[2; 1; 2]"},
    {"int8", "int8(-4)", "", "-4", "1", "1"},
    {"beyond 2^53", "[9007199254740992.0 9007199254740992.0]", "", "9007199254740992.0", "1", "[1; 1]"},
    {"complex scalar", "3+4i", "", "3+4i", "1", "1"},
    {"complex equal magnitudes", "[1+1i 1-1i -1+1i 1+1i]", "", "[-1+1i; 1-1i; 1+1i]", "[3; 2; 1]", "[3; 2; 1; 3]"},
    {"complex last", "[1+1i 1-1i -1+1i 1+1i]", R"("last")", "[-1+1i; 1-1i; 1+1i]", "[3; 2; 4]", "[3; 2; 1; 3]"},
    {"complex stable", "[1+1i 1-1i -1+1i 1+1i]", R"("stable")", "[1+1i; 1-1i; -1+1i]", "[1; 2; 3]", "[1; 2; 3; 1]"},
    {"complex missing last", "[complex(NaN, 1) complex(NaN, 1) 2+0i]", "", "[2+0i; complex(NaN, 1)]", "[3; 1]",
     "[2; 2; 1]"},
    {"complex missing groups keep appearance", "[complex(NaN, 2) 5+0i complex(NaN, 1)]", "",
     "[5+0i; complex(NaN, 2); complex(NaN, 1)]", "[2; 1; 3]", "[2; 1; 3]"},
    {"complex signed zeros", "[-0+0i 0+0i]", R"("last")", "-0+0i", "2", "[1; 1]"},
    {"complex stays complex", "[3+0i 1+0i 3+0i]", "", "[1+0i; 3+0i]", "[2; 1]", "[2; 1; 2]"},
    {"complex rows", "[1+1i 2+0i; 1+1i 2+0i; 0+0i 5+0i]", R"("rows")", "[0+0i 5+0i; 1+1i 2+0i]", "[3; 1]", "[2; 2; 1]"},
    {"complex rows of one element", "[4+1i; 4+1i]", R"("rows")", "4+1i", "1", "[1; 1]"},
    {"complex rows of a 3x0", "complex(zeros(3, 0))", R"("rows")", "complex(zeros(1, 0))", "1", "[1; 1; 1]"},
    {"complex empty", "complex(zeros(0, 0))", "", "complex(zeros(0, 1))", "zeros(0, 1)", "zeros(0, 1)"},
    {"string scalar", R"("x")", "", R"(["x"])", "1", "1"},
    {"strings", R"(["b" "a" "b" "A"])", "", R"(["A"; "a"; "b"])", "[4; 2; 1]", "[3; 2; 3; 1]"},
    {"strings last", R"(["b" "a" "b" "A"])", R"("last")", R"(["A"; "a"; "b"])", "[4; 2; 3]", "[3; 2; 3; 1]"},
    {"strings stable", R"(["b" "a" "b" "A"])", R"("stable")", R"(["b"; "a"; "A"])", "[1; 2; 4]", "[1; 2; 1; 3]"},
    {"strings prefix", R"(["abc" "ab" "" "ab"])", "", R"([""; "ab"; "abc"])", "[3; 2; 1]", "[3; 2; 1; 2]"},
    {"strings beyond ascii", R"(["é" "z" "é"])", "", R"(["é"; "z"; "é"])", "[3; 2; 1]", "[3; 2; 1]"},
    {"string rows", R"(["a" "b"; "a" "b"; "a" "c"])", R"("rows", "last")", R"(["a" "b"; "a" "c"])", "[2; 3]",
     "[1; 1; 2]"},
    {"string rows first column decides", R"(["b" "a"; "a" "z"])", R"("rows")", R"(["a" "z"; "b" "a"])", "[2; 1]",
     "[2; 1]"},
    {"string rows of a 3x0", "strings(3, 0)", R"("rows", "last")", "strings(1, 0)", "3", "[1; 1; 1]"},
    {"string rows of a 0x2", "strings(0, 2)", R"("rows")", "strings(0, 2)", "zeros(0, 1)", "zeros(0, 1)"},
    {"chars", "'hello'", "", "['e'; 'h'; 'l'; 'o']", "[2; 1; 3; 5]", "[2; 1; 3; 3; 4]"},
    {"chars last", "'hello'", R"("last")", "['e'; 'h'; 'l'; 'o']", "[2; 1; 4; 5]", "[2; 1; 3; 3; 4]"},
    {"char matrix column-major", "['ba'; 'ab']", "", "['a'; 'b']", "[2; 1]", "[2; 1; 1; 2]"},
    {"char rows", "['ab'; 'cd'; 'ab']", R"("rows")", "['ab'; 'cd']", "[1; 2]", "[1; 2; 1]"},
    {"char rows of a 3x0", "reshape('', 3, 0)", R"("rows")", "reshape('', 1, 0)", "1", "[1; 1; 1]"},
    {"empty chars", "reshape('', 0, 0)", "", "reshape('', 0, 0)", "zeros(0, 1)", "zeros(0, 1)"},
    {"repeated words", "[2 1]", R"("sorted", "sorted", "rows", "rows", "first")", "[2 1]", "1", "1"},
};

TEST(Unique, ResultsByTable) {
    // All texts are parsed before the first call to unique, so the loop below works on finished
    // values alone.
    std::vector<UniqueCase> cases;
    for (const UniqueCaseRow& text_row : kResultsByTable)
        cases.push_back(UniqueCase{text_row.name, value_of(text_row.a), values_of(text_row.options),
                                   value_of(text_row.c), value_of(text_row.ia), value_of(text_row.ic)});
    for (const UniqueCase& c : cases) {
        // Three outputs are requested, so one comparison covers c, ia and ic together; an option
        // that alters just the kept occurrence would not show in c for most inputs.
        auto r = call("unique", with_options(c.a, c.options), 3);
        // A failed call ends the test here, because the next line dereferences the result. A wrong
        // value is merely recorded, and the remaining cases still run.
        ASSERT_TRUE(r) << c.name << ": " << r.error().message;
        EXPECT_TRUE(same(*r, Value(OutputList{{c.c, c.ia, c.ic}}))) << c.name << ": " << r->fmt_debug();
    }
}

TEST(Unique, PacksOutputsByRequestedCount) {
    // Small enough to trace by hand: the distinct values are 1 and 2, first seen at 3 and 1, so c
    // is [1; 2], ia is [3; 1] and ic is [2; 2; 1].
    const Value a = row({2, 2, 1});
    // Without a requested count the call returns the plain value. Any explicit count, even 0 or 1,
    // returns an OutputList, so one output is a list of one and not the bare column.
    auto bare = call("unique", {a});
    ASSERT_TRUE(bare && same(*bare, col({1, 2}))) << shown(bare);
    auto none = call("unique", {a}, 0);
    ASSERT_TRUE(none && same(*none, Value(OutputList{}))) << shown(none);
    auto one = call("unique", {a}, 1);
    ASSERT_TRUE(one && same(*one, Value(OutputList{{col({1, 2})}}))) << shown(one);
    // Asking for more outputs than unique has is not an error. The list stops at c, ia and ic and
    // gains a trailing 0.
    auto four = call("unique", {a}, 4);
    ASSERT_TRUE(four && same(*four, Value(OutputList{{col({1, 2}), col({3, 1}), col({2, 2, 1}), Value(0.0)}})))
        << shown(four);
}

TEST(Unique, RefusesByTable) {
    // Shared by the last four rows of the table, which reach the same refusal through real,
    // complex and string inputs.
    const std::string rows2d = "unique: 'rows' option requires a 2-D matrix input";
    const std::string id2d = "Marvex:unique:RowsRequiresTwoDimensionalInput";
    // An empty cell serves twice, as an option that is not text and as an input of an unsupported
    // type.
    const Value cell = Value(CellArray{});
    // Each row pairs an argument list with the exact message and identifier. Option words are
    // matched whole, so ' stable' with its leading space is unknown, while the legacy word is
    // recognised in capitals. The conflict messages name the words in a fixed order whichever came
    // first. A cell input with 'bogus' reports the option, which shows that options are checked
    // before the input type. A 2x1x1 array is refused for rows too, so a trailing dimension of one
    // still counts.
    const std::vector<std::pair<std::vector<Value>, Failure>> cases = {
        {{}, {"expected at least 1 args, got 0", std::nullopt}},
        {{row({1}), chars(" stable")}, {"unique: unrecognised option ' stable'", "Marvex:unique:UnknownOption"}},
        {{row({1}), Value(1.0)}, {"unique: unrecognised option '1'", "Marvex:unique:UnknownOption"}},
        {{row({1}), str("")}, {"unique: unrecognised option ''", "Marvex:unique:UnknownOption"}},
        {{row({1}), cell}, {"unique: expected string option arguments", "Marvex:unique:InvalidArgument"}},
        {{row({1}), Value(*make_logical_array({1, 0}, {1, 2}))},
         {"unique: expected string option arguments", "Marvex:unique:InvalidArgument"}},
        {{row({1}), strings({"a", "b"})},
         {"unique: expected string option arguments", "Marvex:unique:InvalidArgument"}},
        {{row({1}), str("stable"), str("sorted")},
         {"unique: cannot combine 'sorted' with 'stable'", "Marvex:unique:ConflictingOrderOptions"}},
        {{row({1}), str("last"), str("first")},
         {"unique: cannot combine 'first' with 'last'", "Marvex:unique:ConflictingOccurrenceOptions"}},
        {{row({1}), str("LEGACY")},
         {"unique: the 'legacy' behaviour is not supported", "Marvex:unique:LegacyOptionUnsupported"}},
        {{row({1}), chars("R2012a")},
         {"unique: the 'legacy' behaviour is not supported", "Marvex:unique:LegacyOptionUnsupported"}},
        {{cell, str("bogus")}, {"unique: unrecognised option 'bogus'", "Marvex:unique:UnknownOption"}},
        {{cell},
         {"unique: unsupported input type " + cell.fmt_debug() +
              "; expected numeric, logical, char, string, or complex values",
          "Marvex:unique:UnsupportedInputType"}},
        {{tensor({1, 2, 3, 4, 5, 6, 7, 8}, {2, 2, 2}), str("rows")}, {rows2d, id2d}},
        {{tensor({1, 2}, {2, 1, 1}), str("rows")}, {rows2d, id2d}},
        {{Value(*make_complex_tensor(std::vector<C>(8), {2, 2, 2})), str("rows")}, {rows2d, id2d}},
        {{string_array(std::vector<std::string>(8, "a"), {2, 2, 2}), str("rows")}, {rows2d, id2d}},
    };
    // The message and the identifier are compared as one Failure, so a change to either text
    // breaks the row.
    for (const auto& [args, want] : cases) EXPECT_EQ(failure_of(call("unique", args)), want);
}

TEST(Unique, DeviceArraysAskTheProviderThenFallBackToTheDownload) {
    ThreadFakeProvider p;
    const Shape shape{1, 4};
    const GpuTensorHandle h = p.upload(7, HostTensor{{3, 1, 3, kNaN}, shape}, shape);
    // The host result for the same four values, with a duplicate and a NaN, is the reference for
    // both fallback checks below.
    auto host = call("unique", {row({3, 1, 3, kNaN}), str("stable"), str("last")}, 3);
    ASSERT_TRUE(host);
    // No answer has been set yet, so the provider is asked, supplies nothing, and the result has
    // to come from the downloaded data.
    auto declined = call("unique", {Value(h), str("stable"), str("last")}, 3);
    ASSERT_TRUE(declined && same(*declined, *host)) << shown(declined);
    // The answer is deliberately unlike the true result for [3 1 3 NaN]. A 5 in the output can
    // therefore come from the provider alone, and the host values can come from the download
    // alone.
    p.set_answer = std::vector<HostTensor>{{{5}, {1, 1}}, {{2}, {1, 1}}, {{1, 1, 1, 1}, {4, 1}}};
    // The next request fails although an answer is ready, so this covers a provider error, as
    // distinct from the declined request above. The request after it is served.
    p.fail_on["unique"] = 1;
    auto failed = call("unique", {Value(h), str("stable"), str("last")}, 3);
    ASSERT_TRUE(failed && same(*failed, *host)) << shown(failed);
    // The provider's 1x1 tensors are expected back as plain scalars, 5 and 2, while the 4x1 tensor
    // stays a column.
    auto answered = call("unique", {Value(h), str("rows")}, 3);
    ASSERT_TRUE(answered && same(*answered, Value(OutputList{{Value(5.0), Value(2.0), col({1, 1, 1, 1})}})))
        << shown(answered);
    // The log proves that the provider was asked once for each device call, with the handle and
    // the option words in order, and that the host call did not reach it.
    EXPECT_EQ(p.calls, (std::vector<std::string>{"unique #7 stable last", "unique #7 stable last", "unique #7 rows"}));
}

TEST(Unique, WithoutProviderADeviceArrayFailsAsTheDownloadDoes) {
    // The handle is built by hand and not uploaded, so no provider holds data for it.
    auto r = call("unique", {Value(GpuTensorHandle{{1, 2}, 0, 99})});
    ASSERT_FALSE(r);
    // Searching backwards from position 0 can match at the very start alone, which makes this a
    // prefix test; the rest of the message is left free.
    EXPECT_EQ(r.error().message.rfind("gather: ", 0), 0u) << r.error().message;
}

}  // namespace
}  // namespace marvex_runtime::testing::sorting
