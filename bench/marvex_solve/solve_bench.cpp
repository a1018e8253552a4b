// mldivide of 1000- and 2000-order systems with 1 and 100 right-hand sides, inv of both orders, and
// det, rank, pinv and norm (the largest singular value) of a 1000-by-1000 matrix, called by name;
// run.sh prints numpy and scipy on the same shapes beside them.
#include "../support/builtin_bench.hpp"

namespace {

using marvex_builtins::Value;

Value matrix(uint64_t rows, uint64_t cols, unsigned seed) { return qv_bench::uniform_tensor({rows, cols}, -1, 1, seed); }

void BM_Mldivide(benchmark::State& state) {
    const uint64_t n = static_cast<uint64_t>(state.range(0)), k = static_cast<uint64_t>(state.range(1));
    const std::vector<Value> args{matrix(n, n, 1), matrix(n, k, 2)};
    qv_bench::run_by_name(state, "mldivide", args, 1, n * k);
}
BENCHMARK(BM_Mldivide)->Args({1000, 1})->Args({1000, 100})->Args({2000, 1})->Args({2000, 100})
    ->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Inv(benchmark::State& state) {
    const uint64_t n = static_cast<uint64_t>(state.range(0));
    qv_bench::run_by_name(state, "inv", {matrix(n, n, 3)}, 1, n * n);
}
BENCHMARK(BM_Inv)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond)->UseRealTime();

// One builtin of one 1000-by-1000 argument.
void one_matrix(benchmark::State& state, const char* name) {
    qv_bench::run_by_name(state, name, {matrix(1000, 1000, 4)}, 1, 1000 * 1000);
}
void BM_Det(benchmark::State& state) { one_matrix(state, "det"); }
void BM_Rank(benchmark::State& state) { one_matrix(state, "rank"); }
void BM_Pinv(benchmark::State& state) { one_matrix(state, "pinv"); }
void BM_Norm(benchmark::State& state) { one_matrix(state, "norm"); }
BENCHMARK(BM_Det)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Rank)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Pinv)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Norm)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
