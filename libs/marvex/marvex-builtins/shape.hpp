// Shapes of array values: extents, element counts, the 2-D view and element positions.
//
// Real, complex, logical and string arrays store elements column-major; char and cell arrays
// store them row-major. Every builtin reads positions through these helpers.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace marvex_builtins {

using Shape = std::vector<uint64_t>;

// Product of the extents; 1 for an empty shape. Wraps on overflow (callers that build
// records check with checked_element_count first).
inline uint64_t element_count(std::span<const uint64_t> shape) {
    uint64_t n = 1;
    for (uint64_t e : shape) n *= e;
    return n;
}

// Product of the extents, or nothing when it passes 64 bits; 1 for an empty shape.
inline std::optional<uint64_t> checked_element_count(std::span<const uint64_t> shape) {
    uint64_t n = 1;
    for (uint64_t e : shape) {
        if (__builtin_mul_overflow(n, e, &n)) return std::nullopt;
    }
    return n;
}

// The 2-D view of a shape: rows and cols by the shape rule (empty shape: 0 x 0; [n]: 1 x n;
// longer: shape[0] x shape[1]) and the number of pages, the product of the extents after the
// second (1 for shapes of at most two extents).
struct View2d {
    uint64_t rows = 0;
    uint64_t cols = 0;
    uint64_t pages = 1;
};

inline View2d view_2d(std::span<const uint64_t> shape) {
    View2d v;
    if (shape.empty()) return v;
    if (shape.size() == 1) {
        v.rows = 1;
        v.cols = shape[0];
        return v;
    }
    v.rows = shape[0];
    v.cols = shape[1];
    for (size_t k = 2; k < shape.size(); ++k) v.pages *= shape[k];
    return v;
}

// Column-major strides: 1, shape[0], shape[0]*shape[1], ...
inline std::vector<uint64_t> shape_strides(std::span<const uint64_t> shape) {
    std::vector<uint64_t> strides(shape.size());
    uint64_t s = 1;
    for (size_t k = 0; k < shape.size(); ++k) {
        strides[k] = s;
        s *= shape[k];
    }
    return strides;
}

// Position of element (r, c) of page `page` in a column-major array (tensor, complex,
// logical, string).
inline uint64_t col_major_index(const View2d& v, uint64_t r, uint64_t c, uint64_t page = 0) {
    return r + c * v.rows + page * v.rows * v.cols;
}

// Position of element (r, c) of page `page` in a row-major array (char, cell). Pages of a
// cell array with more than two extents follow one another, each stored row by row.
inline uint64_t row_major_index(const View2d& v, uint64_t r, uint64_t c, uint64_t page = 0) {
    return r * v.cols + c + page * v.rows * v.cols;
}

}  // namespace marvex_builtins
