// sum, mean and prod called by name on a 1e7 vector and a 1000-by-10000 matrix (along dimensions 1
// and 2, with and without "omitnan"); run.sh sets numpy's figures beside them. BM_LatencyBound is
// the fixed order's limit for one slot: one dependent addition per element, in order.
#include "../support/builtin_bench.hpp"

namespace {

using namespace marvex_builtins;

constexpr uint64_t kVector = 10'000'000;
constexpr uint64_t kRows = 1000, kCols = 10000;

Value data(Shape shape, double lo, double hi) { return qv_bench::uniform_tensor(std::move(shape), lo, hi, 35); }

const Value& vector_input() {
    static const Value v = data({1, kVector}, -1.0, 1.0);
    return v;
}
// Factors near 1, so the running product stays normal.
const Value& vector_factors() {
    static const Value v = data({1, kVector}, 1.0 - 1e-7, 1.0 + 1e-7);
    return v;
}
const Value& matrix_input() {
    static const Value v = data({kRows, kCols}, -1.0, 1.0);
    return v;
}

void run(benchmark::State& state, const char* name, std::vector<Value> args, uint64_t elements) {
    qv_bench::run_by_name(state, name, args, 1, elements);
}

void BM_LatencyBound(benchmark::State& state) { qv_bench::latency_bound(state, vector_input().as<Tensor>().data); }
BENCHMARK(BM_LatencyBound)->Unit(benchmark::kMillisecond);

void BM_SumVector(benchmark::State& s) { run(s, "sum", {vector_input()}, kVector); }
void BM_MeanVector(benchmark::State& s) { run(s, "mean", {vector_input()}, kVector); }
void BM_ProdVector(benchmark::State& s) { run(s, "prod", {vector_factors()}, kVector); }
BENCHMARK(BM_SumVector)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MeanVector)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProdVector)->Unit(benchmark::kMillisecond);

// Arguments: dimension (1 or 2), omitnan (0 or 1).
void matrix_case(benchmark::State& s, const char* name) {
    std::vector<Value> args{matrix_input(), Value(static_cast<double>(s.range(0)))};
    if (s.range(1)) args.push_back(Value::from_str("omitnan"));
    run(s, name, std::move(args), kRows * kCols);
}
void BM_SumMatrix(benchmark::State& s) { matrix_case(s, "sum"); }
void BM_MeanMatrix(benchmark::State& s) { matrix_case(s, "mean"); }
BENCHMARK(BM_SumMatrix)->ArgsProduct({{1, 2}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MeanMatrix)->ArgsProduct({{1, 2}, {0, 1}})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
