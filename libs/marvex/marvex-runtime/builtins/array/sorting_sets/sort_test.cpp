// sort and argsort called by name: the ordering examples, options, outputs, errors, the device
// download, and a property test against a literal stable insertion sort along every dimension.
#include <gtest/gtest.h>

#include <random>

#include "marvex/marvex-runtime/builtins/array/sorting_sets/ordering.hpp"
#include "marvex/marvex-runtime/builtins/array/sorting_sets/sorting_test_support.hpp"
#include "marvex/marvex-runtime/builtins/common/test_accel_provider.hpp"

namespace marvex_runtime::testing::sorting::sort_test {
namespace {

namespace ord = builtins::array::sorting_sets::ordering;

// Calls sort and argsort by name and compares what comes back with expected values, error texts or
// a reference sort. Table rows are kept as text and turned into Value objects inside the test
// bodies, which then run them in a second loop. The device test scripts a fake provider and checks
// both the results and the log of hook calls. The property test feeds random real and complex
// arrays to check_against_insertion, which recomputes the positions of a slice with
// insertion_order. One random generator is passed through the whole property test, so adding or
// removing a draw changes the data that follows.
struct SortCase {
    std::string name;
    Value a;
    std::vector<Value> options;
    Value b;
    Value i;
};

// Text form of SortCase: plain pointers let the table be constexpr, while the parsing into Value
// objects waits until the test runs. An empty options text stands for no options.
struct SortCaseRow {
    const char* name;
    const char* a;
    const char* options;
    const char* b;
    const char* i;
};

// Column i holds one-based positions into a. In "nan ascend" 1 comes from position 3, 2 from 5 and
// 3 from 1, then the two NaNs follow in input order, 2 and 4. Complex data without a method goes
// by magnitude: 2+0i (2) precedes 1-5i and 1+5i (both about 5.1), and that tie puts the negative
// angle first. Real data under "abs" breaks ties by signed value, so -1 precedes 1.
constexpr SortCaseRow kValuesAndPositionsByTable[] = {
    {"nan ascend", "[3 NaN 1 NaN 2]", "", "[1 2 3 NaN NaN]", "[3 5 1 2 4]"},
    {"nan descend", "[3 NaN 1 NaN 2]", R"("descend")", "[NaN NaN 3 2 1]", "[2 4 1 5 3]"},
    {"ties descend", "[2 1 2]", R"("descend")", "[2 2 1]", "[1 3 2]"},
    {"zeros ascend", "[0 -0]", "", "[0 -0]", "[1 2]"},
    {"zeros descend", "[-0 0]", "'DESCEND'", "[-0 0]", "[1 2]"},
    {"infinities", "[Inf -Inf 0]", "", "[-Inf 0 Inf]", "[2 3 1]"},
    {"magnitude", "[2 -2 1 -1]", R"("ComparisonMethod", "abs")", "[-1 1 -2 2]", "[4 3 2 1]"},
    {"magnitude descend", "[2 -2 1 -1]", R"("descend", "ComparisonMethod", 'magnitude')", "[2 -2 1 -1]", "[1 2 3 4]"},
    {"magnitude infinities", "[Inf -Inf 0]", R"("comparisonmethod", "ABS")", "[0 -Inf Inf]", "[3 2 1]"},
    {"complex", "[1+1i 1-1i -1+1i]", "", "[-1+1i 1-1i 1+1i]", "[3 2 1]"},
    {"complex descend", "[1+1i 1-1i -1+1i]", R"("descend")", "[1+1i 1-1i -1+1i]", "[1 2 3]"},
    {"complex by magnitude", "[2+0i 1+5i 1-5i]", "", "[2+0i 1-5i 1+5i]", "[1 3 2]"},
    {"complex real part", "[2+0i 1+5i 1-5i]", R"("ComparisonMethod", "real")", "[1-5i 1+5i 2+0i]", "[3 2 1]"},
    {"complex missing", "[complex(1, NaN) 2+0i complex(NaN, 0)]", "", "[2+0i complex(1, NaN) complex(NaN, 0)]",
     "[2 1 3]"},
    {"complex missing descend", "[complex(1, NaN) 2+0i complex(NaN, 0)]", R"("descend")",
     "[complex(1, NaN) complex(NaN, 0) 2+0i]", "[1 3 2]"},
    {"columns", "[3 6; 1 5; 2 4]", "", "[1 4; 2 5; 3 6]", "[2 3; 3 2; 1 1]"},
    {"placeholder then dim", "[3 2; 1 0]", "[], 2", "[2 3; 0 1]", "[2 1; 2 1]"},
    {"dim near integer", "[3 2; 1 0]", "2.0000001", "[2 3; 0 1]", "[2 1; 2 1]"},
    {"dim beyond", "[3 2 5; 1 0 4]", "3", "[3 2 5; 1 0 4]", "ones(2, 3)"},
    {"empty", "[]", "", "[]", "[]"},
    {"scalar", "4", "", "4", "1"},
    {"integer scalar", "int8(-3)", "", "-3", "1"},
    {"complex scalar", "1+2i", "", "1+2i", "1"},
    {"logical", "[true false true]", "", "[0 1 1]", "[2 1 3]"},
    {"complex with zero imaginary parts", "[2+0i 1+0i]", "", "[1+0i 2+0i]", "[2 1]"},
    {"later word wins", "[1 3 2]", R"("descend", "ascend")", "[1 2 3]", "[1 3 2]"},
    {"trimmed word", "[1 3 2]", "' Descending '", "[3 2 1]", "[2 3 1]"},
    {"trimmed key keeps trimmed value", "[-3 1]", "' ComparisonMethod', ' abs '", "[1 -3]", "[2 1]"},
};

// Checks a row through three calls: sort with two outputs gives a list of values and positions,
// sort with the default count gives the bare values, and argsort gives the bare positions.
TEST(Sort, ValuesAndPositionsByTable) {
    std::vector<SortCase> cases;
    for (const SortCaseRow& text_row : kValuesAndPositionsByTable)
        cases.push_back(SortCase{text_row.name, value_of(text_row.a), values_of(text_row.options), value_of(text_row.b),
                                 value_of(text_row.i)});
    for (const SortCase& c : cases) {
        auto both = call(
            "sort",
            [&] {
                std::vector<Value> args{c.a};
                args.insert(args.end(), c.options.begin(), c.options.end());
                return args;
            }(),
            2);
        // A fatal assertion, because the next check dereferences the result.
        ASSERT_TRUE(both) << c.name << ": " << both.error().message;
        EXPECT_TRUE(same(*both, Value(OutputList{{c.b, c.i}}))) << c.name << ": " << both->fmt_debug();
        std::vector<Value> args{c.a};
        args.insert(args.end(), c.options.begin(), c.options.end());
        auto alone = call("sort", args);
        EXPECT_TRUE(alone && same(*alone, c.b)) << c.name << ": " << shown(alone);
        // Two outputs are requested, yet the expected result is the positions value itself and not
        // an OutputList.
        auto perm = call("argsort", args, 2);
        EXPECT_TRUE(perm && same(*perm, c.i)) << c.name << ": " << shown(perm);
    }
}

// An explicit count gives an OutputList of that length: none for 0, values for 1, and for 3 the
// values, the positions and a 0.0 as filler. Without a count the result is a bare value, and a
// 0-by-0 input has 0-by-0 positions.
TEST(Sort, OutputCounts) {
    EXPECT_TRUE(same(*call("sort", {row({2, 1})}, 0), Value(OutputList{})));
    EXPECT_TRUE(same(*call("sort", {row({2, 1})}, 1), Value(OutputList{{row({1, 2})}})));
    EXPECT_TRUE(same(*call("sort", {row({2, 1})}, 3), Value(OutputList{{row({1, 2}), row({2, 1}), Value(0.0)}})));
    EXPECT_TRUE(same(*call("argsort", {tensor({}, {0, 0})}), tensor({}, {0, 0})));
}

struct ErrorsByTableErrorCase {
    std::string builtin;
    std::vector<Value> args;
    Failure expected;
};

// Text form of ErrorsByTableErrorCase, split off for the same reason as SortCaseRow; values_of and
// failure_from convert it.
struct ErrorsByTableErrorCaseRow {
    const char* builtin;
    const char* args;
    FailureText expected;
};

// The rows also fix the order of checks: 'ab' with "bogus" reports the bad option and not the
// unsupported input, so options are read first. An empty [] is refused after a dimension, although
// the values table accepts it before one. Rows with no arguments expect a message without an
// identifier.
constexpr ErrorsByTableErrorCaseRow kErrorsByTable[] = {
    {"sort", "", {"expected at least 1 args, got 0"}},
    {"argsort", "", {"expected at least 1 args, got 0"}},
    {"sort", "[1 3; 2 4], 0", {"sort: dimension must be >= 1", "Marvex:sort:InvalidDimension"}},
    {"sort", "[1 3; 2 4], int32(-1)", {"sort: dimension must be >= 1", "Marvex:sort:InvalidDimension"}},
    {"sort", "[1 3; 2 4], 1.5", {"sort: dimension must be an integer", "Marvex:sort:InvalidDimension"}},
    {"argsort", "[1 3; 2 4], NaN", {"sort: dimension must be finite", "Marvex:sort:InvalidDimension"}},
    {"sort", "[1 3; 2 4], 2, []", {"sort: unrecognised argument $([])", "Marvex:sort:InvalidArgument"}},
    {"sort", "[1 3; 2 4], 1, 2", {"sort: unrecognised argument $(2)", "Marvex:sort:InvalidArgument"}},
    {"sort", "[1 3; 2 4], '2'", {"sort: unrecognised argument $('2')", "Marvex:sort:InvalidArgument"}},
    {"sort", R"([1 3; 2 4], "legacy")", {R"(sort: unrecognised argument $("legacy"))", "Marvex:sort:InvalidArgument"}},
    {"sort",
     R"([1 3; 2 4], "ComparisonMethod")",
     {"sort: expected a value for 'ComparisonMethod'", "Marvex:sort:InvalidArgument"}},
    {"sort",
     R"([1 3; 2 4], "ComparisonMethod", 1)",
     {"sort: 'ComparisonMethod' requires a string value", "Marvex:sort:ComparisonMethodRequiresString"}},
    {"sort",
     R"([1 3; 2 4], "ComparisonMethod", "bogus")",
     {"sort: unsupported ComparisonMethod 'bogus'", "Marvex:sort:ComparisonMethodUnknown"}},
    {"sort",
     R"([1 3; 2 4], "ComparisonMethod", " abs")",
     {"sort: unsupported ComparisonMethod ' abs'", "Marvex:sort:ComparisonMethodUnknown"}},
    {"sort",
     R"([1 3; 2 4], "ComparisonMethod", "")",
     {"sort: unsupported ComparisonMethod ''", "Marvex:sort:ComparisonMethodUnknown"}},
    {"argsort",
     R"([1 3; 2 4], "MissingPlacement")",
     {"sort: the 'MissingPlacement' option is not supported yet", "Marvex:sort:MissingPlacementUnsupported"}},
    {"sort",
     R"([1 3; 2 4], "MissingPlacement", "last")",
     {"sort: the 'MissingPlacement' option is not supported yet", "Marvex:sort:MissingPlacementUnsupported"}},
    {"sort",
     "'ab'",
     {"sort: unsupported input type $('ab'); expected numeric or logical values", "Marvex:sort:InvalidArgument"}},
    {"argsort",
     R"(["a"])",
     {R"(sort: unsupported input type $(["a"]); expected numeric or logical values)", "Marvex:sort:InvalidArgument"}},
    {"sort", R"('ab', "bogus")", {R"(sort: unrecognised argument $("bogus"))", "Marvex:sort:InvalidArgument"}},
};

TEST(Sort, ErrorsByTable) {
    const std::optional<std::string> invalid_arg = "Marvex:sort:InvalidArgument";
    const std::optional<std::string> invalid_dim = "Marvex:sort:InvalidDimension";
    std::vector<ErrorsByTableErrorCase> cases;
    for (const ErrorsByTableErrorCaseRow& text_row : kErrorsByTable)
        cases.push_back(
            ErrorsByTableErrorCase{text_row.builtin, values_of(text_row.args), failure_from(text_row.expected)});
    for (const ErrorsByTableErrorCase& c : cases) {
        auto r = call(c.builtin, c.args, 2);
        EXPECT_EQ(failure_of(r), c.expected);
        // Only failures with an identifier are checked for the builtin in their context, which is
        // "sort" for argsort rows too.
        if (!r && c.expected.identifier) {
            EXPECT_EQ(r.error().context.builtin.value_or(""), "sort");
        }
    }
}

TEST(Sort, DeviceArraysAskTheProviderThenFallBackToTheDownload) {
    ThreadFakeProvider p;
    const Shape shape{2, 3};
    const std::vector<double> data{3, 1, kNaN, 2, 0, -1};
    const GpuTensorHandle h = p.upload(7, HostTensor{data, shape}, shape);
    // The same data sorted on the host is the reference for the declined and the failed call.
    auto host = call("sort", {tensor(data, shape), str("descend")}, 2);
    ASSERT_TRUE(host);

    auto declined = call("sort", {Value(h), str("descend")}, 2);  // the fake declines without an answer
    ASSERT_TRUE(declined) << declined.error().message;
    EXPECT_TRUE(same(*declined, *host)) << declined->fmt_debug();
    // The scripted values 9 to 4 do not occur in data, so a result holding them can only have come
    // from the provider.
    p.sorted = SortedHost{{{9, 8, 7, 6, 5, 4}, {2, 3}}, {{1, 2, 1, 2, 1, 2}, {2, 3}}};
    // Makes the next sort_dim call fail even though an answer is ready; the result must still
    // equal the host's. The calls after it receive the scripted answer.
    p.fail_on["sort_dim"] = 1;
    auto failed = call("sort", {Value(h), str("descend")}, 2);
    ASSERT_TRUE(failed && same(*failed, *host)) << shown(failed);

    auto answered = call("argsort", {Value(h), Value(2.0), str("ComparisonMethod"), str("abs")});
    ASSERT_TRUE(answered && same(*answered, tensor({1, 2, 1, 2, 1, 2}, shape))) << shown(answered);
    auto values = call("sort", {Value(h)});
    ASSERT_TRUE(values && same(*values, tensor({9, 8, 7, 6, 5, 4}, shape))) << shown(values);
    // Nothing to sort along the third dimension: the download, no hook call.
    auto trivial = call("argsort", {Value(h), Value(3.0)});
    // Along a dimension of length one an element is its own slice, so its position is 1.
    ASSERT_TRUE(trivial && same(*trivial, tensor({1, 1, 1, 1, 1, 1}, shape))) << shown(trivial);

    // A log entry holds the handle, the zero-based dimension, the direction and the method number.
    // The argsort call with dimension 2 and "abs" therefore shows up as "1 ascend 2".
    EXPECT_EQ(p.calls, (std::vector<std::string>{"sort_dim #7 0 descend 0", "sort_dim #7 0 descend 0",
                                                 "sort_dim #7 1 ascend 2", "sort_dim #7 0 ascend 0"}));
}

// A literal stable insertion sort of positions under the ordering rules.
template <class T>
std::vector<size_t> insertion_order(const std::vector<T>& xs, ord::Method m, bool descending) {
    std::vector<size_t> order;
    for (size_t j = 0; j < xs.size(); ++j) {
        // Starts behind the last placed position and moves left only while the new element is
        // strictly less, so equal elements stop it and ties stay in input order. For [2 1 2]
        // descending, the order grows from [0] to [0 1]; the last 2 passes the 1, stops at the
        // first 2 and gives [0 2 1], which is the table's [1 3 2] when counted from one.
        size_t k = order.size();
        while (k > 0 && ord::compare_elements(xs[j], xs[order[k - 1]], m, descending) == ord::Outcome::Less) --k;
        order.insert(order.begin() + static_cast<long>(k), j);
    }
    return order;
}

// Compares argsort with insertion_order for both directions along the dimensions of shape. The
// caller must pass the same elements twice, raw in data and wrapped in input, because the expected
// positions come from data alone.
template <class T>
void check_against_insertion(const std::vector<T>& data, const Shape& shape, const Value& input, std::mt19937& rng) {
    // An index into this list is also cast to ord::Method, so the words must stay in the order of
    // the enumerators.
    const char* methods[] = {"auto", "real", "abs"};
    for (size_t d = 0; d < shape.size(); ++d) {
        for (bool descending : {false, true}) {
            const size_t mi = rng() % 3;
            const ord::Method m = static_cast<ord::Method>(mi);
            auto r = call("argsort", {input, Value(static_cast<double>(d + 1)), str(descending ? "descend" : "ascend"),
                                      str("ComparisonMethod"), str(methods[mi])});
            ASSERT_TRUE(r) << r.error().message;
            // An array with a single element gives its position as a plain number, which is
            // wrapped here so that the indexing below works for both forms.
            const std::vector<double> got =
                r->is<double>() ? std::vector<double>{r->as<double>()} : r->as<Tensor>().data.vec();
            // Elements lie with the first dimension running fastest: inner is the stride along
            // dimension d and outer counts the blocks behind it. For shape {2, 3, 4} and d = 1,
            // inner is 2, n is 3 and outer is 4; with p = 1, o = 2 and j = 1 the index is 1 + 2 *
            // (3 * 2 + 1) = 15.
            uint64_t inner = 1, outer = 1;
            for (size_t i = 0; i < d; ++i) inner *= shape[i];
            for (size_t i = d + 1; i < shape.size(); ++i) outer *= shape[i];
            const uint64_t n = shape[d];
            for (uint64_t o = 0; o < outer; ++o) {
                for (uint64_t p = 0; p < inner; ++p) {
                    std::vector<T> slice;
                    for (uint64_t j = 0; j < n; ++j) slice.push_back(data[p + inner * (n * o + j)]);
                    const std::vector<size_t> want = insertion_order(slice, m, descending);
                    // The reference counts from zero and argsort from one, hence the added 1.
                    for (uint64_t t = 0; t < n; ++t)
                        ASSERT_EQ(got[p + inner * (n * o + t)], static_cast<double>(want[t] + 1))
                            << "dim " << d + 1 << " descending " << descending << " method " << methods[mi];
                }
            }
        }
    }
}

TEST(Sort, MatchesStableInsertionSortAlongEveryDimension) {
    // A fixed seed repeats the same arrays on each run, so a failing case can be reproduced.
    std::mt19937 rng(38);
    // Few distinct values make ties frequent, and both zeros, both infinities and NaN of either
    // sign take part.
    const double pool[] = {kNaN, -kNaN, 0.0, -0.0, kInf, -kInf, 1, -1, 2, -2, 3, 0.5};
    // Several entries share a magnitude and differ in angle, such as 3+4i and -5, both 5, so the
    // tie rules are exercised. NaN appears in the real or in the imaginary part alone.
    const C cpool[] = {{1, 1},    {1, -1}, {-1, 1}, {-1, -1},  {kNaN, 0}, {0, kNaN}, {0, 0},
                       {-0.0, 0}, {2, 0},  {0, 2},  {kInf, 1}, {3, 4},    {-5, 0}};
    for (int round = 0; round < 30; ++round) {
        Shape shape;
        // One to four dimensions of length one to five, so at most 625 elements; lengths of one
        // cover slices with nothing to sort.
        const size_t dims = 1 + rng() % 4;
        uint64_t count = 1;
        for (size_t i = 0; i < dims; ++i) {
            shape.push_back(1 + rng() % 5);
            count *= shape.back();
        }
        std::vector<double> real(count);
        for (double& x : real) x = pool[rng() % std::size(pool)];
        check_against_insertion(real, shape, tensor(real, shape), rng);
        std::vector<C> cplx(count);
        for (C& z : cplx) z = cpool[rng() % std::size(cpool)];
        check_against_insertion(cplx, shape, Value(*make_complex_tensor(cplx, shape)), rng);
    }
    // Long slices, many ties and both zeros.
    for (const Shape& shape : {Shape{300, 2}, Shape{3, 257}, Shape{2, 100, 2}}) {
        std::vector<double> real(shape[0] * shape[1] * (shape.size() > 2 ? shape[2] : 1));
        // About a quarter of the draws come from the pool; the others are multiples of 0.25 from
        // -5 to 5, just 41 values, so long slices repeat many of them. The cast to int comes
        // before the subtraction because the unsigned remainder would wrap below 20.
        for (double& x : real) x = rng() % 4 == 0 ? pool[rng() % std::size(pool)] : double(int(rng() % 41) - 20) / 4;
        check_against_insertion(real, shape, tensor(real, shape), rng);
    }
}

}  // namespace
}  // namespace marvex_runtime::testing::sorting::sort_test
