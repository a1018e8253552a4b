#include "marvex/marvex-runtime/builtins/common/strided_gather.hpp"

#include <algorithm>
#include <limits>

#include <unistd.h>

#include "marvex/marvex-builtins/buffer.hpp"

namespace marvex_runtime::builtins::common {

namespace {

// Edge of the square tiles of a strided transpose.
constexpr uint64_t kTile = 32;

uint64_t offset_of(const GatherDim& d, uint64_t s) {
    return d.table.empty() ? s * d.stride : d.table[s];
}

// Drops extents of 1 (their offset joins `base`), turns evenly spaced tables affine and merges
// neighbouring affine dimensions that continue each other.
std::vector<GatherDim> simplified(std::vector<GatherDim> dims, uint64_t& base) {
    std::vector<GatherDim> out;
    for (GatherDim& g : dims) {
        if (g.extent == 1) {
            base += offset_of(g, 0);
            continue;
        }
        if (!g.table.empty()) {
            const uint64_t first = g.table[0];
            const uint64_t step = g.table[1] - first;
            bool even = g.table[1] >= first;
            for (uint64_t s = 2; even && s < g.extent; ++s) even = g.table[s] == first + s * step;
            if (even) {
                base += first;
                g.stride = step;
                g.table.clear();
            }
        }
        if (!out.empty() && out.back().table.empty() && g.table.empty() &&
            g.stride == out.back().stride * out.back().extent) {
            out.back().extent *= g.extent;
            continue;
        }
        out.push_back(std::move(g));
    }
    return out;
}

// Runs of consecutive offsets in a table: (first position, length).
std::vector<std::pair<uint64_t, uint64_t>> runs_of(const std::vector<uint64_t>& table) {
    std::vector<std::pair<uint64_t, uint64_t>> runs;
    for (uint64_t s = 0; s < table.size(); ++s) {
        if (!runs.empty() && table[s] == table[s - 1] + 1) {
            ++runs.back().second;
        } else {
            runs.emplace_back(s, 1);
        }
    }
    return runs;
}

// Visits every combination of subscripts of the listed dimensions (the first fastest) with its
// input offset and its output offset.
template <class Visit>
void for_each_outer(const std::vector<GatherDim>& dims, const std::vector<uint64_t>& out_strides,
                    const std::vector<size_t>& outer, uint64_t base, Visit&& visit) {
    const size_t n = outer.size();
    std::vector<uint64_t> sub(n, 0), in_acc(n + 1, base), out_acc(n + 1, 0);
    for (size_t k = n; k-- > 0;) {
        in_acc[k] = in_acc[k + 1] + offset_of(dims[outer[k]], 0);
        out_acc[k] = out_acc[k + 1];
    }
    while (true) {
        visit(in_acc[0], out_acc[0]);
        size_t k = 0;
        while (k < n && ++sub[k] == dims[outer[k]].extent) sub[k++] = 0;
        if (k == n) return;
        in_acc[k] = in_acc[k + 1] + offset_of(dims[outer[k]], sub[k]);
        out_acc[k] = out_acc[k + 1] + sub[k] * out_strides[outer[k]];
        for (size_t j = k; j-- > 0;) {
            in_acc[j] = in_acc[j + 1] + offset_of(dims[outer[j]], 0);
            out_acc[j] = out_acc[j + 1];
        }
    }
}

}  // namespace

template <class T>
void gather_elements(const T* in, T* out, std::vector<GatherDim> dims) {
    for (const GatherDim& g : dims) {
        if (g.extent == 0) return;
    }
    uint64_t base = 0;
    const std::vector<GatherDim> d = simplified(std::move(dims), base);
    if (d.empty()) {
        out[0] = in[base];
        return;
    }
    std::vector<uint64_t> out_strides(d.size());
    uint64_t step = 1;
    for (size_t k = 0; k < d.size(); ++k) {
        out_strides[k] = step;
        step *= d[k].extent;
    }
    const GatherDim& inner = d[0];
    const uint64_t e0 = inner.extent;

    // A strided inner dimension against a contiguous outer one: square tiles keep both sides in cache.
    if (inner.table.empty() && inner.stride > 1) {
        size_t m = 0;
        for (size_t k = 1; k < d.size() && m == 0; ++k) {
            if (d[k].table.empty() && d[k].stride == 1) m = k;
        }
        if (m != 0) {
            std::vector<size_t> outer;
            for (size_t k = 1; k < d.size(); ++k) {
                if (k != m) outer.push_back(k);
            }
            const uint64_t em = d[m].extent, s0 = inner.stride, om = out_strides[m];
            for_each_outer(d, out_strides, outer, base, [&](uint64_t b, uint64_t ob) {
                for (uint64_t i0 = 0; i0 < em; i0 += kTile) {
                    const uint64_t i1 = std::min(em, i0 + kTile);
                    for (uint64_t j0 = 0; j0 < e0; j0 += kTile) {
                        const uint64_t j1 = std::min(e0, j0 + kTile);
                        for (uint64_t i = i0; i < i1; ++i) {
                            T* o = out + ob + i * om;
                            const T* src = in + b + i;
                            for (uint64_t j = j0; j < j1; ++j) o[j] = src[j * s0];
                        }
                    }
                }
            });
            return;
        }
    }

    std::vector<size_t> outer;
    for (size_t k = 1; k < d.size(); ++k) outer.push_back(k);
    if (!inner.table.empty()) {
        const auto runs = runs_of(inner.table);
        const uint64_t* t = inner.table.data();
        if (runs.size() * 4 <= e0) {
            for_each_outer(d, out_strides, outer, base, [&](uint64_t b, uint64_t ob) {
                for (const auto& [s, len] : runs) std::copy_n(in + b + t[s], len, out + ob + s);
            });
        } else {
            for_each_outer(d, out_strides, outer, base, [&](uint64_t b, uint64_t ob) {
                T* o = out + ob;
                const T* src = in + b;
                for (uint64_t j = 0; j < e0; ++j) o[j] = src[t[j]];
            });
        }
        return;
    }
    const uint64_t s0 = inner.stride;
    for_each_outer(d, out_strides, outer, base, [&](uint64_t b, uint64_t ob) {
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
}

template <class T>
marvex_builtins::CowVec<T> gather_vector(const T* in, uint64_t n, std::vector<GatherDim> dims) {
    if (n == 0) return {};
    auto out = marvex_builtins::CowVec<T>::uninit(n);
    gather_elements(in, out.mut_data(), std::move(dims));
    return out;
}

template marvex_builtins::CowVec<double> gather_vector<double>(const double*, uint64_t, std::vector<GatherDim>);
template marvex_builtins::CowVec<std::complex<double>> gather_vector<std::complex<double>>(const std::complex<double>*,
                                                                                           uint64_t,
                                                                                           std::vector<GatherDim>);
template marvex_builtins::CowVec<uint8_t> gather_vector<uint8_t>(const uint8_t*, uint64_t, std::vector<GatherDim>);
template marvex_builtins::CowVec<std::string> gather_vector<std::string>(const std::string*, uint64_t,
                                                                         std::vector<GatherDim>);

template void gather_elements<double>(const double*, double*, std::vector<GatherDim>);
template void gather_elements<std::complex<double>>(const std::complex<double>*, std::complex<double>*,
                                                    std::vector<GatherDim>);
template void gather_elements<uint8_t>(const uint8_t*, uint8_t*, std::vector<GatherDim>);
template void gather_elements<char32_t>(const char32_t*, char32_t*, std::vector<GatherDim>);
template void gather_elements<std::string>(const std::string*, std::string*, std::vector<GatherDim>);
template void gather_elements<marvex_builtins::GcPtr>(const marvex_builtins::GcPtr*, marvex_builtins::GcPtr*,
                                                      std::vector<GatherDim>);

GatherDim mapped_dim(std::span<const uint64_t> source_subscripts, uint64_t stride) {
    GatherDim d{.extent = source_subscripts.size(), .stride = 0, .table = {}};
    d.table.resize(source_subscripts.size());
    for (size_t s = 0; s < source_subscripts.size(); ++s) d.table[s] = source_subscripts[s] * stride;
    return d;
}

bool output_fits(uint64_t n, size_t element_size) {
    if (n > std::numeric_limits<size_t>::max() / std::max<size_t>(element_size, 1)) return false;
    const long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || page <= 0) return true;
    return n * element_size <= static_cast<uint64_t>(pages) * static_cast<uint64_t>(page);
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

template std::vector<char32_t> transpose_storage<char32_t>(std::span<const char32_t>, uint64_t, uint64_t);
template std::vector<marvex_builtins::GcPtr> transpose_storage<marvex_builtins::GcPtr>(
    std::span<const marvex_builtins::GcPtr>, uint64_t, uint64_t);

}  // namespace marvex_runtime::builtins::common
