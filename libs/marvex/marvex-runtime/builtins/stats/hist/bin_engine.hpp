// The histogram bin engine of histcounts and of the plotting builtin histogram: the bin arguments
// of a call, the edges they select for the data, and the counts, optionally normalised. The edge
// rules and the bin lookup also serve each axis of histcounts2.
//
// Every error the engine raises names the builtin histcounts, whoever calls it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "marvex/marvex-builtins/registry.hpp"
#include "marvex/marvex-builtins/runtime_error.hpp"
#include "marvex/marvex-builtins/value.hpp"

namespace marvex_runtime::builtins::stats::hist {

using marvex_builtins::ErrorRow;
using marvex_builtins::RuntimeError;
using marvex_builtins::Tensor;
using marvex_builtins::Value;

enum class BinMethod : uint8_t { Auto = 0, Scott = 1, Fd = 2, Sturges = 3, Sqrt = 4, Integers = 5 };
enum class Normalization : uint8_t { Count = 0, Probability = 1, CountDensity = 2, Pdf = 3, CumCount = 4, Cdf = 5 };

// The bin settings of one axis, each empty until an argument gives it. Accepted widths are
// positive and finite, limits finite with lo <= hi, edges valid edge vectors.
struct BinSettings {
    std::optional<uint64_t> num_bins;
    std::optional<double> bin_width;
    std::optional<std::pair<double, double>> bin_limits;
    std::optional<std::vector<double>> bin_edges;
    std::optional<BinMethod> bin_method;
};

struct HistcountsOptions : BinSettings {
    Normalization normalization = Normalization::Count;
};

// counts 1-by-nbins, edges 1-by-(nbins + 1).
struct HistcountsResult {
    Tensor counts;
    Tensor edges;
};

// The error table of histcounts; only the conflict and width rows are raised as they stand.
inline constexpr ErrorRow kHistcountsRows[] = {
    {"MX.HISTCOUNTS.INVALID_ARGUMENT", "Arguments are malformed, inconsistent, or unsupported.",
     "histcounts: invalid argument", "Marvex:histcounts:InvalidArgument"},
    {"MX.HISTCOUNTS.BINMETHOD_CONFLICT", "BinMethod is combined with incompatible bin controls.",
     "histcounts: BinMethod cannot be combined with BinEdges, NumBins, or BinWidth",
     "Marvex:histcounts:BinMethodConflict"},
    {"MX.HISTCOUNTS.BINWIDTH_INVALID", "BinWidth is zero, negative, non-finite, or non-scalar.",
     "histcounts: BinWidth must be a positive finite scalar", "Marvex:histcounts:BinWidthInvalid"},
    {"MX.HISTCOUNTS.INTERNAL", "Internal tensor conversion or allocation fails.",
     "histcounts: internal operation failed", "Marvex:histcounts:Internal"},
};
enum HistcountsRow : size_t { kHistInvalidArgument, kHistBinMethodConflict, kHistBinWidthInvalid, kHistInternal };

// The bin arguments after the data (a bin count or edge vector, then name/value pairs), checked.
qv::Result<HistcountsOptions, RuntimeError> parse_histcounts_options(std::span<const Value> args);

// The whole call: arguments first, then the data (device arrays downloaded), then the counts.
qv::Result<HistcountsResult, RuntimeError> compute_histcounts(Value data, std::span<const Value> args);

// Edges and counts of the data's elements in storage order under checked options.
qv::Result<HistcountsResult, RuntimeError> histcounts_from_values(const Tensor& data, const HistcountsOptions& options);

// --- Building blocks shared with histcounts2.

// close(a, b): |a - b| <= 1e-12 * max(1, |a|, |b|).
bool close_values(double a, double b);

// One pass over an axis's values: the non-NaN ones in order, and the finite range.
struct AxisScan {
    std::vector<double> values;
    bool has_finite = false;
    double min = 0;
    double max = 0;
    bool degenerate = false;
};
AxisScan scan_axis(std::span<const double> data);

// The messages of one axis's edge rules: the builtin ("histcounts", "histcounts2") and its texts.
struct EdgeTexts {
    std::string builtin;
    std::string edges_too_few;
    std::string edges_not_finite;
    std::string edges_not_increasing;
    std::string limits_zero_width;
};
EdgeTexts histcounts_edge_texts();
// "histcounts2: XBinEdges must contain at least two elements" and the like for axis 'X' or 'Y'.
EdgeTexts histcounts2_edge_texts(char axis);

// A message naming the builtin of the texts, without identifier.
RuntimeError edge_error(const EdgeTexts& t, std::string message);

qv::Status<RuntimeError> validate_edges(std::span<const double> edges, const EdgeTexts& t);
// The edges of one axis: the given edges, a bin method's, or the uniform rule's.
qv::Result<std::vector<double>, RuntimeError> axis_edges(const AxisScan& data, const BinSettings& s,
                                                         const EdgeTexts& t);
// The uniform rule under a degenerate flag that may differ from the data's own.
qv::Result<std::vector<double>, RuntimeError> uniform_bin_edges(const AxisScan& data, const BinSettings& s,
                                                                bool degenerate, const EdgeTexts& t);

std::vector<double> finite_values(std::span<const double> values);
void sort_ascending(std::vector<double>& values);
double scott_width(std::span<const double> values, size_t n);
double freedman_diaconis_width(std::span<const double> sorted, size_t n);
double linear_quantile(std::span<const double> sorted, size_t n, double p);

// The 0-based bin of every value (-1: outside the edges or NaN); bins by binary search over the
// edges, a value on an interior edge in the bin that starts there, the last edge in the last bin.
void locate_bins(std::span<const double> values, std::span<const double> edges, std::span<int64_t> bins);

// Bins beyond this count are refused rather than allocated.
inline constexpr uint64_t kMaxBins = 100'000'000;

}  // namespace marvex_runtime::builtins::stats::hist
