// mode's counting table: open addressing over 64-bit keys, reused (and cleared by its used slots)
// from one slice to the next.
#include "marvex/marvex-runtime/builtins/stats/summary/mode_counting.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace marvex_runtime::builtins::stats::summary {

namespace {

// Counts how often each distinct double occurs in a slice and reports the most frequent ones. Each
// entry point feeds the non-NaN values of a slice to CountTable::add and then calls take, which
// returns the winners and leaves the table ready for the next slice. mode_along_dimension keeps
// one table for all its slices, so memory grown for one serves the following ones. NaN marks the
// mode of a slice that had nothing to count.
constexpr double kNoMode = std::numeric_limits<double>::quiet_NaN();

// A slot is free when its count is 0, not when its key is 0, because 0 is the real key of both
// zeros. The capacity is a power of two and at most half the slots are used, so a probe always
// reaches a free slot. Callers must filter out NaN, which would break the ordering used in take.
class CountTable {
public:
    void add(double v) {
        const uint64_t key = v == 0 ? 0 : std::bit_cast<uint64_t>(v);
        // Tested before the lookup, so a repeated value can trigger growth too. With 64 slots, 32
        // entries are allowed; the next add finds 33 * 2 > 64 and doubles the table. The very
        // first add allocates it.
        if ((used_.size() + 1) * 2 > counts_.size()) grow();
        uint64_t i = slot(key);
        while (counts_[i] != 0) {
            if (keys_[i] == key) {
                ++counts_[i];
                return;
            }
            i = (i + 1) & mask_;
        }
        keys_[i] = key;
        // The first value seen represents the key, so a slice starting with -0 reports -0 for both
        // zeros.
        reps_[i] = v;
        counts_[i] = 1;
        used_.push_back(i);
    }

    // The ties of the highest count, ascending; then the table is emptied.
    SliceMode take() {
        SliceMode m;
        uint64_t best = 0;
        for (uint64_t i : used_) best = std::max(best, counts_[i]);
        for (uint64_t i : used_) {
            if (counts_[i] == best) m.ties.push_back(reps_[i]);
            // Only used slots are reset, which costs time by distinct values rather than by
            // capacity. Old keys may remain, since a zero count already marks the slot as free.
            counts_[i] = 0;
        }
        used_.clear();
        std::sort(m.ties.begin(), m.ties.end(), [](double a, double b) { return a < b; });
        m.value = m.ties.empty() ? kNoMode : m.ties.front();
        m.count = static_cast<double>(best);
        return m;
    }

private:
    // The top bits of the product pick the slot. Doubles holding small integers have zeros in
    // their low bits, and those carry through to the low bits of the product, so masking these
    // would pile such values onto few slots.
    uint64_t slot(uint64_t key) const { return (key * 0x9E3779B97F4A7C15ull) >> shift_; }

    void grow() {
        const uint64_t cap = counts_.empty() ? 64 : counts_.size() * 2;
        std::vector<uint64_t> keys = std::move(keys_), counts = std::move(counts_), used = std::move(used_);
        std::vector<double> reps = std::move(reps_);
        keys_.assign(cap, 0);
        counts_.assign(cap, 0);
        reps_.assign(cap, 0.0);
        used_.clear();
        // Half the capacity is the most entries add allows before growing again, so used_ does not
        // reallocate in between.
        used_.reserve(cap / 2);
        mask_ = cap - 1;
        // Leaves exactly the bits an index needs: 64 slots give a shift of 58 and indexes 0 to 63.
        shift_ = 64 - static_cast<unsigned>(std::countr_zero(cap));
        // The old keys are distinct, so reinsertion looks only for a free slot and compares no
        // keys.
        for (uint64_t j : used) {
            uint64_t i = slot(keys[j]);
            while (counts_[i] != 0) i = (i + 1) & mask_;
            keys_[i] = keys[j];
            reps_[i] = reps[j];
            counts_[i] = counts[j];
            used_.push_back(i);
        }
    }

    std::vector<uint64_t> keys_, counts_, used_;
    std::vector<double> reps_;
    uint64_t mask_ = 0;
    // A shift of 64 would be undefined in slot; grow replaces it before the first lookup.
    unsigned shift_ = 64;
};

void push(ModeResult& r, SliceMode m) {
    r.modes.push_back(m.value);
    r.counts.push_back(m.count);
    r.ties.push_back(std::move(m.ties));
}

SliceMode single(double v) {
    if (std::isnan(v)) return {{}, kNoMode, 0};
    return {{v}, v, 1};
}

// The product is written to out even when it wraps, so callers must drop it when this returns
// true.
bool mul_overflows(uint64_t a, uint64_t b, uint64_t& out) { return __builtin_mul_overflow(a, b, &out); }

}  // namespace

SliceMode mode_of_slice(std::span<const double> values) {
    CountTable t;
    for (double v : values) {
        if (!std::isnan(v)) t.add(v);
    }
    return t.take();
}

ModeResult mode_of_all(std::span<const double> data) {
    ModeResult r;
    r.shape = {1, 1};
    push(r, mode_of_slice(data));
    return r;
}

// dim must be at least 1, and data must hold as many elements as shape describes; neither is
// checked here.
qv::Result<ModeResult, std::string> mode_along_dimension(std::span<const double> data,
                                                         std::span<const uint64_t> shape, uint64_t dim) {
    ModeResult r;
    if (shape.empty()) {
        r.shape = {1, 1};
        push(r, single(data.empty() ? kNoMode : data[0]));
        return r;
    }
    r.shape.assign(shape.begin(), shape.end());
    // Each element is its own mode with count 1, or NaN with count 0, and the shape stays as it
    // was.
    if (dim > shape.size()) {
        for (double v : data) push(r, single(v));
        return r;
    }
    const uint64_t len = shape[dim - 1];
    r.shape[dim - 1] = 1;
    // before is the distance between neighbours of one slice, after the number of blocks behind
    // it. Shape 2x3x4 along dimension 2 gives before 2, after 4 and 8 slots.
    uint64_t before = 1, after = 1, slots = 1;
    for (size_t d = 0; d < dim - 1; ++d) {
        if (mul_overflows(before, shape[d], before)) return qv::fail(std::string("output size overflow"));
    }
    for (size_t d = dim; d < shape.size(); ++d) {
        if (mul_overflows(after, shape[d], after)) return qv::fail(std::string("output size overflow"));
    }
    if (mul_overflows(before, after, slots)) return qv::fail(std::string("output size overflow"));
    // A 0-by-3 input along dimension 1 still yields three NaN modes with count 0, while 3-by-0 has
    // zero slots and yields empty results.
    if (len == 0 || data.empty()) {
        r.modes.assign(slots, kNoMode);
        r.counts.assign(slots, 0.0);
        r.ties.assign(slots, {});
        return r;
    }
    r.modes.resize(slots);
    r.counts.resize(slots);
    r.ties.resize(slots);
    CountTable t;
    for (uint64_t a = 0; a < after; ++a) {
        // For 2x3x4 along dimension 2, a = 1 starts at element 6; b = 1 then reads elements 7, 9
        // and 11 and writes output 1 + 2 * 1 = 3.
        const double* base = data.data() + a * len * before;
        for (uint64_t b = 0; b < before; ++b) {
            const double* x = base + b;
            for (uint64_t i = 0; i < len; ++i, x += before) {
                if (!std::isnan(*x)) t.add(*x);
            }
            SliceMode m = t.take();
            const uint64_t o = b + before * a;
            r.modes[o] = m.value;
            r.counts[o] = m.count;
            r.ties[o] = std::move(m.ties);
        }
    }
    return r;
}

}  // namespace marvex_runtime::builtins::stats::summary
