/*
 * Turns a list of output dimensions into a copy plan and steps through the plan's outer
 * dimensions. plan_gather first shrinks the list, then picks a kernel from the shape of the
 * innermost dimension and lists the dimensions left for the outer loop. OuterWalk moves over
 * those, keeping running input and output positions so that a step does not recompute the whole
 * sum. mapped_dim builds table dimensions for callers, and output_fits tells whether a result of a
 * given size may be requested.
 */
#include "marvex/marvex-runtime/builtins/common/strided_gather.hpp"

#include <limits>

#include <unistd.h>

#include "marvex/marvex-runtime/builtins/common/strided_gather_walk.hpp"

namespace marvex_runtime::builtins::common {

namespace gather_walk {

namespace {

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
            // Reading table[1] is valid because extents of 1 were handled above and plan_gather
            // returns before this call when an extent is 0.
            const uint64_t first = g.table[0];
            const uint64_t step = g.table[1] - first;
            // A descending pair would wrap the unsigned step, so such a table stays a table.
            bool even = g.table[1] >= first;
            for (uint64_t s = 2; even && s < g.extent; ++s) even = g.table[s] == first + s * step;
            if (even) {
                base += first;
                g.stride = step;
                g.table.clear();
            }
        }
        // Extent 3 with stride 1 followed by extent 4 with stride 3 continues without a gap (3 ==
        // 1 * 3) and becomes extent 12 with stride 1. Two repeating dimensions of stride 0 merge
        // by the same test.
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
        // The first pass always opens a run, so table[s - 1] is read only from s = 1 on. {5, 6, 9,
        // 10, 11} gives (0, 2) and (2, 3).
        if (!runs.empty() && table[s] == table[s - 1] + 1) {
            ++runs.back().second;
        } else {
            runs.emplace_back(s, 1);
        }
    }
    return runs;
}

}  // namespace

GatherPlan plan_gather(std::vector<GatherDim> dims) {
    GatherPlan p;
    for (const GatherDim& g : dims) {
        // An empty output keeps the default plan; this has to precede simplification, which
        // assumes nonzero extents.
        if (g.extent == 0) return p;
    }
    p.dims = simplified(std::move(dims), p.base);
    if (p.dims.empty()) {
        p.kernel = GatherPlan::Kernel::Single;
        return p;
    }
    const std::vector<GatherDim>& d = p.dims;
    // Computed after merging, so they belong to the simplified dimensions, not the caller's.
    p.out_strides.resize(d.size());
    uint64_t step = 1;
    for (size_t k = 0; k < d.size(); ++k) {
        p.out_strides[k] = step;
        step *= d[k].extent;
    }
    const GatherDim& inner = d[0];
    p.e0 = inner.extent;
    p.s0 = inner.stride;

    // A strided inner dimension against a contiguous outer one: square tiles keep both sides in cache.
    if (inner.table.empty() && inner.stride > 1) {
        // 0 can mean "none found" because dimension 0 is the inner one. Transposing a 2 by 3 input
        // gives extent 3 stride 2, then extent 2 stride 1: m = 1, em = 2, om = 3.
        size_t m = 0;
        for (size_t k = 1; k < d.size() && m == 0; ++k) {
            if (d[k].table.empty() && d[k].stride == 1) m = k;
        }
        if (m != 0) {
            for (size_t k = 1; k < d.size(); ++k) {
                if (k != m) p.outer.push_back(k);
            }
            p.kernel = GatherPlan::Kernel::Tiles;
            p.em = d[m].extent;
            p.om = p.out_strides[m];
            return p;
        }
    }
    for (size_t k = 1; k < d.size(); ++k) p.outer.push_back(k);
    if (!inner.table.empty()) {
        p.runs = runs_of(inner.table);
        // Runs must average at least four elements: 12 entries in 3 runs are copied by run, in 4
        // runs one by one through the table.
        if (p.runs.size() * 4 <= p.e0) {
            p.kernel = GatherPlan::Kernel::Runs;
        } else {
            p.runs.clear();
            p.kernel = GatherPlan::Kernel::Table;
        }
        return p;
    }
    p.kernel = GatherPlan::Kernel::Affine;
    return p;
}

// Entry k of each accumulator sums dimensions k and up, so entry 0 is the current position and the
// extra last entry holds the starting value.
OuterWalk::OuterWalk(const GatherPlan& p)
    : p_(p), n_(p.outer.size()), sub_(n_, 0), in_acc_(n_ + 1, p.base), out_acc_(n_ + 1, 0) {
    for (size_t k = n_; k-- > 0;) {
        in_acc_[k] = in_acc_[k + 1] + offset_of(dim(k), 0);
        out_acc_[k] = out_acc_[k + 1];
    }
}

// Called for the step past the end of outer dimension 0; false means the walk is finished. Needs
// at least one outer dimension. With extents (2, 3), subscripts (1, 0) move to (0, 1).
bool OuterWalk::carry() {
    sub_[0] = 0;
    size_t k = 1;
    while (k < n_ && ++sub_[k] == dim(k).extent) sub_[k++] = 0;
    if (k == n_) return false;
    in_acc_[k] = in_acc_[k + 1] + offset_of(dim(k), sub_[k]);
    out_acc_[k] = out_acc_[k + 1] + sub_[k] * p_.out_strides[p_.outer[k]];
    // Sums above k are unchanged; those below restart at subscript 0 and must be rebuilt from k
    // downwards.
    for (size_t j = k; j-- > 0;) {
        in_acc_[j] = in_acc_[j + 1] + offset_of(dim(j), 0);
        out_acc_[j] = out_acc_[j + 1];
    }
    return true;
}

}  // namespace gather_walk

// Numbers here; text and logical elements in strided_gather_text.cpp, handles in strided_gather_handles.cpp.
template void gather_elements<double>(const double*, double*, std::vector<GatherDim>);
template void gather_elements<std::complex<double>>(const std::complex<double>*, std::complex<double>*,
                                                    std::vector<GatherDim>);
template marvex_builtins::CowVec<double> gather_vector<double>(const double*, uint64_t, std::vector<GatherDim>);
template marvex_builtins::CowVec<std::complex<double>> gather_vector<std::complex<double>>(const std::complex<double>*,
                                                                                           uint64_t,
                                                                                           std::vector<GatherDim>);

GatherDim mapped_dim(std::span<const uint64_t> source_subscripts, uint64_t stride) {
    GatherDim d{.extent = source_subscripts.size(), .stride = 0, .table = {}};
    d.table.resize(source_subscripts.size());
    // Map {2, 0, 1} with stride 4 gives offsets {8, 0, 4}.
    for (size_t s = 0; s < source_subscripts.size(); ++s) d.table[s] = source_subscripts[s] * stride;
    return d;
}

bool output_fits(uint64_t n, size_t element_size) {
    // Dividing first keeps n * element_size below from overflowing.
    if (n > std::numeric_limits<size_t>::max() / std::max<size_t>(element_size, 1)) return false;
    const long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGESIZE);
    // With the memory size unknown, only the address-space limit applies.
    if (pages <= 0 || page <= 0) return true;
    return n * element_size <= static_cast<uint64_t>(pages) * static_cast<uint64_t>(page);
}

}  // namespace marvex_runtime::builtins::common
