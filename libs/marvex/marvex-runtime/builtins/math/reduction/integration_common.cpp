/*
 * Integrates real or complex samples by the trapezoidal rule along one dimension, giving either
 * one total per line or a running sum. run_trapezoid sorts the arguments into spacing, data and
 * dimension, gathers device arrays, and passes plain buffers to integrate, which resolves the
 * dimension, reads the spacing against the data's shape and calls trapezoid_sums. Failures from
 * the readers and gathers are re-reported through the calling builtin's error table. Nothing is
 * kept between calls, but values are moved from step to step, so the order of the steps matters. A
 * real result is offered back to the device when either the data or the spacing came from there.
 */
#include "marvex/marvex-runtime/builtins/math/reduction/integration_common.hpp"
#include "marvex/marvex-builtins/buffer.hpp"

#include <fmt/core.h>

#include <complex>

#include "marvex/marvex-builtins/accel.hpp"
#include "marvex/marvex-gather/gather.hpp"
#include "marvex/marvex-runtime/builtins/common/shape_helpers.hpp"
#include "marvex/marvex-runtime/builtins/common/tensor.hpp"
#include "marvex/marvex-runtime/builtins/math/reduction/cumulative.hpp"
#include "marvex/marvex-runtime/builtins/math/reduction/lanes.hpp"

namespace marvex_runtime::builtins::math::reduction {

namespace integration_internal {

RuntimeError named_error(std::string_view name, std::string message) {
    return marvex_builtins::error_with_builtin(new_runtime_error(message), name);
}

// An empty shape list gives 1, so such a handle counts as a scalar, and a zero extent gives 0. A
// 2-by-3 handle gives 6.
uint64_t handle_element_count(const GpuTensorHandle& h) {
    uint64_t n = 1;
    for (uint64_t e : h.shape) n *= e;
    return n;
}

// Only the message text of the inner error is passed on; the chosen table row supplies the rest.
RuntimeError wrap(const BuiltinErrors& errors, size_t row, const RuntimeError& e) {
    return errors.row(row, e.message);
}

// Tells whether the second of two arguments can be read as a dimension. It mirrors
// parse_integration_dim: empty arrays pass because they mean "no dimension given", while a
// one-element logical array does not pass because the parser rejects it.
bool dimension_like(const Value& v) {
    if (v.is<IntValue>() || v.is<double>()) return true;
    if (const auto* t = v.get_if<Tensor>()) return t->data.size() <= 1;
    if (const auto* l = v.get_if<LogicalArray>()) return l->data.empty();
    return false;
}

// Sums of (h * 0.5) * (y[p] + y[q]) in increasing k, the lines of one after-index advancing
// together. Total: one element per line; Running: every sample, 0 at each line's first.
template <class T>
std::vector<T> trapezoid_sums(const T* y, uint64_t count, const LaneLayout& g, const IntegrationSpacing& sp,
                              IntegralKind kind) {
    const bool running = kind == IntegralKind::Running;
    // The code below adds onto totals and never writes the first sample of a running line, so it
    // relies on this buffer starting at zero.
    std::vector<T> out = marvex_builtins::sized_buffer<T>(running ? count : g.before * g.after);
    // A line with fewer than two samples has no interval, so the starting zeros are already the
    // answer.
    if (g.length < 2) return out;
    if (!running && g.before == 1) {
        // One line per after-index: its running sum stays in a register.
        for (uint64_t j = 0; j < g.after; ++j) {
            // With `before` equal to 1 the samples of a line are adjacent, so the line can be
            // walked through a plain pointer. The spacing still needs the index in the whole
            // array, hence start + k.
            const uint64_t start = g.length * j;
            const T* line = y + start;
            T acc{};
            // For [1 4 9] with unit spacing this adds (1+4)*0.5 = 2.5 and (4+9)*0.5 = 6.5, giving
            // 9.
            for (uint64_t k = 0; k + 1 < g.length; ++k)
                acc += (line[k] + line[k + 1]) * (sp.interval(start + k, start + k + 1, k) * 0.5);
            out[j] = acc;
        }
        return out;
    }
    for (uint64_t j = 0; j < g.after; ++j) {
        T* total = out.data() + g.before * j;
        // k must be the outer loop and must increase: a running sum at q reads the one at p, which
        // the previous k wrote. It also keeps the inner loop on adjacent elements.
        for (uint64_t k = 0; k + 1 < g.length; ++k) {
            // For a 2-by-3 array along dimension 2, `before` is 2 and `length` is 3, so k = 1
            // gives p0 = 2 and pairs elements 2 and 3 with 4 and 5.
            const uint64_t p0 = g.before * (k + g.length * j);
            for (uint64_t i = 0; i < g.before; ++i) {
                const uint64_t p = p0 + i, q = p + g.before;
                const double half = sp.interval(p, q, k) * 0.5;
                if (running) {
                    // For a line [1 4 9] with unit spacing the output is 0, 2.5, 9.
                    out[q] = out[p] + (y[p] + y[q]) * half;
                } else {
                    total[i] += (y[p] + y[q]) * half;
                }
            }
        }
    }
    return out;
}

// The arguments after sorting. A missing `x` means unit spacing, and a missing `dim` means the
// first non-singleton dimension of `y`.
struct Call {
    std::optional<Value> x;
    Value y;
    std::optional<uint64_t> dim;
};

// Moves the values out of `args`, so the caller must not read them afterwards.
qv::Result<Call, RuntimeError> read_call(BuiltinArgs& args, const BuiltinErrors& errors) {
    if (args.empty()) return qv::fail(new_runtime_error("expected at least 1 args, got 0"));
    if (args.size() > 3) return qv::fail(errors.row(kIntegralInvalidArgument));
    // An empty dimension argument succeeds with no value, which leads to the default dimension
    // later on.
    auto dim_of = [&](const Value& v) -> qv::Result<std::optional<uint64_t>, RuntimeError> {
        auto d = parse_integration_dim(errors.builtin(), v);
        if (!d) return qv::fail(wrap(errors, kIntegralInvalidArgument, d.error()));
        return *d;
    };
    if (args.size() == 1) return Call{std::nullopt, std::move(args[0]), std::nullopt};
    // With three arguments the order is fixed as spacing, data, dimension, so no guessing is
    // needed.
    if (args.size() == 3) {
        const std::optional<uint64_t> d = QV_TRY(dim_of(args[2]));
        return Call{std::move(args[0]), std::move(args[1]), d};
    }
    // Two arguments can mean (Y, dim) or (X, Y). A dimension is assumed only when the first
    // argument is not a scalar: ([1 2 3], 1) integrates along dimension 1, while (2, 5) takes 2 as
    // the spacing and 5 as the data.
    if (dimension_like(args[1]) && !is_scalar_like(args[0])) {
        const std::optional<uint64_t> d = QV_TRY(dim_of(args[1]));
        return Call{std::nullopt, std::move(args[0]), d};
    }
    return Call{std::move(args[0]), std::move(args[1]), std::nullopt};
}

template <class T>
qv::Result<std::pair<std::vector<T>, Shape>, RuntimeError> integrate(const T* y, uint64_t count, const Shape& s,
                                                                     Call& c, const BuiltinErrors& errors,
                                                                     IntegralKind kind) {
    const uint64_t d = c.dim.value_or(first_non_singleton_dim(s));
    // This consumes c.x. The resolved dimension is needed here because a coordinate vector is
    // checked against the length of that dimension.
    auto sp = spacing_from_value(errors.builtin(), std::move(c.x), s, d);
    if (!sp) return qv::fail(wrap(errors, kIntegralInvalidArgument, sp.error()));
    const LaneLayout g = lane_layout(s, d);
    // A dimension past the rank has extent 1: beyond the most dimensions a result may have, the result
    // keeps Y's shape rather than a shape list of that length.
    if (d > kMaxResultDims) return std::pair{trapezoid_sums(y, count, g, *sp, kind), s};
    // A 2-by-3 input along dimension 2 becomes 2-by-1 for totals and stays 2-by-3 for running
    // sums. The extent has to agree with the buffer size chosen in trapezoid_sums.
    auto shape = shape_with_extent(s, d, kind == IntegralKind::Total ? 1 : g.length, errors.builtin());
    if (!shape) return qv::fail(errors.row(kIntegralInvalidArgument, shape.error()));
    return std::pair{trapezoid_sums(y, count, g, *sp, kind), std::move(*shape)};
}

}  // namespace integration_internal

Shape tensor_shape_or_2d(const Tensor& t) {
    using namespace integration_internal;
    if (!t.shape.empty()) return t.shape;
    return {t.rows, t.cols};
}

Shape tensor_shape_or_2d(const ComplexTensor& t) {
    if (!t.shape.empty()) return t.shape;
    return {t.rows, t.cols};
}

bool is_scalar_like(const Value& v) {
    using namespace integration_internal;
    switch (v.kind()) {
        case Value::Kind::Int:
        case Value::Kind::Num:
        case Value::Kind::Complex:
        case Value::Kind::Bool: return true;
        case Value::Kind::LogicalArray: return v.as<LogicalArray>().data.size() == 1;
        case Value::Kind::Tensor: return v.as<Tensor>().data.size() == 1;
        case Value::Kind::ComplexTensor: return v.as<ComplexTensor>().data.size() == 1;
        // read_call runs before any gather, so a device array is judged by its shape alone,
        // without a transfer.
        case Value::Kind::GpuTensor: return handle_element_count(v.as<GpuTensorHandle>()) == 1;
        default: return false;
    }
}

qv::Result<std::optional<uint64_t>, RuntimeError> parse_integration_dim(std::string_view name, const Value& v) {
    using namespace integration_internal;
    const Value* scalar = &v;
    // Declared at function level because `scalar` may point to it until the end.
    Value element;
    if (const auto* l = v.get_if<LogicalArray>(); l && l->data.empty()) return std::optional<uint64_t>();
    if (const auto* t = v.get_if<Tensor>(); t && t->data.size() <= 1) {
        if (t->data.empty()) return std::optional<uint64_t>();
        element = Value(t->data[0]);
        scalar = &element;
    }
    // Arrays with several elements also end up here, since `scalar` still points at the original
    // argument. The message prints that argument and not the extracted element.
    if (!scalar->is<IntValue>() && !scalar->is<double>()) {
        return qv::fail(named_error(
            name, fmt::format("{}: dimension must be a positive integer scalar, got {}", name, v.fmt_debug())));
    }
    auto d = common::parse_dimension_argument(*scalar, name);
    if (!d) return qv::fail(named_error(name, d.error()));
    return std::optional<uint64_t>(*d);
}

qv::Result<IntegrationSpacing, RuntimeError> spacing_from_value(std::string_view name, std::optional<Value> x,
                                                                std::span<const uint64_t> y_shape, uint64_t dim) {
    using namespace integration_internal;
    if (!x) return IntegrationSpacing::unit();
    const Value& v = *x;
    // Single numbers and empty arrays are settled here without a conversion. Cases that break out
    // continue to the array checks below.
    switch (v.kind()) {
        case Value::Kind::Int: return IntegrationSpacing::scalar(static_cast<double>(v.as<IntValue>().to_i64()));
        case Value::Kind::Num: return IntegrationSpacing::scalar(v.as<double>());
        case Value::Kind::Bool: return IntegrationSpacing::scalar(v.as<bool>() ? 1.0 : 0.0);
        case Value::Kind::Complex:
        case Value::Kind::ComplexTensor: return qv::fail(new_runtime_error("integration spacing must be real-valued"));
        case Value::Kind::LogicalArray: {
            const LogicalArray& l = v.as<LogicalArray>();
            if (l.data.empty()) return IntegrationSpacing::unit();
            if (l.data.size() == 1) return IntegrationSpacing::scalar(l.data[0] != 0 ? 1.0 : 0.0);
            break;
        }
        case Value::Kind::Tensor: {
            const Tensor& t = v.as<Tensor>();
            if (t.data.empty()) return IntegrationSpacing::unit();
            if (t.data.size() == 1) return IntegrationSpacing::scalar(t.data[0]);
            break;
        }
        default: break;
    }
    // The value is moved out here, so `v`, which refers to it, must not be read past this point.
    auto t = common::tensor::value_into_tensor(name, std::move(*x));
    if (!t) return qv::fail(named_error(name, t.error()));
    const Shape sx = tensor_shape_or_2d(*t);
    // Y's shape compared as padded to the dimension: entries missing from either list count as 1.
    bool same = true;
    // Shapes [4] and [4 1] match, but [4 1] and [1 4] do not; the latter can still be accepted as
    // a vector below.
    for (size_t k = 0; k < std::max(sx.size(), y_shape.size()); ++k) {
        same = same && (k < sx.size() ? sx[k] : 1) == (k < y_shape.size() ? y_shape[k] : 1);
    }
    std::vector<double> data(t->data.vec());
    // Equal shapes take priority over the vector reading, so coordinates are then looked up by the
    // element's index in Y.
    if (same) return IntegrationSpacing::coordinates(IntegrationSpacing::Kind::Array, std::move(data));
    // A vector has at most one extent of 2 or more, in whatever position: 1-by-3 and 3-by-1 both
    // pass, and 2-by-2 is refused.
    size_t long_entries = 0;
    for (uint64_t e : sx) long_entries += e >= 2 ? 1 : 0;
    if (long_entries >= 2) {
        return qv::fail(named_error(name, fmt::format("{}: X must be a scalar, vector, or the same size as Y", name)));
    }
    // For a 2-by-3 Y along dimension 2, X needs 3 elements. Past Y's rank the length is 1, so an X
    // that gets this far is refused, as one-element arrays were already taken as scalars.
    const uint64_t n = lane_layout(y_shape, dim).length;
    if (data.size() != n) {
        return qv::fail(named_error(
            name, fmt::format("{}: X must be a scalar, a vector with {} elements, or the same size as Y", name, n)));
    }
    return IntegrationSpacing::coordinates(IntegrationSpacing::Kind::Vector, std::move(data));
}

BuiltinResult gather_if_device(Value v) {
    using namespace integration_internal;
    if (!v.is<GpuTensorHandle>()) return v;
    return gather_value(v);
}

qv::Result<ComplexTensor, RuntimeError> value_to_complex_tensor(std::string_view name, Value v) {
    using namespace integration_internal;
    if (const auto* z = v.get_if<std::complex<double>>()) {
        auto c = marvex_builtins::make_complex_tensor({*z}, {1, 1});
        if (!c) return qv::fail(named_error(name, fmt::format("{}: {}", name, c.error())));
        return std::move(*c);
    }
    if (auto* c = v.get_if<ComplexTensor>()) return std::move(*c);
    auto t = common::tensor::value_into_tensor(name, std::move(v));
    if (!t) return qv::fail(named_error(name, t.error()));
    // The range constructor converts each double to a complex number with a zero imaginary part.
    std::vector<std::complex<double>> data(t->data.begin(), t->data.end());
    auto c = marvex_builtins::make_complex_tensor(std::move(data), tensor_shape_or_2d(*t));
    if (!c) return qv::fail(named_error(name, fmt::format("{}: {}", name, c.error())));
    return std::move(*c);
}

BuiltinResult promote_to_device(std::string_view name, Value v) {
    using namespace integration_internal;
    marvex_builtins::AccelProvider* p = marvex_builtins::current_accel_provider();
    // Without a provider the host value is a valid result, not an error.
    if (!p) return v;
    Tensor t;
    if (const auto* x = v.get_if<double>()) {
        auto built = marvex_builtins::make_tensor({*x}, {1, 1});
        if (!built) return qv::fail(named_error(name, fmt::format("{}: {}", name, built.error())));
        t = std::move(*built);
    } else if (const auto* l = v.get_if<LogicalArray>()) {
        t = Tensor::from_logical(*l);
    } else if (const auto* x = v.get_if<Tensor>()) {
        // The tensor is copied and not moved, so that `v` is still whole if the upload is refused
        // and it has to be returned.
        t = *x;
    } else {
        // Other kinds, complex ones among them, are handed back as they came.
        return v;
    }
    auto h = p->upload({.data = t.data.vec(), .shape = t.shape});
    if (!h) return v;
    return Value(std::move(*h));
}

BuiltinResult run_trapezoid(BuiltinArgs args, const BuiltinErrors& errors, IntegralKind kind) {
    using namespace integration_internal;
    Call c = QV_TRY(read_call(args, errors));
    // Must be noted before the gathers, which replace both values with host ones. Device spacing
    // with host data also counts.
    const bool on_device = c.y.is<GpuTensorHandle>() || (c.x && c.x->is<GpuTensorHandle>());
    auto y = gather_if_device(std::move(c.y));
    if (!y) return qv::fail(wrap(errors, kIntegralInternal, y.error()));
    if (c.x) {
        auto x = gather_if_device(std::move(*c.x));
        if (!x) return qv::fail(wrap(errors, kIntegralInternal, x.error()));
        c.x = std::move(*x);
    }
    // Complex results return from this branch, so they stay on the host even when the input came
    // from the device.
    if (y->is<std::complex<double>>() || y->is<ComplexTensor>()) {
        auto z = value_to_complex_tensor(errors.builtin(), std::move(*y));
        if (!z) return qv::fail(wrap(errors, kIntegralInvalidInput, z.error()));
        auto r = QV_TRY(integrate(z->data.data(), z->data.size(), z->shape, c, errors, kind));
        auto built = marvex_builtins::make_complex_tensor(std::move(r.first), std::move(r.second));
        if (!built) return qv::fail(errors.row(kIntegralInternal, built.error()));
        return common::tensor::complex_tensor_into_value(std::move(*built));
    }
    auto t = common::tensor::value_into_tensor(errors.builtin(), std::move(*y));
    if (!t) return qv::fail(errors.row(kIntegralInvalidInput, t.error()));
    auto r = QV_TRY(integrate(t->data.data(), t->data.size(), tensor_shape_or_2d(*t), c, errors, kind));
    auto built = marvex_builtins::make_tensor(std::move(r.first), std::move(r.second));
    if (!built) return qv::fail(errors.row(kIntegralInternal, built.error()));
    // The result may come back as something other than a Tensor, which is why promote_to_device
    // also takes plain numbers and logical arrays.
    Value v = QV_TRY(common::tensor::tensor_result_into_value(std::move(*built)));
    if (!on_device) return v;
    auto promoted = promote_to_device(errors.builtin(), std::move(v));
    if (!promoted) return qv::fail(wrap(errors, kIntegralInternal, promoted.error()));
    return std::move(*promoted);
}

}  // namespace marvex_runtime::builtins::math::reduction
