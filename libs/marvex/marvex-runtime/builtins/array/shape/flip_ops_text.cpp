// The flips of logical, string and char arrays.
#include <iterator>
#include <string>
#include <vector>

#include "marvex/marvex-runtime/builtins/array/shape/flip_columns.hpp"
#include "marvex/marvex-runtime/builtins/array/shape/flip_ops.hpp"

namespace marvex_runtime::builtins::array::shape {

using marvex_builtins::CharArray;
using marvex_builtins::LogicalArray;
using marvex_builtins::StringArray;

FlipResult<LogicalArray> flip_logical_array(std::string_view name, LogicalArray t, std::span<const uint64_t> dims) {
    return flip_detail::flip_columns<LogicalArray, uint8_t>(name, std::move(t), dims,
                                                            marvex_builtins::make_logical_array);
}

// Each string is one element: whole strings change places and their characters keep their order.
FlipResult<StringArray> flip_string_array(std::string_view name, StringArray t, std::span<const uint64_t> dims) {
    return flip_detail::flip_columns<StringArray, std::string>(name, std::move(t), dims,
                                                               marvex_builtins::make_string_array);
}

// Char data is stored row by row, so the column-major template does not fit and the rows are
// walked directly. An empty array returns before the dimensions are looked at, even if a 0 is
// listed.
FlipResult<CharArray> flip_char_array(std::string_view name, CharArray c, std::span<const uint64_t> dims) {
    if (dims.empty() || c.data.empty()) return c;
    bool rows = false, cols = false;
    for (uint64_t d : dims) {
        if (d == 0) return qv::fail(flip_detail::named(name, "dimension must be >= 1"));
        // Each mention toggles its flag, so {1, 2, 1} leaves only the columns reversed. Dimensions
        // above 2 touch neither flag.
        rows ^= d == 1;
        cols ^= d == 2;
    }
    if (!rows && !cols) return c;
    std::vector<char32_t> out;
    out.reserve(c.data.size());
    for (uint64_t i = 0; i < c.rows; ++i) {
        // With 2 rows of 3 and rows reversed, output row 0 reads from offset (2 - 1 - 0) * 3 = 3.
        const char32_t* p = c.data.data() + (rows ? c.rows - 1 - i : i) * c.cols;
        if (cols) {
            // A reverse iterator reads the element before its base, so starting at p + cols yields
            // the row's last character first and stopping at p includes its first.
            out.insert(out.end(), std::make_reverse_iterator(p + c.cols), std::make_reverse_iterator(p));
        } else {
            out.insert(out.end(), p, p + c.cols);
        }
    }
    auto built = marvex_builtins::make_char_array(std::move(out), c.rows, c.cols);
    if (!built) return qv::fail(flip_detail::named(name, built.error()));
    return std::move(built).value();
}

}  // namespace marvex_runtime::builtins::array::shape
