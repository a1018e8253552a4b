// mode's counting: the most frequent value of each slice along a dimension, its count and every
// tied value, by hashing the values' bit patterns (both zeros one key, NaN skipped).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "common/result/result.hpp"

namespace marvex_runtime::builtins::stats::summary {

struct SliceMode {
    std::vector<double> ties;  // ascending; empty when the slice holds only NaN
    double value = 0;          // the smallest tie, or NaN
    double count = 0;
};

SliceMode mode_of_slice(std::span<const double> values);

// One entry per output element, column-major.
struct ModeResult {
    std::vector<double> modes;
    std::vector<double> counts;
    std::vector<std::vector<double>> ties;
    std::vector<uint64_t> shape;
};

// Along the 1-based dimension `dim` of column-major data of the given shape; a dimension beyond the
// shape makes every element a slice of its own. Fails with "output size overflow".
qv::Result<ModeResult, std::string> mode_along_dimension(std::span<const double> data,
                                                         std::span<const uint64_t> shape, uint64_t dim);
// Over all elements: a 1-by-1 result.
ModeResult mode_of_all(std::span<const double> data);

}  // namespace marvex_runtime::builtins::stats::summary
