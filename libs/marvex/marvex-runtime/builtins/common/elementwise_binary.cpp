/*
 * Carries a two-operand builtin from its arguments to its result. arithmetic_frame checks the
 * arguments, offers the operands to the device, falls back to arithmetic_host, and applies the
 * 'like' prototype to whichever result it gets. On the host, a pair of scalars is answered
 * directly; other operands become an Operand pair with a broadcast plan, which expansion_loop
 * condenses before a kernel fills the output buffer. The fusion helpers build expression text
 * instead of values, and complex_divide is a self-contained scalar routine.
 */
#include "marvex/marvex-runtime/builtins/common/elementwise_binary.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "marvex/marvex-runtime/builtins/common/options.hpp"

namespace marvex_runtime::builtins::common::binary {

namespace {

std::string prefixed(const BuiltinErrors& e, std::string_view text) {
    return std::string(e.builtin()) + ": " + std::string(text);
}

}  // namespace

namespace {
Tensor scalar_tensor(double x) {
    // The result is dereferenced unchecked because one element always fits a 1-by-1 shape.
    return *make_tensor({x}, Shape{1, 1});
}
}  // namespace

// A real host value as a tensor for the device or complex forms; nothing for other kinds.
std::optional<Tensor> real_tensor_of(const Value& v) {
    switch (v.kind()) {
        // The integer becomes a double, so magnitudes above 2^53 can be rounded: 9007199254740993
        // turns into 9007199254740992.
        case Value::Kind::Int: return scalar_tensor(static_cast<double>(v.as<IntValue>().to_i64()));
        case Value::Kind::Num: return scalar_tensor(v.as<double>());
        case Value::Kind::Bool: return scalar_tensor(v.as<bool>() ? 1.0 : 0.0);
        case Value::Kind::LogicalArray: return Tensor::from_logical(v.as<LogicalArray>());
        case Value::Kind::CharArray: return char_codes_tensor(v.as<CharArray>());
        case Value::Kind::Tensor: return v.as<Tensor>();
        default: return std::nullopt;
    }
}

Type binary_result_type(std::span<const Type> args, const marvex_builtins::ResolverContext&) {
    return Type::elementwise_binary_result(args);
}

RuntimeError at_least_error(size_t expected, size_t got) {
    return new_runtime_error("expected at least " + std::to_string(expected) + " args, got " + std::to_string(got));
}

// Expects the arguments after the two operands. The count is judged before the content, so three
// options are "too many" even when the first is 'like'. On success the prototype is moved out of
// the caller's span, so that slot must not be read again.
qv::Result<std::optional<Value>, RuntimeError> parse_like(const BuiltinErrors& e, std::span<Value> options) {
    auto is_like = [](const Value& v) { return keyword_from_value(v) == std::optional<std::string>("like"); };
    switch (options.size()) {
        case 0: return std::optional<Value>{};
        case 1:
            return qv::fail(e.row(kInvalidArgument, is_like(options[0])
                                                        ? "expected prototype after 'like'"
                                                        : "unsupported option; only 'like' is accepted"));
        case 2:
            if (is_like(options[0])) return std::optional<Value>{std::move(options[1])};
            return qv::fail(e.row(kInvalidArgument, "unsupported option; only 'like' is accepted"));
        default: return qv::fail(e.row(kInvalidArgument, "too many input arguments"));
    }
}

// Lets arithmetic_host recognise a one-element operand without converting it. A real scalar gets a
// zero imaginary part, and a complex tensor with any other element count, including zero, yields
// nothing.
std::optional<Complex> complex_scalar(const Value& v) {
    if (auto* c = v.get_if<Complex>()) return *c;
    if (auto* t = v.get_if<ComplexTensor>()) {
        if (t->data.size() == 1) return t->data[0];
        return std::nullopt;
    }
    if (auto x = scalar_from_value(v)) return Complex(*x, 0.0);
    return std::nullopt;
}

RuntimeError gather_failure(const BuiltinErrors& e, GatherFailure how, RuntimeError err) {
    switch (how) {
        case GatherFailure::Defaults: return marvex_builtins::error_with_builtin_defaults(std::move(err), e.builtin());
        case GatherFailure::Unchanged: return err;
        case GatherFailure::Wrap: return e.wrap(std::move(err), std::string(e.builtin()) + ": ");
    }
    return err;
}

Tensor char_codes_tensor(const CharArray& c) {
    std::vector<double> out(c.rows * c.cols);
    for (uint64_t r = 0; r < c.rows; ++r) {
        // The characters are stored row by row while the tensor is column-major, so the indices
        // are transposed. In a 2-by-3 array, row 1, column 0 is read from position 3 and written
        // to position 1.
        for (uint64_t k = 0; k < c.cols; ++k) out[r + k * c.rows] = static_cast<double>(c.data[r * c.cols + k]);
    }
    return *make_tensor(std::move(out), Shape{c.rows, c.cols});
}

// Fills either the real or the complex member and sets the complex flag to match; readers must
// test the flag before choosing a member. The value is taken by value so that tensor storage can
// be moved out of it.
qv::Result<Operand, RuntimeError> host_operand(const BuiltinErrors& e, Value v, std::string_view suffix) {
    Operand o;
    switch (v.kind()) {
        case Value::Kind::Complex:
            o.complex = true;
            o.cplx = *marvex_builtins::make_complex_tensor({v.as<Complex>()}, Shape{1, 1});
            return o;
        case Value::Kind::ComplexTensor:
            o.complex = true;
            o.cplx = v.take<ComplexTensor>();
            return o;
        case Value::Kind::Tensor: o.real = v.take<Tensor>(); return o;
        // Device values have to be gathered before this step, so one arriving here is reported as
        // an internal error rather than bad input.
        case Value::Kind::GpuTensor: return qv::fail(e.row(kInternal));
        default:
            if (auto t = real_tensor_of(v)) {
                o.real = std::move(*t);
                return o;
            }
            return qv::fail(e.row(kInvalidInput, "unsupported operand type " + v.fmt_debug() + std::string(suffix)));
    }
}

qv::Result<BroadcastPlan, RuntimeError> expansion_plan(const BuiltinErrors& e, const Shape& a, const Shape& b) {
    auto plan = broadcast_shapes(a, b);
    if (!plan) return qv::fail(e.row(kSizeMismatch, std::move(plan).error()));
    return std::move(plan).value();
}

BuiltinResult real_result(const BuiltinErrors& e, marvex_builtins::CowVec<double> data, Shape shape,
                          marvex_builtins::NumericDType dtype) {
    // One element becomes a plain number, which drops both the shape and the dtype. Empty data
    // takes the tensor path and keeps its shape.
    if (data.size() == 1) return Value(data[0]);
    auto t = marvex_builtins::make_tensor_with_dtype(std::move(data), std::move(shape), dtype);
    if (!t) return qv::fail(e.message(prefixed(e, t.error())));
    return Value(std::move(t).value());
}

BuiltinResult complex_result(const BuiltinErrors& e, marvex_builtins::CowVec<Complex> data, Shape shape) {
    // A single element stays complex even when its imaginary part is zero; no narrowing to real
    // happens here.
    if (data.size() == 1) return Value(data[0]);
    auto t = marvex_builtins::make_complex_tensor(std::move(data), std::move(shape));
    if (!t) return qv::fail(e.message(prefixed(e, t.error())));
    return Value(std::move(t).value());
}

BuiltinResult to_complex_value(const BuiltinErrors& e, Value v) {
    switch (v.kind()) {
        case Value::Kind::Complex:
        case Value::Kind::ComplexTensor: return v;
        default: break;
    }
    std::optional<Tensor> t = real_tensor_of(v);
    if (!t) return qv::fail(e.row(kInvalidInput, "cannot convert value " + v.fmt_debug() + " to complex output"));
    const size_t n = t->data.size();
    // The buffer starts uninitialised, so the loop below has to write all n elements.
    auto out = marvex_builtins::CowVec<Complex>::uninit(n);
    Complex* o = out.mut_data();
    for (size_t i = 0; i < n; ++i) o[i] = Complex(t->data[i], 0.0);
    return complex_result(e, std::move(out), t->shape);
}

qv::Result<HostPair, RuntimeError> host_pair(const BuiltinErrors& e, Value a, Value b, std::string_view suffix,
                                             bool swap) {
    Operand x = QV_TRY(host_operand(e, std::move(a), suffix));
    Operand y = QV_TRY(host_operand(e, std::move(b), suffix));
    // The swap comes after both conversions, so a bad first argument is reported first whatever
    // the kernel order. It comes before the plan, so that the plan's a strides belong to x and its
    // b strides to y.
    if (swap) std::swap(x, y);
    BroadcastPlan plan = QV_TRY(expansion_plan(e, x.shape(), y.shape()));
    return HostPair{std::move(x), std::move(y), std::move(plan)};
}

namespace {

BuiltinResult arithmetic_host(const BuiltinErrors& e, const KernelLoops& k, Value a, Value b) {
    if (auto sa = complex_scalar(a)) {
        if (auto sb = complex_scalar(b)) {
            Complex x = *sa, y = *sb;
            if (k.swap) std::swap(x, y);
            // Two scalars without imaginary parts use the real kernel even if they arrived as
            // complex, so 3+0i combined with 2 gives a real result. Array operands are not
            // narrowed this way: one complex side makes the array result complex.
            if (x.imag() == 0 && y.imag() == 0) return Value(k.scalar_real(x.real(), y.real()));
            return Value(k.scalar_complex(x, y));
        }
    }
    const HostPair p = QV_TRY(host_pair(e, std::move(a), std::move(b), "; expected numeric or logical data", k.swap));
    const ExpansionLoop loop = expansion_loop(p.plan);
    if (!p.x.complex && !p.y.complex) {
        auto out = marvex_builtins::CowVec<double>::uninit(p.plan.total);
        (simd::wide() ? k.rr_wide : k.rr)(loop, p.x.real.data.data(), p.y.real.data.data(), out.mut_data());
        auto dtype = marvex_builtins::NumericDType::F64;
        // The kernels compute in double, so a single-precision result is made by rounding
        // afterwards: 1/3 becomes 0.3333333432674408. Both operands must be F32; a mixed pair
        // stays F64.
        if (k.keep_single && p.x.real.dtype == marvex_builtins::NumericDType::F32 &&
            p.y.real.dtype == marvex_builtins::NumericDType::F32) {
            for (double& v : out.mut()) v = static_cast<double>(static_cast<float>(v));
            dtype = marvex_builtins::NumericDType::F32;
        }
        return real_result(e, std::move(out), p.plan.output_shape, dtype);
    }
    auto out = marvex_builtins::CowVec<Complex>::uninit(p.plan.total);
    Complex* o = out.mut_data();
    // In a mixed pair the real side is passed on as doubles, without being widened to complex
    // first.
    if (p.x.complex && p.y.complex) {
        k.cc(loop, p.x.cplx.data.data(), p.y.cplx.data.data(), o);
    } else if (p.x.complex) {
        k.cr(loop, p.x.cplx.data.data(), p.y.real.data.data(), o);
    } else {
        k.rc(loop, p.x.real.data.data(), p.y.cplx.data.data(), o);
    }
    return complex_result(e, std::move(out), p.plan.output_shape);
}

}  // namespace

BuiltinResult arithmetic_frame(const BuiltinErrors& e, const DeviceRules& rules, const KernelLoops& kernels,
                               BuiltinArgs args) {
    if (args.size() < 2) return qv::fail(at_least_error(2, args.size()));
    // Two numbers and no option: the host's scalar answer, without the operand steps.
    if (args.size() == 2 && args[0].is<double>() && args[1].is<double>()) {
        const double x = args[0].as<double>(), y = args[1].as<double>();
        return Value(kernels.swap ? kernels.scalar_real(y, x) : kernels.scalar_real(x, y));
    }
    // Options are parsed before the operands are looked at, so a bad option is reported ahead of
    // an unsupported operand type.
    const std::optional<Value> prototype = QV_TRY(parse_like(e, std::span(args).subspan(2)));
    Value a = std::move(args[0]);
    Value b = std::move(args[1]);
    // An empty result means the device did not take the operation and the host must compute it.
    // The operands are moved from only in that case, on the next line.
    std::optional<Value> device = QV_TRY(device_attempt(e, rules, a, b));
    Value result = device ? std::move(*device) : QV_TRY(arithmetic_host(e, kernels, std::move(a), std::move(b)));
    return apply_like(e, rules.like_host_failure, prototype, std::move(result));
}

// Merges neighbouring dimensions that both operands walk contiguously, so the kernels run fewer,
// longer loops. With output 2-by-3 and strides 1, 2 on both sides, the result is one loop of
// length 6. If one side has strides 1, 0 because its column repeats, the two dimensions stay
// separate. Both stride lists need an entry for each output dimension.
ExpansionLoop expansion_loop(const BroadcastPlan& plan) {
    ExpansionLoop loop;
    loop.total = plan.total;
    for (size_t d = 0; d < plan.output_shape.size(); ++d) {
        const uint64_t len = plan.output_shape[d];
        const uint64_t sa = plan.strides_a[d];
        const uint64_t sb = plan.strides_b[d];
        // A dimension of length 1 never advances, so dropping it lets the dimensions around it
        // merge. Length 0 is kept.
        if (len == 1) continue;
        if (!loop.len.empty()) {
            const size_t k = loop.len.size() - 1;
            auto follows = [&](uint64_t prev, uint64_t s) {
                // A repeated dimension (stride 0) can continue only another repeated one;
                // otherwise the next stride must start exactly where the previous run ends.
                return (prev == 0 && s == 0) || (prev != 0 && s == prev * loop.len[k]);
            };
            if (follows(loop.sa[k], sa) && follows(loop.sb[k], sb)) {
                // Only the length grows; the strides of the earlier dimension already describe the
                // longer run.
                loop.len[k] *= len;
                continue;
            }
        }
        loop.len.push_back(len);
        loop.sa.push_back(sa);
        loop.sb.push_back(sb);
    }
    // When all dimensions have length 1, a single step is added so that the kernels find at least
    // one dimension.
    if (loop.len.empty()) {
        loop.len.push_back(1);
        loop.sa.push_back(0);
        loop.sb.push_back(0);
    }
    return loop;
}

// The outer parentheses keep the grouping intact when the text is nested in a larger expression.
// With inputs a and b, "-" and swap, the result is "(b - a)". The number in the error is the
// zero-based index of the first absent input.
qv::Result<std::string, std::string> fusion_infix(std::span<const std::string> in, std::string_view op, bool swap) {
    if (in.size() < 2) return qv::fail("missing input " + std::to_string(in.size()));
    const std::string& l = swap ? in[1] : in[0];
    const std::string& r = swap ? in[0] : in[1];
    return "(" + l + " " + std::string(op) + " " + r + ")";
}

qv::Result<std::string, std::string> fusion_call(std::span<const std::string> in, std::string_view fn) {
    if (in.size() < 2) return qv::fail("missing input " + std::to_string(in.size()));
    return std::string(fn) + "(" + in[0] + ", " + in[1] + ")";
}

// Smith's method: scaling by the larger divisor component keeps the ratio r at most 1 in magnitude
// and avoids squaring the components, which could overflow. For (1+2i)/(3+4i), r is 0.75 and den
// is 6.25, giving 0.44+0.08i.
Complex complex_divide(Complex n, Complex d) {
    const double a = n.real(), b = n.imag(), c = d.real(), e = d.imag();
    double x, y;
    if (std::fabs(c) >= std::fabs(e)) {
        const double r = e / c;
        const double den = c + e * r;
        x = (a + b * r) / den;
        y = (b - a * r) / den;
    } else {
        const double r = c / e;
        const double den = c * r + e;
        x = (a * r + b) / den;
        y = (b * r - a) / den;
    }
    // Recovery runs only when both parts are NaN; a result with one usable part is left as it is.
    // Cases that match no branch, such as 0/0 with its NaN products, also end as NaN.
    if (std::isnan(x) && std::isnan(y)) {
        constexpr double inf = std::numeric_limits<double>::infinity();
        // Reduces an infinity to 1 and anything else, NaN included, to 0, keeping the sign, so
        // that the products below give a direction without creating new NaNs from infinities.
        auto unit = [](double v) { return std::copysign(std::isinf(v) ? 1.0 : 0.0, v); };
        // A zero divisor gives infinities signed by its real part: (1+1i)/0 is inf+inf i, and a
        // negative zero flips both signs.
        if (c == 0 && e == 0 && (!std::isnan(a) || !std::isnan(b))) {
            x = std::copysign(inf, c) * a;
            y = std::copysign(inf, c) * b;
        } else if ((std::isinf(a) || std::isinf(b)) && std::isfinite(c) && std::isfinite(e)) {
            // An infinite numerator over a finite divisor stays infinite. For inf+NaN i over 1+1i,
            // ua is 1 and ub is zero, so x is inf and y is -inf.
            const double ua = unit(a), ub = unit(b);
            x = inf * (ua * c + ub * e);
            y = inf * (ub * c - ua * e);
        } else if ((std::isinf(c) || std::isinf(e)) && std::isfinite(a) && std::isfinite(b)) {
            // A finite numerator over an infinite divisor collapses to signed zeros:
            // (1+1i)/(inf+inf i) gives 0 in both parts instead of NaN.
            const double uc = unit(c), ue = unit(e);
            x = 0.0 * (a * uc + b * ue);
            y = 0.0 * (b * uc - a * ue);
        }
    }
    return {x, y};
}

}  // namespace marvex_runtime::builtins::common::binary
