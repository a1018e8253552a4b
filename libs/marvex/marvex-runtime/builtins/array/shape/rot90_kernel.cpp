// rot90's turns of the column-major kinds of array.
#include <algorithm>

#include "marvex/marvex-builtins/buffer.hpp"
#include "marvex/marvex-runtime/builtins/array/shape/rot90.hpp"

namespace marvex_runtime::builtins::array::shape::rot90 {

RuntimeError rot_error(Row row, std::string text) {
    return kErrors.message(std::move(text), kRows[row].identifier);
}

namespace {

// Every page turned by u quarter turns; pages of R-by-C become C-by-R for odd u. Odd turns walk
// 64-by-64 tiles so that both the strided reads and the writes stay in cache.
template <class T>
marvex_builtins::CowVec<T> rotated(std::span<const T> in, uint64_t R, uint64_t C, uint64_t pages, unsigned u) {
    auto buffer = marvex_builtins::CowVec<T>::uninit(in.size());
    T* out = buffer.mut_data();
    const uint64_t page = R * C;
    constexpr uint64_t kTile = 64;
    for (uint64_t p = 0; p < pages; ++p) {
        const T* src = in.data() + p * page;
        T* dst = out + p * page;
        if (u == 2) {
            std::reverse_copy(src, src + page, dst);
            continue;
        }
        for (uint64_t c0 = 0; c0 < C; c0 += kTile) {
            const uint64_t c1 = std::min(C, c0 + kTile);
            for (uint64_t r0 = 0; r0 < R; r0 += kTile) {
                const uint64_t r1 = std::min(R, r0 + kTile);
                for (uint64_t r = r0; r < r1; ++r) {
                    // u = 1: (r, c) goes to (C-1-c, r); u = 3: to (c, R-1-r). Output pages are C rows high.
                    if (u == 1) {
                        T* col = dst + r * C + (C - 1);
                        for (uint64_t c = c0; c < c1; ++c) *(col - c) = src[r + c * R];
                    } else {
                        T* col = dst + (R - 1 - r) * C;
                        for (uint64_t c = c0; c < c1; ++c) col[c] = src[r + c * R];
                    }
                }
            }
        }
    }
    return buffer;
}

// The normalised shape of an N-D record, its first two extents exchanged for odd turns, and its
// turned elements; turn 0 hands the record back untouched.
template <class Record, class T, class Build>
qv::Result<Record, RuntimeError> rotate_record(Record rec, unsigned u, Build build) {
    if (u == 0) return rec;
    Shape shape = rec.shape;
    if (shape.empty()) shape = {1, 1};
    if (shape.size() == 1) shape.push_back(1);
    const auto count = marvex_builtins::checked_element_count(shape);
    if (!count || *count != rec.data.size())
        return qv::fail(rot_error(kInternal, "rot90: data length does not match shape product"));
    const uint64_t R = shape[0], C = shape[1];
    uint64_t pages = 1;
    for (size_t d = 2; d < shape.size(); ++d) pages *= shape[d];
    marvex_builtins::CowVec<T> data = rotated<T>({rec.data.data(), rec.data.size()}, R, C, pages, u);
    if (u % 2) std::swap(shape[0], shape[1]);
    auto built = build(std::move(data), std::move(shape));
    if (!built) return qv::fail(rot_error(kInternal, "rot90: " + built.error()));
    return std::move(built).value();
}

}  // namespace

qv::Result<Tensor, RuntimeError> rotate_tensor(Tensor t, unsigned u) {
    return rotate_record<Tensor, double>(std::move(t), u, marvex_builtins::make_tensor);
}

qv::Result<ComplexTensor, RuntimeError> rotate_complex(ComplexTensor t, unsigned u) {
    return rotate_record<ComplexTensor, std::complex<double>>(std::move(t), u, marvex_builtins::make_complex_tensor);
}

qv::Result<LogicalArray, RuntimeError> rotate_logical(LogicalArray t, unsigned u) {
    return rotate_record<LogicalArray, uint8_t>(std::move(t), u, marvex_builtins::make_logical_array);
}

qv::Result<StringArray, RuntimeError> rotate_strings(StringArray t, unsigned u) {
    return rotate_record<StringArray, std::string>(std::move(t), u, marvex_builtins::make_string_array);
}

}  // namespace marvex_runtime::builtins::array::shape::rot90
