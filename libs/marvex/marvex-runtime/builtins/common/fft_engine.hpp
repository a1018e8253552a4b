// The FFT engine of the Fourier-transform builtins: unnormalised discrete Fourier transforms of any
// length n >= 1, primes included, X[k] = sum_j x[j] e^(-+2 pi i jk/n). Plans are made with the
// engine's cheapest planning and kept in a small process-wide cache keyed by everything that decides
// them (kind, geometry, in place or not, the arrays' alignment), so a repeated call skips the planning
// and runs the very plan it would have made. Making, caching and destroying plans holds one
// process-wide lock (the planner is not thread-safe); running them does not.
#pragma once

#include <complex>
#include <cstdint>
#include <memory>
#include <span>

namespace marvex_runtime::builtins::common::fft_engine {

using Complex = std::complex<double>;

// One dimension of a transform, or of the loop over its lanes: the extent and the element strides
// in the input and the output.
struct Dim {
    uint64_t n = 1;
    int64_t in_stride = 1;
    int64_t out_stride = 1;
};

// A plan for the arrays it was asked for; it runs on them as often as asked.
class Plan {
public:
    // Complex to complex along `transform` for every lane that `loops` enumerates (in == out: in
    // place). An empty plan when the engine refuses the geometry.
    static Plan complex(Dim transform, std::span<const Dim> loops, Complex* in, Complex* out, bool inverse);
    // Real to complex: outputs 0 .. n/2 of each lane (the rest are their mirrors' conjugates).
    // The input is left as it was.
    static Plan real_to_complex(Dim transform, std::span<const Dim> loops, double* in, Complex* out);

    Plan() = default;

    explicit operator bool() const { return plan_ != nullptr; }
    void run() const;

private:
    Plan(std::shared_ptr<void> plan, void* in, void* out, bool real_input)
        : plan_(std::move(plan)), in_(in), out_(out), real_input_(real_input) {}
    std::shared_ptr<void> plan_;  // shared with the cache and other calls
    void* in_ = nullptr;
    void* out_ = nullptr;
    bool real_input_ = false;
};

// Lets the kept plans go, so that the next call of each transform plans again (a first call, for the
// tests and benchmarks that ask for one).
void forget_plans();

}  // namespace marvex_runtime::builtins::common::fft_engine
