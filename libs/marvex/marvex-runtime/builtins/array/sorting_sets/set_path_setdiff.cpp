// setdiff's path: the items of A that B lacks.
#include "marvex/marvex-runtime/builtins/array/sorting_sets/set_paths.hpp"

namespace marvex_runtime::builtins::array::sorting_sets {

namespace set_paths {
namespace {

// From this many elements of A on, real setdiff sorts rather than hashes.
constexpr uint64_t kSortedSetdiffMin = 4096;

// Real elements in sorted order, by sorting instead of hashing: A's order keys with their
// positions and B's keys, each radix-sorted, then walked together. A sort is stable, so the first
// position of a run of equal keys is the value's first occurrence, the one the hashed path keeps;
// equal keys are equal values (NaN equal to NaN, -0 to 0), as the hash decides there. Sequential
// passes instead of a probe per element into a table far larger than the caches.
SetResult setdiff_sorted(const Items<RealDomain>& a, const Items<RealDomain>& b, const BuiltinErrors& errors) {
    std::vector<std::pair<uint64_t, uint64_t>> ka(a.n), kb(b.n);
    for (uint64_t i = 0; i < a.n; ++i) ka[i] = {real_order_key(a.data[i]), i};
    for (uint64_t j = 0; j < b.n; ++j) kb[j] = {real_order_key(b.data[j]), j};
    radix_sort_pairs(ka);
    radix_sort_pairs(kb);
    std::vector<double> values, ia;
    uint64_t j = 0;
    for (uint64_t p = 0; p < ka.size();) {
        const auto [key, first] = ka[p];
        while (++p < ka.size() && ka[p].first == key) {
        }
        while (j < kb.size() && kb[j].first < key) ++j;
        if (j < kb.size() && kb[j].first == key) continue;
        values.push_back(a.data[first]);
        ia.push_back(static_cast<double>(first + 1));
    }
    SetEvaluation out;
    const uint64_t g = values.size();
    out.values = QV_TRY(build_values<RealDomain>(std::move(values), g, 1, false, errors));
    out.ia = QV_TRY(index_column(std::move(ia), errors));
    return out;
}

// B's items entered first, then A's: the entries made while walking A are A's values that B
// lacks, each at its first occurrence.
template <class D>
SetResult setdiff_items(const Operand<D>& x, const Operand<D>& y, const SetOptions& o, const BuiltinErrors& errors) {
    const auto [a, b] = QV_TRY(item_pair(x, y, o.rows, errors));
    if constexpr (std::is_same_v<D, RealDomain>) {
        if (a.k == 1 && !o.stable && a.n >= kSortedSetdiffMin) return setdiff_sorted(a, b, errors);
    }
    const TwoSources<D> src{a, b};
    Merged<D> merged(src, b.n);
    merged.enter(b, a.n, [](uint64_t) {});
    std::vector<uint64_t> kept;
    merged.enter(a, 0, [&](uint64_t e) { kept.push_back(merged.refs[e]); });
    const std::vector<uint64_t> perm = entry_order(src, kept, o.stable);
    std::vector<double> ia(perm.size());
    for (uint64_t p = 0; p < perm.size(); ++p) ia[p] = static_cast<double>(kept[perm[p]] + 1);
    SetEvaluation out;
    out.values = QV_TRY(build_values<D>(gather_items(src, kept, perm), perm.size(), a.k, false, errors));
    out.ia = QV_TRY(index_column(std::move(ia), errors));
    return out;
}

}  // namespace
}  // namespace set_paths

SetResult evaluate_setdiff(SetPair p, const SetOptions& o, const BuiltinErrors& errors) {
    return set_paths::on_pair(p,
                              [&](const auto& a, const auto& b) { return set_paths::setdiff_items(a, b, o, errors); });
}

}  // namespace marvex_runtime::builtins::array::sorting_sets
