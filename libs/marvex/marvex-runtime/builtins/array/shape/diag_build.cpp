// diag's result in the input's own kind: a vector on a diagonal, or a diagonal as a column.
#include <algorithm>
#include <complex>

#include "marvex/marvex-runtime/builtins/array/shape/diag.hpp"
#include "marvex/marvex-runtime/builtins/common/random_args.hpp"

namespace marvex_runtime::builtins::array::shape::diag {

// Only the identifier is taken from the row; the text comes from the caller, so one row can serve
// many messages.
RuntimeError diag_error(Row row, std::string message) {
    return kErrors.message(std::move(message), kRows[row].identifier);
}
// The conversions in diag_output.cpp fail through this too, so both stages report the same
// identifier.
RuntimeError invalid(std::string message) {
    return diag_error(kInvalidInput, std::move(message));
}

namespace {

// One of the four array kinds as positions: element (r, c) of an R-by-C array.
template <class T>
struct Grid {
    // A borrowed view: the array record it points into must stay alive while the grid is read.
    std::span<const T> data;
    uint64_t rows, cols;
    bool row_major;
    // In a 2-by-3 array, element (1, 0) sits at index 1*3+0 = 3 in row-major order and at 1+0*2 =
    // 1 in column-major order.
    uint64_t at(uint64_t r, uint64_t c) const { return row_major ? r * cols + c : r + c * rows; }
};

template <class T>
struct BuiltGrid {
    std::vector<T> data;
    uint64_t rows, cols;
};

// Vectors are placed on a diagonal and matrices have one extracted. A placed result keeps the
// order of g, while an extracted one is a single column, where both orders coincide.
template <class T>
qv::Result<BuiltGrid<T>, RuntimeError> build_grid(const Grid<T>& g, const DiagOptions& o, T fill) {
    const uint64_t numel = g.data.size();
    const bool is_vector = g.rows == 1 || g.cols == 1;
    // An empty vector (0-by-1, 1-by-0) has length 0, not max(R, C) = 1.
    const uint64_t n = is_vector ? (numel == 0 ? 0 : std::max(g.rows, g.cols)) : 0;
    if (o.vector) {
        if (!is_vector) return qv::fail(invalid("diag: 'vector' requires a vector input"));
        if (o.size || o.offset != 0)
            return qv::fail(invalid("diag: 'vector' cannot be combined with offsets or size overrides"));
        // The smaller of the two lengths keeps the end iterator inside the data.
        std::vector<T> out(g.data.begin(), g.data.begin() + std::min(numel, n));
        return BuiltGrid<T>{std::move(out), n, 1};
    }
    // The negation is done in uint64_t, so the lowest signed offset has a magnitude instead of
    // overflowing.
    const uint64_t magnitude =
        o.offset < 0 ? uint64_t(0) - static_cast<uint64_t>(o.offset) : static_cast<uint64_t>(o.offset);
    // The diagonal's first element: offset 2 starts at (0, 2), offset -1 at (1, 0).
    const uint64_t r0 = o.offset < 0 ? magnitude : 0, c0 = o.offset > 0 ? magnitude : 0;
    if (is_vector) {
        uint64_t rows = 0, cols = 0, total = 0;
        // An explicit size is taken as given; the offset shifts the diagonal inside it but does
        // not enlarge it.
        if (o.size) {
            std::tie(rows, cols) = *o.size;
        } else if (__builtin_add_overflow(n, magnitude, &rows)) {
            return qv::fail(invalid("diag: result dimensions exceed supported limits"));
        } else {
            cols = rows;
        }
        // Both dimensions may fit in 64 bits while their product does not, so the product is
        // checked separately.
        if (__builtin_mul_overflow(rows, cols, &total))
            return qv::fail(invalid("diag: result dimensions exceed supported limits"));
        const uint64_t size[] = {rows, cols};
        // This must come before the vector is constructed: a million elements would ask for 10^12
        // cells.
        if (auto fits = common::random_args::checked_allocation(kName, size, sizeof(T)); !fits)
            return qv::fail(invalid(std::move(fits.error())));
        std::vector<T> out(total, fill);
        // Carries no data and serves only to compute positions in the output.
        const Grid<T> dst{{}, rows, cols, g.row_major};
        // Without this guard the unsigned differences below would wrap when the diagonal starts
        // outside the result.
        if (r0 < rows && c0 < cols) {
            // Elements that run past an edge are dropped: [1 2 3] with size 2-by-5 gives min(3, 3,
            // 2, 5) = 2 elements.
            const uint64_t count = std::min({n, numel, rows - r0, cols - c0});
            for (uint64_t i = 0; i < count; ++i) out[dst.at(r0 + i, c0 + i)] = g.data[i];
        }
        return BuiltGrid<T>{std::move(out), rows, cols};
    }
    if (o.size) return qv::fail(invalid("diag: size overrides require vector inputs"));
    std::vector<T> out;
    // A diagonal wholly outside the matrix is no error: out stays empty and the result is 0-by-1.
    if (r0 < g.rows && c0 < g.cols) {
        // For a 2-by-4 matrix with offset 1 this is min(2, 3) = 2, reading (0, 1) and (1, 2).
        const uint64_t count = std::min(g.rows - r0, g.cols - c0);
        out.reserve(count);
        for (uint64_t i = 0; i < count; ++i) out.push_back(g.data[g.at(r0 + i, c0 + i)]);
    }
    const uint64_t count = out.size();
    return BuiltGrid<T>{std::move(out), count, 1};
}

// Missing dimensions count as 1 and trailing ones are ignored, so 2-by-3-by-1 is accepted as
// 2-by-3.
qv::Result<std::pair<uint64_t, uint64_t>, RuntimeError> diag_input_dims(const Shape& s) {
    for (size_t d = 2; d < s.size(); ++d) {
        if (s[d] != 1) return qv::fail(invalid("diag: only vectors and matrices are supported"));
    }
    return std::pair<uint64_t, uint64_t>{s.empty() ? 1 : s[0], s.size() < 2 ? 1 : s[1]};
}

template <class Record, class T, class Make>
BuiltinResult build_column_major(const Record& rec, const DiagOptions& o, Make make) {
    const auto [rows, cols] = QV_TRY(diag_input_dims(rec.shape));
    // T{} is the off-diagonal fill: 0, false or 0+0i.
    BuiltGrid<T> b = QV_TRY(build_grid<T>({{rec.data.data(), rec.data.size()}, rows, cols, false}, o, T{}));
    return Value(QV_TRY(built(make(std::move(b.data), Shape{b.rows, b.cols}))));
}

}  // namespace

BuiltinResult build_in_kind(const Value& a, const DiagOptions& o) {
    switch (a.kind()) {
        case Value::Kind::Tensor:
            return build_column_major<Tensor, double>(a.as<Tensor>(), o, marvex_builtins::make_tensor);
        case Value::Kind::LogicalArray:
            return build_column_major<LogicalArray, uint8_t>(a.as<LogicalArray>(), o,
                                                             marvex_builtins::make_logical_array);
        case Value::Kind::ComplexTensor:
            return build_column_major<ComplexTensor, std::complex<double>>(a.as<ComplexTensor>(), o,
                                                                           marvex_builtins::make_complex_tensor);
        // Other kinds are read as a CharArray here, so the caller must have reduced the input to
        // the four array kinds beforehand.
        default: {
            const CharArray& c = a.as<CharArray>();
            // Characters are stored by rows and filled with blanks, so 'ab' becomes 'a ' over '
            // b'.
            BuiltGrid<char32_t> b =
                QV_TRY(build_grid<char32_t>({{c.data.data(), c.data.size()}, c.rows, c.cols, true}, o, U' '));
            return Value(QV_TRY(built(marvex_builtins::make_char_array(std::move(b.data), b.rows, b.cols))));
        }
    }
}

}  // namespace marvex_runtime::builtins::array::shape::diag
