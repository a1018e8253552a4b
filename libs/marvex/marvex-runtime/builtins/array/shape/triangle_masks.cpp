// The triangle masks of tril and triu: the cleared part of every page zeroed, in place or in a copy.
#include <algorithm>
#include <complex>

#include "marvex/marvex-builtins/buffer.hpp"
#include "marvex/marvex-runtime/builtins/array/shape/triangle.hpp"

namespace marvex_runtime::builtins::array::shape {

namespace {
// The rows [begin, end) of column j that the triangle clears.
std::pair<uint64_t, uint64_t> cleared_rows(uint64_t j, uint64_t rows, int64_t k, bool lower) {
    // Rows i with i < j - k leave the lower triangle; rows i > j - k leave the upper one.
    const __int128 edge = static_cast<__int128>(j) - k;
    if (lower) return {0, edge <= 0 ? 0 : static_cast<uint64_t>(std::min<__int128>(edge, rows))};
    return {edge + 1 <= 0 ? 0 : static_cast<uint64_t>(std::min<__int128>(edge + 1, rows)), rows};
}
}  // namespace

template <class T>
std::vector<T> masked_copy(std::span<const T> data, uint64_t rows, uint64_t cols, uint64_t pages, int64_t k,
                           bool lower) {
    std::vector<T> out;
    out.reserve(data.size());
    marvex_builtins::advise_huge_pages(out.data(), data.size() * sizeof(T));
    for (uint64_t p = 0; p < pages; ++p) {
        for (uint64_t j = 0; j < cols; ++j) {
            const T* col = data.data() + (p * cols + j) * rows;
            const auto [begin, end] = cleared_rows(j, rows, k, lower);
            out.insert(out.end(), col, col + begin);
            out.resize(out.size() + (end - begin));
            out.insert(out.end(), col + end, col + rows);
        }
    }
    return out;
}

template std::vector<double> masked_copy(std::span<const double>, uint64_t, uint64_t, uint64_t, int64_t, bool);
template std::vector<std::complex<double>> masked_copy(std::span<const std::complex<double>>, uint64_t, uint64_t,
                                                       uint64_t, int64_t, bool);
template std::vector<uint8_t> masked_copy(std::span<const uint8_t>, uint64_t, uint64_t, uint64_t, int64_t, bool);

template <class T>
void mask_pages(std::span<T> data, uint64_t rows, uint64_t cols, uint64_t pages, int64_t k, bool lower) {
    const T zero{};
    for (uint64_t p = 0; p < pages; ++p) {
        T* page = data.data() + p * rows * cols;
        for (uint64_t j = 0; j < cols; ++j) {
            const auto [begin, end] = cleared_rows(j, rows, k, lower);
            T* col = page + j * rows;
            std::fill(col + begin, col + end, zero);
        }
    }
}

template void mask_pages(std::span<double>, uint64_t, uint64_t, uint64_t, int64_t, bool);
template void mask_pages(std::span<std::complex<double>>, uint64_t, uint64_t, uint64_t, int64_t, bool);
template void mask_pages(std::span<uint8_t>, uint64_t, uint64_t, uint64_t, int64_t, bool);

}  // namespace marvex_runtime::builtins::array::shape
