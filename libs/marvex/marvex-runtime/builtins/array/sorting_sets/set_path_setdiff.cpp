// setdiff's path: the items of A that B lacks.
#include "marvex/marvex-runtime/builtins/array/sorting_sets/set_paths.hpp"

namespace marvex_runtime::builtins::array::sorting_sets {

namespace set_paths {
namespace {

// B's items entered first, then A's: the entries made while walking A are A's values that B
// lacks, each at its first occurrence.
template <class D>
SetResult setdiff_items(const Operand<D>& x, const Operand<D>& y, const SetOptions& o, const BuiltinErrors& errors) {
    const auto [a, b] = QV_TRY(item_pair(x, y, o.rows, errors));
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
