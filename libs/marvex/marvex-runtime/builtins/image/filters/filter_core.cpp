// The direct N-D correlation behind imfilter and filter2. Every output element adds every tap's
// sample times weight in tap order, starting from +0.0 (no separable, FFT or zero-skipping shortcut,
// so NaN spreads under the whole footprint). The output is walked line by line along the first axis:
// the taps' offsets along the other axes are resolved once per line, and the stretch of a line whose
// footprint stays inside the image along the first axis runs without border tests, several outputs at
// a time, each still in its own tap order.
#include <algorithm>
#include <cstring>
#include <limits>

#include "marvex/marvex-builtins/buffer.hpp"
#include "marvex/marvex-runtime/builtins/common/permutation.hpp"
#include "marvex/marvex-runtime/builtins/image/filters/common.hpp"

namespace marvex_runtime::builtins::image::filters {

namespace {

using marvex_builtins::error_with_builtin;

RuntimeError core_error(std::string_view builtin, const std::string& text) {
    return error_with_builtin(new_runtime_error(std::string(builtin) + ": " + text), builtin);
}

Shape shape_or_scalar(const Shape& dims) { return dims.empty() ? Shape{1, 1} : dims; }

// A position along one axis of extent d under the border rule: the index read, or -1 for the fill value.
int64_t resolve(int64_t p, int64_t d, PaddingMode padding) {
    if (p >= 0 && p < d) return p;
    switch (padding) {
        case PaddingMode::Constant: return -1;
        case PaddingMode::Replicate: return p < 0 ? 0 : d - 1;
        case PaddingMode::Symmetric: {
            if (d < 2) return 0;
            const int64_t period = 2 * d - 2;
            int64_t m = p % period;
            if (m < 0) m += period;
            return m < d ? m : period - m;
        }
        case PaddingMode::Circular: {
            int64_t m = p % d;
            return m < 0 ? m + d : m;
        }
    }
    return -1;
}

// Product of extents, saturating at the largest count.
uint64_t product(std::span<const uint64_t> dims) {
    uint64_t n = 1;
    for (uint64_t d : dims) {
        if (d == 0) return 0;
        if (n > std::numeric_limits<uint64_t>::max() / d) return std::numeric_limits<uint64_t>::max();
        n *= d;
    }
    return n;
}

// Two doubles, the width every x86-64 processor has; eight of them hold a block of outputs.
using Lanes = double __attribute__((vector_size(16)));
constexpr size_t kLanes = 2;
constexpr size_t kBlock = 8 * kLanes;

inline Lanes load(const double* p) {
    Lanes v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// One line's stretch [lo, hi) whose taps all read the image: src[k][t] is tap k's sample for output t.
void interior_run(const double* const* src, const double* weights, size_t taps, size_t lo, size_t hi, double* out) {
    size_t t = lo;
    for (; t + kBlock <= hi; t += kBlock) {
        Lanes a0{}, a1{}, a2{}, a3{}, a4{}, a5{}, a6{}, a7{};
        for (size_t k = 0; k < taps; ++k) {
            const double* s = src[k] + t;
            const Lanes w = Lanes{} + weights[k];
            a0 += load(s) * w;
            a1 += load(s + 2) * w;
            a2 += load(s + 4) * w;
            a3 += load(s + 6) * w;
            a4 += load(s + 8) * w;
            a5 += load(s + 10) * w;
            a6 += load(s + 12) * w;
            a7 += load(s + 14) * w;
        }
        const Lanes acc[] = {a0, a1, a2, a3, a4, a5, a6, a7};
        std::memcpy(out + t, acc, sizeof acc);
    }
    for (; t < hi; ++t) {
        double sum = 0.0;
        for (size_t k = 0; k < taps; ++k) sum += src[k][t] * weights[k];
        out[t] = sum;
    }
}

// The same stretch on a line where some taps fall outside the image along another axis (src null:
// the fill value).
void mixed_run(const double* const* src, const double* weights, size_t taps, double fill, size_t lo, size_t hi,
               double* out) {
    for (size_t t = lo; t < hi; ++t) {
        double sum = 0.0;
        for (size_t k = 0; k < taps; ++k) sum += (src[k] ? src[k][t] : fill) * weights[k];
        out[t] = sum;
    }
}

struct Plan {
    size_t rank = 0;
    Shape dims;                      // D
    std::vector<int64_t> start;      // S
    Shape out_dims;                  // O
    std::vector<uint64_t> strides;   // image strides
    size_t taps = 0;
    std::vector<double> weights;     // per tap
    std::vector<int64_t> offsets;    // offsets[a * taps + k]
};

void filter_lines(const Plan& plan, const double* image, const ImfilterOptions& options, double* out) {
    const size_t taps = plan.taps, rank = plan.rank;
    const int64_t d0 = static_cast<int64_t>(plan.dims[0]), s0 = plan.start[0];
    const size_t o0 = static_cast<size_t>(plan.out_dims[0]);
    const int64_t* off0 = plan.offsets.data();
    const auto [min0, max0] = std::minmax_element(off0, off0 + taps);
    // Outputs whose first-axis positions stay inside the image for every tap.
    const int64_t lo_signed = std::max<int64_t>(0, -s0 - *min0);
    const int64_t hi_signed = std::min<int64_t>(static_cast<int64_t>(o0), d0 - s0 - *max0);
    const size_t lo = static_cast<size_t>(std::min<int64_t>(lo_signed, static_cast<int64_t>(o0)));
    const size_t hi = std::max(lo, static_cast<size_t>(std::max<int64_t>(hi_signed, 0)));

    std::vector<int64_t> line_base(taps);
    std::vector<const double*> src(taps);
    std::vector<uint64_t> t(rank, 0);  // the line's subscripts along axes 1 and up
    const uint64_t lines = o0 == 0 ? 0 : product(plan.out_dims) / o0;
    for (uint64_t line = 0; line < lines; ++line) {
        bool all_inside = true;
        for (size_t k = 0; k < taps; ++k) {
            int64_t base = 0;
            for (size_t a = 1; a < rank && base >= 0; ++a) {
                const int64_t p = static_cast<int64_t>(t[a]) + plan.start[a] + plan.offsets[a * taps + k];
                const int64_t q = resolve(p, static_cast<int64_t>(plan.dims[a]), options.padding);
                base = q < 0 ? -1 : base + q * static_cast<int64_t>(plan.strides[a]);
            }
            line_base[k] = base;
            src[k] = base < 0 ? nullptr : image + base + s0 + off0[k];
            all_inside = all_inside && base >= 0;
        }
        double* row = out + line * o0;
        // The ends of the line, where the first axis needs the border rule.
        auto edge = [&](size_t t0) {
            double sum = 0.0;
            for (size_t k = 0; k < taps; ++k) {
                double sample = options.fill_value;
                if (line_base[k] >= 0) {
                    const int64_t p0 = resolve(static_cast<int64_t>(t0) + s0 + off0[k], d0, options.padding);
                    if (p0 >= 0) sample = image[line_base[k] + p0];
                }
                sum += sample * plan.weights[k];
            }
            row[t0] = sum;
        };
        for (size_t t0 = 0; t0 < lo; ++t0) edge(t0);
        for (size_t t0 = hi; t0 < o0; ++t0) edge(t0);
        if (all_inside) interior_run(src.data(), plan.weights.data(), taps, lo, hi, row);
        else mixed_run(src.data(), plan.weights.data(), taps, options.fill_value, lo, hi, row);
        for (size_t a = 1; a < rank; ++a) {
            if (++t[a] < plan.out_dims[a]) break;
            t[a] = 0;
        }
    }
}

}  // namespace

Shape pad_dims_with_ones(std::span<const uint64_t> dims, size_t n) {
    Shape out(dims.begin(), dims.end());
    while (out.size() < n) out.push_back(1);
    return out;
}

Fallible<Tensor> apply_imfilter(const Tensor& image, const Tensor& kernel, const ImfilterOptions& options,
                                std::string_view builtin) {
    if (kernel.data.empty() || std::find(kernel.shape.begin(), kernel.shape.end(), 0) != kernel.shape.end())
        return qv::fail(core_error(builtin, "filter must be non-empty along every dimension"));
    const Shape image_dims = shape_or_scalar(image.shape), kernel_dims = shape_or_scalar(kernel.shape);
    const size_t g = image_dims.size(), rank = std::max(g, kernel_dims.size());
    Plan plan;
    plan.rank = rank;
    plan.dims = pad_dims_with_ones(image_dims, rank);
    const Shape k_dims = pad_dims_with_ones(kernel_dims, rank);
    for (size_t a = 0; a < rank; ++a) {
        if (a < g && plan.dims[a] == 0) return qv::fail(core_error(builtin, "image must not have zero-length dimensions"));
        if (a >= g && k_dims[a] > 1) {
            return qv::fail(core_error(builtin, "filter dimension " + std::to_string(a + 1) + " is " +
                                                    std::to_string(k_dims[a]) +
                                                    ", but the image has no corresponding axis"));
        }
    }

    // Taps in column-major order over the kernel; convolution reads the kernel reversed on every axis.
    const std::vector<double>& weights = kernel.data.vec();
    plan.taps = weights.size();
    plan.weights.resize(plan.taps);
    plan.offsets.resize(rank * plan.taps);
    std::vector<uint64_t> s(rank, 0);
    for (size_t k = 0; k < plan.taps; ++k) {
        plan.weights[k] = options.filter_mode == FilterMode::Correlation ? weights[k] : weights[plan.taps - 1 - k];
        for (size_t a = 0; a < rank; ++a)
            plan.offsets[a * plan.taps + k] = static_cast<int64_t>(s[a]) - static_cast<int64_t>(k_dims[a] / 2);
        for (size_t a = 0; a < rank; ++a) {
            if (++s[a] < k_dims[a]) break;
            s[a] = 0;
        }
    }

    plan.out_dims.resize(rank);
    plan.start.resize(rank);
    for (size_t a = 0; a < rank; ++a) {
        const int64_t d = static_cast<int64_t>(plan.dims[a]), k = static_cast<int64_t>(k_dims[a]), c = k / 2;
        switch (options.output_shape) {
            case FilterShape::Same: plan.out_dims[a] = plan.dims[a], plan.start[a] = 0; break;
            case FilterShape::Full: plan.out_dims[a] = static_cast<uint64_t>(d + k - 1), plan.start[a] = c - k + 1; break;
            case FilterShape::Valid:
                plan.out_dims[a] = d >= k ? static_cast<uint64_t>(d - k + 1) : 0;
                plan.start[a] = c;
                break;
        }
    }
    plan.strides = common::column_major_strides(plan.dims);

    const uint64_t n = product(plan.out_dims);
    if (n > std::numeric_limits<uint32_t>::max() * uint64_t{16})
        return qv::fail(core_error(builtin, "output of " + std::to_string(n) + " elements is too large"));
    std::vector<double> out = marvex_builtins::sized_buffer<double>(static_cast<size_t>(n));
    if (n > 0) filter_lines(plan, image.data.data(), options, out.data());

    Shape result_dims = plan.out_dims;
    while (result_dims.size() > g && result_dims.back() == 1) result_dims.pop_back();
    auto t = make_tensor(std::move(out), std::move(result_dims));
    if (!t) return qv::fail(core_error(builtin, t.error()));
    return std::move(t).value();
}

}  // namespace marvex_runtime::builtins::image::filters
