// The host kernels of sum, mean and prod on the axis-reduction frame.
#include <algorithm>
#include <complex>
#include <limits>

#include "marvex/marvex-runtime/builtins/math/reduction/axis_reduce.hpp"
#include "marvex/marvex-runtime/builtins/math/reduction/reduction_helpers.hpp"

namespace marvex_runtime::builtins::math::reduction {

namespace {

constexpr double kKernelNaN = std::numeric_limits<double>::quiet_NaN();
using Cplx = std::complex<double>;

// ---- Host kernels on the axis-reduction frame

bool is_nan(double x) { return x != x; }
// One NaN part makes the whole complex number NaN, so the omitting ops drop both parts together.
bool is_nan(Cplx z) { return z.real() != z.real() || z.imag() != z.imag(); }

// Include-NaN ops fold plainly (a NaN element makes the slot NaN); a second pass over the array
// flags the slots that hold a NaN element, and runs only when some slot ended NaN.
template <class T>
struct SumIncludeOp {
    using In = T;
    using Acc = T;
    // Asks run_fold for the flagging pass. For complex data, (NaN, 0) + (1, 2) folds to (NaN, 2),
    // and only the flag lets the finisher turn both parts into NaN.
    static constexpr bool kFlagsNaN = true;
    static void fold(Acc& a, double&, In x) { a += x; }
};
template <class T>
struct NaNFlagOp {
    using In = T;
    using Acc = double;
    static constexpr bool kFlagsNaN = false;
    // Once set, the flag stays set, whatever elements follow in the slot.
    static void fold(Acc&, double& nan, In x) { nan = is_nan(x) ? 1.0 : nan; }
};
template <class T>
struct SumOmitOp {
    using In = T;
    using Acc = T;
    static constexpr bool kFlagsNaN = false;
    // A skipped element adds zero, so a slot holding nothing but NaN sums to 0.
    static void fold(Acc& a, double&, In x) { a += is_nan(x) ? T(0.0) : x; }
};
struct ProdIncludeOp {
    using In = double;
    using Acc = double;
    static constexpr bool kFlagsNaN = true;
    static void fold(Acc& a, double&, In x) { a *= x; }
};
struct ProdOmitOp {
    using In = double;
    using Acc = double;
    static constexpr bool kFlagsNaN = false;
    // A skipped element multiplies by one, so a slot holding nothing but NaN has product 1.
    static void fold(Acc& a, double&, In x) { a *= is_nan(x) ? 1.0 : x; }
};
template <class T>
struct CountOmitOp {
    using In = T;
    using Acc = T;
    static constexpr bool kFlagsNaN = false;
    // The second argument, unused by the plain folds, carries the number of elements kept, which
    // the mean later divides by.
    static void fold(Acc& a, double& count, In x) {
        const bool skip = is_nan(x);
        a += skip ? T(0.0) : x;
        count += skip ? 0.0 : 1.0;
    }
};

template <class T>
struct Reduced {
    std::vector<T> data;
    Shape shape;
};

// Runs Op over the axes of data; `finish(acc, aux, slice)` gives each slot's value.
template <class Op, class Finish>
Reduced<typename Op::Acc> run_fold(std::span<const typename Op::In> data, const Shape& shape,
                                   std::span<const size_t> axes, typename Op::Acc identity, Finish finish) {
    // A scalar-shaped input is treated as 1x1, so that axes 0 and 1 can be indexed below. Each
    // axis must be below the rank of dims.
    Shape dims = scalar_shaped(shape) ? Shape{1, 1} : shape;
    const AxisPlan plan = plan_axes(dims, axes);
    // This must follow plan_axes, which needs the original extents. Afterwards the product of dims
    // equals the slot count, as the tensor constructors require.
    for (size_t a : axes) dims[a] = 1;
    SlotState<Op> st{std::vector<typename Op::Acc>(plan.slots, identity), std::vector<double>(plan.slots, 0.0)};
    axis_reduce<Op>(plan, data.data(), st);
    if constexpr (Op::kFlagsNaN) {
        // A fold over NaN elements always ends in NaN, so if no slot did, the second pass can be
        // skipped.
        if (std::any_of(st.acc.begin(), st.acc.end(), [](const auto& a) { return is_nan(a); })) {
            // The aux vector is still all zeros, because the ops that request flags never write
            // it, so it can be reused. The accumulators here are placeholders.
            SlotState<NaNFlagOp<typename Op::In>> flags{std::vector<double>(plan.slots, 0.0), std::move(st.aux)};
            axis_reduce<NaNFlagOp<typename Op::In>>(plan, data.data(), flags);
            st.aux = std::move(flags.aux);
        }
    }
    Reduced<typename Op::Acc> out{std::move(st.acc), std::move(dims)};
    // Slots with no elements are finished too. Reducing axis 0 of a 0x3 array gives three slots
    // with slice 0, each still holding the identity.
    for (size_t s = 0; s < out.data.size(); ++s) out.data[s] = finish(out.data[s], st.aux[s], plan.slice);
    return out;
}

Tensor real_tensor(Reduced<double> r) {
    return make_tensor(std::move(r.data), std::move(r.shape)).value();  // sizes agree by construction
}
ComplexTensor complex_tensor(Reduced<Cplx> r) {
    return make_complex_tensor(std::move(r.data), std::move(r.shape)).value();
}

std::span<const double> span_of(const Tensor& t) { return {t.data.data(), t.data.size()}; }
std::span<const Cplx> span_of(const ComplexTensor& c) { return {c.data.data(), c.data.size()}; }

template <class T>
T all_nan() {
    if constexpr (std::is_same_v<T, double>) {
        return kKernelNaN;
    } else {
        return T(kKernelNaN, kKernelNaN);
    }
}

template <class T, class Array>
Reduced<T> sum_kernel(const Array& a, std::span<const size_t> axes, bool omit_nan) {
    if (omit_nan) {
        return run_fold<SumOmitOp<T>>(span_of(a), a.shape, axes, T(0.0), [](T acc, double, uint64_t) { return acc; });
    }
    // A NaN that arises from Inf - Inf has no flag, so the accumulator is returned as it is, and a
    // complex sum keeps its other part.
    return run_fold<SumIncludeOp<T>>(span_of(a), a.shape, axes, T(0.0), [](T acc, double nan, uint64_t) {
        return nan != 0.0 ? all_nan<T>() : acc;
    });
}

// For {2, NaN, 4} the omitting branch gives 6 / 2 = 3, while the including branch gives NaN.
template <class T>
Reduced<T> mean_kernel(std::span<const T> data, const Shape& shape, std::span<const size_t> axes, bool omit_nan) {
    if (omit_nan) {
        return run_fold<CountOmitOp<T>>(data, shape, axes, T(0.0), [](T acc, double count, uint64_t) {
            // With every element skipped the sum is 0 and says nothing, so the zero count is
            // turned into NaN.
            return count == 0.0 ? all_nan<T>() : acc / count;
        });
    }
    return run_fold<SumIncludeOp<T>>(data, shape, axes, T(0.0), [](T acc, double nan, uint64_t slice) {
        return (nan != 0.0 || slice == 0) ? all_nan<T>() : acc / static_cast<double>(slice);
    });
}

}  // namespace

// ---- Host kernels

AxisPlan plan_axes(std::span<const uint64_t> dims, std::span<const size_t> reduced_axes) {
    // A mask makes the order of the axes irrelevant, absorbs duplicates and ignores axes past the
    // rank.
    std::vector<uint8_t> reduced(dims.size(), 0);
    for (size_t a : reduced_axes) {
        if (a < dims.size()) reduced[a] = 1;
    }
    AxisPlan plan;
    plan.total = 1;
    uint64_t kept = 1;
    for (size_t i = 0; i < dims.size(); ++i) {
        plan.total *= dims[i];
        if (reduced[i]) {
            plan.slice *= dims[i];
        } else {
            plan.slots *= dims[i];
        }
        // Skipping singletons lets their neighbours merge: {2, 1, 3} with all axes reduced becomes
        // one group of 6. An extent of zero is kept.
        if (dims[i] == 1) continue;
        if (!plan.extent.empty() && plan.reduced.back() == reduced[i]) {
            plan.extent.back() *= dims[i];
        } else {
            plan.extent.push_back(dims[i]);
            plan.reduced.push_back(reduced[i]);
        }
    }
    for (size_t g = 0; g < plan.extent.size(); ++g) {
        // A reduced group has stride 0, so walking it stays on the same slot. For {2, 3, 4}
        // reduced over the middle axis the strides are 1, 0 and 2, the first axis varying fastest.
        plan.out_stride.push_back(plan.reduced[g] ? 0 : kept);
        if (!plan.reduced[g]) kept *= plan.extent[g];
    }
    return plan;
}

Tensor host_fold(const Tensor& t, std::span<const size_t> axes, Fold fold, bool omit_nan) {
    // With no axes nothing is folded, so the input comes back unchanged, NaN elements included,
    // even when omit_nan is set.
    if (axes.empty()) return t;
    if (fold == Fold::Sum) return real_tensor(sum_kernel<double>(t, axes, omit_nan));
    if (omit_nan) {
        // The product starts from 1, so an empty slice also yields 1.
        return real_tensor(
            run_fold<ProdOmitOp>(span_of(t), t.shape, axes, 1.0, [](double acc, double, uint64_t) { return acc; }));
    }
    return real_tensor(run_fold<ProdIncludeOp>(span_of(t), t.shape, axes, 1.0, [](double acc, double nan, uint64_t) {
        return nan != 0.0 ? kKernelNaN : acc;
    }));
}

ComplexTensor host_sum_complex(const ComplexTensor& c, std::span<const size_t> axes, bool omit_nan) {
    if (axes.empty()) return c;
    return complex_tensor(sum_kernel<Cplx>(c, axes, omit_nan));
}

Tensor host_mean(const Tensor& t, std::span<const size_t> axes, bool omit_nan) {
    // No division takes place without axes, since each element would be its own mean.
    if (axes.empty()) return t;
    return real_tensor(mean_kernel<double>(span_of(t), t.shape, axes, omit_nan));
}

ComplexTensor host_mean_complex(const ComplexTensor& c, std::span<const size_t> axes, bool omit_nan) {
    if (axes.empty()) return c;
    return complex_tensor(mean_kernel<Cplx>(span_of(c), c.shape, axes, omit_nan));
}

}  // namespace marvex_runtime::builtins::math::reduction
