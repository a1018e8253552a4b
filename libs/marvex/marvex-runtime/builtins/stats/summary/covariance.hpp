// The numeric core of cov and corrcoef: covariance and correlation matrices of an observation
// matrix (rows observations, columns variables), with rows holding NaN or Inf omitted or taken
// pairwise, and the static result type both builtins share.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "marvex/marvex-builtins/types.hpp"
#include "marvex/marvex-builtins/value.hpp"

namespace marvex_runtime::builtins::stats::summary {

using marvex_builtins::Built;
using marvex_builtins::Tensor;

// Column-major: element (r, c) at r + c * rows; the data may be shared with the argument it came from.
struct ObservationMatrix {
    marvex_builtins::CowVec<double> data;
    uint64_t rows = 0;
    uint64_t cols = 0;
};

// The normalisation flag (false: divide by N - 1, true: by N), or frequency weights, one per row,
// finite and not negative; with weights the flag is not used.
struct CovWeighting {
    bool biased = false;
    std::optional<std::vector<double>> weights;
};

// Sums run in ascending row order. A variable holding NaN or Inf gives NaN in its row and column.
Built<Tensor> covariance_matrix(const ObservationMatrix& m, const CovWeighting& w);
// The rows whose values are all finite, with their weights.
std::pair<ObservationMatrix, std::optional<std::vector<double>>> omit_nonfinite_rows(
    ObservationMatrix m, std::optional<std::vector<double>> weights);
// Each pair of variables over the rows finite in both.
double pairwise_covariance(const ObservationMatrix& m, uint64_t i, uint64_t j, const CovWeighting& w);
Built<Tensor> pairwise_covariance_matrix(const ObservationMatrix& m, const CovWeighting& w);

// Pearson coefficients, clamped to [-1, 1] within 1e-12.
Built<Tensor> correlation_matrix(const ObservationMatrix& m, bool biased);
Built<Tensor> pairwise_correlation(const ObservationMatrix& m, bool biased);
ObservationMatrix complete_rows(const ObservationMatrix& m);

// The static result type of cov and corrcoef.
std::optional<uint64_t> variable_count_of_type(const marvex_builtins::Type& t);
marvex_builtins::Type cov_result_type(std::span<const marvex_builtins::Type> args,
                                      const marvex_builtins::ResolverContext& ctx);

}  // namespace marvex_runtime::builtins::stats::summary
