// The slice sort of complex data.
#include <algorithm>

#include "marvex/marvex-runtime/builtins/array/sorting_sets/sort_slices.hpp"

namespace marvex_runtime::builtins::array::sorting_sets {

namespace slice_sort {

// Sorts the entries of one complex slice stably by ordering::compare_elements, while sort_complex
// hands sort_host the elements, the shape and two callables that build a complex tensor or, for a
// single element, a number.
void sort_buffer(std::vector<Entry<ordering::Complex>>& buf, const SortOptions& o,
                 std::vector<Entry<ordering::Complex>>&) {
    std::stable_sort(buf.begin(), buf.end(), [&](const Entry<ordering::Complex>& a, const Entry<ordering::Complex>& b) {
        // Ties must answer false both ways: stable_sort then leaves equal elements in input order,
        // so their positions stay ascending.
        return ordering::compare_elements(a.value, b.value, o.method, o.descending) == ordering::Outcome::Less;
    });
}

}  // namespace slice_sort

qv::Result<SortEvaluation, RuntimeError> sort_complex(ComplexTensor t, const SortOptions& o) {
    return slice_sort::sort_host(
        std::move(t.data).take(), t.shape, o,
        [](auto d, Shape s) { return marvex_builtins::make_complex_tensor(std::move(d), std::move(s)); },
        [](const ordering::Complex& z) { return Value(z); });
}

}  // namespace marvex_runtime::builtins::array::sorting_sets
