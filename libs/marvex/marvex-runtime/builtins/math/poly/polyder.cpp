// polyder: the derivative of a polynomial, of the product of two, or of their quotient as a
// numerator and a denominator, chosen by the argument and output counts.
#include <cmath>

#include "marvex/marvex-gather/gather.hpp"
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/common/deal.hpp"
#include "marvex/marvex-runtime/builtins/math/poly/poly_device.hpp"
#include "marvex/marvex-runtime/builtins/math/poly/poly_kernels.hpp"
#include "marvex/marvex-runtime/output_count.hpp"

namespace marvex_runtime::builtins::math::poly::polyder {

namespace {

constexpr std::string_view kName = "polyder";

constexpr ParamDoc kSingleIn[] = {{.name = "p", .description = "Polynomial coefficient vector."}};
constexpr ParamDoc kPairIn[] = {
    {.name = "a", .description = "First polynomial coefficient vector."},
    {.name = "b", .description = "Second polynomial coefficient vector."},
};
constexpr ParamDoc kDerivative[] = {{.name = "d", .description = "Derivative coefficient vector."}};
constexpr ParamDoc kQuotient[] = {
    {.name = "num", .description = "Quotient-rule numerator coefficients."},
    {.name = "den", .description = "Quotient-rule denominator coefficients."},
};
// The second and third forms take the same inputs; only the number of requested outputs tells a
// product from a quotient.
constexpr SignatureForm kForms[] = {
    {.form = "d = polyder(p)", .inputs = kSingleIn, .outputs = kDerivative},
    {.form = "d = polyder(a, b)", .inputs = kPairIn, .outputs = kDerivative},
    {.form = "[num, den] = polyder(u, v)", .inputs = kPairIn, .outputs = kQuotient},
};
// The enumerators index kRows, so both must keep the same order; otherwise errors carry the wrong
// identifier.
enum Row { kInvalidArgument, kInvalidInput, kInternal };
constexpr ErrorRow kRows[] = {
    {"MX.POLYDER.INVALID_ARGUMENT", "Input arity/output mode combination is invalid.", "polyder: invalid argument",
     "Marvex:polyder:InvalidArgument"},
    {"MX.POLYDER.INVALID_INPUT", "Inputs cannot be interpreted as numeric coefficient vectors.",
     "polyder: invalid input", "Marvex:polyder:InvalidInput"},
    {"MX.POLYDER.INTERNAL", "Runtime fails while building derivative outputs or provider fallback paths.",
     "polyder: internal runtime failure", "Marvex:polyder:Internal"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows, .multi_output = true};
constexpr BuiltinErrors kErrors{kName, kRows};

constexpr uint8_t kPrecisions[] = {0, 1};
constexpr marvex_builtins::ProviderHook kHooks[] = {
    {.name = "polyder-single"}, {.name = "polyder-product"}, {.name = "polyder-quotient"}};
constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.custom_label = "polynomial-derivative"},
    .name = kName,
    .precisions = kPrecisions,
    .hooks = kHooks,
    .notes = "Runs on-device when providers expose polyder hooks; falls back to the host for complex coefficients or "
             "unsupported shapes.",
    .marks = {0, 0, 2, 0, 1},
};
constexpr FusionSpec kFusionSpec{
    .kind = 2,
    .name = kName,
    .notes = "Symbolic operation on coefficient vectors; fusion bypasses this builtin.",
};

template <class T>
using Step = qv::Result<T, RuntimeError>;

RuntimeError input_error(std::string text) { return kErrors.message(std::move(text), kRows[kInvalidInput].identifier); }
RuntimeError argument_error(std::string text) {
    return kErrors.message(std::move(text), kRows[kInvalidArgument].identifier);
}

// Coefficients run from the highest power to the constant term. The orientation is remembered so
// that a result can take the shape of its input; the plain scalar cases below leave it at Scalar.
struct Poly {
    std::vector<Complex> c;
    Orientation orientation = Orientation::Scalar;
};

// Brings an argument to the host if needed and widens it to complex coefficients, so the
// arithmetic below has a single element type. The label only names the argument in error messages.
Step<Poly> poly_from_value(const Value& arg, std::string_view label) {
    Value v = QV_TRY(gather_if_needed(arg));
    const auto array = [&](std::vector<Complex> c, const Shape& shape) -> Step<Poly> {
        // At most one dimension may exceed one: 1-by-3 and 3-by-1 pass, 2-by-3 is refused.
        if (extents_above_one(shape) > 1)
            return qv::fail(input_error("polyder: " + std::string(label) + " must be a vector of coefficients"));
        // An empty array stands for the zero polynomial, so the list handed on has at least one
        // coefficient.
        if (c.empty()) c.emplace_back(0.0, 0.0);
        return Poly{std::move(c), orientation_of(shape)};
    };
    switch (v.kind()) {
        // The integer passes through a double, so magnitudes above 2^53 may be rounded.
        case Value::Kind::Int: return Poly{{Complex(static_cast<double>(v.as<IntValue>().to_i64()), 0.0)}};
        case Value::Kind::Num: return Poly{{Complex(v.as<double>(), 0.0)}};
        case Value::Kind::Complex: return Poly{{v.as<Complex>()}};
        case Value::Kind::Bool: return Poly{{Complex(v.as<bool>() ? 1.0 : 0.0, 0.0)}};
        case Value::Kind::LogicalArray: {
            std::vector<Complex> c;
            for (uint8_t b : v.as<LogicalArray>().data) c.emplace_back(b ? 1.0 : 0.0, 0.0);
            return array(std::move(c), v.as<LogicalArray>().shape);
        }
        case Value::Kind::Tensor: {
            std::vector<Complex> c;
            for (double d : v.as<Tensor>().data) c.emplace_back(d, 0.0);
            return array(std::move(c), v.as<Tensor>().shape);
        }
        case Value::Kind::ComplexTensor: return array(v.as<ComplexTensor>().data.vec(), v.as<ComplexTensor>().shape);
        default:
            return qv::fail(
                input_error("polyder: expected " + std::string(label) + " to be a numeric vector, got " + v.fmt_debug()));
    }
}

// Drops leading coefficients whose modulus is NaN or at most 1e-12 times the list's largest finite
// modulus (exact zeros only when that is 0); nothing left gives a single 0.
std::vector<Complex> trim_leading_coefficients(std::vector<Complex> c) {
    double largest = 0.0;
    for (const Complex& v : c) {
        const double m = std::hypot(v.real(), v.imag());
        // Infinite moduli are left out because an infinite largest would make tol infinite, and
        // then no coefficient could exceed it and the whole list would be dropped.
        if (std::isfinite(m) && m > largest) largest = m;
    }
    const double tol = largest * 1e-12;
    size_t first = 0;
    // For {1e-13, 2, 4} the largest modulus is 4 and tol is 4e-12, so the first entry goes and {2,
    // 4} remains. The scan stops at the first entry kept, so small or zero coefficients after it
    // survive and the powers stay right.
    while (first < c.size()) {
        const double m = std::hypot(c[first].real(), c[first].imag());
        if (!std::isnan(m) && m > tol) break;
        ++first;
    }
    if (first == c.size()) return {Complex(0.0, 0.0)};
    c.erase(c.begin(), c.begin() + static_cast<std::ptrdiff_t>(first));
    return c;
}

// The right-aligned sum (sign 1) or difference (sign -1) of two lists.
std::vector<Complex> combine(std::span<const Complex> a, std::span<const Complex> b, double sign) {
    std::vector<Complex> out(std::max(a.size(), b.size()));
    // The offsets line up the constant terms at the end. For {1, 2, 3} and {4, 5}, oa is 0 and ob
    // is 1, giving the sum {1, 6, 8} and the difference {1, -2, -2}.
    const size_t oa = out.size() - a.size(), ob = out.size() - b.size();
    for (size_t i = 0; i < a.size(); ++i) out[oa + i] += a[i];
    for (size_t i = 0; i < b.size(); ++i) out[ob + i] = sign > 0 ? out[ob + i] + b[i] : out[ob + i] - b[i];
    return out;
}

// Picks the narrowest result: a scalar for one coefficient, else a vector laid out by the
// orientation, real where the imaginary parts allow it.
Step<Value> poly_to_value(const std::vector<Complex>& c, Orientation o) {
    bool complex = false;
    // The negated comparison makes a NaN imaginary part count as complex; a plain "greater than"
    // test would miss it. Imaginary parts of at most 1e-12 are dropped if no coefficient exceeds
    // that absolute limit.
    for (const Complex& v : c) complex = complex || !(std::abs(v.imag()) <= 1e-12);
    // This comes before the shape is worked out, so a single coefficient is returned as a scalar
    // even if the input was a row or column.
    if (c.size() == 1) return complex ? Value(c[0]) : Value(c[0].real());
    const Shape shape = coefficient_shape(o, c.size());
    if (complex) {
        auto t = marvex_builtins::make_complex_tensor(c, shape);
        if (!t) return qv::fail(input_error("polyder: " + t.error()));
        return Value(std::move(t).value());
    }
    std::vector<double> re;
    re.reserve(c.size());
    for (const Complex& v : c) re.push_back(v.real());
    auto t = make_tensor(std::move(re), shape);
    if (!t) return qv::fail(input_error("polyder: " + t.error()));
    return Value(std::move(t).value());
}

Step<Value> single_form(const Value& p) {
    const Poly a = QV_TRY(poly_from_value(p, "P"));
    // For {3, 0, 2} the derivative is {6, 0}; trimming stops at the 6, so the zero constant term
    // stays.
    return poly_to_value(trim_leading_coefficients(poly_derivative(a.c)), a.orientation);
}

// Applies the product rule a'b + ab'. For {1, 1} and {1, 2} the terms are {1, 2} and {1, 1}, which
// add up to {2, 3}. The first factor sets the orientation of the result.
Step<Value> product_form(const Value& pa, const Value& pb) {
    const Poly a = QV_TRY(poly_from_value(pa, "P"));
    const Poly b = QV_TRY(poly_from_value(pb, "A"));
    const auto t1 = poly_conv(poly_derivative(a.c), b.c);
    const auto t2 = poly_conv(a.c, poly_derivative(b.c));
    return poly_to_value(trim_leading_coefficients(combine(t1, t2, 1.0)), a.orientation);
}

// Applies the quotient rule: (u'v - uv') over v squared. For u = {1, 0} and v = {1, 1}, the terms
// {1, 1} and {1, 0} leave {0, 1}, trimmed to the scalar 1, over {1, 2, 1}. Common factors are not
// cancelled.
Step<std::vector<Value>> quotient_form(const Value& pu, const Value& pv) {
    const Poly u = QV_TRY(poly_from_value(pu, "U"));
    const Poly v = QV_TRY(poly_from_value(pv, "V"));
    const auto t1 = poly_conv(poly_derivative(u.c), v.c);
    const auto t2 = poly_conv(u.c, poly_derivative(v.c));
    // The numerator follows the orientation of u and the denominator that of v, so the two outputs
    // can differ in layout.
    Value num = QV_TRY(poly_to_value(trim_leading_coefficients(combine(t1, t2, -1.0)), u.orientation));
    Value den = QV_TRY(poly_to_value(trim_leading_coefficients(poly_conv(v.c, v.c)), v.orientation));
    return std::vector<Value>{std::move(num), std::move(den)};
}

BuiltinResult output_list(size_t count, std::vector<Value> values) {
    // Failing to build the list is reported as an internal error, since the arguments have already
    // been accepted by then.
    auto list = common::make_output_list(count, std::move(values));
    if (!list) return qv::fail(kErrors.message(list.error(), kRows[kInternal].identifier));
    return std::move(list).value();
}

// Tries the device first and computes on the host when it gives no answer. Both arguments are
// indexed, so the caller must have made sure there are two.
Step<std::vector<Value>> quotient(std::span<const Value> args) {
    if (auto device = device_polyder_quotient(args)) return std::move(*device);
    return quotient_form(args[0], args[1]);
}

BuiltinResult polyder_builtin(BuiltinArgs args) {
    if (args.empty()) return qv::fail(new_runtime_error("expected at least 1 args, got 0"));
    if (args.size() >= 3) return qv::fail(argument_error("polyder: too many input arguments"));
    // An absent count means the caller wants a bare value; a present count, even 0 or 1, means it
    // expects an output list.
    const auto count = requested_output_count();
    // Two or more outputs select the quotient form, which has to be settled before the product
    // path because both accept two arguments.
    if (count && *count >= 2) {
        if (args.size() == 1) return qv::fail(argument_error("Not enough input arguments for quotient form."));
        return output_list(*count, QV_TRY(quotient(args)));
    }
    std::optional<Value> device = device_polyder(args);
    // The host forms run only if the device gave no value. With empty lists and three or more
    // arguments refused above, the choice here is between exactly one and two.
    Value d = device ? std::move(*device)
                     : (args.size() == 1 ? QV_TRY(single_form(args[0])) : QV_TRY(product_form(args[0], args[1])));
    if (!count) return d;
    // A count of 0 returns an empty list, but only after the derivative has been computed, so bad
    // input still gives its error.
    return output_list(*count, *count == 0 ? std::vector<Value>{} : std::vector<Value>{std::move(d)});
}

// Scalar-like: a scalar type, or an array type whose known dimensions multiply to 1.
bool scalar_like(const Type& t) {
    // Relies on the order of Type::Kind: whatever is declared before Logical is taken as a scalar
    // kind, so a new enumerator placed there would be too.
    if (t.kind() < Type::Kind::Logical) return true;
    if (t.kind() != Type::Kind::Logical && t.kind() != Type::Kind::Tensor) return false;
    const auto& shape = t.kind() == Type::Kind::Tensor ? t.get_if<Type::Tensor>()->shape : t.get_if<Type::Logical>()->shape;
    // An unknown shape is not scalar-like, since nothing proves that it holds a single element.
    return shape && !Type::shape_dims(t);
}

// With arguments present the first one decides: scalar-like gives Num, otherwise Tensor. No
// arguments gives Tensor.
Type polyder_result_type(std::span<const Type> args, const marvex_builtins::ResolverContext&) {
    if (args.empty()) return Type::Tensor{};
    bool all = true;
    for (const Type& t : args) all = all && scalar_like(t);
    if (all || scalar_like(args[0])) return Type::Num{};
    return Type::Tensor{};
}

// The signature, gpu and fusion entries are pointers, so they must refer to objects with static
// storage, as these namespace-scope constants do.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Differentiate polynomials, products, and ratios.",
    .category = "math/poly",
    .keywords = "polyder,polynomial,derivative,product,quotient",
    .param_types = {Type::Any{}, Type::Any{}},
    .type_resolver = polyder_result_type,
    .implementation = polyder_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::math::poly::polyder
