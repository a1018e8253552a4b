// The process-wide random generator: a 64-bit linear congruential generator behind one lock that
// carries a broken mark. Every random builtin draws from it, so one seed governs them all.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result/result.hpp"
#include "marvex/marvex-builtins/cow.hpp"
#include "marvex/marvex-builtins/runtime_error.hpp"

namespace marvex_runtime::builtins::common::rng {

inline constexpr uint64_t kDefaultState = 0x9E3779B97F4A7C15ULL;
inline constexpr uint64_t kMultiplier = 6364136223846793005ULL;
inline constexpr uint64_t kIncrement = 1;

// The generator record: the seed last applied (none after a restore without one) and the state.
struct RngState {
    std::optional<uint64_t> seed = 0;
    uint64_t state = kDefaultState;
};

// Exclusive access to the record while it lives. A holder abandoned by an exception marks the
// lock broken for the rest of the process; later holders are told so and must not use the state.
class RngLock {
public:
    RngLock();
    ~RngLock();
    RngLock(const RngLock&) = delete;
    RngLock& operator=(const RngLock&) = delete;

    bool broken() const { return broken_; }
    RngState& state() { return *state_; }

private:
    std::unique_lock<std::mutex> lock_;
    RngState* state_;
    bool broken_;
    int exceptions_;
};

// Creates the record on the first call of the process.
inline RngLock lock_rng_state() { return RngLock(); }

// "<builtin>: failed to acquire RNG lock", naming the builtin.
marvex_builtins::RuntimeError rng_lock_error(std::string_view builtin);

// One step; the value is the top 53 bits of the new state times 2^-53, in [0, 1).
inline double rng_next_uniform(RngState& s) {
    s.state = s.state * kMultiplier + kIncrement;
    return static_cast<double>(s.state >> 11) * 0x1p-53;
}

// n consecutive draws under one holding of the lock.
qv::Result<std::vector<double>, marvex_builtins::RuntimeError> rng_uniform_vec(uint64_t n, std::string_view builtin);
// out.size() consecutive draws, as that many calls of rng_next_uniform give them; the caller holds the lock.
void rng_fill_uniform(RngState& s, std::span<double> out);

// The same draws into a new array buffer (no zero fill before them).
qv::Result<marvex_builtins::CowVec<double>, marvex_builtins::RuntimeError> rng_uniform_buffer(
    uint64_t n, std::string_view builtin);

// The state n steps ahead, in O(log n) multiplications.
uint64_t rng_jump(uint64_t state, uint64_t n);
// Moves the generator n steps ahead; n = 0 returns at once without the lock.
qv::Status<marvex_builtins::RuntimeError> rng_advance(uint64_t n, std::string_view builtin);

// Two standard normal values from two steps (Box-Muller, the cosine value first); a first
// uniform of 0 gives the radius of the smallest positive normal double instead of infinity.
std::pair<double, double> next_normal_pair(RngState& s);
// n normal values under one holding of the lock; the second value of an odd last pair is dropped.
qv::Result<std::vector<double>, marvex_builtins::RuntimeError> normal_samples(uint64_t n, std::string_view builtin);

// Marks the lock broken, as an abandoned holder does (tests of the broken path).
void mark_rng_lock_broken();

}  // namespace marvex_runtime::builtins::common::rng
