// The FFT engine of the Fourier-transform builtins: unnormalised discrete Fourier transforms of any
// length n >= 1, primes included, X[k] = sum_j x[j] e^(-+2 pi i jk/n). Plans are made per call with
// the engine's cheapest planning; making and destroying them holds one process-wide lock (the
// planner is not thread-safe), running them does not.
#pragma once

#include <complex>
#include <cstdint>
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

// A plan over fixed arrays; it runs on the arrays it was made for, as often as asked.
class Plan {
public:
    // Complex to complex along `transform` for every lane that `loops` enumerates (in == out: in
    // place). An empty plan when the engine refuses the geometry.
    static Plan complex(Dim transform, std::span<const Dim> loops, Complex* in, Complex* out, bool inverse);
    // Real to complex: outputs 0 .. n/2 of each lane (the rest are their mirrors' conjugates).
    // The input is left as it was.
    static Plan real_to_complex(Dim transform, std::span<const Dim> loops, double* in, Complex* out);

    Plan() = default;
    Plan(Plan&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
    Plan& operator=(Plan&& o) noexcept;
    Plan(const Plan&) = delete;
    Plan& operator=(const Plan&) = delete;
    ~Plan();

    explicit operator bool() const { return p_ != nullptr; }
    void run() const;

private:
    explicit Plan(void* p) : p_(p) {}
    void* p_ = nullptr;
};

}  // namespace marvex_runtime::builtins::common::fft_engine
