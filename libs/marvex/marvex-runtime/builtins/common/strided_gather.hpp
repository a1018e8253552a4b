// The frame of the data-moving shape builtins (repmat, repelem, permute, circshift): every output
// element, in column-major order, is copied from one input position that is a sum of one offset
// per output dimension. The walk copies contiguous inner runs and tiles strided transposes; it
// never divides a subscript per element.
#pragma once

#include <complex>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "marvex/marvex-builtins/cow.hpp"

namespace marvex_builtins {
class GcPtr;
}

namespace marvex_runtime::builtins::common {

// One output dimension: its extent and the input offset of each subscript along it. An affine
// dimension (empty table) adds subscript * stride, stride 0 repeating the same input; a table
// gives one offset per subscript.
struct GatherDim {
    uint64_t extent = 1;
    uint64_t stride = 0;
    std::vector<uint64_t> table;
};

// out[i] = in[sum over k of offset_k(subscript_k of i)], for every column-major output position i.
// `out` holds the product of the extents.
template <class T>
void gather_elements(const T* in, T* out, std::vector<GatherDim> dims);

extern template void gather_elements<double>(const double*, double*, std::vector<GatherDim>);
extern template void gather_elements<std::complex<double>>(const std::complex<double>*, std::complex<double>*,
                                                           std::vector<GatherDim>);
extern template void gather_elements<uint8_t>(const uint8_t*, uint8_t*, std::vector<GatherDim>);
extern template void gather_elements<char32_t>(const char32_t*, char32_t*, std::vector<GatherDim>);
extern template void gather_elements<std::string>(const std::string*, std::string*, std::vector<GatherDim>);
extern template void gather_elements<marvex_builtins::GcPtr>(const marvex_builtins::GcPtr*, marvex_builtins::GcPtr*,
                                                             std::vector<GatherDim>);

// The n gathered elements as a new buffer, each element written once.
template <class T>
marvex_builtins::CowVec<T> gather_vector(const T* in, uint64_t n, std::vector<GatherDim> dims);

extern template marvex_builtins::CowVec<double> gather_vector<double>(const double*, uint64_t, std::vector<GatherDim>);
extern template marvex_builtins::CowVec<std::complex<double>> gather_vector<std::complex<double>>(
    const std::complex<double>*, uint64_t, std::vector<GatherDim>);
extern template marvex_builtins::CowVec<uint8_t> gather_vector<uint8_t>(const uint8_t*, uint64_t,
                                                                         std::vector<GatherDim>);
extern template marvex_builtins::CowVec<std::string> gather_vector<std::string>(const std::string*, uint64_t,
                                                                                std::vector<GatherDim>);

// A dimension whose subscript s reads input subscript map[s] of a dimension with that stride.
GatherDim mapped_dim(std::span<const uint64_t> source_subscripts, uint64_t stride);

// Whether n elements of `element_size` bytes may be asked for: the count fits the address space
// and the machine's memory.
bool output_fits(uint64_t n, size_t element_size);

// Storage of `outer` runs of `inner` elements re-stored run-interleaved: element (o, i) moves from
// o * inner + i to i * outer + o. A rows x cols row-major array becomes column-major with
// (rows, cols), and back with (cols, rows).
template <class T>
std::vector<T> transpose_storage(std::span<const T> data, uint64_t outer, uint64_t inner);

}  // namespace marvex_runtime::builtins::common
