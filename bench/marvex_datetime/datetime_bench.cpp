// datetime(Y, M, D, h, mi, s) from 1e6-element component vectors, adding a duration, comparing two
// datetime arrays, year/month/day of the result, and the element texts of 1e5 datetimes (what char
// and string print); run.sh sets numpy's datetime64 and Python's strftime loop beside them.
#include <random>

#include "../support/builtin_bench.hpp"
#include "marvex/marvex-runtime/builtins/common/datetime_values.hpp"

namespace {

using namespace marvex_builtins;

// Times the date-time builtins over inputs held in function-local statics, which are built once
// and then shared. The inputs form a chain: components feeds datetimes, and datetimes feeds
// shifted. The first benchmark to ask for one builds it while evaluating its arguments, before
// run_by_name is entered. BM_Texts differs from the rest in calling the C++ text function directly
// instead of a builtin by name.
constexpr uint64_t kCount = 1'000'000;
constexpr uint64_t kTexts = 100'000;

// Seeded components of valid date-times between 1900 and 2100 (days 1..28 keep every month valid).
const std::vector<Value>& components() {
    static const std::vector<Value> parts = [] {
        // The fixed seed gives the same components in every run on a given standard library, so
        // timings are taken over equal data.
        std::mt19937_64 rng(39);
        const int lo[] = {1900, 1, 1, 0, 0, 0};
        const int hi[] = {2100, 12, 28, 23, 59, 59};
        std::vector<Value> out;
        // The pass order is the argument order of datetime: k = 0 draws years from 1900 to 2100, k
        // = 5 draws seconds from 0 to 59, both ends included.
        for (int k = 0; k < 6; ++k) {
            std::uniform_int_distribution<int> u(lo[k], hi[k]);
            std::vector<double> xs(kCount);
            for (double& x : xs) x = u(rng);
            out.emplace_back(*make_tensor(std::move(xs), {1, kCount}));
        }
        return out;
    }();
    return parts;
}

const Value& datetimes() {
    static const Value t = *marvex_runtime::call_builtin("datetime", components());
    return t;
}
const Value& shifted() {
    static const Value t = *marvex_runtime::call_builtin("datetime.plus", std::vector<Value>{datetimes(), Value(0.37)});
    return t;
}
const Value& ninety_minutes() {
    // Read as hours and minutes, the arguments give 1 * 60 + 30 = 90 minutes.
    static const Value d = *marvex_runtime::call_builtin("duration", std::vector<Value>{Value(1.0), Value(30.0)});
    return d;
}

void BM_FromComponents(benchmark::State& s) {
    qv_bench::run_by_name(s, "datetime", components(), 1, kCount);
}
void BM_PlusDuration(benchmark::State& s) {
    qv_bench::run_by_name(s, "datetime.plus", {datetimes(), ninety_minutes()}, 1, kCount);
}
void BM_Compare(benchmark::State& s) {
    qv_bench::run_by_name(s, "datetime.lt", {datetimes(), shifted()}, 1, kCount);
}
void BM_Year(benchmark::State& s) {
    qv_bench::run_by_name(s, "year", {shifted()}, 1, kCount);
}
void BM_Month(benchmark::State& s) {
    qv_bench::run_by_name(s, "month", {shifted()}, 1, kCount);
}
void BM_Day(benchmark::State& s) {
    qv_bench::run_by_name(s, "day", {shifted()}, 1, kCount);
}
BENCHMARK(BM_FromComponents)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlusDuration)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Compare)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Year)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Month)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Day)->Unit(benchmark::kMillisecond);

void BM_Texts(benchmark::State& s) {
    // Static, because the library may enter this function several times while it settles on an
    // iteration count; the slice is made only once.
    static const Value some = [] {
        const Tensor& all = datetimes().as<ObjectInstance>().properties.find("__serial")->as<Tensor>();
        // Needs kTexts <= kCount, since the copy takes the first 100,000 of the 1,000,000 serial
        // numbers.
        std::vector<double> xs(all.data.begin(), all.data.begin() + kTexts);
        return marvex_runtime::builtins::common::time::make_datetime_object(*make_tensor(std::move(xs), {1, kTexts}),
                                                                            "dd-MMM-yyyy HH:mm:ss");
    }();
    for (auto _ : s) {
        auto texts = marvex_runtime::builtins::common::time::datetime_to_strings(some);
        if (!texts) s.SkipWithError(texts.error().message.c_str());
        benchmark::DoNotOptimize(texts);
    }
    // Counts texts, not calls: 10 iterations report 1,000,000 items.
    s.SetItemsProcessed(static_cast<int64_t>(s.iterations() * kTexts));
}
BENCHMARK(BM_Texts)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
