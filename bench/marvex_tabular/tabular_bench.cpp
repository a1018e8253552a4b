// The delimited-text builtins by name on files in a scratch folder (tmpfs where there is one): readmatrix
// and csvread of a 1e6-by-10 CSV of random doubles written with their shortest round-trip texts
// (about 190 MB), the same on a file with quoted fields and missing values, and writematrix, dlmwrite
// and csvwrite of the matrix. TABULAR_BENCH_ROWS (default 1000000) sizes the matrix.
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "../support/builtin_bench.hpp"
#include "../support/side_by_side_run.hpp"

namespace {

using marvex_builtins::Value;

constexpr size_t kCols = 10;
const size_t kRows = [] {
    const char* v = std::getenv("TABULAR_BENCH_ROWS");
    return v && *v ? std::strtoull(v, nullptr, 10) : size_t{1000000};
}();

const std::filesystem::path& scratch() {
    static const std::filesystem::path dir = qv_bench::make_scratch_dir();
    return dir;
}

Value path(const char* name) { return Value(marvex_builtins::make_char_row((scratch() / name).string())); }

// Row-major values, seeded, as numpy_bench.py draws them.
const std::vector<double>& values() {
    static const std::vector<double> xs = [] {
        std::mt19937_64 rng(7);
        std::uniform_real_distribution<double> u(-1e3, 1e3);
        std::vector<double> v(kRows * kCols);
        for (double& x : v) x = u(rng);
        return v;
    }();
    return xs;
}

Value matrix() {
    const std::vector<double>& xs = values();
    std::vector<double> col(xs.size());
    for (size_t r = 0; r < kRows; ++r)
        for (size_t c = 0; c < kCols; ++c) col[r + c * kRows] = xs[r * kCols + c];
    return Value(*marvex_builtins::make_tensor(std::move(col), {kRows, kCols}));
}

// The plain file: shortest texts joined by commas. The quoted one: every field in double quotes, every
// seventh field empty.
void write_file(const char* name, bool quoted) {
    std::string s;
    s.reserve(kRows * kCols * 22);
    char buf[32];
    const std::vector<double>& xs = values();
    for (size_t r = 0; r < kRows; ++r) {
        for (size_t c = 0; c < kCols; ++c) {
            if (c) s += ',';
            const size_t i = r * kCols + c;
            if (quoted && i % 7 == 3) continue;
            const char* end = std::to_chars(buf, buf + sizeof buf, xs[i]).ptr;
            const std::string_view text(buf, static_cast<size_t>(end - buf));
            if (quoted) s += '"';
            s += text;
            if (quoted) s += '"';
        }
        s += '\n';
    }
    std::ofstream(scratch() / name, std::ios::binary) << s;
}

void call_each(benchmark::State& state, const char* name, const std::vector<Value>& args) {
    qv_bench::run_by_name(state, name, args, 1, kRows * kCols);
}

void BM_readmatrix(benchmark::State& state) {
    write_file("plain.csv", false);
    call_each(state, "readmatrix", {path("plain.csv")});
}
void BM_csvread(benchmark::State& state) {
    write_file("plain.csv", false);
    call_each(state, "csvread", {path("plain.csv")});
}
void BM_readmatrix_quoted_missing(benchmark::State& state) {
    write_file("quoted.csv", true);
    call_each(state, "readmatrix",
              {path("quoted.csv"), Value(marvex_builtins::make_char_row("TreatAsMissing")),
               Value(marvex_builtins::make_char_row("NA"))});
}
void BM_csvread_quoted_missing(benchmark::State& state) {
    write_file("quoted.csv", true);
    call_each(state, "csvread", {path("quoted.csv")});
}
void BM_writematrix(benchmark::State& state) { call_each(state, "writematrix", {matrix(), path("w.csv")}); }
void BM_dlmwrite(benchmark::State& state) { call_each(state, "dlmwrite", {path("d.csv"), matrix()}); }
void BM_csvwrite(benchmark::State& state) { call_each(state, "csvwrite", {path("c.csv"), matrix()}); }

BENCHMARK(BM_readmatrix)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_csvread)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_readmatrix_quoted_missing)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_csvread_quoted_missing)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_writematrix)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_dlmwrite)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_csvwrite)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    if (scratch().empty()) return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(scratch());
    return 0;
}
