// std and var called by name: a literal Welford reference bit for bit, the values and errors of
// their two grammars, output classes, and the device hooks with the logging test provider.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>

#include "marvex/marvex-runtime/builtins/common/test_accel_provider.hpp"
#include "marvex/marvex-runtime/builtins/math/reduction/statistics_test_support.hpp"

namespace marvex_runtime::testing::variance_test {
namespace {

using statistics::expect_cases;
using statistics::expect_rows;
using statistics::mat;
using statistics::num;
using statistics::row;
using statistics::same;
using statistics::TraceLog;

// Calls std and var by name and checks values, error texts and the sequence of provider hooks.
// Host results are compared with a plain reimplementation of the update and with tables of literal
// arguments and results. Device results are compared with the host result for the same arguments,
// after checking the logged calls and before checking which buffers remain. Rows kept as text are
// parsed when a test runs.
const double kNaN = std::nan("");

// Compares with a relative tolerance of 1e-12, measured against b, after lifting a plain number to
// a 1x1 tensor. Only the element counts are compared, not the shapes. Where b is 0 the tolerance
// is 0 too, so a must then be exactly 0.
bool near(const Value& a, const Value& b) {
    const Tensor x = a.is<double>() ? *make_tensor({a.as<double>()}, {1, 1}) : a.as<Tensor>();
    const Tensor y = b.is<double>() ? *make_tensor({b.as<double>()}, {1, 1}) : b.as<Tensor>();
    if (x.data.size() != y.data.size()) return false;
    for (size_t i = 0; i < x.data.size(); ++i) {
        // Without this check a NaN on one side would pass, since the comparison below is false
        // whenever NaN takes part.
        if (std::isnan(x.data[i]) != std::isnan(y.data[i])) return false;
        if (std::fabs(x.data[i] - y.data[i]) > 1e-12 * std::fabs(y.data[i])) return false;
    }
    return true;
}

// The literal reference: every slice gathered in column-major order, then Welford's update.
std::vector<double> reference(const std::vector<double>& data, const Shape& shape, size_t axis, bool population,
                              bool root) {
    // before is the product of the extents ahead of the axis and so the stride between neighbours
    // in a slice; after counts the blocks behind it. Both are 1 when there is nothing on that
    // side.
    uint64_t before = 1, after = 1;
    for (size_t k = 0; k < axis; ++k) before *= shape[k];
    for (size_t k = axis + 1; k < shape.size(); ++k) after *= shape[k];
    const uint64_t len = shape[axis];
    std::vector<double> out;
    for (uint64_t o = 0; o < after; ++o) {
        for (uint64_t i = 0; i < before; ++i) {
            uint64_t count = 0;
            double mean = 0.0, m2 = 0.0;
            for (uint64_t j = 0; j < len; ++j) {
                // For shape {5, 3} and axis 1, before is 5, len is 3 and after is 1, so the slice
                // with i = 2 reads elements 2, 7 and 12.
                const double x = data[o * before * len + i + j * before];
                count = count + 1;
                // These three steps keep the operand order of WelfordOp::fold. An algebraically
                // equal rewrite could round differently and break the comparison of bits.
                const double delta = x - mean;
                mean = delta / static_cast<double>(count) + mean;
                m2 = (x - mean) * delta + m2;
            }
            // The single-element case is tested first, so a sample of one never divides by zero,
            // just as in finish.
            double q =
                population ? m2 / static_cast<double>(count) : (count == 1 ? 0.0 : m2 / static_cast<double>(count - 1));
            // Turns a negative residue or a negative zero into +0, which matters when signs are
            // compared bit for bit.
            if (q <= 0.0) q = 0.0;
            out.push_back(root ? std::sqrt(q) : q);
        }
    }
    // Column-major over the output shape: (i, o) with i fastest is that order.
    return out;
}

TEST(VarianceTest, WelfordReferenceBitForBitOverShapes) {
    // The fixed seed gives the same data on each run, so a failure can be repeated.
    std::mt19937_64 gen(7);
    std::uniform_real_distribution<double> dist(-1e3, 1e3);
    // The shapes cover both vector orientations, matrices wider and taller than each other, and
    // three dimensions, so the reduced axis is the first, a middle or the last one.
    for (const Shape& shape :
         std::vector<Shape>{{7, 1}, {1, 9}, {5, 3}, {3, 5}, {33, 17}, {17, 33}, {4, 3, 5}, {2, 40, 3}}) {
        std::vector<double> data(element_count(shape));
        for (double& x : data) x = dist(gen) + 1e6;  // a large mean makes the order of operations visible
        for (size_t axis = 0; axis < shape.size(); ++axis) {
            // Only {7, 1} and {1, 9} have an axis of length one, so each of them is tested along
            // its other axis alone.
            if (shape[axis] == 1) continue;
            Shape out_shape = shape;
            out_shape[axis] = 1;
            for (const bool population : {false, true}) {
                for (const char* name : {"std", "var"}) {
                    const bool root = std::string(name) == "std";
                    const std::vector<double> expected = reference(data, shape, axis, population, root);
                    // A reduction to one element is returned as a plain number and not as a 1x1
                    // tensor, as happens for {7, 1} along its first axis.
                    const Value want = expected.size() == 1 ? num(expected[0]) : mat(expected, out_shape);
                    // Dimensions are one-based in a call, while the loop and the reference count
                    // axes from zero.
                    auto r = call(name, {mat(data, shape), num(population ? 1 : 0), num(double(axis + 1))});
                    ASSERT_TRUE(r) << r.error().message;
                    EXPECT_TRUE(same(*r, want, true)) << name << " " << debug_shape(shape) << " axis " << axis;
                }
            }
        }
    }
}

// The deviations of [1 2 3 4] square to a sum of 5, so the sample result is sqrt(5/3) and the
// population result sqrt(5/4). Infinity alone gives 0 as a sample but NaN as a population, and 0
// again along dimension 3, where nothing is reduced. An empty slice gives NaN, so zeros(0, 3)
// yields three of them, whereas [] yields no elements at all. When two nanflags are given, the
// last one counts. The final rows cover the output classes that std accepts and var does not.
constexpr ValueRow kStdValues[] = {
    {"std", "[1 2 3 4]", "1.2909944487358056"},
    {"std", "[1 2 3 4], 1", "1.118033988749895"},
    {"std", "[1 2 3 4], []", "1.2909944487358056"},
    {"std", "[2 4 4 4 5 5 7 9], 1", "2"},
    {"std", "[0.1 0.2 0.3]", "0.09999999999999998"},
    {"std", "5", "0"},
    {"std", "true", "0"},
    {"std", "Inf", "0"},
    {"std", "Inf, 1", "NaN"},
    {"std", "[1 Inf], 1, 3", "[0 0]"},
    {"std", "NaN", "NaN"},
    {"std", R"(NaN, "omitnan")", "NaN"},
    {"std", "[1 Inf]", "NaN"},
    {"std", "[1 NaN 3]", "NaN"},
    {"std", R"([1 NaN 3], "omitnan")", "1.4142135623730951"},
    {"std", R"([NaN NaN], "OmitNaN")", "NaN"},
    {"std", R"([NaN 2], "omitnan")", "0"},
    {"std", R"([1 NaN 3], "omitnan", "includenan")", "NaN"},
    {"std", "[1 2 3; 4 6 9], 2", "[1; 2.5166114784235836]"},
    {"std", "[1 2 3; 4 6 9], 1, 1", "[1.5 2 3]"},
    {"std", "zeros(0, 3)", "[NaN NaN NaN]"},
    {"std", "[]", "zeros(1, 0)"},
    {"std", "[1 2 3; 4 6 9], 0, 5", "zeros(2, 3)"},
    {"std", "[1 NaN], 0, 3", "[0 NaN]"},
    {"std", "int8(7)", "0"},
    {"std", R"(int8(7), "native")", "int8(0)"},
    {"std", R"(true, "Native")", "0"},
    {"std", R"([1 3], "like", 0+1i)", "1.4142135623730951+0i"},
};

TEST(VarianceTest, StdValues) {
    // The data is listed by column, so the pairs (1, 4), (2, 6) and (3, 9) are the columns.
    const Value m = mat({1, 4, 2, 6, 3, 9}, {2, 3});  // [1 2 3; 4 6 9]
    Tensor single = *make_tensor({1, 3}, {1, 2});
    single.dtype = NumericDType::F32;
    // The root is rounded to float before it is stored, because the tensor keeps doubles whatever
    // its dtype; comparing with the unrounded root would fail.
    Tensor single_out = *make_tensor({static_cast<float>(std::sqrt(2.0))}, {1, 1});
    single_out.dtype = NumericDType::F32;
    // The column sums of squares are 4.5, 8 and 18, each over a divisor of 1. In the second row
    // std takes the 2 as a dimension because it is no flag, and the 1 after it as the population
    // flag: the row 4 6 9 has the sum 38/3, and a third of that is 38/9. Later rows state that two
    // spellings are equal: repeated dimensions and "all", a dimension beyond the rank and none, a
    // padded upper-case word, and a flag of 1e-17 and the default. Single input gives a double
    // unless "native" is asked for.
    expect_cases(
        {
            {"std", {m}, mat({std::sqrt(4.5), std::sqrt(8.0), std::sqrt(18.0)}, {1, 3})},
            {"std", {m, num(2), num(1)}, mat({std::sqrt(2.0 / 3.0), std::sqrt(38.0 / 9.0)}, {2, 1})},
            {"std", {m, num(0), row({2, 1, 2})}, *call("std", {m, num(0), str("all")})},
            {"std", {m, num(0), mat({}, {0, 0}), num(2)}, *call("std", {m, num(0), num(2)})},
            {"std", {m, num(0), row({1, 5})}, *call("std", {m})},
            {"std", {m, num(0), chars(" ALL ")}, *call("std", {m, num(0), str("all")})},
            {"std", {Value(single)}, num(std::sqrt(2.0))},
            {"std", {Value(single), str("native")}, Value(single_out)},
            {"std", {row({1e-17, 0.9999999999999999}), num(1e-17)}, *call("std", {row({1e-17, 0.9999999999999999})})},
        },
        true);
    expect_rows(kStdValues, true);
}

// For the row 4 6 9 the mean is 19/3 and the squares sum to 38/3, so the sample variance is 19/3,
// printed with its rounding. [1 NaN 3] without the NaN is the pair 1 and 3, with a sum of 2 over
// 1. The rows with Inf separate the three paths: 0 for a sample of one, NaN for a population of
// one, and 0 along dimension 3, where no reduction takes place. The last row passes a logical
// flag, which selects the population.
constexpr ValueRow kVarValues[] = {
    {"var", "[1 2 3 4]", "1.6666666666666667"},
    {"var", "[1 2 3 4], 1", "1.25"},
    {"var", "[1 2 3 4], []", "1.6666666666666667"},
    {"var", "5", "0"},
    {"var", R"(NaN, "omitnan")", "NaN"},
    {"var", "Inf", "0"},
    {"var", "Inf, 1", "NaN"},
    {"var", "-Inf, 1, \"all\"", "NaN"},
    {"var", "Inf, 1, 3", "0"},
    {"var", "7, 1", "0"},
    {"var", "[1 Inf]", "NaN"},
    {"var", R"([1 NaN 3], "omitnan")", "2"},
    {"var", R"([NaN NaN], "omitnan")", "NaN"},
    {"var", "[1 2 3; 4 6 9]", "[4.5 8 18]"},
    {"var", "[1 2 3; 4 6 9], 0, 2", "[1; 6.333333333333334]"},
    {"var", "[1 2 3; 4 6 9], 0, 5", "zeros(2, 3)"},
    {"var", "zeros(0, 3)", "[NaN NaN NaN]"},
    {"var", "zeros(3, 0)", "zeros(1, 0)"},
    {"var", "[1 2 3]", "1"},
    {"var", "true, true", "0"},
};

TEST(VarianceTest, VarValues) {
    const Value m = mat({1, 4, 2, 6, 3, 9}, {2, 3});
    // These rows compare one call with another, so they show that two spellings agree; the values
    // themselves are pinned by the table. The second row puts the flag after the word, which must
    // not make it a dimension.
    expect_cases(
        {
            {"var", {m, num(0), row({2, 1, 2})}, *call("var", {m, num(0), str("all")})},
            {"var", {m, str("ALL"), num(1)}, *call("var", {m, num(1), str("all")})},
        },
        true);
    expect_rows(kVarValues, true);
}

struct ErrorsOfEachGrammarErrorCase {
    std::string name;
    std::vector<Value> args;
    Failure expected;
};

// Holds the arguments as source text so that the table can be constexpr, which a row owning a
// vector of values could not be.
struct ErrorsOfEachGrammarErrorCaseRow {
    const char* name;
    const char* args;
    FailureText expected;
};

// The two grammars differ on the same text. For 0.5 or -1 as second argument std falls through to
// a dimension and complains about that, while var insists on 0, 1 or []. For a matrix of zeros and
// ones in their place of a vector the texts differ again. Word order matters too: a dimension
// before "all" gives the "cannot be combined" text, and one after it the "multiple" text. Rows
// that pair a complex input with a bad option expect the option's error, which fixes the order of
// the checks.
constexpr ErrorsOfEachGrammarErrorCaseRow kErrorsOfEachGrammar[] = {
    {"std", "", {"expected at least 1 args, got 0"}},
    {"std", "[1 3; 2 4], NaN", {"std: normalisation flag must be finite", "Marvex:std:InvalidArgument"}},
    {"std", "[1 3; 2 4], Inf", {"std: normalisation flag must be finite", "Marvex:std:InvalidArgument"}},
    {"std", "[1 3; 2 4], 0.5", {"std: dimension must be an integer", "Marvex:std:InvalidArgument"}},
    {"std", "[1 3; 2 4], -1", {"std: dimension must be >= 1", "Marvex:std:InvalidArgument"}},
    {"std", "[1 3; 2 4], 0, 0", {"std: dimension must be >= 1", "Marvex:std:InvalidArgument"}},
    {"std", "[1 3; 2 4], 0, [1 0]", {"std: dimension entries must be >= 1", "Marvex:std:InvalidArgument"}},
    {"std", "[1 3; 2 4], 0, [1 1.5]", {"std: dimension entries must be integers", "Marvex:std:InvalidArgument"}},
    {"std", "[1 3; 2 4], 0, NaN", {"std: dimension must be finite", "Marvex:std:InvalidArgument"}},
    {"std", "[1 3; 2 4], 0, true", {"std: dimension must be numeric", "Marvex:std:InvalidArgument"}},
    {"std", R"([1 3; 2 4], 0, "  ")", {"std: dimension string must not be empty", "Marvex:std:InvalidArgument"}},
    {"std", "[1 3; 2 4], 0, [1 1; 1 1]", {"std: unrecognised argument $([1 1; 1 1])", "Marvex:std:InvalidArgument"}},
    {"std", R"([1 3; 2 4], "foo")", {R"(std: unrecognised argument String("foo"))", "Marvex:std:InvalidArgument"}},
    {"std", "[1 3; 2 4], 0, 1, 2", {"std: multiple dimension specifications provided", "Marvex:std:InvalidArgument"}},
    {"std",
     R"([1 3; 2 4], 0, 1, "all")",
     {"std: 'all' cannot be combined with an explicit dimension", "Marvex:std:InvalidArgument"}},
    {"std",
     R"([1 3; 2 4], "all", "all")",
     {"std: 'all' cannot be combined with an explicit dimension", "Marvex:std:InvalidArgument"}},
    {"std",
     R"([1 3; 2 4], "all", 0, 2)",
     {"std: multiple dimension specifications provided", "Marvex:std:InvalidArgument"}},
    {"std",
     R"([1 3; 2 4], "double", "native")",
     {"std: multiple output class specifications provided", "Marvex:std:InvalidArgument"}},
    {"std",
     R"([1 3; 2 4], "native", "like", [1 3; 2 4])",
     {"std: cannot combine 'like' with another output class specifier", "Marvex:std:InvalidArgument"}},
    {"std", R"([1 3; 2 4], "like")", {"std: expected prototype after 'like'", "Marvex:std:InvalidArgument"}},
    {"std",
     R"([1 3; 2 4], "like", [1 3; 2 4], 1)",
     {"std: 'like' must be the final argument", "Marvex:std:InvalidArgument"}},
    {"std", "1+1i", {"std: complex inputs are not supported yet", "Marvex:std:ComplexUnsupported"}},
    {"std", R"(1+1i, "foo")", {R"(std: unrecognised argument String("foo"))", "Marvex:std:InvalidArgument"}},
    {"std",
     R"("abc")",
     {R"(std: unsupported input type String("abc"); expected numeric or logical values)", "Marvex:std:InvalidInput"}},
    {"var", "", {"expected at least 1 args, got 0"}},
    {"var", "[1 3; 2 4], 2", {"var: normalisation flag must be 0, 1, or []", "Marvex:var:InvalidArgument"}},
    {"var", "[1 3; 2 4], 0.5", {"var: normalisation flag must be 0, 1, or []", "Marvex:var:InvalidArgument"}},
    {"var", "[1 3; 2 4], -1", {"var: normalisation flag must be 0, 1, or []", "Marvex:var:InvalidArgument"}},
    {"var", "[1 3; 2 4], NaN", {"var: normalisation flag must be finite", "Marvex:var:InvalidArgument"}},
    {"var", "[1 3; 2 4], [1 2 3]", {"var: weighted variance is not implemented yet", "Marvex:var:InvalidArgument"}},
    {"var", "[1 3; 2 4], 0, 0", {"var: dimensions must be >= 1", "Marvex:var:InvalidArgument"}},
    {"var", "[1 3; 2 4], 0, 1.5", {"var: dimensions must be integers", "Marvex:var:InvalidArgument"}},
    {"var", "[1 3; 2 4], 0, -1", {"var: matrix dimensions must be non-negative", "Marvex:var:InvalidArgument"}},
    {"var", "[1 3; 2 4], 0, []", {"var: dimension vector must not be empty", "Marvex:var:InvalidArgument"}},
    {"var", "[1 3; 2 4], 0, [1 1.5]", {"var: unrecognised argument $([1 1.5])", "Marvex:var:InvalidArgument"}},
    {"var", "[1 3; 2 4], 0, 1, 2", {"var: multiple dimension specifications provided", "Marvex:var:InvalidArgument"}},
    {"var",
     R"([1 3; 2 4], 0, 1, "all")",
     {"var: 'all' cannot be combined with an explicit dimension", "Marvex:var:InvalidArgument"}},
    {"var",
     R"([1 3; 2 4], "all", "all")",
     {"var: 'all' cannot be combined with an explicit dimension", "Marvex:var:InvalidArgument"}},
    {"var",
     R"([1 3; 2 4], "all", 0, 1)",
     {"var: multiple dimension specifications provided", "Marvex:var:InvalidArgument"}},
    {"var", R"([1 3; 2 4], "double")", {"var: unrecognised option 'double'", "Marvex:var:InvalidArgument"}},
    {"var", R"([1 3; 2 4], "Native")", {"var: unrecognised option 'native'", "Marvex:var:InvalidArgument"}},
    {"var", R"([1 3; 2 4], "like", [1 3; 2 4])", {"var: unrecognised option 'like'", "Marvex:var:InvalidArgument"}},
    {"var", "[1 3; 2 4], {1}", {"var: unrecognised argument $({1})", "Marvex:var:InvalidArgument"}},
    {"var", "1+1i, 2", {"var: normalisation flag must be 0, 1, or []", "Marvex:var:InvalidArgument"}},
    {"var", "1+1i", {"var: complex inputs are not supported yet", "Marvex:var:ComplexUnsupported"}},
    {"var",
     "{1}",
     {"var: unsupported input type $({1}); expected numeric or logical values", "Marvex:var:InvalidInput"}},
};

TEST(VarianceTest, ErrorsOfEachGrammar) {
    // All the texts are turned into values and failures before the first call is made.
    std::vector<ErrorsOfEachGrammarErrorCase> cases;
    for (const ErrorsOfEachGrammarErrorCaseRow& text_row : kErrorsOfEachGrammar)
        cases.push_back(
            ErrorsOfEachGrammarErrorCase{text_row.name, values_of(text_row.args), failure_from(text_row.expected)});
    for (const ErrorsOfEachGrammarErrorCase& c : cases) {
        // The argument count in the message helps to tell apart rows that share a builtin name.
        EXPECT_EQ(failure_of(call(c.name, c.args)), c.expected) << c.name << " #" << c.args.size();
    }
}

// ---- Device paths

struct DeviceCase {
    std::string name;
    Shape shape;
    std::vector<Value> options;
    // Maps a hook name to a number; with 0, as in this table, the hook's first call fails.
    std::map<std::string, int> fail_on;
    std::vector<std::string> calls;  // the input is buffer 1; new buffers count from 1000
    // True when the result must stay on the device, false when it must come from the host path.
    bool device_result;
};

// The text form of DeviceCase, with calls separated by semicolons; an empty calls text means that
// no hook may be reached.
struct DeviceCaseRow {
    const char* name;
    const char* shape;
    const char* options;
    const char* fail_on;
    const char* calls;
    bool device_result;
};

// After the buffer, reduce_std_dim logs the zero-based axis, the normalisation and the nan mode,
// so the options 1, 2, "omitnan" appear as 1 1 1; reduce_std logs only the last two. Two of three
// dimensions, a dimension beyond the rank and a one-element input are declined before any hook
// runs. A tensor of rank one counts as fully reduced and uses reduce_std. In the row where
// elem_mul fails, the free is still expected, since the deviation must not outlive the attempt.
constexpr DeviceCaseRow kHooksInOrderAndFallbacksWithTheSameValues[] = {
    {"std", "[2 3]", "", "", "reduce_std_dim #1 0 0 0", true},
    {"std", "[2 3]", R"(1, 2, "omitnan")", "", "reduce_std_dim #1 1 1 1", true},
    {"std", "[2 3]", R"(0, "all")", "", "reduce_std #1 0 0", true},
    {"std", "[2 3]", "0, [1 2]", "", "reduce_std #1 0 0", true},
    {"std", "[2 3 2]", "0, [1 2]", "", "", false},
    {"std", "[5]", "", "", "reduce_std #1 0 0", true},
    {"std", "[1 1]", "", "", "", false},
    {"std", "[2 3]", "0, 3", "", "", false},
    {"std", "[2 3]", "", "reduce_std_dim=0", "reduce_std_dim #1 0 0 0", false},
    {"var", "[3 4]", R"("all")", "", "reduce_std #1 0 0; elem_mul #1000 #1000; free #1000", true},
    {"var", "[3 4]", R"(1, 2, "omitnan")", "", "reduce_std_dim #1 1 1 1; elem_mul #1000 #1000; free #1000", true},
    {"var", "[3 4 2]", "0, [1 2]", "", "", false},
    {"var", "[3 4]", R"("all")", "reduce_std=0", "reduce_std #1 0 0", false},
    {"var", "[3 4]", "", "elem_mul=0", "reduce_std_dim #1 0 0 0; elem_mul #1000 #1000; free #1000", false},
    {"var", "[1 1]", R"("all")", "", "", false},
};

TEST(VarianceDeviceTest, HooksInOrderAndFallbacksWithTheSameValues) {
    // Enough values for the largest shape of the table (24 elements).
    const std::vector<double> data{1, 4, 2, kNaN, 3, 9, 5, 7, 6, 8, 0, 2, 4, 1, 3, 5, 7, 9, 2, 4, 6, 8, 1, 3};
    std::vector<DeviceCase> cases;
    for (const DeviceCaseRow& text_row : kHooksInOrderAndFallbacksWithTheSameValues)
        cases.push_back(DeviceCase{text_row.name, dims_of(text_row.shape), values_of(text_row.options),
                                   counts_of(text_row.fail_on), texts_of(text_row.calls), text_row.device_result});
    for (const DeviceCase& c : cases) {
        // A new provider for each case starts with an empty call log and restarts the buffer
        // numbering that the expected calls rely on.
        ThreadFakeProvider p;
        p.fail_on = c.fail_on;
        // Shapes with fewer elements use a prefix of the data. The NaN is the fourth value, so
        // each shape except [1 1] includes it and both nan modes are exercised.
        const std::vector<double> values(data.begin(), data.begin() + element_count(c.shape));
        std::vector<Value> args{Value(p.upload(1, HostTensor{values, c.shape}, c.shape))};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const std::string where = c.name + " " + debug_shape(c.shape) + " with " + std::to_string(c.options.size());
        auto r = call(c.name, args);
        ASSERT_TRUE(r) << where << ": " << r.error().message;
        // Checked before the host comparison below, so the log holds only what the device call
        // did.
        EXPECT_EQ(p.calls, c.calls) << where;
        EXPECT_EQ(r->is<GpuTensorHandle>(), c.device_result) << where;
        Value got = *r;
        if (const auto* h = r->get_if<GpuTensorHandle>()) {
            const HostTensor& t = p.buffers.at(h->buffer_id);
            // A one-element buffer becomes a plain number, the form in which the host returns it.
            got = t.data.size() == 1 ? num(t.data[0]) : mat(t.data, t.shape);
        }
        std::vector<Value> host_args{mat(values, c.shape)};
        host_args.insert(host_args.end(), c.options.begin(), c.options.end());
        // The same options with a host tensor take the path without hooks, which provides the
        // expected value for both device results and fallbacks.
        const Value host = *call(c.name, host_args);
        // A device variance is a squared deviation: equal to the host's within rounding.
        EXPECT_TRUE(c.name == "var" && c.device_result ? near(got, host) : same(got, host))
            << where << ": " << got.fmt_debug();
        // The input belongs to the caller, so neither success nor fallback may free it.
        EXPECT_TRUE(p.buffers.count(p.buffer_id(1))) << where << ": the caller's input was released";
        // Two buffers are the input and the result, one is the input alone. For var this shows
        // that the deviation was released, also when the squaring failed.
        EXPECT_EQ(p.buffers.size(), c.device_result ? 2u : 1u) << where << ": an intermediate was kept";
    }
}

TEST(VarianceDeviceTest, FallbacksAreTracedAndPlacementFollowsTheOutputClass) {
    // The log is created before the calls, so that it is in place when the fallback is reported.
    TraceLog log;
    ThreadFakeProvider p;
    // Only reduce_std is made to fail; the std call at the end reduces one dimension through
    // reduce_std_dim and can still succeed on the device.
    p.fail_on["reduce_std"] = 0;
    const GpuTensorHandle h = p.upload(1, HostTensor{{1, 2, 3, 4}, {2, 2}}, {2, 2});
    // The call must succeed although the hook failed, because the host path takes over.
    ASSERT_TRUE(call("var", {Value(h), str("all")}));
    // The expected line joins the target passed by var, the builtin's name, the hook and the
    // provider's own message, so a change to any of them shows up here.
    EXPECT_NE(std::find(log.lines.begin(), log.lines.end(),
                        "marvex_runtime::builtins::math::reduction::var | var: provider reduce_std fallback triggered: "
                        "reduce_std failed"),
              log.lines.end());
    // 'like' a device prototype uploads the host result; "native" of a device input stays on the device.
    auto like = call("std", {row({1, 3}), str("like"), Value(h)});
    ASSERT_TRUE(like);
    // The input here is on the host, so only the prototype can have put the result on the device.
    EXPECT_TRUE(like->is<GpuTensorHandle>());
    auto native = call("std", {Value(h), num(0), num(2), str("native")});
    ASSERT_TRUE(native);
    EXPECT_TRUE(native->is<GpuTensorHandle>());
}

}  // namespace
}  // namespace marvex_runtime::testing::variance_test
