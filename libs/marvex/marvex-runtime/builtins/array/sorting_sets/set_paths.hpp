// What the domain paths of the set builtins share: operands of the four domains, their
// items, the hashed walks, the two indexes (first occurrences of B; A and B merged) and result
// building. Each builtin's path is a file of its own (set_path_*.cpp); what does not depend on the
// builtin is compiled once, in set_paths.cpp and set_order_*.cpp.
#pragma once

#include <algorithm>
#include <utility>

#include "marvex/marvex-builtins/buffer.hpp"
#include "marvex/marvex-runtime/builtins/array/sorting_sets/set_frame.hpp"
#include "marvex/marvex-runtime/builtins/array/sorting_sets/set_scheme.hpp"

namespace marvex_runtime::builtins::array::sorting_sets {

namespace set_paths {

using namespace set_scheme;

RuntimeError internal(const BuiltinErrors& errors, const std::string& message);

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
                           const BuiltinErrors& errors);

qv::Result<Tensor, RuntimeError> index_column(std::vector<double> data, const BuiltinErrors& errors);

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

}  // namespace set_paths

}  // namespace marvex_runtime::builtins::array::sorting_sets
