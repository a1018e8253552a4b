// The frame of the two-operand elementwise arithmetic builtins (plus, minus, times, rdivide,
// ldivide; power and hypot use its pieces): the 'like' option grammar, the device attempt through
// the acceleration provider, host operand conversion, implicit expansion walked in contiguous
// inner runs, and the prototype step. A builtin file gives its name, its error rows (in the order
// InvalidArgument, InvalidInput, SizeMismatch, Internal), its device rules and a kernel struct:
//
//   struct Kernel {
//       static constexpr bool kKeepSingle = false;  // two single operands give a single result
//       static constexpr bool kSwap = false;        // the kernel's left operand is B (ldivide)
//       static double rr(double a, double b);
//       static Complex cr(Complex a, double b);
//       static Complex rc(double a, Complex b);
//       static Complex cc(Complex a, Complex b);     // also the two-scalar path
//   };
//   return common::binary::arithmetic_frame<Kernel>(kErrors, kRules, std::move(args));
#pragma once

#include <complex>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "marvex/marvex-builtins/accel.hpp"
#include "marvex/marvex-builtins/types.hpp"
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/common/broadcast.hpp"

namespace marvex_runtime::builtins::common::binary {

using Complex = std::complex<double>;
using marvex_builtins::AccelProvider;

// The rows every arithmetic builtin's table holds, in this order.
enum Row : size_t { kInvalidArgument, kInvalidInput, kSizeMismatch, kInternal };

using ElemHook = AccelProvider::HandleResult (AccelProvider::*)(const GpuTensorHandle&, const GpuTensorHandle&);
using ScalarHook = AccelProvider::HandleResult (AccelProvider::*)(const GpuTensorHandle&, double);

// What a failed download becomes: passed through error_with_builtin_defaults, left as it is, or
// wrapped as "{name}: {message}" without identifier.
enum class GatherFailure : uint8_t { Defaults, Unchanged, Wrap };

// How a one-element device operand is read for a scalar hook.
enum class ScalarRead : uint8_t { Gather, Download };

struct DeviceRules {
    ElemHook elem = nullptr;
    ScalarHook scalar_left = nullptr;   // device A, host scalar B
    ScalarHook scalar_right = nullptr;  // host scalar A, device B
    bool swap = false;                  // the elementwise hook takes (B, A)
    bool read_right_first = false;      // two device operands: B's scalar is tried before A's
    ScalarRead scalar_read = ScalarRead::Gather;
    GatherFailure scalar_read_failure = GatherFailure::Unchanged;
    GatherFailure fallback_failure = GatherFailure::Defaults;
    GatherFailure like_host_failure = GatherFailure::Defaults;
};

// Type resolver of the binary elementwise builtins.
Type binary_result_type(std::span<const Type> args, const marvex_builtins::ResolverContext& ctx);

// "expected at least {n} args, got {m}" (no builtin, no identifier).
RuntimeError at_least_error(size_t expected, size_t got);

// The options after the two operands: nothing, or 'like' and a prototype.
qv::Result<std::optional<Value>, RuntimeError> parse_like(const BuiltinErrors& e, std::span<Value> options);

// A real and an imaginary part of a scalar-like value (Complex, one-element ComplexTensor, or
// what scalar_from_value reads); nothing otherwise.
std::optional<Complex> complex_scalar(const Value& v);

// A failed download handled as `how` says.
RuntimeError gather_failure(const BuiltinErrors& e, GatherFailure how, RuntimeError err);

// The steps before the host: two device operands (elementwise hook, device expansion with repmat,
// scalar hooks) or one (scalar hook); a device result, or nothing once every device operand has
// been brought to the host in place.
qv::Result<std::optional<Value>, RuntimeError> device_attempt(const BuiltinErrors& e, const DeviceRules& rules,
                                                              Value& a, Value& b);

// Two device operands: the hook on equal shapes, then the expansion plan (trailing 1s, repmat of
// each operand that needs it). Nothing when neither gives a handle of the planned shape.
qv::Result<std::optional<GpuTensorHandle>, RuntimeError> device_pair(const BuiltinErrors& e, AccelProvider& p,
                                                                     ElemHook hook, const GpuTensorHandle& a,
                                                                     const GpuTensorHandle& b);

// A device operand brought to the host in place (nothing to do for a host value).
qv::Status<RuntimeError> gather_in_place(const BuiltinErrors& e, GatherFailure how, Value& v);

// Int, Num, Bool, LogicalArray, CharArray and Tensor as a real tensor; nothing for other kinds.
std::optional<Tensor> real_tensor_of(const Value& v);
// A real value made complex (one element: Complex); the InvalidInput row otherwise.
BuiltinResult to_complex_value(const BuiltinErrors& e, Value v);
// A real host value stored on the device; "{name}: failed to upload GPU result: ..." on failure.
BuiltinResult upload_real(const BuiltinErrors& e, AccelProvider& p, const Value& v);

// Host operands: a real array (class kept) or a complex array.
struct Operand {
    bool complex = false;
    Tensor real;
    ComplexTensor cplx;
    const Shape& shape() const { return complex ? cplx.shape : real.shape; }
};

// Int, Num, Bool, LogicalArray, CharArray (column-major codes), Tensor, Complex, ComplexTensor;
// the InvalidInput row with "unsupported operand type {:?}{suffix}" otherwise.
qv::Result<Operand, RuntimeError> host_operand(const BuiltinErrors& e, Value v, std::string_view suffix);

// The character codes of a char array as a column-major double tensor.
Tensor char_codes_tensor(const CharArray& c);

// The expansion plan of two shapes, or the SizeMismatch row with the broadcast text.
qv::Result<BroadcastPlan, RuntimeError> expansion_plan(const BuiltinErrors& e, const Shape& a, const Shape& b);

// The result values: Num / Tensor and Complex / ComplexTensor by element count.
BuiltinResult real_result(const BuiltinErrors& e, std::vector<double> data, Shape shape,
                          marvex_builtins::NumericDType dtype = marvex_builtins::NumericDType::F64);
BuiltinResult complex_result(const BuiltinErrors& e, std::vector<Complex> data, Shape shape);

// The 'like' step of plus, minus, times and the divisions.
BuiltinResult apply_like(const BuiltinErrors& e, GatherFailure host_failure, const std::optional<Value>& prototype,
                         Value result);

// ---------------------------------------------------------------------------------------------
// The host walk: the output in column-major order as contiguous inner runs, each operand read at
// stride 1 or 0 along the run, the outer dimensions stepped by counters (no division).

struct ExpansionLoop {
    std::vector<uint64_t> len;  // len[0] is the inner run
    std::vector<uint64_t> sa;
    std::vector<uint64_t> sb;
    uint64_t total = 0;
};

// Drops the length-1 dimensions and merges those that both operands walk contiguously.
ExpansionLoop expansion_loop(const BroadcastPlan& plan);

template <class A, class B, class O, class F>
void expand_apply(const ExpansionLoop& loop, const A* a, const B* b, O* out, F f) {
    if (loop.total == 0) return;
    const uint64_t n = loop.len[0];
    const bool step_a = loop.sa[0] != 0;
    const bool step_b = loop.sb[0] != 0;
    auto run = [&](const A* pa, const B* pb, O* po) {
        if (step_a && step_b) {
            for (uint64_t i = 0; i < n; ++i) po[i] = f(pa[i], pb[i]);
        } else if (step_a) {
            const B vb = *pb;
            for (uint64_t i = 0; i < n; ++i) po[i] = f(pa[i], vb);
        } else if (step_b) {
            const A va = *pa;
            for (uint64_t i = 0; i < n; ++i) po[i] = f(va, pb[i]);
        } else {
            const O v = f(*pa, *pb);
            for (uint64_t i = 0; i < n; ++i) po[i] = v;
        }
    };
    const size_t dims = loop.len.size();
    if (dims == 1) {
        run(a, b, out);
        return;
    }
    std::vector<uint64_t> counter(dims, 0);
    uint64_t oa = 0;
    uint64_t ob = 0;
    for (uint64_t o = 0; o < loop.total; o += n) {
        run(a + oa, b + ob, out + o);
        for (size_t d = 1; d < dims; ++d) {
            if (++counter[d] < loop.len[d]) {
                oa += loop.sa[d];
                ob += loop.sb[d];
                break;
            }
            counter[d] = 0;
            oa -= (loop.len[d] - 1) * loop.sa[d];
            ob -= (loop.len[d] - 1) * loop.sb[d];
        }
    }
}

// Applies `f` over the expansion of two arrays into a new buffer of the output's size.
template <class O, class A, class B, class F>
std::vector<O> expand_into(const BroadcastPlan& plan, const A* a, const B* b, F f) {
    std::vector<O> out(plan.total);
    expand_apply(expansion_loop(plan), a, b, out.data(), f);
    return out;
}

// The host computation of the arithmetic frame: scalar path, conversion, expansion, kernels.
template <class K>
BuiltinResult arithmetic_host(const BuiltinErrors& e, Value a, Value b) {
    if (auto sa = complex_scalar(a)) {
        if (auto sb = complex_scalar(b)) {
            Complex x = *sa, y = *sb;
            if constexpr (K::kSwap) std::swap(x, y);
            if (x.imag() == 0 && y.imag() == 0) return Value(K::rr(x.real(), y.real()));
            return Value(K::cc(x, y));
        }
    }
    Operand x = QV_TRY(host_operand(e, std::move(a), "; expected numeric or logical data"));
    Operand y = QV_TRY(host_operand(e, std::move(b), "; expected numeric or logical data"));
    if constexpr (K::kSwap) std::swap(x, y);
    const BroadcastPlan plan = QV_TRY(expansion_plan(e, x.shape(), y.shape()));
    if (!x.complex && !y.complex) {
        std::vector<double> out = expand_into<double>(plan, x.real.data.data(), y.real.data.data(),
                                                      [](double p, double q) { return K::rr(p, q); });
        auto dtype = marvex_builtins::NumericDType::F64;
        if constexpr (K::kKeepSingle) {
            if (x.real.dtype == marvex_builtins::NumericDType::F32 &&
                y.real.dtype == marvex_builtins::NumericDType::F32) {
                for (double& v : out) v = static_cast<double>(static_cast<float>(v));
                dtype = marvex_builtins::NumericDType::F32;
            }
        }
        return real_result(e, std::move(out), plan.output_shape, dtype);
    }
    std::vector<Complex> out;
    if (x.complex && y.complex) {
        out = expand_into<Complex>(plan, x.cplx.data.data(), y.cplx.data.data(),
                                   [](Complex p, Complex q) { return K::cc(p, q); });
    } else if (x.complex) {
        out = expand_into<Complex>(plan, x.cplx.data.data(), y.real.data.data(),
                                   [](Complex p, double q) { return K::cr(p, q); });
    } else {
        out = expand_into<Complex>(plan, x.real.data.data(), y.cplx.data.data(),
                                   [](double p, Complex q) { return K::rc(p, q); });
    }
    return complex_result(e, std::move(out), plan.output_shape);
}

// plus, minus, times, rdivide and ldivide: arity, options, device, host, prototype.
template <class K>
BuiltinResult arithmetic_frame(const BuiltinErrors& e, const DeviceRules& rules, std::vector<Value> args) {
    if (args.size() < 2) return qv::fail(at_least_error(2, args.size()));
    const std::optional<Value> prototype = QV_TRY(parse_like(e, std::span(args).subspan(2)));
    Value a = std::move(args[0]);
    Value b = std::move(args[1]);
    std::optional<Value> device = QV_TRY(device_attempt(e, rules, a, b));
    Value result = device ? std::move(*device) : QV_TRY(arithmetic_host<K>(e, std::move(a), std::move(b)));
    return apply_like(e, rules.like_host_failure, prototype, std::move(result));
}

// Fusion kernel texts: "(" a op b ")" and fn "(" a ", " b ")", needing two inputs.
qv::Result<std::string, std::string> fusion_infix(std::span<const std::string> in, std::string_view op, bool swap);
qv::Result<std::string, std::string> fusion_call(std::span<const std::string> in, std::string_view fn);

// Smith's scaled complex division with C99's recovery of infinite and zero parts.
Complex complex_divide(Complex n, Complex d);

// The quotient kernel of rdivide and, with the operands exchanged, of ldivide.
template <bool Swap>
struct DivideKernel {
    static constexpr bool kKeepSingle = false;
    static constexpr bool kSwap = Swap;
    static double rr(double n, double d) { return n / d; }
    static Complex cr(Complex n, double d) { return complex_divide(n, Complex(d, 0.0)); }
    static Complex rc(double n, Complex d) { return complex_divide(Complex(n, 0.0), d); }
    static Complex cc(Complex n, Complex d) { return complex_divide(n, d); }
};

}  // namespace marvex_runtime::builtins::common::binary
