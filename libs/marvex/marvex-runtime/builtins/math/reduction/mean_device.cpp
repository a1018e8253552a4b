// mean on the device: the provider's reductions along each dimension, or sums of the NaN-free
// copy and of the not-NaN mask for "omitnan".
#include <numeric>

#include "marvex/marvex-runtime/builtins/common/gpu_helpers.hpp"
#include "marvex/marvex-runtime/builtins/math/reduction/mean.hpp"

namespace marvex_runtime::builtins::math::reduction::mean {

namespace {

// Computes means through the acceleration provider and returns to the host whenever that does not
// work out. mean_device_reduce chooses between device_omitnan, which divides sums by counts, and
// device_include, which tries the provider's mean reductions from the broadest to the narrowest.
// An empty Handle from either means "not done here" and leads to host_fallback, so it is no error
// for the user. Helpers release the intermediate buffers they create but leave the caller's input
// buffer alone.
BuiltinResult host_fallback(const GpuTensorHandle& h, const ReductionOptions& o) {
    const Tensor t = QV_TRY(common::gather_to_host(h));
    return host_result(real_mean(t, o.dims, o.omit()));
}

using Handle = std::optional<GpuTensorHandle>;

Handle device_dim(AccelProvider& p, const GpuTensorHandle& h, uint64_t d) {
    // A dimension past the rank has no axis on the device, so the request is handed to the host,
    // which returns the array unchanged.
    if (d == 0 || d > h.shape.size()) return std::nullopt;
    auto r = p.reduce_mean_dim(h, d - 1);
    if (!r) {
        log_device_fallback(kTarget, kName, "reduce_mean_dim", r.error().message);
        return std::nullopt;
    }
    return std::move(r).value();
}

// reduce_mean_dim along each dimension; with `early_stop` the chain ends at a scalar-shaped operand.
Handle device_chain_dims(AccelProvider& p, const GpuTensorHandle& h, const std::vector<uint64_t>& dims,
                         bool early_stop) {
    GpuTensorHandle current = h;
    for (uint64_t d : dims) {
        if (early_stop && scalar_shaped(current.shape)) break;
        Handle next = device_dim(p, current, d);
        // Frees the previous intermediate once the next step has used it, and also when that step
        // failed. The id comparison protects the caller's buffer, which is `current` during the
        // first round.
        if (current.buffer_id != h.buffer_id) (void)p.free(current);
        if (!next) return std::nullopt;
        current = *next;
    }
    return current;
}

// Sums of the NaN-free copy and of the not-NaN mask along each axis, then their quotient.
Handle device_omitnan(AccelProvider& p, const GpuTensorHandle& h, const std::vector<size_t>& axes) {
    auto z = p.map_nan_to_zero(h);
    if (!z) return std::nullopt;
    auto c = p.not_nan_mask(h);
    if (!c) return release_all(p, {*z}), std::nullopt;
    GpuTensorHandle sum = *z, count = *c;
    // At first sum and count are the same buffers as z and c, which are released separately.
    // Comparing ids prevents a double release.
    auto drop_partials = [&] {
        if (sum.buffer_id != z->buffer_id) release_all(p, {sum});
        if (count.buffer_id != c->buffer_id) release_all(p, {count});
    };
    for (size_t a : axes) {
        auto s = p.reduce_sum_dim(sum, a);
        if (!s) return drop_partials(), release_all(p, {*z, *c}), std::nullopt;
        auto k = p.reduce_sum_dim(count, a);
        if (!k) return drop_partials(), release_all(p, {*s, *z, *c}), std::nullopt;
        // The old partial sums must go before sum and count are overwritten, or their handles
        // would be lost.
        drop_partials();
        sum = *s;
        count = *k;
    }
    auto q = p.elem_div(sum, count);
    release_all(p, {*z, *c});
    drop_partials();
    return q ? Handle(*q) : std::nullopt;
}

std::vector<uint64_t> all_dims(size_t n) {
    std::vector<uint64_t> dims(n);
    std::iota(dims.begin(), dims.end(), uint64_t{1});
    return dims;
}

// For All the order is one full reduction, then the pooled form, then a chain over single
// dimensions; a list starts with reduce_mean_nd instead. Chaining is valid here because no NaN is
// skipped and every slice has the same length.
Handle device_include(AccelProvider& p, const GpuTensorHandle& h, const ReductionDimSpec& dims) {
    const Shape& s = h.shape;
    switch (dims.kind) {
        case ReductionDimSpec::Kind::Default:
            return scalar_shaped(s) ? Handle(h) : device_dim(p, h, default_reduction_dim(s));
        case ReductionDimSpec::Kind::Dim: return device_dim(p, h, dims.dims[0]);
        case ReductionDimSpec::Kind::All: {
            if (scalar_shaped(s)) return h;
            auto r = p.reduce_mean(h);
            if (r) return *r;
            log_device_fallback(kTarget, kName, "reduce_mean", r.error().message);
            if (Handle over = device_over_dims(p, h, all_dims(s.size()), &AccelProvider::reduce_mean_dim, kNaN))
                return over;
            return device_chain_dims(p, h, all_dims(s.size()), false);
        }
        case ReductionDimSpec::Kind::List: break;
    }
    std::vector<size_t> axes;
    for (uint64_t d : sorted_unique(dims.dims)) {
        if (d != 0) axes.push_back(d - 1);
    }
    if (!axes.empty()) {
        if (auto r = p.reduce_mean_nd(h, axes)) return *r;
    }
    if (Handle over = device_over_dims(p, h, dims.dims, &AccelProvider::reduce_mean_dim, kNaN)) return over;
    return device_chain_dims(p, h, sorted_unique(dims.dims), true);
}

// The axes of an "omitnan" request; nothing when it reduces nothing.
std::vector<size_t> omit_axes(const Shape& s, const ReductionDimSpec& dims) {
    const size_t n = s.size();
    std::vector<uint64_t> ds;
    switch (dims.kind) {
        case ReductionDimSpec::Kind::Default:
            if (!scalar_shaped(s)) ds = {default_reduction_dim(s)};
            break;
        case ReductionDimSpec::Kind::Dim:
        case ReductionDimSpec::Kind::List: ds = sorted_unique(dims.dims); break;
        case ReductionDimSpec::Kind::All:
            if (!scalar_shaped(s)) ds = all_dims(n);
            break;
    }
    std::vector<size_t> axes;
    for (uint64_t d : ds) {
        if (d >= 1 && d <= n) axes.push_back(d - 1);
    }
    return axes;
}

}  // namespace

BuiltinResult mean_device_reduce(const GpuTensorHandle& h, const ReductionOptions& o) {
    AccelProvider* p = marvex_builtins::current_accel_provider();
    if (!p) return host_fallback(h, o);
    Handle r;
    if (o.omit()) {
        const std::vector<size_t> axes = omit_axes(h.shape, o.dims);
        // Without axes there is nothing to average, so the input handle itself is the answer and
        // no buffer is created.
        if (axes.empty()) return same_handle(h);
        r = device_omitnan(*p, h, axes);
    } else {
        r = device_include(*p, h, o.dims);
    }
    if (!r) return host_fallback(h, o);
    return Value(*r);
}

}  // namespace marvex_runtime::builtins::math::reduction::mean
