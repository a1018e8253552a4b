// The options and bins of hist: the argument scan into HistOptions, the Weights check, and the bin
// layout (edges, widths, centres, labels) for a sample count and data range.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "common/result/result.hpp"
#include "marvex/marvex-builtins/runtime_error.hpp"
#include "marvex/marvex-builtins/value.hpp"

namespace marvex_runtime::builtins::plotting::hist {

using marvex_builtins::RuntimeError;
using marvex_builtins::Value;

enum class HistNormalization : std::uint8_t { Count, Probability, Pdf };
enum class HistBinMethod : std::uint8_t { Sqrt, Sturges, Integers };

struct HistBins {
    struct None {};
    struct Count { std::uint64_t n; };
    struct Centers { std::vector<double> c; };
    struct Edges { std::vector<double> e; };
    std::variant<None, Count, Centers, Edges> bins;
};

struct HistOptions {
    HistBins bins;
    bool explicit_bins = false;
    std::optional<double> bin_width;
    std::optional<std::pair<double, double>> bin_limits;
    std::optional<HistBinMethod> bin_method;
    HistNormalization normalization = HistNormalization::Count;
    bool normalization_given = false;
    std::optional<Value> weights;
    std::vector<Value> style_args;
};

struct HistBinLayout {
    bool uniform = true;
    double uniform_width = 0;
    std::vector<double> edges;    // n + 1
    std::vector<double> widths;   // n
    std::vector<std::string> labels;
    std::vector<double> centers;  // n
};

// "hist: invalid argument[: <detail>]" (a leading "hist:" of the detail dropped), Marvex:hist:InvalidArgument.
RuntimeError hist_invalid_argument(std::string_view detail);
// The same with "hist: internal operation failed" and Marvex:hist:Internal.
RuntimeError hist_internal_error(std::string_view detail);

// The arguments after X, for n samples.
qv::Result<HistOptions, RuntimeError> scan_hist_options(std::span<const Value> args, std::uint64_t n);
// The Weights value for n samples: a host tensor, or a device array of n elements left on the device.
qv::Result<Value, RuntimeError> validate_hist_weights(const Value& weights, std::uint64_t n);
// The bins for n samples with the (smallest, largest) non-NaN sample, if any, and the fallback centre.
qv::Result<HistBinLayout, RuntimeError> resolve_bin_layout(const HistOptions& options, std::uint64_t n,
                                                           std::optional<std::pair<double, double>> range,
                                                           std::optional<double> fallback_center);
// Whether the bins suit device counting: not explicit edges, or edges of one width.
bool is_gpu_bin_spec(const HistBins& bins);

}  // namespace marvex_runtime::builtins::plotting::hist
