// disp into the console capture: a 2000-by-2000 double matrix under the short and the long
// format, and a 1-by-1e5 cell of doubles; run.sh sets numpy.array2string of the same matrix at
// the same precision and Python's repr of a list beside them. Each iteration also drains the
// capture, as a host that shows it does.
#include "../support/builtin_bench.hpp"
#include "marvex/marvex-runtime/console.hpp"

namespace {

using namespace marvex_builtins;

constexpr uint64_t kSide = 2000;
constexpr uint64_t kCells = 100'000;

// Values in [-1000, 1000): every one in fixed notation under short and long.
const Value& matrix() {
    static const Value m = qv_bench::uniform_tensor({kSide, kSide}, -1000, 1000, 69);
    return m;
}

const Value& cell_row() {
    static const Value c = [] {
        const Value t = qv_bench::uniform_tensor({1, kCells}, -1000, 1000, 70);
        std::vector<Value> values;
        values.reserve(kCells);
        for (double x : t.as<Tensor>().data) values.emplace_back(x);
        return Value(*make_cell_array_handles_2d(std::move(values), 1, kCells));
    }();
    return c;
}

void disp_under(benchmark::State& s, const char* format, const Value& v, uint64_t elements) {
    const Value keyword(std::string{format});
    (void)marvex_runtime::call_builtin("format", std::vector<Value>{keyword});
    size_t bytes = 0;
    for (auto _ : s) {
        auto r = marvex_runtime::call_builtin("disp", std::vector<Value>{v});
        if (!r) s.SkipWithError(r.error().message.c_str());
        auto drained = marvex_runtime::take_console_output();
        bytes = drained.records.empty() ? 0 : drained.records.back().text.size();
        benchmark::DoNotOptimize(drained);
    }
    (void)marvex_runtime::call_builtin("format", std::vector<Value>{});
    s.counters["bytes"] = static_cast<double>(bytes);
    s.SetItemsProcessed(static_cast<int64_t>(s.iterations() * elements));
}

void BM_DispShort(benchmark::State& s) { disp_under(s, "short", matrix(), kSide * kSide); }
void BM_DispLong(benchmark::State& s) { disp_under(s, "long", matrix(), kSide * kSide); }
void BM_DispCell(benchmark::State& s) { disp_under(s, "short", cell_row(), kCells); }

BENCHMARK(BM_DispShort)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DispLong)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DispCell)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
