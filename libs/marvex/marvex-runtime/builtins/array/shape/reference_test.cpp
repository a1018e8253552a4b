// reshape, permute then ipermute, circshift and repmat against the same operations done on the
// column-major subscripts of a reference array, for every kind and a table of shapes (empty and
// N-D ones included). Char and cell arrays are read by subscript, whatever their storage order.
#include <gtest/gtest.h>

#include <functional>

#include "marvex/marvex-runtime/builtins/array/shape/reshape_test_support.hpp"
#include "marvex/marvex-runtime/builtins/common/value_test_support.hpp"

namespace marvex_runtime::testing::shape {
namespace {

using SubscriptMap = std::function<Shape(const Shape& out_subscripts)>;

// Every element of `result` (shape `expected_shape`) is the input element that `source` names.
void expect_elements(const std::string& what, const Value& input, const Shape& in_shape, const Value& result,
                     const Shape& expected_shape, const SubscriptMap& source) {
    // A 1x1 result may come back as a bare double or C, which carries no shape to compare; the
    // element loop below still checks its value.
    if (!result.is<double>() && !result.is<C>()) {
        ASSERT_EQ(shape_of(result), expected_shape) << what;
    }
    const uint64_t n = element_count(expected_shape);
    // The source subscripts may have as many dimensions as the result, so the input shape gets
    // trailing ones up to that rank: {2, 3} against an expected {1, 2, 3} becomes {2, 3, 1}.
    // Taking the larger rank means the resize never cuts a dimension off.
    Shape padded = in_shape;
    padded.resize(std::max(in_shape.size(), expected_shape.size()), 1);
    // With an empty expected shape n is 0 and `source` is never called, so the maps passed in may
    // divide by an extent without guarding against zero.
    for (uint64_t L = 0; L < n; ++L) {
        const Shape from = source(subscripts(L, expected_shape));
        ASSERT_EQ(element_at(result, L), element_at(input, linear(from, padded))) << what << " at " << L;
    }
}

std::string label(Kind k, const Shape& s, const std::string& op) {
    std::string t = std::string(kind_name(k)) + " " + debug_shape(s) + " " + op;
    return t;
}

const std::vector<Shape> kShapes = {{0, 0}, {1, 1}, {1, 5}, {4, 1}, {2, 3}, {3, 0}, {2, 3, 4}, {3, 0, 2}, {2, 1, 3, 2}};
const std::vector<Kind> kKinds = {Kind::Real, Kind::Logical, Kind::Text, Kind::Complex, Kind::Char, Kind::Cell};
// The kinds that these tests run on two-dimensional shapes alone; every test skips the N-D rows of
// kShapes for them.
bool two_d_only(Kind k) {
    return k == Kind::Char || k == Kind::Cell;
}

TEST(ShapeReference, Reshape) {
    for (Kind k : kKinds) {
        for (const Shape& s : kShapes) {
            if (two_d_only(k) && s.size() != 2) continue;
            const Value a = reference_array(k, s);
            const uint64_t n = element_count(s);
            // For {2, 3} the targets are {6, 1}, {1, 6}, {2, 3} and, outside char and cell, {1, 6,
            // 1}. An empty input gives {0, 1} and {1, 0}.
            std::vector<Shape> targets = {{n, 1}, {1, n}};
            if (n % 2 == 0 && n) targets.push_back({2, n / 2});
            if (!two_d_only(k)) targets.push_back({1, n, 1});
            for (const Shape& t : targets) {
                std::vector<Value> size;
                for (uint64_t e : t) size.push_back(Value(double(e)));
                auto r = call("reshape", {a, size[0], size[1]});
                // Targets of rank 3 use the size-vector form, and its result replaces that of the
                // two-size call above. Two-dimensional targets keep the separate sizes, so both
                // ways of passing a size are exercised.
                if (t.size() == 3) r = call("reshape", {a, row({double(t[0]), double(t[1]), double(t[2])})});
                ASSERT_TRUE(r) << label(k, s, "reshape") << r.error().message;
                // Same column-major linear position.
                expect_elements(label(k, s, "reshape " + debug_shape(t)), a, s, *r, t,
                                [&](const Shape& o) { return subscripts(linear(o, t), s); });
            }
        }
    }
}

TEST(ShapeReference, PermuteThenIpermute) {
    // Orders are 1-based, as the builtins take them.
    const std::vector<std::vector<double>> orders = {{2, 1}, {1, 2, 3}, {3, 1, 2}, {2, 3, 1}, {4, 2, 1, 3}};
    for (Kind k : kKinds) {
        if (k == Kind::Cell) continue;  // refused by permute
        for (const Shape& s : kShapes) {
            if (two_d_only(k) && s.size() != 2) continue;
            const Value a = reference_array(k, s);
            for (const std::vector<double>& o : orders) {
                // An order has to name every dimension of the array, so shorter ones are skipped;
                // longer ones treat the missing dimensions as extent 1. Char arrays take orders of
                // length two only.
                if (o.size() < s.size() || (two_d_only(k) && o.size() != 2)) continue;
                Shape padded = s;
                padded.resize(o.size(), 1);
                Shape expected(o.size());
                // Output dimension d takes its extent from input dimension o[d]: {2, 3} padded to
                // {2, 3, 1} under {3, 1, 2} gives {1, 2, 3}.
                for (size_t d = 0; d < o.size(); ++d) expected[d] = padded[size_t(o[d]) - 1];
                auto p = call("permute", {a, row(o)});
                ASSERT_TRUE(p) << label(k, s, "permute") << p.error().message;
                // The map runs from output back to input, so each output subscript is stored at
                // the dimension it came from. Under {3, 1, 2}, output (0, 1, 2) reads input (1, 2,
                // 0).
                expect_elements(label(k, s, "permute"), a, s, *p, expected, [&](const Shape& out) {
                    Shape in(o.size());
                    for (size_t d = 0; d < o.size(); ++d) in[size_t(o[d]) - 1] = out[d];
                    return in;
                });
                auto back = call("ipermute", {*p, row(o)});
                ASSERT_TRUE(back) << label(k, s, "ipermute") << back.error().message;
                // The same order undoes the permutation, hence the identity map. The ones added
                // for a longer order stay in the expected shape: {2, 3} sent through {3, 1, 2}
                // comes back as {2, 3, 1}.
                expect_elements(label(k, s, "ipermute"), a, s, *back, two_d_only(k) ? s : padded,
                                [](const Shape& out) { return out; });
            }
        }
    }
}

// shifts[i] belongs to dimension dims[i], counted from 1; a positive shift moves elements towards
// higher subscripts.
struct CircshiftPlan {
    std::vector<double> shifts;
    std::vector<double> dims;  // empty: 1, 2, ...
};

struct CircshiftPlanRow {
    const char* shifts;
    const char* dims;
};

// The rows cover negative shifts, a shift longer than the extents in kShapes, dimensions out of
// order, and dimensions past the second.
constexpr CircshiftPlanRow kCircshift[] = {
    {"[1]", "[]"}, {"[1 -2]", "[]"}, {"[-7]", "[2]"}, {"[1 1]", "[1 3]"}, {"[2 1]", "[2 1]"}, {"[0 1 -1]", "[]"},
};

TEST(ShapeReference, Circshift) {
    std::vector<CircshiftPlan> plans;
    for (const CircshiftPlanRow& text_row : kCircshift)
        plans.push_back(CircshiftPlan{numbers_of(text_row.shifts), numbers_of(text_row.dims)});
    for (Kind k : kKinds) {
        if (k == Kind::Cell) continue;  // refused by circshift
        for (const Shape& s : kShapes) {
            if (two_d_only(k) && s.size() != 2) continue;
            const Value a = reference_array(k, s);
            for (const CircshiftPlan& p : plans) {
                std::vector<double> dims = p.dims;
                // Fills in 1, 2, ... when the plan names no dimensions, so "[0 1 -1]" gets {1, 2,
                // 3}. The fill starts at 1 whatever dims already holds, so a plan should give
                // either no dimensions or one per shift.
                for (size_t d = 0; dims.size() < p.shifts.size(); ++d) dims.push_back(double(d + 1));
                const bool beyond = *std::max_element(dims.begin(), dims.end()) > 2;
                if (two_d_only(k) && beyond) continue;
                auto r = call("circshift", {a, row(p.shifts), row(dims)});
                ASSERT_TRUE(r) << label(k, s, "circshift") << r.error().message;
                Shape working = s;
                // Extends the shape with ones up to the highest dimension named, so that every
                // shift has an extent to work on.
                working.resize(std::max<size_t>(s.size(), size_t(*std::max_element(dims.begin(), dims.end()))), 1);
                std::vector<int64_t> shift(working.size(), 0);
                // Reorders the shifts by dimension; a dimension the plan leaves out keeps 0.
                for (size_t i = 0; i < dims.size(); ++i) shift[size_t(dims[i]) - 1] = int64_t(p.shifts[i]);
                bool moves = element_count(s) != 0;
                bool any = false;
                for (size_t d = 0; d < working.size(); ++d)
                    any |= working[d] > 1 && shift[d] % int64_t(working[d]) != 0;
                // The added trailing ones are expected only if some element really moves. "[1 1]"
                // on dimensions 1 and 3 turns {2, 3} into {2, 3, 1}, but {1, 5} stays {1, 5}
                // because both shifted extents are 1.
                const Shape expected = moves && any && !two_d_only(k) ? working : s;
                expect_elements(label(k, s, "circshift"), a, s, *r, expected, [&](const Shape& out) {
                    Shape in = out;
                    for (size_t d = 0; d < in.size(); ++d) {
                        const int64_t n = int64_t(working[d]);
                        // The remainder takes the sign of the dividend in C++, so n is added and
                        // the remainder taken again. Output 0 with shift 1 and n = 3 gives -1,
                        // then 2, the last input element.
                        in[d] = uint64_t(((int64_t(out[d]) - shift[d]) % n + n) % n);
                    }
                    return in;
                });
            }
        }
    }
}

TEST(ShapeReference, Repmat) {
    // A lone factor applies to every dimension, {1, 1, 2} adds a third one, and {0, 2} empties the
    // result.
    const std::vector<std::vector<double>> factor_sets = {{2}, {2, 3}, {1, 1, 2}, {3, 1}, {0, 2}};
    for (Kind k : kKinds) {
        for (const Shape& s : kShapes) {
            if (two_d_only(k) && s.size() != 2) continue;
            const Value a = reference_array(k, s);
            for (const std::vector<double>& f : factor_sets) {
                if (two_d_only(k) && f.size() > 2 && f[2] > 1) continue;
                auto r = call("repmat", {a, row(f)});
                ASSERT_TRUE(r) << label(k, s, "repmat") << r.error().message;
                // A single factor keeps the rank of the input, while a longer list can raise it:
                // {2, 3} with {1, 1, 2} has rank 3.
                const size_t rank =
                    two_d_only(k) ? 2 : (f.size() == 1 ? std::max<size_t>(s.size(), 2) : std::max(s.size(), f.size()));
                Shape in = s, expected(rank);
                in.resize(rank, 1);
                for (size_t d = 0; d < rank; ++d) {
                    // Dimensions past the end of a list are left alone: {2, 3, 4} becomes {4, 6,
                    // 8} under {2} but {4, 9, 4} under {2, 3}.
                    expected[d] = in[d] * uint64_t(f.size() == 1 ? f[0] : (d < f.size() ? f[d] : 1));
                }
                expect_elements(label(k, s, "repmat"), a, s, *r, expected, [&](const Shape& out) {
                    Shape src(rank);
                    // Copies follow one another, so the remainder finds the source: output row 3
                    // of a two-row input is row 1. A zero extent makes the result empty, and this
                    // line is then not reached.
                    for (size_t d = 0; d < rank; ++d) src[d] = out[d] % in[d];
                    return src;
                });
            }
        }
    }
}

}  // namespace
}  // namespace marvex_runtime::testing::shape
