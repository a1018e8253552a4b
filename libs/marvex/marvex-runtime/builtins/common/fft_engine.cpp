#include "marvex/marvex-runtime/builtins/common/fft_engine.hpp"

#include <fftw3.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

namespace marvex_runtime::builtins::common::fft_engine {

namespace {

std::mutex& planner_mutex() {
    static std::mutex m;
    return m;
}

fftw_iodim64 iodim(const Dim& d) {
    return {static_cast<ptrdiff_t>(d.n), static_cast<ptrdiff_t>(d.in_stride), static_cast<ptrdiff_t>(d.out_stride)};
}

std::vector<fftw_iodim64> iodims(std::span<const Dim> loops) {
    std::vector<fftw_iodim64> out;
    out.reserve(loops.size());
    for (const Dim& d : loops) out.push_back(iodim(d));
    return out;
}

enum class Kind : uint8_t { Forward, Backward, RealForward };

// What decides the plan the engine makes with its cheapest planning: the kind, the geometry, whether
// it runs in place and the alignment of both arrays. Two calls with equal keys get the same plan,
// hence the same algorithm and the same bits; a plan runs on any arrays of its key.
struct Key {
    Kind kind;
    bool in_place;
    int in_alignment;
    int out_alignment;
    std::vector<int64_t> geometry;  // transform, then each loop: n, in stride, out stride

    bool operator==(const Key&) const = default;
};

Key key_of(Kind kind, const Dim& transform, std::span<const Dim> loops, const void* in, const void* out) {
    Key k{kind, in == out, fftw_alignment_of(static_cast<double*>(const_cast<void*>(in))),
          fftw_alignment_of(static_cast<double*>(const_cast<void*>(out))), {}};
    k.geometry.reserve(3 * (loops.size() + 1));
    const auto add = [&](const Dim& d) {
        k.geometry.insert(k.geometry.end(), {static_cast<int64_t>(d.n), d.in_stride, d.out_stride});
    };
    add(transform);
    for (const Dim& d : loops) add(d);
    return k;
}

// Destroyed under the planner's lock, when the last user and the cache have let it go.
struct Owned {
    fftw_plan plan;
    explicit Owned(fftw_plan p) : plan(p) {}
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    ~Owned() {
        std::lock_guard lock(planner_mutex());
        fftw_destroy_plan(plan);
    }
};

// The plans of recent calls, most recent first. Bounded in entries and in the summed transform lengths
// (a plan's tables grow with its length); a plan longer than the whole budget is made for its call only.
constexpr size_t kMaxPlans = 16;
constexpr uint64_t kMaxLengths = uint64_t{1} << 22;

struct Cached {
    Key key;
    std::shared_ptr<Owned> plan;
};

std::vector<Cached>& cache() {
    static auto* c = new std::vector<Cached>();  // left alive at exit: plans may outlive static destruction
    return *c;
}

template <class Make>
std::shared_ptr<void> cached_plan(Key key, uint64_t length, Make make) {
    std::vector<std::shared_ptr<Owned>> evicted;  // released after the lock, since each takes it
    std::shared_ptr<Owned> found;
    {
        std::lock_guard lock(planner_mutex());
        auto& entries = cache();
        const auto hit = std::ranges::find(entries, key, &Cached::key);
        if (hit != entries.end()) {
            std::rotate(entries.begin(), hit, hit + 1);
            found = entries.front().plan;
        } else {
            fftw_plan p = make();
            if (!p) return nullptr;
            found = std::shared_ptr<Owned>(new Owned(p));
            if (length <= kMaxLengths) {
                entries.insert(entries.begin(), Cached{std::move(key), found});
                uint64_t total = 0;
                size_t keep = 0;
                for (; keep < entries.size() && keep < kMaxPlans; ++keep) {
                    const uint64_t n = static_cast<uint64_t>(entries[keep].key.geometry[0]);
                    if (total + n > kMaxLengths) break;
                    total += n;
                }
                for (size_t i = keep; i < entries.size(); ++i) evicted.push_back(std::move(entries[i].plan));
                entries.resize(keep);
            }
        }
    }
    return found;
}

}  // namespace

Plan Plan::complex(Dim transform, std::span<const Dim> loops, Complex* in, Complex* out, bool inverse) {
    const Kind kind = inverse ? Kind::Backward : Kind::Forward;
    auto plan = cached_plan(key_of(kind, transform, loops, in, out), transform.n, [&] {
        const fftw_iodim64 t = iodim(transform);
        const std::vector<fftw_iodim64> l = iodims(loops);
        // The cheapest planning leaves the arrays untouched.
        return fftw_plan_guru64_dft(1, &t, static_cast<int>(l.size()), l.data(), reinterpret_cast<fftw_complex*>(in),
                                    reinterpret_cast<fftw_complex*>(out), inverse ? FFTW_BACKWARD : FFTW_FORWARD,
                                    FFTW_ESTIMATE);
    });
    return plan ? Plan(std::move(plan), in, out, false) : Plan();
}

Plan Plan::real_to_complex(Dim transform, std::span<const Dim> loops, double* in, Complex* out) {
    auto plan = cached_plan(key_of(Kind::RealForward, transform, loops, in, out), transform.n, [&] {
        const fftw_iodim64 t = iodim(transform);
        const std::vector<fftw_iodim64> l = iodims(loops);
        return fftw_plan_guru64_dft_r2c(1, &t, static_cast<int>(l.size()), l.data(), in,
                                        reinterpret_cast<fftw_complex*>(out), FFTW_ESTIMATE | FFTW_PRESERVE_INPUT);
    });
    return plan ? Plan(std::move(plan), in, out, true) : Plan();
}

void forget_plans() {
    std::vector<Cached> dropped;  // destroyed after the lock, since each plan takes it
    std::lock_guard lock(planner_mutex());
    dropped.swap(cache());
}

void Plan::run() const {
    // The new-array execution: thread-safe, and one plan serves every pair of arrays of its key.
    const fftw_plan p = static_cast<const Owned*>(plan_.get())->plan;
    if (real_input_) {
        fftw_execute_dft_r2c(p, static_cast<double*>(in_), reinterpret_cast<fftw_complex*>(out_));
    } else {
        fftw_execute_dft(p, reinterpret_cast<fftw_complex*>(in_), reinterpret_cast<fftw_complex*>(out_));
    }
}

}  // namespace marvex_runtime::builtins::common::fft_engine
