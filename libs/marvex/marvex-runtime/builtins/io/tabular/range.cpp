// The range grammar of the readers and the cropping of their grids.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "marvex/marvex-runtime/builtins/io/tabular/tabular.hpp"

namespace marvex_runtime::builtins::io::tabular {

namespace {

// Parses a range given as cell text or as numbers into zero-based, inclusive bounds, and cuts a
// grid down to such bounds. Text goes through parse_cell_reference once per side of the colon,
// while numbers are checked and converted directly; both ways yield a RangeSpec whose missing ends
// mean "up to the last row or column". The grid gathers its values by column and pads ragged rows
// as it grows. Cropping consumes the grid, so it has to be the last step.
constexpr double kRangeTolerance = 2.220446049250313e-16;

}  // namespace

// '$' signs are skipped and letters and digits gathered separately, so "B3", "b3" and "$B$3" all
// give column 1, row 2. A piece without letters leaves the column unset, one without digits the
// row.
qv::Result<CellReference, std::string> parse_cell_reference(std::string_view piece) {
    const std::string_view t = trim_space(piece);
    std::string letters, digits;
    for (char ch : t) {
        if (ch == '$') continue;
        if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z')) {
            letters.push_back(static_cast<char>(ch & ~0x20));
        } else if (ch >= '0' && ch <= '9') {
            digits.push_back(ch);
        } else {
            return qv::fail("invalid Range component '" + std::string(piece) + "'");
        }
    }
    if (letters.empty() && digits.empty()) return qv::fail(std::string("Range references cannot be empty"));
    CellReference ref;
    if (!letters.empty()) {
        uint64_t n = 0;
        for (char ch : letters) {
            // Letters count from 1 in base 26, with no zero digit: "AB" is 1 * 26 + 2 = 28, stored
            // as column 27.
            const uint64_t d = static_cast<uint64_t>(ch - 'A' + 1);
            if (__builtin_mul_overflow(n, uint64_t{26}, &n) || __builtin_add_overflow(n, d, &n))
                return qv::fail(std::string("Range column index overflowed"));
        }
        ref.col = n - 1;
    }
    if (!digits.empty()) {
        uint64_t n = 0;
        for (char ch : digits) {
            if (__builtin_mul_overflow(n, uint64_t{10}, &n) ||
                __builtin_add_overflow(n, static_cast<uint64_t>(ch - '0'), &n))
                return qv::fail("invalid row index '" + digits + "' in Range component '" + std::string(piece) + "'");
        }
        // Row 0 must fail here, because the subtraction below would wrap.
        if (n == 0) return qv::fail(std::string("Range rows must be >= 1"));
        ref.row = n - 1;
    }
    return ref;
}

// "B2:D5" gives rows 1 to 4 and columns 1 to 3. "B:D" starts at row 0 with an open end row, and
// "B2" alone leaves both ends open. An end before the start is not refused here.
qv::Result<RangeSpec, std::string> parse_range_text(std::string_view text, bool name_as_given) {
    const std::string_view t = trim_space(text);
    if (t.empty()) return qv::fail(std::string("Range string cannot be empty"));
    const size_t colon = t.find(':');
    if (colon != std::string_view::npos && t.find(':', colon + 1) != std::string_view::npos)
        return qv::fail("invalid Range specification '" + std::string(name_as_given ? text : t) + "'");
    RangeSpec spec;
    const CellReference first = QV_TRY(parse_cell_reference(t.substr(0, colon)));
    if (!first.col) return qv::fail(std::string("Range must specify a starting column"));
    spec.start_col = *first.col;
    spec.start_row = first.row.value_or(0);
    if (colon != std::string_view::npos) {
        const CellReference second = QV_TRY(parse_cell_reference(t.substr(colon + 1)));
        if (!second.col) return qv::fail(std::string("Range end must include a column reference"));
        spec.end_col = second.col;
        spec.end_row = second.row;
    }
    return spec;
}

qv::Result<RangeSpec, std::string> parse_range_numbers(std::span<const double> xs, bool one_based) {
    if (xs.size() != 2 && xs.size() != 4)
        return qv::fail(std::string("numeric Range must contain exactly 2 or 4 elements"));
    uint64_t v[4] = {};
    for (size_t i = 0; i < xs.size(); ++i) {
        const double x = xs[i];
        if (!std::isfinite(x)) return qv::fail(std::string("Range indices must be finite"));
        if (one_based ? x < 1 : x < 0)
            return qv::fail(std::string(one_based ? "Range indices must be >= 1" : "Range indices must be non-negative"));
        const double r = std::round(x);
        if (std::fabs(r - x) > kRangeTolerance) return qv::fail(std::string("Range indices must be integers"));
        // Casting a value of 2^64 or more is undefined, so it saturates instead.
        v[i] = r >= 18446744073709551615.0 ? UINT64_MAX : static_cast<uint64_t>(r);
        // Cannot wrap: x was at least 1, so its rounded value is too.
        if (one_based) v[i] -= 1;
    }
    RangeSpec spec{v[0], v[1], std::nullopt, std::nullopt};
    if (xs.size() == 4) {
        // One-based [2 3 5 4] ends at row 4 and column 3 after the shift.
        spec.end_row = v[2];
        spec.end_col = v[3];
    }
    return spec;
}

// ---- Grid

void Grid::new_column(double v) {
    // Called for a value beyond the known columns: the finished rows get the fill value first, so
    // the new column lines up with the others.
    std::vector<double>& c = cols_.emplace_back();
    c.reserve(std::max<size_t>(expected_rows_, rows_ + 1));
    c.insert(c.end(), rows_, fill_);
    c.push_back(v);
}

void Grid::end_row() {
    // Pads the columns this row did not reach. Afterwards the columns are equally long again,
    // which crop relies on when it copies the same row span from each.
    for (size_t j = k_; j < cols_.size(); ++j) cols_[j].push_back(fill_);
    k_ = 0;
    ++rows_;
}

Matrix Grid::crop(uint64_t first_row, std::optional<uint64_t> last_row, uint64_t first_col,
                  std::optional<uint64_t> last_col) && {
    const uint64_t R = rows(), C = cols();
    // Also covers a grid without rows, so R - 1 and C - 1 below cannot wrap.
    if (C == 0 || first_row >= R || first_col >= C) return {};
    const uint64_t r1 = last_row ? std::min(*last_row, R - 1) : R - 1;
    const uint64_t c1 = last_col ? std::min(*last_col, C - 1) : C - 1;
    if (r1 < first_row || c1 < first_col) return {};
    Matrix m;
    m.rows = r1 - first_row + 1;
    m.cols = c1 - first_col + 1;
    // A single column taken whole is moved instead of copied; leading rows rule this out, as they
    // are not stored in the column.
    if (leading_ == 0 && first_row == 0 && r1 + 1 == R && m.cols == 1) {
        m.data = std::move(cols_[first_col]);
        return m;
    }
    m.data.reserve(m.rows * m.cols);
    // The first leading_ rows exist only as a count, so row r sits at index r - leading_ in a
    // column.
    const uint64_t stored_from = std::max(first_row, leading_);
    for (uint64_t c = first_col; c <= c1; ++c) {
        // With leading_ = 2 and rows 1 to 4 wanted, this adds one fill value and the copy below
        // takes stored elements 0 to 2, four in all.
        if (first_row < leading_) m.data.insert(m.data.end(), std::min(leading_, r1 + 1) - first_row, fill_);
        if (stored_from <= r1) {
            const double* col = cols_[c].data();
            m.data.insert(m.data.end(), col + (stored_from - leading_), col + (r1 + 1 - leading_));
        }
        // Frees each column once copied, so the grid and the matrix are not both held in full.
        std::vector<double>().swap(cols_[c]);
    }
    return m;
}

}  // namespace marvex_runtime::builtins::io::tabular
