// mod: the remainder after floored division, A - B.*floor(A./B), with the sign of the divisor, of
// real and complex operands with implicit expansion.
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/common/binary_math.hpp"
#include "marvex/marvex-runtime/builtins/common/elementwise_binary.hpp"

namespace marvex_runtime::builtins::math::rounding::mod {

namespace {

namespace binary_math = common::binary_math;
using binary_math::Complex;

// Floored remainders are computed here for real and complex operands, with the result following
// the divisor's sign. A call goes through mod_builtin into a shared binary frame, which receives
// mod_real and mod_complex as the element functions and unary_floor as the rounding step for a
// provider. The device composition and the fused text both work from a floored quotient, whereas
// mod_real starts from the C library's exact remainder. The registration at the end joins these
// routes under one name.
constexpr std::string_view kName = "mod";

constexpr ParamDoc kInputs[] = {
    {.name = "A", .description = "Dividend input (numeric/logical/char/complex).", .kind = ParamKind::Any},
    {.name = "B", .description = "Divisor input (numeric/logical/char/complex).", .kind = ParamKind::Any},
};
constexpr ParamDoc kOutputs[] = {
    {.name = "R", .description = "Element-wise modulus result.", .kind = ParamKind::Array},
};
constexpr SignatureForm kForms[] = {
    {.form = "R = mod(A, B)", .inputs = kInputs, .outputs = kOutputs},
};
constexpr ErrorRow kRows[] = {
    {"MX.MOD.INVALID_INPUT", "Inputs cannot be interpreted as numeric, logical, char, or complex operands.",
     "mod: invalid input", "Marvex:mod:InvalidInput"},
    {"MX.MOD.SIZE_MISMATCH", "Operands are not broadcast-compatible.",
     "mod: array sizes are not compatible for broadcasting", "Marvex:mod:SizeMismatch"},
    {"MX.MOD.INTERNAL", "Internal tensor conversion, allocation, or provider composition failed.",
     "mod: internal error", "Marvex:mod:Internal"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
// The rows back the documentation and the run-time errors alike; the detail text in kRules is
// appended to the invalid-input message.
constexpr BuiltinErrors kErrors{kName, kRows};

constexpr uint8_t kPrecisions[] = {0, 1};
// Listed in the order of the composition: q = a / b, then floor(q), then b times that, then a
// minus the product. Only the rounding hook differs from rem.
constexpr marvex_builtins::ProviderHook kHooks[] = {
    {.kind = marvex_builtins::ProviderHookKind::Binary, .name = "elem_div"},
    {.kind = marvex_builtins::ProviderHookKind::Unary, .name = "unary_floor"},
    {.kind = marvex_builtins::ProviderHookKind::Binary, .name = "elem_mul"},
    {.kind = marvex_builtins::ProviderHookKind::Binary, .name = "elem_sub"},
};
constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Elementwise},
    .name = kName,
    .precisions = kPrecisions,
    .hooks = kHooks,
    .notes =
        "Providers can keep mod on-device by composing elem_div → unary_floor → elem_mul → elem_sub for "
        "matching shapes. Future backends may expose a dedicated elem_mod hook.",
    .marks = {0, 0, 0, 0, 1},
};
// Operands a and b give the text a - b * floor(a / b); the rounding function's name is the only
// part chosen here.
qv::Result<std::string, std::string> mod_fusion_emit(std::span<const std::string> in) {
    return binary_math::fusion_remainder(in, "floor");
}
constexpr FusionSpec kFusionSpec{
    .name = kName,
    .notes =
        "Fusion generates floor(a / b) followed by a - b * q; providers may substitute specialised kernels when "
        "available.",
    .elementwise = marvex_builtins::FusionTemplate{kPrecisions, mod_fusion_emit},
    .marks = {true, false},
};

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The exact remainder of the C library, moved into the divisor's sign; a zero result is +0 and
// mod(a, 0) is a.
double mod_real(double a, double b) {
    // The order of these tests matters. NaN comes first so that mod(NaN, 0) is NaN, and the zero
    // divisor precedes the infinite dividend so that mod(Inf, 0) returns Inf.
    if (std::isnan(a) || std::isnan(b)) return kNaN;
    if (b == 0) return a;
    if (std::isinf(a)) return kNaN;
    // With an infinite divisor the floored quotient is 0 or -1 in the limit. So mod(3, Inf) is 3,
    // while mod(-3, Inf) is Inf, the divisor itself.
    if (std::isinf(b)) {
        if (a == 0) return 0.0;
        return std::signbit(a) == std::signbit(b) ? a : b;
    }
    // Moved into the divisor's sign without a branch: the signs of mixed operands would mispredict.
    const double r = std::fmod(a, b);
    // The single & evaluates both sides without a jump, where && could bring back the branch. The
    // r != 0 test keeps an exact multiple such as mod(-6, 3) from being shifted to 3.
    const bool flip = (r != 0) & (std::signbit(r) != std::signbit(b));
    // Subtracting flip from 0 gives a mask of all ones or all zeros, so shift is either b bit for
    // bit or +0. For mod(-5, 3), r is -2, shift is 3 and the result is 1.
    const double shift = std::bit_cast<double>(std::bit_cast<uint64_t>(b) & (0 - uint64_t{flip}));
    // Adding +0 turns -0 into +0 and changes no other value. The first sum may round up to the
    // divisor: mod(-1e-20, 3) gives 3.
    return (r + shift) + 0.0;
}

// a - b·(floor(Re q) + i·floor(Im q)) with the textbook quotient q = a / b; mod(a, 0) is a.
Complex mod_complex(Complex x, Complex y) {
    const double ar = x.real(), ai = x.imag(), br = y.real(), bi = y.imag();
    // A NaN in either part of either operand makes both result parts NaN, and this is tested
    // before the zero divisor.
    if (std::isnan(ar) || std::isnan(ai) || std::isnan(br) || std::isnan(bi)) return {kNaN, kNaN};
    if (br == 0 && bi == 0) return x;
    if (std::isinf(ar) || std::isinf(ai)) return {kNaN, kNaN};
    // The squared magnitude can underflow to 0 for a tiny nonzero divisor; the quotient is then
    // set to NaN rather than divided by zero.
    const double d = br * br + bi * bi;
    const double qr = d == 0 ? kNaN : (ar * br + ai * bi) / d;
    const double qi = d == 0 ? kNaN : (ai * br - ar * bi) / d;
    if (std::isfinite(br) && std::isfinite(bi) && !std::isfinite(qr) && !std::isfinite(qi)) return {kNaN, kNaN};
    // Each part of the quotient is floored on its own. For 5+3i and 2, d is 4 and q is 2.5+1.5i,
    // which floors to 2+1i; the product is 4+2i and the result 1+1i.
    const double fr = std::floor(qr);
    const double fi = std::floor(qi);
    const double re = ar - (br * fr - bi * fi);
    const double im = ai - (bi * fr + br * fi);
    // A zero in either part, including -0, is returned as +0.
    return {re == 0 ? 0.0 : re, im == 0 ? 0.0 : im};
}

constexpr binary_math::BinaryMathRules kRules{
    .rounding = &binary_math::AccelProvider::unary_floor,
    .real = mod_real,
    .complex = mod_complex,
    .text_detail = "expected numeric input, got string",
};

BuiltinResult mod_builtin(BuiltinArgs args) {
    return binary_math::binary_math_frame(kErrors, kRules, std::move(args));
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "MATLAB-compatible modulus a - b .* floor(a./b) with support for complex values and broadcasting.",
    .category = "math/rounding",
    .keywords = "mod,modulus,remainder,gpu",
    .param_types = {Type::Any{}, Type::Any{}},
    .type_resolver = common::binary::binary_result_type,
    .implementation = mod_builtin,
    .accel_tags = {AccelTag::Elementwise},
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::math::rounding::mod
