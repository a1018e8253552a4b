/*
 * Runs a two-operand elementwise builtin from a table of function pointers, on the device when it
 * can and on the host otherwise. The frame tries device_result first; without a result it gathers
 * device operands and hands both values to host_values. There two scalars go straight to a kernel,
 * while other operands are converted, matched by a broadcast plan and combined by expand_append. A
 * failed device computation is not reported, because the host path can still produce the answer.
 * fusion_remainder stands apart and builds expression text.
 */
#include "marvex/marvex-runtime/builtins/common/binary_math.hpp"

#include <optional>

#include "marvex/marvex-runtime/builtins/common/broadcast.hpp"
#include "marvex/marvex-runtime/builtins/common/elementwise_binary.hpp"
#include "marvex/marvex-runtime/builtins/common/elementwise_unary.hpp"
#include "marvex/marvex-runtime/builtins/common/gpu_helpers.hpp"
#include "marvex/marvex-runtime/builtins/common/tensor.hpp"

namespace marvex_runtime::builtins::common::binary_math {

namespace {

using unary::row_error;

constexpr std::string_view kInvalidInput = "INVALID_INPUT";
constexpr std::string_view kComplexUnsupported = "COMPLEX_UNSUPPORTED";
constexpr std::string_view kSizeMismatch = "SIZE_MISMATCH";
constexpr std::string_view kInternal = "INTERNAL";

// The hook, or the composition of four hooks; nothing once a step fails (its buffers released).
std::optional<GpuTensorHandle> device_result(AccelProvider& p, const BinaryMathRules& rules, const GpuTensorHandle& a,
                                             const GpuTensorHandle& b) {
    // A direct hook takes precedence over the composition, so rounding is ignored when both are
    // set.
    if (rules.elem) {
        auto r = (p.*rules.elem)(a, b);
        if (!r) return std::nullopt;
        return std::move(r).value();
    }
    if (!rules.rounding) return std::nullopt;
    std::vector<GpuTensorHandle> made;
    // Each successful step appends its buffer, so made holds exactly what has to be released if a
    // later step fails.
    auto step = [&](marvex_builtins::DeviceResult r) {
        if (r) made.push_back(*r);
        return r.has_value();
    };
    // The && chain runs left to right and stops at the first failure, so made[0] to made[2] exist
    // when they are read. With floor, 7 and 3 give 2.33, then 2, then 6, and finally 7 - 6 = 1.
    const bool done = step(p.elem_div(a, b)) && step((p.*rules.rounding)(made[0])) && step(p.elem_mul(b, made[1])) &&
                      step(p.elem_sub(a, made[2]));
    if (!done) {
        for (auto h = made.rbegin(); h != made.rend(); ++h) (void)p.free(*h);
        return std::nullopt;
    }
    // Quotient, rounded quotient and product are done with; made[3] is the result and stays
    // allocated for the caller.
    for (size_t i = 0; i < 3; ++i) (void)p.free(made[i]);
    return made[3];
}

// Replaces a device handle by its host tensor in place; a host value passes untouched, and a
// failed gather goes back to the caller.
qv::Status<RuntimeError> gather_operand(Value& v) {
    if (!v.is<GpuTensorHandle>()) return qv::Ok{};
    Tensor t = QV_TRY(gather_to_host(v.as<GpuTensorHandle>()));
    v = Value(std::move(t));
    return qv::Ok{};
}

// A host operand: a real array, or a complex one.
struct Operand {
    // Selects which of the two arrays below is filled; the other stays default-constructed.
    bool complex = false;
    Tensor real;
    ComplexTensor cplx;
    const Shape& shape() const { return complex ? cplx.shape : real.shape; }
};

qv::Result<Operand, RuntimeError> host_operand(const BuiltinErrors& e, const BinaryMathRules& rules, Value v) {
    Operand o;
    switch (v.kind()) {
        case Value::Kind::Complex:
        case Value::Kind::ComplexTensor:
            if (!rules.complex) return qv::fail(unary::bare_row_error(e, kComplexUnsupported));
            o.complex = true;
            if (v.is<ComplexTensor>()) {
                o.cplx = v.take<ComplexTensor>();
            } else {
                // One element matches the 1-by-1 shape, so the result is dereferenced directly.
                o.cplx = *marvex_builtins::make_complex_tensor({v.as<Complex>()}, Shape{1, 1});
            }
            return o;
        case Value::Kind::CharArray: o.real = binary::char_codes_tensor(v.as<CharArray>()); return o;
        case Value::Kind::String:
        case Value::Kind::StringArray:
            if (!rules.text_detail.empty())
                return qv::fail(row_error(e, kInvalidInput, std::string(rules.text_detail)));
            break;
        // The frame gathers both operands before coming here, so a handle at this point breaks
        // that order and counts as an internal error.
        case Value::Kind::GpuTensor: return qv::fail(row_error(e, kInternal, "internal error converting GPU tensor"));
        default: break;
    }
    auto t = tensor::value_into_tensor(e.builtin(), std::move(v));
    if (!t) return qv::fail(row_error(e, kInvalidInput, std::move(t).error()));
    o.real = std::move(t).value();
    return o;
}

// Real elements are widened to complex numbers with a zero imaginary part, so a mixed pair can
// share the complex kernel.
std::vector<Complex> complex_data(const Operand& o) {
    if (o.complex) return o.cplx.data.vec();
    return {o.real.data.begin(), o.real.data.end()};
}

// f over the expansion in output order, appended run by run into reserved room.
template <class T>
std::vector<T> expand_append(const BroadcastPlan& plan, const T* a, const T* b, T (*f)(T, T)) {
    std::vector<T> out;
    unary::reserve_output(out, plan.total);
    const binary::ExpansionLoop loop = binary::expansion_loop(plan);
    // An empty output has to leave before the loop, which would otherwise read operand elements
    // that may not exist.
    if (plan.total == 0) return out;
    const uint64_t n = loop.len[0];
    const bool step_a = loop.sa[0] != 0;
    const bool step_b = loop.sb[0] != 0;
    std::vector<uint64_t> counter(loop.len.size(), 0);
    uint64_t oa = 0, ob = 0;
    for (uint64_t done = 0; done < plan.total; done += n) {
        // The run branches index pa[i] and pb[i] for a non-zero inner step whatever its size, so
        // that step has to be 1.
        const T* pa = a + oa;
        const T* pb = b + ob;
        if (step_a && step_b) {
            for (uint64_t i = 0; i < n; ++i) out.push_back(f(pa[i], pb[i]));
        } else if (step_a) {
            for (uint64_t i = 0; i < n; ++i) out.push_back(f(pa[i], *pb));
        } else if (step_b) {
            for (uint64_t i = 0; i < n; ++i) out.push_back(f(*pa, pb[i]));
        } else {
            // Both operands repeat over the run, so f is evaluated once and its value copied n
            // times.
            out.insert(out.end(), n, f(*pa, *pb));
        }
        // Advances the outer dimensions like an odometer. With lengths 2 and 3, where A moves in
        // the first and B in the second, the three runs read A at 0 and B at 0, 1 and 2.
        for (size_t d = 1; d < loop.len.size(); ++d) {
            if (++counter[d] < loop.len[d]) {
                oa += loop.sa[d];
                ob += loop.sb[d];
                break;
            }
            counter[d] = 0;
            // A finished dimension has advanced len - 1 times, so that many steps are taken back
            // before the carry moves on.
            oa -= (loop.len[d] - 1) * loop.sa[d];
            ob -= (loop.len[d] - 1) * loop.sb[d];
        }
    }
    return out;
}

BuiltinResult host_values(const BuiltinErrors& e, const BinaryMathRules& rules, Value a, Value b) {
    if (rules.complex) {
        if (auto x = binary::complex_scalar(a)) {
            if (auto y = binary::complex_scalar(b)) {
                // With both imaginary parts zero the real kernel is used and the result is a plain
                // double.
                if (x->imag() == 0 && y->imag() == 0) return Value(rules.real(x->real(), y->real()));
                return Value(rules.complex(*x, *y));
            }
        }
    } else if (auto x = scalar_from_value(a)) {
        // A complex operand yields no scalar here and falls through to host_operand, which refuses
        // it.
        if (auto y = scalar_from_value(b)) return Value(rules.real(*x, *y));
    }
    // A is converted before B, so A's error is the one reported when both are unusable.
    const Operand x = QV_TRY(host_operand(e, rules, std::move(a)));
    const Operand y = QV_TRY(host_operand(e, rules, std::move(b)));
    auto plan = broadcast_shapes(x.shape(), y.shape());
    if (!plan) return qv::fail(row_error(e, kSizeMismatch, std::move(plan).error()));
    if (!x.complex && !y.complex) {
        std::vector<double> out = expand_append(*plan, x.real.data.data(), y.real.data.data(), rules.real);
        return unary::real_result(e, unary::Report::Row, std::move(out), std::move(plan->output_shape));
    }
    // One complex operand is enough to get here, and host_operand accepts one only if
    // rules.complex is set, so the kernel pointer is not null.
    const std::vector<Complex> cx = complex_data(x);
    const std::vector<Complex> cy = complex_data(y);
    std::vector<Complex> out = expand_append(*plan, cx.data(), cy.data(), rules.complex);
    return unary::complex_result(e, unary::Report::Row, std::move(out), std::move(plan->output_shape), true);
}

}  // namespace

BuiltinResult binary_math_frame(const BuiltinErrors& e, const BinaryMathRules& rules, BuiltinArgs args) {
    if (args.size() != 2) return qv::fail(argument_count_error(2, args.size()));
    Value a = std::move(args[0]);
    Value b = std::move(args[1]);
    if (a.is<GpuTensorHandle>() && b.is<GpuTensorHandle>()) {
        const GpuTensorHandle& ha = a.as<GpuTensorHandle>();
        const GpuTensorHandle& hb = b.as<GpuTensorHandle>();
        // The device route does no expansion: unequal shapes, even [1 3] against [2 3], go to the
        // host.
        if (ha.device_id == hb.device_id && ha.shape == hb.shape) {
            if (AccelProvider* p = marvex_builtins::accel_provider_for_device(ha.device_id)) {
                if (auto r = device_result(*p, rules, ha, hb)) return Value(std::move(*r));
            }
        }
    }
    QV_CHECK(gather_operand(a));
    QV_CHECK(gather_operand(b));
    return host_values(e, rules, std::move(a), std::move(b));
}

qv::Result<std::string, std::string> fusion_remainder(std::span<const std::string> in, std::string_view fn) {
    // The count doubles as the zero-based index of the first absent input: one input gives
    // "missing input 1".
    if (in.size() < 2) return qv::fail("missing input " + std::to_string(in.size()));
    const std::string& a = in[0];
    const std::string& b = in[1];
    // For x, y and floor the text is "x - y * floor(x / y)".
    return a + " - " + b + " * " + std::string(fn) + "(" + a + " / " + b + ")";
}

}  // namespace marvex_runtime::builtins::common::binary_math
