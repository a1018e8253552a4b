// The file builtins by name on files in a scratch folder (tmpfs where there is one): fwrite then
// fread as uint8 and as double (native and 'ieee-be'), fgetl over short lines, fileread and filewrite
// of UTF-8 text, and fprintf('%g\n', x). Sizes in megabytes come from FILEIO_BENCH_MB (the byte
// files) and FILEIO_BENCH_TEXT_MB (the text files). fgetl over a file of 100 MB of lines also runs
// beside Python's line loop over the same file (Debian's python3), the two alternating.
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "../support/builtin_bench.hpp"
#include "../support/side_by_side_rounds.hpp"

namespace {

using marvex_builtins::Value;

// Times file builtins through the dispatcher on files that the benchmarks create in one shared
// scratch folder. Small helpers wrap strings and paths as char values, run a builtin by name and
// unwrap the file identifier that fopen yields; the cases then open, transfer and close through
// them. The helpers report a failure on the benchmark state and carry on with a placeholder value.
// main obtains the folder before the first benchmark and deletes it after the last.
size_t megabytes(const char* var, size_t fallback) {
    const char* v = std::getenv(var);
    // An unset or empty variable takes the fallback. The shift applies to whichever was chosen, so
    // "3" gives 3 << 20 = 3145728 bytes, and text without leading digits parses as 0.
    return (v && *v ? std::strtoull(v, nullptr, 10) : fallback) << 20;
}

// Read during static initialisation, so the variables must be in the environment before the
// process starts.
const size_t kBytes = megabytes("FILEIO_BENCH_MB", 1024);
const size_t kTextBytes = megabytes("FILEIO_BENCH_TEXT_MB", 500);
constexpr size_t kLines = 1'000'000;
constexpr size_t kFormatted = 1'000'000;

// Created on the first call, which main makes; an empty path means that no folder could be made.
const std::filesystem::path& scratch() {
    static const std::filesystem::path dir = qv_bench::make_scratch_dir();
    return dir;
}

Value text(const std::string& s) { return Value(marvex_builtins::make_char_row(s)); }
Value path(const char* name) { return text((scratch() / name).string()); }

// On failure this marks the benchmark as failed and returns a default Value, so callers continue
// to their next step instead of unwinding.
Value call(const char* name, std::vector<Value> args, benchmark::State& state) {
    auto r = marvex_runtime::call_builtin(name, args);
    if (!r) {
        state.SkipWithError(r.error().message.c_str());
        return Value();
    }
    return std::move(r).value();
}

double open(const char* file, const char* permission, benchmark::State& state) {
    const Value fid = call("fopen", {path(file), text(permission)}, state);
    const double* id = fid.get_if<double>();
    // -1 is returned when the result of fopen holds no double.
    return id ? *id : -1;
}

// Each file byte occupies a whole double here, so the default 1024 MB file needs an 8 GB tensor in
// memory.
Value bytes_tensor(size_t n) {
    std::vector<double> xs(n);
    // The shift binds tighter than the mask, so this keeps bits 24 to 31 of the product: i = 1
    // gives 158 and i = 2 gives 60. Values stay within 0..255 and therefore fit uint8 exactly.
    for (size_t i = 0; i < n; ++i) xs[i] = static_cast<double>((i * 2654435761u) >> 24 & 0xFF);
    return Value(*marvex_builtins::make_tensor(std::move(xs), {n, 1}));
}

// The timed loop includes fopen and fclose in both directions. When writing, each iteration
// reopens the file with "w" and so replaces the previous contents.
void write_then_read(benchmark::State& state, const Value& data, const char* precision, const char* order,
                     bool reading) {
    // The trailing arguments that fwrite and fread share, in their order: precision, a skip of 0
    // bytes, byte order.
    std::vector<Value> extra{text(precision), Value(0.0), text(order)};
    // The file the reading case reads is written once, outside the timing.
    if (reading) {
        const double fid = open("data.bin", "w", state);
        call("fwrite", {Value(fid), data, extra[0], extra[1], extra[2]}, state);
        call("fclose", {Value(fid)}, state);
    }
    for (auto _ : state) {
        if (reading) {
            const double fid = open("data.bin", "r", state);
            // An infinite count asks for everything up to the end of the file.
            Value got = call("fread", {Value(fid), Value(std::numeric_limits<double>::infinity()), extra[0], extra[1], extra[2]}, state);
            benchmark::DoNotOptimize(got);
            call("fclose", {Value(fid)}, state);
        } else {
            const double fid = open("data.bin", "w", state);
            call("fwrite", {Value(fid), data, extra[0], extra[1], extra[2]}, state);
            call("fclose", {Value(fid)}, state);
        }
    }
    std::filesystem::remove(scratch() / "data.bin");
}

void BM_fwrite_uint8(benchmark::State& state) { write_then_read(state, bytes_tensor(kBytes), "uint8", "native", false); }
void BM_fread_uint8(benchmark::State& state) { write_then_read(state, bytes_tensor(kBytes), "uint8", "native", true); }
void BM_fwrite_double(benchmark::State& state) {
    // Dividing by 8 keeps the file the same size as in the uint8 cases: 1024 MB becomes
    // 134,217,728 doubles of 8 bytes.
    write_then_read(state, qv_bench::uniform_tensor({kBytes / 8, 1}, -1e3, 1e3, 7), "double", "native", false);
}
void BM_fread_double(benchmark::State& state) {
    write_then_read(state, qv_bench::uniform_tensor({kBytes / 8, 1}, -1e3, 1e3, 7), "double", "native", true);
}
void BM_fwrite_double_be(benchmark::State& state) {
    write_then_read(state, qv_bench::uniform_tensor({kBytes / 8, 1}, -1e3, 1e3, 7), "double", "ieee-be", false);
}
void BM_fread_double_be(benchmark::State& state) {
    write_then_read(state, qv_bench::uniform_tensor({kBytes / 8, 1}, -1e3, 1e3, 7), "double", "ieee-be", true);
}

void BM_fgetl_lines(benchmark::State& state) {
    std::string content;
    for (size_t i = 0; i < kLines; ++i) content += "line " + std::to_string(i) + " x=" + std::to_string(i % 977) + "\n";
    { std::ofstream(scratch() / "lines.txt", std::ios::binary) << content; }
    // The stream that wrote the file was a temporary, so the contents are flushed and closed
    // before the first open here.
    for (auto _ : state) {
        const double fid = open("lines.txt", "r", state);
        const std::vector<Value> args{Value(fid)};
        size_t n = 0;
        for (;;) {
            auto line = marvex_runtime::call_builtin("fgetl", args);
            // A line of text is not a double, so a double marks the end of the file. An error also
            // ends the loop, and the count check below then exposes the lines that were not read.
            if (!line || line->is<double>()) break;
            ++n;
        }
        if (n != kLines) state.SkipWithError("fgetl: wrong line count");
        call("fclose", {Value(fid)}, state);
    }
}

constexpr size_t kLineFileBytes = size_t{100} << 20;

// The Python side: on each "go", every line of the file named by its argument, its terminator
// stripped, answering the seconds taken.
constexpr const char* kPythonLines =
    "import sys, time\n"
    "def lines():\n"
    "    n = 0\n"
    "    with open(sys.argv[1], encoding='utf-8', newline='') as f:\n"
    "        for line in f:\n"
    "            line.rstrip('\\r\\n'); n += 1\n"
    "    return n\n"
    "for go in sys.stdin:\n"
    "    t0 = time.perf_counter(); lines(); print(time.perf_counter() - t0, flush=True)\n";

void BM_fgetl_100mb_beside_python(benchmark::State& state) {
    std::string content;
    // The loop stops at the first line that reaches the target, so the overshoot is less than one
    // line; the extra 64 bytes hold it without a reallocation.
    content.reserve(kLineFileBytes + 64);
    size_t lines = 0;
    while (content.size() < kLineFileBytes) {
        content += "line " + std::to_string(lines) + " x=" + std::to_string(lines % 977) + "\n";
        ++lines;
    }
    const auto file = scratch() / "lines100.txt";
    { std::ofstream(file, std::ios::binary) << content; }
    content = std::string();
    // The script takes its own time around lines(), so starting the interpreter is not part of its
    // figure.
    qv_bench::PythonWorker python("/usr/bin/python3", kPythonLines, file.string());
    qv_bench::alternate_medians(
        state,
        [&] {
            const double fid = open("lines100.txt", "r", state);
            const std::vector<Value> args{Value(fid)};
            size_t n = 0;
            // Only the fgetl loop is timed on this side; fopen, the count check and fclose lie
            // outside.
            const double s = qv_bench::seconds_of([&] {
                for (;;) {
                    auto line = marvex_runtime::call_builtin("fgetl", args);
                    if (!line || line->is<double>()) break;
                    ++n;
                }
            });
            if (n != lines) state.SkipWithError("fgetl: wrong line count");
            call("fclose", {Value(fid)}, state);
            return s;
        },
        [&] { return python.run_once(); });
    std::filesystem::remove(file);
}

std::string utf8_text(size_t bytes) {
    const std::string unit = "Grüße aus Zürich, naïve café — 東京 ok\n";
    std::string s;
    // Whole units are appended until the size is reached, so no multi-byte character is cut and
    // the text exceeds the request by less than one unit, which the reservation covers.
    s.reserve(bytes + unit.size());
    while (s.size() < bytes) s += unit;
    return s;
}

void BM_fileread_utf8(benchmark::State& state) {
    { std::ofstream(scratch() / "text.txt", std::ios::binary) << utf8_text(kTextBytes); }
    for (auto _ : state) benchmark::DoNotOptimize(call("fileread", {path("text.txt"), text("utf-8")}, state));
    std::filesystem::remove(scratch() / "text.txt");
}

void BM_filewrite_utf8(benchmark::State& state) {
    const Value data = text(utf8_text(kTextBytes));
    for (auto _ : state) call("filewrite", {path("out.txt"), data}, state);
    std::filesystem::remove(scratch() / "out.txt");
}

void BM_fprintf_g(benchmark::State& state) {
    const Value x = qv_bench::uniform_tensor({kFormatted, 1}, -1e6, 1e6, 11);
    for (auto _ : state) {
        const double fid = open("g.txt", "w", state);
        // The doubled backslash passes a backslash and an n as two characters, leaving the escape
        // to the builtin's format handling.
        call("fprintf", {Value(fid), text("%g\\n"), x}, state);
        call("fclose", {Value(fid)}, state);
    }
}

// A fixed single iteration stops the library from repeating these large transfers while it looks
// for an iteration count.
BENCHMARK(BM_fwrite_uint8)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_fread_uint8)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_fwrite_double)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_fread_double)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_fwrite_double_be)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_fread_double_be)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_fgetl_lines)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_fileread_utf8)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_filewrite_utf8)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_fprintf_g)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
// Manual time reports the seconds handed to the state instead of the loop's own duration, which
// would also contain the Python rounds.
BENCHMARK(BM_fgetl_100mb_beside_python)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    // With an empty folder, scratch() / "data.bin" would be a relative path and the files would
    // land in the working directory.
    if (scratch().empty()) return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Also clears what the benchmarks leave behind, such as g.txt.
    std::filesystem::remove_all(scratch());
    return 0;
}
