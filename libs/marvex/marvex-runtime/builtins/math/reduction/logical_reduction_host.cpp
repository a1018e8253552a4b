// The truth reduction of all and any on the host, on the axis-reduction frame.
#include <algorithm>
#include <complex>

#include "marvex/marvex-runtime/builtins/common/shape_helpers.hpp"
#include "marvex/marvex-runtime/builtins/common/vector_width.hpp"
#include "marvex/marvex-runtime/builtins/math/reduction/axis_reduce.hpp"
#include "marvex/marvex-runtime/builtins/math/reduction/logical_reduction.hpp"

namespace marvex_runtime::builtins::math::reduction {

namespace {

using Cplx = std::complex<double>;

bool nonzero(double x) {
    return x != 0.0;
}  // NaN counts
bool nonzero(Cplx z) {
    return z.real() != 0.0 || z.imag() != 0.0;
}
bool nonzero(uint8_t b) {
    return b != 0;
}
bool has_nan(double x) {
    return x != x;
}
bool has_nan(Cplx z) {
    return has_nan(z.real()) || has_nan(z.imag());
}
bool has_nan(uint8_t) {
    return false;
}

// One byte per element: whether it counts (nonzero; a NaN counts unless `omit_nan`).
template <class T>
std::vector<uint8_t> count_mask(std::span<const T> data, bool omit_nan) {
    std::vector<uint8_t> bytes(data.size());
    for (size_t i = 0; i < data.size(); ++i) bytes[i] = nonzero(data[i]) && !(omit_nan && has_nan(data[i]));
    return bytes;
}

#pragma GCC push_options
#pragma GCC optimize("tree-vectorize")
// Whether an element of the block counts (all: fails to count), without a branch per element.
template <class T>
bool block_decides(const T* x, size_t n, bool all, bool omit) {
    unsigned hit = 0;
    for (size_t j = 0; j < n; ++j) {
        const unsigned counted = static_cast<unsigned>(nonzero(x[j])) & ~static_cast<unsigned>(omit && has_nan(x[j]));
        hit |= counted ^ static_cast<unsigned>(all);
    }
    return (hit & 1u) != 0;
}
#pragma GCC pop_options

template <TruthFold F>
struct TruthOp {
    using In = uint8_t;
    using Acc = uint8_t;
    static void fold(Acc& a, double&, In x) {
        if constexpr (F == TruthFold::All) {
            a &= x;
        } else {
            a |= x;
        }
    }
};

template <TruthFold F>
std::vector<uint8_t> fold_truth(const AxisPlan& plan, const uint8_t* data) {
    SlotState<TruthOp<F>> st{std::vector<uint8_t>(plan.slots, F == TruthFold::All),
                             std::vector<double>(plan.slots, 0.0)};
    axis_reduce<TruthOp<F>>(plan, data, st);
    return std::move(st.acc);
}

template <class T>
BuiltinResult truth_of(std::span<const T> data, const Shape& shape, const TruthArguments& a, const TruthBuiltin& b) {
    Shape dims = scalar_shaped(shape) ? Shape{1, 1} : shape;
    std::vector<size_t> axes = QV_TRY(resolve_axes(
        dims, a.dims, ReductionText{b.errors, "", b.invalid_argument, b.invalid_input, b.invalid_argument}));
    // Every dimension beyond the rank: each element is its own slice, the NaN mode unapplied; a
    // scalar shape is still reduced along its first dimension.
    const bool unchanged = axes.empty() && !scalar_shaped(shape);
    const bool omit = b.fold == TruthFold::Any && a.omit();
    const bool all = b.fold == TruthFold::All;
    if (!unchanged && plan_axes(dims, axes).slots == 1) {
        // One slice: a scan in blocks that stops after the block holding the deciding element.
        constexpr size_t kBlock = 4096;
        const bool decided = common::simd::run_wide([&] {
            for (size_t i = 0; i < data.size(); i += kBlock) {
                const size_t end = std::min(data.size(), i + kBlock);
                if (block_decides(data.data() + i, end - i, all, omit)) return true;
            }
            return false;
        });
        return Value(decided ? !all : all);
    }
    if (!unchanged) {
        const AxisPlan plan = plan_axes(dims, axes);
        // The reduced axes lead (columns, or leading pages): each slot's slice is one contiguous
        // run, scanned in place in blocks like the one-slice case.
        if (plan.total > 0 && !plan.extent.empty() && plan.reduced[0] &&
            (plan.extent.size() == 1 || (plan.extent.size() == 2 && !plan.reduced[1]))) {
            std::vector<uint8_t> bytes(plan.slots);
            const size_t run = plan.slice;
            common::simd::run_wide([&] {
                constexpr size_t kBlock = 4096;
                for (size_t s = 0; s < bytes.size(); ++s) {
                    const T* x = data.data() + s * run;
                    bool decided = false;
                    for (size_t i = 0; i < run && !decided; i += kBlock) {
                        decided = block_decides(x + i, std::min(run - i, kBlock), all, omit);
                    }
                    bytes[s] = decided ? !all : all;
                }
            });
            for (size_t ax : axes) dims[ax] = 1;
            return logical_value(std::move(bytes), std::move(dims), b);
        }
    }
    // For all a NaN never makes a slice false, so it always counts there.
    std::vector<uint8_t> mask = count_mask(data, !unchanged && omit);
    if (unchanged) return logical_value(std::move(mask), std::move(dims), b);
    if (axes.empty()) axes = {0};
    const AxisPlan plan = plan_axes(dims, axes);
    for (size_t ax : axes) dims[ax] = 1;
    std::vector<uint8_t> bytes = b.fold == TruthFold::All ? fold_truth<TruthFold::All>(plan, mask.data())
                                                          : fold_truth<TruthFold::Any>(plan, mask.data());
    return logical_value(std::move(bytes), std::move(dims), b);
}

template <class T>
BuiltinResult truth_of_one(T x, const TruthArguments& a, const TruthBuiltin& b) {
    return truth_of<T>(std::span<const T>(&x, 1), Shape{1, 1}, a, b);
}

}  // namespace

// A one-element result as a logical scalar, else the array.
BuiltinResult logical_value(std::vector<uint8_t> bytes, Shape shape, const TruthBuiltin& b) {
    if (bytes.size() == 1) return Value(bytes[0] != 0);
    auto l = marvex_builtins::make_logical_array(std::move(bytes), std::move(shape));
    if (!l) return qv::fail(b.errors.message(std::string(b.errors.builtin()) + ": " + l.error()));
    return Value(std::move(*l));
}

BuiltinResult truth_host(const Value& v, const TruthArguments& a, const TruthBuiltin& b) {
    switch (v.kind()) {
        case Value::Kind::Int: return truth_of_one<uint8_t>(v.as<IntValue>().to_i64() != 0, a, b);
        case Value::Kind::Num: return truth_of_one(v.as<double>(), a, b);
        case Value::Kind::Complex: return truth_of_one(v.as<Cplx>(), a, b);
        case Value::Kind::Bool: return truth_of_one<uint8_t>(v.as<bool>(), a, b);
        case Value::Kind::LogicalArray: {
            const LogicalArray& l = v.as<LogicalArray>();
            return truth_of<uint8_t>({l.data.data(), l.data.size()}, l.shape, a, b);
        }
        case Value::Kind::CharArray: {  // stored row by row
            const CharArray& c = v.as<CharArray>();
            std::vector<uint8_t> bytes(c.data.size());
            for (uint64_t r = 0; r < c.rows; ++r) {
                for (uint64_t k = 0; k < c.cols; ++k) bytes[r + k * c.rows] = c.data[r * c.cols + k] != 0;
            }
            return truth_of<uint8_t>(bytes, Shape{c.rows, c.cols}, a, b);
        }
        case Value::Kind::Tensor: {
            const Tensor& t = v.as<Tensor>();
            return truth_of<double>({t.data.data(), t.data.size()}, t.shape, a, b);
        }
        case Value::Kind::ComplexTensor: {
            const ComplexTensor& c = v.as<ComplexTensor>();
            return truth_of<Cplx>({c.data.data(), c.data.size()}, c.shape, a, b);
        }
        default:
            return qv::fail(b.errors.row(b.invalid_input, "unsupported input type " + v.fmt_debug() +
                                                              "; expected numeric, logical, complex, or char data"));
    }
}

}  // namespace marvex_runtime::builtins::math::reduction
