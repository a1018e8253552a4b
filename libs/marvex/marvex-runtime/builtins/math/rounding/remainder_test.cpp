// mod and rem by name: the sign rules of the language's definitions, exact remainders of large
// magnitudes as the C library computes them, special values, complex operands, implicit expansion,
// errors, and the composition of provider hooks on the device.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "marvex/marvex-runtime/builtins/common/test_accel_provider.hpp"
#include "marvex/marvex-runtime/builtins/common/value_test_support.hpp"
#include "marvex/marvex-runtime/builtins/math/rounding/rounding_test_support.hpp"

namespace marvex_runtime::testing {
namespace {

// Both remainders are called by name, as a program would call them, and checked against several
// independent sources: integer arithmetic, reference lambdas built on fmod, literal tables and
// element-by-element scalar calls. Later tests use a fake provider that logs each device step, so
// the order of operations and the release of buffers can be compared as text. The last test reads
// the registered fusion and signature records, for the other rounding builtins as well.
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Integers, where A - B.*floor(A./B) and A - B.*fix(A./B) are exact: mod takes the divisor's sign,
// rem the dividend's, and a zero remainder is +0.
TEST(Remainder, SignRulesOfTheDefinitions) {
    std::vector<double> a, b;
    for (int k = -13; k <= 13; ++k) a.push_back(k);
    // Zero is left out because the integer % used for the expected values is undefined for a zero
    // divisor.
    for (int k = -7; k <= 7; ++k) {
        if (k != 0) b.push_back(k);
    }
    // A column of 27 dividends against a row of 14 divisors expands to a 27 by 14 result that
    // holds every pair in one call.
    const Tensor m = ok(call("mod", {column(a), row(b)})).as<Tensor>();
    const Tensor r = ok(call("rem", {column(a), row(b)})).as<Tensor>();
    for (size_t j = 0; j < b.size(); ++j) {
        for (size_t i = 0; i < a.size(); ++i) {
            const auto x = static_cast<long>(a[i]), y = static_cast<long>(b[j]);
            // Integer % truncates in C++, so it follows the dividend's sign: -5 % 3 is -2.
            const double trunc_rem = static_cast<double>(x % y) + 0.0;
            // Adding y and reducing again moves the remainder into the divisor's sign. For -5 and
            // 3 that is (-2 + 3) % 3 = 1; for 5 and 3 it is (2 + 3) % 3 = 2, unchanged.
            const double floor_rem = static_cast<double>(((x % y) + y) % y) + 0.0;
            // Results are stored column by column, so the dividend index runs fastest.
            const size_t at = i + j * a.size();
            // Plain == would not do for these checks: it treats -0 and +0 as equal, and NaN as
            // unequal to itself.
            EXPECT_TRUE(same_bits(Value(m.data[at]), Value(floor_rem))) << "mod(" << x << ", " << y << ")";
            EXPECT_TRUE(same_bits(Value(r.data[at]), Value(trunc_rem))) << "rem(" << x << ", " << y << ")";
        }
    }
}

// Every pair of the numbers: rem is the C library's exact remainder (a zero +0), mod the same moved
// into the divisor's sign, with the language's rules for zero and infinite divisors.
TEST(Remainder, RemaindersAreTheCLibrarys) {
    // Chosen for the edges: both zeros, the smallest subnormal, magnitudes whose quotients
    // overflow or underflow, integers too large for a fractional part, infinities and NaN.
    std::vector<double> g = {0.0,  -0.0,  4.9406564584124654e-324, -1e-300, 1e-300, 0.1,  0.3,   -0.7, 3.0, -3.0, 7.5,
                             1e17, -1e17, 0x1p60 + 0x1p8,          1e300,   -1e300, kInf, -kInf, kNaN};
    // The fixed seed makes the 40 extra values repeat from run to run, so a failing pair can be
    // found again.
    std::mt19937_64 rng(3);
    std::uniform_real_distribution<double> u(-1e3, 1e3);
    for (int i = 0; i < 40; ++i) g.push_back(u(rng));
    auto rem_ref = [](double x, double y) {
        if (std::isnan(x) || std::isnan(y) || y == 0 || std::isinf(x)) return kNaN;
        // The isfinite test mirrors the rule that only a finite divisor can overflow the quotient;
        // with 1e300 and 1e-300 it yields NaN.
        if (std::isinf(std::trunc(x / y)) && std::isfinite(y)) return kNaN;
        return std::fmod(x, y) + 0.0;
    };
    auto mod_ref = [&](double x, double y) {
        if (std::isnan(x) || std::isnan(y)) return kNaN;
        // The dividend is returned untouched, so mod(-0, 0) is expected to keep its -0.
        if (y == 0) return x;
        if (std::isinf(x)) return kNaN;
        // A zero dividend is handled first and gives +0 for either sign of infinity; otherwise
        // equal signs keep x and opposite signs give y.
        if (std::isinf(y)) return x == 0 ? 0.0 : std::signbit(x) == std::signbit(y) ? x : y;
        const double f = std::fmod(x, y);
        // The same shift as in mod_real, written as a plain branch so that the masked version is
        // checked against a different form. The + 0.0 applies to whichever value is chosen.
        return (f == 0 || std::signbit(f) == std::signbit(y) ? f : f + y) + 0.0;
    };
    const Tensor m = ok(call("mod", {column(g), row(g)})).as<Tensor>();
    const Tensor r = ok(call("rem", {column(g), row(g)})).as<Tensor>();
    for (size_t j = 0; j < g.size(); ++j) {
        for (size_t i = 0; i < g.size(); ++i) {
            const size_t at = i + j * g.size();
            EXPECT_TRUE(same_bits(Value(m.data[at]), Value(mod_ref(g[i], g[j]))))
                << "mod(" << g[i] << ", " << g[j] << ") = " << m.data[at];
            EXPECT_TRUE(same_bits(Value(r.data[at]), Value(rem_ref(g[i], g[j]))))
                << "rem(" << g[i] << ", " << g[j] << ") = " << r.data[at];
        }
    }
}

// Each row holds a builtin, its arguments and the expected value, the last two as source text.
// Some rows pin less obvious rules: 'a' counts as its code 97, so mod by 10 is 7; -1e17 has the
// remainder -1 by 3, which mod moves to 2; and a one-dimensional reshape of length 3 expands like
// a row against [2; 3].
constexpr ValueRow kValues[] = {
    {"mod", "5, 3", "2"},
    {"mod", "-5, 3", "1"},
    {"mod", "5, -3", "-1"},
    {"mod", "-5, -3", "-2"},
    {"mod", "[7 0 -7 NaN Inf], 0", "[7 0 -7 NaN Inf]"},
    {"mod", "NaN, 3", "NaN"},
    {"mod", "3, NaN", "NaN"},
    {"mod", "[Inf 3 -3 0 Inf], [3 Inf Inf Inf Inf]", "[NaN 3 Inf 0 NaN]"},
    {"mod", "3, -Inf", "-Inf"},
    {"mod", "-6, 3", "0"},
    {"mod", "-1e-20, 3", "3"},
    {"mod", "1e17, 3", "1"},
    {"mod", "-1e17, 3", "2"},
    {"mod", "int8(7), 3", "1"},
    {"mod", "true, 2", "1"},
    {"mod", "'a', 10", "7"},
    {"mod", "complex(5, 0), 3", "2"},
    {"mod", "5+3i, 2", "1+1i"},
    {"mod", "1+1i, 0", "1+1i"},
    {"mod", "[1+1i 2], 0", "[1+1i 2+0i]"},
    {"mod", "NaN+1i, 0", "complex(NaN, NaN)"},
    {"mod", "[1 2 3], complex(2, 0)", "[1+0i 0+0i 1+0i]"},
    {"mod", "[5 6 7], 4", "[1 2 3]"},
    {"mod", "[1; 2], [3 4]", "[1 1; 2 2]"},
    {"mod", "zeros(0, 3), 2", "zeros(0, 3)"},
    {"mod", "reshape([5 6 7], 3), [2; 3]", "[1 0 1; 2 0 1]"},
    {"rem", "5, 3", "2"},
    {"rem", "-5, 3", "-2"},
    {"rem", "5, -3", "2"},
    {"rem", "-5, -3", "-2"},
    {"rem", "[-4 -0], [2 5]", "[0 0]"},
    {"rem", "[7 0 -0 NaN], 0", "[NaN NaN NaN NaN]"},
    {"rem", "7, Inf", "7"},
    {"rem", "-7, -Inf", "-7"},
    {"rem", "[Inf -Inf NaN 1], [3 Inf 1 NaN]", "[NaN NaN NaN NaN]"},
    {"rem", "1e17, 3", "1"},
    {"rem", "[1e300 -1e300 1e300 1e308], [1e-300 1e-300 -4.9406564584124654e-324 0.5]", "[NaN NaN NaN NaN]"},
    {"rem", "-1e17, 3", "-1"},
    {"rem", "int8(7), int8(3)", "1"},
    {"rem", "true, 2", "1"},
    {"rem", "'a', 10", "7"},
    {"rem", "['ab'; 'cd'], 100", "[97 98; 99 0]"},
    {"rem", "3+4i, 2", "1+0i"},
    {"rem", "5+0i, 3", "2"},
    {"rem", "[5+0i 7+1i], 3", "[2+0i 1+1i]"},
    {"rem", "1+2i, 0", "complex(NaN, NaN)"},
    {"rem", "[1 2 3], [2; 3]", "[1 0 1; 1 2 0]"},
    {"rem", "zeros(0, 3), 2", "zeros(0, 3)"},
    {"rem", "[-3.5 3.5], 2", "[-1.5 1.5]"},
};

TEST(Remainder, Values) {
    expect_named_exact(kValues);
    // mod keeps the exact remainder where the quotient overflows.
    const double r = ok(call("mod", {Value(1e300), Value(1e-300)})).as<double>();
    EXPECT_TRUE(r >= 0 && r < 1e-300) << r;
    EXPECT_EQ(r, std::fmod(1e300, 1e-300));
}

// Operands of every shape pair up as the element-by-element scalar calls do (first dimensions aligned).
TEST(Remainder, ImplicitExpansion) {
    // The pairs cover expansion on both sides at once, differing numbers of dimensions and extents
    // of 1 in several places. For example {3, 1, 2} with {1, 4} gives {3, 4, 2}.
    const std::pair<Shape, Shape> shapes[] = {
        {{3, 1, 2}, {1, 4}}, {{2, 3}, {2, 3, 2}}, {{1, 5}, {4, 1}}, {{4, 1, 3}, {4, 2, 1}}, {{1, 1}, {3, 2}}};
    std::mt19937_64 rng(5);
    std::uniform_real_distribution<double> u(-20, 20);
    auto random_tensor = [&](const Shape& s) {
        std::vector<double> d(element_count(s));
        // Values are rounded to quarters, which a double holds exactly; zeros can occur among
        // them, as divisors too.
        for (double& x : d) x = std::round(u(rng) * 4) / 4;
        return *make_tensor(std::move(d), s);
    };
    for (const auto& [sa, sb] : shapes) {
        const Tensor a = random_tensor(sa);
        const Tensor b = random_tensor(sb);
        for (const char* name : {"mod", "rem"}) {
            const Value out = ok(call(name, {Value(a), Value(b)}));
            ASSERT_TRUE(out.is<Tensor>()) << name;
            const Tensor& t = out.as<Tensor>();
            // Each output subscript reads each operand at the same subscript, 0 where it has extent 1.
            std::vector<uint64_t> sub(t.shape.size(), 0);
            // Turns the current output subscript into a position in an operand. Dimensions the
            // operand lacks count as extent 1. For shape {1, 4} and subscript (2, 3, 1), the first
            // and third contribute nothing and the second gives 3, so the offset is 3.
            auto offset = [&](const Shape& s) {
                uint64_t off = 0, stride = 1;
                for (size_t d = 0; d < sub.size(); ++d) {
                    const uint64_t n = d < s.size() ? s[d] : 1;
                    off += (n == 1 ? 0 : sub[d]) * stride;
                    stride *= n;
                }
                return off;
            };
            for (uint64_t k = 0; k < t.data.size(); ++k) {
                // The expected element comes from a scalar call of the same builtin, so this test
                // checks only how operands are paired; the arithmetic is covered by the tests
                // above.
                const Value expected = ok(call(name, {Value(a.data[offset(a.shape)]), Value(b.data[offset(b.shape)])}));
                EXPECT_TRUE(same_bits(Value(t.data[k]), expected)) << name << " element " << k;
                // Steps the subscript like an odometer: the first dimension advances, and on
                // reaching its extent it returns to 0 and carries into the next. This keeps sub in
                // step with the storage order of k.
                for (size_t d = 0; d < sub.size() && ++sub[d] == t.shape[d]; ++d) sub[d] = 0;
            }
        }
    }
}

// A row gives the builtin, its arguments, the full message and, for errors from the builtins' own
// tables, the identifier. Wrong argument counts carry no identifier in their rows. The longer
// messages show how a table's message is followed by a colon and the detail.
constexpr FailureRow kFailures[] = {
    {"mod", "1", "expected 2 args, got 1"},
    {"rem", "1, 2, 3", "expected 2 args, got 3"},
    {"mod", "\"abc\", 2", "mod: invalid input: expected numeric input, got string", "Marvex:mod:InvalidInput"},
    {"mod", "2, [\"x\"]", "mod: invalid input: expected numeric input, got string", "Marvex:mod:InvalidInput"},
    {"mod", "cell(), 2",
     "mod: invalid input: mod: unsupported input type $(cell()); expected numeric or logical values",
     "Marvex:mod:InvalidInput"},
    {"rem", "2, [\"a\" \"b\"]", "rem: invalid input: expected numeric input, got string", "Marvex:rem:InvalidInput"},
    {"rem", "cell(), 2",
     "rem: invalid input: rem: unsupported input type $(cell()); expected numeric or logical values",
     "Marvex:rem:InvalidInput"},
    {"mod", "ones(2, 3), ones(3, 2)",
     "mod: array sizes are not compatible for broadcasting: broadcast: non-singleton dimension mismatch (dimension "
     "1: 2 vs 3)",
     "Marvex:mod:SizeMismatch"},
    {"rem", "ones(2, 3), ones(3, 2)",
     "rem: array sizes are not compatible for broadcasting: broadcast: non-singleton dimension mismatch (dimension "
     "1: 2 vs 3)",
     "Marvex:rem:SizeMismatch"},
};

TEST(Remainder, Errors) {
    expect_direct_failures(kFailures);
}

// Two device operands of one shape: the quotient, its rounding, the product and the difference on
// the device, the intermediates released (in reverse order when a step fails); otherwise the host.
TEST(Remainder, DeviceComposition) {
    // One run of a builtin: the hook made to fail, or an empty string for none, and the expected
    // provider log with steps separated by semicolons.
    struct Case {
        const char* name;
        const char* failing;
        const char* calls;
    };
    // Buffers #1 and #2 are the operands, and results are numbered from #1000. In a full run #1000
    // is the quotient, #1001 its rounding and #1002 the product; the difference is not freed
    // because it is the result. When the division itself fails there is nothing to release.
    const Case cases[] = {
        {"mod", "",
         "elem_div #1 #2; unary_floor #1000; elem_mul #2 #1001; elem_sub #1 #1002; free #1000; free #1001; free #1002"},
        {"rem", "",
         "elem_div #1 #2; unary_fix #1000; elem_mul #2 #1001; elem_sub #1 #1002; free #1000; free #1001; "
         "free #1002"},
        {"mod", "unary_floor", "elem_div #1 #2; unary_floor #1000; free #1000"},
        {"rem", "elem_sub",
         "elem_div #1 #2; unary_fix #1000; elem_mul #2 #1001; elem_sub #1 #1002; free #1002; "
         "free #1001; free #1000"},
        {"rem", "elem_div", "elem_div #1 #2"},
    };
    for (const Case& c : cases) {
        // A new provider for each case keeps its log and failure settings apart from those of the
        // others.
        ThreadFakeProvider provider;
        if (*c.failing) provider.fail_on[c.failing] = 0;
        const Value a(provider.upload(1, {{-5, 5}, {1, 2}}, {1, 2}));
        const Value b(provider.upload(2, {{3, -3}, {1, 2}}, {1, 2}));
        const Value out = ok(call(c.name, {a, b}));
        EXPECT_EQ(provider.calls, texts_of(c.calls)) << c.name << " " << c.failing;
        // The result stays on the device exactly when no hook was made to fail.
        EXPECT_EQ(out.is<GpuTensorHandle>(), !*c.failing) << c.name;
        if (*c.failing) {
            // After a device failure the call still succeeds, with the value that host operands
            // give: [1 -1] for mod and [-2 2] for rem.
            EXPECT_EQ(out, ok(call(c.name, {row({-5, 5}), row({3, -3})})));
        }
        // The operands belong to the caller and must survive both outcomes; only intermediates may
        // be freed.
        EXPECT_TRUE(provider.buffers.contains(provider.buffer_id(1)) && provider.buffers.contains(provider.buffer_id(2)));
    }
    ThreadFakeProvider provider;
    // A 1 by 2 operand against a 2 by 1 operand needs expansion, so the work is done on the host:
    // -5 and 5 by 3 give 1 and 2, by 4 they give 3 and 1.
    const Value a(provider.upload(1, {{-5, 5}, {1, 2}}, {1, 2}));
    const Value col(provider.upload(2, {{3, 4}, {2, 1}}, {2, 1}));
    EXPECT_EQ(ok(call("mod", {a, col})), value_of("[1 2; 3 1]"));
    EXPECT_EQ(ok(call("rem", {a, Value(3.0)})), row({-2, 2}));
    // An empty log shows that neither the expanding call nor the one with a host scalar started
    // any device step.
    EXPECT_TRUE(provider.calls.empty());
}

// Looks up a registered fusion record by name and returns its text for the given operands. An
// emitter failure comes back as text starting with error, while an unknown name gives nullopt, so
// the two cannot be confused.
std::optional<std::string> fusion_text(std::string_view name, std::vector<std::string> inputs) {
    for (const FusionSpec* spec : marvex_builtins::fusion_specs()) {
        if (spec->name != name) continue;
        auto text = spec->elementwise->emitter(inputs);
        return text ? *text : "error: " + text.error();
    }
    return std::nullopt;
}

TEST(Remainder, FusionTextsAndRecords) {
    EXPECT_EQ(fusion_text("mod", {"a", "b"}), "a - b * floor(a / b)");
    EXPECT_EQ(fusion_text("rem", {"a", "b"}), "a - b * trunc(a / b)");
    // Operand positions in the message count from 0, so a single operand leaves number 1 missing.
    EXPECT_EQ(fusion_text("rem", {"a"}), "error: missing input 1");
    EXPECT_EQ(fusion_text("mod", {}), "error: missing input 0");
    // The literal is typed, f64(0.0), although the emitter is called here without naming a scalar
    // type.
    EXPECT_EQ(fusion_text("fix", {"x"}), "select(trunc(x), f64(0.0), trunc(x) == f64(0.0))");
    EXPECT_EQ(fusion_text("ceil", {"x"}), "ceil(x)");
    EXPECT_EQ(fusion_text("round", {}), "error: missing input 0");
    for (const char* name : {"mod", "rem", "fix", "ceil", "floor", "round"}) {
        EXPECT_EQ(find_builtins(name).front()->category, "math/rounding") << name;
    }
    // These counts tie the test to the published signatures; adding a form to ceil means raising
    // its 4.
    EXPECT_EQ(find_builtins("ceil").front()->signature->forms.size(), 4u);
    EXPECT_EQ(find_builtins("round").front()->signature->forms.size(), 3u);
}

}  // namespace
}  // namespace marvex_runtime::testing
