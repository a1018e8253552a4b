// What std and var share: the normalisation flag, Welford's one-pass variance on the
// axis-reduction frame, and the provider's standard-deviation hooks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "marvex/marvex-runtime/builtins/math/reduction/reduction_helpers.hpp"

namespace marvex_runtime::builtins::math::reduction {

// The byte is the code passed to the provider's hooks.
enum class VarianceNormalization : uint8_t { Sample = 0, Population = 1 };

// Sample within 2^-52 of 0, population within 2^-52 of 1, nothing for another finite number;
// NaN and infinities fail with "normalisation flag must be finite".
qv::Result<std::optional<VarianceNormalization>, std::string> classify_normalization(double x);

struct VarianceRequest {
    ReductionDimSpec dims;
    VarianceNormalization normalization = VarianceNormalization::Sample;
    ReductionNaNMode nan = ReductionNaNMode::Include;
    bool root = false;  // std: the square root of the variance
};

// The variance of a real tensor over the resolved dimensions, by Welford's update per output
// element in column-major order: NaN for a slice holding NaN (include) or without a counted
// element; a sample of one element is 0; a negative or zero quotient is +0 (a NaN one stays NaN).
// No dimension left to reduce: every element is its own slice. A Num for one element.
BuiltinResult variance_result(const Tensor& t, const VarianceRequest& r, const ReductionText& text);

// The provider's result: reduce_std over every dimension or reduce_std_dim along one, then for var
// the square by elem_mul (the standard deviation released). Nothing for an input of one element,
// for another selection, or when a hook fails (logged at trace level under `target`).
std::optional<GpuTensorHandle> device_variance(AccelProvider& p, const GpuTensorHandle& h, const VarianceRequest& r,
                                               const ReductionText& text, std::string_view target);

}  // namespace marvex_runtime::builtins::math::reduction
