// intersect's path: the items common to both operands.
#include "marvex/marvex-runtime/builtins/array/sorting_sets/set_paths.hpp"

namespace marvex_runtime::builtins::array::sorting_sets {

namespace set_paths {
namespace {

// Common items, each once, in order of first appearance in A. A found entry of B's table is
// marked taken, which stands for the set of keys already emitted.
template <class D>
SetResult intersect_items(const Operand<D>& x, const Operand<D>& y, const SetOptions& o, const BuiltinErrors& errors) {
    const auto [a, b] = QV_TRY(item_pair(x, y, o.rows, errors));
    const Table<D> table(b);
    std::vector<uint8_t> taken(table.firsts.first.size(), 0);
    std::vector<uint64_t> refs, b_pos;
    for_each_hashed(a, table.firsts.index, [&](uint64_t i, uint64_t h) {
        const uint64_t e = table.find(a, i, h);
        if (e == HashIndex::kNone || taken[e]) return;
        taken[e] = 1;
        refs.push_back(i);
        b_pos.push_back(table.firsts.first[e]);
    });
    const TwoSources<D> src{a, {a.data, 0, a.k}};
    const std::vector<uint64_t> perm = entry_order(src, refs, o.stable);
    std::vector<double> ia(perm.size()), ib(perm.size());
    for (uint64_t p = 0; p < perm.size(); ++p) {
        ia[p] = static_cast<double>(refs[perm[p]] + 1);
        ib[p] = static_cast<double>(b_pos[perm[p]] + 1);
    }
    SetEvaluation out;
    out.values = QV_TRY(build_values<D>(gather_items(src, refs, perm), perm.size(), a.k, true, errors));
    out.ia = QV_TRY(index_column(std::move(ia), errors));
    out.ib = QV_TRY(index_column(std::move(ib), errors));
    return out;
}

}  // namespace
}  // namespace set_paths

SetResult evaluate_intersect(SetPair p, const SetOptions& o, const BuiltinErrors& errors) {
    return set_paths::on_pair(
        p, [&](const auto& a, const auto& b) { return set_paths::intersect_items(a, b, o, errors); });
}

}  // namespace marvex_runtime::builtins::array::sorting_sets
