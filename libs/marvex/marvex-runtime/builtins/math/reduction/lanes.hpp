// Lines along one dimension of a column-major array, for the scans, differences and integrals.
#pragma once

#include <complex>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result/result.hpp"
#include "marvex/marvex-builtins/cow.hpp"
#include "marvex/marvex-builtins/shape.hpp"

namespace marvex_runtime::builtins::math::reduction {

// The most dimensions a computed result may have.
inline constexpr uint64_t kMaxResultDims = 64;

// Element k of line (i, j) is at i + before * (k + length * j), for i below `before` and j below
// `after`. Products saturate instead of overflowing.
struct LaneLayout {
    uint64_t before = 1;
    uint64_t length = 1;
    uint64_t after = 1;
};

// `dim` is 1-based; a dimension beyond the shape's entries has length 1 and nothing after it,
// without the shape being extended.
LaneLayout lane_layout(std::span<const uint64_t> shape, uint64_t dim);

// 1-based: the first dimension of length 2 or more; 1 when there is none.
uint64_t first_long_dim(std::span<const uint64_t> shape);

// The shape with entry `dim` (1-based) set to `length`, padded with 1s up to `dim` entries; a
// `dim` beyond kMaxResultDims gives "{builtin}: dimension {dim} exceeds the {max} dimensions an
// array may have".
qv::Result<marvex_builtins::Shape, std::string> shape_with_extent(std::span<const uint64_t> shape, uint64_t dim,
                                                                  uint64_t length, std::string_view builtin);

// `order` steps of forward differences (later minus earlier neighbour) along `dim` (1-based; the
// first dimension of length 2 or more when absent), fixed for every step; stops once empty.
template <class T>
using Differences = qv::Result<std::pair<marvex_builtins::CowVec<T>, marvex_builtins::Shape>, std::string>;
Differences<double> forward_differences(std::span<const double> data, marvex_builtins::Shape shape, uint64_t order,
                                        std::optional<uint64_t> dim, std::string_view builtin);
Differences<std::complex<double>> forward_differences(std::span<const std::complex<double>> data,
                                                      marvex_builtins::Shape shape, uint64_t order,
                                                      std::optional<uint64_t> dim, std::string_view builtin);

}  // namespace marvex_runtime::builtins::math::reduction
