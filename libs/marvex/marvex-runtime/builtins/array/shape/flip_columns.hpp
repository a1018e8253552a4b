// The reordering that the flip operations of the column-major kinds share: runs of dimensions
// reversed or kept together, walked as an odometer.
#pragma once

#include <algorithm>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "marvex/marvex-builtins/buffer.hpp"
#include "marvex/marvex-runtime/builtins/array/shape/flip_ops.hpp"

namespace marvex_runtime::builtins::array::shape::flip_detail {

// "{name}: {text}", naming the builtin.
RuntimeError named(std::string_view name, std::string_view text);

// Runs of dimensions that are reversed together or kept together: adjacent extents with the same
// flag multiply into one, since reversing two neighbouring subscripts reverses their joint index.
struct Group {
    uint64_t extent;
    uint64_t stride;
    bool flipped;
};

inline std::vector<Group> groups_of(std::span<const uint64_t> shape, const std::vector<bool>& flags) {
    std::vector<Group> groups;
    uint64_t stride = 1;
    for (size_t d = 0; d < shape.size(); ++d) {
        const uint64_t e = shape[d];
        if (e == 1) continue;
        const bool f = d < flags.size() && flags[d];
        if (!groups.empty() && groups.back().flipped == f) {
            groups.back().extent *= e;
        } else {
            groups.push_back({e, stride, f});
        }
        stride *= e;
    }
    return groups;
}

// The elements in output order: the first group is one contiguous run (reversed or not); the
// others are walked as an odometer whose source offset moves by whole strides.
template <class T>
marvex_builtins::CowVec<T> reordered(std::span<const T> in, const std::vector<Group>& g) {
    auto buffer = marvex_builtins::CowVec<T>::uninit(in.size());
    T* out = buffer.mut_data();
    const uint64_t run = g[0].extent;
    const bool reverse_run = g[0].flipped;
    std::vector<uint64_t> index(g.size(), 0);
    uint64_t src = 0;
    for (size_t i = 1; i < g.size(); ++i) {
        if (g[i].flipped) src += (g[i].extent - 1) * g[i].stride;
    }
    for (uint64_t r = 0, runs = in.size() / run; r < runs; ++r) {
        const T* p = in.data() + src;
        T* q = out + r * run;
        if (!reverse_run) {
            std::copy_n(p, run, q);
        } else {
            for (uint64_t i = 0; i < run; ++i) q[i] = p[run - 1 - i];
        }
        for (size_t i = 1; i < g.size(); ++i) {
            const uint64_t step = g[i].stride;
            if (++index[i] < g[i].extent) {
                src = g[i].flipped ? src - step : src + step;
                break;
            }
            index[i] = 0;
            const uint64_t span = (g[i].extent - 1) * step;
            src = g[i].flipped ? src + span : src - span;
        }
    }
    return buffer;
}

// The shared steps of the column-major kinds. `rebuild` makes the record from the output elements
// and the input's shape; nullopt data means the array comes back as it came.
template <class Record, class T, class Build>
FlipResult<Record> flip_columns(std::string_view name, Record rec, std::span<const uint64_t> dims, Build rebuild) {
    if (dims.empty() || rec.data.empty()) return rec;
    std::vector<bool> flags(rec.shape.size(), false);
    for (uint64_t d : dims) {
        if (d == 0) return qv::fail(named(name, "dimension indices must be >= 1"));
        if (d <= flags.size()) flags[d - 1] = !flags[d - 1];
    }
    const auto count = marvex_builtins::checked_element_count(rec.shape);
    if (!count || *count != rec.data.size()) return qv::fail(named(name, "shape does not match data length"));
    const std::vector<Group> g = groups_of(rec.shape, flags);
    bool any = false;
    for (const Group& x : g) any |= x.flipped;
    marvex_builtins::CowVec<T> out = any ? reordered<T>({rec.data.data(), rec.data.size()}, g) : std::move(rec.data);
    auto built = rebuild(std::move(out), std::move(rec.shape));
    if (!built) return qv::fail(named(name, built.error()));
    return std::move(built).value();
}

}  // namespace marvex_runtime::builtins::array::shape::flip_detail
