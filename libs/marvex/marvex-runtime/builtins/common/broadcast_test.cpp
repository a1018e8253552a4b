/*
 * Checks implicit expansion from both sides: the plans and error texts that shapes produce, and
 * the elements that are then read. Plans are compared field by field, walks step by step, and sums
 * over small arrays show that the right elements meet. One test runs the named route over the same
 * shapes and requires the offsets of the walk. Several tables hold their cases as text, which the
 * test turns into shapes, numbers or values before its checking loop. Scalar extraction is covered
 * at the end.
 */
#include "marvex/marvex-runtime/builtins/common/broadcast.hpp"

#include <gtest/gtest.h>

#include <limits>
#include "marvex/marvex-runtime/builtins/common/value_test_support.hpp"

namespace marvex_runtime::builtins::common {
namespace {

using marvex_runtime::testing::dims_of;
using marvex_runtime::testing::numbers_of;
using marvex_runtime::testing::value_of;

using namespace marvex_builtins;

// The value that saturated strides stop at.
constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();

// Collects the steps of a whole walk. The walk keeps a pointer to the plan, so a temporary plan
// passed here works because it lives until the calling expression ends.
std::vector<BroadcastStep> walk_all(const BroadcastPlan& plan) {
    std::vector<BroadcastStep> steps;
    BroadcastWalk w(plan);
    while (auto s = broadcast_walk_next(w)) steps.push_back(*s);
    // One extra call after the end must again yield nothing instead of restarting or running past
    // the total.
    EXPECT_FALSE(broadcast_walk_next(w)) << "an ended walk stays ended";
    return steps;
}

// Elementwise a + b over column-major data, by the plan and walk.
std::vector<double> add_by_walk(const std::vector<double>& a, const Shape& sa, const std::vector<double>& b,
                                const Shape& sb, Shape* out_shape) {
    auto plan = broadcast_shapes(sa, sb);
    // The function returns a value, which rules out a fatal ASSERT; the failure is recorded here
    // and the early return keeps the plan from being dereferenced.
    EXPECT_TRUE(plan) << plan.error();
    if (!plan) return {};
    *out_shape = plan->output_shape;
    // Results are stored by step index, so a skipped output element would stay 0 and show up in
    // the comparison.
    std::vector<double> out(plan->total);
    BroadcastWalk w(*plan);
    while (auto s = broadcast_walk_next(w)) out[s->index] = a[s->offset_a] + b[s->offset_b];
    return out;
}

// Consecutive values make each element identify its own offset: iota(3, 100) gives 100, 101, 102.
std::vector<double> iota(size_t n, double from) {
    std::vector<double> v(n);
    for (size_t k = 0; k < n; ++k) v[k] = from + static_cast<double>(k);
    return v;
}

// Strides are checked along with shapes, since a wrong stride can leave the output shape and total
// intact and still pair the wrong elements.
TEST(BroadcastShapesTest, PlansAlignAtTheFirstDimension) {
    struct Case {
        Shape a, b, out;
        std::vector<uint64_t> strides_a, strides_b;
        uint64_t total;
    };
    // The rows cover equal shapes, stretching on either side, padding at the end, empty outputs
    // and rank 0, where the total is 1. In the 2^40 row the non-zero lengths multiply to 2^80, but
    // the closing 0 makes the total 0 and not an error. [4] against [4 1] is read as a row, so the
    // output is 4-by-4.
    for (const Case& c : std::vector<Case>{
             {{2, 3}, {2, 3}, {2, 3}, {1, 2}, {1, 2}, 6},
             {{1, 3}, {4, 1}, {4, 3}, {0, 1}, {1, 0}, 12},
             {{2, 3}, {2, 3, 4}, {2, 3, 4}, {1, 2, 0}, {1, 2, 6}, 24},
             {{2, 1, 3}, {1, 4}, {2, 4, 3}, {1, 0, 2}, {0, 1, 0}, 24},
             {{3}, {2, 3}, {2, 3}, {0, 1}, {1, 2}, 6},  // [n] is the row 1-by-n
             {{3}, {3}, {3}, {1}, {1}, 3},
             {{}, {2, 2}, {2, 2}, {0, 0}, {1, 2}, 4},
             {{1}, {5}, {5}, {0}, {1}, 5},
             {{}, {}, {}, {}, {}, 1},
             {{0, 3}, {1, 3}, {0, 3}, {0, 1}, {0, 1}, 0},
             {{1, 0}, {5, 1}, {5, 0}, {0, 0}, {1, 0}, 0},
             {{uint64_t{1} << 40, 1, 0},
              {1, uint64_t{1} << 40, 0},
              {uint64_t{1} << 40, uint64_t{1} << 40, 0},
              {1, 0, 0},
              {0, 1, 0},
              0},
             {{4}, {4, 1}, {4, 4}, {0, 1}, {1, 0}, 16},
         }) {
        auto plan = broadcast_shapes(c.a, c.b);
        // Fatal on failure, because the lines below dereference the plan.
        ASSERT_TRUE(plan) << debug_shape(c.a) << " vs " << debug_shape(c.b) << ": " << plan.error();
        EXPECT_EQ(plan->output_shape, c.out) << debug_shape(c.a) << " vs " << debug_shape(c.b);
        EXPECT_EQ(plan->strides_a, c.strides_a) << debug_shape(c.a) << " vs " << debug_shape(c.b);
        EXPECT_EQ(plan->strides_b, c.strides_b) << debug_shape(c.a) << " vs " << debug_shape(c.b);
        EXPECT_EQ(plan->total, c.total) << debug_shape(c.a) << " vs " << debug_shape(c.b);
    }
}

// The parsed form of a case, which also takes shapes built in code.
struct MismatchesAndOverflowAreMessagesCase {
    Shape a, b;
    std::string message;
};

struct MismatchesAndOverflowAreMessagesCaseRow {
    const char* a;
    const char* b;
    const char* message;
};

// Dimensions in the messages count from 1, and the first mismatch ends the check: [3 4] against [2
// 3 4] also differs in the second dimension, but just 3 vs 2 is named. The row with 0 against 2
// fixes that a zero length does not stretch in this route.
constexpr MismatchesAndOverflowAreMessagesCaseRow kMismatchesAndOverflowAreMessages[] = {
    {"[3 4]", "[2 3 4]", "broadcast: non-singleton dimension mismatch (dimension 1: 3 vs 2)"},
    {"[0 3]", "[2 3]", "broadcast: non-singleton dimension mismatch (dimension 1: 0 vs 2)"},
    {"[2 3]", "[2 4]", "broadcast: non-singleton dimension mismatch (dimension 2: 3 vs 4)"},
    {"[2 3 4]", "[2 3 5]", "broadcast: non-singleton dimension mismatch (dimension 3: 4 vs 5)"},
    {"[2]", "[3]", "broadcast: non-singleton dimension mismatch (dimension 1: 2 vs 3)"},
};

TEST(BroadcastShapesTest, MismatchesAndOverflowAreMessages) {
    // 2^32 times 2^32 is 2^64, one more than a 64-bit count can hold, so this is the smallest
    // overflow.
    const uint64_t big = uint64_t{1} << 32;
    std::vector<MismatchesAndOverflowAreMessagesCase> cases{
        {{big, 1}, {1, big}, "broadcast: element count of the output shape [4294967296, 4294967296] overflows"},
    };
    for (const MismatchesAndOverflowAreMessagesCaseRow& text_row : kMismatchesAndOverflowAreMessages)
        cases.push_back(
            MismatchesAndOverflowAreMessagesCase{dims_of(text_row.a), dims_of(text_row.b), text_row.message});
    for (const MismatchesAndOverflowAreMessagesCase& c : cases) {
        auto plan = broadcast_shapes(c.a, c.b);
        // The error text exists only on failure, so an unexpected plan has to stop the test here.
        ASSERT_FALSE(plan) << debug_shape(c.a) << " vs " << debug_shape(c.b);
        EXPECT_EQ(plan.error(), c.message);
    }
}

TEST(BroadcastWalkTest, StepsInOutputOrder) {
    auto same = broadcast_shapes(Shape{2, 3}, Shape{2, 3});
    std::vector<BroadcastStep> expected;
    // Without expansion the output index and both offsets are the same number.
    for (uint64_t k = 0; k < 6; ++k) expected.push_back({k, k, k});
    EXPECT_EQ(walk_all(*same), expected);

    // A is a row of 3 and B a column of 4, so output element (i, j) has index i + 4j and reads A
    // at j and B at i. Index 5, for example, is (1, 1) and reads offset 1 in both.
    auto outer = broadcast_shapes(Shape{1, 3}, Shape{4, 1});
    std::vector<BroadcastStep> cross;
    for (uint64_t j = 0; j < 3; ++j) {
        for (uint64_t i = 0; i < 4; ++i) cross.push_back({i + 4 * j, j, i});
    }
    EXPECT_EQ(walk_all(*outer), cross);

    // An output with a zero length must produce no step at all, even though the other dimension
    // has length 3.
    EXPECT_TRUE(walk_all(*broadcast_shapes(Shape{0, 3}, Shape{1, 3})).empty());
    // Two rank-0 shapes still describe one element, so the walk yields a single step at offset 0
    // on both sides.
    EXPECT_EQ(walk_all(*broadcast_shapes(Shape{}, Shape{})), (std::vector<BroadcastStep>{{0, 0, 0}}));
}

struct ElementwiseSumsWithExpansionCase {
    Shape sa, sb;
    Shape out;
    std::vector<double> sum;
};

// The same case as text, with shapes and sums in bracket notation.
struct ElementwiseSumsWithExpansionCaseRow {
    const char* sa;
    const char* sb;
    const char* out;
    const char* sum;
};

// Sums are listed with the first dimension fastest. In the first row 101 and 102 are 1 + 100 and 2
// + 100, and the next pair uses 101 from the second column.
constexpr ElementwiseSumsWithExpansionCaseRow kElementwiseSumsWithExpansion[] = {
    // column [1; 2] plus row [100 101 102]
    {"[2 1]", "[1 3]", "[2 3]", "[101 102 102 103 103 104]"},
    // 2-by-3 plus a 2-by-3-by-2 stack: the matrix is added to each page
    {"[2 3]", "[2 3 2]", "[2 3 2]", "[101 103 105 107 109 111 107 109 111 113 115 117]"},
    // a 1-by-1-by-2 stack against a 2-by-1 column
    {"[1 1 2]", "[2 1]", "[2 1 2]", "[101 102 102 103]"},
    // a one-entry shape is a row
    {"[3]", "[2 1]", "[2 3]", "[101 102 102 103 103 104]"},
    // trailing singleton added to the shorter shape
    {"[2 1]", "[1 2 2]", "[2 2 2]", "[101 102 102 103 103 104 104 105]"},
};

TEST(BroadcastWalkTest, ElementwiseSumsWithExpansion) {
    // a holds 1, 2, ...; b holds 100, 101, ... (column-major).
    std::vector<ElementwiseSumsWithExpansionCase> cases;
    for (const ElementwiseSumsWithExpansionCaseRow& text_row : kElementwiseSumsWithExpansion)
        cases.push_back(ElementwiseSumsWithExpansionCase{dims_of(text_row.sa), dims_of(text_row.sb),
                                                         dims_of(text_row.out), numbers_of(text_row.sum)});
    for (const ElementwiseSumsWithExpansionCase& c : cases) {
        // Operand data is generated from the shape alone, so a row needs no input values, just the
        // expected sums.
        const auto a = iota(element_count(c.sa), 1);
        const auto b = iota(element_count(c.sb), 100);
        // Stays empty if planning fails, so the shape comparison below fails too.
        Shape out;
        EXPECT_EQ(add_by_walk(a, c.sa, b, c.sb, &out), c.sum) << debug_shape(c.sa) << " + " << debug_shape(c.sb);
        EXPECT_EQ(out, c.out);
    }
}

// Ties the two routes together: the shapes must agree, and for each output element the
// division-based lookup must give the offsets that the walk reached by additions.
TEST(BroadcastWalkTest, NamedRouteReadsTheSameElements) {
    // No pair has a zero length, because there the two shape rules can differ: 0 against 2 is an
    // error in one and 0 in the other.
    const std::vector<std::pair<Shape, Shape>> pairs = {
        {{2, 3}, {2, 3}}, {{1, 3}, {4, 1}},    {{2, 3}, {2, 3, 4}}, {{2, 1, 3}, {1, 4}},    {{3}, {2, 3}},
        {{}, {2, 2}},     {{1, 1, 2}, {3, 1}}, {{5}, {1}},          {{2, 1, 1, 2}, {1, 3}}, {{4, 1, 3}, {1, 2}},
    };
    for (const auto& [sa, sb] : pairs) {
        auto plan = broadcast_shapes(sa, sb);
        ASSERT_TRUE(plan) << plan.error();
        auto named = broadcast_shape_named("plus", sa, sb);
        ASSERT_TRUE(named) << named.error();
        EXPECT_EQ(*named, plan->output_shape);
        // Strides come from each operand's own shape, not from the output, as
        // broadcast_source_offset expects.
        const auto stra = broadcast_base_strides(sa);
        const auto strb = broadcast_base_strides(sb);
        for (const BroadcastStep& s : walk_all(*plan)) {
            EXPECT_EQ(broadcast_source_offset(s.index, *named, sa, stra), s.offset_a)
                << debug_shape(sa) << " vs " << debug_shape(sb) << " at " << s.index;
            EXPECT_EQ(broadcast_source_offset(s.index, *named, sb, strb), s.offset_b)
                << debug_shape(sa) << " vs " << debug_shape(sb) << " at " << s.index;
        }
    }
}

struct OutputShapesAndMessagesCase {
    Shape a, b;
    // Empty when a message is expected. An empty shape is a different thing: it is the successful
    // result of [] against [].
    std::optional<Shape> out;
    std::string message;
};

struct OutputShapesAndMessagesCaseRow {
    const char* a;
    const char* b;
    const char* out;
    const char* message;
};

// The first two rows are where this rule departs from broadcast_shapes: 0 against 2 and 0 against
// 5 give 0 and no error. A null output marks the rows that must fail, and their text starts with
// the builtin name passed in, here "or".
constexpr OutputShapesAndMessagesCaseRow kOutputShapesAndMessages[] = {
    {"[0 3]", "[2 3]", "[0 3]", ""},
    {"[2 0]", "[2 5]", "[2 0]", ""},
    {"[1 0]", "[3 1]", "[3 0]", ""},
    {"[2 3]", "[2 3 4]", "[2 3 4]", ""},
    {"[3]", "[2 3]", "[2 3]", ""},
    {"[]", "[]", "[]", ""},
    {"[2 3]", "[3 3]", nullptr, "or: size mismatch between inputs (dimension 1 has lengths 2 and 3)"},
    {"[3 4]", "[2 3 4]", nullptr, "or: size mismatch between inputs (dimension 1 has lengths 3 and 2)"},
};

TEST(BroadcastShapeNamedTest, OutputShapesAndMessages) {
    std::vector<OutputShapesAndMessagesCase> cases;
    for (const OutputShapesAndMessagesCaseRow& text_row : kOutputShapesAndMessages)
        cases.push_back(OutputShapesAndMessagesCase{
            dims_of(text_row.a), dims_of(text_row.b),
            (text_row.out ? std::optional<Shape>(dims_of(text_row.out)) : std::nullopt), text_row.message});
    for (const OutputShapesAndMessagesCase& c : cases) {
        auto r = broadcast_shape_named("or", c.a, c.b);
        if (c.out) {
            ASSERT_TRUE(r) << r.error();
            EXPECT_EQ(*r, *c.out);
        } else {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error(), c.message);
        }
    }
}

// Index 5 of a 2-by-3 output is row 1, column 2, counted from 0, which the first three checks map
// to different sources.
TEST(BroadcastSourceOffsetTest, CoordinatesToSourceOffsets) {
    const Shape out23{2, 3};
    // The source's first dimension has length 1 and is skipped, leaving 2 * 1 = 2.
    EXPECT_EQ(broadcast_source_offset(5, out23, Shape{1, 3}, std::vector<uint64_t>{1, 1}), 2u);
    // Here the column coordinate is dropped instead, so the row coordinate 1 is the offset.
    EXPECT_EQ(broadcast_source_offset(5, out23, Shape{2, 1}, std::vector<uint64_t>{1, 2}), 1u);
    // The one-entry source is read as a row, so its single stride applies to the column coordinate
    // 2.
    EXPECT_EQ(broadcast_source_offset(5, out23, Shape{3}, std::vector<uint64_t>{1}), 2u);
    // An empty shape on either side returns 0 whatever the index, before any coordinate is
    // computed.
    EXPECT_EQ(broadcast_source_offset(5, Shape{}, Shape{2, 3}, std::vector<uint64_t>{1, 2}), 0u);
    EXPECT_EQ(broadcast_source_offset(5, out23, Shape{}, std::vector<uint64_t>{}), 0u);
    // (1, 2, 3) of a 2-by-3-by-4 output reads (1, 2) of a 2-by-3 source.
    EXPECT_EQ(broadcast_source_offset(23, Shape{2, 3, 4}, Shape{2, 3}, std::vector<uint64_t>{1, 2}), 5u);
}

// Strides depend on the lengths before them: the 0 in [0 5 2] counts as 1, giving 1, 1, 5. In the
// last case 2^63 still fits, but times 4 it does not, so the next stride becomes the maximum and
// remains there.
TEST(BroadcastBaseStridesTest, ZeroCountsAsOneAndProductsSaturate) {
    EXPECT_EQ(broadcast_base_strides(Shape{0, 5, 2}), (std::vector<uint64_t>{1, 1, 5}));
    EXPECT_EQ(broadcast_base_strides(Shape{2, 3, 4}), (std::vector<uint64_t>{1, 2, 6}));
    EXPECT_TRUE(broadcast_base_strides(Shape{}).empty());
    EXPECT_EQ(broadcast_base_strides(Shape{uint64_t{1} << 63, 4, 2, 3}),
              (std::vector<uint64_t>{1, uint64_t{1} << 63, kMax, kMax}));
}

// An empty x means the value must not be taken as a real scalar.
struct RealScalarsOnlyCase {
    Value v;
    std::optional<double> x;
};

struct RealScalarsOnlyCaseRow {
    const char* v;
    std::optional<double> x;
};

// Accepted rows cover plain scalars and one-element arrays, with 'A' read as character code 65.
// Refused rows include two-element arrays, a double-quoted string even though it holds one
// character, and 1+0i, whose zero imaginary part does not make it real.
constexpr RealScalarsOnlyCaseRow kRealScalarsOnly[] = {
    {"'A'", 65.0},
    {"int16(-7)", -7.0},
    {"2.5", 2.5},
    {"true", 1.0},
    {"[true]", 1.0},
    {"[4]", 4.0},
    {"[true false]", std::nullopt},
    {"reshape([1 2], 2)", std::nullopt},
    {"'ab'", std::nullopt},
    {R"("A")", std::nullopt},
    {"1+0i", std::nullopt},
};

TEST(ScalarFromValueTest, RealScalarsOnly) {
    std::vector<RealScalarsOnlyCase> cases;
    for (const RealScalarsOnlyCaseRow& text_row : kRealScalarsOnly)
        cases.push_back(RealScalarsOnlyCase{value_of(text_row.v), text_row.x});
    for (const RealScalarsOnlyCase& c : cases) {
        // Comparing optionals checks presence and number at once, so a refused value and a wrong
        // value both fail.
        EXPECT_EQ(scalar_from_value(c.v), c.x) << c.v.fmt_debug();
    }
}

}  // namespace
}  // namespace marvex_runtime::builtins::common
