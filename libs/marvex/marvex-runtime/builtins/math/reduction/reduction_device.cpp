// The device folds of the reductions: hooks applied along each axis, or once over the whole array.
#include "marvex/marvex-runtime/builtins/math/reduction/reduction_helpers.hpp"

#include <algorithm>

#include "common/logging/log.hpp"
#include "marvex/marvex-builtins/accel.hpp"

namespace marvex_runtime::builtins::math::reduction {

// Feeds the result of each step into the next. Axis numbers are not shifted between steps, so the
// hook must keep a reduced axis as an extent of 1. With no axes the input handle comes back.
std::optional<GpuTensorHandle> device_chain(AccelProvider& p, const GpuTensorHandle& h, std::span<const size_t> axes,
                                            DimHook hook, bool owned) {
    GpuTensorHandle current = h;
    for (size_t axis : axes) {
        auto next = (p.*hook)(current, axis);
        // Released before the failure test, so a failed step leaks nothing. With axes {0, 2} and
        // owned false, only the result of axis 0 is freed here.
        if (owned) (void)p.free(current);
        if (!next) return std::nullopt;
        current = std::move(next).value();
        owned = true;
    }
    return current;
}

// Comparing sizes proves full coverage only if the axes are distinct and within the rank, as
// resolve_axes delivers them.
std::optional<GpuTensorHandle> device_fold(AccelProvider& p, const GpuTensorHandle& h, std::span<const size_t> axes,
                                           WholeHook whole, DimHook dim) {
    const bool one = h.shape == Shape{1} || h.shape == Shape{1, 1};
    if (axes.size() == h.shape.size() && !one) {
        if (auto r = (p.*whole)(h)) return std::move(r).value();
    }
    return device_chain(p, h, axes, dim, false);
}

void release_all(AccelProvider& p, std::initializer_list<GpuTensorHandle> handles) {
    for (const GpuTensorHandle& h : handles) (void)p.free(h);
}

// Example: shape [2, 3, 4] with dims {3, 1} gives order {0, 2, 1}, permuted [2, 4, 3], flat [8,
// 3], reduced to 3 values, reshaped to [1, 1, 3] and permuted back to [1, 3, 1].
std::optional<GpuTensorHandle> device_over_dims(AccelProvider& p, const GpuTensorHandle& h,
                                                std::span<const uint64_t> dims, DimHook hook, double empty_value) {
    const Shape& s = h.shape;
    const size_t n = s.size();
    if (dims.empty() || n == 0) return h;
    std::vector<size_t> order;
    for (uint64_t d : dims) {
        // Duplicates must go, since order has to become a permutation. The range test comes first,
        // so d - 1 cannot wrap for 0.
        if (d >= 1 && d <= n && std::find(order.begin(), order.end(), d - 1) == order.end()) order.push_back(d - 1);
    }
    std::sort(order.begin(), order.end());
    const size_t reduced = order.size();
    if (reduced == 0) return h;
    Shape out = s;
    uint64_t count = 1;
    for (size_t a : order) {
        out[a] = 1;
        // Saturates because a wrapped product, such as 2^32 times 2^32, would be 0 and look like
        // an empty input.
        count = __builtin_mul_overflow(count, s[a], &count) ? std::numeric_limits<uint64_t>::max() : count;
    }
    Shape kept;
    for (size_t a = 0; a < n; ++a) {
        if (std::find(order.begin(), order.begin() + reduced, a) == order.begin() + reduced) {
            order.push_back(a);
            kept.push_back(s[a]);
        }
    }
    const uint64_t total = marvex_builtins::element_count(s);
    auto p1 = p.permute(h, order);
    if (!p1) return std::nullopt;
    // Also keeps a zero count away from the division below. Shape [0, 3] reduced over dimension 1
    // becomes a [1, 3] fill.
    if (count == 0 || total == 0) {
        release_all(p, {*p1});
        auto f = p.fill(out, empty_value);
        if (!f) return std::nullopt;
        return std::move(f).value();
    }
    const Shape flat{count, total / count};
    auto p2 = p.reshape(*p1, flat);
    if (!p2) {
        release_all(p, {*p1});
        return std::nullopt;
    }
    auto m = (p.*hook)(*p2, 0);
    // Both operands are released before the result is tested, so success and failure share one
    // cleanup.
    release_all(p, {*p2, *p1});
    if (!m) return std::nullopt;
    auto r3 = p.reshape(*m, kept.empty() ? Shape{1, 1} : kept);
    release_all(p, {*m});
    if (!r3) return std::nullopt;
    Shape ones(reduced, 1);
    ones.insert(ones.end(), kept.begin(), kept.end());
    auto r4 = p.reshape(*r3, ones);
    release_all(p, {*r3});
    if (!r4) return std::nullopt;
    // order maps new positions to old axes; its inverse returns each extent to its original place.
    std::vector<size_t> inverse(n);
    for (size_t j = 0; j < n; ++j) inverse[order[j]] = j;
    auto r5 = p.permute(*r4, inverse);
    release_all(p, {*r4});
    if (!r5) return std::nullopt;
    return std::move(r5).value();
}

void log_device_fallback(std::string_view target, std::string_view name, std::string_view op, std::string_view error) {
    qv::log::trace(target, "{}: provider {} fallback triggered: {}", name, op, error);
}

}  // namespace marvex_runtime::builtins::math::reduction
