/*
 * Joins column-major arrays of one element type along a single dimension by copying contiguous
 * runs. concat_nd first pads the parts' extents into one flat table, and the checks, the result
 * shape and the copy all read from that table. Validation comes before allocation, because the
 * copy loop itself does no bounds checks. Parts that count as skippable empties are left out
 * through a list of kept indices, so the input spans are never reordered or changed.
 */
#include "marvex/marvex-runtime/builtins/array/shape/concat.hpp"

#include "marvex/marvex-runtime/builtins/array/shape/concat_internal.hpp"

#include <algorithm>
#include <cmath>
#include <type_traits>

#include "marvex/marvex-builtins/buffer.hpp"

namespace marvex_runtime::builtins::array::shape {

using marvex_builtins::CellArray;
using marvex_builtins::CharArray;
using marvex_builtins::ComplexTensor;
using marvex_builtins::GpuTensorHandle;
using marvex_builtins::IntValue;
using marvex_builtins::LogicalArray;
using marvex_builtins::StringArray;
using marvex_builtins::Tensor;

namespace {

// Past this many dimensions the padded extent lists are refused rather than allocated.
constexpr uint64_t kMaxRank = 4096;

std::string text_of(uint64_t x) {
    return std::to_string(x);
}

// The extents of the inputs padded to the output rank.
struct Padded {
    // `of` returns a view into this vector, so it must be sized before any view is taken and not
    // resized while one is in use.
    std::vector<uint64_t> extents;  // parts x rank, row by part
    size_t rank = 0;
    std::span<const uint64_t> of(size_t k) const { return {extents.data() + k * rank, rank}; }
};

}  // namespace

// "cat: dimension {j} mismatch between input 1 (size {a}) and input {k} (size {b})".
std::string mismatch(uint64_t j, uint64_t a, uint64_t k, uint64_t b) {
    return "cat: dimension " + text_of(j) + " mismatch between input 1 (size " + text_of(a) + ") and input " +
           text_of(k) + " (size " + text_of(b) + ")";
}

RuntimeError cat_error(std::string message) {
    return marvex_builtins::build_runtime_error(std::move(message), "cat");
}

// A 0-by-3 part is not skippable, because its extent of 3 still has to agree with the others;
// 0-by-0 and 1-by-0 parts are.
bool is_skippable_empty_shape(std::span<const uint64_t> padded) {
    bool zero = false;
    for (uint64_t e : padded) {
        if (e > 1) return false;
        zero |= e == 0;
    }
    return zero;
}

template <class T>
qv::Result<Concatenated<T>, RuntimeError> concat_nd(uint64_t dim, std::span<const ConcatPart<T>> parts) {
    if (parts.empty()) return qv::fail(cat_error("cat: no inputs to concatenate"));
    // Refused before the rank is derived from `dim`, so a huge dimension can neither overflow the
    // + 1 nor size the table.
    if (dim >= kMaxRank) {
        return qv::fail(cat_error("cat: dimension " + text_of(dim + 1) +
                                  " exceeds the supported number of dimensions (" + text_of(kMaxRank) + ")"));
    }
    Padded p;
    p.rank = static_cast<size_t>(dim) + 1;
    for (const ConcatPart<T>& part : parts) p.rank = std::max(p.rank, part.shape.size());
    // Filling with 1 does the padding: a [2, 3] part at rank 3 reads as [2, 3, 1] once its own
    // extents are copied over.
    p.extents.assign(parts.size() * p.rank, 1);
    for (size_t k = 0; k < parts.size(); ++k) {
        std::copy(parts[k].shape.begin(), parts[k].shape.end(), p.extents.begin() + k * p.rank);
        const auto n = marvex_builtins::checked_element_count(p.of(k));
        if (!n) return qv::fail(cat_error("cat: input " + text_of(k + 1) + " exceeds maximum size"));
        // The copy below takes its run lengths from the extents, so this match is what keeps it
        // inside each part's data.
        if (*n != parts[k].data.size()) {
            return qv::fail(cat_error("cat: input " + text_of(k + 1) + " has " + text_of(parts[k].data.size()) +
                                      " elements but the shape multiplies to " + text_of(*n)));
        }
    }

    std::vector<size_t> kept;
    kept.reserve(parts.size());
    for (size_t k = 0; k < parts.size(); ++k) {
        if (!is_skippable_empty_shape(p.of(k))) kept.push_back(k);
    }
    // When every part is a skippable empty, all are kept so that the result still gets a shape:
    // two 1-by-0 parts joined along dimension 0 give 2-by-0.
    if (kept.empty()) {
        for (size_t k = 0; k < parts.size(); ++k) kept.push_back(k);
    }

    const auto first = p.of(kept[0]);
    for (size_t j = 0; j < p.rank; ++j) {
        if (j == dim) continue;
        for (size_t i = 1; i < kept.size(); ++i) {
            const uint64_t b = p.of(kept[i])[j];
            if (b != first[j]) {
                return qv::fail(cat_error(mismatch(j + 1, first[j], i + 1, b)));
            }
        }
    }

    Concatenated<T> out;
    out.shape.assign(first.begin(), first.end());
    uint64_t along = 0;
    for (size_t k : kept) {
        if (__builtin_add_overflow(along, p.of(k)[dim], &along)) {
            return qv::fail(cat_error("cat: concatenated dimension exceeds maximum size"));
        }
    }
    out.shape[dim] = along;
    const auto count = marvex_builtins::checked_element_count(out.shape);
    if (!count) return qv::fail(cat_error("cat: resulting array exceeds maximum size"));

    if (*count > 0) {
        // The storage starts uninitialized, so the loop must write every element. It does, because
        // the blocks of one slab add up to inner * along, and there are `outer` slabs.
        out.data = marvex_builtins::CowVec<T>::uninit(*count);
        T* dst = out.data.mut_data();
        // `inner` counts the elements below the joined dimension and `outer` the slabs above it.
        // Joining 1-by-2 and 2-by-2 along dimension 0 gives inner 1 and outer 2: each output
        // column takes one element from the first part, then two from the second.
        uint64_t inner = 1, outer = 1;
        for (size_t j = 0; j < dim; ++j) inner *= out.shape[j];
        for (size_t j = dim + 1; j < p.rank; ++j) outer *= out.shape[j];
        for (uint64_t o = 0; o < outer; ++o) {
            for (size_t k : kept) {
                const uint64_t block = inner * p.of(k)[dim];
                const T* src = parts[k].data.data() + o * block;
                dst = std::copy_n(src, block, dst);
            }
        }
    }

    // The joined dimension stays visible even when its extent is 1, and a matrix never falls below
    // two extents. With dim 0, [4, 2, 1, 1] is trimmed to [4, 2].
    const size_t keep = std::max<size_t>(2, static_cast<size_t>(dim) + 1);
    while (out.shape.size() > keep && out.shape.back() == 1) out.shape.pop_back();
    return out;
}

template qv::Result<Concatenated<double>, RuntimeError> concat_nd(uint64_t, std::span<const ConcatPart<double>>);
template qv::Result<Concatenated<uint8_t>, RuntimeError> concat_nd(uint64_t, std::span<const ConcatPart<uint8_t>>);
template qv::Result<Concatenated<std::complex<double>>, RuntimeError> concat_nd(
    uint64_t, std::span<const ConcatPart<std::complex<double>>>);
template qv::Result<Concatenated<std::string>, RuntimeError> concat_nd(uint64_t,
                                                                       std::span<const ConcatPart<std::string>>);

}  // namespace marvex_runtime::builtins::array::shape
