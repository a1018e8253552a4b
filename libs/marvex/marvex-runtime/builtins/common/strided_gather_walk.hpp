// The strided gather's walk, shared by the files that instantiate it: a plan made once per call,
// independent of the element type, and the inner loops that each element type instantiates. The
// element types are spread over several files so that none of them grows large.
#pragma once

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "marvex/marvex-builtins/buffer.hpp"
#include "marvex/marvex-runtime/builtins/common/strided_gather.hpp"

namespace marvex_runtime::builtins::common {

namespace gather_walk {


// Edge of the square tiles of a strided transpose: a tile of doubles from each side is 32 KB.
constexpr uint64_t kTile = 64;

inline uint64_t offset_of(const GatherDim& d, uint64_t s) {
    return d.table.empty() ? s * d.stride : d.table[s];
}

// How the output is walked: the inner kernel that writes one stretch of the output, and the
// outer dimensions whose subscript combinations place the stretches. Everything here is
// independent of the element type, so each element type instantiates only the inner loops.
struct GatherPlan {
    enum class Kernel : uint8_t {
        Empty,    // some extent is 0: nothing to write
        Single,   // one element at `base`
        Tiles,    // strided inner dimension against the contiguous dimension `tiled`
        Runs,     // table of few long runs of consecutive offsets
        Table,    // table read element by element
        Affine,   // inner subscript times a stride
    };
    Kernel kernel = Kernel::Empty;
    std::vector<GatherDim> dims;
    std::vector<uint64_t> out_strides;
    std::vector<size_t> outer;
    uint64_t base = 0;
    uint64_t e0 = 0;  // inner extent
    uint64_t s0 = 0;  // inner stride (Tiles, Affine)
    uint64_t em = 0;  // extent of the tiled dimension (Tiles)
    uint64_t om = 0;  // output stride of the tiled dimension (Tiles)
    std::vector<std::pair<uint64_t, uint64_t>> runs;
};

// The plan of a gather over `dims`.
GatherPlan plan_gather(std::vector<GatherDim> dims);

// Every combination of subscripts of the plan's outer dimensions (the first fastest), with its
// input offset and its output offset.
class OuterWalk {
public:
    explicit OuterWalk(const GatherPlan& p);

    uint64_t in() const { return in_acc_[0]; }
    uint64_t out() const { return out_acc_[0]; }

    // Moves to the next combination; false after the last.
    bool next() {
        if (n_ == 0) return false;
        if (++sub_[0] != dim(0).extent) {
            in_acc_[0] = in_acc_[1] + offset_of(dim(0), sub_[0]);
            out_acc_[0] += p_.out_strides[p_.outer[0]];
            return true;
        }
        return carry();
    }

private:
    const GatherDim& dim(size_t k) const { return p_.dims[p_.outer[k]]; }

    // Moves past the last subscript of the first outer dimension.
    bool carry();

    const GatherPlan& p_;
    size_t n_;
    std::vector<uint64_t> sub_, in_acc_, out_acc_;
};

// Calls visit(input offset, output offset) for every combination of the outer subscripts.
template <class Visit>
void for_each_outer(const GatherPlan& p, Visit&& visit) {
    OuterWalk walk(p);
    do visit(walk.in(), walk.out());
    while (walk.next());
}

// One tile: nj input runs of ni contiguous elements, s0 apart, each written down an output column
// (om apart). Out of line, so that its few pointers stay in registers.
template <class T>
[[gnu::noinline]] void copy_tile(const T* src, uint64_t s0, T* dst, uint64_t om, uint64_t ni, uint64_t nj) {
    for (uint64_t j = 0; j < nj; ++j) {
        const T* s = src + j * s0;
        T* d = dst + j;
        for (uint64_t i = 0; i < ni; ++i) d[i * om] = s[i];
    }
}

template <class T>
void run_plan(const GatherPlan& p, const T* in, T* out) {
    using Kernel = GatherPlan::Kernel;
    const uint64_t e0 = p.e0, s0 = p.s0;
    switch (p.kernel) {
        case Kernel::Empty: return;
        case Kernel::Single: out[0] = in[p.base]; return;
        case Kernel::Tiles: {
            const uint64_t em = p.em, om = p.om;
            for_each_outer(p, [&](uint64_t b, uint64_t ob) {
                for (uint64_t i0 = 0; i0 < em; i0 += kTile) {
                    const uint64_t ni = std::min(em - i0, kTile);
                    for (uint64_t j0 = 0; j0 < e0; j0 += kTile)
                        copy_tile(in + b + i0 + j0 * s0, s0, out + ob + i0 * om + j0, om, ni, std::min(e0 - j0, kTile));
                }
            });
            return;
        }
        case Kernel::Runs: {
            const uint64_t* t = p.dims[0].table.data();
            for_each_outer(p, [&](uint64_t b, uint64_t ob) {
                for (const auto& [s, len] : p.runs) std::copy_n(in + b + t[s], len, out + ob + s);
            });
            return;
        }
        case Kernel::Table: {
            const uint64_t* t = p.dims[0].table.data();
            for_each_outer(p, [&](uint64_t b, uint64_t ob) {
                T* o = out + ob;
                const T* src = in + b;
                for (uint64_t j = 0; j < e0; ++j) o[j] = src[t[j]];
            });
            return;
        }
        case Kernel::Affine:
            for_each_outer(p, [&](uint64_t b, uint64_t ob) {
                if (s0 == 1) {
                    std::copy_n(in + b, e0, out + ob);
                } else if (s0 == 0) {
                    std::fill_n(out + ob, e0, in[b]);
                } else {
                    T* o = out + ob;
                    const T* src = in + b;
                    for (uint64_t j = 0; j < e0; ++j) o[j] = src[j * s0];
                }
            });
            return;
    }
}

}  // namespace gather_walk

template <class T>
void gather_elements(const T* in, T* out, std::vector<GatherDim> dims) {
    gather_walk::run_plan(gather_walk::plan_gather(std::move(dims)), in, out);
}

template <class T>
marvex_builtins::CowVec<T> gather_vector(const T* in, uint64_t n, std::vector<GatherDim> dims) {
    if (n == 0) return {};
    auto out = marvex_builtins::CowVec<T>::uninit(n);
    gather_elements(in, out.mut_data(), std::move(dims));
    return out;
}

template <class T>
std::vector<T> transpose_storage(std::span<const T> data, uint64_t outer, uint64_t inner) {
    std::vector<T> out = marvex_builtins::sized_buffer<T>(data.size());
    if (data.empty()) return out;
    // Output (o fastest, then i): o walks the input with stride `inner`, i with stride 1.
    gather_elements(data.data(), out.data(),
                    {GatherDim{.extent = outer, .stride = inner, .table = {}},
                     GatherDim{.extent = inner, .stride = 1, .table = {}}});
    return out;
}

}  // namespace marvex_runtime::builtins::common
