// The scheme shared by the set builtins: equality on canonical keys, a hash index of first
// occurrences, and distinct entries put in order by the family's element rules. One template over
// the four domains (real, complex, char, string); an item is an element or a row.
#pragma once

#include <algorithm>
#include <bit>
#include <complex>
#include <cstdint>
#include <numeric>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "marvex/marvex-runtime/builtins/array/sorting_sets/ordering.hpp"

namespace marvex_runtime::builtins::array::sorting_sets::set_scheme {

// Every NaN as the quiet NaN, -0 as +0, every other double as its own bits.
inline uint64_t canonical_bits(double x) {
    if (x != x) return 0x7FF8000000000000ull;
    if (x == 0.0) return 0;
    return std::bit_cast<uint64_t>(x);
}

// A bijection of 64-bit words that spreads every input bit over the whole word.
inline uint64_t mix(uint64_t h) {
    h ^= h >> 30;
    h *= 0xbf58476d1ce4e5b9ull;
    h ^= h >> 27;
    h *= 0x94d049bb133111ebull;
    h ^= h >> 31;
    return h;
}

// Domains: the element type, its hash, its equality and its ascending order. `kHashIsKey` marks
// a hash that is a bijection of the key, so equal hashes mean equal elements.
struct RealDomain {
    using T = double;
    static constexpr bool kHashIsKey = true;
    static uint64_t hash(double x) { return mix(canonical_bits(x)); }
    static bool same(double a, double b) { return canonical_bits(a) == canonical_bits(b); }
    static ordering::Outcome order(double a, double b) {
        return ordering::compare_elements(a, b, ordering::Method::Auto, false);
    }
};

struct ComplexDomain {
    using T = std::complex<double>;
    static constexpr bool kHashIsKey = false;
    static uint64_t hash(const T& z) { return mix(mix(canonical_bits(z.real())) + canonical_bits(z.imag())); }
    static bool same(const T& a, const T& b) {
        return canonical_bits(a.real()) == canonical_bits(b.real()) &&
               canonical_bits(a.imag()) == canonical_bits(b.imag());
    }
    static ordering::Outcome order(const T& a, const T& b) {
        return ordering::compare_elements(a, b, ordering::Method::Auto, false);
    }
};

struct CharDomain {
    using T = char32_t;
    static constexpr bool kHashIsKey = true;
    static uint64_t hash(char32_t c) { return mix(c); }
    static bool same(char32_t a, char32_t b) { return a == b; }
    static ordering::Outcome order(char32_t a, char32_t b) {
        return a < b ? ordering::Outcome::Less : a > b ? ordering::Outcome::Greater : ordering::Outcome::Equal;
    }
};

struct StringDomain {
    using T = std::string;
    static constexpr bool kHashIsKey = false;
    static uint64_t hash(const std::string& s) {
        uint64_t h = 0xcbf29ce484222325ull;  // FNV-1a over the bytes, then mixed
        for (unsigned char c : s) h = (h ^ c) * 0x100000001b3ull;
        return mix(h ^ s.size());
    }
    static bool same(const std::string& a, const std::string& b) { return a == b; }
    static ordering::Outcome order(const std::string& a, const std::string& b) { return ordering::text_order(a, b); }
};

// n items of k elements each, column-major: element c of item i is data[i + n * c]. Element mode
// is k = 1 over all elements.
template <class D>
struct Items {
    using T = typename D::T;
    const T* data = nullptr;
    uint64_t n = 0;
    uint64_t k = 1;

    const T& at(uint64_t i, uint64_t c) const { return data[i + n * c]; }
    uint64_t hash(uint64_t i) const {
        if (k == 1) return D::hash(data[i]);
        uint64_t h = k;
        for (uint64_t c = 0; c < k; ++c) h = mix(h + D::hash(at(i, c)));
        return h;
    }
};

// Elements of a domain whose hash is its key: equal hashes are equal items, and the index need
// not read the stored item at all.
template <class D>
bool hash_decides(const Items<D>& s) {
    return D::kHashIsKey && s.k == 1;
}

template <class D>
bool same_item(const Items<D>& a, uint64_t i, const Items<D>& b, uint64_t j) {
    if (a.k == 1) return D::kHashIsKey || D::same(a.data[i], b.data[j]);
    for (uint64_t c = 0; c < a.k; ++c) {
        if (!D::same(a.at(i, c), b.at(j, c))) return false;
    }
    return true;
}

// Column by column from the first; the first column that is not Equal decides.
template <class D>
ordering::Outcome order_item(const Items<D>& a, uint64_t i, const Items<D>& b, uint64_t j) {
    for (uint64_t c = 0; c < a.k; ++c) {
        const ordering::Outcome o = D::order(a.at(i, c), b.at(j, c));
        if (o != ordering::Outcome::Equal) return o;
    }
    return ordering::Outcome::Equal;
}

// Open addressing with linear probing over (hash, id) slots. Only probed, never walked, so the
// hash function never reaches a result.
class HashIndex {
public:
    static constexpr uint64_t kNone = ~uint64_t{0};

    // Sized for `expected` entries, at most 2^20 (it grows beyond): many items may hold few values.
    explicit HashIndex(uint64_t expected) {
        uint64_t cap = 16;
        while (cap < 2 * expected && cap < (uint64_t{1} << 21)) cap <<= 1;
        slots_.assign(cap, Slot{0, kNone});
        mask_ = cap - 1;
    }

    void prefetch(uint64_t h) const { __builtin_prefetch(&slots_[h & mask_]); }

    // The id whose item `eq` accepts among those stored under hash h, or kNone.
    template <class Eq>
    uint64_t find(uint64_t h, Eq&& eq) const {
        for (uint64_t s = h & mask_;; s = (s + 1) & mask_) {
            const Slot& slot = slots_[s];
            if (slot.id == kNone) return kNone;
            if (slot.hash == h && eq(slot.id)) return slot.id;
        }
    }

    // The stored id of an equal item (second false), or `id` entered under hash h (second true).
    template <class Eq>
    std::pair<uint64_t, bool> find_or_insert(uint64_t h, uint64_t id, Eq&& eq) {
        for (uint64_t s = h & mask_;; s = (s + 1) & mask_) {
            Slot& slot = slots_[s];
            if (slot.id == kNone) {
                slot = {h, id};
                if (++used_ * 2 > slots_.size()) grow();
                return {id, true};
            }
            if (slot.hash == h && eq(slot.id)) return {slot.id, false};
        }
    }

private:
    struct Slot {
        uint64_t hash;
        uint64_t id;
    };
    void grow() {
        std::vector<Slot> old = std::move(slots_);
        // Large tables grow fourfold: fewer rounds of moving every slot.
        slots_.assign(old.size() * (old.size() >= (1u << 16) ? 4 : 2), Slot{0, kNone});
        mask_ = slots_.size() - 1;
        for (const Slot& slot : old) {
            if (slot.id == kNone) continue;
            uint64_t s = slot.hash & mask_;
            while (slots_[s].id != kNone) s = (s + 1) & mask_;
            slots_[s] = slot;
        }
    }
    std::vector<Slot> slots_;
    uint64_t mask_ = 0;
    uint64_t used_ = 0;
};

// Items of one source entered in order; equal items share the entry of their first occurrence.
// `entry_of(i)` is the entry number of item i.
template <class D>
struct FirstOccurrences {
    std::vector<uint64_t> first;  // per entry: its item's position
    HashIndex index;

    explicit FirstOccurrences(uint64_t expected) : index(expected) {}

    // Enters item i of `s` (all items entered come from `s`); its entry and whether it is new.
    std::pair<uint64_t, bool> enter(const Items<D>& s, uint64_t i, uint64_t h) {
        auto r = index.find_or_insert(h, first.size(),
                                      [&](uint64_t e) { return hash_decides(s) || same_item(s, first[e], s, i); });
        if (r.second) first.push_back(i);
        return r;
    }
};

// Positions into two sources: below `a.n` an item of a, from there an item of b.
template <class D>
struct TwoSources {
    Items<D> a, b;
    const typename D::T& at(uint64_t ref, uint64_t c) const { return ref < a.n ? a.at(ref, c) : b.at(ref - a.n, c); }
    ordering::Outcome order(uint64_t x, uint64_t y) const {
        for (uint64_t c = 0; c < a.k; ++c) {
            const ordering::Outcome o = D::order(at(x, c), at(y, c));
            if (o != ordering::Outcome::Equal) return o;
        }
        return ordering::Outcome::Equal;
    }
};

// An unsigned key whose order is the real order of distinct canonical values: negative values
// below positive ones, -0 as +0, NaN last.
inline uint64_t real_order_key(double x) {
    if (x != x) return ~uint64_t{0};
    const uint64_t b = canonical_bits(x), sign = uint64_t{1} << 63;
    return (b & sign) ? ~b : b | sign;
}

// The pairs in ascending order of their first halves, pairs with equal keys in the order given: an
// LSD radix sort of 11-bit digits that skips the digits every key shares.
inline void radix_sort_pairs(std::vector<std::pair<uint64_t, uint64_t>>& v) {
    constexpr int kBits = 11;
    constexpr uint64_t kMask = (uint64_t{1} << kBits) - 1;
    std::vector<std::pair<uint64_t, uint64_t>> scratch(v.size());
    std::vector<uint64_t> count(kMask + 1);
    for (int shift = 0; shift < 64 && !v.empty(); shift += kBits) {
        std::fill(count.begin(), count.end(), 0);
        for (const auto& p : v) ++count[(p.first >> shift) & kMask];
        if (count[(v[0].first >> shift) & kMask] == v.size()) continue;
        uint64_t sum = 0;
        for (uint64_t& c : count) sum += std::exchange(c, sum);
        for (const auto& p : v) scratch[count[(p.first >> shift) & kMask]++] = p;
        v.swap(scratch);
    }
}

// The second halves in ascending order of the first (equal first halves in the order given).
inline std::vector<uint64_t> order_by_keys(std::vector<std::pair<uint64_t, uint64_t>> v) {
    radix_sort_pairs(v);
    std::vector<uint64_t> out(v.size());
    for (size_t i = 0; i < v.size(); ++i) out[i] = v[i].second;
    return out;
}

// The permutation that puts entries in ascending order of the items they refer to, stably;
// identity when `stable` (the order of first appearance).
template <class D>
std::vector<uint64_t> entry_order(const TwoSources<D>& src, const std::vector<uint64_t>& refs, bool stable) {
    std::vector<uint64_t> perm(refs.size());
    std::iota(perm.begin(), perm.end(), uint64_t{0});
    if (stable || refs.size() < 2) return perm;
    if constexpr (std::is_same_v<D, RealDomain>) {
        if (src.a.k == 1 && refs.size() >= 64) {
            // Distinct real elements: their order keys decide alone.
            std::vector<std::pair<uint64_t, uint64_t>> keyed(refs.size());
            for (uint64_t e = 0; e < refs.size(); ++e) keyed[e] = {real_order_key(src.at(refs[e], 0)), e};
            return order_by_keys(std::move(keyed));
        }
    }
    if constexpr (std::is_trivially_copyable_v<typename D::T>) {
        if (src.a.k == 1) {
            // Elements copied beside their entry numbers: the sort reads contiguous memory.
            struct Keyed {
                typename D::T value;
                uint64_t entry;
            };
            std::vector<Keyed> keyed(refs.size());
            for (uint64_t e = 0; e < refs.size(); ++e) keyed[e] = {src.at(refs[e], 0), e};
            std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& x, const Keyed& y) {
                return D::order(x.value, y.value) == ordering::Outcome::Less;
            });
            for (uint64_t p = 0; p < keyed.size(); ++p) perm[p] = keyed[p].entry;
            return perm;
        }
    }
    std::stable_sort(perm.begin(), perm.end(),
                     [&](uint64_t x, uint64_t y) { return src.order(refs[x], refs[y]) == ordering::Outcome::Less; });
    return perm;
}

// The items of the ordered entries gathered column-major into [count, k].
template <class D>
std::vector<typename D::T> gather_items(const TwoSources<D>& src, const std::vector<uint64_t>& refs,
                                        const std::vector<uint64_t>& perm) {
    const uint64_t g = perm.size(), k = src.a.k;
    std::vector<typename D::T> out(g * k);
    for (uint64_t c = 0; c < k; ++c) {
        for (uint64_t p = 0; p < g; ++p) out[p + g * c] = src.at(refs[perm[p]], c);
    }
    return out;
}

// The four domains' orders and gatherings are compiled once, in set_order_*.cpp and set_paths.cpp.
extern template std::vector<uint64_t> entry_order<RealDomain>(const TwoSources<RealDomain>&,
                                                              const std::vector<uint64_t>&, bool);
extern template std::vector<RealDomain::T> gather_items<RealDomain>(const TwoSources<RealDomain>&,
                                                                    const std::vector<uint64_t>&,
                                                                    const std::vector<uint64_t>&);
extern template std::vector<uint64_t> entry_order<ComplexDomain>(const TwoSources<ComplexDomain>&,
                                                                 const std::vector<uint64_t>&, bool);
extern template std::vector<ComplexDomain::T> gather_items<ComplexDomain>(const TwoSources<ComplexDomain>&,
                                                                          const std::vector<uint64_t>&,
                                                                          const std::vector<uint64_t>&);
extern template std::vector<uint64_t> entry_order<CharDomain>(const TwoSources<CharDomain>&,
                                                              const std::vector<uint64_t>&, bool);
extern template std::vector<CharDomain::T> gather_items<CharDomain>(const TwoSources<CharDomain>&,
                                                                    const std::vector<uint64_t>&,
                                                                    const std::vector<uint64_t>&);
extern template std::vector<uint64_t> entry_order<StringDomain>(const TwoSources<StringDomain>&,
                                                                const std::vector<uint64_t>&, bool);
extern template std::vector<StringDomain::T> gather_items<StringDomain>(const TwoSources<StringDomain>&,
                                                                        const std::vector<uint64_t>&,
                                                                        const std::vector<uint64_t>&);

}  // namespace marvex_runtime::builtins::array::sorting_sets::set_scheme
