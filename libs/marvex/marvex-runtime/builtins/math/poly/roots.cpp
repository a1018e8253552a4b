// roots: the roots of a coefficient vector as a column, by the closed forms for degrees 1 and 3
// and the complex companion matrix's eigenvalues otherwise.
#include <cmath>

#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/common/complex_sqrt.hpp"
#include "marvex/marvex-runtime/builtins/common/dense_linalg.hpp"
#include "marvex/marvex-runtime/builtins/common/gpu_helpers.hpp"
#include "marvex/marvex-runtime/builtins/math/poly/poly_kernels.hpp"

namespace marvex_runtime::builtins::math::poly::roots {

namespace {

// Turns one argument into complex coefficients, strips negligible leading ones, rescales the rest
// and picks a solver by how many are left. roots_builtin drives these steps and their order
// matters: trimming settles the degree, and rescaling keeps the products in the cubic formula in
// range and gives the absolute 1e-12 tests a fixed meaning. The solvers work in Complex
// throughout, and package decides at the end whether the column can be stored as real. Failures
// travel as RuntimeError results that error builds from kRows, while the constant tables reach the
// runtime through kRegistration.
constexpr std::string_view kName = "roots";

constexpr ParamDoc kInputs[] = {{.name = "c", .description = "Polynomial coefficient vector in descending power order."}};
constexpr ParamDoc kOutputs[] = {{.name = "r", .description = "Roots of the polynomial as a column vector."}};
constexpr SignatureForm kForms[] = {{.form = "r = roots(c)", .inputs = kInputs, .outputs = kOutputs}};
// Values index kRows in error, so both lists must keep the same order or a failure carries the
// wrong identifier.
enum Row { kInvalidInput, kInternal };
constexpr ErrorRow kRows[] = {
    {"MX.ROOTS.INVALID_INPUT", "Input cannot be interpreted as a numeric coefficient vector.", "roots: invalid input",
     "Marvex:roots:InvalidInput"},
    {"MX.ROOTS.INTERNAL", "Runtime fails while building companion matrix outputs or solving eigenvalues.",
     "roots: internal runtime failure", "Marvex:roots:Internal"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.custom_label = "polynomial-roots"},
    .name = kName,
    .notes = "Companion matrix eigenvalue solve executes on the host; providers currently fall back to the CPU "
             "implementation.",
    .marks = {0, 0, 2, 0, 2},
};
constexpr FusionSpec kFusionSpec{
    .kind = 2,
    .name = kName,
    .notes = "Non-elementwise builtin that terminates fusion and gathers inputs to the host.",
    .marks = {true, false},
};

template <class T>
using Step = qv::Result<T, RuntimeError>;

RuntimeError error(std::string text, Row row) { return kErrors.message(std::move(text), kRows[row].identifier); }

// Textbook complex arithmetic.
Complex mul(Complex a, Complex b) {
    // Written out by hand, so the infinity and NaN recovery that std::complex operators may
    // perform does not take place here.
    return {a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real()};
}
// Multiplies by the conjugate of c and divides by |c|^2: (1+2i)/(1+i) has d = 2 and gives
// 1.5+0.5i. A zero divisor makes d zero and the result non-finite, so callers must ensure that c
// is nonzero.
Complex div(Complex x, Complex c) {
    const double a = c.real(), b = c.imag(), d = b * b + a * a;
    return {(x.imag() * b + a * x.real()) / d, (a * x.imag() - b * x.real()) / d};
}
Complex by(double k, Complex a) { return mul(Complex(k, 0.0), a); }
Complex over(Complex a, double k) { return div(a, Complex(k, 0.0)); }
// hypot avoids the overflow that squaring a large component would cause.
double modulus(Complex c) { return std::hypot(c.real(), c.imag()); }

// In two dimensions a row, a column or an empty array passes, so 0 x 3 is accepted and 2 x 3 is
// not. With more dimensions only the result of extents_above_one counts.
Step<bool> check_vector_shape(const Shape& s) {
    const uint64_t above = extents_above_one(s);
    const bool ok = s.size() < 2 || (s.size() == 2 ? (s[0] == 1 || s[1] == 1 || s[0] * s[1] == 0) : above <= 1);
    if (ok) return true;
    std::string dims;
    for (uint64_t d : s) dims += (dims.empty() ? "" : ", ") + std::to_string(d);
    return qv::fail(error("roots: coefficients must be a vector (row or column), got shape [" + dims + "]", kInvalidInput));
}

// Scalars become a single coefficient, which later yields the empty result. Logical and GPU arrays
// are converted to a host value and sent through this function again, so they meet the same shape
// check as the other arrays.
Step<std::vector<Complex>> coefficients_from_value(const Value& v) {
    std::vector<Complex> c;
    switch (v.kind()) {
        case Value::Kind::Int: return std::vector<Complex>{{static_cast<double>(v.as<IntValue>().to_i64()), 0.0}};
        case Value::Kind::Num: return std::vector<Complex>{{v.as<double>(), 0.0}};
        case Value::Kind::Bool: return std::vector<Complex>{{v.as<bool>() ? 1.0 : 0.0, 0.0}};
        case Value::Kind::LogicalArray: return coefficients_from_value(Value(Tensor::from_logical(v.as<LogicalArray>())));
        case Value::Kind::Tensor:
            QV_TRY(check_vector_shape(v.as<Tensor>().shape));
            for (double d : v.as<Tensor>().data) c.emplace_back(d, 0.0);
            return c;
        case Value::Kind::ComplexTensor:
            QV_TRY(check_vector_shape(v.as<ComplexTensor>().shape));
            return v.as<ComplexTensor>().data.vec();
        case Value::Kind::GpuTensor: return coefficients_from_value(Value(QV_TRY(common::gather_to_host(v.as<GpuTensorHandle>()))));
        default:
            return qv::fail(error("roots: expected a numeric vector of polynomial coefficients, got " + v.fmt_debug(),
                                  kInvalidInput));
    }
}

// Drops leading coefficients up to the first above 1e-12 of the largest modulus.
void trim_leading(std::vector<Complex>& c) {
    double m = 0.0;
    for (const Complex& v : c) {
        const double a = modulus(v);
        if (a > m) m = a;
    }
    // The tolerance is relative, with an absolute fallback for all-zero input, which is then
    // dropped entirely. For [1e-13 1 2] it is 2e-12, so the first entry goes and a linear
    // polynomial remains. Trailing zeros stay, since they stand for roots at zero.
    const double tol = m == 0.0 ? 1e-12 : m * 1e-12;
    size_t first = 0;
    while (first < c.size() && !(modulus(c[first]) > tol)) ++first;
    c.erase(c.begin(), c.begin() + static_cast<std::ptrdiff_t>(first));
}

// Exact rescaling by the power of two that brings the largest finite modulus into [1, 2).
void normalise_scale(std::vector<Complex>& c) {
    double m = 0.0;
    for (const Complex& v : c) {
        const double a = modulus(v);
        if (std::isfinite(a) && a > m) m = a;
    }
    if (m == 0.0) return;
    int e = 0;
    // frexp gives m = f * 2^e with f in [0.5, 1), so the exponent 1 - e lands in [1, 2): for m =
    // 12, e is 4 and every coefficient is divided by 8, giving 1.5. A common factor leaves the
    // roots unchanged.
    std::frexp(m, &e);
    for (Complex& v : c) v = Complex(std::ldexp(v.real(), 1 - e), std::ldexp(v.imag(), 1 - e));
}

// Principal root in polar form, with a third of the angle: -8 gives about 1+1.732i, not -2. Zero
// gives exactly zero, which cubic_roots tests for.
Complex cube_root(Complex a) {
    const double m = std::pow(modulus(a), 0.3333333333333333);
    const double phi = std::atan2(a.imag(), a.real()) * 0.3333333333333333;
    return {m * std::cos(phi), m * std::sin(phi)};
}

// Cardano's method: x = t - b/(3a) removes the square term and leaves t^3 + pt + q = 0. For 1, -6,
// 11, -6 this gives p = -1, q = 0 and delta = -1/27, so u is about 0.5+0.289i, v its conjugate and
// s = -2, and the roots come out as 3, 1 and 2. The divisions need a nonzero a.
std::vector<Complex> cubic_roots(Complex a, Complex b, Complex c, Complex d) {
    const Complex p = div(by(3.0, mul(a, c)) - mul(b, b), by(3.0, mul(a, a)));
    const Complex b3 = mul(mul(b, b), b);
    const Complex q = div(by(2.0, b3) + by(27.0, mul(mul(a, a), d)) - by(9.0, mul(mul(a, b), c)),
                          by(27.0, mul(mul(a, a), a)));
    const Complex delta = over(mul(mul(p, p), p), 27.0) + over(mul(q, q), 4.0);
    const Complex r = common::complex_sqrt(delta.real(), delta.imag());
    const Complex half_q = over(q, 2.0);
    const Complex big_a = -half_q + r, big_b = -half_q - r;
    const Complex u = cube_root(big_a);
    // v comes from u so that u * v = -p/3; two independent cube roots could lie on branches that
    // don't match. When u is zero that division is impossible: x^3 + 8 has big_a = 0 and big_b =
    // -8, and v is then the cube root of big_b.
    const Complex v = u != Complex(0.0, 0.0) ? div(-p, by(3.0, u)) : cube_root(big_b);
    const Complex s = div(b, by(3.0, a));
    // Rotations by a third of a turn either way. Each root turns u and v in opposite directions,
    // which keeps their product at -p/3.
    const Complex w(-0.5, 0.8660254037844386), wbar(-0.5, -0.8660254037844386);
    const Complex w2(-0.4999999999999999, -0.8660254037844386);
    return {u + v - s, mul(w, u) + mul(wbar, v) - s, mul(w2, u) + mul(w, v) - s};
}

// t +- s of the 2 x 2 matrix [h00 h01; h10 h11].
std::vector<Complex> eigen_2x2(Complex h00, Complex h01, Complex h10, Complex h11) {
    // t is half the trace and s a square root of d. For x^2 - 3x + 2 the matrix is [3 -2; 1 0], so
    // t = 1.5, d = 0.25, s = 0.5 and the roots are 2 and 1.
    const Complex t = (h00 + h11) * 0.5, w = (h00 - h11) * 0.5;
    const Complex d = mul(h10, h01) + mul(w, w);
    const double theta = std::atan2(d.imag(), d.real());
    const double root = std::sqrt(modulus(d));
    // Halving the angle handles negative d too: d = -4 gives about 2i, with a rounding residue in
    // the real part that companion_roots clears.
    const Complex s(root * std::cos(theta / 2.0), root * std::sin(theta / 2.0));
    return {t + s, t - s};
}

// Needs at least three coefficients, which the dispatch in roots_builtin guarantees.
Step<std::vector<Complex>> companion_roots(const std::vector<Complex>& c) {
    const RuntimeError leading = error("roots: leading coefficient must be non-zero after trimming", kInvalidInput);
    // Protects the divisions by c[0] below. The limit is absolute and relies on normalise_scale
    // having run first.
    if (modulus(c[0]) <= 1e-12) return qv::fail(leading);
    const uint64_t n = c.size() - 1;
    std::vector<Complex> m(n * n, Complex(0.0, 0.0));
    // Storage is column-major, row + column * n: ones go just below the diagonal and the negated,
    // monic coefficients fill row 0.
    for (uint64_t i = 0; i + 1 < n; ++i) m[(i + 1) + i * n] = Complex(1.0, 0.0);
    for (uint64_t j = 0; j < n; ++j) m[j * n] = div(-c[j + 1], c[0]);
    std::vector<Complex> ev;
    if (n == 2) {
        // m[2] is row 0, column 1 and m[1] is row 1, column 0, hence the swapped order.
        ev = eigen_2x2(m[0], m[2], m[1], m[3]);
    } else {
        // The companion matrix is already upper Hessenberg.
        auto e = common::dense_linalg::hessenberg_eigenvalues(m, n);
        if (!e) return qv::fail(error("roots: failed to compute eigenvalues of the companion matrix", kInternal));
        ev = std::move(e).value();
    }
    // Clears rounding residue. The imaginary limit grows with the real part: for 3+2e-10i it is
    // 4e-10, so the root becomes exactly 3.
    for (Complex& z : ev) {
        if (!std::isfinite(z.real()) || !std::isfinite(z.imag())) continue;
        const double re = std::abs(z.real());
        z = Complex(re <= 1e-10 ? 0.0 : z.real(), std::abs(z.imag()) <= (1.0 + re) * 1e-10 ? 0.0 : z.imag());
    }
    return ev;
}

BuiltinResult package(std::vector<Complex> r) {
    bool real = true;
    // One root with a significant imaginary part makes the whole column complex. A NaN imaginary
    // part fails the comparison and does the same.
    for (const Complex& z : r) real = real && (std::abs(z.real()) + 1.0) * 1e-10 >= std::abs(z.imag());
    // Read before r is moved from, as the shape still needs it.
    const uint64_t n = r.size();
    if (real) {
        std::vector<double> re;
        re.reserve(n);
        for (const Complex& z : r) re.push_back(z.real());
        auto t = make_tensor(std::move(re), {n, 1});
        if (!t) return qv::fail(error("roots: " + t.error(), kInternal));
        return Value(std::move(t).value());
    }
    auto t = marvex_builtins::make_complex_tensor(std::move(r), {n, 1});
    if (!t) return qv::fail(error("roots: " + t.error(), kInternal));
    return Value(std::move(t).value());
}

BuiltinResult roots_builtin(BuiltinArgs args) {
    if (args.size() != 1) return qv::fail(argument_count_error(1, args.size()));
    std::vector<Complex> c = QV_TRY(coefficients_from_value(args[0]));
    trim_leading(c);
    // A constant, an empty input or an all-zero vector has no roots to report, and gives a 0 x 1
    // column.
    if (c.size() <= 1) return Value(*make_tensor({}, {0, 1}));
    normalise_scale(c);
    if (c.size() == 2) {
        if (modulus(c[0]) <= 1e-12)
            return qv::fail(error("roots: leading coefficient must be non-zero after trimming", kInvalidInput));
        return package({div(-c[1], c[0])});
    }
    if (c.size() == 4) return package(cubic_roots(c[0], c[1], c[2], c[3]));
    // Takes quadratics as well as degree 4 and above.
    return package(QV_TRY(companion_roots(c)));
}

// Only inputs known to hold at most one element have a predictable shape, 0 x 1. Otherwise the
// number of roots depends on how many leading values get trimmed, so the shape stays open.
Type roots_result_type(std::span<const Type> args, const marvex_builtins::ResolverContext&) {
    if (args.empty()) return Type::Tensor{};
    const Type& t = args[0];
    if (Type::is_scalar(t)) return Type::tensor_with_shape({0, 1});
    if (t.kind() == Type::Kind::Tensor || t.kind() == Type::Kind::Logical) {
        const auto& shape = t.kind() == Type::Kind::Tensor ? t.get_if<Type::Tensor>()->shape : t.get_if<Type::Logical>()->shape;
        if (shape) {
            uint64_t product = 1;
            bool fixed = true;
            for (const auto& d : *shape) {
                if (!d) fixed = false;
                else product *= *d;
            }
            // product covers just the known extents, so it means something only when fixed is
            // still true.
            if (fixed && product <= 1) return Type::tensor_with_shape({0, 1});
        }
    }
    return Type::Tensor{};
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Compute polynomial roots from a coefficient vector.",
    .category = "math/poly",
    .keywords = "roots,polynomial,eigenvalues,companion",
    .param_types = {Type::Any{}},
    .type_resolver = roots_result_type,
    .implementation = roots_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::math::poly::roots
