// The device attempts of max and min.
#include <algorithm>

#include "common/logging/log.hpp"
#include "marvex/marvex-builtins/accel.hpp"
#include "marvex/marvex-runtime/builtins/common/gpu_helpers.hpp"
#include "marvex/marvex-runtime/builtins/math/reduction/extrema_internal.hpp"
#include "marvex/marvex-runtime/builtins/math/reduction/reduction_helpers.hpp"

namespace marvex_runtime::builtins::math::reduction::extrema_internal {

using marvex_builtins::AccelProvider;
using marvex_builtins::GpuTensorHandle;

// Handles an attempt obtained and frees when it ends, unless kept for the result.
class Scratch {
public:
    explicit Scratch(AccelProvider& p) : p_(p) {}
    // The destructor runs on every way out of an attempt, so an early decline after the values
    // were made still hands their handle back to the provider. The outcome of each free is
    // ignored, since nothing could be done about it here.
    ~Scratch() {
        for (const GpuTensorHandle& h : held_) (void)p_.free(h);
    }
    // Copying is off because two copies would hold the same handles and free them twice.
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    // Takes over the duty to free `h`. The returned reference points into the vector and dies when
    // a later hold makes it grow, so the callers copy the handle at once.
    const GpuTensorHandle& hold(GpuTensorHandle h) { return held_.emplace_back(std::move(h)); }
    // Takes the handle off the list so that the destructor leaves it alone. `h` must not refer
    // into `held_`, because the erase would change it before it is copied out; the callers pass a
    // copy of their own.
    GpuTensorHandle keep(const GpuTensorHandle& h) {
        std::erase(held_, h);
        return h;
    }

private:
    AccelProvider& p_;
    std::vector<GpuTensorHandle> held_;
};

std::string_view trace_target(const Context& c) {
    return c.spec.is_max ? "marvex_runtime::builtins::math::reduction::max"
                         : "marvex_runtime::builtins::math::reduction::min";
}

std::string shape_text(const Shape& shape) {
    return marvex_builtins::debug_shape(shape);
}

// An empty shape gives 1 and a zero extent gives 0, which device_first_element relies on.
uint64_t extent_product(const Shape& shape) {
    uint64_t n = 1;
    for (uint64_t e : shape) n *= e;
    return n;
}

// A real number of an Int, Num, Bool, or a one-element Tensor or LogicalArray.
std::optional<double> real_scalar_of_value(const Value& v) {
    // Other kinds, complex ones among them, and arrays with no or several elements give nothing,
    // which makes device_scalar decline.
    switch (v.kind()) {
        case Value::Kind::Int: return static_cast<double>(v.as<IntValue>().to_i64());
        case Value::Kind::Num: return v.as<double>();
        case Value::Kind::Bool: return v.as<bool>() ? 1.0 : 0.0;
        case Value::Kind::Tensor:
            if (v.as<Tensor>().data.size() == 1) return v.as<Tensor>().data[0];
            return std::nullopt;
        case Value::Kind::LogicalArray:
            if (v.as<LogicalArray>().data.size() == 1) return v.as<LogicalArray>().data[0] != 0 ? 1.0 : 0.0;
            return std::nullopt;
        default: return std::nullopt;
    }
}

// Host indices: a Num for one element, else a Tensor; nothing when the tensor is refused.
std::optional<Value> host_index_value(std::vector<double> idx, Shape shape) {
    if (idx.size() == 1) return Value(idx[0]);
    auto t = marvex_builtins::make_tensor(std::move(idx), std::move(shape));
    if (!t) return std::nullopt;
    return Value(std::move(*t));
}

// 1.0 where the mask holds a non-zero element (NaN included), else 2.0.
std::optional<Value> index_from_gathered_mask(AccelProvider& p, const GpuTensorHandle& mask,
                                              const std::optional<Shape>& shape) {
    // The mask is freed right after the read, whether or not the read succeeded, so the caller
    // must not free or use it again.
    auto g = common::gather_to_host(mask);
    (void)p.free(mask);
    if (!g) return std::nullopt;
    std::vector<double> idx(g->data.size());
    for (size_t k = 0; k < idx.size(); ++k) idx[k] = g->data[k] != 0.0 ? 1.0 : 2.0;
    // A given shape replaces the gathered one, so it has to describe exactly as many elements as
    // were read.
    if (shape && extent_product(*shape) != idx.size()) return std::nullopt;
    return host_index_value(std::move(idx), shape ? *shape : g->shape);
}

// The index array 2 - mask, on the device; the mask stays with the caller.
std::optional<GpuTensorHandle> mask_to_index_on_device(AccelProvider& p, const GpuTensorHandle& mask) {
    // This relies on a mask of exact zeros and ones: a 1 becomes -1 and then 1, a 0 stays 0 and
    // then becomes 2. The product is freed before the sum is checked, so neither outcome leaves it
    // behind.
    auto x = p.scalar_mul(mask, -1.0);
    if (!x) return std::nullopt;
    auto i = p.scalar_add(*x, 2.0);
    (void)p.free(*x);
    if (!i) return std::nullopt;
    return *i;
}

// Declines step by step: first for options the reduce hooks have no argument for, then for a
// missing provider, then when the selection does not come down to one existing dimension. The
// hooks receive just the handle and a dimension, so NaN omission, a comparison method or linear
// indices could not reach them.
std::optional<Pair> device_reduce(const Context& c, const GpuTensorHandle& h, const ExtremaOptions& o) {
    const std::string_view target = trace_target(c), name = c.name();
    if (o.omit_nan) {
        qv::log::trace(target, "{}: gpu path disabled (nan_mode=omit)", name);
        return std::nullopt;
    }
    if (o.comparison != Comparison::Auto) {
        qv::log::trace(target, "{}: gpu path disabled (comparison != auto)", name);
        return std::nullopt;
    }
    if (o.linear_index) {
        qv::log::trace(target, "{}: gpu path disabled (linear_index=true)", name);
        return std::nullopt;
    }
    AccelProvider* p = marvex_builtins::current_accel_provider();
    if (!p) {
        // The level is tested first so that the shape text is not built when tracing is off.
        if (qv::log::enabled(qv::log::Level::trace))
            qv::log::trace(target, "{}: gpu path unavailable (provider() is None) handle_shape={} device_id={}", name,
                           shape_text(h.shape), h.device_id);
        return std::nullopt;
    }
    uint64_t d = 0;
    switch (o.selection) {
        case Selection::Default: d = default_reduction_dim(h.shape); break;
        // Relies on the rule of the options that Dim comes with one entry in `dims`.
        case Selection::Dim: d = o.dims[0]; break;
        case Selection::VecDim:
            if (o.dims.size() != 1) return std::nullopt;
            d = o.dims[0];
            break;
        case Selection::All:
            // With a single dimension, reducing everything is the same as reducing dimension 1,
            // and the position along it equals the linear index. With more dimensions the two
            // differ, so the attempt declines.
            if (h.shape.size() > 1) return std::nullopt;
            d = 1;
            break;
    }
    // The zero test comes first because `d - 1` would wrap on an unsigned 0. A dimension past the
    // rank, such as 3 for a 2-by-5 array, declines too, and so does an empty shape, where d = 1
    // gives 0 >= 0.
    if (d == 0 || d - 1 >= h.shape.size()) return std::nullopt;
    const size_t z = d - 1;
    const std::string_view op = c.spec.is_max ? "reduce_max_dim" : "reduce_min_dim";
    if (qv::log::enabled(qv::log::Level::trace))
        qv::log::trace(target, "{}: attempting {} dim={} (zero_based={}) shape={} device_id={}", name, op, d, z,
                       shape_text(h.shape), h.device_id);
    auto r = c.spec.is_max ? p->reduce_max_dim(h, z) : p->reduce_min_dim(h, z);
    if (!r) {
        qv::log::trace(target, "{}: {} failed: {}", name, op, r.error().message);
        return std::nullopt;
    }
    return Pair{Value(std::move(r->first)), Value(std::move(r->second))};
}

// Works in two stages: the values are made and parked in the scratch, then the indices follow. A
// decline in the second stage frees the values on the way out.
std::optional<Pair> device_scalar(const Context& c, const GpuTensorHandle& d, const Value& host, bool device_first,
                                  Comparison cmp) {
    if (cmp != Comparison::Auto) return std::nullopt;
    AccelProvider* p = marvex_builtins::current_accel_provider();
    if (!p) return std::nullopt;
    const std::optional<double> s = real_scalar_of_value(host);
    if (!s) return std::nullopt;
    Scratch scratch(*p);
    const bool is_max = c.spec.is_max;
    // Puts the user's first operand on the left, which decides the mask: max(3, [1 3 5]) tests 3
    // >= 1, 3 >= 3 and 3 >= 5, giving 1 1 0 and so the indices 1 1 2.
    auto ordered = [&](auto hook, const GpuTensorHandle& f) {
        return device_first ? (p->*hook)(d, f) : (p->*hook)(f, d);
    };
    // Values.
    GpuTensorHandle m;
    // Max goes through a filled array first because that keeps the operand order; scalar_max,
    // which has no order, is the fallback when the fill fails. If the fill works but elem_max does
    // not, the attempt declines without trying scalar_max.
    if (is_max) {
        if (auto f = p->fill_like(d, *s)) {
            auto r = ordered(&AccelProvider::elem_max, *f);
            (void)p->free(*f);
            if (!r) return std::nullopt;
            m = scratch.hold(std::move(*r));
        } else {
            auto r = p->scalar_max(d, *s);
            if (!r) return std::nullopt;
            m = scratch.hold(std::move(*r));
        }
    } else {
        auto r = p->scalar_min(d, *s);
        if (!r) return std::nullopt;
        m = scratch.hold(std::move(*r));
    }
    // Indices: from a device comparison mask when it can be made, else from the gathered operand.
    std::optional<Value> idx;
    bool compared = false;
    // The scalar is filled anew, as the value stage has freed its own copy and min did not make
    // one.
    if (auto f = p->fill_like(d, *s)) {
        auto mask = ordered(is_max ? &AccelProvider::elem_ge : &AccelProvider::elem_le, *f);
        (void)p->free(*f);
        if (mask) {
            compared = true;
            if (is_max) {
                auto i = mask_to_index_on_device(*p, *mask);
                (void)p->free(*mask);
                if (!i) return std::nullopt;
                idx = Value(std::move(*i));
            } else {
                // The helper frees the mask, so there is no free here as there is in the max
                // branch.
                idx = index_from_gathered_mask(*p, *mask, std::nullopt);
                if (!idx) return std::nullopt;
            }
        }
    }
    // Reached when the fill or the comparison was refused. The values stay on the device; the
    // operand is read back just to work out the indices.
    if (!compared) {
        auto g = common::gather_to_host(d);
        if (!g) return std::nullopt;
        std::vector<double> out(g->data.size());
        for (size_t k = 0; k < out.size(); ++k) {
            const double x = g->data[k];
            // Equal numbers satisfy >= and <=, so a tie gives index 1, the user's first operand,
            // in whichever order the two came.
            const bool first_kept = is_max ? (device_first ? x >= *s : *s >= x) : (device_first ? x <= *s : *s <= x);
            out[k] = first_kept ? 1.0 : 2.0;
        }
        idx = host_index_value(std::move(out), g->shape);
        if (!idx) return std::nullopt;
    }
    return Pair{Value(scratch.keep(m)), std::move(*idx)};
}

// Brings both operands to one shape when they differ, then makes values and mask from the same two
// handles. Replicated copies stay in the scratch and are freed on success as well; `keep` spares
// just the values.
std::optional<Pair> device_elementwise(const Context& c, const GpuTensorHandle& a, const GpuTensorHandle& b,
                                       Comparison cmp) {
    if (cmp != Comparison::Auto) return std::nullopt;
    AccelProvider* p = marvex_builtins::current_accel_provider();
    if (!p) return std::nullopt;
    const bool is_max = c.spec.is_max;
    Scratch scratch(*p);
    std::optional<PairwisePlan> plan;
    // These start as the caller's own handles and must not enter the scratch as such, or it would
    // free arrays the caller still uses.
    GpuTensorHandle a2 = a, b2 = b;
    if (a.shape != b.shape) {
        plan = pairwise_broadcast_plan(a.shape, b.shape);
        if (!plan) return std::nullopt;
        auto replicate = [&](const GpuTensorHandle& h, const Shape& factors, GpuTensorHandle& out) {
            // Factors of 1 throughout mean that the operand already has the output shape, so the
            // original handle serves without a copy.
            if (std::all_of(factors.begin(), factors.end(), [](uint64_t f) { return f == 1; })) return true;
            auto r = p->repmat(h, factors);
            if (!r) return false;
            out = scratch.hold(std::move(*r));
            return true;
        };
        if (!replicate(a, plan->first_factors, a2) || !replicate(b, plan->second_factors, b2)) return std::nullopt;
    }
    auto mr = is_max ? p->elem_max(a2, b2) : p->elem_min(a2, b2);
    if (!mr) return std::nullopt;
    const GpuTensorHandle m = scratch.hold(std::move(*mr));
    auto mask = is_max ? p->elem_ge(a2, b2) : p->elem_le(a2, b2);
    // The provider's result must have the planned shape. The mask is not in the scratch, so it
    // needs its own free before declining.
    if (plan && m.shape != plan->output_shape) {
        if (mask) (void)p->free(*mask);
        return std::nullopt;
    }
    std::optional<Value> idx;
    // The index array stays on the device just for max with equal shapes. Otherwise the mask is
    // read back, and after replication the planned shape is put on the indices.
    if (mask && is_max && !plan) {
        auto i = mask_to_index_on_device(*p, *mask);
        (void)p->free(*mask);
        if (!i) return std::nullopt;
        idx = Value(std::move(*i));
    } else if (mask) {
        idx = index_from_gathered_mask(*p, *mask, plan ? std::optional<Shape>(plan->output_shape) : std::nullopt);
        if (!idx) return std::nullopt;
    } else {
        // Without a mask the replicated operands are read, not the originals, so that the same `k`
        // addresses matching elements in both.
        auto ga = common::gather_to_host(a2);
        if (!ga) return std::nullopt;
        auto gb = common::gather_to_host(b2);
        if (!gb || ga->data.size() != gb->data.size()) return std::nullopt;
        std::vector<double> out(ga->data.size());
        for (size_t k = 0; k < out.size(); ++k) {
            const double x = ga->data[k], y = gb->data[k];
            out[k] = (is_max ? x >= y : x <= y) ? 1.0 : 2.0;
        }
        if (plan && extent_product(plan->output_shape) != out.size()) return std::nullopt;
        idx = host_index_value(std::move(out), plan ? plan->output_shape : ga->shape);
        if (!idx) return std::nullopt;
    }
    return Pair{Value(scratch.keep(m)), std::move(*idx)};
}

std::optional<double> device_first_element(const GpuTensorHandle& h) {
    // A product below 2 lets one element or none through; an empty array then ends at the
    // `data.empty()` test. Larger arrays are turned away before the read back.
    if (extent_product(h.shape) >= 2) return std::nullopt;
    auto g = common::gather_to_host(h);
    if (!g || g->data.empty()) return std::nullopt;
    return g->data[0];
}

}  // namespace marvex_runtime::builtins::math::reduction::extrema_internal
