// diff called by name: orders, dimensions, input kinds, errors and the device path.
#include <gtest/gtest.h>

#include <cmath>

#include "marvex/marvex-runtime/builtins/common/test_accel_provider.hpp"
#include "marvex/marvex-runtime/builtins/common/value_test_support.hpp"
#include "marvex/marvex-runtime/builtins/math/reduction/scan_test_values.hpp"
#include "marvex/marvex-runtime/call_test_support.hpp"

namespace marvex_runtime::testing::diff_test {
namespace {

// Same kind and the same debug rendering (so NaN matches NaN and shapes are compared).
void expect_same(const Value& got, const Value& expected, const std::string& where) {
    // The kind is checked apart from the rendering, so two values that print alike but differ in
    // kind still fail.
    EXPECT_EQ(got.kind(), expected.kind()) << where;
    EXPECT_EQ(got.fmt_debug(), expected.fmt_debug()) << where;
}

// Parsed form of a CaseRow. The table itself is constexpr and holds only text, so the argument
// vectors are built when the test runs.
struct Case {
    std::vector<Value> args;
    Value expected;
};

// Both fields are source text: args is a comma-separated argument list for values_of, expected a
// single expression for value_of.
struct CaseRow {
    const char* args;
    const char* expected;
};

// Forward differences by the literal formula, one step along `dim` of a column-major array.
std::vector<double> reference_step(const std::vector<double>& x, const Shape& shape, size_t dim) {
    // before is the distance between neighbours along dim, and after is the number of blocks that
    // repeat the pattern. Shape {3, 4, 5} with dim 1 gives before 3, l 4 and after 5.
    uint64_t before = 1, after = 1;
    for (size_t d = 0; d < dim; ++d) before *= shape[d];
    for (size_t d = dim + 1; d < shape.size(); ++d) after *= shape[d];
    const uint64_t l = shape[dim];
    std::vector<double> out;
    // The lowest dimensions run innermost, so push_back emits the result in column-major order and
    // no output index is needed.
    for (uint64_t j = 0; j < after; ++j) {
        // Written as k + 1 < l because l is unsigned: l - 1 would wrap for an extent of 0, while
        // this form runs no step.
        for (uint64_t k = 0; k + 1 < l; ++k) {
            for (uint64_t i = 0; i < before; ++i) {
                // For shape {3, 4, 5}, dim 1, with i = 2, k = 0, j = 1, this is x[17] - x[14], two
                // elements one stride of 3 apart.
                out.push_back(x[i + before * (k + 1 + l * j)] - x[i + before * (k + l * j)]);
            }
        }
    }
    return out;
}

// Without a dimension argument, the dimension chosen for the first step holds for the later ones:
// [1 2; 3 4] with order 2 goes to [2 2] and then to a 0x2 empty, not across the columns to 0.
// Orders past the extent stop at an empty result, so 3 and 100 agree for [1 2 3]. An order of true
// counts as 1 and false as 0, and order 0 hands back even a string, which kErrors shows being
// refused at the default order.
constexpr CaseRow kValues[] = {
    {"[1 4 9 16]", "[3 5 7]"},
    {"[1 4 9 16], 2", "[2 2]"},
    {"[1 2 3], 2", "0"},
    {"[1 2 3], 3", "zeros(1, 0)"},
    {"[1 2 3], 100", "zeros(1, 0)"},
    {"[1 8; 2 16; 4 32]", "[1 8; 2 16]"},
    {"[1 2; 3 4], 2", "zeros(0, 2)"},
    {"[1 2 4; 10 20 40], 1, 2", "[1 2; 10 20]"},
    {"[1 3 5; 2 4 6], 1, 3", "zeros(2, 3, 0)"},
    {"5", "zeros(0, 1)"},
    {"true", "zeros(0, 1)"},
    {"int32(7)", "zeros(0, 1)"},
    {"1+2i", "complex(zeros(0, 1))"},
    {"[1+1i 4-1i]", "3-2i"},
    {"zeros(0, 5)", "zeros(0, 4)"},
    {"zeros(0, 5), 3", "zeros(0, 4)"},
    {"'abc'", "[1 1]"},
    {"['ac'; 'bd']", "[1 1]"},
    {"[true false true]", "[-1 1]"},
    {"[1 2 4], []", "[1 2]"},
    {"[1 2 4], true", "[1 2]"},
    {"[1 2 4], 1, []", "[1 2]"},
    {"[1 2 4], [2]", "1"},
    {"[1 2 4], 1, 2.0000004", "[1 2]"},
    {R"("text", 0)", R"("text")"},
    {"[1 2], false", "[1 2]"},
};

// Every row is parsed before the first call. A failed call ends the test, because its result can't
// be dereferenced, while a wrong value is only recorded and the loop goes on.
TEST(DiffTest, Values) {
    std::vector<Case> cases;
    for (const CaseRow& text_row : kValues)
        cases.push_back(Case{values_of(text_row.args), value_of(text_row.expected)});
    for (size_t i = 0; i < cases.size(); ++i) {
        auto r = call("diff", cases[i].args);
        ASSERT_TRUE(r) << "case " << i << ": " << r.error().message;
        expect_same(*r, cases[i].expected, "case " + std::to_string(i));
    }
}

// Checks one and two steps along every dimension with an extent of at least 2. The doubles are
// compared exactly, so diff must perform the same subtractions as the reference, in the same step
// order.
TEST(DiffTest, MatchesLiteralReferenceOverShapes) {
    const std::vector<Shape> shapes = {{1, 7}, {7, 1}, {4, 5}, {3, 4, 5}, {2, 1, 3, 4}, {5, 0}};
    for (const Shape& shape : shapes) {
        uint64_t n = 1;
        // Shape {5, 0} makes n zero, so x is empty and the test then checks that only the shape
        // shrinks, to {4, 0}.
        for (uint64_t e : shape) n *= e;
        std::vector<double> x(n);
        // The sine and the factor cycling through 1, 2, 3 make the data irregular, so reading with
        // a wrong stride gives different differences.
        for (uint64_t k = 0; k < n; ++k) x[k] = std::sin(1.0 + 0.37 * k) * (k % 3 + 1);
        for (size_t dim = 0; dim < shape.size(); ++dim) {
            if (shape[dim] < 2) continue;
            Shape out = shape;
            out[dim] -= 1;
            const std::vector<double> want = reference_step(x, shape, dim);
            // The loop counts dimensions from 0, the call counts them from 1.
            auto r = call("diff", {tensor(x, shape), Value(1.0), Value(static_cast<double>(dim + 1))});
            ASSERT_TRUE(r) << r.error().message;
            // With these shapes one step leaves either several elements or none, so a Tensor is
            // expected here and not a scalar.
            const Tensor* t = r->get_if<Tensor>();
            ASSERT_NE(t, nullptr) << r->fmt_debug();
            EXPECT_EQ(t->shape, out);
            EXPECT_EQ(t->data.vec(), want);
            // Two steps equal one step applied twice.
            if (shape[dim] >= 3) {
                Shape out2 = out;
                out2[dim] -= 1;
                auto r2 = call("diff", {tensor(x, shape), Value(2.0), Value(static_cast<double>(dim + 1))});
                ASSERT_TRUE(r2) << r2.error().message;
                // The second reference step starts from the first result and its reduced shape
                // out; using the original shape would give wrong strides.
                const std::vector<double> want2 = reference_step(want, out, dim);
                // A one-element result is read as a plain double, other sizes as a Tensor.
                if (want2.size() == 1) {
                    EXPECT_EQ(r2->as<double>(), want2[0]);
                } else {
                    EXPECT_EQ(r2->as<Tensor>().data.vec(), want2);
                }
            }
        }
    }
}

// Parsed form of an ErrorsCaseRow, with the expected failure ready to compare against what
// failure_of extracts.
struct ErrorsCase {
    std::vector<Value> args;
    Failure expected;
};

struct ErrorsCaseRow {
    const char* args;
    FailureText expected;
};

// Rows pair a call with its full message and identifier; the missing-argument row has no
// identifier. The row "[1 2], 1.5, 0" has both a bad order and a bad dimension and expects the
// order error, which fixes the sequence of the checks.
constexpr ErrorsCaseRow kErrors[] = {
    {"", {"expected at least 1 args, got 0"}},
    {"[1 2], 1, 1, 1", {"diff: invalid argument: diff: unsupported arguments", "Marvex:diff:InvalidArgument"}},
    {"[1 2], 1.5",
     {"diff: invalid argument: diff: order must be a non-negative integer scalar", "Marvex:diff:InvalidArgument"}},
    {"[1 2], -1",
     {"diff: invalid argument: diff: order must be a non-negative integer scalar", "Marvex:diff:InvalidArgument"}},
    {"[1 2], int32(-2)",
     {"diff: invalid argument: diff: order must be a non-negative integer scalar", "Marvex:diff:InvalidArgument"}},
    {"[1 2], NaN", {"diff: invalid argument: diff: order must be finite", "Marvex:diff:InvalidArgument"}},
    {"[1 2], [1 2]",
     {"diff: invalid argument: diff: order must be a non-negative integer scalar, got $([1 2])",
      "Marvex:diff:InvalidArgument"}},
    {"[1 2], 'a'",
     {"diff: invalid argument: diff: order must be a non-negative integer scalar, got $('a')",
      "Marvex:diff:InvalidArgument"}},
    {"[1 2], 1.5, 0",
     {"diff: invalid argument: diff: order must be a non-negative integer scalar", "Marvex:diff:InvalidArgument"}},
    {"[1 2], 1, 0", {"diff: invalid argument: diff: dimension must be >= 1", "Marvex:diff:InvalidArgument"}},
    {"[1 2], 1, 1.5", {"diff: invalid argument: diff: dimension must be an integer", "Marvex:diff:InvalidArgument"}},
    {"[1 2], 1, [1 2]",
     {"diff: invalid argument: diff: dimension must be a positive integer scalar, got $([1 2])",
      "Marvex:diff:InvalidArgument"}},
    {R"("ab")",
     {R"(diff: invalid input: diff: unsupported input type $("ab"); expected numeric, logical, or character data)",
      "Marvex:diff:InvalidInput"}},
    // A dimension far beyond the rank never builds a shape list of that length.
    {"[1 2], 1, 1e18",
     {"diff: invalid argument: diff: dimension 1000000000000000000 exceeds the 64 dimensions an array may have",
      "Marvex:diff:InvalidArgument"}},
};

TEST(DiffTest, Errors) {
    const Failure order_int{"diff: invalid argument: diff: order must be a non-negative integer scalar",
                            "Marvex:diff:InvalidArgument"};
    std::vector<ErrorsCase> cases;
    for (const ErrorsCaseRow& text_row : kErrors)
        cases.push_back(ErrorsCase{values_of(text_row.args), failure_from(text_row.expected)});
    for (const auto& c : cases) EXPECT_EQ(failure_of(call("diff", c.args)), c.expected);
}

TEST(DiffTest, DimensionBeyondRankWithinLimitPadsShape) {
    auto r = call("diff", {row({1, 2}), Value(1.0), Value(5.0)});
    ASSERT_TRUE(r);
    // The 1x2 shape is padded with 1s up to dimension 5, and that extent of 1 then shrinks to 0.
    EXPECT_EQ(r->as<Tensor>().shape, (Shape{1, 2, 1, 1, 0}));
    // Order 0 never looks at the dimension's reach.
    auto same_x = call("diff", {row({1, 2}), Value(0.0), Value(1e18)});
    ASSERT_TRUE(same_x);
    expect_same(*same_x, row({1, 2}), "order 0");
}

TEST(DiffTest, DevicePath) {
    {
        // The provider lives only inside this block, so the last call of the test runs with none
        // registered.
        ThreadFakeProvider p;
        const GpuTensorHandle h = p.upload(1, {{1, 2, 4, 8, 16, 32}, {2, 3}}, {2, 3});
        auto r = call("diff", {Value(h)});
        ASSERT_TRUE(r) << r.error().message;
        // The log entry ends with the order and the zero-based dimension: order 1 along dimension
        // 1 is logged as "1 0".
        EXPECT_EQ(p.calls, (std::vector<std::string>{"diff_dim #1 1 0"}));
        const GpuTensorHandle& out = r->as<GpuTensorHandle>();
        // The columns are (1, 2), (4, 8) and (16, 32), so the differences are 1, 4 and 16.
        EXPECT_EQ(p.buffers.at(out.buffer_id).data, (std::vector<double>{1, 4, 16}));
        EXPECT_EQ(out.shape, (Shape{1, 3}));

        // A failing hook: the gathered data is differenced on the host.
        p.calls.clear();
        p.fail_on["diff_dim"] = 0;
        auto host = call("diff", {Value(h), Value(2.0), Value(2.0)});
        ASSERT_TRUE(host) << host.error().message;
        // The hook is still logged once, which shows that the device was tried before the host
        // took over.
        EXPECT_EQ(p.calls, (std::vector<std::string>{"diff_dim #1 2 1"}));
        // The first row 1 4 16 becomes 3 12 and then 9; the second, 2 8 32, becomes 6 24 and then
        // 18. The result is a host tensor, not a handle.
        expect_same(*host, tensor({9, 18}, {2, 1}), "host fallback");

        // Order 0 returns the handle without a provider call.
        p.calls.clear();
        auto same_h = call("diff", {Value(h), Value(0.0)});
        ASSERT_TRUE(same_h);
        EXPECT_TRUE(p.calls.empty());
        // The same buffer id proves that the input handle came back and no copy was uploaded.
        EXPECT_EQ(same_h->as<GpuTensorHandle>().buffer_id, p.buffer_id(1));
    }
    // Without a provider the gather fails.
    auto r = call("diff", {Value(GpuTensorHandle{{1, 2}, 0, 77})});
    // The gather's own message is kept, wrapped under diff's internal failure identifier.
    EXPECT_EQ(failure_of(r), (Failure{"diff: internal failure: diff: gather: no acceleration provider registered",
                                      "Marvex:diff:Internal"}));
}

}  // namespace
}  // namespace marvex_runtime::testing::diff_test
