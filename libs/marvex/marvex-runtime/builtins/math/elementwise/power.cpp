// power: elementwise A .^ B with implicit expansion; real where the real power exists, the
// principal complex power otherwise.
#include <cmath>
#include <limits>

#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/common/elementwise_binary.hpp"

namespace marvex_runtime::builtins::math::elementwise::power {

namespace {

namespace binary = common::binary;
using binary::AccelProvider;
using binary::Complex;
using common::BroadcastPlan;

// Marked non-commutative because base and exponent have fixed roles: 2^3 is 8, 3^2 is 9.
constexpr marvex_builtins::ProviderHook kHooks[] = {
    {.kind = marvex_builtins::ProviderHookKind::Binary, .name = "elem_pow", .commutative = false},
};

qv::Result<std::string, std::string> emit(std::span<const std::string> in) {
    return binary::fusion_call(in, "pow");
}

constexpr binary::ArithmeticText kText{
    .name = "power",
    .form = "C = power(A, B)",
    .like_form = "C = power(A, B, \"like\", prototype)",
    .a = "Base operand.",
    .b = "Exponent operand.",
    .result = "Elementwise power result.",
    .codes = {"MX.POWER.INVALID_ARGUMENT", "MX.POWER.INVALID_INPUT", "MX.POWER.SIZE_MISMATCH", "MX.POWER.INTERNAL"},
    .messages = {"power: invalid argument", "power: invalid input",
                 "power: array sizes are not compatible for broadcasting", "power: internal error"},
    .identifiers = {"Marvex:power:InvalidArgument", "Marvex:power:InvalidInput", "Marvex:power:SizeMismatch",
                    "Marvex:power:Internal"},
    .hooks = kHooks,
    .gpu_notes =
        "Providers execute element-wise pow when both operands reside on the device; host fallbacks cover "
        "implicit expansion and complex inputs.",
    .fusion_notes =
        "Fusion planner lowers A.^B into WGSL pow() when both inputs are real; complex fallbacks execute on the "
        "host.",
    .emitter = emit,
    .input_condition = "Operands or prototypes cannot be converted into supported numeric/logical/complex forms.",
};
using Records = binary::ArithmeticRecords<kText>;
constexpr const BuiltinErrors& kErrors = Records::errors;

// Largest imaginary part a real-by-real array result may drop.
constexpr double kFallbackThreshold = 1e-12;

// The principal value of (x + iy)^(p + iq).
Complex complex_pow(double x, double y, double p, double q) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    // A zero base is handled apart because the general formula takes log(0) = -Inf, and for p = 0
    // the product p * l would then be NaN instead of leading to 0^0 = 1.
    if (x == 0 && y == 0) {
        // With a real exponent 0^2 is 0 and 0^-1 is Inf. A NaN exponent fails all three
        // comparisons and reaches the NaN return.
        if (q == 0) {
            if (p == 0) return {1, 0};
            if (p > 0) return {0, 0};
            if (p < 0) return {inf, 0};
            return {nan, nan};
        }
        // With an imaginary exponent part, p = 0 has no value either, so both p = 0 and p = NaN
        // end in NaN.
        if (p > 0) return {0, 0};
        if (p < 0) return {inf, nan};
        return {nan, nan};
    }
    const double r = std::hypot(x, y);
    if (r == 0) return {0, 0};
    // atan2 keeps the angle within [-pi, pi], which selects the principal branch. The sign of a
    // zero y matters for negative x: +0 gives pi, -0 gives -pi.
    const double theta = std::atan2(y, x);
    const double l = std::log(r);
    // Expands exp((p + iq)(l + i theta)) into its real part, the log of the magnitude, and its
    // imaginary part, the angle. For (-8)^(1/3), l = 2.079 and theta = pi, so the magnitude is 2,
    // the angle pi/3, and the result about 1 + 1.732i.
    const double magnitude = std::exp(p * l - q * theta);
    const double angle = q * l + p * theta;
    return {magnitude * std::cos(angle), magnitude * std::sin(angle)};
}

// Looks at the type, not the value: 3 + 0i counts as complex even though its imaginary part is
// zero.
bool complex_typed(const Value& v) {
    return v.is<Complex>() || v.is<ComplexTensor>();
}

BuiltinResult power_host(Value a, Value b) {
    if (auto sa = binary::complex_scalar(a)) {
        if (auto sb = binary::complex_scalar(b)) {
            // Only operands of real type try the real power. A complex-typed scalar keeps its
            // result complex even when both imaginary parts are zero.
            if (!complex_typed(a) && !complex_typed(b)) {
                const double t = std::pow(sa->real(), sb->real());
                // NaN from std::pow signals that there may be no real power, as for (-8)^(1/3),
                // and sends the pair to complex_pow. A NaN operand can take the same route.
                if (!std::isnan(t)) return Value(t);
            }
            return Value(complex_pow(sa->real(), sa->imag(), sb->real(), sb->imag()));
        }
    }
    constexpr std::string_view kSuffix = "; expected numeric, logical, or char data";
    // Consumes a and b, so the scalar tests above have to come first. The operands and their
    // expansion plan are read from ops from here on.
    const binary::HostPair ops = QV_TRY(binary::host_pair(kErrors, std::move(a), std::move(b), kSuffix, false));
    const binary::Operand& x = ops.x;
    const binary::Operand& y = ops.y;
    const BroadcastPlan& plan = ops.plan;
    marvex_builtins::CowVec<Complex> out;
    if (!x.complex && !y.complex) {
        // Real powers first; the whole result turns complex only when a fallback needs it.
        bool turns_complex = false;
        // The lambda fills the real buffer and also records, through the captured flag, whether
        // any element needs an imaginary part.
        marvex_builtins::CowVec<double> re =
            binary::expand_into<double>(plan, x.real.data.data(), y.real.data.data(), [&](double p, double q) {
                const double t = std::pow(p, q);
                if (!std::isnan(t)) return t;
                const Complex c = complex_pow(p, 0, q, 0);
                // A NaN imaginary part fails this comparison, so NaN elements alone do not turn
                // the array complex. A residue of at most 1e-12 is dropped.
                if (std::fabs(c.imag()) > kFallbackThreshold) turns_complex = true;
                return c.real();
            });
        if (!turns_complex) return binary::real_result(kErrors, std::move(re), plan.output_shape);
        // A second pass is needed because re kept only the real parts of the fallback values.
        // Elements with a real power get a zero imaginary part: [4, -4] .^ 0.5 becomes 2 + 0i and
        // about 0 + 2i.
        out = binary::expand_into<Complex>(plan, x.real.data.data(), y.real.data.data(), [](double p, double q) {
            const double t = std::pow(p, q);
            return std::isnan(t) ? complex_pow(p, 0, q, 0) : Complex(t, 0);
        });
    } else {
        // complex_pow takes a real operand as (x, 0): one loop serves every complex pairing.
        std::vector<Complex> widened;
        // At most one operand is real in this branch, so a single widened buffer is enough. Two
        // real operands would overwrite it and leave the first pointer stale. The buffer lives
        // outside the lambda because expand_into reads it later.
        auto parts = [&](const binary::Operand& o) {
            if (o.complex) return o.cplx.data.data();
            widened.assign(o.real.data.begin(), o.real.data.end());
            return static_cast<const Complex*>(widened.data());
        };
        const Complex* base = parts(x);
        const Complex* exponent = parts(y);
        out = binary::expand_into<Complex>(plan, base, exponent, [](Complex p, Complex q) {
            return complex_pow(p.real(), p.imag(), q.real(), q.imag());
        });
    }
    return binary::complex_result(kErrors, std::move(out), plan.output_shape);
}

// One device operand D against a host operand: a scalar through fill_like, an array of D's shape
// through upload; nothing when the provider does not serve it.
std::optional<Value> device_with_host(AccelProvider& p, const GpuTensorHandle& d, const Value& h, bool d_is_base) {
    std::optional<GpuTensorHandle> other;
    if (auto x = common::scalar_from_value(h)) {
        // When the provider cannot fill, other stays empty and the caller falls back to the host.
        if (auto f = p.fill_like(d, *x)) other = std::move(f).value();
    } else if (auto t = binary::real_tensor_of(h); t && t->shape == d.shape) {
        // The shapes must match exactly, since no expansion is attempted on the device.
        if (auto u = p.upload(marvex_builtins::HostTensorView{t->data.vec(), t->shape})) other = std::move(u).value();
    }
    if (!other) return std::nullopt;
    // The flag restores the operand order, which matters for a power. The temporary is freed
    // before the result is tested, so a failed elem_pow releases it too.
    auto r = d_is_base ? p.elem_pow(d, *other) : p.elem_pow(*other, d);
    (void)p.free(*other);
    if (!r) return std::nullopt;
    return Value(std::move(r).value());
}

// The prototype step: host or device residency, complex form; the prototype's class is not applied.
BuiltinResult apply_like(const std::optional<Value>& prototype, Value result) {
    // Without a prototype the result stays where it was computed, on the device or on the host.
    if (!prototype) return result;
    const bool device = prototype->is<GpuTensorHandle>();
    const bool complex = complex_typed(*prototype);
    if (!device && !complex && !binary::real_tensor_of(*prototype)) {
        return qv::fail(
            kErrors.row(binary::kInvalidArgument, "unsupported prototype for 'like' (" + prototype->fmt_debug() + ")"));
    }
    if (device && !complex) {
        if (result.is<GpuTensorHandle>()) return result;
        // The upload below takes real data only, so power(-1, 0.5) with a device prototype ends in
        // this error rather than losing its imaginary part.
        if (complex_typed(result)) {
            return qv::fail(kErrors.row(binary::kInvalidArgument,
                                        "cannot place result " + result.fmt_debug() + " on the GPU via 'like'"));
        }
        AccelProvider* p = marvex_builtins::current_accel_provider();
        if (!p) {
            return qv::fail(
                kErrors.row(binary::kInvalidArgument, "no acceleration provider available to honour GPU output"));
        }
        // The dereference relies on the two tests above, which have ruled out device handles and
        // complex results.
        const Tensor t = *binary::real_tensor_of(result);
        auto h = p->upload(marvex_builtins::HostTensorView{t.data.vec(), t.shape});
        if (!h) return qv::fail(kErrors.row(binary::kInternal, h.error().message));
        return Value(std::move(h).value());
    }
    // A host prototype brings a device result back first; the conversion to complex form then
    // works on host data.
    QV_CHECK(binary::gather_in_place(kErrors, binary::GatherFailure::Defaults, result));
    if (complex) return binary::to_complex_value(kErrors, std::move(result));
    return result;
}

BuiltinResult power_builtin(BuiltinArgs args) {
    if (args.size() < 2) return qv::fail(binary::at_least_error(2, args.size()));
    // Parsed before any computing, so a malformed option is reported without the cost of the
    // power.
    const std::optional<Value> prototype = QV_TRY(binary::parse_like(kErrors, std::span(args).subspan(2)));
    Value a = std::move(args[0]);
    Value b = std::move(args[1]);
    const bool ga = a.is<GpuTensorHandle>();
    const bool gb = b.is<GpuTensorHandle>();
    std::optional<Value> device;
    // The provider is looked up only when an operand is a device handle; two host operands never
    // reach the device route.
    AccelProvider* p = ga || gb ? marvex_builtins::current_accel_provider() : nullptr;
    if (p && ga && gb) {
        // An error from device_pair ends the call, while an empty result only means that the host
        // has to do the work.
        auto h = QV_TRY(binary::device_pair(kErrors, *p, &AccelProvider::elem_pow, a.as<GpuTensorHandle>(),
                                            b.as<GpuTensorHandle>()));
        if (h) device = Value(std::move(*h));
    } else if (p && !complex_typed(ga ? b : a)) {
        // ga says both which operand is the handle and whether that handle is the base, so the
        // exponent keeps its role.
        device = device_with_host(*p, (ga ? a : b).as<GpuTensorHandle>(), ga ? b : a, ga);
    }
    // The device attempts only read a and b, so both are still whole when they are gathered for
    // the host.
    if (!device) {
        QV_CHECK(binary::gather_in_place(kErrors, binary::GatherFailure::Defaults, a));
        QV_CHECK(binary::gather_in_place(kErrors, binary::GatherFailure::Defaults, b));
    }
    Value result = device ? std::move(*device) : QV_TRY(power_host(std::move(a), std::move(b)));
    // Runs for device and host results alike, so a host prototype can still pull back a power
    // computed on the device.
    return apply_like(prototype, std::move(result));
}

const BuiltinRegistration kRegistration({
    .name = kText.name,
    .summary = "Compute element-wise exponentiation.",
    .category = "math/elementwise",
    .keywords = "power,element-wise,.^,gpu,broadcast",
    .param_types = {Type::Any{}, Type::Any{}, Type::Any{}},
    .type_resolver = binary::binary_result_type,
    .implementation = power_builtin,
    .accel_tags = {AccelTag::Elementwise},
    .signature = &Records::signature,
    .gpu = &Records::gpu,
    .fusion = &Records::fusion,
});

}  // namespace

}  // namespace marvex_runtime::builtins::math::elementwise::power
