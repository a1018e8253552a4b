// sinc: the normalised sinc sin(pi x)/(pi x) element by element, exactly 1 at zero and 0 at every
// other integer, for real and complex inputs.
#include <cmath>

#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/common/gpu_helpers.hpp"
#include "marvex/marvex-runtime/builtins/common/tensor.hpp"
#include "marvex/marvex-runtime/builtins/math/signal/common.hpp"

namespace marvex_runtime::builtins::math::signal::sinc {

namespace {

// Evaluates the function on the host for real and complex values, asks a provider to do it for
// device arrays, and emits it as an expression for fused kernels. sinc_builtin chooses the path by
// the kind of its argument; device_sinc tries the provider and drops to sinc_download_fallback,
// which ends in the same tensor functions as host input. The formula stands in both sinc_real and
// emit_sinc_kernel, so the treatment of zero and the integers has to be changed in both together.
constexpr std::string_view kName = "sinc";
constexpr double kPi = 3.141592653589793;
// device_sinc compares the provider's message with this text in full. If the wording differed by
// one character, a missing hook would be reported as a provider failure instead of leading to the
// host fallback.
constexpr std::string_view kUnsupported = "unary_sinc not supported by provider";

constexpr ParamDoc kIn[] = {{.name = "X", .description = "Input values.", .kind = ParamKind::Array}};
constexpr ParamDoc kOut[] = {
    {.name = "Y", .description = "Element-wise normalized sinc output.", .kind = ParamKind::Array}};
constexpr SignatureForm kForms[] = {{.form = "Y = sinc(X)", .inputs = kIn, .outputs = kOut}};
constexpr ErrorRow kRows[] = {
    {"MX.SINC.INVALID_INPUT", "Input cannot be interpreted as numeric/complex data.", "sinc: expected numeric input",
     "Marvex:sinc:InvalidInput"},
    {"MX.SINC.PROVIDER_FAILED", "Provider unary_sinc dispatch fails with a non-unsupported error.",
     "sinc: GPU provider unary_sinc failed", "Marvex:sinc:ProviderFailed"},
    {"MX.SINC.GATHER_FAILED", "GPU host fallback cannot download source data.", "gather: download failed",
     "Marvex:gather:DownloadFailed"},
    {"MX.SINC.MALFORMED_COMPLEX_BUFFER", "Complex-interleaved fallback buffer has odd element count.",
     "sinc: malformed complex buffer, odd length", "Marvex:sinc:MalformedComplexBuffer"},
    {"MX.SINC.INTERNAL", "Internal tensor conversion/materialization fails.", "sinc: internal error",
     "Marvex:sinc:InternalError"},
};
// The values index kRows, so the order here has to follow the order of the rows above.
enum Row { kInvalidInput, kProviderFailed, kGatherFailed, kMalformed, kInternal };
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

constexpr uint8_t kPrecisions[] = {0, 1};
constexpr marvex_builtins::ProviderHook kHooks[] = {
    {.kind = marvex_builtins::ProviderHookKind::Unary, .name = "unary_sinc"}};
constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Elementwise},
    .name = kName,
    .precisions = kPrecisions,
    .hooks = kHooks,
    .notes =
        "Providers may execute real normalized sinc on-device via unary_sinc; complex-interleaved handles and "
        "unsupported hooks gather and apply the MATLAB-compatible host implementation.",
    .marks = {0, 0, 0, 0, 1}};

// select(select(sin(A) / A, 0.0, isFinite(X) && floor(abs(X)) == abs(X)), 1.0, X == 0.0), A = (pi * X).
qv::Result<std::string, std::string> emit_sinc_kernel(std::span<const std::string> inputs) {
    // Without this test, inputs[0] would read past the end of an empty span.
    if (inputs.empty()) return qv::fail(std::string("sinc: expected one input expression"));
    const std::string& x = inputs[0];
    const std::string a = "(3.141592653589793 * " + x + ")";
    // select yields its second argument where the condition holds. Zero also passes the integer
    // test, so the zero test has to be the outer one: for 0 the inner select gives 0.0 and the
    // outer one replaces it with 1.0. The finite test keeps infinity, which equals its own floor,
    // from being taken for an integer.
    return "select(select(sin(" + a + ") / " + a + ", 0.0, isFinite(" + x + ") && floor(abs(" + x + ")) == abs(" + x +
           ")), 1.0, " + x + " == 0.0)";
}

constexpr FusionSpec kFusionSpec{
    .kind = 0,
    .name = kName,
    .notes = "Fusion emits a guarded normalized sinc expression with explicit zero and integer branches.",
    .elementwise = marvex_builtins::FusionTemplate{.precisions = kPrecisions, .emitter = emit_sinc_kernel},
    .marks = {true, false}};

// The text of a provider's error, kept as the source of the error it caused.
class ProviderErrorText final : public marvex_builtins::ErrorSource {
public:
    explicit ProviderErrorText(std::string message) : message_(std::move(message)) {}
    std::string display() const override { return message_; }
    std::string debug() const override {
        return "ProviderErrorText { message: " + marvex_builtins::debug_str(message_) + " }";
    }

private:
    // Held as an own copy, so the text stays readable after the provider's result is gone.
    std::string message_;
};

// Zero of either sign gives 1, and 0.5 gives sin(pi/2) / (pi/2), about 0.637. Whole numbers get an
// exact 0 because kPi is rounded, and sin(kPi * x) would leave a small remainder such as 1.2e-16
// for x = 1.
double sinc_real(double x) {
    if (x == 0) return 1.0;
    // Infinity equals its own trunc, so without the finite test it would count as an integer and
    // return 0. This way infinity and NaN both go through sin and come out as NaN.
    if (!std::isfinite(x) || x != std::trunc(x)) {
        const double px = kPi * x;
        return std::sin(px) / px;
    }
    return 0.0;
}

// With x + iy = pi * z, sin(x + iy) is cs + i * sc, and the division by x + iy is done by
// multiplying with the conjugate and dividing by g = x * x + y * y. For z = i, x is 0 and y is pi,
// so the real part is pi * sinh(pi) / (pi * pi), about 3.676, and the imaginary part is 0.
Complex sinc_complex_kernel(double a, double b) {
    if (b != 0 || std::isnan(b)) {
        const double x = kPi * a, y = kPi * b;
        const double g = std::fma(x, x, y * y);
        const double sc = std::sinh(y) * std::cos(x), cs = std::cosh(y) * std::sin(x);
        return {(y * sc + x * cs) / g, (sc * x - cs * y) / g};
    }
    // On the real axis the real function takes over, which keeps the exact values at zero and the
    // integers and avoids g = 0 at the origin.
    return {sinc_real(a), 0.0};
}

BuiltinResult sinc_real_tensor(const Tensor& t) {
    std::vector<double> out;
    out.reserve(t.data.size());
    for (double x : t.data) out.push_back(sinc_real(x));
    // One element comes back as a plain scalar, whatever shape the tensor had; an empty input does
    // not take this path and keeps its shape through make_tensor.
    if (out.size() == 1) return Value(out[0]);
    auto r = make_tensor(std::move(out), t.shape);
    if (!r) return qv::fail(kErrors.row(kInternal, r.error()));
    return Value(std::move(*r));
}

// The result stays complex even if every imaginary part is zero; nothing here narrows it to a real
// tensor.
BuiltinResult sinc_complex_tensor(const ComplexTensor& t) {
    std::vector<Complex> out;
    out.reserve(t.data.size());
    for (const Complex& z : t.data) out.push_back(sinc_complex_kernel(z.real(), z.imag()));
    if (out.size() == 1) return Value(out[0]);
    auto r = marvex_builtins::make_complex_tensor(std::move(out), t.shape);
    if (!r) return qv::fail(kErrors.row(kInternal, r.error()));
    return Value(std::move(*r));
}

// Runs the host formula on downloaded data. The steps depend on their order: precision is settled
// first and applied to the raw buffer, and then the complex flag decides whether that buffer holds
// single values or pairs.
BuiltinResult sinc_download_fallback(marvex_builtins::AccelProvider& p, const GpuTensorHandle& h) {
    auto host = p.download(h);
    if (!host)
        return qv::fail(
            kErrors.message("gather: download failed: " + host.error().message, kRows[kGatherFailed].identifier));
    const auto precision = marvex_builtins::handle_precision(h);
    // A precision recorded for the handle wins; without one, the array counts as single when the
    // provider has no double support.
    const bool single = precision ? *precision == marvex_builtins::ProviderPrecision::F32 : !p.supports_double();
    if (single) {
        // Rounding to float before the formula makes the host work on single-precision input: 0.1
        // becomes about 0.10000000149.
        for (double& x : host->data) x = static_cast<double>(static_cast<float>(x));
    }
    if (host->complex) {
        // The loop below reads i and i + 1 together, so an odd length would run past the end. A
        // buffer of 1, 0, 0, 1 becomes the two values 1 and i.
        if (host->data.size() % 2 != 0) return qv::fail(kErrors.row(kMalformed));
        std::vector<Complex> pairs;
        pairs.reserve(host->data.size() / 2);
        for (size_t i = 0; i < host->data.size(); i += 2) pairs.emplace_back(host->data[i], host->data[i + 1]);
        auto t = marvex_builtins::make_complex_tensor(std::move(pairs), std::move(host->shape));
        if (!t) return qv::fail(kErrors.row(kInternal, t.error()));
        return sinc_complex_tensor(*t);
    }
    auto t = marvex_builtins::make_tensor_with_dtype(std::move(host->data), std::move(host->shape),
                                                     single ? NumericDType::F32 : NumericDType::F64);
    if (!t) return qv::fail(kErrors.row(kInternal, t.error()));
    return sinc_real_tensor(*t);
}

// Tries the choices from cheapest to last resort. Without a provider the data is gathered and
// computed on the host; a flagged handle skips the hook; an unsupported hook falls back to the
// download. Other provider errors are returned to the caller, not hidden by a host computation.
BuiltinResult device_sinc(const GpuTensorHandle& h) {
    marvex_builtins::AccelProvider* p = marvex_builtins::accel_provider_for_device(h.device_id);
    if (!p) return sinc_real_tensor(QV_TRY(common::gather_to_host(h)));
    if (marvex_builtins::handle_aux_flag(h)) return sinc_download_fallback(*p, h);
    auto r = p->unary_sinc(h);
    if (r) return Value(std::move(*r));
    const std::string text = r.error().message;
    if (text == kUnsupported) return sinc_download_fallback(*p, h);
    RuntimeError e =
        marvex_builtins::error_with_builtin(new_runtime_error("sinc: GPU provider unary_sinc failed: " + text), kName);
    // The provider's text is attached as the source as well as put in the message, so code that
    // walks the error chain can reach it unaltered.
    e = error_with_source(std::move(e), std::make_shared<ProviderErrorText>(text));
    return qv::fail(error_with_identifier(std::move(e), *kRows[kProviderFailed].identifier));
}

BuiltinResult sinc_builtin(BuiltinArgs args) {
    if (args.size() != 1) return qv::fail(argument_count_error(1, args.size()));
    Value& x = args[0];
    switch (x.kind()) {
        // A complex scalar stays complex: 2 + 0i gives 0 + 0i, not a real 0.
        case Value::Kind::Complex: return Value(sinc_complex_kernel(x.as<Complex>().real(), x.as<Complex>().imag()));
        case Value::Kind::String:
        case Value::Kind::StringArray:
        // Text is refused here, before the default branch can hand it to the general tensor
        // conversion.
        case Value::Kind::CharArray: return qv::fail(kErrors.row(kInvalidInput));
        case Value::Kind::ComplexTensor: return sinc_complex_tensor(x.as<ComplexTensor>());
        case Value::Kind::GpuTensor: return device_sinc(x.as<GpuTensorHandle>());
        default: {
            auto t = common::tensor::value_into_tensor(kName, std::move(x));
            if (!t) return qv::fail(kErrors.row(kInvalidInput, t.error()));
            return sinc_real_tensor(*t);
        }
    }
}

Type sinc_result_type(std::span<const Type> args, const marvex_builtins::ResolverContext&) {
    return Type::elementwise_unary_result(args);
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Compute the normalized sinc function element-wise.",
    .category = "math/signal",
    .keywords = "sinc,normalized sinc,signal processing,elementwise",
    .param_types = {Type::Any{}},
    .return_type = Type::Any{},
    .type_resolver = sinc_result_type,
    .implementation = sinc_builtin,
    .accel_tags = {AccelTag::Unary},
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::math::signal::sinc
