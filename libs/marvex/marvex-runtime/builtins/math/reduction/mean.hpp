// What mean's files share: its names and the device reduction.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string_view>
#include <vector>

#include "marvex/marvex-runtime/builtins/math/reduction/reduction_helpers.hpp"

namespace marvex_runtime::builtins::math::reduction::mean {

inline constexpr std::string_view kName = "mean";
inline constexpr std::string_view kTarget = "marvex_runtime::builtins::math::reduction::mean";
inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The dimensions in ascending order, each once.
inline std::vector<uint64_t> sorted_unique(std::vector<uint64_t> dims) {
    std::sort(dims.begin(), dims.end());
    dims.erase(std::unique(dims.begin(), dims.end()), dims.end());
    return dims;
}

// The mean of a real array along the dimensions, NaN omitted or not (mean.cpp).
Tensor real_mean(const Tensor& t, const ReductionDimSpec& dims, bool omit);

// The provider's mean along the dimensions; the host mean of the download when there is no
// provider or it declines (mean_device.cpp).
BuiltinResult mean_device_reduce(const GpuTensorHandle& h, const ReductionOptions& o);

}  // namespace marvex_runtime::builtins::math::reduction::mean
