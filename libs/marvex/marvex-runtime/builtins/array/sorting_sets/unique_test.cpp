// unique called by name: the examples of every domain and mode, options, output packing, errors
// and the device path.
#include <gtest/gtest.h>

#include "marvex/marvex-runtime/builtins/array/sorting_sets/sorting_test_support.hpp"
#include "marvex/marvex-runtime/builtins/common/test_accel_provider.hpp"

namespace marvex_runtime::testing::sorting {
namespace {

struct UniqueCase {
    std::string name;
    Value a;
    std::vector<Value> options;
    Value c, ia, ic;
};

std::vector<Value> with_options(Value a, const std::vector<Value>& options) {
    std::vector<Value> args{std::move(a)};
    args.insert(args.end(), options.begin(), options.end());
    return args;
}

Value empty_col() {
    return tensor({}, {0, 1});
}
Value char_col(std::u32string s) {
    return Value(*make_char_array(std::vector<char32_t>(s.begin(), s.end()), s.size(), 1));
}
Value string_col(std::vector<std::string> s) {
    const uint64_t n = s.size();
    return string_array(std::move(s), {n, 1});
}

TEST(Unique, ResultsByTable) {
    const Value rows3 = tensor({1, 1, 0, 2, 2, 5}, {3, 2});
    const std::vector<UniqueCase> cases = {
        {"real row", row({3, 1, 2, 1}), {}, col({1, 2, 3}), col({2, 3, 1}), col({3, 1, 2, 1})},
        {"real last", row({3, 1, 2, 1}), {str("last")}, col({1, 2, 3}), col({4, 3, 1}), col({3, 1, 2, 1})},
        {"real stable", row({3, 1, 2, 1}), {chars("Stable")}, col({3, 1, 2}), col({1, 2, 3}), col({1, 2, 3, 2})},
        {"nan one group", row({kNaN, 1, -kNaN}), {}, col({1, kNaN}), col({2, 1}), col({2, 1, 2})},
        {"nan last", row({kNaN, 1, kNaN}), {str("last")}, col({1, kNaN}), col({2, 3}), col({2, 1, 2})},
        {"signed zeros keep the first", row({-0.0, 0}), {}, Value(-0.0), Value(1.0), col({1, 1})},
        {"zeros positive first", row({0, -0.0}), {str("last")}, Value(0.0), Value(2.0), col({1, 1})},
        {"matrix column-major", tensor({4, 2, 2, 4}, {2, 2}), {}, col({2, 4}), col({2, 1}), col({2, 1, 1, 2})},
        {"three dimensions",
         tensor({2, 1, 2, 3, 1, 1, 3, 2}, {2, 2, 2}),
         {},
         col({1, 2, 3}),
         col({2, 1, 4}),
         col({2, 1, 2, 3, 1, 1, 3, 2})},
        {"rows", rows3, {str("rows")}, tensor({0, 1, 5, 2}, {2, 2}), col({3, 1}), col({2, 2, 1})},
        {"rows stable", rows3, {str("rows"), str("stable")}, tensor({1, 0, 2, 5}, {2, 2}), col({1, 3}), col({1, 1, 2})},
        {"rows with nan",
         tensor({kNaN, kNaN, 2, 1, 1, kNaN}, {3, 2}),
         {str("rows")},
         tensor({2, kNaN, kNaN, 1}, {2, 2}),
         col({3, 1}),
         col({2, 2, 1})},
        {"rows of a 0x3", tensor({}, {0, 3}), {str("rows")}, tensor({}, {0, 3}), empty_col(), empty_col()},
        // R rows of no columns are one group (the char path's rule).
        {"rows of a 3x0", tensor({}, {3, 0}), {str("rows")}, tensor({}, {1, 0}), Value(1.0), col({1, 1, 1})},
        {"rows of a 3x0, last",
         tensor({}, {3, 0}),
         {str("rows"), str("last")},
         tensor({}, {1, 0}),
         Value(3.0),
         col({1, 1, 1})},
        {"row vector with rows", row({5, 6}), {str("rows")}, row({5, 6}), Value(1.0), Value(1.0)},
        {"empty 0x0", tensor({}, {0, 0}), {}, empty_col(), empty_col(), empty_col()},
        {"scalar", Value(7.0), {}, Value(7.0), Value(1.0), Value(1.0)},
        {"logical", Value(*make_logical_array({1, 0, 1}, {1, 3})), {}, col({0, 1}), col({2, 1}), col({2, 1, 2})},
        {"int8", Value(IntValue::i8(-4)), {}, Value(-4.0), Value(1.0), Value(1.0)},
        {"beyond 2^53",
         Value(*make_tensor({9007199254740993.0, 9007199254740992.0}, {1, 2})),
         {},
         Value(9007199254740992.0),
         Value(1.0),
         col({1, 1})},
        {"complex scalar", Value(C(3, 4)), {}, Value(C(3, 4)), Value(1.0), Value(1.0)},
        {"complex equal magnitudes",
         crow({{1, 1}, {1, -1}, {-1, 1}, {1, 1}}),
         {},
         ccol({{-1, 1}, {1, -1}, {1, 1}}),
         col({3, 2, 1}),
         col({3, 2, 1, 3})},
        {"complex last",
         crow({{1, 1}, {1, -1}, {-1, 1}, {1, 1}}),
         {str("last")},
         ccol({{-1, 1}, {1, -1}, {1, 1}}),
         col({3, 2, 4}),
         col({3, 2, 1, 3})},
        {"complex stable",
         crow({{1, 1}, {1, -1}, {-1, 1}, {1, 1}}),
         {str("stable")},
         ccol({{1, 1}, {1, -1}, {-1, 1}}),
         col({1, 2, 3}),
         col({1, 2, 3, 1})},
        {"complex missing last",
         crow({{kNaN, 1}, {kNaN, 1}, {2, 0}}),
         {},
         ccol({{2, 0}, {kNaN, 1}}),
         col({3, 1}),
         col({2, 2, 1})},
        {"complex missing groups keep appearance",
         crow({{kNaN, 2}, {5, 0}, {kNaN, 1}}),
         {},
         ccol({{5, 0}, {kNaN, 2}, {kNaN, 1}}),
         col({2, 1, 3}),
         col({2, 1, 3})},
        {"complex signed zeros", crow({{-0.0, 0}, {0, 0}}), {str("last")}, Value(C(-0.0, 0)), Value(2.0), col({1, 1})},
        {"complex stays complex",
         crow({{3, 0}, {1, 0}, {3, 0}}),
         {},
         ccol({{1, 0}, {3, 0}}),
         col({2, 1}),
         col({2, 1, 2})},
        {"complex rows",
         Value(*make_complex_tensor({{1, 1}, {1, 1}, {0, 0}, {2, 0}, {2, 0}, {5, 0}}, {3, 2})),
         {str("rows")},
         Value(*make_complex_tensor({{0, 0}, {1, 1}, {5, 0}, {2, 0}}, {2, 2})),
         col({3, 1}),
         col({2, 2, 1})},
        {"complex rows of one element", ccol({{4, 1}, {4, 1}}), {str("rows")}, Value(C(4, 1)), Value(1.0), col({1, 1})},
        {"complex rows of a 3x0",
         Value(*make_complex_tensor({}, {3, 0})),
         {str("rows")},
         Value(*make_complex_tensor({}, {1, 0})),
         Value(1.0),
         col({1, 1, 1})},
        {"complex empty",
         Value(*make_complex_tensor({}, {0, 0})),
         {},
         Value(*make_complex_tensor({}, {0, 1})),
         empty_col(),
         empty_col()},
        {"string scalar", str("x"), {}, string_array({"x"}, {1, 1}), Value(1.0), Value(1.0)},
        {"strings", strings({"b", "a", "b", "A"}), {}, string_col({"A", "a", "b"}), col({4, 2, 1}), col({3, 2, 3, 1})},
        {"strings last",
         strings({"b", "a", "b", "A"}),
         {str("last")},
         string_col({"A", "a", "b"}),
         col({4, 2, 3}),
         col({3, 2, 3, 1})},
        {"strings stable",
         strings({"b", "a", "b", "A"}),
         {str("stable")},
         string_col({"b", "a", "A"}),
         col({1, 2, 4}),
         col({1, 2, 1, 3})},
        {"strings prefix",
         strings({"abc", "ab", "", "ab"}),
         {},
         string_col({"", "ab", "abc"}),
         col({3, 2, 1}),
         col({3, 2, 1, 2})},
        {"strings beyond ascii",
         strings({"\xc3\xa9", "z", "e\xcc\x81"}),
         {},
         string_col({"e\xcc\x81", "z", "\xc3\xa9"}),
         col({3, 2, 1}),
         col({3, 2, 1})},
        {"string rows",
         string_array({"a", "a", "a", "b", "b", "c"}, {3, 2}),
         {str("rows"), str("last")},
         string_array({"a", "a", "b", "c"}, {2, 2}),
         col({2, 3}),
         col({1, 1, 2})},
        {"string rows first column decides",
         string_array({"b", "a", "a", "z"}, {2, 2}),
         {str("rows")},
         string_array({"a", "b", "z", "a"}, {2, 2}),
         col({2, 1}),
         col({2, 1})},
        {"string rows of a 3x0",
         string_array({}, {3, 0}),
         {str("rows"), str("last")},
         string_array({}, {1, 0}),
         Value(3.0),
         col({1, 1, 1})},
        {"string rows of a 0x2",
         string_array({}, {0, 2}),
         {str("rows")},
         string_array({}, {0, 2}),
         empty_col(),
         empty_col()},
        {"chars", chars("hello"), {}, char_col(U"ehlo"), col({2, 1, 3, 5}), col({2, 1, 3, 3, 4})},
        {"chars last", chars("hello"), {str("last")}, char_col(U"ehlo"), col({2, 1, 4, 5}), col({2, 1, 3, 3, 4})},
        {"char matrix column-major", char_matrix({"ba", "ab"}), {}, char_col(U"ab"), col({2, 1}), col({2, 1, 1, 2})},
        {"char rows",
         char_matrix({"ab", "cd", "ab"}),
         {str("rows")},
         char_matrix({"ab", "cd"}),
         col({1, 2}),
         col({1, 2, 1})},
        {"char rows of a 3x0",
         Value(*make_char_array({}, 3, 0)),
         {str("rows")},
         Value(*make_char_array({}, 1, 0)),
         Value(1.0),
         col({1, 1, 1})},
        {"empty chars",
         Value(*make_char_array({}, 0, 0)),
         {},
         Value(*make_char_array({}, 0, 0)),
         empty_col(),
         empty_col()},
        {"repeated words",
         row({2, 1}),
         {str("sorted"), str("sorted"), str("rows"), str("rows"), str("first")},
         row({2, 1}),
         Value(1.0),
         Value(1.0)},
    };
    for (const UniqueCase& c : cases) {
        auto r = call("unique", with_options(c.a, c.options), 3);
        ASSERT_TRUE(r) << c.name << ": " << r.error().message;
        EXPECT_TRUE(same(*r, Value(OutputList{{c.c, c.ia, c.ic}}))) << c.name << ": " << r->fmt_debug();
    }
}

TEST(Unique, PacksOutputsByRequestedCount) {
    const Value a = row({2, 2, 1});
    auto bare = call("unique", {a});
    ASSERT_TRUE(bare && same(*bare, col({1, 2}))) << shown(bare);
    auto none = call("unique", {a}, 0);
    ASSERT_TRUE(none && same(*none, Value(OutputList{}))) << shown(none);
    auto one = call("unique", {a}, 1);
    ASSERT_TRUE(one && same(*one, Value(OutputList{{col({1, 2})}}))) << shown(one);
    auto four = call("unique", {a}, 4);
    ASSERT_TRUE(four && same(*four, Value(OutputList{{col({1, 2}), col({3, 1}), col({2, 2, 1}), Value(0.0)}})))
        << shown(four);
}

TEST(Unique, RefusesByTable) {
    const std::string rows2d = "unique: 'rows' option requires a 2-D matrix input";
    const std::string id2d = "Marvex:unique:RowsRequiresTwoDimensionalInput";
    const Value cell = Value(CellArray{});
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
    for (const auto& [args, want] : cases) EXPECT_EQ(failure_of(call("unique", args)), want);
}

TEST(Unique, DeviceArraysAskTheProviderThenFallBackToTheDownload) {
    ThreadFakeProvider p;
    const Shape shape{1, 4};
    const GpuTensorHandle h = p.upload(7, HostTensor{{3, 1, 3, kNaN}, shape}, shape);
    auto host = call("unique", {row({3, 1, 3, kNaN}), str("stable"), str("last")}, 3);
    ASSERT_TRUE(host);
    auto declined = call("unique", {Value(h), str("stable"), str("last")}, 3);
    ASSERT_TRUE(declined && same(*declined, *host)) << shown(declined);
    p.set_answer = std::vector<HostTensor>{{{5}, {1, 1}}, {{2}, {1, 1}}, {{1, 1, 1, 1}, {4, 1}}};
    p.fail_on["unique"] = 1;
    auto failed = call("unique", {Value(h), str("stable"), str("last")}, 3);
    ASSERT_TRUE(failed && same(*failed, *host)) << shown(failed);
    auto answered = call("unique", {Value(h), str("rows")}, 3);
    ASSERT_TRUE(answered && same(*answered, Value(OutputList{{Value(5.0), Value(2.0), col({1, 1, 1, 1})}})))
        << shown(answered);
    EXPECT_EQ(p.calls, (std::vector<std::string>{"unique #7 stable last", "unique #7 stable last", "unique #7 rows"}));
}

TEST(Unique, WithoutProviderADeviceArrayFailsAsTheDownloadDoes) {
    auto r = call("unique", {Value(GpuTensorHandle{{1, 2}, 0, 99})});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message.rfind("gather: ", 0), 0u) << r.error().message;
}

}  // namespace
}  // namespace marvex_runtime::testing::sorting
