/*
 * Reads one element out of a value. perform_indexing dispatches on the value's kind; the helpers
 * turn each subscript into an unsigned 1-based position, check it against the extents, and only
 * then compute a 0-based storage offset. Numeric, complex and string arrays share one column-major
 * reader. Cells are stored by rows and need their linear index translated, while device arrays get
 * the column-major offset passed to the provider. Failures come back as runtime errors, with an
 * identifier where the bounds or the kind are at fault.
 */
#include "marvex/marvex-runtime/builtins/common/indexing.hpp"

#include <algorithm>
#include <complex>
#include <limits>
#include <string>

#include <fmt/format.h>

#include "marvex/marvex-builtins/accel.hpp"

namespace marvex_runtime::builtins::common {

using namespace marvex_builtins;

namespace {

constexpr std::string_view kOutOfBounds = "Marvex:IndexOutOfBounds";
constexpr std::string_view kSliceNonTensor = "Marvex:SliceNonTensor";

BuiltinResult fail_with_id(std::string message, std::string_view identifier) {
    return qv::fail(error_with_identifier(new_runtime_error(message), identifier));
}

BuiltinResult fail_plain(std::string message) {
    return qv::fail(new_runtime_error(message));
}

BuiltinResult at_least_one_index() {
    return fail_plain("At least one index is required");
}

BuiltinResult cannot_index(const Value& v) {
    return fail_with_id(fmt::format("Cannot index value of type {}", v.fmt_debug()), kSliceNonTensor);
}

// Truncated toward zero; NaN and negatives give 0, 2^64 and above the largest position.
uint64_t position(double x) {
    // The negated test also catches NaN, for which every comparison is false and the cast below
    // would be undefined. A fraction such as 0.7 passes here and still truncates to 0.
    if (!(x > 0)) return 0;
    if (x >= 18446744073709551616.0) return std::numeric_limits<uint64_t>::max();
    return static_cast<uint64_t>(x);
}

bool in_range(uint64_t p, uint64_t n) {
    // Refusing 0 is what lets callers subtract 1 afterwards without wrapping round.
    return p >= 1 && p <= n;
}

// Rows and columns that two subscripts address: an empty shape is 1-by-1, a one-entry shape
// [n] is 1-by-n, otherwise the first two extents.
struct Grid {
    uint64_t rows;
    uint64_t cols;
};

Grid grid_of(std::span<const uint64_t> shape) {
    if (shape.empty()) return {1, 1};
    if (shape.size() == 1) return {1, shape[0]};
    // Later extents are dropped: [2 3 4] gives a 2-by-3 grid, the first page.
    return {shape[0], shape[1]};
}

// Storage position of 0-based column-major linear index k in a row-major (cell) array.
uint64_t row_major_position(std::span<const uint64_t> shape, uint64_t k) {
    const View2d v = view_2d(shape);
    const uint64_t plane = v.rows * v.cols;
    // Also keeps the divisions below from dividing by zero.
    if (plane == 0) return k;  // no elements: nothing is in range
    const uint64_t page = k / plane;
    const uint64_t q = k % plane;
    // Within a page q runs down the columns. In a 2-by-3 cell k = 3 is row 3 % 2 = 1, column 3 / 2
    // = 1, stored at 1 * 3 + 1 = 4.
    return row_major_index(v, q % v.rows, q / v.rows, page);
}

// Column-major array of numbers, complex numbers or strings; `make` builds the element's value.
template <class Rec, class Make>
BuiltinResult index_column_major(const Rec& rec, std::span<const double> subs, std::string_view count_message,
                                 bool one_bounds_message, Make make) {
    // A linear index is bounded by the stored element count, not by the shape, so it reaches the
    // later pages too.
    const uint64_t n = rec.data.size();
    switch (subs.size()) {
        case 0: return at_least_one_index();
        case 1: {
            const uint64_t p = position(subs[0]);
            if (!in_range(p, n))
                return fail_with_id(fmt::format("Index {} out of bounds (1 to {})", p, n), kOutOfBounds);
            return make(rec.data[p - 1]);
        }
        case 2: {
            const Grid g = grid_of(rec.shape);
            const uint64_t r = position(subs[0]);
            const uint64_t c = position(subs[1]);
            // Strings report either bad subscript with one message. The other arrays test the row
            // first, so when both subscripts are bad only the row is named.
            if (one_bounds_message) {
                if (!in_range(r, g.rows) || !in_range(c, g.cols)) {
                    return fail_with_id("StringArray subscript out of bounds", kOutOfBounds);
                }
            } else if (!in_range(r, g.rows)) {
                return fail_with_id(fmt::format("Row index {} out of bounds (1 to {})", r, g.rows), kOutOfBounds);
            } else if (!in_range(c, g.cols)) {
                return fail_with_id(fmt::format("Column index {} out of bounds (1 to {})", c, g.cols), kOutOfBounds);
            }
            // Column-major offset: in a 2-by-3 array, (2, 3) is 1 + 2 * 2 = 5, the last element.
            return make(rec.data[(r - 1) + (c - 1) * g.rows]);
        }
        default: return fail_plain(fmt::format("{}, got {}", count_message, subs.size()));
    }
}

Value cell_element(const GcPtr& p) {
    // A null slot in a cell reads as the empty matrix, not as an error.
    return p ? p->clone() : empty_matrix_value();
}

BuiltinResult index_cell(const CellArray& cell, std::span<const double> subs) {
    const uint64_t n = cell.data.size();
    switch (subs.size()) {
        case 0: return at_least_one_index();
        case 1: {
            const uint64_t p = position(subs[0]);
            if (!in_range(p, n)) {
                return fail_with_id(fmt::format("Cell index {} out of bounds (1 to {})", p, n),
                                    "Marvex:CellIndexOutOfBounds");
            }
            // The range check must come first, because the translation does not check k itself.
            return cell_element(cell.data[row_major_position(cell.shape, p - 1)]);
        }
        case 2: {
            const uint64_t r = position(subs[0]);
            const uint64_t c = position(subs[1]);
            if (!in_range(r, cell.rows) || !in_range(c, cell.cols)) {
                return fail_with_id("Cell subscript out of bounds", "Marvex:CellSubscriptOutOfBounds");
            }
            // Rows are contiguous in a cell, so the column count is the multiplier: (2, 1) of a
            // 2-by-3 cell is 1 * 3 + 0 = 3, the same slot that linear index 2 reaches.
            return cell_element(cell.data[(r - 1) * cell.cols + (c - 1)]);
        }
        default: return fail_plain(fmt::format("Cell arrays support 1 or 2 indices, got {}", subs.size()));
    }
}

BuiltinResult index_device(const Value& v, const GpuTensorHandle& h, std::span<const double> subs) {
    AccelProvider* provider = current_accel_provider();
    // Tested before the subscripts, so a missing provider is reported even when they are bad as
    // well.
    if (!provider) return fail_plain("Cannot index value of type GpuTensor without a provider");
    uint64_t linear = 0;
    switch (subs.size()) {
        case 0: return at_least_one_index();
        case 1: {
            const uint64_t p = position(subs[0]);
            uint64_t total = 1;
            for (uint64_t e : h.shape) {
                // The total serves only as a bound, so it saturates instead of wrapping to a small
                // count. A later zero extent still brings it to 0, and then no position is in
                // range.
                if (__builtin_mul_overflow(total, e, &total)) total = std::numeric_limits<uint64_t>::max();
            }
            if (!in_range(p, total)) {
                return fail_with_id(fmt::format("Index {} out of bounds (1 to {})", p, total), kOutOfBounds);
            }
            linear = p - 1;
            break;
        }
        case 2: {
            const Grid g = grid_of(h.shape);
            const uint64_t r = position(subs[0]);
            const uint64_t c = position(subs[1]);
            if (!in_range(r, g.rows) || !in_range(c, g.cols)) {
                return fail_with_id(fmt::format("Index ({}, {}) out of bounds for {}x{} tensor", r, c, g.rows, g.cols),
                                    kOutOfBounds);
            }
            linear = (r - 1) + (c - 1) * g.rows;
            break;
        }
        // Three or more subscripts get the error of a value that cannot be indexed, unlike host
        // arrays, which report the count.
        default: return cannot_index(v);
    }
    auto x = provider->read_scalar(h, linear);
    if (!x) return fail_plain("gpu index: " + x.error().message);
    return Value(*x);
}

}  // namespace

BuiltinResult perform_indexing(const Value& v, std::span<const double> subs) {
    switch (v.kind()) {
        case Value::Kind::Num:
        case Value::Kind::Int:
            // Compared before any truncation: 1.5 is refused here, while a tensor would read its
            // first element.
            if (subs.size() == 1 && subs[0] == 1.0) return v.clone();
            return fail_with_id("Slicing only supported on tensors", kSliceNonTensor);
        case Value::Kind::Tensor:
            return index_column_major(v.as<Tensor>(), subs, "Tensors support 1 or 2 indices", false,
                                      [](double x) { return Value(x); });
        case Value::Kind::ComplexTensor:
            return index_column_major(v.as<ComplexTensor>(), subs, "Complex tensors support 1 or 2 indices", false,
                                      [](std::complex<double> z) { return Value(z); });
        case Value::Kind::StringArray:
            return index_column_major(v.as<StringArray>(), subs, "StringArray supports 1 or 2 indices", true,
                                      [](const std::string& s) { return Value(s); });
        case Value::Kind::Cell: return index_cell(v.as<CellArray>(), subs);
        case Value::Kind::Struct: {
            // The count is tested first because all_of is true for an empty list, which would
            // otherwise pass as a valid subscript.
            const bool ones = (subs.size() == 1 || subs.size() == 2) &&
                              std::all_of(subs.begin(), subs.end(), [](double x) { return x == 1.0; });
            if (ones) return v.clone();
            return fail_with_id("Struct subscript out of bounds", kOutOfBounds);
        }
        case Value::Kind::GpuTensor: return index_device(v, v.as<GpuTensorHandle>(), subs);
        default: return cannot_index(v);
    }
}

Shape normalize_dims(std::span<const uint64_t> dims) {
    if (dims.empty() || (dims.size() == 1 && dims[0] == 1) || (dims.size() == 2 && dims[0] == 1 && dims[1] == 1)) {
        return {1, 1};
    }
    // A single extent other than 1 is not padded: [5] stays [5], which grid_of reads as 1-by-5.
    return Shape(dims.begin(), dims.end());
}

Shape scalar_dims() {
    return {1, 1};
}

}  // namespace marvex_runtime::builtins::common
