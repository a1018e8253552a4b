// pow2: 2.^X, and F.*2.^E with implicit expansion. Scaling multiplies by the computed power, so it
// overflows and underflows wherever 2.^E does.
#include <cmath>

#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/common/elementwise_binary.hpp"
#include "marvex/marvex-runtime/builtins/common/elementwise_unary.hpp"
#include "marvex/marvex-runtime/builtins/common/tensor.hpp"

namespace marvex_runtime::builtins::math::elementwise::pow2 {

namespace {

namespace unary = common::unary;
namespace binary = common::binary;
using unary::Complex;

constexpr std::string_view kName = "pow2";
// Used where the exponent is complex. Real exponents go through std::exp2 instead, which avoids
// the rounding of a product with ln 2.
constexpr double kLn2 = 0.6931471805599453;

constexpr ParamDoc kInputs[] = {{.name = "X", .description = "Exponent input for 2.^X.", .kind = ParamKind::Any}};
constexpr ParamDoc kScaleInputs[] = {
    {.name = "F", .description = "Mantissa input.", .kind = ParamKind::Any},
    {.name = "E", .description = "Binary exponent input.", .kind = ParamKind::Any},
};
constexpr ParamDoc kOutputs[] = {{.name = "Y", .description = "Binary power-of-two result.", .kind = ParamKind::Array}};
constexpr SignatureForm kForms[] = {
    {.form = "Y = pow2(X)", .inputs = kInputs, .outputs = kOutputs},
    {.form = "Y = pow2(F, E)", .inputs = kScaleInputs, .outputs = kOutputs},
};
// In the order of the binary frame's rows.
constexpr ErrorRow kRows[] = {
    {"MX.POW2.INVALID_ARGUMENT", "Argument arity is invalid.", "pow2: invalid argument", "Marvex:pow2:InvalidArgument"},
    {"MX.POW2.INVALID_INPUT", "Input value cannot be converted to supported numeric form.", "pow2: invalid input",
     "Marvex:pow2:InvalidInput"},
    {"MX.POW2.SIZE_MISMATCH", "Binary operands are not broadcast-compatible.", "pow2: size mismatch",
     "Marvex:pow2:SizeMismatch"},
    {"MX.POW2.INTERNAL", "Internal gather/provider/tensor construction failed.", "pow2: internal error",
     "Marvex:pow2:Internal"},
};
// Shares kRows with kErrors, so the documented errors and the ones returned at run time cannot
// drift apart.
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
// Rows are picked by position through constants such as binary::kInvalidInput, so the order of
// kRows is part of the contract.
constexpr BuiltinErrors kErrors{kName, kRows};

// The scale hook is ordered, mantissa first: pow2(3, 2) is 3 * 4 = 12, but pow2(2, 3) is 2 * 8 =
// 16.
constexpr marvex_builtins::ProviderHook kHooks[] = {
    {.kind = marvex_builtins::ProviderHookKind::Unary, .name = "unary_pow2"},
    {.kind = marvex_builtins::ProviderHookKind::Binary, .name = "pow2_scale", .commutative = false},
};
constexpr GpuOpSpec kGpuSpec{
    .name = kName,
    .precisions = unary::kBothPrecisions,
    .hooks = kHooks,
    .notes =
        "Providers may implement unary_pow2 and pow2_scale to keep tensors on-device; the runtime gathers to "
        "host when hooks are unavailable or shapes require implicit expansion.",
    .marks = {0, 0, 0, 0, 1},
};
// Rewrites 2^x as exp(x * ln 2): x = 3 gives exp(2.079...), which is 8 up to rounding. The literal
// is the same double as kLn2 with one more digit written out.
unary::EmitResult pow2_fusion_emit(std::span<const std::string> in, uint8_t) {
    const std::string x = QV_TRY(unary::first_operand(in));
    return "exp(" + x + " * 0.69314718055994529)";
}
constexpr FusionSpec kFusionSpec{
    .name = kName,
    .notes =
        "Fusion emits `exp(x * ln2)` for unary pow2; binary scaling currently falls back to the host when "
        "implicit expansion is required.",
    .elementwise = marvex_builtins::FusionTemplate{unary::kBothPrecisions, unary::registered_emitter<pow2_fusion_emit>},
};

// A plain double function is needed here because real_map takes it as a template argument and
// std::exp2 is overloaded. An exponent of -1 gives 0.5, and 1024 overflows to Inf.
double pow2_real(double x) {
    return std::exp2(x);
}
// 2^(d + θi) = exp(d ln 2) (cos(θ ln 2) + i sin(θ ln 2)).
Complex pow2_complex(Complex e) {
    // g is the magnitude 2^d, and the imaginary exponent only turns the angle. For e = 3 + 0i, g
    // is 8 up to rounding, the cosine is 1 and the sine 0, giving 8 + 0i.
    const double g = std::exp(e.real() * kLn2);
    return {g * std::cos(e.imag() * kLn2), g * std::sin(e.imag() * kLn2)};
}
BuiltinResult pow2_scalar(const BuiltinErrors&, Complex e) {
    return Value(pow2_complex(e));
}
// The textbook product of a complex mantissa and a complex power g (h + li).
Complex scale_cc(Complex f, Complex e) {
    // g is the magnitude of the power and (h, l) its direction, so the power itself is g * (h +
    // li). With f = 1 + 2i and e = 1 + 0i, g = 2, h = 1 and l = 0, and the product is 2 + 4i.
    const double g = std::exp(e.real() * kLn2);
    const double h = std::cos(e.imag() * kLn2);
    const double l = std::sin(e.imag() * kLn2);
    const double c = f.real();
    const double b = f.imag();
    return {c * h * g - b * l * g, h * g * b + l * g * c};
}
// The power is formed before the product, so a small mantissa cannot rescue a large exponent: f =
// 2^-10 with e = 1030 gives Inf, although 2^1020 would fit in a double.
double scale_rr(double f, double e) {
    return f * std::exp2(e);
}
// A real exponent gives a real power, so both parts scale by the same factor and no angle is
// needed: (1 + 2i, 3) gives 8 + 16i.
Complex scale_cr(Complex f, double e) {
    const double p = std::exp2(e);
    return {f.real() * p, f.imag() * p};
}
// With a real mantissa the product needs no cross terms; f simply scales the magnitude.
Complex scale_rc(double f, Complex e) {
    const double g = std::exp(e.real() * kLn2);
    return {f * g * std::cos(e.imag() * kLn2), f * g * std::sin(e.imag() * kLn2)};
}

// Applies to the one-argument form only; pow2(F, E) goes through pow2_operand. The rejection text
// for strings is the same in both places and should be changed together.
constexpr unary::UnaryRules kRules{
    .hook = &unary::AccelProvider::unary_pow2,
    .real = unary::real_map<pow2_real>,
    .complex_scalar = pow2_scalar,
    .complex_array = unary::complex_map<pow2_complex, true>,
    .chars = unary::CharRule::Tensor,
    .text_detail = "expected numeric input, got string",
    .gather = unary::GatherFailure::Defaults,
};

// A real operand (class dropped) or a complex one.
qv::Result<binary::Operand, RuntimeError> pow2_operand(Value v) {
    // op.complex tells which tensor is filled, op.cplx or op.real. The callers test the flag
    // before they touch either one.
    binary::Operand op;
    switch (v.kind()) {
        case Value::Kind::Complex:
            op.complex = true;
            // A complex scalar becomes a 1x1 tensor, so the expansion code needs no scalar case.
            // The dereference relies on one element always fitting a 1x1 shape.
            op.cplx = *marvex_builtins::make_complex_tensor({v.as<Complex>()}, Shape{1, 1});
            return op;
        case Value::Kind::ComplexTensor:
            op.complex = true;
            op.cplx = v.take<ComplexTensor>();
            return op;
        case Value::Kind::CharArray: op.real = binary::char_codes_tensor(v.as<CharArray>()); return op;
        case Value::Kind::String:
        case Value::Kind::StringArray:
            // Text is turned away here, ahead of the general conversion in the default case, so
            // that the message names the cause.
            return qv::fail(kErrors.row(binary::kInvalidInput, "pow2: expected numeric input, got string"));
        default: {
            auto t = common::tensor::value_into_tensor(kName, std::move(v));
            if (!t) return qv::fail(kErrors.row(binary::kInvalidInput, std::move(t).error()));
            op.real = std::move(t).value();
            return op;
        }
    }
}

BuiltinResult pow2_scale_values(Value f, Value e) {
    // Scalars skip the tensor route. A complex scalar whose imaginary part is zero counts as real
    // here, so pow2(3 + 0i, 2) returns the real value 12.
    if (auto sf = binary::complex_scalar(f)) {
        if (auto se = binary::complex_scalar(e)) {
            if (sf->imag() != 0 || se->imag() != 0) return Value(scale_cc(*sf, *se));
            return Value(scale_rr(sf->real(), se->real()));
        }
    }
    // Operands are converted left to right, so when both are unusable the error reported is the
    // one for F.
    binary::Operand a = QV_TRY(pow2_operand(std::move(f)));
    binary::Operand b = QV_TRY(pow2_operand(std::move(e)));
    // Fails when the shapes cannot be expanded against each other. A 3x1 mantissa with a 1x4
    // exponent yields a 3x4 result.
    const common::BroadcastPlan plan = QV_TRY(binary::expansion_plan(kErrors, a.shape(), b.shape()));
    if (!a.complex && !b.complex) {
        return binary::real_result(kErrors,
                                   binary::expand_into<double>(plan, a.real.data.data(), b.real.data.data(), scale_rr),
                                   plan.output_shape);
    }
    // From here at least one operand is complex. The three branches differ because each must read
    // the tensor that pow2_operand filled, and the last one can assume that b is the complex
    // operand.
    marvex_builtins::CowVec<Complex> out;
    if (a.complex && b.complex) {
        out = binary::expand_into<Complex>(plan, a.cplx.data.data(), b.cplx.data.data(), scale_cc);
    } else if (a.complex) {
        out = binary::expand_into<Complex>(plan, a.cplx.data.data(), b.real.data.data(), scale_cr);
    } else {
        out = binary::expand_into<Complex>(plan, a.real.data.data(), b.cplx.data.data(), scale_rc);
    }
    return binary::complex_result(kErrors, std::move(out), plan.output_shape);
}

BuiltinResult pow2_builtin(BuiltinArgs args) {
    // The argument counts are settled first, since the code below indexes args[0] and args[1]
    // directly.
    if (args.empty()) return qv::fail(binary::at_least_error(1, 0));
    if (args.size() > 2) return qv::fail(kErrors.row(binary::kInvalidArgument, "expected at most two arguments"));
    if (args.size() == 1) return unary::unary_value(kErrors, kRules, std::move(args[0]));
    Value& f = args[0];
    Value& e = args[1];
    if (f.is<GpuTensorHandle>() && e.is<GpuTensorHandle>()) {
        const GpuTensorHandle& hf = f.as<GpuTensorHandle>();
        const GpuTensorHandle& he = e.as<GpuTensorHandle>();
        unary::AccelProvider* p = marvex_builtins::accel_provider_for_device(hf.device_id);
        // The device route needs a provider, one shared device and equal shapes; anything that
        // calls for expansion goes to the host.
        if (p && hf.device_id == he.device_id && hf.shape == he.shape) {
            // A failing hook is not an error. f and e have not been moved yet, so the host route
            // below can still use them.
            if (auto r = p->pow2_scale(hf, he)) return Value(std::move(r).value());
        }
    }
    // f and e are references into args, so gathering replaces the arguments themselves and the
    // call below sees host values.
    QV_CHECK(binary::gather_in_place(kErrors, binary::GatherFailure::Defaults, f));
    QV_CHECK(binary::gather_in_place(kErrors, binary::GatherFailure::Defaults, e));
    return pow2_scale_values(std::move(f), std::move(e));
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Compute powers of two or scale mantissas by exponents.",
    .category = "math/elementwise",
    .keywords = "pow2,ldexp,binary scaling,gpu",
    .param_types = {Type::Any{}, Type::Any{}},
    .type_resolver = binary::binary_result_type,
    .implementation = pow2_builtin,
    .accel_tags = {AccelTag::Unary},
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::math::elementwise::pow2
