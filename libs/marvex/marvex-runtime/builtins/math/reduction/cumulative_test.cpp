// cumsum, cumprod, cummax and cummin called by name: the option grammar, the fixed scan order against a literal
// reference, NaN modes, directions, complex data, errors and the device path.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "marvex/marvex-runtime/builtins/common/test_accel_provider.hpp"
#include "marvex/marvex-runtime/builtins/common/value_test_support.hpp"
#include "marvex/marvex-runtime/builtins/math/reduction/scan_test_values.hpp"
#include "marvex/marvex-runtime/call_test_support.hpp"

namespace marvex_runtime::testing {
namespace {

// Used both as test input and as the starting state of the reference scans.
const double kNaN = std::nan("");

// A case with its text already turned into runtime values, ready for call.
struct Case {
    std::string name;
    std::vector<Value> args;
    Value expected;
};

// Holds plain text so that the table can be constexpr. The test body parses the strings into
// values when it runs.
struct CaseRow {
    const char* name;
    const char* args;
    const char* expected;
};

// Compares the kind and the debug text instead of the numbers, because NaN does not equal itself
// and a changed class must also fail.
void expect_cases(const std::vector<Case>& cases) {
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        auto r = call(c.name, c.args);
        // A failed call stops the whole list here, since the checks below dereference the result.
        // Plain mismatches are recorded and the loop goes on.
        ASSERT_TRUE(r) << c.name << " case " << i << ": " << r.error().message;
        EXPECT_EQ(r->kind(), c.expected.kind()) << c.name << " case " << i;
        EXPECT_EQ(r->fmt_debug(), c.expected.fmt_debug()) << c.name << " case " << i;
    }
}

// Skipping a NaN leaves the running value alone, so a leading one shows the starting value: 0 for
// sums and 1 for products. A NaN made by the arithmetic is not skipped: Inf + -Inf stays NaN under
// "omitnan". Along dimension 3 of a 2-by-2-by-2 array the second page adds to the first, as in 1 +
// 5 = 6. Options ignore case and surrounding blanks, and [] holds an argument's place.
constexpr CaseRow kValues[] = {
    {"cumsum", "[1 2 3]", "[1 3 6]"},
    {"cumsum", "[1; 2; 3]", "[1; 3; 6]"},
    {"cumsum", "[1 2; 3 4]", "[1 2; 4 6]"},
    {"cumsum", "[1 2; 3 4], 2", "[1 3; 3 7]"},
    {"cumsum", "reshape([1 2 3 4 5 6 7 8], 2, 2, 2), 3", "reshape([1 2 3 4 6 8 10 12], 2, 2, 2)"},
    {"cumprod", "reshape([1 2 3 4 5 6 7 8], 2, 2, 2), 3", "reshape([1 2 3 4 5 12 21 32], 2, 2, 2)"},
    {"cumsum", "[1 NaN 3]", "[1 NaN NaN]"},
    {"cumsum", R"([1 NaN 3], "omitnan")", "[1 1 4]"},
    {"cumsum", R"([1 NaN 3], "reverse")", "[NaN NaN 3]"},
    {"cumsum", R"([1 NaN 3], "reverse", "omitnan")", "[4 3 3]"},
    {"cumsum", "[1 2 3], [], '\tReverse '", "[6 5 3]"},
    {"cumsum", "[1 2 3], [], [], []", "[1 3 6]"},
    {"cumsum", R"([1 2 3], 2.0000001, "OmitMissing", "FORWARD")", "[1 3 6]"},
    {"cumprod", "[1 2 3]", "[1 2 6]"},
    {"cumprod", R"([2 NaN 3], "omitnan")", "[2 2 6]"},
    {"cumprod", R"([NaN 2], "omitnan")", "[1 2]"},
    {"cumsum", R"([NaN 2], "omitnan")", "[0 2]"},
    {"cumsum", "NaN", "NaN"},
    {"cumsum", R"(NaN, "omitnan")", "0"},
    {"cumprod", R"(NaN, "omitnan")", "1"},
    {"cumsum", "[Inf -Inf 1]", "[Inf NaN NaN]"},
    {"cumsum", R"([Inf -Inf 1], "omitnan")", "[Inf NaN NaN]"},
    {"cumprod", R"([0 Inf 2], "omitnan")", "[0 NaN NaN]"},
    {"cumsum", "uint8([1 2 3])", "[1 3 6]"},
    {"cumsum", "int32(4)", "4"},
    {"cumsum", "[true false true]", "[1 1 2]"},
    {"cumsum", "true", "1"},
    // A dimension beyond the array's returns it unchanged (class and NaN kept); a length-1
    // dimension still scans.
    {"cumsum", R"(single([1 NaN]), 3, "omitnan")", "single([1 NaN])"},
    {"cumsum", R"([1 NaN], 1, "omitnan")", "[1 0]"},
    {"cumprod", R"([2 NaN], 1, "omitnan")", "[2 1]"},
    {"cumsum", "zeros(0, 3)", "zeros(0, 3)"},
    {"cumsum", "zeros(1, 0)", "zeros(1, 0)"},
    {"cumsum", "[1+2i complex(NaN, 1) 3+0i]", "[1+2i complex(NaN, NaN) complex(NaN, NaN)]"},
    {"cumsum", R"([1+2i complex(NaN, 1) 3+0i], "omitnan")", "[1+2i 1+2i 4+2i]"},
    {"cumsum", R"([1+2i complex(2, NaN)], "omitnan")", "[1+2i 1+2i]"},
    {"cumprod", "[0+1i 0+1i]", "[0+1i -1+0i]"},
    {"cumprod", "2+3i", "2+3i"},
};

// Parses the whole table before running it, so expect_cases reports a row by its index in kValues.
TEST(CumulativeTest, Values) {
    std::vector<Case> cases;
    for (const CaseRow& text_row : kValues)
        cases.push_back(Case{text_row.name, values_of(text_row.args), value_of(text_row.expected)});
    expect_cases(cases);
}

// Running sums and products by the literal formula: lane by lane, in scan order.
std::vector<double> reference_scan(const std::vector<double>& x, const Shape& shape, size_t dim, bool prod,
                                   bool reverse, bool omit) {
    // For shape {3, 4, 5} and dim 1 this gives s = 3, l = 4 and blocks = 5. dim is zero-based
    // here, unlike the argument passed to the builtin.
    uint64_t s = 1, blocks = 1;
    for (size_t d = 0; d < dim; ++d) s *= shape[d];
    for (size_t d = dim + 1; d < shape.size(); ++d) blocks *= shape[d];
    const uint64_t l = shape[dim];
    std::vector<double> out(x.size());
    for (uint64_t b = 0; b < blocks; ++b) {
        for (uint64_t j = 0; j < s; ++j) {
            // Starting from the neutral element means a lane that begins with a skipped NaN
            // reports 0 or 1 there.
            double acc = prod ? 1 : 0;
            for (uint64_t n = 0; n < l; ++n) {
                // n counts steps and k is the place in the lane, so reversing changes the order of
                // visits but not where results are stored.
                const uint64_t k = reverse ? l - 1 - n : n;
                // Storage is column-major: one step along the scanned dimension moves s elements,
                // and one block covers s * l.
                const uint64_t at = b * s * l + j + k * s;
                if (!(omit && std::isnan(x[at]))) acc = prod ? acc * x[at] : acc + x[at];
                // Written even when the element was skipped, so the previous total is repeated at
                // that place.
                out[at] = acc;
            }
        }
    }
    return out;
}

// Runs every dimension of each shape in all eight combinations of operation, direction and NaN
// mode, and compares the builtin with reference_scan.
TEST(CumulativeTest, MatchesLiteralReferenceOverShapes) {
    // The shapes cover a row, a column, a matrix and higher ranks. Some dimensions have length 1,
    // where a lane is a single element, and the last shape ends in a longer lane of 17.
    const std::vector<Shape> shapes = {{1, 9}, {9, 1}, {5, 6}, {3, 4, 5}, {2, 1, 3, 17}};
    for (const Shape& shape : shapes) {
        uint64_t n = 1;
        for (uint64_t e : shape) n *= e;
        std::vector<double> x(n);
        // Places a NaN at indices 3, 10, 17 and so on. The other values lie between 0.59 and 1.21,
        // so products over these lanes neither overflow nor vanish, and their fractions make
        // rounding depend on the order of operations.
        for (uint64_t k = 0; k < n; ++k) x[k] = k % 7 == 3 ? kNaN : 0.9 + 0.31 * std::sin(0.7 * k);
        for (size_t dim = 0; dim < shape.size(); ++dim) {
            for (int mode = 0; mode < 8; ++mode) {
                // Each bit of mode is one switch: mode 5 is binary 101, a forward product that
                // omits NaN.
                const bool prod = mode & 1, reverse = mode & 2, omit = mode & 4;
                // The builtin counts dimensions from 1, hence dim + 1.
                std::vector<Value> args = {tensor(x, shape), Value(static_cast<double>(dim + 1))};
                if (reverse) args.push_back(str("reverse"));
                if (omit) args.push_back(str("omitnan"));
                auto r = call(prod ? "cumprod" : "cumsum", args);
                ASSERT_TRUE(r) << r.error().message;
                const std::vector<double> want = reference_scan(x, shape, dim, prod, reverse, omit);
                const std::vector<double>& got = r->as<Tensor>().data.vec();
                for (size_t k = 0; k < want.size(); ++k) {
                    // Equality is exact, with no tolerance, so an implementation that regroups the
                    // additions or multiplications can fail. NaN is matched separately because it
                    // never compares equal.
                    ASSERT_TRUE(got[k] == want[k] || (std::isnan(got[k]) && std::isnan(want[k])))
                        << "dim " << dim << " mode " << mode << " at " << k << ": " << got[k] << " vs " << want[k];
                }
            }
        }
    }
}

// A call with the failure it must produce, after parsing.
struct ErrorsCase {
    std::string name;
    std::vector<Value> args;
    Failure expected;
};

// Text form of ErrorsCase, kept constexpr like CaseRow.
struct ErrorsCaseRow {
    const char* name;
    const char* args;
    FailureText expected;
};

// An empty args string stands for a call without arguments, and that failure carries no
// identifier. Other messages join the general text of the error row with a detail. When the detail
// already starts with the builtin's name, the name appears twice. The row with "ab" and "sideways"
// fixes the order of checks: the bad option is reported before the unsupported input. The last row
// uses a handle while no provider is registered, so gathering fails.
constexpr ErrorsCaseRow kErrors[] = {
    {"cumsum", "", {"expected at least 1 args, got 0"}},
    {"cumsum", "[1 2], [], [], [], []", {"cumsum: invalid argument", "Marvex:cumsum:InvalidArgument"}},
    {"cumsum",
     R"([1 2], "forward", "forward")",
     {"cumsum: invalid argument: direction specified more than once", "Marvex:cumsum:InvalidArgument"}},
    {"cumsum",
     R"([1 2], "omitnan", "includemissing")",
     {"cumsum: invalid argument: missing-value handling specified more than once", "Marvex:cumsum:InvalidArgument"}},
    {"cumsum",
     "[1 2], 2, 0",
     {"cumsum: invalid argument: dimension specified more than once", "Marvex:cumsum:InvalidArgument"}},
    {"cumsum",
     "[1 2], 0",
     {"cumsum: invalid argument: cumsum: dimension must be >= 1", "Marvex:cumsum:InvalidArgument"}},
    {"cumprod",
     "[1 2], int32(-1)",
     {"cumprod: invalid argument: cumprod: dimension must be >= 1", "Marvex:cumprod:InvalidArgument"}},
    {"cumsum",
     "[1 2], 1.5",
     {"cumsum: invalid argument: cumsum: dimension must be an integer", "Marvex:cumsum:InvalidArgument"}},
    {"cumsum",
     "[1 2], Inf",
     {"cumsum: invalid argument: cumsum: dimension must be finite", "Marvex:cumsum:InvalidArgument"}},
    {"cumsum",
     R"([1 2], "  ")",
     {"cumsum: invalid argument: empty string option is not supported", "Marvex:cumsum:InvalidArgument"}},
    {"cumsum",
     R"([1 2], "")",
     {"cumsum: invalid argument: empty string option is not supported", "Marvex:cumsum:InvalidArgument"}},
    {"cumsum",
     R"([1 2], "rev")",
     {"cumsum: invalid argument: unrecognised option 'rev'", "Marvex:cumsum:InvalidArgument"}},
    {"cumsum",
     "[1 2], true",
     {"cumsum: invalid argument: unrecognised option 'true'", "Marvex:cumsum:InvalidArgument"}},
    {"cumsum",
     "[1 2], [1 2]",
     {"cumsum: invalid argument: unsupported argument type $([1 2])", "Marvex:cumsum:InvalidArgument"}},
    {"cumsum",
     R"("ab", "sideways")",
     {"cumsum: invalid argument: unrecognised option 'sideways'", "Marvex:cumsum:InvalidArgument"}},
    {"cumprod",
     R"("ab")",
     {R"(cumprod: invalid input: cumprod: unsupported input type $("ab"); expected numeric or logical values)",
      "Marvex:cumprod:InvalidInput"}},
    {"cumsum",
     "gpuhandle([1 2], 0, 77)",
     {"cumsum: internal reduction failure: gather: no acceleration provider registered", "Marvex:cumsum:Internal"}},
};

// Compares the whole failure, so both the wording and the identifier are held fixed by the table.
TEST(CumulativeTest, Errors) {
    std::vector<ErrorsCase> cases;
    for (const ErrorsCaseRow& text_row : kErrors)
        cases.push_back(ErrorsCase{text_row.name, values_of(text_row.args), failure_from(text_row.expected)});
    for (const auto& c : cases) EXPECT_EQ(failure_of(call(c.name, c.args)), c.expected) << c.name;
}

// Covers the provider's answer, the fallback to the host, the mode the provider is not asked for,
// and a dimension beyond the handle's shape.
TEST(CumulativeTest, DevicePath) {
    ThreadFakeProvider p;
    // The data are column-major, so this handle holds [1 3; 2 4].
    const GpuTensorHandle h = p.upload(1, {{1, 2, 3, 4}, {2, 2}}, {2, 2});
    auto r = call("cumsum", {Value(h), str("reverse")});
    ASSERT_TRUE(r) << r.error().message;
    // The log shows dimension 0 because the hook counts from zero, while the default dimension of
    // a 2-by-2 array is 1 for the caller.
    EXPECT_EQ(p.calls, (std::vector<std::string>{"cumsum_scan #1 0 reverse"}));
    // Each column is summed from the bottom: 1 + 2 = 3 above 2, and 3 + 4 = 7 above 4.
    EXPECT_EQ(p.buffers.at(r->as<GpuTensorHandle>().buffer_id).data, (std::vector<double>{3, 2, 7, 4}));

    // A failing hook: the host scans the download, silently.
    p.calls.clear();
    p.fail_on["cumprod_scan"] = 0;
    auto host = call("cumprod", {Value(h), Value(2.0), str("omitnan")});
    ASSERT_TRUE(host) << host.error().message;
    // The hook is logged although it failed, which proves the provider was tried before the host
    // took over.
    EXPECT_EQ(p.calls, (std::vector<std::string>{"cumprod_scan #1 1 omitnan"}));
    // Along dimension 2 the products are 1, 2, 1 * 3 = 3 and 2 * 4 = 8. The result is a host
    // tensor, not a handle.
    EXPECT_EQ(host->fmt_debug(), tensor({1, 2, 3, 8}, {2, 2}).fmt_debug());

    // Reverse with omitnan never asks the provider; a dimension beyond the handle's returns it.
    p.calls.clear();
    auto both = call("cumsum", {Value(h), str("reverse"), str("omitnan")});
    ASSERT_TRUE(both);
    EXPECT_TRUE(p.calls.empty());
    // These are the same sums the provider gave for a plain reverse scan, as the data hold no NaN
    // to omit.
    EXPECT_EQ(both->fmt_debug(), tensor({3, 2, 7, 4}, {2, 2}).fmt_debug());
    auto same = call("cumsum", {Value(h), Value(3.0)});
    ASSERT_TRUE(same);
    EXPECT_TRUE(p.calls.empty());
    // The same buffer id shows that the input handle came back, not a copy of its data.
    EXPECT_EQ(same->as<GpuTensorHandle>().buffer_id, p.buffer_id(1));
}

// A parsed case with one expected value for each of the two outputs.
struct ExtremumCase {
    std::string name;
    std::vector<Value> args;
    Value m;
    Value i;
};

// Text form of ExtremumCase, again so that its table can be constexpr.
struct ExtremumCaseRow {
    const char* name;
    const char* args;
    const char* m;
    const char* i;
};

// [M, I] of each case, by debug rendering (NaN and signed zero included).
void expect_extremum_cases(const std::vector<ExtremumCase>& cases) {
    for (size_t n = 0; n < cases.size(); ++n) {
        const ExtremumCase& c = cases[n];
        // The last argument requests two outputs, which makes the result an OutputList instead of
        // a bare value.
        auto r = call(c.name, c.args, 2);
        ASSERT_TRUE(r) << c.name << " case " << n << ": " << r.error().message;
        const std::vector<Value>& out = r->as<OutputList>().values;
        // Stops before out[0] and out[1] are read if the list has another length.
        ASSERT_EQ(out.size(), 2u);
        EXPECT_EQ(out[0].fmt_debug(), c.m.fmt_debug()) << c.name << " case " << n;
        EXPECT_EQ(out[1].fmt_debug(), c.i.fmt_debug()) << c.name << " case " << n;
    }
}

// Ties keep the first element scanned, so reversing [2 1 2] reports position 3 throughout, and [-0
// 0] keeps -0. In include mode a NaN holds the rest of the scan at its own position, while in omit
// mode it repeats the previous pair. Complex values compare by magnitude and then angle: -1+0i has
// angle pi and beats 1+0i, whose angle is 0. A dimension beyond the shape leaves the input alone
// with positions of 1.
constexpr ExtremumCaseRow kValuesAndIndices[] = {
    {"cummax", "[1 3 2 5 4]", "[1 3 3 5 5]", "[1 2 2 4 4]"},
    {"cummin", "[3 1 2 0]", "[3 1 1 0]", "[1 2 2 4]"},
    {"cummax", "[2 2 1]", "[2 2 2]", "[1 1 1]"},
    {"cummax", R"([2 1 2], "reverse")", "[2 2 2]", "[3 3 3]"},
    {"cummax", "[-0 0]", "[-0 -0]", "[1 1]"},
    {"cummax", R"([1 3 2], "reverse")", "[3 3 2]", "[2 2 3]"},
    {"cummax", "[1 4; 3 2]", "[1 4; 3 4]", "[1 1; 2 1]"},
    {"cummax", "[1 4; 3 2], 2", "[1 4; 3 3]", "[1 2; 1 1]"},
    {"cummax", "[1 NaN 3]", "[1 NaN NaN]", "[1 2 2]"},
    {"cummax", R"([1 NaN 3 NaN 2], "reverse")", "[NaN NaN NaN NaN 2]", "[4 4 4 4 5]"},
    {"cummax", R"([NaN 1 NaN 3], "omitnan")", "[NaN 1 1 3]", "[NaN 2 2 4]"},
    {"cummax", R"([1 NaN 3 NaN 2], "reverse", "omitnan")", "[3 3 3 2 2]", "[3 3 3 5 5]"},
    {"cummax", "NaN", "NaN", "1"},
    {"cummax", R"(NaN, "omitnan")", "NaN", "NaN"},
    {"cummin", "5", "5", "1"},
    {"cummax", R"(single([NaN 2]), 3, "omitnan")", "single([NaN 2])", "[1 1]"},
    {"cummax", R"([NaN 2], 1, "omitnan")", "[NaN 2]", "[NaN 1]"},
    {"cummax", "zeros(0, 3)", "zeros(0, 3)", "zeros(0, 3)"},
    {"cummin", "zeros(1, 0)", "zeros(1, 0)", "zeros(1, 0)"},
    {"cummax", "true", "1", "1"},
    {"cummax", R"([1 2], [], 1, "reverse", "omitnan")", "[1 2]", "[1 1]"},
    {"cummax", "[1+0i -1+0i 0+1i]", "[1+0i -1+0i -1+0i]", "[1 2 2]"},
    {"cummin", "[1+0i -1+0i 0+1i]", "[1+0i 1+0i 1+0i]", "[1 1 1]"},
    {"cummin", "[1+0i 0-1i]", "[1+0i 0-1i]", "[1 2]"},
    {"cummax", "[3+4i 5+0i]", "[3+4i 3+4i]", "[1 1]"},
    {"cummax", R"([1+0i complex(2, NaN) 3+0i], "omitnan")", "[1+0i 1+0i 3+0i]", "[1 1 3]"},
    {"cummax", "[1+0i complex(2, NaN) 3+0i]", "[1+0i complex(NaN, NaN) complex(NaN, NaN)]", "[1 2 2]"},
};

// Checks both outputs of every row, so a right extremum with a wrong position still fails.
TEST(CumulativeExtremaTest, ValuesAndIndices) {
    const Value m = tensor({1, 3, 4, 2}, {2, 2});
    std::vector<ExtremumCase> cases;
    for (const ExtremumCaseRow& text_row : kValuesAndIndices)
        cases.push_back(
            ExtremumCase{text_row.name, values_of(text_row.args), value_of(text_row.m), value_of(text_row.i)});
    expect_extremum_cases(cases);
}

// Running extrema by the literal rule, lane by lane in scan order.
void reference_extremum(const std::vector<double>& x, const Shape& shape, size_t dim, bool is_max, bool reverse,
                        bool omit, std::vector<double>& m, std::vector<double>& idx) {
    // The same stride arithmetic as in reference_scan: s elements separate neighbours in a lane,
    // and blocks counts the groups of s lanes.
    uint64_t s = 1, blocks = 1;
    for (size_t d = 0; d < dim; ++d) s *= shape[d];
    for (size_t d = dim + 1; d < shape.size(); ++d) blocks *= shape[d];
    const uint64_t l = shape[dim];
    // The output vectors are resized and cleared here, so the caller may pass them in empty.
    m.assign(x.size(), 0);
    idx.assign(x.size(), 0);
    for (uint64_t b = 0; b < blocks; ++b) {
        for (uint64_t j = 0; j < s; ++j) {
            // seen can become true only in include mode, and from then on neither branch below can
            // run, which keeps the lane at its first NaN.
            bool has = false, seen = false;
            double best = kNaN, pos = kNaN;
            for (uint64_t n = 0; n < l; ++n) {
                const uint64_t k = reverse ? l - 1 - n : n;
                const uint64_t at = b * s * l + j + k * s;
                // The position of the NaN itself is recorded: for [1 NaN 3] the positions are [1 2
                // 2].
                if (!seen && std::isnan(x[at]) && !omit) {
                    seen = true;
                    best = kNaN;
                    pos = k + 1;
                } else if (!seen && !std::isnan(x[at]) && (!has || (is_max ? x[at] > best : x[at] < best))) {
                    has = true;
                    best = x[at];
                    pos = k + 1;
                }
                // Stored for every step, so an element that changes nothing repeats the current
                // pair.
                m[at] = best;
                idx[at] = pos;
            }
        }
    }
}

// Compares both outputs with reference_extremum for every dimension of each shape and all eight
// mode combinations.
TEST(CumulativeExtremaTest, MatchesLiteralReferenceOverShapes) {
    const std::vector<Shape> shapes = {{1, 9}, {9, 1}, {5, 6}, {3, 4, 5}, {2, 1, 3, 17}};
    // Treats two NaNs as equal, which is needed for the positions too, since omit mode gives a NaN
    // position before the first number.
    auto same = [](double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); };
    for (const Shape& shape : shapes) {
        uint64_t n = 1;
        for (uint64_t e : shape) n *= e;
        std::vector<double> x(n);
        // Rounding leaves whole numbers from -4 to 4, so ties are frequent and the rule that the
        // first one wins is exercised. Indices 2, 7, 12 and so on are NaN.
        for (uint64_t k = 0; k < n; ++k) x[k] = k % 5 == 2 ? kNaN : std::round(4 * std::sin(0.9 * k));
        for (size_t dim = 0; dim < shape.size(); ++dim) {
            for (int mode = 0; mode < 8; ++mode) {
                // Mode 6 is binary 110: a minimum, scanned in reverse, omitting NaN.
                const bool is_max = mode & 1, reverse = mode & 2, omit = mode & 4;
                std::vector<Value> args = {tensor(x, shape), Value(static_cast<double>(dim + 1))};
                if (reverse) args.push_back(str("reverse"));
                if (omit) args.push_back(str("omitnan"));
                // Two outputs are requested so that the positions can be checked along with the
                // extrema.
                auto r = call(is_max ? "cummax" : "cummin", args, 2);
                ASSERT_TRUE(r) << r.error().message;
                std::vector<double> m, idx;
                reference_extremum(x, shape, dim, is_max, reverse, omit, m, idx);
                const std::vector<Value>& out = r->as<OutputList>().values;
                const std::vector<double>& gm = out[0].as<Tensor>().data.vec();
                const std::vector<double>& gi = out[1].as<Tensor>().data.vec();
                for (size_t k = 0; k < n; ++k) {
                    // A single assertion covers both outputs, so the message names the place but
                    // not which of the two differed.
                    ASSERT_TRUE(same(gm[k], m[k]) && same(gi[k], idx[k]))
                        << "dim " << dim << " mode " << mode << " at " << k;
                }
            }
        }
    }
}

// The argument limits differ: cummin refuses five arguments here, while kValuesAndIndices has
// cummax accepting five, and cummax fails at six. The handle row needs no provider to be
// registered, so this table has to run before the test creates one.
constexpr FailureRow kOutputCountsErrorsAndDeviceFailures[] = {
    {"cummin", R"([1 3 2], [], 1, "reverse", "omitnan")", "cummin: invalid argument", "Marvex:cummin:InvalidArgument"},
    {"cummax", "[1 3 2], [], [], [], [], []", "cummax: invalid argument", "Marvex:cummax:InvalidArgument"},
    {"cummax", "gpuhandle([1 2], 0, 77)",
     "cummax: internal reduction failure: gather: no acceleration provider registered", "Marvex:cummax:Internal"},
};

// Checks how the requested count shapes the result, then the same device paths as for sums, now
// with two outputs.
TEST(CumulativeExtremaTest, OutputCountsErrorsAndDevice) {
    const Value x = row({1, 3, 2});
    // No count is given, so the extrema come back as a plain value instead of a list.
    auto plain = call("cummax", {x});
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->fmt_debug(), row({1, 3, 3}).fmt_debug());
    // A count of 0 still returns a list, but an empty one.
    EXPECT_TRUE(call("cummax", {x}, 0)->as<OutputList>().values.empty());
    EXPECT_EQ(call("cummax", {x}, 1)->as<OutputList>().values.size(), 1u);
    const std::vector<Value> three = call("cummin", {x}, 3)->as<OutputList>().values;
    ASSERT_EQ(three.size(), 3u);
    // The builtin has two outputs, so the third requested one is filled with 0.
    EXPECT_EQ(three[2].fmt_debug(), Value(0.0).fmt_debug());

    const Value e = tensor({}, {0, 0});
    expect_named_failures(kOutputCountsErrorsAndDeviceFailures);

    ThreadFakeProvider p;
    const GpuTensorHandle h = p.upload(1, {{1, kNaN, 3, 0}, {1, 4}}, {1, 4});
    auto dev = call("cummax", {Value(h), str("omitnan")}, 2);
    ASSERT_TRUE(dev) << dev.error().message;
    // For a {1, 4} handle the default is the second dimension, which the hook receives as 1.
    EXPECT_EQ(p.calls, (std::vector<std::string>{"cummax_scan #1 1 omitnan"}));
    const std::vector<Value>& d = dev->as<OutputList>().values;
    EXPECT_EQ(p.buffers.at(d[0].as<GpuTensorHandle>().buffer_id).data, (std::vector<double>{1, 1, 3, 3}));
    // Both outputs stay on the device. The positions equal the extrema here only because of the
    // data: 1 stands at position 1 and 3 at position 3.
    EXPECT_EQ(p.buffers.at(d[1].as<GpuTensorHandle>().buffer_id).data, (std::vector<double>{1, 1, 3, 3}));

    p.calls.clear();
    // With this hook failing, the host has to scan the downloaded data.
    p.fail_on["cummin_scan"] = 0;
    auto host = call("cummin", {Value(h), str("reverse")}, 2);
    ASSERT_TRUE(host) << host.error().message;
    EXPECT_EQ(p.calls, (std::vector<std::string>{"cummin_scan #1 1 reverse"}));
    // From the back, 0 at position 4 is the minimum until the NaN at position 2 takes over, which
    // gives [2 2 4 4].
    EXPECT_EQ(host->as<OutputList>().values[1].fmt_debug(), row({2, 2, 4, 4}).fmt_debug());

    p.calls.clear();
    auto beyond = call("cummax", {Value(h), Value(3.0)}, 2);
    ASSERT_TRUE(beyond);
    EXPECT_TRUE(p.calls.empty());
    // The extrema are the input handle itself, while the positions below are a host row of ones.
    EXPECT_EQ(beyond->as<OutputList>().values[0].as<GpuTensorHandle>().buffer_id, p.buffer_id(1));
    EXPECT_EQ(beyond->as<OutputList>().values[1].fmt_debug(), row({1, 1, 1, 1}).fmt_debug());
}

}  // namespace
}  // namespace marvex_runtime::testing
