// ismember's path: whether each item of A is in B, and where.
#include "marvex/marvex-runtime/builtins/array/sorting_sets/set_paths.hpp"

namespace marvex_runtime::builtins::array::sorting_sets {

namespace set_paths {
namespace {

// ismember's row view: real and complex shapes of up to two extents (none is 1x1, one is n x 1);
// string arrays need exactly two; char arrays are their rows and columns.
template <class D>
qv::Result<Items<D>, RuntimeError> member_rows(const Operand<D>& x, const BuiltinErrors& errors) {
    const Shape& s = x.shape();
    if constexpr (std::is_same_v<D, StringDomain>) {
        QV_CHECK(check_rows(x, errors));
    } else if (s.size() > 2) {
        return qv::fail(set_error(
            errors, "Internal",
            std::string(errors.builtin()) + ": 'rows' option requires 2-D " + std::string(Operand<D>::kWhat)));
    }
    const uint64_t r = s.empty() ? 1 : s[0], k = s.size() < 2 ? 1 : s[1];
    return Items<D>{x.data(), r, k};
}

template <class D>
MemberResult ismember_items(const Operand<D>& x, const Operand<D>& y, bool rows, const BuiltinErrors& errors) {
    Items<D> a = elements(x), b = elements(y);
    Shape shape = x.shape();
    if (rows) {
        a = QV_TRY(member_rows(x, errors));
        b = QV_TRY(member_rows(y, errors));
        if (a.k != b.k) {
            return qv::fail(set_error(
                errors, "RowsColumnMismatch",
                std::string(errors.builtin()) + ": inputs must have the same number of columns when using 'rows'"));
        }
        shape = {a.n, 1};
    }
    const Table<D> table(b);
    std::vector<uint8_t> tf = marvex_builtins::sized_buffer<uint8_t>(a.n);
    std::vector<double> loc = marvex_builtins::sized_buffer<double>(a.n);
    for_each_hashed(a, table.firsts.index, [&](uint64_t i, uint64_t h) {
        const uint64_t e = table.find(a, i, h);
        if (e == HashIndex::kNone) return;
        tf[i] = 1;
        loc[i] = static_cast<double>(table.firsts.first[e] + 1);
    });
    auto t = marvex_builtins::make_logical_array(std::move(tf), shape);
    if (!t) return qv::fail(internal(errors, t.error()));
    auto l = make_tensor(std::move(loc), std::move(shape));
    if (!l) return qv::fail(internal(errors, l.error()));
    return IsMemberEvaluation{std::move(t).value(), std::move(l).value()};
}

}  // namespace
}  // namespace set_paths

MemberResult evaluate_ismember(SetPair p, bool rows, const BuiltinErrors& errors) {
    return set_paths::on_pair(
        p, [&](const auto& a, const auto& b) { return set_paths::ismember_items(a, b, rows, errors); });
}

}  // namespace marvex_runtime::builtins::array::sorting_sets
