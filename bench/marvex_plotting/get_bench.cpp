// get(h, 'Color') by name on a line in the ninth axes of a figure of nine subplots, beside
// matplotlib's line.get_color() on the same kind of figure (Debian's python3-matplotlib, Agg): each
// iteration times 100,000 calls on each side, the two sides alternating; the figures are the medians.
#include <cmath>
#include <string>
#include <vector>

#include "../support/side_by_side_rounds.hpp"
#include "marvex/marvex-builtins/value.hpp"
#include "marvex/marvex-runtime/dispatcher.hpp"

namespace {

using marvex_builtins::Value;

constexpr int kCalls = 100000;

constexpr const char* kMatplotlibGet =
    "import sys, time\n"
    "import matplotlib\n"
    "matplotlib.use('Agg')\n"
    "import numpy as np\n"
    "from matplotlib.figure import Figure\n"
    "fig = Figure()\n"
    "axes = [fig.add_subplot(3, 3, k) for k in range(1, 10)]\n"
    "x = np.arange(1000, dtype=float)\n"
    "(line,) = axes[-1].plot(x, np.sin(0.001 * x))\n"
    "def calls():\n"
    "    for _ in range(100000): line.get_color()\n"
    "for go in sys.stdin:\n"
    "    t0 = time.perf_counter(); calls(); print(time.perf_counter() - t0, flush=True)\n";

Value row(std::vector<double> xs) {
    const auto n = static_cast<std::uint64_t>(xs.size());
    return Value(*marvex_builtins::make_tensor(std::move(xs), {1, n}));
}

// A 1,000-point line in the ninth of nine subplots of a new figure; its handle.
Value ninth_axes_line() {
    (void)marvex_runtime::call_builtin("figure", std::vector<Value>{Value(907.0)}, 1);
    for (int k = 1; k <= 9; ++k)
        (void)marvex_runtime::call_builtin("subplot", std::vector<Value>{Value(3.0), Value(3.0), Value(double(k))}, 1);
    std::vector<double> x(1000), y(1000);
    for (int i = 0; i < 1000; ++i) {
        x[i] = i;
        y[i] = std::sin(0.001 * i);
    }
    auto h = marvex_runtime::call_builtin("plot", std::vector<Value>{row(std::move(x)), row(std::move(y))}, 1);
    return h ? std::move(h).value() : Value();
}

void BM_GetColorBesideMatplotlib(benchmark::State& state) {
    const std::vector<Value> args{ninth_axes_line(), Value::from_str("Color")};
    qv_bench::PythonWorker matplotlib("/usr/bin/python3", kMatplotlibGet, "");
    qv_bench::alternate_medians(
        state,
        [&] {
            bool failed = false;
            const double s = qv_bench::seconds_of([&] {
                for (int i = 0; i < kCalls; ++i) {
                    auto r = marvex_runtime::call_builtin("get", args, 1);
                    failed |= !r;
                    benchmark::DoNotOptimize(r);
                }
            });
            if (failed) state.SkipWithError("get failed");
            return s;
        },
        [&] { return matplotlib.run_once(); });
    state.counters["calls"] = kCalls;
}
BENCHMARK(BM_GetColorBesideMatplotlib)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
