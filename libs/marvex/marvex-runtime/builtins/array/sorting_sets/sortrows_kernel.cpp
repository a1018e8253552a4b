// sortrows' row sorts: the stable order of the rows under the listed columns, then the rows moved.
#include <algorithm>
#include <numeric>

#include "marvex/marvex-runtime/builtins/array/sorting_sets/sortrows.hpp"

namespace marvex_runtime::builtins::array::sorting_sets::sortrows {

// Indexes kRows directly with the enumerator, so the row must be one of Row's values.
RuntimeError raised(std::string text, Row row) {
    return kErrors.message(std::move(text), kRows[row].identifier);
}

namespace {

// The stable order of the rows 0..r-1 under the listed columns; absent for the identity case.
template <class At, class Cmp>
std::optional<std::vector<uint64_t>> row_order(uint64_t r, uint64_t c, const SortRowsOptions& o, At at, Cmp cmp) {
    // With at most one row, no columns or no keys, the order cannot change. The absent result
    // tells the callers to skip the move and hand back the input as it is.
    if (r <= 1 || c == 0 || o.columns.empty()) return std::nullopt;
    std::vector<uint64_t> perm(r);
    // Starting from 0, 1, 2 and so on matters because the stable sort then leaves tied rows in
    // input order.
    std::iota(perm.begin(), perm.end(), uint64_t{0});
    // Only row numbers are sorted; the data stays in place until the order is final. For [3 1; 1
    // 2; 3 0] under [1 -2], rows 0 and 2 tie on 3, then 1 precedes 0 in the descending second
    // column, giving 1, 0, 2.
    std::stable_sort(perm.begin(), perm.end(), [&](uint64_t p, uint64_t q) {
        for (const SortRowsColumn& e : o.columns) {
            // The direction goes into the comparison instead of flipping its outcome here, so that
            // the placement of missing values can be decided apart from the direction.
            const Outcome out = cmp(at(p, e.index), at(q, e.index), e.descending);
            // The first column that differs decides; later keys are read only on a tie.
            if (out != Outcome::Equal) return out == Outcome::Less;
        }
        // Rows equal in every key must yield false both ways round, as stable_sort needs a strict
        // ordering.
        return false;
    });
    return perm;
}

// Turns the order into a column of one-based positions held as doubles; an absent order gives 1 to
// r. The order 1, 0, 2 becomes [2; 1; 3], and zero rows give a 0 by 1 column.
Tensor row_indices(const std::optional<std::vector<uint64_t>>& perm, uint64_t r) {
    std::vector<double> out(r);
    for (uint64_t i = 0; i < r; ++i) out[i] = static_cast<double>((perm ? (*perm)[i] : i) + 1);
    return *make_tensor(std::move(out), {r, 1});
}

// Real and complex matrices, column-major: compared with the placement of missing values.
template <class T, class Array>
qv::Result<Pair, RuntimeError> sort_matrix_rows(Array a, uint64_t r, uint64_t c, const SortRowsOptions& o, auto build,
                                                auto scalar) {
    const auto data = a.data.vec();
    const auto perm = row_order(
        r, c, o, [&](uint64_t i, uint64_t j) -> const T& { return data[i + r * j]; },
        [&](const T& x, const T& y, bool desc) { return ordering::compare_placed(x, y, o.method, desc, o.placement); });
    Tensor idx = row_indices(perm, r);
    // The move is skipped for the identity order, so the input array itself becomes the result.
    if (perm && !data.empty()) {
        std::vector<T> out(data.size());
        for (uint64_t j = 0; j < c; ++j) {
            // Each output row i gathers from input row perm[i], the same direction in which the
            // positions are reported. Row i of column j lies at i + r * j.
            for (uint64_t i = 0; i < r; ++i) out[i + r * j] = data[(*perm)[i] + r * j];
        }
        // Permuting rows leaves the dimensions alone, so the input's shape is reused.
        auto b = build(std::move(out), a.shape);
        if (!b) return qv::fail(raised("sortrows: " + b.error(), kInternal));
        a = std::move(b).value();
    }
    // A single element leaves as a scalar value, while its position stays a 1 by 1 tensor.
    if (a.data.size() == 1) return Pair{scalar(a.data[0]), std::move(idx)};
    return Pair{Value(std::move(a)), std::move(idx)};
}

}  // namespace

// A shape without dimensions counts as 1 by 1 and a single dimension as a column. Only the first
// two dimensions are read, so the caller must have ruled out higher ranks.
qv::Result<Pair, RuntimeError> sort_real_rows(Tensor a, const SortRowsOptions& o) {
    const uint64_t r = a.shape.empty() ? 1 : a.shape[0];
    const uint64_t c = a.shape.size() >= 2 ? a.shape[1] : 1;
    return sort_matrix_rows<double>(
        std::move(a), r, c, o, [](std::vector<double> d, Shape s) { return make_tensor(std::move(d), std::move(s)); },
        [](double x) { return Value(x); });
}

qv::Result<Pair, RuntimeError> sort_complex_rows(ComplexTensor a, const SortRowsOptions& o) {
    const uint64_t r = a.rows, c = a.cols;
    return sort_matrix_rows<ordering::Complex>(
        std::move(a), r, c, o,
        [](std::vector<ordering::Complex> d, Shape s) {
            return marvex_builtins::make_complex_tensor(std::move(d), std::move(s));
        },
        [](const ordering::Complex& z) { return Value(z); });
}

qv::Result<Pair, RuntimeError> sort_char_rows(CharArray a, const SortRowsOptions& o) {
    const uint64_t r = a.rows, c = a.cols;
    const auto data = a.data.vec();
    // Characters lie row by row, at i * c + j, unlike the numeric matrices.
    const auto perm = row_order(
        r, c, o, [&](uint64_t i, uint64_t j) { return data[i * c + j]; },
        [](char32_t x, char32_t y, bool desc) {
            return ordering::directed(x < y ? Outcome::Less : x > y ? Outcome::Greater : Outcome::Equal, desc);
        });
    Tensor idx = row_indices(perm, r);
    // Without a new order the char array is returned whole; even one character stays a char array
    // and is not turned into a scalar.
    if (!perm || data.empty()) return Pair{Value(std::move(a)), std::move(idx)};
    std::vector<char32_t> out(data.size());
    // A row is contiguous here, so it moves as one block of c characters. For ['ba'; 'ab'; 'aa']
    // the order is 2, 1, 0 and the first output row is copied from offset 4.
    for (uint64_t i = 0; i < r; ++i) std::copy_n(data.begin() + (*perm)[i] * c, c, out.begin() + i * c);
    auto b = marvex_builtins::make_char_array(std::move(out), r, c);
    if (!b) return qv::fail(raised("sortrows: " + b.error(), kInternal));
    return Pair{Value(std::move(b).value()), std::move(idx)};
}

}  // namespace marvex_runtime::builtins::array::sorting_sets::sortrows
