// The trigonometric kernels: real elements against the C library bit for bit, the degree functions'
// exact angles against their reduction rule, and complex elements against reference values on and
// around the branch cuts.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <random>

#include "marvex/marvex-runtime/builtins/common/value_test_support.hpp"
#include "marvex/marvex-runtime/builtins/math/trigonometry/trig_test_support.hpp"

namespace marvex_runtime::testing {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kPi = std::numbers::pi;
constexpr double kDegree = 0.017453292519943295;

std::vector<double> where(const std::function<bool(double)>& keep) {
    std::vector<double> out;
    for (double x : special_numbers()) {
        if (keep(x)) out.push_back(x);
    }
    return out;
}

TEST(TrigonometryKernels, RealElementsAreTheCLibrarys) {
    const auto all = [](double) { return true; };
    const auto unit = [](double x) { return !(std::fabs(x) > 1); };  // NaN included
    const std::pair<const char*, double (*)(double)> everywhere[] = {
        {"sin", std::sin},   {"cos", std::cos},   {"tan", std::tan},   {"atan", std::atan},
        {"sinh", std::sinh}, {"cosh", std::cosh}, {"tanh", std::tanh}, {"asinh", std::asinh},
    };
    for (const auto& [name, f] : everywhere) expect_elementwise(name, where(all), f);
    // Where the result stays real; infinities give a real NaN for asin and atanh.
    expect_elementwise("asin", where([](double x) { return !(std::fabs(x) > 1) || std::isinf(x); }),
                       [](double x) { return std::asin(x); });
    expect_elementwise("acos", where(unit), [](double x) { return std::acos(x); });
    expect_elementwise("acosh", where([](double x) { return !(x < 1); }), [](double x) { return std::acosh(x); });
    expect_elementwise("atanh", where([](double x) { return !(std::fabs(x) > 1) || std::isinf(x); }),
                       [](double x) { return std::atanh(x); });
    expect_elementwise("deg2rad", where(all), [](double x) { return x * kDegree; });
    expect_elementwise("rad2deg", where(all), [](double x) { return x * 57.29577951308232; });
}

// Every pair of the special numbers: atan2(column, row) expands to the whole table.
TEST(TrigonometryKernels, Atan2IsTheCLibrarys) {
    const std::vector<double> g = special_numbers();
    const uint64_t n = g.size();
    const Value column(*make_tensor(g, {n, 1}));
    const Value out = ok(call("atan2", {column, row(g)}));
    ASSERT_TRUE(out.is<Tensor>());
    const Tensor& t = out.as<Tensor>();
    ASSERT_EQ(t.shape, (Shape{n, n}));
    for (uint64_t j = 0; j < n; ++j) {
        for (uint64_t i = 0; i < n; ++i) {
            ASSERT_TRUE(same_bits(Value(t.data[i + j * n]), Value(std::atan2(g[i], g[j]))))
                << "atan2(" << g[i] << ", " << g[j] << ") = " << t.data[i + j * n];
        }
    }
}

// The rule of the degree functions as written: reduce into (-180, 180], look the reduced angle up,
// else the C library on the unreduced angle in radians.
double degree_rule(int which, double x) {
    if (!std::isfinite(x)) return kNaN;
    double d = std::fmod(x, 360.0);
    if (d < 0) d += 360.0;
    if (d > 180.0) d -= 360.0;
    struct Entry {
        double angle;
        double value[3];  // sind, cosd, tand; NaN: not exact for that function
    };
    constexpr Entry table[] = {
        {0, {0, 1, 0}},          {180, {0, -1, 0}},        {90, {1, 0, kInf}},        {-90, {-1, 0, -kInf}},
        {30, {0.5, kNaN, kNaN}}, {150, {0.5, kNaN, kNaN}}, {-30, {-0.5, kNaN, kNaN}}, {-150, {-0.5, kNaN, kNaN}},
        {60, {kNaN, 0.5, kNaN}}, {-60, {kNaN, 0.5, kNaN}}, {120, {kNaN, -0.5, kNaN}}, {-120, {kNaN, -0.5, kNaN}},
        {45, {kNaN, kNaN, 1}},   {-135, {kNaN, kNaN, 1}},  {135, {kNaN, kNaN, -1}},   {-45, {kNaN, kNaN, -1}},
    };
    for (const Entry& e : table) {
        if (d == e.angle && !std::isnan(e.value[which])) return e.value[which];
    }
    const double r = x * kDegree;
    return which == 0 ? std::sin(r) : which == 1 ? std::cos(r) : std::tan(r);
}

// Integral angles, angles a rounding away from them (the reduction of a negative angle can land on
// an exact one), halves, random angles and huge ones.
std::vector<double> angles() {
    std::vector<double> a = special_numbers();
    for (int k = -1080; k <= 1080; k += 15) {
        const double x = k;
        for (double v : {x, std::nextafter(x, kInf), std::nextafter(x, -kInf), x + 0.5, x - 1e-12, x + 1e-12, x - 3e-14,
                         x + 3e-14, x - 1e-9}) {
            a.push_back(v);
        }
    }
    for (double v : {-1e-20, 1e-20, -4e-14, 1e15 + 90, -1e15 - 90, 0x1p53, -0x1p60, 1e22, 359.99999999999994}) {
        a.push_back(v);
    }
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> u(-2000, 2000);
    for (int i = 0; i < 500; ++i) a.push_back(u(rng));
    return a;
}

TEST(TrigonometryKernels, DegreeFunctionsFollowTheirReductionRule) {
    const char* names[] = {"sind", "cosd", "tand"};
    for (int which = 0; which < 3; ++which) {
        expect_elementwise(names[which], angles(), [which](double x) { return degree_rule(which, x); });
    }
}

constexpr ValueRow kDegreeValues[] = {
    {"sind", "[180 -180 360 -0 90 270 390 -150 -1e-20 Inf]", "[0 0 0 0 1 -1 0.5 -0.5 0 NaN]"},
    {"cosd", "[90 270 180 -180 -240 420 -1e-20 -Inf]", "[0 0 -1 -1 -0.5 0.5 1 NaN]"},
    {"tand", "[90 -90 270 -270 -135 180 -1e-20 NaN]", "[Inf -Inf -Inf Inf 1 0 0 NaN]"},
    {"deg2rad", "[180 -0 NaN]", "[3.141592653589793 -0 NaN]"},
    {"rad2deg", "[3.141592653589793 -Inf 1e307]", "[180 -Inf Inf]"},
};

TEST(TrigonometryKernels, DegreeValues) {
    expect_named_exact(kDegreeValues);
    EXPECT_EQ(ok(call("sind", {1e22})), Value(std::sin(1e22 * kDegree)));
}

// Values out of the real domain: the principal values from the C library's real functions (no part
// set to zero for being small), one such element making the whole array complex.
constexpr ValueRow kPromotionValues[] = {
    {"asin", "2", "complex(1.5707963267948966, -1.3169578969248166)"},
    {"asin", "-2", "complex(-1.5707963267948966, 1.3169578969248166)"},
    {"acos", "2", "complex(0, 1.3169578969248166)"},
    {"acos", "-2", "complex(3.141592653589793, -1.3169578969248166)"},
    {"acos", "[Inf -Inf]", "[complex(0, Inf) complex(3.141592653589793, -Inf)]"},
    {"asin", "[0.5 2]", "[complex(0.5235987755982989, 0) complex(1.5707963267948966, -1.3169578969248166)]"},
    {"asin", "[NaN 2]", "[complex(NaN, NaN) complex(1.5707963267948966, -1.3169578969248166)]"},
    {"acos", "[NaN 2]", "[complex(NaN, 0) complex(0, 1.3169578969248166)]"},
    {"asin", "[1e-13 -1e-13 Inf NaN]", "[1e-13 -1e-13 NaN NaN]"},
    {"acosh", "[1 2 Inf NaN]", "[0 1.3169578969248166 Inf NaN]"},
    {"acosh", "0.5", "complex(0, 1.0471975511965979)"},
    {"acosh", "0", "complex(0, 1.5707963267948966)"},
    {"acosh", "-1", "complex(0, 3.141592653589793)"},
    {"acosh", "-2", "complex(1.3169578969248166, 3.141592653589793)"},
    {"acosh", "-Inf", "complex(Inf, 3.141592653589793)"},
    {"acosh", "[2 -Inf]", "[complex(1.3169578969248166, 0) complex(Inf, 3.141592653589793)]"},
    {"acosh", "false", "complex(0, 1.5707963267948966)"},
    {"atanh", "[0 1 -1 1e-13 1e-12]", "[0 Inf -Inf 1e-13 1e-12]"},
    {"atanh", "2", "complex(0.5493061443340549, 1.5707963267948966)"},
    {"atanh", "-2", "complex(-0.5493061443340549, 1.5707963267948966)"},
    {"atanh", "[Inf -Inf NaN]", "[NaN NaN NaN]"},
    {"atanh", "[2 Inf]", "[complex(0.5493061443340549, 1.5707963267948966) complex(NaN, NaN)]"},
};

TEST(TrigonometryKernels, RealDomainsAndPromotion) {
    expect_named_exact(kPromotionValues);
    // asin(2) + acos(2) is π/2, as for every real argument.
    const C s = ok(call("asin", {2.0})).as<C>() + ok(call("acos", {2.0})).as<C>();
    EXPECT_EQ(s, C(kPi / 2, 0));
}

// Complex elements against the C library's complex functions where the formulas are well
// conditioned: both half planes and the four quadrants.
TEST(TrigonometryKernels, ComplexElementsMatchReferenceValues) {
    using Fn = C (*)(const C&);
    const std::pair<const char*, Fn> functions[] = {
        {"sin", std::sin},   {"cos", std::cos},   {"tan", std::tan},     {"atan", std::atan},
        {"sinh", std::sinh}, {"cosh", std::cosh}, {"tanh", std::tanh},   {"asinh", std::asinh},
        {"asin", std::asin}, {"acos", std::acos}, {"acosh", std::acosh}, {"atanh", std::atanh},
    };
    const C points[] = {{0.5, 0.25}, {-1.5, 2}, {2, -3}, {-0.3, -0.7}, {1.25, 0.5}, {3, 0.1}, {-2.5, -1}};
    for (const auto& [name, f] : functions) {
        for (const C& z : points) expect_complex_near(name, z, f(z), 1e-13);
    }
    for (const C& z : points) {
        const C r = z * kDegree;
        expect_complex_near("sind", z, std::sin(r));
        expect_complex_near("cosd", z, std::cos(r));
        expect_complex_near("tand", z, std::tan(r));
    }
}

// Just off each cut the result is the limit from that side; on the real segment of the domain the
// real function (signed zero imaginary part as in C's complex functions).
TEST(TrigonometryKernels, ComplexBranchCuts) {
    const double tiny = 1e-300;
    for (double x : {2.0, -2.0, 1.5, -3.0}) {
        for (double y : {tiny, -tiny}) {
            const C z(x, y);
            expect_complex_near("asin", z, std::asin(z));
            expect_complex_near("acos", z, std::acos(z));
            expect_complex_near("atanh", z, std::atanh(z));
        }
    }
    for (double y : {2.0, -2.0, 1.5}) {
        for (double x : {tiny, -tiny}) {
            const C z(x, y);
            expect_complex_near("asinh", z, std::asinh(z));
            expect_complex_near("atan", z, std::atan(z));
        }
    }
    expect_complex_near("acosh", C(0.5, tiny), std::acosh(C(0.5, tiny)));
    expect_complex_near("acosh", C(-2, -tiny), std::acosh(C(-2, -tiny)));
    // The real segment.
    EXPECT_TRUE(same_bits(ok(call("asin", {Value(C(0.5, 0))})), Value(C(ok(call("asin", {0.5})).as<double>(), 0))));
    EXPECT_TRUE(same_bits(ok(call("acos", {Value(C(0.5, -0.0))})), Value(C(ok(call("acos", {0.5})).as<double>(), 0))));
    EXPECT_EQ(ok(call("acosh", {Value(C(2, 0))})), Value(C(ok(call("acosh", {2.0})).as<double>(), 0)));
    EXPECT_EQ(ok(call("atanh", {Value(C(1e-13, 0))})), Value(C(1e-13, 0)));
}

// Special points of the formulas: poles, infinities and the products with zero parts.
constexpr ValueRow kComplexSpecialValues[] = {
    {"atan", "complex(0, 1)", "complex(0, Inf)"},
    {"atan", "complex(0, -1)", "complex(0, -Inf)"},
    {"atan", "[complex(0, 1) complex(0, -1)]", "[complex(0, Inf) complex(0, -Inf)]"},
    {"cos", "complex(0, 0)", "1-0i"},
    {"cos", "complex(0, 1000)", "complex(Inf, NaN)"},
    {"sin", "complex(0, 1000)", "complex(NaN, Inf)"},
    {"sin", "complex(1, 0)", "complex(0.8414709848078965, 0)"},
    {"tan", "complex(0.5, 400)", "complex(0, NaN)"},
    {"asinh", "complex(0, 2)", "complex(1.3169578969248166, 1.5707963267948966)"},
    {"atanh", "complex(1, 0)", "complex(Inf, 0)"},
    {"atanh", "complex(-1, 0)", "complex(-Inf, 0)"},
    {"tanh", "complex(800, 0)", "complex(1, 0)"},
    {"tanh", "complex(-800, -0)", "complex(-1, -0)"},
    {"acosh", "complex(2, 0)", "complex(1.3169578969248166, 0)"},
    {"cosd", "complex(90, 0)", "complex(6.123233995736766e-17, -0)"},
};

TEST(TrigonometryKernels, ComplexSpecialPoints) {
    expect_named_exact(kComplexSpecialValues);
    const C t = ok(call("tan", {Value(C(0.5, 300))})).as<C>();
    EXPECT_EQ(t.imag(), 1.0);
    EXPECT_TRUE(t.real() > 4.4e-261 && t.real() < 4.5e-261) << t.real();
    // Formulas with a zero imaginary part, against the C library's complex functions.
    expect_complex_near("asin", C(2, 0), C(kPi / 2, -std::acosh(2.0)));
    expect_complex_near("acos", C(2, 0), C(0, std::acosh(2.0)));
    expect_complex_near("acos", C(-2, 0), C(kPi, -std::acosh(2.0)));
    expect_complex_near("atanh", C(2, 0), C(0.5493061443340549, -kPi / 2));
}

// tanh keeps its imaginary part where sinh z / cosh z as a quotient cancels it away, and gives ±1
// with the tiny imaginary part where cosh overflows.
TEST(TrigonometryKernels, ComplexTanhKeepsItsImaginaryPart) {
    // Moderate real parts: (sinh 2a + i sin 2b) / (cosh 2a + cos 2b) has no cancellation.
    for (double a : {0.5, -3.0, 10.0, 19.0, -20.5}) {
        for (double b : {1.0, -2.0}) {
            const double d = std::cosh(2 * a) + std::cos(2 * b);
            expect_complex_near("tanh", C(a, b), C(std::sinh(2 * a) / d, std::sin(2 * b) / d), 1e-15);
            const C t = ok(call("tanh", {Value(C(a, b))})).as<C>();
            EXPECT_NEAR(t.imag() / (std::sin(2 * b) / d), 1.0, 1e-14) << a << " " << b;
        }
    }
    // Large real parts: ±1 and 4·sin b·cos b·e^(-2|a|).
    for (double a : {30.0, -300.0, 360.0}) {
        const C t = ok(call("tanh", {Value(C(a, 1.0))})).as<C>();
        EXPECT_EQ(t.real(), std::copysign(1.0, a));
        const double e = std::exp(-std::fabs(a));
        EXPECT_NEAR(t.imag() / (4 * std::sin(1.0) * std::cos(1.0) * e * e), 1.0, 1e-14) << a;
    }
}

}  // namespace
}  // namespace marvex_runtime::testing
