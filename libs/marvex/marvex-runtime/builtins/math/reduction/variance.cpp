// std and var: Welford's update across the slots of the axis-reduction frame, and the device hooks.
#include "marvex/marvex-runtime/builtins/math/reduction/variance.hpp"

#include <cmath>

#include "marvex/marvex-runtime/builtins/math/reduction/axis_reduce.hpp"

namespace marvex_runtime::builtins::math::reduction {

namespace {

// Computes variance or standard deviation for one request, on the host with a one-pass update or
// on the device through provider hooks. On the host the axes are resolved, a plan maps input
// elements to slots, one accumulator per output element is folded, and each is then turned into a
// quotient. The device function returns nothing whenever it cannot serve the request, leaving the
// caller to run the host path.
constexpr double kEpsilon = 2.220446049250313e-16;  // 2^-52

// m2 is the running sum of squared deviations from the mean; finish divides it by count or count -
// 1.
struct Welford {
    double count;
    double mean;
    double m2;
};

// Branch-free so the slots vectorise; a counted element takes exactly the operations
// count + 1, delta = x - mean, mean = delta / count + mean, m2 = (x - mean) * delta + m2.
template <bool Omit>
struct WelfordOp {
    using In = double;
    using Acc = Welford;
    // For 1 and 3 the state goes from count 1, mean 1, m2 0 to delta 2, mean 2, m2 (3 - 2) * 2 =
    // 2, so the sample variance is 2. A NaN is computed through like any other element and then
    // discarded by the selections at the end, which also covers the division by a zero count.
    static void fold(Acc& a, double& nan, In x) {
        const bool counted = x == x;
        // The mark stays at 1 once set, so one NaN decides the whole slot.
        if constexpr (!Omit) nan = counted ? nan : 1.0;
        const double count = a.count + (counted ? 1.0 : 0.0);
        const double delta = x - a.mean;
        const double mean = delta / count + a.mean;
        const double m2 = (x - mean) * delta + a.m2;
        a.count = count;
        a.mean = counted ? mean : a.mean;
        a.m2 = counted ? m2 : a.m2;
    }
};

double finish(const Welford& w, double nan, const VarianceRequest& r) {
    if (nan != 0.0 || w.count == 0.0) return std::nan("");
    double q;
    if (r.normalization == VarianceNormalization::Population) {
        q = w.m2 / w.count;
    } else {
        // A single counted element would divide by zero, so it is 0 by rule. An infinite one is
        // therefore 0 here but NaN for the population, where m2 is already NaN.
        q = w.count == 1.0 ? 0.0 : w.m2 / (w.count - 1.0);
    }
    if (q <= 0.0) q = 0.0;  // a rounding residue; NaN stays
    return r.root ? std::sqrt(q) : q;
}

template <class Op>
std::vector<double> welford(const AxisPlan& plan, const double* data, const VarianceRequest& r) {
    SlotState<Op> st{std::vector<Welford>(plan.slots, Welford{0.0, 0.0, 0.0}), std::vector<double>(plan.slots, 0.0)};
    axis_reduce<Op>(plan, data, st);
    std::vector<double> out(plan.slots);
    for (uint64_t s = 0; s < plan.slots; ++s) out[s] = finish(st.acc[s], st.aux[s], r);
    return out;
}

}  // namespace

qv::Result<std::optional<VarianceNormalization>, std::string> classify_normalization(double x) {
    // This check must come first, because NaN would fail both comparisons below and pass for a
    // mere out-of-range number.
    if (!std::isfinite(x)) return qv::fail(std::string("normalisation flag must be finite"));
    if (std::fabs(x) < kEpsilon) return std::optional(VarianceNormalization::Sample);
    if (std::fabs(x - 1.0) < kEpsilon) return std::optional(VarianceNormalization::Population);
    return std::optional<VarianceNormalization>();
}

BuiltinResult variance_result(const Tensor& t, const VarianceRequest& r, const ReductionText& text) {
    const std::vector<size_t> axes = QV_TRY(resolve_axes(t.shape, r.dims, text));
    Shape dims = scalar_shaped(t.shape) ? Shape{1, 1} : t.shape;
    const bool whole_scalar = scalar_shaped(t.shape) && (r.dims.is_default() || r.dims.kind == ReductionDimSpec::Kind::All);
    if (axes.empty() && !whole_scalar) {
        // No dimension left: every element is its own slice, 0 (NaN for NaN) whatever the options.
        std::vector<double> out(t.data.begin(), t.data.end());
        for (double& x : out) x = std::isnan(x) ? x : 0.0;
        auto same_shape = make_tensor(std::move(out), std::move(dims));
        if (!same_shape) return qv::fail(text.internal_error(same_shape.error()));
        return host_result(std::move(*same_shape));
    }
    // A one-element input reduced along its default dimension or all of them is a slice of one, run
    // through the same steps (var(Inf, 1) is NaN).
    const std::vector<size_t> reduced = whole_scalar ? std::vector<size_t>{0} : axes;
    // The plan needs the full extents, so it is built before the reduced ones become 1: {2, 3}
    // over axis 0 gives three slots and the shape {1, 3}.
    const AxisPlan plan = plan_axes(dims, reduced);
    for (size_t a : reduced) dims[a] = 1;
    std::vector<double> out = r.nan == ReductionNaNMode::Omit ? welford<WelfordOp<true>>(plan, t.data.data(), r)
                                                              : welford<WelfordOp<false>>(plan, t.data.data(), r);
    auto result = make_tensor(std::move(out), std::move(dims));
    if (!result) return qv::fail(text.internal_error(result.error()));
    return host_result(std::move(*result));
}

std::optional<GpuTensorHandle> device_variance(AccelProvider& p, const GpuTensorHandle& h, const VarianceRequest& r,
                                               const ReductionText& text, std::string_view target) {
    if (marvex_builtins::element_count(h.shape) == 1 || scalar_shaped(h.shape)) return std::nullopt;
    const std::string_view name = text.errors.builtin();
    auto axes = resolve_axes(h.shape, r.dims, text);
    // A resolution error is dropped here because variance_result resolves the same request again
    // and reports it.
    if (!axes || axes->empty()) return std::nullopt;
    const auto norm = static_cast<uint8_t>(r.normalization);
    const auto nan = static_cast<uint8_t>(r.nan);
    const bool every = axes->size() == h.shape.size();
    if (!every && axes->size() != 1) return std::nullopt;
    // The axis passed to the hook is zero-based.
    auto deviation = every ? p.reduce_std(h, norm, nan) : p.reduce_std_dim(h, (*axes)[0], norm, nan);
    if (!deviation) {
        log_device_fallback(target, name, every ? "reduce_std" : "reduce_std_dim", deviation.error().message);
        return std::nullopt;
    }
    if (r.root) return *deviation;
    // The deviation is freed before the square is checked, so it is released on failure too.
    auto squared = p.elem_mul(*deviation, *deviation);
    (void)p.free(*deviation);
    if (!squared) {
        log_device_fallback(target, name, "elem_mul", squared.error().message);
        return std::nullopt;
    }
    return *squared;
}

}  // namespace marvex_runtime::builtins::math::reduction
