// Converting a generated 40 MB plot-scene file (a 10^6-point line, a 500x500 surface, 10^5 contour
// vertices) into UCV text, side by side in one run with Debian's python3 doing json.loads and
// json.dumps of the same text; then the peak memory of one whole file conversion in a process of
// its own, beside python3 doing the same loads and dumps.
//
//   build/bench/viz/viz_bench
#include "quorvel_core/calivorn-viz/mvs_to_ucv.hpp"

#include "../support/side_by_side_run.hpp"

#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

// Builds one synthetic scene text, keeps it in memory and in a scratch file, and times reading it,
// writing the chart text, and the whole conversion taken in turn with a Python worker. base_dir
// has to be set before the first call of scene_file(), which writes its file once under whatever
// directory is set then. After the timings, main has this same executable run again with --idle
// and --convert-file, so that the memory peaks come from processes that never generated the scene
// or ran a benchmark.
constexpr const char* kPython = "/usr/bin/python3";
std::filesystem::path base_dir;  // made in main

// to_chars without a precision gives the shortest text that reads back as the same double, at most
// 24 characters, so 32 bytes are enough and r.ec needs no look. Values must be finite, since JSON
// has no form for inf or nan.
void append_number(std::string& out, double v) {
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

// Calls value(k) for k from 0 to n - 1. The comma goes before each element but the first, so no
// trailing comma appears, and n = 0 gives "[]".
template <class Fn>
void append_list(std::string& out, std::size_t n, Fn value) {
    out += '[';
    for (std::size_t k = 0; k < n; ++k) {
        if (k) out += ',';
        append_number(out, value(k));
    }
    out += ']';
}

// The scene as the plotting tool writes it: compact, full-precision numbers.
std::string generate_scene() {
    std::string s;
    s.reserve(48u << 20);
    s += R"({"schemaVersion":1,"kind":"figure","figure":{"schemaVersion":1,)";
    s += R"("layout":{"axesRows":1,"axesCols":3,"axesIndices":[0,1,2]},)";
    s += R"("metadata":{"title":"Benchmark","gridEnabled":true,"legendEnabled":true,"backgroundRgba":[1,1,1,1],)";
    s += R"("axesMetadata":[{"title":"line","xLabel":"t"},{"title":"surface"},{"title":"contour"}]},"plots":[)";

    constexpr std::size_t line = 1'000'000;
    s += R"({"kind":"line","label":"signal","color_rgba":[0,0.447,0.741,1],"line_width":1.5,"x":)";
    append_list(s, line, [](std::size_t k) { return static_cast<double>(k) * 1e-3; });
    s += R"(,"y":)";
    append_list(s, line, [](std::size_t k) { return std::sin(static_cast<double>(k) * 1e-3) * 2.5; });
    s += "},";

    constexpr std::size_t grid = 500;
    // Spreads the indices evenly over -2 to 2, both ends included: k = 0 gives -2 and k = 499
    // gives 2, which is why the divisor is grid - 1.
    auto axis = [](std::size_t k) { return -2.0 + 4.0 * static_cast<double>(k) / (grid - 1); };
    s += R"({"kind":"surface","axes_index":1,"x":)";
    append_list(s, grid, axis);
    s += R"(,"y":)";
    append_list(s, grid, axis);
    s += R"(,"z":[)";
    // One inner list per y value: element c of row r belongs to x = axis(c) and y = axis(r),
    // matching the two axis lists written above.
    for (std::size_t r = 0; r < grid; ++r) {
        if (r) s += ',';
        append_list(s, grid, [&](std::size_t c) {
            double x = axis(c), y = axis(r);
            return x * std::exp(-x * x - y * y);
        });
    }
    s += "]},";

    constexpr std::size_t vertices = 100'000;
    s += R"({"kind":"contour","axes_index":2,"label":"levels","vertices":[)";
    for (std::size_t k = 0; k < vertices; ++k) {
        if (k) s += ',';
        // The division is done on integers before the cast, so the level steps once per 10,000
        // vertices, while the angle makes one full turn in the same span. For k = 25,000 the level
        // is 2, the radius 3 and the angle five half turns, which puts the vertex near (-3, 0, 2)
        // with colour 0.2, 0.2, 0.8.
        const double level = static_cast<double>(k / 10'000);  // ten levels, one colour each
        const double a = static_cast<double>(k) * 6.283185307179586 / 10'000;
        s += R"({"position":[)";
        append_number(s, (1 + level) * std::cos(a));
        s += ',';
        append_number(s, (1 + level) * std::sin(a));
        s += ',';
        append_number(s, level);
        s += R"(],"colorRgba":[)";
        append_number(s, level / 10);
        s += ',';
        append_number(s, 0.2);
        s += ',';
        append_number(s, 1 - level / 10);
        s += ",1]}";
    }
    // Closes, in order, the vertex list, the contour object, the plots list, the figure and the
    // root object.
    s += "]}]}}";
    return s;
}

// The text is generated on the first call and shared afterwards. Benchmarks fetch it ahead of
// their loops, which keeps the generation out of the measured time.
const std::string& scene() {
    static const std::string text = [] {
        std::string t = generate_scene();
        std::fprintf(stderr, "plot scene: %.1f MB\n", static_cast<double>(t.size()) / (1 << 20));
        return t;
    }();
    return text;
}

std::filesystem::path scene_file() {
    static const std::filesystem::path path = [] {
        std::filesystem::path p = base_dir / "scene.json";
        // The unnamed stream is destroyed at the end of this statement, so the file is flushed and
        // closed before another process is given its path.
        std::ofstream(p, std::ios::binary) << scene();
        return p;
    }();
    return path;
}

// Covers read, conversion and text output. The intermediate objects and the text are destroyed
// before this returns, so the caller's clock includes freeing them too. A scene that fails to read
// aborts the run instead of yielding a meaningless time.
std::size_t convert_in_memory(const std::string& bytes) {
    auto read = calivorn_viz::read_mvs_figure_scene(bytes);
    if (!read) {
        std::fprintf(stderr, "scene does not read: %s\n", read.error().to_string().c_str());
        std::abort();
    }
    auto chart = calivorn_viz::mvs_to_ucv::mvs_figure_to_ucv(std::move(read->figure));
    std::string text = calivorn_viz::ucv_text(*chart);
    return text.size();
}

// python3 kept running: on each line "go" it loads and dumps the scene and answers the seconds taken.
constexpr const char* kPythonLoop =
    "import json, sys, time\n"
    "text = open(sys.argv[1], encoding='utf-8').read()\n"
    "for line in sys.stdin:\n"
    "    t0 = time.perf_counter()\n"
    "    out = json.dumps(json.loads(text))\n"
    "    t1 = time.perf_counter()\n"
    "    del out\n"
    "    print(t1 - t0, flush=True)\n";

// Both sides in turn, each iteration; the reported time is the conversion's.
void BM_ConvertBesidePython(benchmark::State& state) {
    const std::string& bytes = scene();
    // Started ahead of the loop, and the script takes its own time around loads and dumps only, so
    // interpreter start and file reading stay out of the Python figure.
    qv_bench::PythonWorker python(kPython, kPythonLoop, scene_file().string());
    double ours = 0, theirs = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        std::size_t n = convert_in_memory(bytes);
        auto t1 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(n);
        double seconds = std::chrono::duration<double>(t1 - t0).count();
        state.SetIterationTime(seconds);
        ours += seconds;
        theirs += python.run_once();
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["convert_ms"] = ours / runs * 1e3;
    state.counters["python_ms"] = theirs / runs * 1e3;
    // A quotient of totals, below 1 when the conversion is faster: 2.4 s against 3.0 s over 8
    // iterations gives 300 ms, 375 ms and 0.80.
    state.counters["ratio"] = ours / theirs;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

// Manual time makes the benchmark report what SetIterationTime was given; wall time would count
// Python's turn as well.
BENCHMARK(BM_ConvertBesidePython)->UseManualTime()->Iterations(8)->Unit(benchmark::kMillisecond);

void BM_ReadScene(benchmark::State& state) {
    const std::string& bytes = scene();
    for (auto _ : state) {
        auto read = calivorn_viz::read_mvs_figure_scene(bytes);
        benchmark::DoNotOptimize(read);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

BENCHMARK(BM_ReadScene)->Unit(benchmark::kMillisecond)->UseRealTime();

// Reading and converting happen once, before the loop, so only ucv_text is timed. The byte rate is
// still based on the size of the scene text, not of the chart text, which keeps it comparable with
// the other benchmarks here.
void BM_WriteChart(benchmark::State& state) {
    const std::string& bytes = scene();
    auto read = calivorn_viz::read_mvs_figure_scene(bytes);
    auto chart = calivorn_viz::mvs_to_ucv::mvs_figure_to_ucv(std::move(read->figure));
    for (auto _ : state) {
        std::string text = calivorn_viz::ucv_text(*chart);
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

BENCHMARK(BM_WriteChart)->Unit(benchmark::kMillisecond)->UseRealTime();

// In the child: the whole file conversion, as the code runner calls it, then the peak.
int convert_file_mode(const char* path) {
    auto out = calivorn_viz::mvs_to_ucv::convert_mvs_to_ucv({path});
    if (out.size() != 1 || out[0].extension() != ".ucv") return 1;
    std::printf("%ld\n", qv_bench::own_peak_kb());
    return 0;
}

void report_memory(const std::string& self) {
    const double mb = static_cast<double>(scene().size()) / (1 << 20);
    std::filesystem::path mvs = base_dir / "figure.mvs";
    std::filesystem::copy_file(scene_file(), mvs, std::filesystem::copy_options::overwrite_existing);
    // VmHWM is the kernel's high-water mark of resident memory in kB, and the second field of its
    // line is the number. The script uses single quotes inside because the commands below wrap it
    // in double quotes.
    const std::string py_peak =
        "print(next(int(l.split()[1]) for l in open('/proc/self/status') if l.startswith('VmHWM:')))";
    long idle = qv_bench::reported_peak_kb(self + " --idle");
    long convert = qv_bench::reported_peak_kb(self + " --convert-file " + mvs.string());
    long py_idle = qv_bench::reported_peak_kb(std::string(kPython) + " -c \"import json\n" + py_peak + "\"");
    long py = qv_bench::reported_peak_kb(std::string(kPython) + " -c \"import json, sys\ntext = open(sys.argv[1], encoding='utf-8').read()\n"
                               "out = json.dumps(json.loads(text))\n" + py_peak + "\" " + scene_file().string());
    // Peaks arrive in kB. With a 40 MB file, a peak of 112,640 and a base of 10,240 print as 110.0
    // MB, 100.0 MB above idle and 2.50x.
    auto row = [&](const char* what, long peak, long base) {
        std::printf("  %-34s peak %7.1f MB, %7.1f MB above an idle process: %.2fx the file\n", what, peak / 1024.0,
                    (peak - base) / 1024.0, (peak - base) / 1024.0 / mb);
    };
    std::printf("\nPeak memory for a %.1f MB plot scene (goal: under 3x the file):\n", mb);
    row("convert_mvs_to_ucv (file to file)", convert, idle);
    row("python3 json.loads + json.dumps", py, py_idle);
}

}  // namespace

int main(int argc, char** argv) {
    // printf returns a negative value only on failure, so the comparison makes the exit status 0
    // once the number is written.
    if (argc >= 2 && std::string(argv[1]) == "--idle") return std::printf("%ld\n", qv_bench::own_peak_kb()) < 0;
    if (argc >= 3 && std::string(argv[1]) == "--convert-file") return convert_file_mode(argv[2]);

    base_dir = qv_bench::make_scratch_dir();
    if (base_dir.empty()) return 1;
    scene_file();

    auto reporter = qv_bench::run_benchmarks(argc, argv);
    std::printf("\nConversion beside python3 json.loads + json.dumps of the same text (goal: ratio <= 1.0):\n");
    for (auto& [name, counters] : reporter.runs) {
        // Only the benchmark run beside Python sets this counter; the others have nothing to
        // compare.
        if (!counters.count("ratio")) continue;
        std::printf("  %-32s convert %8.1f ms  python %8.1f ms  ratio %5.2f\n", name.c_str(),
                    counters["convert_ms"].value, counters["python_ms"].value, counters["ratio"].value);
    }
    char self[4096];
    // readlink adds no terminating null, so one byte is held back for it.
    ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0) {
        self[n] = '\0';
        report_memory(self);
    }
    std::error_code ec;
    // The error_code overload keeps a failed cleanup from throwing at the end of a finished run.
    std::filesystem::remove_all(base_dir, ec);
    return 0;
}
