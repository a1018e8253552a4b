// The slice sort of real data: missing elements set apart, the others radix sorted (short slices
// by comparison).
#include <algorithm>
#include <bit>
#include <functional>
#include <span>

#include "marvex/marvex-runtime/builtins/array/sorting_sets/sort_slices.hpp"

namespace marvex_runtime::builtins::array::sorting_sets {

namespace slice_sort {
namespace {

// A stable LSD radix sort of values that are not missing, on keys that order as the doubles do
// (-0 keyed as +0, so the two stay Equal); descending sorts the complemented keys. Ties keep
// their order, so the permutation is the one of a stable comparison sort.
template <int kBits>
void radix_sort(std::span<Entry<double>> range, bool descending, std::vector<Entry<double>>& scratch) {
    constexpr int kPasses = (64 + kBits - 1) / kBits;
    constexpr uint64_t kSign = uint64_t{1} << 63, kMask = (uint64_t{1} << kBits) - 1;
    const size_t n = range.size();
    std::vector<uint64_t> keys(n), keys_out(n);
    std::vector<uint32_t> counts(size_t{kPasses} << kBits, 0);
    for (size_t i = 0; i < n; ++i) {
        const double x = range[i].value == 0.0 ? 0.0 : range[i].value;
        const uint64_t bits = std::bit_cast<uint64_t>(x);
        uint64_t key = (bits & kSign) ? ~bits : bits | kSign;
        if (descending) key = ~key;
        keys[i] = key;
        for (int p = 0; p < kPasses; ++p) ++counts[(size_t(p) << kBits) + ((key >> (p * kBits)) & kMask)];
    }
    scratch.resize(n);
    std::span<Entry<double>> from = range, to(scratch);
    bool in_scratch = false;
    for (int p = 0; p < kPasses; ++p) {
        uint32_t* c = &counts[size_t(p) << kBits];
        const uint64_t first_digit = (keys[0] >> (p * kBits)) & kMask;
        if (c[first_digit] == n) continue;  // every key shares this digit
        uint32_t sum = 0;
        for (uint64_t d = 0; d <= kMask; ++d) sum += std::exchange(c[d], sum);
        for (size_t i = 0; i < n; ++i) {
            const uint32_t at = c[(keys[i] >> (p * kBits)) & kMask]++;
            keys_out[at] = keys[i];
            to[at] = from[i];
        }
        keys.swap(keys_out);
        std::swap(from, to);
        in_scratch = !in_scratch;
    }
    if (in_scratch) std::copy(from.begin(), from.end(), range.begin());
}

}  // namespace

void sort_buffer(std::vector<Entry<double>>& buf, const SortOptions& o, std::vector<Entry<double>>& scratch) {
    if (o.method == ordering::Method::Abs) {
        std::stable_sort(buf.begin(), buf.end(), [&](const Entry<double>& a, const Entry<double>& b) {
            return ordering::compare_elements(a.value, b.value, o.method, o.descending) == ordering::Outcome::Less;
        });
        return;
    }
    // Missing elements keep their input order: last ascending, first descending.
    auto present = [](const Entry<double>& e) { return !ordering::is_missing(e.value); };
    auto mid = o.descending ? std::stable_partition(buf.begin(), buf.end(), std::not_fn(present))
                            : std::stable_partition(buf.begin(), buf.end(), present);
    const std::span<Entry<double>> values = o.descending ? std::span(mid, buf.end()) : std::span(buf.begin(), mid);
    if (values.size() >= 64 && values.size() < (size_t{1} << 32)) {
        // Short slices: fewer buckets to clear and sum per pass.
        if (values.size() < (size_t{1} << 16))
            radix_sort<8>(values, o.descending, scratch);
        else
            radix_sort<11>(values, o.descending, scratch);
    } else if (o.descending) {
        std::stable_sort(values.begin(), values.end(), [](const auto& a, const auto& b) { return a.value > b.value; });
    } else {
        std::stable_sort(values.begin(), values.end(), [](const auto& a, const auto& b) { return a.value < b.value; });
    }
}

}  // namespace slice_sort

qv::Result<SortEvaluation, RuntimeError> sort_real(Tensor t, const SortOptions& o) {
    return slice_sort::sort_host(
        std::move(t.data).take(), t.shape, o, [](auto d, Shape s) { return make_tensor(std::move(d), std::move(s)); },
        [](double x) { return Value(x); });
}

}  // namespace marvex_runtime::builtins::array::sorting_sets
