// The dataset store by name beside zarr (Debian's python3-zarr, uncompressed 256 x 256 chunks) and
// Python, in one run, each side alternating first: on a 4096 x 4096 double array, creating it,
// writing and reading it whole, writing a 256-row block (16 chunks), committing 100 staged 64 x 64
// writes, and 10,000 reads of 64 x 64 slices; data.list over 1,000 datasets beside os.scandir; and
// data.copy of a dataset of about 1 GB beside shutil.copytree. Figures are per operation; ratio is
// ours over theirs. The bytes each side stores for the whole array are printed at the end.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "../support/side_by_side_run.hpp"
#include "marvex/marvex-runtime/dispatcher.hpp"

namespace {

using marvex_builtins::Value;
using Clock = std::chrono::steady_clock;
namespace sfs = std::filesystem;

constexpr const char* kPython = "/usr/bin/python3";
// The square array has 4096 * 4096 doubles, 134,217,728 bytes raw, and splits into 16 * 16 = 256
// chunks of 256 x 256. Several cases rely on its being a multiple of 256.
constexpr std::uint64_t kN = 4096;

const sfs::path& scratch() {
    // The directory is made on the first call and kept for the whole process, so our cases, the
    // zarr workers and the removal in main share one path.
    static const sfs::path dir = qv_bench::make_scratch_dir();
    return dir;
}

std::string worker_script() {
    // The worker's source is read once and then reused for each case. QV_DATA_BENCH_WORKER has to
    // be defined by the build as a path string; if that file can't be opened, the text is empty.
    static const std::string text = [] {
        std::FILE* f = std::fopen(QV_DATA_BENCH_WORKER, "rb");
        std::string s;
        if (!f) return s;
        char buf[4096];
        for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) s.append(buf, n);
        std::fclose(f);
        return s;
    }();
    return text;
}

Value text(const std::string& s) { return Value::from_str(s); }
// Expects rows * cols values in column-major order: element (r, c), counted from zero, sits at c *
// rows + r.
Value tensor(std::vector<double> v, std::uint64_t rows, std::uint64_t cols) {
    return Value(*marvex_builtins::make_tensor(std::move(v), {rows, cols}));
}
Value pair(double a, double b) { return tensor({a, b}, 1, 2); }
Value cell(std::vector<Value> v) {
    // The count is taken before the vector is moved from.
    const std::uint64_t n = v.size();
    return Value(*marvex_builtins::make_cell_array_handles_2d(std::move(v), 1, n));
}
Value fields(std::vector<std::pair<std::string, Value>> f) {
    marvex_builtins::StructValue s = marvex_builtins::make_struct_value();
    for (auto& [k, v] : f) s.insert(k, std::move(v));
    return Value(std::move(s));
}

// Runs a builtin by name and ends the process with its message on stderr if it fails, so callers
// use the result unchecked and a failed call never enters a timing.
Value call(const char* name, const std::vector<Value>& args) {
    auto r = marvex_runtime::call_builtin(name, args);
    if (!r) {
        std::fprintf(stderr, "%s: %s\n", name, r.error().message.c_str());
        std::abort();
    }
    return std::move(r).value();
}

// The same values as the zarr side: standard normal doubles, column-major.
const Value& data() {
    // The fixed seed repeats the values from run to run. The first call pays for generating them,
    // so timed code must not be the first to ask.
    static const Value v = [] {
        std::mt19937_64 rng(1);
        std::normal_distribution<double> normal;
        std::vector<double> xs(kN * kN);
        for (double& x : xs) x = normal(rng);
        return tensor(std::move(xs), kN, kN);
    }();
    return v;
}

Value create(const std::string& path, std::uint64_t rows) {
    // The schema nests arrays, then the array name "a", then its shape and chunk. Only the row
    // count varies: 4096 rows give 16 x 16 chunks, 6144 rows give 24 x 16.
    const Value schema = fields({{"arrays", fields({{"a", fields({{"shape", pair(double(rows), double(kN))},
                                                                   {"chunk", pair(256, 256)}})}})}});
    return call("data.create", {text(path), schema});
}
Value array_of(const Value& ds) { return call("Dataset.array", {ds, text("a")}); }

std::vector<std::pair<std::uint64_t, std::uint64_t>> spots(std::size_t n) {
    std::mt19937_64 rng(2);
    // Both bounds are inclusive, so corners run from 0 to 4031 and a 64-wide block stays inside
    // the array: corner 4031 covers one-based rows 4032 to 4095. Blocks may overlap.
    std::uniform_int_distribution<std::uint64_t> pick(0, kN - 64 - 1);
    std::vector<std::pair<std::uint64_t, std::uint64_t>> out(n);
    for (auto& s : out) s = {pick(rng), pick(rng)};
    return out;
}
Value block_spec(std::uint64_t r, std::uint64_t c) {
    // Turns a zero-based corner into one-based inclusive ranges: r = 0 becomes rows 1 to 64.
    return cell({pair(double(r + 1), double(r + 64)), pair(double(c + 1), double(c + 64))});
}

std::uint64_t folder_bytes(const sfs::path& p) {
    std::uint64_t n = 0;
    // With the error code, a folder that can't be opened yields an empty walk and a size of 0
    // instead of an exception.
    std::error_code ec;
    for (const auto& e : sfs::recursive_directory_iterator(p, ec))
        if (e.is_regular_file()) n += e.file_size();
    return n;
}

double seconds(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// Runs `ours` beside the zarr worker of `op` (started after `prepare`), each side timed per run.
// `after` runs after each of our runs, untimed.
template <class Prepare, class Ours, class After = void (*)()>
void beside_zarr(benchmark::State& state, const char* op, Prepare&& prepare, Ours&& ours, After after = [] {}) {
    // Lazily built values such as data() and filled() should be touched here, or the first timed
    // run would pay for building them.
    prepare();
    // The worker receives the operation and the scratch directory joined by a bar, so `op` must be
    // a name the worker script knows.
    qv_bench::PythonWorker zarr(kPython, worker_script(), std::string(op) + "|" + scratch().string());
    double our_s = 0, their_s = 0;
    bool ours_first = true;
    for (auto _ : state) {
        double s = 0;
        qv_bench::run_alternating(
            ours_first,
            [&] {
                const auto t0 = Clock::now();
                ours();
                // The time is taken before `after` runs, which keeps its cleanup out of the
                // figure.
                s = seconds(t0);
                after();
            },
            [&] { their_s += zarr.run_once(); });
        our_s += s;
        // Only our time becomes the benchmark's manual time; zarr's shows up in the counters
        // alone.
        state.SetIterationTime(s);
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["ours_ms"] = our_s / runs * 1e3;
    state.counters["theirs_ms"] = their_s / runs * 1e3;
    // Both totals cover the same number of runs, so the count cancels: 0.3 s against 0.6 s gives
    // 0.5, and a value below 1 means ours is faster.
    state.counters["ratio"] = our_s / their_s;
}

void BM_CreateArray(benchmark::State& state) {
    const std::string path = (scratch() / "create.data").string();
    beside_zarr(state, "create", [] {}, [&] { create(path, kN); });
}

void BM_WriteWhole(benchmark::State& state) {
    const std::string path = (scratch() / "whole.data").string();
    Value arr;
    // Creating the dataset and generating the values both happen here, leaving only the write to
    // be timed.
    beside_zarr(state, "write_whole", [&] { arr = array_of(create(path, kN)); data(); },
                [&] { call("DataArray.write", {arr, data()}); });
    const double ours = static_cast<double>(folder_bytes(path));
    const double theirs = static_cast<double>(folder_bytes(scratch() / "zarr_write_whole"));
    state.counters["ours_MB"] = ours / 1e6;
    state.counters["theirs_MB"] = theirs / 1e6;
    state.counters["bytes_ratio"] = ours / theirs;
}

// A dataset holding the array, shared by the cases that read or change it.
const Value& filled() {
    // Whichever case runs first fills the dataset. Later cases share the same array, including the
    // changes made by earlier ones.
    static const Value arr = [] {
        Value a = array_of(create((scratch() / "filled.data").string(), kN));
        call("DataArray.write", {a, data()});
        return a;
    }();
    return arr;
}

void BM_ReadWhole(benchmark::State& state) {
    beside_zarr(state, "read_whole", [] { filled(); }, [] { benchmark::DoNotOptimize(call("DataArray.read", {filled()})); });
}

void BM_WriteRows256(benchmark::State& state) {
    Value rows;
    beside_zarr(
        state, "write_rows",
        [&] {
            filled();
            const auto& t = data().as<marvex_builtins::Tensor>();
            std::vector<double> v(256 * kN);
            // Packs the top 256 rows into a tensor of their own. Row 3 of column 2 moves from 2 *
            // 4096 + 3 = 8195 to 2 * 256 + 3 = 515. Written back to rows 1 to 256, these are the
            // values of the first fill.
            for (std::uint64_t c = 0; c < kN; ++c)
                for (std::uint64_t r = 0; r < 256; ++r) v[c * 256 + r] = t.data[c * kN + r];
            rows = tensor(std::move(v), 256, kN);
        },
        [&] { call("DataArray.write", {filled(), cell({pair(1, 256), text(":")}), rows}); });
}

void BM_Commit100Writes(benchmark::State& state) {
    std::vector<double> b(64 * 64);
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = double(i);
    const Value block = tensor(b, 64, 64);
    const auto at = spots(100);
    const Value ds = call("data.open", {text((scratch() / "filled.data").string())});
    beside_zarr(state, "commit100", [] { filled(); }, [&] {
        const Value tx = call("Dataset.begin", {ds});
        // A block need not line up with the chunks: corner row 200 covers zero-based rows 200 to
        // 263 and crosses the border at 256, so one write can touch up to four chunks.
        for (const auto& [r, c] : at) call("DataTransaction.write", {tx, text("a"), block_spec(r, c), block});
        call("DataTransaction.commit", {tx});
    });
}

void BM_Read64Slices(benchmark::State& state) {
    // The seed is fixed inside spots, so the first 100 corners equal those of the commit case.
    const auto at = spots(10000);
    beside_zarr(state, "read64", [] { filled(); }, [&] {
        for (const auto& [r, c] : at) benchmark::DoNotOptimize(call("DataArray.read", {filled(), block_spec(r, c)}));
    });
}

void BM_List1000(benchmark::State& state) {
    const sfs::path many = scratch() / "many";
    beside_zarr(
        state, "list",
        [&] {
            // The datasets hold no arrays, so the listing is measured over many small datasets.
            const Value empty = fields({{"arrays", fields({})}});
            for (int i = 0; i < 1000; ++i) {
                char name[32];
                std::snprintf(name, sizeof name, "set%04d.data", i);
                call("data.create", {text((many / name).string()), empty});
            }
        },
        [&] { benchmark::DoNotOptimize(call("data.list", {text(many.string())})); });
}

void BM_Copy1GB(benchmark::State& state) {
    const sfs::path big = scratch() / "big.data";
    // The copy is deleted after each timed run, so the next one again finds the path free.
    const sfs::path copy = scratch() / "copy.data";
    beside_zarr(
        state, "copy",
        [&] {
            // 6144 x 4096 normal doubles: about 1 GB of payload and chunk files.
            const Value arr = array_of(create(big.string(), 6144));
            const auto& t = data().as<marvex_builtins::Tensor>();
            std::vector<double> v(6144 * kN);
            // Rows past 4096 reuse the data with 1 added: row 5000 takes row 904 plus 1.0, so the
            // lower part does not repeat the upper one exactly.
            for (std::uint64_t c = 0; c < kN; ++c)
                for (std::uint64_t r = 0; r < 6144; ++r) v[c * 6144 + r] = t.data[c * kN + (r % kN)] + double(r / kN);
            call("DataArray.write", {arr, tensor(std::move(v), 6144, kN)});
            state.counters["dataset_MB"] = double(folder_bytes(big)) / 1e6;
        },
        [&] { call("data.copy", {text(big.string()), text(copy.string())}); }, [&] { sfs::remove_all(copy); });
}

// A fixed iteration count makes the library enter each function once per repetition, without trial
// runs that would repeat the preparation. Manual time is needed because beside_zarr reports its
// own.
BENCHMARK(BM_CreateArray)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteWhole)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadWhole)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteRows256)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Commit100Writes)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Read64Slices)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_List1000)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Copy1GB)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    // Cleanup comes after all cases because they share the directory. The error code keeps a
    // failed removal from throwing.
    sfs::remove_all(scratch(), ec);
    return 0;
}
