// pagefun(@mtimes, A, B) on 100,000 pages of 4-by-4 and on 100 pages of 256-by-256, and
// arrayfun('sqrt', x) over 1e6 elements and arrayfun(@plus, A, B) over 1e6 pairs, called by name
// on the host path; run.sh prints numpy.matmul on the stacked arrays and numpy.vectorize of the
// same functions beside them.
#include "../support/builtin_bench.hpp"

namespace {

using namespace marvex_builtins;

void BM_PagefunSmall(benchmark::State& state) {
    const std::vector<Value> args{Value(FunctionHandle{"mtimes"}), qv_bench::uniform_tensor({4, 4, 100000}, -1, 1, 1),
                                  qv_bench::uniform_tensor({4, 4, 100000}, -1, 1, 2)};
    qv_bench::run_by_name(state, "pagefun", args, 1, 100000);
}
BENCHMARK(BM_PagefunSmall)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PagefunLarge(benchmark::State& state) {
    const std::vector<Value> args{Value(FunctionHandle{"mtimes"}), qv_bench::uniform_tensor({256, 256, 100}, -1, 1, 3),
                                  qv_bench::uniform_tensor({256, 256, 100}, -1, 1, 4)};
    qv_bench::run_by_name(state, "pagefun", args, 1, 100);
}
BENCHMARK(BM_PagefunLarge)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ArrayfunSqrt(benchmark::State& state) {
    const std::vector<Value> args{Value(std::string("sqrt")), qv_bench::uniform_tensor({1000000, 1}, 0, 1, 5)};
    qv_bench::run_by_name(state, "arrayfun", args, 1, 1000000);
}
BENCHMARK(BM_ArrayfunSqrt)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ArrayfunPlus(benchmark::State& state) {
    const std::vector<Value> args{Value(FunctionHandle{"plus"}), qv_bench::uniform_tensor({1000000, 1}, -1, 1, 6),
                                  qv_bench::uniform_tensor({1000000, 1}, -1, 1, 7)};
    qv_bench::run_by_name(state, "arrayfun", args, 1, 1000000);
}
BENCHMARK(BM_ArrayfunPlus)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
BENCHMARK_MAIN();
