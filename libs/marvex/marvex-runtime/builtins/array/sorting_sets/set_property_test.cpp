// The set builtins on random real and complex inputs with repeats, NaNs of both signs, both zeros
// and complex values of equal magnitude, against literal references: quadratic scans for
// equality and a stable insertion sort under the element rules.
#include <gtest/gtest.h>

#include <random>

#include "marvex/marvex-runtime/builtins/array/sorting_sets/ordering.hpp"
#include "marvex/marvex-runtime/builtins/array/sorting_sets/sorting_test_support.hpp"

namespace marvex_runtime::testing::sorting {
namespace {

namespace ord = builtins::array::sorting_sets::ordering;

// Equality of the set builtins, written out: NaN equals NaN, -0 equals +0, else ==.
bool same_key(double a, double b) {
    // The NaN test is needed because == is false for two NaNs. isnan ignores the sign, so kNaN and
    // -kNaN are one key, while a NaN against a number falls through to == and differs.
    return (std::isnan(a) && std::isnan(b)) || a == b;
}
// The parts are compared separately, so {kNaN, 1}, {kNaN, 0} and {1, kNaN} are three different
// keys, while {-0.0, 0} and {0, 0} are one.
bool same_key(const C& a, const C& b) {
    return same_key(a.real(), b.real()) && same_key(a.imag(), b.imag());
}

template <class T>
using Item = std::vector<T>;  // an element (one entry) or a row

// Both items must have the same width, since `b` is indexed up to the size of `a`. Items of width
// 0 are all equal, so rows without columns form a single group.
template <class T>
bool same_item(const Item<T>& a, const Item<T>& b) {
    for (size_t c = 0; c < a.size(); ++c) {
        if (!same_key(a[c], b[c])) return false;
    }
    return true;
}
template <class T>
bool item_less(const Item<T>& a, const Item<T>& b) {
    for (size_t c = 0; c < a.size(); ++c) {
        // Order comes from the library's own compare_elements, with the arguments the real and
        // complex domains pass. The references are therefore independent of the builtins in
        // equality, grouping and indices, but not in the element order itself.
        const ord::Outcome o = ord::compare_elements(a[c], b[c], ord::Method::Auto, false);
        if (o != ord::Outcome::Equal) return o == ord::Outcome::Less;
    }
    return false;
}

// Entries as (item, position, source) in creation order, then a stable insertion sort.
template <class T>
struct Entry {
    Item<T> item;
    // Zero-based within its own source, so an entry from B counts from B's first item and not from
    // the end of A.
    size_t pos;
    bool from_b;
};
// An entry moves left only past entries strictly greater than it, so ties keep their creation
// order. For 3, 1, 2 `out` goes from [3] to [1, 3] to [1, 2, 3]. The parameter is a copy because
// its entries are moved out.
template <class T>
std::vector<Entry<T>> ordered(std::vector<Entry<T>> entries, bool stable) {
    if (stable) return entries;
    std::vector<Entry<T>> out;
    for (Entry<T>& e : entries) {
        size_t k = out.size();
        while (k > 0 && item_less(e.item, out[k - 1].item)) --k;
        out.insert(out.begin() + static_cast<long>(k), std::move(e));
    }
    return out;
}
// Returns the lowest matching position. It thus answers two questions: whether x occurs in xs at
// all, and, when x is xs[i], whether i is its first occurrence (the result equals i).
template <class T>
std::optional<size_t> first_in(const std::vector<Item<T>>& xs, const Item<T>& x) {
    for (size_t j = 0; j < xs.size(); ++j) {
        if (same_item(xs[j], x)) return j;
    }
    return std::nullopt;
}

// The flat data of a result (a scalar or an array) and of an index output.
template <class T>
std::vector<T> data_of(const Value& v) {
    // The builtins may return one element as a scalar, so both forms are flattened to a vector.
    // The shape is lost here, and comparisons made through this helper check values and their
    // order only.
    if constexpr (std::is_same_v<T, double>) {
        if (v.is<double>()) return {v.as<double>()};
        return v.as<Tensor>().data.vec();
    } else {
        if (v.is<C>()) return {v.as<C>()};
        return v.as<ComplexTensor>().data.vec();
    }
}
std::vector<double> indices_of(const Value& v) {
    if (v.is<double>()) return {v.as<double>()};
    return v.as<Tensor>().data.vec();
}
template <class T>
bool same_values(const std::vector<T>& got, const std::vector<Entry<T>>& want) {
    // The width comes from the first wanted entry; with no entries, or with rows of width 0, only
    // an empty result passes. The size check also keeps the indexing below in range.
    const size_t k = want.empty() ? 0 : want[0].item.size();
    if (got.size() != want.size() * k) return false;
    for (size_t p = 0; p < want.size(); ++p) {
        for (size_t c = 0; c < k; ++c) {
            // Results are column-major: with 2 wanted rows, row 1 column 2 is got[1 + 2 * 2] =
            // got[5].
            const T& g = got[p + want.size() * c];
            if (!same(Value(g), Value(want[p].item[c]))) return false;  // the bits of the first occurrence
        }
    }
    return true;
}
// The references count positions from 0, the builtins return them from 1 as doubles.
std::vector<double> one_based(const std::vector<size_t>& xs) {
    std::vector<double> out;
    for (size_t x : xs) out.push_back(static_cast<double>(x + 1));
    return out;
}

// The same data twice: `value` goes to the builtin and `items` to the reference scans, so both
// must be built from one source, as make_operand does.
template <class T>
struct Operand {
    Value value;
    std::vector<Item<T>> items;  // elements column-major, or rows
};
template <class T>
Operand<T> make_operand(const std::vector<T>& data, uint64_t r, uint64_t k, bool rows) {
    Operand<T> o;
    if constexpr (std::is_same_v<T, double>)
        o.value = tensor(data, {r, k});
    else
        o.value = Value(*make_complex_tensor(data, {r, k}));
    if (!rows) {
        // Elements are taken in storage order, so an item's position is also its column-major
        // linear index, which the index outputs are compared with.
        for (const T& x : data) o.items.push_back({x});
    } else {
        // With k = 0 this still adds r empty rows, so the number of items follows the row count
        // and not the size of the data.
        for (uint64_t i = 0; i < r; ++i) {
            Item<T> row;
            for (uint64_t c = 0; c < k; ++c) row.push_back(data[i + r * c]);
            o.items.push_back(row);
        }
    }
    return o;
}

template <class T>
std::vector<Value> args_of(std::vector<Value> args, bool rows, bool stable) {
    if (rows) args.push_back(str("rows"));
    if (stable) args.push_back(str("stable"));
    return args;
}

// Groups are kept in order of first appearance, with the last position and the group of every item
// beside them. Items 5, 7, 5 give groups 5 and 7, lasts {2, 1} and group_of {0, 1, 0}.
template <class T>
void check_unique(const Operand<T>& a, bool rows, bool stable, bool last) {
    std::vector<Entry<T>> groups;
    std::vector<size_t> lasts, group_of;
    for (size_t i = 0; i < a.items.size(); ++i) {
        size_t g = 0;
        while (g < groups.size() && !same_item(groups[g].item, a.items[i])) ++g;
        if (g == groups.size()) {
            groups.push_back({a.items[i], i, false});
            lasts.push_back(i);
        }
        lasts[g] = i;
        group_of.push_back(g);
    }
    const std::vector<Entry<T>> want = ordered(groups, stable);
    std::vector<size_t> ia, ic;
    // Sorting has moved the entries, so e.pos, still the first occurrence, leads back through
    // group_of to the group's number in `lasts`. For 5, 7, 5 the entry 5 gives position 0, or 2
    // with "last".
    for (const Entry<T>& e : want) ia.push_back(last ? lasts[group_of[e.pos]] : e.pos);
    for (size_t i = 0; i < a.items.size(); ++i) {
        // The scan needs no bound: every item was put in a group, so an equal entry exists in
        // `want`.
        size_t p = 0;
        while (!same_item(want[p].item, a.items[i])) ++p;
        ic.push_back(p);
    }
    std::vector<Value> args = args_of<T>({a.value}, rows, stable);
    if (last) args.push_back(str("last"));
    auto r = call("unique", args, 3);
    // ASSERT_TRUE returns from this helper only, and needs it to be void; the caller goes on with
    // its next check.
    ASSERT_TRUE(r) << r.error().message;
    const auto& out = r->as<OutputList>().values;
    EXPECT_TRUE(same_values(data_of<T>(out[0]), want)) << "unique C " << r->fmt_debug();
    EXPECT_EQ(indices_of(out[1]), one_based(ia)) << "unique IA " << r->fmt_debug();
    EXPECT_EQ(indices_of(out[2]), one_based(ic)) << "unique IC " << r->fmt_debug();
}

template <class T>
void check_pair(const Operand<T>& a, const Operand<T>& b, bool rows, bool stable) {
    // union: A's first occurrences, then B's values that A lacks.
    std::vector<Entry<T>> u;
    for (size_t i = 0; i < a.items.size(); ++i) {
        if (!first_in(a.items, a.items[i]) || *first_in(a.items, a.items[i]) == i) u.push_back({a.items[i], i, false});
    }
    // B's entries are created after all of A's, so "stable" puts them last. A = 2, 1, 2 and B = 3,
    // 1, 3 give 2 and 1 from A, then 3 from B. Dereferencing the second first_in is valid because
    // item j at least matches itself.
    for (size_t j = 0; j < b.items.size(); ++j) {
        if (!first_in(a.items, b.items[j]) && *first_in(b.items, b.items[j]) == j) u.push_back({b.items[j], j, true});
    }
    // intersect and setdiff: A's first occurrences found in B, or not.
    std::vector<Entry<T>> in, diff;
    std::vector<size_t> in_b;
    for (size_t i = 0; i < a.items.size(); ++i) {
        // Repeats in A are skipped, so each distinct value lands once in `in` or `diff`, at its
        // first position.
        if (*first_in(a.items, a.items[i]) != i) continue;
        if (auto j = first_in(b.items, a.items[i]))
            in.push_back({a.items[i], i, false});
        else
            diff.push_back({a.items[i], i, false});
    }
    const std::vector<Value> args = args_of<T>({a.value, b.value}, rows, stable);

    auto ru = call("union", args, 3);
    ASSERT_TRUE(ru) << ru.error().message;
    const std::vector<Entry<T>> uw = ordered(u, stable);
    std::vector<size_t> ia, ib;
    // Walking the union in its final order splits positions by source, so IA and IB each follow
    // the order of C. In the example above, sorted C is 1, 2, 3, with IA = 2, 1 and IB = 1.
    for (const Entry<T>& e : uw) (e.from_b ? ib : ia).push_back(e.pos);
    const auto& uo = ru->as<OutputList>().values;
    EXPECT_TRUE(same_values(data_of<T>(uo[0]), uw)) << "union C " << ru->fmt_debug();
    EXPECT_EQ(indices_of(uo[1]), one_based(ia)) << "union IA";
    EXPECT_EQ(indices_of(uo[2]), one_based(ib)) << "union IB";

    auto ri = call("intersect", args, 3);
    ASSERT_TRUE(ri) << ri.error().message;
    const std::vector<Entry<T>> iw = ordered(in, stable);
    std::vector<size_t> ja, jb;
    for (const Entry<T>& e : iw) {
        ja.push_back(e.pos);
        // Entries of `in` hold A's position only, so B's is looked up again. It always exists,
        // because only items found in B were put there.
        jb.push_back(*first_in(b.items, e.item));
    }
    const auto& io = ri->as<OutputList>().values;
    EXPECT_TRUE(same_values(data_of<T>(io[0]), iw)) << "intersect C " << ri->fmt_debug();
    EXPECT_EQ(indices_of(io[1]), one_based(ja)) << "intersect IA";
    EXPECT_EQ(indices_of(io[2]), one_based(jb)) << "intersect IB";

    auto rd = call("setdiff", args, 2);
    ASSERT_TRUE(rd) << rd.error().message;
    const std::vector<Entry<T>> dw = ordered(diff, stable);
    std::vector<size_t> da;
    for (const Entry<T>& e : dw) da.push_back(e.pos);
    const auto& d = rd->as<OutputList>().values;
    EXPECT_TRUE(same_values(data_of<T>(d[0]), dw)) << "setdiff C " << rd->fmt_debug();
    EXPECT_EQ(indices_of(d[1]), one_based(da)) << "setdiff IA";

    // The arguments are built anew because ismember is called without "stable": its outputs have
    // one entry per item of A, in A's order, repeats included.
    std::vector<Value> margs{a.value, b.value};
    if (rows) margs.push_back(str("rows"));
    auto rm = call("ismember", margs, 2);
    ASSERT_TRUE(rm) << rm.error().message;
    std::vector<double> loc;
    std::vector<uint8_t> tf;
    for (const Item<T>& x : a.items) {
        const auto j = first_in(b.items, x);
        // 0 marks an item absent from B, which cannot clash with a position since those start at
        // 1.
        loc.push_back(j ? static_cast<double>(*j + 1) : 0.0);
        tf.push_back(j.has_value());
    }
    const auto& mo = rm->as<OutputList>().values;
    // A single answer can come back as a plain bool, so it is wrapped to compare like an array.
    const std::vector<uint8_t> got_tf =
        mo[0].is<bool>() ? std::vector<uint8_t>{mo[0].as<bool>()} : mo[0].as<LogicalArray>().data.vec();
    EXPECT_EQ(got_tf, tf) << "ismember tf";
    EXPECT_EQ(indices_of(mo[1]), loc) << "ismember loc";
}

// Small operands drawn from a small pool make repeats and shared values frequent. All choices come
// from one generator, so adding or removing a draw changes every later round.
template <class T>
void run_rounds(std::span<const T> pool, std::mt19937& rng) {
    for (int round = 0; round < 150; ++round) {
        const bool rows = round % 3 == 0;
        // Every third round uses 'rows', with widths 0 to 2, so rows without columns are covered;
        // element rounds use 1 to 3 columns. A and B share k, which 'rows' requires.
        const uint64_t k = rows ? rng() % 3 : 1 + rng() % 3;
        auto draw = [&](uint64_t r) {
            std::vector<T> data(r * k);
            for (T& x : data) x = pool[rng() % pool.size()];
            return make_operand(data, r, k, rows);
        };
        // A gets 0 to 8 rows and B 0 to 6, so either or both can be empty.
        const Operand<T> a = draw(rng() % 9), b = draw(rng() % 7);
        const bool stable = rng() % 2;
        SCOPED_TRACE("round " + std::to_string(round) + " A " + a.value.fmt_debug() + " B " + b.value.fmt_debug());
        check_unique(a, rows, stable, rng() % 2);
        check_pair(a, b, rows, stable);
    }
}

TEST(SetProperty, RealAndComplexAgainstLiteralReferences) {
    std::mt19937 rng(45);
    const double real[] = {kNaN, -kNaN, 0.0, -0.0, kInf, -kInf, 1, -1, 2, 3, 0.5};
    run_rounds<double>(real, rng);
    // Several values share a magnitude, such as {3, 4}, {4, 3} and {5, 0} at 5, or {2, 0}, {0, 2}
    // and {-2, 0} at 2, so magnitude alone cannot order them. NaN appears in either part, and the
    // zeros differ only in sign.
    const C complex[] = {{1, 1},    {1, -1},   {-1, 1}, {-1, -1}, {kNaN, 1}, {1, kNaN}, {kNaN, 0}, {0, kNaN},  {0, 0},
                         {-0.0, 0}, {0, -0.0}, {2, 0},  {0, 2},   {-2, 0},   {3, 4},    {4, 3},    {-kNaN, 1}, {5, 0}};
    run_rounds<C>(complex, rng);
}

// Long real inputs, where the distinct values are ordered by their keys and, from 4096 elements of
// A on, setdiff sorts instead of hashing: C against a stable sort of the first occurrences under
// the real order.
TEST(SetProperty, LongRealInputsKeepTheRealOrder) {
    std::mt19937 rng(46);
    const double specials[] = {kNaN, -kNaN, 0.0, -0.0, kInf, -kInf, 1e-310, -1e-310, 1e300, -1e300};
    for (int round = 0; round < 6; ++round) {
        // Odd rounds have 5000 elements and even ones 3000, which puts A on both sides of the 4096
        // limit.
        std::vector<double> a(round % 2 ? 5000 : 3000), b(500);
        for (auto* v : {&a, &b}) {
            for (double& x : *v) {
                // One draw in eight is a special value. Three in eight are multiples of 1/8 from
                // -25 to 24.875, only 400 values, so they repeat often and A and B overlap. The
                // other half spreads over a wide range of exponents and both signs.
                const uint32_t pick = rng() % 8;
                x = pick == 0 ? specials[rng() % std::size(specials)]
                    : pick < 4
                        ? static_cast<double>(static_cast<int>(rng() % 400) - 200) / 8
                        : std::ldexp(static_cast<double>(rng()) - 2147483648.0, static_cast<int>(rng() % 200) - 100);
            }
        }
        std::vector<double> firsts;
        for (double x : a) {
            // Keeps the first occurrence as it stands, so the sign of the first zero met is the
            // one expected in C.
            if (std::none_of(firsts.begin(), firsts.end(), [&](double y) { return same_key(x, y); }))
                firsts.push_back(x);
        }
        std::stable_sort(firsts.begin(), firsts.end(), [](double x, double y) {
            return ord::compare_elements(x, y, ord::Method::Auto, false) == ord::Outcome::Less;
        });
        // A row goes in without options and a sorted column is expected back. No output count is
        // passed, so the result is compared directly instead of through an OutputList.
        auto got = call("unique", {row(a)});
        ASSERT_TRUE(got) << got.error().message;
        EXPECT_TRUE(same(*got, col(firsts))) << "round " << round;
        // The same long inputs go through the pair builtins in element mode and sorted order, the
        // case in which setdiff's choice of method by length matters.
        const Operand<double> oa = make_operand(a, 1, a.size(), false), ob = make_operand(b, 1, b.size(), false);
        check_pair(oa, ob, false, false);
    }
}

}  // namespace
}  // namespace marvex_runtime::testing::sorting
