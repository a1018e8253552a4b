// Every kernel clone gives the baseline clone's results bit for bit.
#include "marvex/marvex-runtime/builtins/common/vector_width.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "marvex/marvex-runtime/builtins/common/comparison_frame.hpp"
#include "marvex/marvex-runtime/builtins/common/value_test_support.hpp"
#include "marvex/marvex-runtime/call_test_support.hpp"

namespace marvex_runtime::builtins::common {
namespace {

using marvex_runtime::testing::call;
using marvex_runtime::testing::same_bits;
using marvex_runtime::testing::str;

// Values that trip vector code: signed zeros, infinities, NaN, subnormals, huge and tiny numbers,
// interleaved with a deterministic spread.
Tensor awkward(uint64_t rows, uint64_t cols, uint64_t seed) {
    constexpr double kInf = std::numeric_limits<double>::infinity();
    const double specials[] = {0.0, -0.0, kInf, -kInf, std::numeric_limits<double>::quiet_NaN(), 5e-324, -2.5e-310,
                               1e308, -1e-300, 1.0, -1.0, 0.5};
    std::vector<double> v(rows * cols);
    uint64_t s = seed;
    for (size_t i = 0; i < v.size(); ++i) {
        // A linear congruential step whose modulus is the unsigned wraparound at 2^64, so a seed
        // gives the same data on every run.
        s = s * 6364136223846793005ull + 1442695040888963407ull;
        // The top 53 bits scaled by 2^-53 fill a double's mantissa exactly and give u in [0, 1).
        const double u = static_cast<double>(s >> 11) * 0x1p-53;
        // A zero top nibble, about one draw in 16, picks a special by the bits below it. The other
        // draws spread over roughly -300 to 700, so both signs occur.
        v[i] = (s >> 60) == 0 ? specials[(s >> 40) % std::size(specials)] : (u - 0.3) * 1e3;
    }
    return *marvex_builtins::make_tensor(std::move(v), {rows, cols});
}

struct Case {
    std::string label;
    std::string name;
    std::vector<Value> args;
};

std::vector<Case> cases() {
    // 1037, 37 and 29 each leave 1 over groups of 4 doubles and 5 over groups of 8, so a loop over
    // either width also has a remainder to handle.
    const Value column = Value(awkward(1037, 1, 1));
    const Value column2 = Value(awkward(1037, 1, 2));
    const Value matrix = Value(awkward(37, 29, 3));
    const Value row = Value(awkward(1, 29, 4));
    const Value col = Value(awkward(37, 1, 5));
    // Computed once while the table is built, so each width later receives the same operand.
    const Value positive = *call("abs", {column});
    std::vector<Case> out;
    for (const char* op : {"plus", "minus", "times", "rdivide", "ldivide", "eq", "ne", "lt", "le", "gt", "ge", "and",
                           "or", "xor"}) {
        out.push_back({std::string(op) + " vectors", op, {column, column2}});
        out.push_back({std::string(op) + " matrix and row", op, {matrix, row}});
        out.push_back({std::string(op) + " column and matrix", op, {col, matrix}});
        // The scalar is tried on each side because minus, the divisions and the orderings do not
        // commute.
        out.push_back({std::string(op) + " scalar and vector", op, {Value(0.5), column}});
        out.push_back({std::string(op) + " vector and scalar", op, {column, Value(0.5)}});
    }
    // The comparisons on equal operands (NaN unequal to itself) and on lengths about the wide
    // kernels' blocks of 32 and 64.
    for (const char* op : {"eq", "ne", "lt", "le", "gt", "ge"}) {
        out.push_back({std::string(op) + " of a vector with itself", op, {column, column}});
        for (uint64_t n : {1, 7, 31, 32, 33, 63, 64, 65, 130}) {
            // Adjacent seeds give the two operands different data. Lengths 1 and 7 never fill a
            // block, and 130 is two blocks of 64 with 2 left over.
            out.push_back({std::string(op) + " of length " + std::to_string(n), op,
                           {Value(awkward(n, 1, n)), Value(awkward(n, 1, n + 1))}});
        }
    }
    // A result large enough to be written past the caches.
    const Value big = Value(awkward((4u << 20) + 37, 1, 8)), big2 = Value(awkward((4u << 20) + 37, 1, 9));
    // 4194341 elements per operand: about 32 MiB of doubles read from each and, at one byte per
    // logical, about 4 MiB written.
    for (const char* op : {"eq", "lt"}) out.push_back({std::string(op) + " of a streamed result", op, {big, big2}});
    for (const char* op : {"abs", "sqrt", "exp", "log", "not", "nnz", "all", "any", "diff"}) {
        out.push_back({std::string(op) + " vector", op, {column}});
        out.push_back({std::string(op) + " matrix", op, {matrix}});
    }
    // Taking abs removed the negatives that the same column feeds to sqrt in the loop above.
    out.push_back({"sqrt of non-negative values", "sqrt", {positive}});
    // The real path of log, over more than one of its checked blocks.
    out.push_back({"log of non-negative values", "log", {*call("abs", {Value(awkward(5000, 1, 6))})}});
    out.push_back({"all of non-zero values", "all", {positive}});
    out.push_back({"second differences along rows", "diff", {matrix, Value(2.0), Value(2.0)}});
    // With no non-zero element to stop at, the scan has to cover the whole column.
    out.push_back({"any of zeros", "any", {*call("zeros", {Value(1037.0), Value(1.0)})}});
    return out;
}

// The draws after a fixed seed.
std::vector<Value> draws() {
    std::vector<Value> out;
    // Resetting the generator first makes each call of draws() replay one stream, so runs under
    // different widths can be compared. The calls below must keep their order, as each continues
    // where the previous one stopped.
    EXPECT_TRUE(call("rng", {Value(7.0)}));
    out.push_back(*call("rand", {Value(1037.0), Value(3.0)}));
    out.push_back(*call("randi", {Value(1000.0), Value(1037.0), Value(3.0)}));
    const Value bits = Value(*marvex_builtins::make_tensor({0.0, 1.0}, {1, 2}));
    out.push_back(*call("randi", {bits, Value(1037.0), Value(1.0), str("logical")}));
    return out;
}

class VectorWidthTest : public ::testing::Test {
protected:
    // The chosen width is shared by the whole process, so a test that changes it must put it back.
    // This expression is the same one that picks the width at start-up.
    void TearDown() override { simd::use_width(std::min(simd::supported_widths().back(), simd::Width::Avx2)); }
};

// Records all results under Baseline, then repeats the same calls under each supported width.
// Baseline is in that list too, so the first round also shows that the calls are repeatable.
TEST_F(VectorWidthTest, EveryCloneMatchesTheBaseline) {
    const std::vector<Case> table = cases();
    simd::use_width(simd::Width::Baseline);
    std::vector<Value> baseline;
    for (const Case& c : table) {
        auto r = call(c.name, c.args);
        // ASSERT rather than EXPECT: *r needs a successful call, and a skipped entry would shift
        // baseline against the table's indices.
        ASSERT_TRUE(r) << c.label << ": " << r.error().message;
        baseline.push_back(*r);
    }
    const std::vector<Value> baseline_draws = draws();
    for (simd::Width w : simd::supported_widths()) {
        simd::use_width(w);
        // use_width ignores an unsupported width without a word, so this check proves that the
        // intended clone is the one being compared.
        ASSERT_EQ(simd::active_width(), w);
        for (size_t i = 0; i < table.size(); ++i) {
            auto r = call(table[i].name, table[i].args);
            ASSERT_TRUE(r) << table[i].label;
            // Bits are compared because == would reject two identical NaNs and accept 0.0 for
            // -0.0.
            EXPECT_TRUE(same_bits(*r, baseline[i])) << table[i].label << " differs in clone " << static_cast<int>(w);
        }
        const std::vector<Value> d = draws();
        for (size_t i = 0; i < d.size(); ++i) {
            EXPECT_TRUE(same_bits(d[i], baseline_draws[i])) << "draw " << i << " differs in clone " << static_cast<int>(w);
        }
    }
}

TEST(RelationOutcomes, NameThePredicateOrNone) {
    using O = RelationOutcome;
    struct Row {
        const char* label;
        // The lambdas below capture nothing, so each converts to this plain function pointer.
        bool (*rel)(double, double);
        uint8_t outcomes;
    };
    // kUnordered belongs to relations that hold on NaN: != and !(a < b) do, >= does not, so the
    // last two differ only there. The sign-bit relation is true for (1, 2) but false for (-1, 1),
    // both of them "less", so no set of outcomes describes it.
    const Row rows[] = {
        {"<", [](double a, double b) { return a < b; }, O::kLess},
        {"==", [](double a, double b) { return a == b; }, O::kEqual},
        {"~=", [](double a, double b) { return a != b; }, O::kLess | O::kGreater | O::kUnordered},
        {">=", [](double a, double b) { return a >= b; }, O::kGreater | O::kEqual},
        {"not <", [](double a, double b) { return !(a < b); }, O::kGreater | O::kEqual | O::kUnordered},
        {"same sign bit", [](double a, double b) { return std::signbit(a) == std::signbit(b); }, O::kUnknown},
    };
    for (const Row& r : rows) EXPECT_EQ(relation_outcomes(r.rel), r.outcomes) << r.label;
    // Outcomes without a compare predicate in the kernel are left to the other widths, untouched.
    const Shape column{2, 1};
    const BroadcastPlan plan = *broadcast_shapes(column, column);
    const double a[] = {1.0, 2.0}, b[] = {2.0, 1.0};
    // 7 is neither 0 nor 1, so a logical result written by a refused call would show.
    uint8_t out[2] = {7, 7};
    EXPECT_FALSE(compare_numbers_masked(plan, a, b, out, O::kGreater | O::kEqual | O::kUnordered));
    EXPECT_FALSE(compare_numbers_masked(plan, a, b, out, O::kUnknown));
    EXPECT_EQ(out[0], 7);
    EXPECT_EQ(out[1], 7);
}

TEST_F(VectorWidthTest, OnlySupportedWidthsAreChosen) {
    // ASSERT, because front() and back() on an empty span are undefined.
    ASSERT_FALSE(simd::supported_widths().empty());
    EXPECT_EQ(simd::supported_widths().front(), simd::Width::Baseline);
    const simd::Width widest = simd::supported_widths().back();
    // Starting from Baseline makes an ignored request visible: the active width simply stays
    // there.
    simd::use_width(simd::Width::Baseline);
    EXPECT_EQ(simd::active_width(), simd::Width::Baseline);
    for (simd::Width w : {simd::Width::Avx2, simd::Width::Avx512}) {
        if (std::find(simd::supported_widths().begin(), simd::supported_widths().end(), w) !=
            simd::supported_widths().end()) {
            continue;
        }
        simd::use_width(w);  // not on this machine: ignored
        EXPECT_EQ(simd::active_width(), simd::Width::Baseline);
    }
    simd::use_width(widest);
    // wide() holds for Avx2 and Avx512 alike, avx512() only for the latter; on a machine with
    // Baseline alone both are false.
    EXPECT_EQ(simd::wide(), widest != simd::Width::Baseline);
    EXPECT_EQ(simd::avx512(), widest == simd::Width::Avx512);
}

}  // namespace
}  // namespace marvex_runtime::builtins::common
