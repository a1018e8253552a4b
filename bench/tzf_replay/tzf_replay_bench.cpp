// Reading and replaying a generated plot-command stream (one 10^6-point line and 10^5 small
// commands), side by side in one run with Debian's python3 reading the same file with json.loads
// per line and reducing the line with numpy's min and max per bucket; then the peak memory of one
// whole read and replay in a process of its own, beside python3 doing the same.
//
//   build/bench/tzf_replay/tzf_replay_bench     (needs python3-numpy)
#include "common/fs/regular_file.hpp"
#include "quorvel_core/calivorn-viz/replay.hpp"

#include "../support/side_by_side_run.hpp"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

// An absolute path, because PythonWorker starts it with execl, which does not search PATH.
constexpr const char* kPython = "/usr/bin/python3";
std::filesystem::path base_dir;  // made in main

// Without a precision, to_chars writes the shortest text that reads back as the same double. That
// is at most 24 characters, so 32 bytes are enough and the error code needs no check. The text has
// no terminator; r.ptr marks its end.
void append_number(std::string& out, double v) {
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

// The stream as a plotting program writes it: the long line first, then small commands.
std::string generate_stream() {
    constexpr std::size_t points = 1'000'000;
    std::string s;
    // Room set aside up front spares the millions of appends below repeated reallocation and
    // copying.
    s.reserve(40u << 20);
    s += "{\"cmd\":\"figure\",\"width\":800,\"height\":600}\n{\"cmd\":\"axes\",\"xlabel\":\"t\",\"ylabel\":\"v\"}\n";
    s += R"({"cmd":"line","label":"signal","color":[0,0.447,0.741],"line_width":1.5,"x":[)";
    // x runs from 0 in steps of 0.001 and y is 2.5 sin(x), so point k = 1000 is x = 1, y ≈ 2.10.
    // Both loops must write the same number of values, since they are the two coordinates of one
    // line.
    for (std::size_t k = 0; k < points; ++k) {
        if (k) s += ',';
        append_number(s, static_cast<double>(k) * 1e-3);
    }
    s += R"(],"y":[)";
    for (std::size_t k = 0; k < points; ++k) {
        if (k) s += ',';
        append_number(s, std::sin(static_cast<double>(k) * 1e-3) * 2.5);
    }
    s += "]}\n";
    static constexpr const char* small[] = {
        R"({"cmd":"line","x":[0,1,2],"y":[1,0.5,1],"color":"red","line_style":"dashed"})",
        R"({"cmd":"scatter","x":[0.25,1.5],"y":[2,3],"marker":"circle","alpha":0.5})",
        R"({"cmd":"bar","x":["a","b",3],"y":[1,2,3],"bar_width":0.5})",
        R"({"cmd":"text","x":1,"y":2,"text":"peak","horizontal_alignment":"center"})",
        R"({"cmd":"hold","mode":"on"})",
    };
    // The five commands take turns, so each is written 20,000 times.
    for (std::size_t k = 0; k < 100'000; ++k) {
        s += small[k % 5];
        s += '\n';
    }
    s += "{\"cmd\":\"legend\",\"location\":\"northeast\"}\n";
    return s;
}

// The first call writes the file and later ones only return its path, so base_dir must be set
// before that first call.
std::filesystem::path stream_file() {
    static const std::filesystem::path path = [] {
        std::filesystem::path p = base_dir / "plot.jsonl";
        std::string text = generate_stream();
        std::fprintf(stderr, "plot-command stream: %.1f MB\n", static_cast<double>(text.size()) / (1 << 20));
        std::ofstream(p, std::ios::binary) << text;
        return p;
    }();
    return path;
}

// What the chart check does with the file: read it, then read and replay its commands. The stream is
// larger than the check takes of one file, so the read here has a bound of its own.
std::size_t read_and_replay(const std::filesystem::path& path) {
    // The bound is 256 MiB; a stream that grows beyond it ends the program here.
    auto text = qv::fs::read_regular_file(path, std::size_t{256} << 20);
    if (!text) std::abort();
    auto scene = calivorn_viz::replay::replay_tzf_text(*text);
    if (!scene) {
        std::fprintf(stderr, "stream does not read: %s\n", scene.error().to_string().c_str());
        std::abort();
    }
    // back() needs at least one axes in the scene, which the stream's second command provides. The
    // count also serves as a check: the --replay-file mode takes zero for a failure.
    return scene->axes.back().elements.size();
}

// The same work in python3: json.loads per line, the long line reduced by numpy per bucket.
constexpr const char* kPythonWork =
    "import json, sys, numpy as np\n"
    "def work(path):\n"
    "    out = []\n"
    "    with open(path, encoding='utf-8') as f:\n"
    "        for line in f:\n"
    "            line = line.strip()\n"
    "            if not line or line.startswith('//'):\n"
    "                continue\n"
    "            cmd = json.loads(line)\n"
    "            if cmd.get('cmd') in ('line', 'scatter') and len(cmd['x']) > 10000:\n"
    "                for key in ('x', 'y'):\n"
    "                    a = np.asarray(cmd[key], dtype=np.float64)\n"
    "                    starts = (np.arange(5000) * (len(a) / 5000)).astype(np.int64)\n"
    "                    cmd[key] = np.stack([np.minimum.reduceat(a, starts), np.maximum.reduceat(a, starts)], "
    "1).ravel()\n"
    "            out.append(cmd)\n"
    "    return len(out)\n";

void BM_ReplayBesidePython(benchmark::State& state) {
    const std::filesystem::path path = stream_file();
    // The worker loops over its standard input and does the work once per line, so starting the
    // interpreter and importing numpy stay outside the figures. flush=True is essential: standard
    // output is a pipe here, and a buffered answer would leave run_once waiting forever.
    const std::string loop = std::string(kPythonWork) +
                             "import time\n"
                             "for _ in sys.stdin:\n"
                             "    t0 = time.perf_counter()\n"
                             "    work(sys.argv[1])\n"
                             "    print(time.perf_counter() - t0, flush=True)\n";
    qv_bench::PythonWorker python(kPython, loop, stream_file().string());
    double ours = 0, theirs = 0;
    for (auto _ : state) {
        // Only the replay lies between the two clock readings. Python times itself, so neither
        // figure includes the exchange over the pipes.
        auto t0 = std::chrono::steady_clock::now();
        std::size_t n = read_and_replay(path);
        auto t1 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(n);
        double seconds = std::chrono::duration<double>(t1 - t0).count();
        state.SetIterationTime(seconds);
        ours += seconds;
        theirs += python.run_once();
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["replay_ms"] = ours / runs * 1e3;
    state.counters["python_ms"] = theirs / runs * 1e3;
    state.counters["ratio"] = ours / theirs;
}

// Manual time is needed because the loop body holds both sides; real time would add python's share
// to ours.
BENCHMARK(BM_ReplayBesidePython)->UseManualTime()->Iterations(8)->Unit(benchmark::kMillisecond);

void report_memory(const std::string& self) {
    const double mb = static_cast<double>(std::filesystem::file_size(stream_file())) / (1 << 20);
    // Reads the same VmHWM line as own_peak_kb. It uses single quotes only, because it is placed
    // inside a double-quoted shell argument below.
    const std::string py_peak =
        "print(next(int(l.split()[1]) for l in open('/proc/self/status') if l.startswith('VmHWM:')))";
    // Each peak comes from a new process, since VmHWM never falls and this process has already
    // generated the stream and run the benchmarks.
    long idle = qv_bench::reported_peak_kb(self + " --idle");
    long ours = qv_bench::reported_peak_kb(self + " --replay-file " + stream_file().string());
    // The idle interpreter imports the same modules, so the difference leaves only the cost of the
    // work.
    long py_idle =
        qv_bench::reported_peak_kb(std::string(kPython) + " -c \"import json, sys, numpy\n" + py_peak + "\"");
    long py = qv_bench::reported_peak_kb(std::string(kPython) + " -c \"" + kPythonWork + "work(sys.argv[1])\n" +
                                         py_peak + "\" " + stream_file().string());
    // Peaks are in kB and the file in MB: a peak of 102,400 over an idle 20,480 is 80 MB, which
    // for a 40 MB file prints as 2.00x.
    auto row = [&](const char* what, long peak, long base) {
        std::printf("  %-40s peak %7.1f MB, %7.1f MB above an idle process: %.2fx the file\n", what, peak / 1024.0,
                    (peak - base) / 1024.0, (peak - base) / 1024.0 / mb);
    };
    std::printf("\nPeak memory for a %.1f MB plot-command stream (goal: under 3x the file):\n", mb);
    row("read_regular_file + replay_tzf_text", ours, idle);
    row("python3 json.loads per line + numpy", py, py_idle);
}

}  // namespace

int main(int argc, char** argv) {
    // Both child modes are handled before any set-up, so the process holds little besides what it
    // measures. printf answers the number of characters written, so the comparison gives exit code
    // 0 on success, which reported_peak_kb requires.
    if (argc >= 2 && std::string(argv[1]) == "--idle") return std::printf("%ld\n", qv_bench::own_peak_kb()) < 0;
    if (argc >= 3 && std::string(argv[1]) == "--replay-file") {
        if (read_and_replay(argv[2]) == 0) return 1;
        // The peak is kept by the kernel, so it still counts the replay's memory after that has
        // been freed.
        std::printf("%ld\n", qv_bench::own_peak_kb());
        return 0;
    }

    base_dir = qv_bench::make_scratch_dir();
    if (base_dir.empty()) return 1;
    // Generates the stream before the benchmarks start, so its size is printed ahead of their
    // table.
    stream_file();

    auto reporter = qv_bench::run_benchmarks(argc, argv);
    std::printf("\nRead and replay beside python3 json.loads per line + numpy min/max (goal: ratio <= 1.0):\n");
    for (auto& [name, counters] : reporter.runs) {
        if (!counters.count("ratio")) continue;
        std::printf("  %-32s replay %8.1f ms  python %8.1f ms  ratio %5.2f\n", name.c_str(),
                    counters["replay_ms"].value, counters["python_ms"].value, counters["ratio"].value);
    }
    char self[4096];
    // readlink adds no terminator, hence the byte held back for it. The path lets the program
    // start itself again in its child modes; if it cannot be read, the memory table is left out.
    ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0) {
        self[n] = '\0';
        report_memory(self);
    }
    std::error_code ec;
    std::filesystem::remove_all(base_dir, ec);
    return 0;
}
