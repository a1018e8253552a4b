// rem: the remainder after truncated division, A - B.*fix(A./B), with the sign of the dividend, of
// real and complex operands with implicit expansion.
#include <cmath>
#include <limits>

#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/common/binary_math.hpp"
#include "marvex/marvex-runtime/builtins/common/elementwise_binary.hpp"

namespace marvex_runtime::builtins::math::rounding::rem {

namespace {

namespace binary_math = common::binary_math;
using binary_math::Complex;

// Truncated remainders are computed here, with the result following the dividend's sign. A call
// passes through rem_builtin into the same binary frame that mod uses, this time with rem_real and
// rem_complex as the element functions and unary_fix as the provider's rounding step. Fused
// kernels get an expression built around trunc instead. The element functions differ from those of
// mod in more than sign: a zero divisor gives NaN rather than the dividend, and so does an
// overflowed real quotient.
constexpr std::string_view kName = "rem";

constexpr ParamDoc kInputs[] = {
    {.name = "A", .description = "Dividend input (numeric/logical/char/complex).", .kind = ParamKind::Any},
    {.name = "B", .description = "Divisor input (numeric/logical/char/complex).", .kind = ParamKind::Any},
};
constexpr ParamDoc kOutputs[] = {
    {.name = "R", .description = "Element-wise remainder result.", .kind = ParamKind::Array},
};
constexpr SignatureForm kForms[] = {
    {.form = "R = rem(A, B)", .inputs = kInputs, .outputs = kOutputs},
};
constexpr ErrorRow kRows[] = {
    {"MX.REM.INVALID_INPUT", "Inputs cannot be interpreted as numeric, logical, char, or complex operands.",
     "rem: invalid input", "Marvex:rem:InvalidInput"},
    {"MX.REM.SIZE_MISMATCH", "Operands are not broadcast-compatible.",
     "rem: array sizes are not compatible for broadcasting", "Marvex:rem:SizeMismatch"},
    {"MX.REM.INTERNAL", "Internal tensor conversion, allocation, or provider composition failed.",
     "rem: internal error", "Marvex:rem:Internal"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
// Shares its rows with kSignature, so the documented identifiers and the raised ones cannot drift
// apart.
constexpr BuiltinErrors kErrors{kName, kRows};

constexpr uint8_t kPrecisions[] = {0, 1};
// The order is that of the device steps: divide, truncate, multiply by b, subtract from a. The
// rounding hook named here must match the member pointer in kRules.
constexpr marvex_builtins::ProviderHook kHooks[] = {
    {.kind = marvex_builtins::ProviderHookKind::Binary, .name = "elem_div"},
    {.kind = marvex_builtins::ProviderHookKind::Unary, .name = "unary_fix"},
    {.kind = marvex_builtins::ProviderHookKind::Binary, .name = "elem_mul"},
    {.kind = marvex_builtins::ProviderHookKind::Binary, .name = "elem_sub"},
};
constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Elementwise},
    .name = kName,
    .precisions = kPrecisions,
    .hooks = kHooks,
    .notes =
        "Providers can compose rem from elem_div → unary_fix → elem_mul → elem_sub. Kernels fall back to host "
        "when any hook is missing or shapes differ.",
    .marks = {0, 0, 0, 0, 1},
};
// The word trunc is the WGSL counterpart of the unary_fix hook, so a and b give a - b * trunc(a /
// b).
qv::Result<std::string, std::string> rem_fusion_emit(std::span<const std::string> in) {
    return binary_math::fusion_remainder(in, "trunc");
}
constexpr FusionSpec kFusionSpec{
    .name = kName,
    .notes =
        "Fusion expands rem as trunc(a / b) followed by a - b * q; providers may override with specialised "
        "kernels.",
    .elementwise = marvex_builtins::FusionTemplate{kPrecisions, rem_fusion_emit},
    .marks = {true, false},
};

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The exact remainder of the C library (the dividend's sign); a zero result is +0. A quotient that
// overflows a finite divisor (rem(1e300, 1e-300)) has no meaningful truncation and gives NaN.
double rem_real(double a, double b) {
    // An infinite divisor is deliberately absent from this test: a finite dividend over Inf gives
    // a quotient of 0 and passes on to fmod, which returns the dividend, so rem(7, Inf) is 7.
    if (std::isnan(a) || std::isnan(b) || b == 0 || std::isinf(a)) return kNaN;
    // The limit is that of a double: rem(1e308, 0.5) has the quotient 2e308, which overflows, and
    // so gives NaN. By contrast mod_real has no such test and keeps the fmod result.
    if (std::isinf(a / b)) return kNaN;  // a is finite here: only an overflowed quotient is infinite
    // No shift is needed as in mod_real, because fmod already carries the dividend's sign: rem(-5,
    // 3) is -2. An exact multiple of a negative dividend, such as rem(-4, 2), comes out of fmod as
    // -0.
    return std::fmod(a, b) + 0.0;  // -0 + 0 = +0
}

// a - b·(trunc(Re q) + i·trunc(Im q)) with the textbook quotient q = a / b.
Complex rem_complex(Complex x, Complex y) {
    const double ar = x.real(), ai = x.imag(), br = y.real(), bi = y.imag();
    // One bad part spoils the whole result: NaN anywhere, an infinite part in the dividend, or a
    // divisor whose parts are both zero. An infinite part in the divisor is not caught here.
    if (std::isnan(ar) || std::isnan(ai) || std::isnan(br) || std::isnan(bi) || std::isinf(ar) || std::isinf(ai) ||
        (br == 0 && bi == 0)) {
        return {kNaN, kNaN};
    }
    // For a tiny nonzero divisor the squares can underflow to 0, in which case both quotient parts
    // become NaN.
    const double d = br * br + bi * bi;
    const double qr = d == 0 ? kNaN : (ar * br + ai * bi) / d;
    const double qi = d == 0 ? kNaN : (ai * br - ar * bi) / d;
    // With a finite divisor, a quotient that is not finite in either part leaves nothing to
    // truncate, so the result is NaN in both parts. This also takes in the underflow case above.
    if (std::isfinite(br) && std::isfinite(bi) && !std::isfinite(qr) && !std::isfinite(qi)) return {kNaN, kNaN};
    // The parts are truncated separately. For 3+4i and 2, q is 1.5+2i and truncates to 1+2i; the
    // product is 2+4i, which leaves 1+0i.
    const double tr = std::trunc(qr);
    const double ti = std::trunc(qi);
    const double re = ar - (br * tr - bi * ti);
    const double im = ai - (bi * tr + br * ti);
    // The comparison also holds for -0, so each zero part leaves as +0.
    return {re == 0 ? 0.0 : re, im == 0 ? 0.0 : im};
}

// The frame gets the host functions and the provider's rounding step together; they have to
// describe the same kind of truncation, or host and device would disagree on sign.
constexpr binary_math::BinaryMathRules kRules{
    .rounding = &binary_math::AccelProvider::unary_fix,
    .real = rem_real,
    .complex = rem_complex,
    .text_detail = "expected numeric input, got string",
};

BuiltinResult rem_builtin(BuiltinArgs args) {
    return binary_math::binary_math_frame(kErrors, kRules, std::move(args));
}

// Static construction of this object publishes the builtin. It keeps addresses of the constants
// above, which therefore must not become local or temporary.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "MATLAB-compatible remainder a - b .* fix(a./b) with support for complex values and broadcasting.",
    .category = "math/rounding",
    .keywords = "rem,remainder,truncate,gpu",
    .param_types = {Type::Any{}, Type::Any{}},
    .type_resolver = common::binary::binary_result_type,
    .implementation = rem_builtin,
    .accel_tags = {AccelTag::Elementwise},
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::math::rounding::rem
