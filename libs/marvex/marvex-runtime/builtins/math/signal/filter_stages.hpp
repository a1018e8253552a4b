// filter's parsed arguments and its two evaluation stages: the device attempt through the
// provider's iir_filter hook and the host evaluation.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "marvex/marvex-runtime/builtins/math/signal/common.hpp"

namespace marvex_runtime::builtins::math::signal::filter_stages {

inline constexpr ErrorRow kFilterRows[] = {
    {"MX.FILTER.ARG_COUNT", "More than five input arguments are provided.",
     "filter: expected between three and five input arguments", "Marvex:filter:ArgCount"},
    {"MX.FILTER.INVALID_DIMENSION", "dim is missing, non-numeric, non-integer, or less than one.",
     "filter: dimension must be numeric and >= 1", "Marvex:filter:InvalidDimension"},
    {"MX.FILTER.EMPTY_DENOMINATOR", "Denominator coefficient vector is empty.",
     "filter: denominator coefficients cannot be empty", "Marvex:filter:EmptyDenominator"},
    {"MX.FILTER.EMPTY_NUMERATOR", "Numerator coefficient vector is empty.",
     "filter: numerator coefficients cannot be empty", "Marvex:filter:EmptyNumerator"},
    {"MX.FILTER.INVALID_COEFFICIENTS", "Coefficient inputs are non-numeric or non-vector values.",
     "filter: invalid coefficient input", "Marvex:filter:InvalidCoefficients"},
    {"MX.FILTER.INVALID_SIGNAL", "Signal input is non-numeric/logical.", "filter: invalid signal input",
     "Marvex:filter:InvalidSignal"},
    {"MX.FILTER.INVALID_INITIAL_STATE", "Initial state input is invalid for current filter/order configuration.",
     "filter: invalid initial state input", "Marvex:filter:InvalidInitialState"},
    {"MX.FILTER.DENOMINATOR_A1_ZERO", "The leading denominator coefficient a(1) is zero.",
     "filter: denominator coefficient a(1) must be non-zero", "Marvex:filter:DenominatorLeadingZero"},
    {"MX.FILTER.GATHER_FAILED", "GPU values fail to gather for host normalization/fallback.",
     "filter: failed to gather GPU value", "Marvex:filter:GatherFailed"},
    {"MX.FILTER.PROVIDER_UPLOAD", "Provider-side upload for coefficients or initial state fails.",
     "filter: failed to upload provider input", "Marvex:filter:ProviderUploadFailed"},
    {"MX.FILTER.INTERNAL", "Internal tensor/state/index processing fails.", "filter: internal error",
     "Marvex:filter:Internal"},
};
enum FilterRow {
    kArgCount,
    kInvalidDimension,
    kEmptyDenominator,
    kEmptyNumerator,
    kInvalidCoefficients,
    kInvalidSignal,
    kInvalidInitialState,
    kDenominatorLeadingZero,
    kGatherFailed,
    kProviderUpload,
    kInternal,
};
inline constexpr BuiltinErrors kFilterErrors{"filter", kFilterRows};

struct FilterCoefficients {
    std::vector<Complex> values;  // unnormalised, unpadded
    bool is_complex = false;
};

// Lanes of the signal run along `axis`; a channel is one lane, and the state holds state_len delays
// per channel. Values are in the storage (column-major) order of their arrays.
struct FilterArgs {
    FilterCoefficients numerator, denominator;
    marvex_builtins::CowVec<double> signal_real;      // a real signal
    marvex_builtins::CowVec<Complex> signal_complex;  // a complex signal
    Shape signal_shape;
    bool signal_is_complex = false;
    std::optional<GpuTensorHandle> signal_device;
    uint64_t axis = 0;
    Shape padded_shape;
    uint64_t order = 1, state_len = 0;
    Shape state_shape;
    uint64_t leading = 1, trailing = 1, channels = 1;
    bool state_given = false;
    std::vector<Complex> state_values;  // in the storage order of zi
    bool state_is_complex = false;
    std::optional<GpuTensorHandle> state_device;
    bool is_complex = false;

    uint64_t signal_count() const { return signal_is_complex ? signal_complex.size() : signal_real.size(); }
};

struct FilterOutputs {
    Value y, zf;
};

// The arguments b, a, x and the optional zi and dim, read in that order.
Fallible<FilterArgs> parse_filter_args(std::span<const Value> args);
// y and zf computed on the host.
Fallible<FilterOutputs> filter_host(const FilterArgs& args);
// y and zf from the provider; absent when the call falls back to the host.
Fallible<std::optional<FilterOutputs>> filter_on_provider(const FilterArgs& args);

// A zero-filled Tensor of `shape` (the Num 0 for one element).
Fallible<Value> zero_state(const Shape& shape);

}  // namespace marvex_runtime::builtins::math::signal::filter_stages
