// The frame of mod, rem and atan2: exactly two operands; on two device operands of one shape on
// one device, the builtin's hook or its composition of hooks; otherwise both on the host, where
// two scalars take the scalar path and arrays are converted, expanded (first dimensions aligned)
// and walked in contiguous runs with the builtin's real or complex kernel. A builtin file gives
// its rows (codes ending INVALID_INPUT, SIZE_MISMATCH, INTERNAL and, for a builtin that refuses
// complex operands, COMPLEX_UNSUPPORTED) and its rules:
//
//   constexpr binary_math::BinaryMathRules kRules{.rounding = &AccelProvider::unary_floor,
//                                                 .real = mod_real, .complex = mod_complex, ...};
//   return binary_math::binary_math_frame(kErrors, kRules, std::move(args));
#pragma once

#include <complex>
#include <string_view>
#include <vector>

#include "marvex/marvex-builtins/accel.hpp"
#include "marvex/marvex-runtime/builtin.hpp"

namespace marvex_runtime::builtins::common::binary_math {

using Complex = std::complex<double>;
using marvex_builtins::AccelProvider;
using ElemHook = marvex_builtins::DeviceResult (AccelProvider::*)(const GpuTensorHandle&, const GpuTensorHandle&);
using UnaryHook = marvex_builtins::DeviceResult (AccelProvider::*)(const GpuTensorHandle&);

struct BinaryMathRules {
    // Two device operands: one hook on (A, B), or q = elem_div(A, B), t = rounding(q),
    // p = elem_mul(B, t), elem_sub(A, p), the intermediates released.
    ElemHook elem = nullptr;
    UnaryHook rounding = nullptr;
    double (*real)(double, double) = nullptr;
    // Nothing: complex operands are refused with the COMPLEX_UNSUPPORTED row's message alone.
    Complex (*complex)(Complex, Complex) = nullptr;
    // The InvalidInput detail for String and StringArray operands; empty: left to the conversion.
    std::string_view text_detail;
};

BuiltinResult binary_math_frame(const BuiltinErrors& e, const BinaryMathRules& rules, BuiltinArgs args);

// The fusion text a " - " b " * " fn "(" a " / " b ")", the remainder of a rounded quotient; with
// fewer than two inputs "missing input {index}".
qv::Result<std::string, std::string> fusion_remainder(std::span<const std::string> in, std::string_view fn);

}  // namespace marvex_runtime::builtins::common::binary_math
