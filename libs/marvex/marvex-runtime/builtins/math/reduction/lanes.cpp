/*
 * Splits a column-major array into lines along one dimension and takes repeated forward
 * differences over them. For each step, difference_steps gets the line layout from the current
 * shape, has the shortened shape built and checked, and lets diff_step fill a new buffer that
 * becomes the next step's input. Real and complex data run through the same templates, and no
 * state outlives a call.
 */
#include "marvex/marvex-runtime/builtins/math/reduction/lanes.hpp"

#include "marvex/marvex-builtins/buffer.hpp"
#include "marvex/marvex-runtime/builtins/common/vector_width.hpp"

#include <limits>

namespace marvex_runtime::builtins::math::reduction {

namespace lanes_internal {

// An empty list gives 1, and the zero test keeps the division valid. Extents of 2^40 and 2^40
// would overflow, so the result is the largest uint64_t instead of a wrapped small number.
uint64_t saturating_product(std::span<const uint64_t> extents) {
    uint64_t p = 1;
    for (uint64_t e : extents) {
        if (e != 0 && p > std::numeric_limits<uint64_t>::max() / e) return std::numeric_limits<uint64_t>::max();
        p *= e;
    }
    return p;
}

// One step along `dim`: later minus earlier neighbour of every line. The lines of one outer index lie
// one after another, so each outer block is one flat run, out[m] = x[m + before] - x[m], walked by
// the clone of the active vector width.
template <class T>
void diff_step(const T* x, T* out, const LaneLayout& g) {
    // Needs a length of at least 1, or l - 1 would wrap. For a 2-by-3 array along dimension 2, b =
    // 2 and run = 4, and the first output is x[2] - x[0].
    const uint64_t b = g.before, l = g.length, run = b * (l - 1);
    common::simd::run_wide([&] {
        for (uint64_t j = 0; j < g.after; ++j) {
            // __restrict promises that input and output do not overlap, so a step cannot be done
            // in place.
            const T* __restrict in = x + b * l * j;
            T* __restrict o = out + run * j;
            for (uint64_t m = 0; m < run; ++m) o[m] = in[m + b] - in[m];
        }
    });
}

// `order` >= 1 steps along the fixed `dim` (1-based, the default when absent).
template <class T>
Differences<T> difference_steps(std::span<const T> input, marvex_builtins::Shape shape, uint64_t order,
                                std::optional<uint64_t> dim, std::string_view builtin) {
    // Chosen once from the original shape. If it were chosen again at each step, a 2-by-3 array
    // would switch from dimension 1 to dimension 2 after the first step.
    const uint64_t d = dim.value_or(first_long_dim(shape));
    // The first step reads the caller's data; later steps their own.
    marvex_builtins::CowVec<T> data;
    std::span<const T> src = input;
    for (uint64_t step = 0; step < order; ++step) {
        const LaneLayout g = lane_layout(shape, d);
        // The test for zero stops the unsigned subtraction from wrapping.
        const uint64_t length = g.length == 0 ? 0 : g.length - 1;
        auto next = shape_with_extent(shape, d, length, builtin);
        if (!next) return qv::fail(std::move(next.error()));
        marvex_builtins::CowVec<T> out;
        if (length > 0 && !src.empty()) {
            // The buffer starts uninitialized, which works because diff_step writes `after` runs
            // of before * length elements, exactly this size.
            out = marvex_builtins::CowVec<T>::uninit(g.before * length * g.after);
            diff_step(src.data(), out.mut_data(), g);
        }
        // This replaces the buffer `src` may still view, so it has to come after diff_step, and
        // `src` must be pointed at the new data at once.
        data = std::move(out);
        src = data.span();
        shape = std::move(*next);
        // [1 4 9] with order 5 goes to [3 5], then [2], then empty, and ends at the third step.
        if (data.empty()) break;
    }
    // With order 0 the loop never ran and `data` is still empty, so the input is copied unchanged.
    if (order == 0) data = marvex_builtins::CowVec<T>::copy_of(input);
    return std::pair{std::move(data), std::move(shape)};
}

}  // namespace lanes_internal

LaneLayout lane_layout(std::span<const uint64_t> shape, uint64_t dim) {
    using namespace lanes_internal;
    if (dim == 0 || dim > shape.size()) return {saturating_product(shape), 1, 1};
    // Shape 2-by-3-by-4 with `dim` 2 gives before 2, length 3 and after 4.
    return {saturating_product(shape.first(dim - 1)), shape[dim - 1], saturating_product(shape.subspan(dim))};
}

uint64_t first_long_dim(std::span<const uint64_t> shape) {
    using namespace lanes_internal;
    for (size_t d = 0; d < shape.size(); ++d) {
        if (shape[d] >= 2) return d + 1;
    }
    return 1;
}

qv::Result<marvex_builtins::Shape, std::string> shape_with_extent(std::span<const uint64_t> shape, uint64_t dim,
                                                                  uint64_t length, std::string_view builtin) {
    using namespace lanes_internal;
    // Checked before the resize below, so a huge dimension number cannot cause a huge shape list.
    if (dim > kMaxResultDims) {
        return qv::fail(std::string(builtin) + ": dimension " + std::to_string(dim) + " exceeds the " +
                        std::to_string(kMaxResultDims) + " dimensions an array may have");
    }
    marvex_builtins::Shape out(shape.begin(), shape.end());
    // Shape [3] with `dim` 3 and length 0 becomes [3 1 0].
    if (out.size() < dim) out.resize(dim, 1);
    out[dim - 1] = length;
    return out;
}

Differences<double> forward_differences(std::span<const double> data, marvex_builtins::Shape shape, uint64_t order,
                                        std::optional<uint64_t> dim, std::string_view builtin) {
    return lanes_internal::difference_steps(data, std::move(shape), order, dim, builtin);
}

Differences<std::complex<double>> forward_differences(std::span<const std::complex<double>> data,
                                                      marvex_builtins::Shape shape, uint64_t order,
                                                      std::optional<uint64_t> dim, std::string_view builtin) {
    return lanes_internal::difference_steps(data, std::move(shape), order, dim, builtin);
}

}  // namespace marvex_runtime::builtins::math::reduction
