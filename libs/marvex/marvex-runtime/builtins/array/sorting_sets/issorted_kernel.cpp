// issorted's order tests: rows compared column by column, slices read in place through a stride.
#include <span>

#include "marvex/marvex-builtins/text.hpp"
#include "marvex/marvex-runtime/builtins/array/sorting_sets/issorted.hpp"
#include "marvex/marvex-runtime/builtins/array/sorting_sets/sort_evaluation.hpp"

namespace marvex_runtime::builtins::array::sorting_sets::issorted {

namespace {

// The three domains: real, complex and text, each column-major with its shape and matrix view.
bool is_missing(double x) {
    return ordering::is_missing(x);
}
bool is_missing(const ordering::Complex& z) {
    return ordering::is_missing(z);
}
bool is_missing(const std::string& s) {
    // Only s is lower-cased, so the marker is matched in any letter case provided that
    // kMissingString itself is in lower case.
    return marvex_builtins::ascii_lower(s) == marvex_builtins::kMissingString;
}

Outcome compare(double a, double b, const Options& o, bool descending) {
    return ordering::compare_placed(a, b, o.method, descending, o.placement);
}
Outcome compare(const ordering::Complex& a, const ordering::Complex& b, const Options& o, bool descending) {
    return ordering::compare_placed(a, b, o.method, descending, o.placement);
}
Outcome compare(const std::string& a, const std::string& b, const Options& o, bool descending) {
    const bool ma = is_missing(a), mb = is_missing(b);
    // Two missing texts tie, so a run of them does not break a non-strict order.
    if (ma && mb) return Outcome::Equal;
    const bool last = ordering::missing_last(o.placement, descending);
    // Greater means that a belongs after b. With missing texts placed last, a missing a before a
    // present b is thus out of order. The result is returned without going through directed(),
    // because missing_last has already been given the direction.
    if (ma) return last ? Outcome::Greater : Outcome::Less;
    if (mb) return last ? Outcome::Less : Outcome::Greater;
    return ordering::directed(ordering::text_order(a, b), descending);
}

// One ordering to try. A direction word maps to one of these, or to two when either way round is
// acceptable.
struct Candidate {
    bool descending;
    bool strict;
};
std::span<const Candidate> candidates(uint8_t direction) {
    // The order of the entries lets each word be a contiguous range: code 2 takes the first two
    // (ascending, descending) and code 5 the last two, their strict forms.
    static constexpr Candidate kAll[] = {{false, false}, {true, false}, {false, true}, {true, true}};
    switch (direction) {
        case 1: return {kAll + 1, 1};
        case 2: return {kAll, 2};
        case 3: return {kAll + 2, 1};
        case 4: return {kAll + 3, 1};
        case 5: return {kAll + 2, 2};
        default: return {kAll, 1};
    }
}

bool passes(Outcome o, const Candidate& c) {
    // Outcomes are already relative to the direction, so Less means in order for descending data
    // too. The pair 1, 1 passes "ascend" and fails "strictascend".
    return o == Outcome::Less || (o == Outcome::Equal && !c.strict);
}

template <class T>
bool rows_sorted(std::span<const T> data, uint64_t r, uint64_t c, const Options& o) {
    // Fewer than two rows leave no pair to compare, and without columns all rows are equal.
    if (r <= 1 || c == 0) return true;
    bool any_missing = false;
    for (const T& x : data) any_missing = any_missing || is_missing(x);
    for (const Candidate& cand : candidates(o.direction)) {
        // A missing value anywhere in the matrix rules out strict order. If both candidates are
        // strict, both are skipped and the answer is false.
        if (cand.strict && any_missing) continue;
        bool ok = true;
        for (uint64_t i = 1; ok && i < r; ++i) {
            Outcome out = Outcome::Equal;
            // The first column in which two neighbouring rows differ decides. For rows [1 5] and
            // [1 3], column 0 ties and column 1 gives 5 against 3, so ascending order fails.
            for (uint64_t j = 0; out == Outcome::Equal && j < c; ++j)
                out = compare(data[i - 1 + r * j], data[i + r * j], o, cand.descending);
            ok = passes(out, cand);
        }
        // One candidate has to hold for the whole matrix; "monotonic" does not let some row pairs
        // rise and others fall.
        if (ok) return true;
    }
    return false;
}

// Each slice is read in place through its stride; the missing scan runs only for strict candidates.
template <class T>
bool slices_sorted(std::span<const T> data, const Shape& shape, const Options& o) {
    const size_t d = *o.dimension - 1;
    // A dimension beyond the shape, or one of extent below 2, has slices with no neighbours to
    // compare.
    if (d >= shape.size() || shape[d] < 2) return true;
    const SliceLayout l = slice_layout(shape, d);
    const std::span<const Candidate> cands = candidates(o.direction);
    for (uint64_t t = 0; t < l.outer; ++t) {
        for (uint64_t s = 0; s < l.inner; ++s) {
            // Neighbours in a slice lie l.inner apart. For a 2-by-3 array along dimension 2, inner
            // is 2, n is 3 and outer is 1, so the slice with s = 1 reads positions 1, 3 and 5.
            const T* slice = &data[s + l.inner * t * l.n];
            auto at = [&](uint64_t k) -> const T& { return slice[l.inner * k]; };
            bool ok = false;
            // Each slice tries the candidates afresh. Under "monotonic" the columns 1, 2 and 3, 1
            // both pass, the first as ascending and the second as descending.
            for (const Candidate& cand : cands) {
                if (cand.strict) {
                    bool any_missing = false;
                    for (uint64_t k = 0; k < l.n && !any_missing; ++k) any_missing = is_missing(at(k));
                    // ok is still false here, so a slice whose candidates are all skipped counts
                    // as unsorted.
                    if (any_missing) continue;
                }
                ok = true;
                for (uint64_t k = 1; ok && k < l.n; ++k)
                    ok = passes(compare(at(k - 1), at(k), o, cand.descending), cand);
                if (ok) break;
            }
            // One failing slice settles the answer, and the slices after it are not read.
            if (!ok) return false;
        }
    }
    return true;
}

// Shared body of the three overloads below; the element type is taken from the array's own
// storage, and that picks the matching is_missing and compare.
template <class Array>
BuiltinResult test(const Array& a, const Options& o, uint64_t r, uint64_t c) {
    using T = typename std::decay_t<decltype(a.data.vec())>::value_type;
    const std::span<const T> data(a.data.vec());
    if (o.rows) {
        // Rows are defined for matrices, so a third dimension is refused before r and c are used
        // as the matrix extents.
        if (a.shape.size() > 2) return qv::fail(kErrors.row(kRows2d));
        return Value(rows_sorted(data, r, c, o));
    }
    return Value(slices_sorted(data, a.shape, o));
}

}  // namespace

// The overloads are ordinary functions because the template is local to this namespace block; each
// one instantiates it for its domain.
BuiltinResult test_sorted(const Tensor& a, const Options& o, uint64_t r, uint64_t c) {
    return test(a, o, r, c);
}
BuiltinResult test_sorted(const ComplexTensor& a, const Options& o, uint64_t r, uint64_t c) {
    return test(a, o, r, c);
}
BuiltinResult test_sorted(const StringArray& a, const Options& o, uint64_t r, uint64_t c) {
    return test(a, o, r, c);
}

}  // namespace marvex_runtime::builtins::array::sorting_sets::issorted
