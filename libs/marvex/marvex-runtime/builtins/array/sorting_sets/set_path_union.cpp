// union's path: the distinct items of both operands.
#include "marvex/marvex-runtime/builtins/array/sorting_sets/set_paths.hpp"

namespace marvex_runtime::builtins::array::sorting_sets {

namespace set_paths {
namespace {

// Enters A's items and then B's into one Merged table, which keeps one reference per distinct
// item, so an item found in both is credited to A. References below a.n are positions in A; the
// others are positions in B plus a.n. entry_order then arranges them for the values and both index
// columns.
template <class D>
SetResult union_items(const Operand<D>& x, const Operand<D>& y, const SetOptions& o, const BuiltinErrors& errors) {
    const auto [a, b] = QV_TRY(item_pair(x, y, o.rows, errors));
    const TwoSources<D> src{a, b};
    Merged<D> merged(src, 1024);
    merged.enter(a, 0, [](uint64_t) {});
    merged.enter(b, a.n, [](uint64_t) {});
    const std::vector<uint64_t>& refs = merged.refs;
    const std::vector<uint64_t> perm = entry_order(src, refs, o.stable);
    std::vector<double> ia, ib;
    // For [3 1 1] and [2 3] refs is {0, 1, 3}. In sorted order 1 gives ia 2, 2 gives ib 3 - 3 + 1
    // = 1, and 3 gives ia 1.
    for (uint64_t e : perm) {
        if (refs[e] < a.n)
            ia.push_back(static_cast<double>(refs[e] + 1));
        else
            ib.push_back(static_cast<double>(refs[e] - a.n + 1));
    }
    SetEvaluation out;
    out.values = QV_TRY(build_values<D>(gather_items(src, refs, perm), perm.size(), a.k, true, errors));
    out.ia = QV_TRY(index_column(std::move(ia), errors));
    out.ib = QV_TRY(index_column(std::move(ib), errors));
    return out;
}

}  // namespace
}  // namespace set_paths

SetResult evaluate_union(SetPair p, const SetOptions& o, const BuiltinErrors& errors) {
    return set_paths::on_pair(p, [&](const auto& a, const auto& b) { return set_paths::union_items(a, b, o, errors); });
}

}  // namespace marvex_runtime::builtins::array::sorting_sets
