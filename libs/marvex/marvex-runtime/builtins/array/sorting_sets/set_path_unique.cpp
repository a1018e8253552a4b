// unique's path: the distinct items of one operand, in order, with their occurrences.
#include "marvex/marvex-runtime/builtins/array/sorting_sets/set_paths.hpp"

namespace marvex_runtime::builtins::array::sorting_sets {

namespace set_paths {
namespace {

// Groups equal items in one hashed pass, noting each group's first and last position and each
// item's group, then lets entry_order arrange the groups. The values are gathered from first
// occurrences even when ia reports the last ones. The result's ib field carries ic, which maps
// each input item to its entry in the output.
template <class D>
SetResult unique_items(const Operand<D>& x, const SetOptions& o, const BuiltinErrors& errors) {
    if (o.rows && x.shape().size() != 2) return qv::fail(set_row_error(errors, "RowsRequiresTwoDimensionalInput"));
    const Items<D> s = o.rows ? rows_of(x) : elements(x);
    FirstOccurrences<D> groups(std::min<uint64_t>(s.n, 1024));
    std::vector<uint64_t> last;
    std::vector<uint64_t> member = marvex_builtins::sized_buffer<uint64_t>(s.n);
    for_each_hashed(s, groups.index, [&](uint64_t i, uint64_t h) {
        const auto [g, fresh] = groups.enter(s, i, h);
        if (fresh)
            last.push_back(i);
        else
            last[g] = i;
        member[i] = g;
    });
    // The second source has no items; it only gives entry_order the two-source form it takes.
    const TwoSources<D> src{s, {s.data, 0, s.k}};
    const std::vector<uint64_t> perm = entry_order(src, groups.first, o.stable);
    const uint64_t g = perm.size();
    std::vector<uint64_t> rank(g);
    std::vector<double> ia(g);
    // rank is the inverse of perm. For [3 1 3] the groups are 3 and 1, member is {0, 1, 0} and the
    // sorted perm {1, 0}, so ia is [2; 1], or [2; 3] with last occurrences, and ic is [2; 1; 2].
    for (uint64_t p = 0; p < g; ++p) {
        rank[perm[p]] = p;
        ia[p] = static_cast<double>((o.last ? last : groups.first)[perm[p]] + 1);
    }
    std::vector<double> ic = marvex_builtins::sized_buffer<double>(s.n);
    for (uint64_t i = 0; i < s.n; ++i) ic[i] = static_cast<double>(rank[member[i]] + 1);
    SetEvaluation e;
    // An empty char array in element mode gives a 0-by-0 C.
    const bool empty_chars = std::is_same_v<D, CharDomain> && !o.rows && s.n == 0;
    e.values = QV_TRY(build_values<D>(gather_items(src, groups.first, perm), g, empty_chars ? 0 : s.k, true, errors));
    e.ia = QV_TRY(index_column(std::move(ia), errors));
    e.ib = QV_TRY(index_column(std::move(ic), errors));
    return e;
}

}  // namespace
}  // namespace set_paths

SetResult evaluate_unique(SetOperand a, const SetOptions& o, const BuiltinErrors& errors) {
    return std::visit(
        [&](auto& v) {
            using D = typename set_paths::DomainOf<std::remove_cvref_t<decltype(v)>>::type;
            return set_paths::unique_items<D>(set_paths::operand_of<D>(std::move(v)), o, errors);
        },
        a);
}

}  // namespace marvex_runtime::builtins::array::sorting_sets
