// max with indices, cumsum, cumprod, diff, trapz and gradient called by name on a 1e7 vector and a
// 4000-by-4000 matrix (along dimensions 1 and 2); run.sh sets numpy's figures beside them.
// BM_LatencyBound is the fixed order's limit for one lane: one dependent addition per element.
#include "../support/builtin_bench.hpp"

namespace {

using namespace marvex_builtins;

constexpr uint64_t kVector = 10'000'000;
constexpr uint64_t kSide = 4000;

Value data(Shape shape, double lo, double hi) { return qv_bench::uniform_tensor(std::move(shape), lo, hi, 37); }

const Value& vector_input() {
    static const Value v = data({1, kVector}, -1.0, 1.0);
    return v;
}
const Value& matrix_input() {
    static const Value v = data({kSide, kSide}, -1.0, 1.0);
    return v;
}
// Factors near 1, so running products stay normal.
const Value& matrix_factors() {
    static const Value v = data({kSide, kSide}, 1.0 - 1e-4, 1.0 + 1e-4);
    return v;
}

void run(benchmark::State& state, const char* name, std::vector<Value> args, size_t outputs, uint64_t elements) {
    qv_bench::run_by_name(state, name, args, outputs, elements);
}

void BM_LatencyBound(benchmark::State& state) { qv_bench::latency_bound(state, vector_input().as<Tensor>().data); }
BENCHMARK(BM_LatencyBound)->Unit(benchmark::kMillisecond);

void BM_MaxVector(benchmark::State& s) {
    run(s, "max", {vector_input()}, 2, kVector);
}
void BM_DiffVector(benchmark::State& s) {
    run(s, "diff", {vector_input()}, 1, kVector);
}
void BM_TrapzVector(benchmark::State& s) {
    run(s, "trapz", {vector_input()}, 1, kVector);
}
void BM_GradientVector(benchmark::State& s) {
    run(s, "gradient", {vector_input()}, 1, kVector);
}
BENCHMARK(BM_MaxVector)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DiffVector)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TrapzVector)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GradientVector)->Unit(benchmark::kMillisecond);

// Argument: the dimension (1 or 2).
void BM_MaxMatrix(benchmark::State& s) {
    run(s, "max", {matrix_input(), Value(*make_tensor({}, {0, 0})), Value(static_cast<double>(s.range(0)))}, 2,
        kSide * kSide);
}
void BM_CumsumMatrix(benchmark::State& s) {
    run(s, "cumsum", {matrix_input(), Value(static_cast<double>(s.range(0)))}, 1, kSide * kSide);
}
void BM_CumprodMatrix(benchmark::State& s) {
    run(s, "cumprod", {matrix_factors(), Value(static_cast<double>(s.range(0)))}, 1, kSide * kSide);
}
BENCHMARK(BM_MaxMatrix)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CumsumMatrix)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CumprodMatrix)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
