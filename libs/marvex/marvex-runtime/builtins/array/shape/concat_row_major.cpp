// cat's row-major kinds: char matrices (and code points) and cell arrays along dimension 1 or 2.
#include <cmath>

#include "marvex/marvex-runtime/builtins/array/shape/concat.hpp"
#include "marvex/marvex-runtime/builtins/array/shape/concat_internal.hpp"

namespace marvex_runtime::builtins::array::shape {

using marvex_builtins::CellArray;
using marvex_builtins::CharArray;
using marvex_builtins::ComplexTensor;
using marvex_builtins::GpuTensorHandle;
using marvex_builtins::IntValue;
using marvex_builtins::LogicalArray;
using marvex_builtins::StringArray;
using marvex_builtins::Tensor;

// Joins arrays stored row by row, which concat_nd's column-major blocks do not fit. cat_char and
// cat_cell follow one path: refuse a zero-based dimension above 1, turn the inputs into records,
// check that they agree, compute the joined extent, then copy the elements across. The check has
// to come before the copy, because join_row_major walks every record with the row count of the
// first. Numbers reach cat_char as 1-by-1 char arrays made from their code points.
qv::Result<CharArray, RuntimeError> char_from_code_point(double x) {
    if (!std::isfinite(x) || std::trunc(x) != x) return qv::fail(cat_error("cat: expected integer code point"));
    if (x < 0 || x > 4294967295.0) return qv::fail(cat_error("cat: code point out of range"));
    // The range test above must stay ahead of this cast: converting a double that does not fit
    // uint32_t is undefined.
    const auto code = static_cast<uint32_t>(x);
    // Surrogates and values past 0x10FFFF fit 32 bits but are no characters: 55296 is 0xD800 and
    // fails here, while 4294967296 already failed above as out of range.
    if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return qv::fail(cat_error("cat: invalid code point"));
    return built(marvex_builtins::make_char_array({static_cast<char32_t>(code)}, 1, 1));
}

namespace {

// Scalars become one character each, so true gives U+0001 and 66 gives "B"; a numeric array, even
// one of code points, is refused.
qv::Result<CharArray, RuntimeError> char_record(Value v) {
    switch (v.kind()) {
        case Value::Kind::CharArray: return std::move(v.as<CharArray>());
        case Value::Kind::Int: return char_from_code_point(static_cast<double>(v.as<IntValue>().to_i64()));
        case Value::Kind::Num: return char_from_code_point(v.as<double>());
        case Value::Kind::Bool: return char_from_code_point(v.as<bool>() ? 1.0 : 0.0);
        default: return qv::fail(cat_error("cat: expected char arrays or scalar code points, got " + v.fmt_debug()));
    }
}

// The row and column counts of the row-major inputs agree along the dimension that is not joined.
template <class Record>
qv::Result<void, RuntimeError> check_row_major(uint64_t dim, const std::vector<Record>& records) {
    // Nothing is skipped for being empty: a 0-by-0 char array beside a 1-by-3 one fails along
    // dimension 2 with sizes 0 and 1.
    for (size_t k = 1; k < records.size(); ++k) {
        const uint64_t a = dim == 1 ? records[0].rows : records[0].cols;
        const uint64_t b = dim == 1 ? records[k].rows : records[k].cols;
        if (a != b) {
            // Inputs are numbered from 1 in the message, hence k + 1.
            return qv::fail(cat_error(mismatch(dim == 1 ? 1 : 2, a, k + 1, b)));
        }
    }
    return qv::Ok{};
}

// Row-major joined elements: along dimension 2 each output row is the inputs' rows in turn,
// along dimension 1 the inputs follow one another.
template <class Record, class T, class Copy>
std::vector<T> join_row_major(uint64_t dim, const std::vector<Record>& records, uint64_t rows, uint64_t cols,
                              Copy copy) {
    std::vector<T> out;
    // With no elements to copy, the loops and their pointer arithmetic are left out; the caller
    // still passes on rows and cols.
    if (rows == 0 || cols == 0) return out;
    out.reserve(rows * cols);
    if (dim == 0) {
        for (const Record& r : records) copy(out, r.data.data(), r.data.size());
        return out;
    }
    // Two 2-by-1 inputs "ac" and "bd" give a, b for row 0 and c, d for row 1, so "abcd" as 2-by-2.
    for (uint64_t row = 0; row < rows; ++row) {
        for (const Record& r : records) copy(out, r.data.data() + row * r.cols, r.cols);
    }
    return out;
}

// Sums the extents along the joined dimension and takes the other from the first record, which is
// right only once check_row_major has passed.
template <class Record>
std::pair<uint64_t, uint64_t> joined_extent(uint64_t dim, const std::vector<Record>& records) {
    uint64_t rows = records.empty() ? 0 : records[0].rows, cols = records.empty() ? 0 : records[0].cols;
    if (dim == 0) {
        rows = 0;
        for (const Record& r : records) rows += r.rows;
    } else {
        cols = 0;
        for (const Record& r : records) cols += r.cols;
    }
    return {rows, cols};
}

}  // namespace

BuiltinResult cat_char(uint64_t dim, std::vector<Value> inputs) {
    if (dim > 1) return qv::fail(cat_error("cat: char arrays only support dimensions 1 or 2"));
    std::vector<CharArray> records;
    records.reserve(inputs.size());
    for (Value& v : inputs) records.push_back(QV_TRY(char_record(std::move(v))));
    QV_CHECK(check_row_major(dim, records));
    const auto [rows, cols] = joined_extent(dim, records);
    auto data = join_row_major<CharArray, char32_t>(
        dim, records, rows, cols,
        [](std::vector<char32_t>& out, const char32_t* src, uint64_t n) { out.insert(out.end(), src, src + n); });
    return Value(QV_TRY(built(marvex_builtins::make_char_array(std::move(data), rows, cols))));
}

BuiltinResult cat_cell(uint64_t dim, std::vector<Value> inputs) {
    if (dim > 1) return qv::fail(cat_error("cat: cell arrays only support concatenation along dimensions 1 or 2"));
    std::vector<CellArray> records;
    records.reserve(inputs.size());
    // Expects cells only: other kinds are not converted or reported here.
    for (Value& v : inputs) records.push_back(v.take<CellArray>());
    QV_CHECK(check_row_major(dim, records));
    const auto [rows, cols] = joined_extent(dim, records);
    auto values = join_row_major<CellArray, Value>(
        dim, records, rows, cols, [](std::vector<Value>& out, const marvex_builtins::GcPtr* src, uint64_t n) {
            // Each element is cloned so that the result shares none with the inputs; a null handle
            // becomes an empty matrix.
            for (uint64_t i = 0; i < n; ++i)
                out.push_back(src[i] ? src[i]->clone() : marvex_builtins::empty_matrix_value());
        });
    return Value(QV_TRY(built(marvex_builtins::make_cell_array_handles_2d(std::move(values), rows, cols))));
}

}  // namespace marvex_runtime::builtins::array::shape
