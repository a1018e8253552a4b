// sort and argsort called by name: the ordering examples, options, outputs, errors, the device
// download, and a property test against a literal stable insertion sort along every dimension.
#include <gtest/gtest.h>

#include <random>

#include "marvex/marvex-runtime/builtins/array/sorting_sets/ordering.hpp"
#include "marvex/marvex-runtime/builtins/array/sorting_sets/sorting_test_support.hpp"
#include "marvex/marvex-runtime/builtins/common/test_accel_provider.hpp"

namespace marvex_runtime::testing::sorting {
namespace {

namespace ord = builtins::array::sorting_sets::ordering;

struct SortCase {
    std::string name;
    Value a;
    std::vector<Value> options;
    Value b;
    Value i;
};

TEST(Sort, ValuesAndPositionsByTable) {
    const std::vector<SortCase> cases = {
        {"nan ascend", row({3, kNaN, 1, kNaN, 2}), {}, row({1, 2, 3, kNaN, kNaN}), row({3, 5, 1, 2, 4})},
        {"nan descend", row({3, kNaN, 1, kNaN, 2}), {str("descend")}, row({kNaN, kNaN, 3, 2, 1}), row({2, 4, 1, 5, 3})},
        {"ties descend", row({2, 1, 2}), {str("descend")}, row({2, 2, 1}), row({1, 3, 2})},
        {"zeros ascend", row({0, -0.0}), {}, row({0, -0.0}), row({1, 2})},
        {"zeros descend", row({-0.0, 0}), {chars("DESCEND")}, row({-0.0, 0}), row({1, 2})},
        {"infinities", row({kInf, -kInf, 0}), {}, row({-kInf, 0, kInf}), row({2, 3, 1})},
        {"magnitude", row({2, -2, 1, -1}), {str("ComparisonMethod"), str("abs")}, row({-1, 1, -2, 2}), row({4, 3, 2, 1})},
        {"magnitude descend",
         row({2, -2, 1, -1}),
         {str("descend"), str("ComparisonMethod"), chars("magnitude")},
         row({2, -2, 1, -1}),
         row({1, 2, 3, 4})},
        {"magnitude infinities", row({kInf, -kInf, 0}), {str("comparisonmethod"), str("ABS")}, row({0, -kInf, kInf}), row({3, 2, 1})},
        {"complex", crow({{1, 1}, {1, -1}, {-1, 1}}), {}, crow({{-1, 1}, {1, -1}, {1, 1}}), row({3, 2, 1})},
        {"complex descend", crow({{1, 1}, {1, -1}, {-1, 1}}), {str("descend")}, crow({{1, 1}, {1, -1}, {-1, 1}}), row({1, 2, 3})},
        {"complex by magnitude", crow({{2, 0}, {1, 5}, {1, -5}}), {}, crow({{2, 0}, {1, -5}, {1, 5}}), row({1, 3, 2})},
        {"complex real part",
         crow({{2, 0}, {1, 5}, {1, -5}}),
         {str("ComparisonMethod"), str("real")},
         crow({{1, -5}, {1, 5}, {2, 0}}),
         row({3, 2, 1})},
        {"complex missing", crow({{1, kNaN}, {2, 0}, {kNaN, 0}}), {}, crow({{2, 0}, {1, kNaN}, {kNaN, 0}}), row({2, 1, 3})},
        {"complex missing descend",
         crow({{1, kNaN}, {2, 0}, {kNaN, 0}}),
         {str("descend")},
         crow({{1, kNaN}, {kNaN, 0}, {2, 0}}),
         row({1, 3, 2})},
        {"columns", tensor({3, 1, 2, 6, 5, 4}, {3, 2}), {}, tensor({1, 2, 3, 4, 5, 6}, {3, 2}), tensor({2, 3, 1, 3, 2, 1}, {3, 2})},
        {"placeholder then dim", tensor({3, 1, 2, 0}, {2, 2}), {tensor({}, {0, 0}), Value(2.0)}, tensor({2, 0, 3, 1}, {2, 2}), tensor({2, 2, 1, 1}, {2, 2})},
        {"dim near integer", tensor({3, 1, 2, 0}, {2, 2}), {Value(2.0000001)}, tensor({2, 0, 3, 1}, {2, 2}), tensor({2, 2, 1, 1}, {2, 2})},
        {"dim beyond", tensor({3, 1, 2, 0, 5, 4}, {2, 3}), {Value(3.0)}, tensor({3, 1, 2, 0, 5, 4}, {2, 3}), tensor({1, 1, 1, 1, 1, 1}, {2, 3})},
        {"empty", tensor({}, {0, 0}), {}, tensor({}, {0, 0}), tensor({}, {0, 0})},
        {"scalar", Value(4.0), {}, Value(4.0), Value(1.0)},
        {"integer scalar", Value(IntValue::i8(-3)), {}, Value(-3.0), Value(1.0)},
        {"complex scalar", Value(C(1, 2)), {}, Value(C(1, 2)), Value(1.0)},
        {"logical", Value(*make_logical_array({1, 0, 1}, {1, 3})), {}, row({0, 1, 1}), row({2, 1, 3})},
        {"complex with zero imaginary parts", crow({{2, 0}, {1, 0}}), {}, crow({{1, 0}, {2, 0}}), row({2, 1})},
        {"later word wins", row({1, 3, 2}), {str("descend"), str("ascend")}, row({1, 2, 3}), row({1, 3, 2})},
        {"trimmed word", row({1, 3, 2}), {chars(" Descending ")}, row({3, 2, 1}), row({2, 3, 1})},
        {"trimmed key keeps trimmed value",
         row({-3, 1}),
         {chars(" ComparisonMethod"), chars(" abs ")},
         row({1, -3}),
         row({2, 1})},
    };
    for (const SortCase& c : cases) {
        auto both = call("sort", [&] {
            std::vector<Value> args{c.a};
            args.insert(args.end(), c.options.begin(), c.options.end());
            return args;
        }(), 2);
        ASSERT_TRUE(both) << c.name << ": " << both.error().message;
        EXPECT_TRUE(same(*both, Value(OutputList{{c.b, c.i}}))) << c.name << ": " << both->fmt_debug();
        std::vector<Value> args{c.a};
        args.insert(args.end(), c.options.begin(), c.options.end());
        auto alone = call("sort", args);
        EXPECT_TRUE(alone && same(*alone, c.b)) << c.name << ": " << shown(alone);
        auto perm = call("argsort", args, 2);
        EXPECT_TRUE(perm && same(*perm, c.i)) << c.name << ": " << shown(perm);
    }
}

TEST(Sort, OutputCounts) {
    EXPECT_TRUE(same(*call("sort", {row({2, 1})}, 0), Value(OutputList{})));
    EXPECT_TRUE(same(*call("sort", {row({2, 1})}, 1), Value(OutputList{{row({1, 2})}})));
    EXPECT_TRUE(same(*call("sort", {row({2, 1})}, 3), Value(OutputList{{row({1, 2}), row({2, 1}), Value(0.0)}})));
    EXPECT_TRUE(same(*call("argsort", {tensor({}, {0, 0})}), tensor({}, {0, 0})));
}

TEST(Sort, ErrorsByTable) {
    struct ErrorCase {
        std::string builtin;
        std::vector<Value> args;
        Failure expected;
    };
    const std::optional<std::string> invalid_arg = "Marvex:sort:InvalidArgument";
    const std::optional<std::string> invalid_dim = "Marvex:sort:InvalidDimension";
    const Value a = tensor({1, 2, 3, 4}, {2, 2});
    const std::vector<ErrorCase> cases = {
        {"sort", {}, {"expected at least 1 args, got 0", std::nullopt}},
        {"argsort", {}, {"expected at least 1 args, got 0", std::nullopt}},
        {"sort", {a, Value(0.0)}, {"sort: dimension must be >= 1", invalid_dim}},
        {"sort", {a, Value(IntValue::i32(-1))}, {"sort: dimension must be >= 1", invalid_dim}},
        {"sort", {a, Value(1.5)}, {"sort: dimension must be an integer", invalid_dim}},
        {"argsort", {a, Value(kNaN)}, {"sort: dimension must be finite", invalid_dim}},
        {"sort", {a, Value(2.0), tensor({}, {0, 0})}, {"sort: unrecognised argument " + tensor({}, {0, 0}).fmt_debug(), invalid_arg}},
        {"sort", {a, Value(1.0), Value(2.0)}, {"sort: unrecognised argument " + Value(2.0).fmt_debug(), invalid_arg}},
        {"sort", {a, chars("2")}, {"sort: unrecognised argument " + chars("2").fmt_debug(), invalid_arg}},
        {"sort", {a, str("legacy")}, {"sort: unrecognised argument " + str("legacy").fmt_debug(), invalid_arg}},
        {"sort", {a, str("ComparisonMethod")}, {"sort: expected a value for 'ComparisonMethod'", invalid_arg}},
        {"sort",
         {a, str("ComparisonMethod"), Value(1.0)},
         {"sort: 'ComparisonMethod' requires a string value", "Marvex:sort:ComparisonMethodRequiresString"}},
        {"sort",
         {a, str("ComparisonMethod"), str("bogus")},
         {"sort: unsupported ComparisonMethod 'bogus'", "Marvex:sort:ComparisonMethodUnknown"}},
        {"sort",
         {a, str("ComparisonMethod"), str(" abs")},
         {"sort: unsupported ComparisonMethod ' abs'", "Marvex:sort:ComparisonMethodUnknown"}},
        {"sort",
         {a, str("ComparisonMethod"), str("")},
         {"sort: unsupported ComparisonMethod ''", "Marvex:sort:ComparisonMethodUnknown"}},
        {"argsort",
         {a, str("MissingPlacement")},
         {"sort: the 'MissingPlacement' option is not supported yet", "Marvex:sort:MissingPlacementUnsupported"}},
        {"sort",
         {a, str("MissingPlacement"), str("last")},
         {"sort: the 'MissingPlacement' option is not supported yet", "Marvex:sort:MissingPlacementUnsupported"}},
        {"sort",
         {chars("ab")},
         {"sort: unsupported input type " + chars("ab").fmt_debug() + "; expected numeric or logical values", invalid_arg}},
        {"argsort",
         {strings({"a"})},
         {"sort: unsupported input type " + strings({"a"}).fmt_debug() + "; expected numeric or logical values", invalid_arg}},
        {"sort", {chars("ab"), str("bogus")}, {"sort: unrecognised argument " + str("bogus").fmt_debug(), invalid_arg}},
    };
    for (const ErrorCase& c : cases) {
        auto r = call(c.builtin, c.args, 2);
        EXPECT_EQ(failure_of(r), c.expected);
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
    auto host = call("sort", {tensor(data, shape), str("descend")}, 2);
    ASSERT_TRUE(host);

    auto declined = call("sort", {Value(h), str("descend")}, 2);  // the fake declines without an answer
    ASSERT_TRUE(declined) << declined.error().message;
    EXPECT_TRUE(same(*declined, *host)) << declined->fmt_debug();
    p.sorted = SortedHost{{{9, 8, 7, 6, 5, 4}, {2, 3}}, {{1, 2, 1, 2, 1, 2}, {2, 3}}};
    p.fail_on["sort_dim"] = 1;
    auto failed = call("sort", {Value(h), str("descend")}, 2);
    ASSERT_TRUE(failed && same(*failed, *host)) << shown(failed);

    auto answered = call("argsort", {Value(h), Value(2.0), str("ComparisonMethod"), str("abs")});
    ASSERT_TRUE(answered && same(*answered, tensor({1, 2, 1, 2, 1, 2}, shape))) << shown(answered);
    auto values = call("sort", {Value(h)});
    ASSERT_TRUE(values && same(*values, tensor({9, 8, 7, 6, 5, 4}, shape))) << shown(values);
    // Nothing to sort along the third dimension: the download, no hook call.
    auto trivial = call("argsort", {Value(h), Value(3.0)});
    ASSERT_TRUE(trivial && same(*trivial, tensor({1, 1, 1, 1, 1, 1}, shape))) << shown(trivial);

    EXPECT_EQ(p.calls, (std::vector<std::string>{"sort_dim #7 0 descend 0", "sort_dim #7 0 descend 0",
                                                 "sort_dim #7 1 ascend 2", "sort_dim #7 0 ascend 0"}));
}

// A literal stable insertion sort of positions under the ordering rules.
template <class T>
std::vector<size_t> insertion_order(const std::vector<T>& xs, ord::Method m, bool descending) {
    std::vector<size_t> order;
    for (size_t j = 0; j < xs.size(); ++j) {
        size_t k = order.size();
        while (k > 0 && ord::compare_elements(xs[j], xs[order[k - 1]], m, descending) == ord::Outcome::Less) --k;
        order.insert(order.begin() + static_cast<long>(k), j);
    }
    return order;
}

template <class T>
void check_against_insertion(const std::vector<T>& data, const Shape& shape, const Value& input, std::mt19937& rng) {
    const char* methods[] = {"auto", "real", "abs"};
    for (size_t d = 0; d < shape.size(); ++d) {
        for (bool descending : {false, true}) {
            const size_t mi = rng() % 3;
            const ord::Method m = static_cast<ord::Method>(mi);
            auto r = call("argsort", {input, Value(static_cast<double>(d + 1)), str(descending ? "descend" : "ascend"),
                                      str("ComparisonMethod"), str(methods[mi])});
            ASSERT_TRUE(r) << r.error().message;
            const std::vector<double> got = r->is<double>() ? std::vector<double>{r->as<double>()} : r->as<Tensor>().data.vec();
            uint64_t inner = 1, outer = 1;
            for (size_t i = 0; i < d; ++i) inner *= shape[i];
            for (size_t i = d + 1; i < shape.size(); ++i) outer *= shape[i];
            const uint64_t n = shape[d];
            for (uint64_t o = 0; o < outer; ++o) {
                for (uint64_t p = 0; p < inner; ++p) {
                    std::vector<T> slice;
                    for (uint64_t j = 0; j < n; ++j) slice.push_back(data[p + inner * (n * o + j)]);
                    const std::vector<size_t> want = insertion_order(slice, m, descending);
                    for (uint64_t t = 0; t < n; ++t)
                        ASSERT_EQ(got[p + inner * (n * o + t)], static_cast<double>(want[t] + 1))
                            << "dim " << d + 1 << " descending " << descending << " method " << methods[mi];
                }
            }
        }
    }
}

TEST(Sort, MatchesStableInsertionSortAlongEveryDimension) {
    std::mt19937 rng(38);
    const double pool[] = {kNaN, -kNaN, 0.0, -0.0, kInf, -kInf, 1, -1, 2, -2, 3, 0.5};
    const C cpool[] = {{1, 1}, {1, -1}, {-1, 1}, {-1, -1}, {kNaN, 0}, {0, kNaN}, {0, 0}, {-0.0, 0}, {2, 0}, {0, 2}, {kInf, 1}, {3, 4}, {-5, 0}};
    for (int round = 0; round < 30; ++round) {
        Shape shape;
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
        for (double& x : real) x = rng() % 4 == 0 ? pool[rng() % std::size(pool)] : double(int(rng() % 41) - 20) / 4;
        check_against_insertion(real, shape, tensor(real, shape), rng);
    }
}

}  // namespace
}  // namespace marvex_runtime::testing::sorting
