// What the Marvex builtin benchmarks share: seeded uniform input tensors, a builtin called by name
// per iteration, and the latency bound of one running sum (one dependent addition per element).
#pragma once

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "marvex/marvex-builtins/value.hpp"
#include "marvex/marvex-runtime/dispatcher.hpp"

namespace qv_bench {

inline marvex_builtins::Value uniform_tensor(marvex_builtins::Shape shape, double lo, double hi, unsigned seed) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> u(lo, hi);
    // In an array buffer of the library's own, as a builtin's result would be (large ones on huge
    // pages), not in an adopted list.
    auto xs = marvex_builtins::CowVec<double>::uninit(marvex_builtins::element_count(shape));
    for (double& x : xs.mut()) x = u(rng);
    return marvex_builtins::Value(*marvex_builtins::make_tensor(std::move(xs), std::move(shape)));
}

inline void run_by_name(benchmark::State& state, const char* name, const std::vector<marvex_builtins::Value>& args,
                        size_t outputs, uint64_t elements) {
    for (auto _ : state) {
        auto r = marvex_runtime::call_builtin(name, args, outputs);
        if (!r) state.SkipWithError(r.error().message.c_str());
        benchmark::DoNotOptimize(r);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * elements));
}

template <class Doubles>
void latency_bound(benchmark::State& state, const Doubles& xs) {
    for (auto _ : state) {
        double s = 0.0;
        for (double x : xs) s = s + x;
        benchmark::DoNotOptimize(s);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * xs.size()));
}

}  // namespace qv_bench
