// The slice sort that sort's real and complex paths share: each slice copied into one buffer of
// entries, sorted stably by sort_buffer, and written back with the positions.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "marvex/marvex-runtime/builtins/array/sorting_sets/sort_evaluation.hpp"

namespace marvex_runtime::builtins::array::sorting_sets::slice_sort {

// One slice buffer of (position, element) entries serves every slice; a stable sort under the
// chosen rule. Real data under the real order splits off the missing elements first (they keep
// their input order, last ascending and first descending) and sorts the rest by value.
template <class T>
struct Entry {
    T value;
    uint64_t pos;
};

void sort_buffer(std::vector<Entry<double>>& buf, const SortOptions& o, std::vector<Entry<double>>& scratch);
void sort_buffer(std::vector<Entry<ordering::Complex>>& buf, const SortOptions& o,
                 std::vector<Entry<ordering::Complex>>& scratch);

template <class T>
void sort_slices(std::vector<T>& data, std::vector<double>& positions, const SliceLayout& l, const SortOptions& o) {
    std::vector<Entry<T>> buf(l.n), scratch;
    for (uint64_t outer = 0; outer < l.outer; ++outer) {
        for (uint64_t p = 0; p < l.inner; ++p) {
            const uint64_t base = p + l.inner * l.n * outer;
            for (uint64_t j = 0; j < l.n; ++j) buf[j] = {data[base + l.inner * j], j};
            sort_buffer(buf, o, scratch);
            for (uint64_t t = 0; t < l.n; ++t) {
                data[base + l.inner * t] = buf[t].value;
                positions[base + l.inner * t] = static_cast<double>(buf[t].pos + 1);
            }
        }
    }
}

// The sort dimension (0-based) of the host paths; absent when it lies beyond the shape.
inline std::optional<size_t> host_dimension(const Shape& shape, const SortOptions& o) {
    const size_t d = o.dim_given ? o.dim - 1 : first_non_singleton(shape);
    if (d >= shape.size()) return std::nullopt;
    return d;
}

template <class T>
qv::Result<SortEvaluation, RuntimeError> sort_host(std::vector<T> data, const Shape& shape, const SortOptions& o,
                                                   auto build, auto scalar) {
    std::vector<double> positions(data.size(), 1.0);
    const std::optional<size_t> d = host_dimension(shape, o);
    if (d && !data.empty() && shape[*d] >= 2) sort_slices(data, positions, slice_layout(shape, *d), o);
    auto idx = make_tensor(std::move(positions), shape);
    if (!idx) return qv::fail(sort_internal_error("sort: " + idx.error()));
    auto values = build(std::move(data), shape);
    if (!values) return qv::fail(sort_internal_error("sort: " + values.error()));
    SortEvaluation out{std::move(idx).value(), Value()};
    if (values->data.size() == 1)
        out.values = scalar(values->data[0]);
    else
        out.values = Value(std::move(values).value());
    return out;
}

}  // namespace marvex_runtime::builtins::array::sorting_sets::slice_sort
