/*
 * Draws uniform and normal doubles from one process-wide generator record. Callers that take a
 * count build an RngLock, check its broken mark, and only then touch the state it hands out, so
 * one call's draws are consecutive in the stream. The filling and pairing helpers work on a state
 * passed in and take no lock themselves. Jumping composes the step map with itself, which lets the
 * bulk fill and the advance call land on the same state that single steps would reach.
 */
#include "marvex/marvex-runtime/builtins/common/rng_state.hpp"

#include <cmath>
#include <exception>
#include <span>
#include <string>

namespace marvex_runtime::builtins::common::rng {

namespace {

// The mutex guards both other fields. Nothing sets broken back to false, so one abandoned holder
// stops the locking draws for good.
struct Shared {
    std::mutex mutex;
    RngState record;
    bool broken = false;
};

// Created on first use; a function-local static is safe under concurrent first calls.
Shared& shared() {
    static Shared s;
    return s;
}

}  // namespace

// The mutex is taken first because lock_ is the first member declared; the broken mark is
// therefore read under it. The count of exceptions in flight is kept for the destructor to compare
// with.
RngLock::RngLock()
    : lock_(shared().mutex),
      state_(&shared().record),
      broken_(shared().broken),
      exceptions_(std::uncaught_exceptions()) {}

RngLock::~RngLock() {
    // Comparing with the count at construction tells unwinding out of this holder from a holder
    // created while another exception was already in flight. The body runs before lock_ is
    // released, so the write is still guarded.
    if (std::uncaught_exceptions() > exceptions_) shared().broken = true;
}

void mark_rng_lock_broken() {
    // The mutex is not recursive: a thread that holds an RngLock must not call this.
    std::lock_guard guard(shared().mutex);
    shared().broken = true;
}

// Four interleaved lanes, each four steps apart (the map composed four times), so that the
// multiplications of neighbouring values do not wait on each other; the values are those of
// single steps.
void rng_fill_uniform(RngState& s, std::span<double> out) {
    // Two steps give m(mx + c) + c = m²x + c(m + 1); composing that map with itself gives the
    // four-step constants. Unsigned wrap-around is the generator's modulus of 2^64.
    constexpr uint64_t a2 = kMultiplier * kMultiplier, c2 = kIncrement * (kMultiplier + 1);
    constexpr uint64_t a4 = a2 * a2, c4 = c2 * (a2 + 1);
    const size_t n = out.size();
    size_t i = 0;
    if (n >= 8) {
        uint64_t l[4];
        uint64_t x = s.state;
        // The lanes start at the states one to four steps after s.state, since a draw uses the
        // state after its step.
        for (uint64_t& lane : l) lane = x = x * kMultiplier + kIncrement;
        for (; i + 4 <= n; i += 4) {
            for (int k = 0; k < 4; ++k) {
                out[i + k] = static_cast<double>(l[k] >> 11) * 0x1p-53;
                l[k] = l[k] * a4 + c4;
            }
        }
        // The lanes have already run one block past the output, so the state is recomputed from
        // the start. For n = 10 the blocks write 8 values, the state jumps 8 steps, and the loop
        // below draws the last two.
        s.state = rng_jump(s.state, i);
    }
    for (; i < n; ++i) out[i] = rng_next_uniform(s);
}

marvex_builtins::RuntimeError rng_lock_error(std::string_view builtin) {
    return marvex_builtins::error_with_builtin(
        marvex_builtins::new_runtime_error(std::string(builtin) + ": failed to acquire RNG lock"), builtin);
}

qv::Result<std::vector<double>, marvex_builtins::RuntimeError> rng_uniform_vec(uint64_t n, std::string_view builtin) {
    RngLock lock;
    if (lock.broken()) return qv::fail(rng_lock_error(builtin));
    std::vector<double> out(n);
    rng_fill_uniform(lock.state(), out);
    return out;
}

qv::Result<marvex_builtins::CowVec<double>, marvex_builtins::RuntimeError> rng_uniform_buffer(
    uint64_t n, std::string_view builtin) {
    RngLock lock;
    if (lock.broken()) return qv::fail(rng_lock_error(builtin));
    // The buffer starts uninitialised; the fill writes all n elements before it is returned.
    auto out = marvex_builtins::CowVec<double>::uninit(n);
    rng_fill_uniform(lock.state(), out.mut());
    return out;
}

std::pair<double, double> next_normal_pair(RngState& s) {
    // Two separate statements fix which draw becomes the radius and which the angle.
    const double u1 = rng_next_uniform(s);
    const double u2 = rng_next_uniform(s);
    const double r = u1 > 0 ? std::sqrt(-2.0 * std::log(u1)) : 37.64030867387419;
    const double theta = 6.283185307179586 * u2;
    return {r * std::cos(theta), r * std::sin(theta)};
}

qv::Result<std::vector<double>, marvex_builtins::RuntimeError> normal_samples(uint64_t n, std::string_view builtin) {
    RngLock lock;
    if (lock.broken()) return qv::fail(rng_lock_error(builtin));
    std::vector<double> out(n);
    // Pairs are drawn whole: n = 5 takes three pairs, so the generator moves 6 steps.
    for (uint64_t i = 0; i < n; i += 2) {
        const auto [a, b] = next_normal_pair(lock.state());
        out[i] = a;
        if (i + 1 < n) out[i + 1] = b;
    }
    return out;
}

uint64_t rng_jump(uint64_t state, uint64_t n) {
    // acc is the map of the steps taken so far, starting as the identity; cur is the map of 2^k
    // steps at bit k. For n = 5 (binary 101) the one-step and four-step maps are combined.
    uint64_t acc_mult = 1, acc_plus = 0, cur_mult = kMultiplier, cur_plus = kIncrement;
    while (n != 0) {
        if (n & 1) {
            acc_mult *= cur_mult;
            acc_plus = acc_plus * cur_mult + cur_plus;
        }
        // This must come before the squaring, because it needs the old multiplier.
        cur_plus *= cur_mult + 1;
        cur_mult *= cur_mult;
        n >>= 1;
    }
    return acc_mult * state + acc_plus;
}

qv::Status<marvex_builtins::RuntimeError> rng_advance(uint64_t n, std::string_view builtin) {
    if (n == 0) return qv::Ok{};
    RngLock lock;
    if (lock.broken()) return qv::fail(rng_lock_error(builtin));
    lock.state().state = rng_jump(lock.state().state, n);
    return qv::Ok{};
}

}  // namespace marvex_runtime::builtins::common::rng
