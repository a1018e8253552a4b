// polyint: the integral of a coefficient vector with a constant of integration appended.
#include <fmt/format.h>

#include <cmath>

#include "marvex/marvex-gather/gather.hpp"
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/math/poly/poly_device.hpp"
#include "marvex/marvex-runtime/builtins/math/poly/poly_kernels.hpp"

namespace marvex_runtime::builtins::math::poly::polyint {

namespace {

constexpr std::string_view kName = "polyint";

constexpr ParamDoc kP{.name = "p", .description = "Polynomial coefficient vector."};
constexpr ParamDoc kK{.name = "k", .description = "Constant of integration.", .optional = true};
constexpr ParamDoc kIn1[] = {kP};
constexpr ParamDoc kIn2[] = {kP, kK};
constexpr ParamDoc kOut[] = {{.name = "q", .description = "Integrated polynomial coefficient vector."}};
constexpr SignatureForm kForms[] = {
    {.form = "q = polyint(p)", .inputs = kIn1, .outputs = kOut},
    {.form = "q = polyint(p, k)", .inputs = kIn2, .outputs = kOut},
};
// The values index kRows, so the two must keep the same order.
enum Row { kInvalidArgument, kInvalidInput, kInternal };
constexpr ErrorRow kRows[] = {
    {"MX.POLYINT.INVALID_ARGUMENT", "Input arity or integration-constant argument is malformed.",
     "polyint: invalid argument", "Marvex:polyint:InvalidArgument"},
    {"MX.POLYINT.INVALID_INPUT", "Input polynomial cannot be interpreted as a numeric coefficient vector.",
     "polyint: invalid input", "Marvex:polyint:InvalidInput"},
    {"MX.POLYINT.INTERNAL", "Runtime fails while building output tensors or provider fallback paths.",
     "polyint: internal runtime failure", "Marvex:polyint:Internal"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

constexpr uint8_t kPrecisions[] = {0, 1};
constexpr marvex_builtins::ProviderHook kHooks[] = {{.name = "polyint"}};
constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.custom_label = "polynomial-integral"},
    .name = kName,
    .precisions = kPrecisions,
    .hooks = kHooks,
    .notes = "Providers implement the polyint hook for real coefficient vectors; complex inputs fall back to the host.",
    .marks = {0, 0, 2, 0, 1},
};
constexpr FusionSpec kFusionSpec{
    .kind = 2,
    .name = kName,
    .notes = "Symbolic operation on coefficient vectors; fusion does not apply.",
};

RuntimeError input_error(std::string text) { return kErrors.message(std::move(text), kRows[kInvalidInput].identifier); }

// Coefficients run from the highest power down; the orientation is kept only to shape the result
// like the input.
struct Polynomial {
    std::vector<Complex> c;
    Orientation orientation = Orientation::Scalar;
};

// A numeric scalar as a complex number; none for arrays and other kinds.
std::optional<Complex> scalar_of(const Value& v) {
    switch (v.kind()) {
        // Integers beyond 2^53 in magnitude may be rounded by the conversion to double.
        case Value::Kind::Int: return Complex(static_cast<double>(v.as<IntValue>().to_i64()), 0.0);
        case Value::Kind::Num: return Complex(v.as<double>(), 0.0);
        case Value::Kind::Bool: return Complex(v.as<bool>() ? 1.0 : 0.0, 0.0);
        case Value::Kind::Complex: return v.as<Complex>();
        default: return std::nullopt;
    }
}

// Tensor, ComplexTensor and LogicalArray data as complex values with their shape; none otherwise.
std::optional<std::pair<std::vector<Complex>, Shape>> array_of(const Value& v) {
    std::vector<Complex> c;
    if (const auto* t = v.get_if<Tensor>()) {
        for (double d : t->data) c.emplace_back(d, 0.0);
        return std::pair(std::move(c), t->shape);
    }
    if (const auto* t = v.get_if<ComplexTensor>()) return std::pair(t->data.vec(), t->shape);
    if (const auto* l = v.get_if<LogicalArray>()) {
        // Any non-zero byte counts as 1.
        for (uint8_t b : l->data) c.emplace_back(b ? 1.0 : 0.0, 0.0);
        return std::pair(std::move(c), l->shape);
    }
    return std::nullopt;
}

// Gathers a device value first, then accepts a scalar or an array with exactly one element, so [5]
// works like 5. An empty array fails the size test.
qv::Result<Complex, RuntimeError> read_constant(const Value& k) {
    Value v = QV_TRY(gather_if_needed(k));
    if (auto s = scalar_of(v)) return *s;
    if (auto a = array_of(v)) {
        if (a->first.size() != 1) return qv::fail(input_error("polyint: constant of integration must be a scalar"));
        return a->first[0];
    }
    return qv::fail(input_error("polyint: constant of integration must be numeric, got " + v.fmt_debug()));
}

// Accepts the same kinds as read_constant but keeps the whole vector. The shape test counts the
// extents above one, so a 2 x 2 matrix is rejected while a 1 x 4 or 4 x 1 array passes.
qv::Result<Polynomial, RuntimeError> read_polynomial(const Value& p) {
    Value v = QV_TRY(gather_if_needed(p));
    if (auto s = scalar_of(v)) return Polynomial{{*s}, Orientation::Scalar};
    if (auto a = array_of(v)) {
        if (extents_above_one(a->second) > 1) return qv::fail(input_error("polyint: coefficients must form a vector"));
        return Polynomial{std::move(a->first), orientation_of(a->second)};
    }
    return qv::fail(input_error("polyint: expected a numeric coefficient vector, got " + v.fmt_debug()));
}

// Tries the device first and falls back to the host: device_polyint may yield nothing, in which
// case the coefficients are gathered, integrated here and, if the result is real, offered for
// upload again.
BuiltinResult polyint_builtin(BuiltinArgs args) {
    if (args.empty()) return qv::fail(new_runtime_error("expected at least 1 args, got 0"));
    if (args.size() >= 3)
        return qv::fail(kErrors.message("polyint: too many input arguments", kRows[kInvalidArgument].identifier));
    // The constant is read before the polynomial, so when both are malformed the constant's error
    // is the one reported.
    const Complex k = args.size() == 2 ? QV_TRY(read_constant(args[1])) : Complex(0.0, 0.0);
    const GpuTensorHandle* device = args[0].get_if<GpuTensorHandle>();
    // The handle carries its shape, so a matrix on the device is refused without gathering its
    // data.
    if (device && extents_above_one(device->shape) > 1)
        return qv::fail(input_error("polyint: coefficients must form a vector"));
    // The device call takes a real constant only; an imaginary part of at most 1e-12 is dropped, a
    // larger one sends the work to the host.
    if (device && !(std::abs(k.imag()) > 1e-12)) {
        if (auto h = device_polyint(*device, k.real())) return std::move(*h);
    }
    const Polynomial p = QV_TRY(read_polynomial(args[0]));
    const size_t n = p.c.size();
    std::vector<Complex> r;
    r.reserve(n + 1);
    bool real = true;
    for (size_t j = 0; j < n; ++j) {
        // Entry j belongs to the power n - 1 - j, so integration divides it by n - j. For [3 2 1]
        // the divisors are 3, 2 and 1, giving [1 1 1] followed by the constant. The divisor is at
        // least 1, so it cannot be zero.
        const double d = static_cast<double>(n - j);
        const double a = p.c[j].real(), b = p.c[j].imag();
        // This is complex division by d + 0i written out. For finite coefficients the terms with
        // 0.0 leave the value unchanged; an infinite part makes them NaN.
        r.emplace_back((a * d + b * 0.0) / (d * d), (b * d - a * 0.0) / (d * d));
    }
    r.push_back(k);
    // The constant is included in the test, so a complex constant alone makes the whole result
    // complex. A NaN imaginary part fails the comparison and also counts as complex.
    for (const Complex& c : r) real = real && std::abs(c.imag()) <= 1e-12;
    const Shape shape = coefficient_shape(p.orientation, n + 1);
    if (!real) {
        auto t = marvex_builtins::make_complex_tensor(std::move(r), shape);
        if (!t) return qv::fail(input_error("polyint: " + t.error()));
        return Value(std::move(t).value());
    }
    std::vector<double> re;
    re.reserve(r.size());
    for (const Complex& c : r) re.push_back(c.real());
    // One element means that p was empty and only the constant is left; it is returned as a plain
    // number, not as a tensor.
    if (re.size() == 1) return Value(re[0]);
    // A result computed on the host goes back to the device when the input came from there; if the
    // upload yields nothing, a host tensor is returned instead.
    if (device) {
        if (auto g = reupload_polyint(re, shape)) return std::move(*g);
    }
    auto t = make_tensor(std::move(re), shape);
    if (!t) return qv::fail(input_error("polyint: " + t.error()));
    return Value(std::move(t).value());
}

// Integrating a scalar gives its coefficient and the constant, hence 1 x 2. For other arguments no
// shape is promised.
Type polyint_result_type(std::span<const Type> args, const marvex_builtins::ResolverContext&) {
    if (!args.empty() && Type::is_scalar(args[0])) return Type::tensor_with_shape({1, 2});
    return Type::Tensor{};
}

// The signature, GPU and fusion specs are registered by address, so they must stay objects with
// static storage.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Integrate polynomial coefficient vectors and append a constant of integration.",
    .category = "math/poly",
    .keywords = "polyint,polynomial,integral,antiderivative",
    .param_types = {Type::Any{}, Type::Any{}},
    .type_resolver = polyint_result_type,
    .implementation = polyint_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::math::poly::polyint
