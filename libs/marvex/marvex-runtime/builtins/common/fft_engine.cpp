#include "marvex/marvex-runtime/builtins/common/fft_engine.hpp"

#include <fftw3.h>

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

}  // namespace

Plan Plan::complex(Dim transform, std::span<const Dim> loops, Complex* in, Complex* out, bool inverse) {
    const fftw_iodim64 t = iodim(transform);
    const std::vector<fftw_iodim64> l = iodims(loops);
    std::lock_guard lock(planner_mutex());
    // The cheapest planning leaves the arrays untouched.
    return Plan(fftw_plan_guru64_dft(1, &t, static_cast<int>(l.size()), l.data(), reinterpret_cast<fftw_complex*>(in),
                                     reinterpret_cast<fftw_complex*>(out), inverse ? FFTW_BACKWARD : FFTW_FORWARD,
                                     FFTW_ESTIMATE));
}

Plan Plan::real_to_complex(Dim transform, std::span<const Dim> loops, double* in, Complex* out) {
    const fftw_iodim64 t = iodim(transform);
    const std::vector<fftw_iodim64> l = iodims(loops);
    std::lock_guard lock(planner_mutex());
    return Plan(fftw_plan_guru64_dft_r2c(1, &t, static_cast<int>(l.size()), l.data(), in,
                                         reinterpret_cast<fftw_complex*>(out), FFTW_ESTIMATE | FFTW_PRESERVE_INPUT));
}

Plan& Plan::operator=(Plan&& o) noexcept {
    if (this != &o) {
        Plan old(p_);
        p_ = o.p_;
        o.p_ = nullptr;
    }
    return *this;
}

Plan::~Plan() {
    if (!p_) return;
    std::lock_guard lock(planner_mutex());
    fftw_destroy_plan(static_cast<fftw_plan>(p_));
}

void Plan::run() const {
    fftw_execute(static_cast<fftw_plan>(p_));
}

}  // namespace marvex_runtime::builtins::common::fft_engine
