// The domain paths of the set builtins: one template per builtin over the four domains, in
// element and 'rows' mode, on the scheme of set_scheme.hpp.
#include <algorithm>
#include <utility>

#include "marvex/marvex-builtins/buffer.hpp"
#include "marvex/marvex-runtime/builtins/array/sorting_sets/set_frame.hpp"
#include "marvex/marvex-runtime/builtins/array/sorting_sets/set_scheme.hpp"

namespace marvex_runtime::builtins::array::sorting_sets {

// Internals in a namespace of their own: a unity batch compiles the family as one file.
namespace set_paths {
namespace {

using namespace set_scheme;

RuntimeError internal(const BuiltinErrors& errors, const std::string& message) {
    return set_error(errors, "Internal", std::string(errors.builtin()) + ": " + message);
}

// An operand of domain D: its elements column-major and its shape. Char arrays, stored by rows,
// are read through a column-major copy.
template <class D>
struct Operand;

template <class Record, class D>
struct StoredOperand {
    Record record;
    const typename D::T* data() const { return record.data.data(); }
    uint64_t count() const { return record.data.size(); }
    const Shape& shape() const { return record.shape; }
};

template <>
struct Operand<RealDomain> : StoredOperand<Tensor, RealDomain> {
    static constexpr std::string_view kWhat = "numeric matrices";
};
template <>
struct Operand<ComplexDomain> : StoredOperand<ComplexTensor, ComplexDomain> {
    static constexpr std::string_view kWhat = "complex matrices";
};
template <>
struct Operand<StringDomain> : StoredOperand<StringArray, StringDomain> {
    static constexpr std::string_view kWhat = "string arrays";
};
template <>
struct Operand<CharDomain> {
    std::vector<char32_t> columns;
    Shape dims;
    explicit Operand(const CharArray& c) : columns(c.data.size()), dims{c.rows, c.cols} {
        for (uint64_t r = 0; r < c.rows; ++r) {
            for (uint64_t k = 0; k < c.cols; ++k) columns[r + c.rows * k] = c.data[r * c.cols + k];
        }
    }
    static constexpr std::string_view kWhat = "char arrays";
    const char32_t* data() const { return columns.data(); }
    uint64_t count() const { return columns.size(); }
    const Shape& shape() const { return dims; }
};

template <class D>
Items<D> elements(const Operand<D>& x) {
    return {x.data(), x.count(), 1};
}
// Rows of a two-dimensional operand.
template <class D>
Items<D> rows_of(const Operand<D>& x) {
    return {x.data(), x.shape()[0], x.shape()[1]};
}

// 'rows' needs exactly two dimensions; char arrays always have them.
template <class D>
qv::Status<RuntimeError> check_rows(const Operand<D>& x, const BuiltinErrors& errors) {
    if constexpr (!std::is_same_v<D, CharDomain>) {
        if (x.shape().size() != 2) {
            return qv::fail(set_error(
                errors, "Internal",
                std::string(errors.builtin()) + ": 'rows' option requires 2-D " + std::string(Operand<D>::kWhat)));
        }
    }
    return qv::Ok{};
}
template <class D>
qv::Status<RuntimeError> check_columns(const Operand<D>& a, const Operand<D>& b, const BuiltinErrors& errors) {
    if (a.shape()[1] != b.shape()[1]) {
        return qv::fail(set_error(
            errors, "RowsColumnMismatch",
            std::string(errors.builtin()) + ": inputs must have the same number of columns when using 'rows'"));
    }
    return qv::Ok{};
}
// The items of two operands: elements, or rows after the 2-D and column checks.
template <class D>
qv::Result<std::pair<Items<D>, Items<D>>, RuntimeError> item_pair(const Operand<D>& a, const Operand<D>& b, bool rows,
                                                                  const BuiltinErrors& errors) {
    if (!rows) return std::pair{elements(a), elements(b)};
    QV_CHECK(check_rows(a, errors));
    QV_CHECK(check_rows(b, errors));
    QV_CHECK(check_columns(a, b, errors));
    return std::pair{rows_of(a), rows_of(b)};
}

// C from its column-major items, [g, k]: a real or complex C of one element as a scalar where
// `collapse` says so (complex always collapses); char and string results stay arrays.
template <class D>
BuiltinResult build_values(std::vector<typename D::T> data, uint64_t g, uint64_t k, bool collapse,
                           const BuiltinErrors& errors) {
    if constexpr (std::is_same_v<D, RealDomain>) {
        auto t = make_tensor(std::move(data), {g, k});
        if (!t) return qv::fail(internal(errors, t.error()));
        if (collapse && t->data.size() == 1) return Value(t->data[0]);
        return Value(std::move(t).value());
    } else if constexpr (std::is_same_v<D, ComplexDomain>) {
        auto t = marvex_builtins::make_complex_tensor(std::move(data), {g, k});
        if (!t) return qv::fail(internal(errors, t.error()));
        if (t->data.size() == 1) return Value(t->data[0]);
        return Value(std::move(t).value());
    } else if constexpr (std::is_same_v<D, StringDomain>) {
        auto t = marvex_builtins::make_string_array(std::move(data), {g, k});
        if (!t) return qv::fail(internal(errors, t.error()));
        return Value(std::move(t).value());
    } else {
        std::vector<char32_t> by_rows(data.size());
        for (uint64_t p = 0; p < g; ++p) {
            for (uint64_t c = 0; c < k; ++c) by_rows[p * k + c] = data[p + g * c];
        }
        auto t = marvex_builtins::make_char_array(std::move(by_rows), g, k);
        if (!t) return qv::fail(internal(errors, t.error()));
        return Value(std::move(t).value());
    }
}

qv::Result<Tensor, RuntimeError> index_column(std::vector<double> data, const BuiltinErrors& errors) {
    const uint64_t n = data.size();
    auto t = make_tensor(std::move(data), {n, 1});
    if (!t) return qv::fail(internal(errors, t.error()));
    return std::move(t).value();
}

// Walks the items with the hash of each, prefetching the index slots of the items a few ahead.
template <class D, class F>
void for_each_hashed(const Items<D>& s, const HashIndex& index, F&& f) {
    constexpr uint64_t kAhead = 16;
    uint64_t ring[kAhead];
    const uint64_t pre = std::min(kAhead, s.n);
    for (uint64_t i = 0; i < pre; ++i) {
        ring[i] = s.hash(i);
        index.prefetch(ring[i]);
    }
    for (uint64_t i = 0; i < s.n; ++i) {
        const uint64_t h = ring[i % kAhead];
        if (i + kAhead < s.n) {
            ring[i % kAhead] = s.hash(i + kAhead);
            index.prefetch(ring[i % kAhead]);
        }
        f(i, h);
    }
}

// The first occurrence of every distinct item of b, looked up by items of a.
template <class D>
struct Table {
    const Items<D>& b;
    FirstOccurrences<D> firsts;
    Table(const Items<D>& b_) : b(b_), firsts(b_.n) {
        for_each_hashed(b, firsts.index, [&](uint64_t j, uint64_t h) { firsts.enter(b, j, h); });
    }
    // The entry of item i of a, or kNone.
    uint64_t find(const Items<D>& a, uint64_t i, uint64_t h) const {
        return firsts.index.find(h, [&](uint64_t e) { return hash_decides(a) || same_item(b, firsts.first[e], a, i); });
    }
};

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
    const TwoSources<D> src{s, {s.data, 0, s.k}};
    const std::vector<uint64_t> perm = entry_order(src, groups.first, o.stable);
    const uint64_t g = perm.size();
    std::vector<uint64_t> rank(g);
    std::vector<double> ia(g);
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

// Items of A and B entered into one index, in the order given: each distinct item's entry refers
// to its first occurrence (below a.n an item of A, from there one of B). `keep` is called with
// the entries made while walking `second`.
template <class D>
struct Merged {
    const TwoSources<D>& src;
    std::vector<uint64_t> refs;
    HashIndex index;

    Merged(const TwoSources<D>& s, uint64_t expected) : src(s), index(expected) {}

    // Enters the items of `s` (A when offset is 0, else B); `fresh(entry)` for every new entry.
    template <class F>
    void enter(const Items<D>& s, uint64_t offset, F&& fresh) {
        for_each_hashed(s, index, [&](uint64_t i, uint64_t h) {
            const auto r = index.find_or_insert(h, refs.size(), [&](uint64_t e) {
                if (hash_decides(s)) return true;
                const uint64_t ref = refs[e];
                return ref < src.a.n ? same_item(src.a, ref, s, i) : same_item(src.b, ref - src.a.n, s, i);
            });
            if (!r.second) return;
            refs.push_back(offset + i);
            fresh(r.first);
        });
    }
};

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

// The operand of a pair's alternative in its domain.
template <class D>
Operand<D> operand_of(auto&& v) {
    if constexpr (std::is_same_v<D, CharDomain>)
        return Operand<D>(v);
    else
        return Operand<D>{{std::move(v)}};
}

template <class D>
struct DomainOf;
template <>
struct DomainOf<Tensor> {
    using type = RealDomain;
};
template <>
struct DomainOf<ComplexTensor> {
    using type = ComplexDomain;
};
template <>
struct DomainOf<CharArray> {
    using type = CharDomain;
};
template <>
struct DomainOf<StringArray> {
    using type = StringDomain;
};

// Calls f(Operand a, Operand b) in the pair's domain (both operands share it).
template <class F>
auto on_pair(SetPair& p, F&& f) {
    return std::visit(
        [&](auto& a) {
            using R = std::remove_cvref_t<decltype(a)>;
            using D = typename DomainOf<R>::type;
            return f(operand_of<D>(std::move(a)), operand_of<D>(std::move(std::get<R>(p.b))));
        },
        p.a);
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

SetResult evaluate_union(SetPair p, const SetOptions& o, const BuiltinErrors& errors) {
    return set_paths::on_pair(p, [&](const auto& a, const auto& b) { return set_paths::union_items(a, b, o, errors); });
}

SetResult evaluate_intersect(SetPair p, const SetOptions& o, const BuiltinErrors& errors) {
    return set_paths::on_pair(
        p, [&](const auto& a, const auto& b) { return set_paths::intersect_items(a, b, o, errors); });
}

SetResult evaluate_setdiff(SetPair p, const SetOptions& o, const BuiltinErrors& errors) {
    return set_paths::on_pair(p,
                              [&](const auto& a, const auto& b) { return set_paths::setdiff_items(a, b, o, errors); });
}

MemberResult evaluate_ismember(SetPair p, bool rows, const BuiltinErrors& errors) {
    return set_paths::on_pair(
        p, [&](const auto& a, const auto& b) { return set_paths::ismember_items(a, b, rows, errors); });
}

}  // namespace marvex_runtime::builtins::array::sorting_sets
