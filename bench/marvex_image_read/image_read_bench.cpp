// imread of a 4000 x 3000 RGB PNG and JPEG beside Pillow's Image.open plus numpy.asarray, in one run,
// each side alternating first. Counters: our milliseconds per read, Pillow's, their ratio (goal: at
// most 1), how much of ours the codec's row decode alone takes (decode_ms), and the bound of a read
// (bound_ms): that decode plus writing the array's doubles in order into fresh memory, a plain loop
// over the same samples. With --peak it instead reads each file once in a fresh child per side and
// prints the memory each read added at its peak.
#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "../support/side_by_side_run.hpp"
#include "marvex/marvex-image-codec/codec.hpp"
#include "marvex/marvex-runtime/dispatcher.hpp"

namespace {

using marvex_builtins::Value;
using Clock = std::chrono::steady_clock;

constexpr const char* kPython = "/usr/bin/python3";
constexpr const char* kCases[] = {"photo.png", "photo.jpg"};

std::string file_text(const char* path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    std::string text(in ? static_cast<std::size_t>(in.tellg()) : 0, '\0');
    in.seekg(0);
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    return text;
}

// The inputs, written once by Pillow into the scratch folder.
const std::filesystem::path& inputs() {
    static const std::filesystem::path dir = [] {
        std::filesystem::path d = qv_bench::make_scratch_dir();
        std::string command = kPython;
        command.append(" ").append(QV_IMAGE_READ_WORKER).append(" 'write|").append(d.string()).append("'");
        if (d.empty() || std::system(command.c_str()) != 0) {
            std::fprintf(stderr, "writing the inputs failed\n");
            std::abort();
        }
        return d;
    }();
    return dir;
}

double seconds(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

Value imread(const std::vector<Value>& args) {
    auto image = marvex_runtime::call_builtin("imread", args);
    if (!image) {
        std::fprintf(stderr, "imread: %s\n", image.error().message.c_str());
        std::abort();
    }
    return std::move(*image);
}

// A receiver that keeps nothing: the row decode's own cost.
struct NullSink final : marvex_image_codec::RowSink {
    bool begin(const marvex_image_codec::ImageHeader&) override { return true; }
    void rows(const marvex_image_codec::RowBand& band) override { benchmark::DoNotOptimize(band.samples); }
};

void beside_pillow(benchmark::State& state, const char* name) {
    const std::string path = (inputs() / name).string();
    qv_bench::PythonWorker pillow(kPython, file_text(QV_IMAGE_READ_WORKER), path);
    const std::vector<Value> args{Value::from_str(path)};
    double our_s = 0, their_s = 0;
    bool ours_first = true;
    for (auto _ : state) {
        double s = 0;
        qv_bench::run_alternating(
            ours_first,
            [&] {
                const auto t0 = Clock::now();
                Value image = imread(args);
                s = seconds(t0);
                benchmark::DoNotOptimize(image);
            },
            [&] { their_s += pillow.run_once(); });
        our_s += s;
        state.SetIterationTime(s);
    }
    // The codec's share: the file's bytes decoded row by row into a sink that keeps nothing.
    const std::string bytes = file_text(path.c_str());
    const auto t0 = Clock::now();
    NullSink sink;
    auto decoded = marvex_image_codec::decode_image_rows(
        {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, sink);
    const double decode_s = seconds(t0);
    if (!decoded) std::abort();
    // The array alone: the decoded samples written in order as doubles into a fresh buffer.
    auto image = marvex_image_codec::decode_image({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
    if (!image) std::abort();
    std::vector<double> fills;
    for (int k = 0; k < 5; ++k) {
        const auto f0 = Clock::now();
        auto array = marvex_builtins::CowVec<double>::uninit(image->size_bytes);
        double* to = array.mut_data();
        const std::uint8_t* from = image->samples8();
        for (std::size_t i = 0; i < image->size_bytes; ++i) to[i] = from[i];
        fills.push_back(seconds(f0));
        benchmark::DoNotOptimize(array);
    }
    std::sort(fills.begin(), fills.end());
    state.counters["bound_ms"] = (decode_s + fills[fills.size() / 2]) * 1e3;
    const double runs = static_cast<double>(state.iterations());
    state.counters["ours_ms"] = our_s / runs * 1e3;
    state.counters["theirs_ms"] = their_s / runs * 1e3;
    state.counters["ratio"] = our_s / their_s;
    state.counters["decode_ms"] = decode_s * 1e3;
}

void BM_ImreadPng(benchmark::State& state) { beside_pillow(state, kCases[0]); }
void BM_ImreadJpeg(benchmark::State& state) { beside_pillow(state, kCases[1]); }

BENCHMARK(BM_ImreadPng)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_ImreadJpeg)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

long status_kb(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::size_t n = std::strlen(field);
    while (std::getline(status, line)) {
        if (line.compare(0, n, field) == 0) return std::strtol(line.c_str() + n, nullptr, 10);
    }
    return -1;
}

// In a child: one imread of a small image (what the first call sets up), the peak reset, then one
// imread of `path`; answers the peak resident size above what the child held before it.
long our_peak_kb(const std::string& warm, const std::string& path) {
    int out[2];
    if (::pipe(out) != 0) return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(out[0]);
        imread({Value::from_str(warm)});
        std::ofstream("/proc/self/clear_refs") << "5";
        const long before = status_kb("VmRSS:");
        Value image = imread({Value::from_str(path)});
        const long peak = status_kb("VmHWM:") - before;
        benchmark::DoNotOptimize(image);
        const std::string text = std::to_string(peak);
        if (::write(out[1], text.data(), text.size()) < 0) ::_exit(1);
        ::_exit(0);
    }
    ::close(out[1]);
    char buf[32] = {};
    const ssize_t n = ::read(out[0], buf, sizeof buf - 1);
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return n > 0 ? std::strtol(buf, nullptr, 10) : -1;
}

long pillow_peak_kb(const std::string& path) {
    std::string command = std::string(kPython) + " " + QV_IMAGE_READ_WORKER + " 'peak|" + path + "'";
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) return -1;
    char buf[32] = {};
    const bool read = std::fgets(buf, sizeof buf, p) != nullptr;
    ::pclose(p);
    return read ? std::strtol(buf, nullptr, 10) : -1;
}

int print_peaks() {
    const std::string warm = (inputs() / "small.png").string();
    std::printf("%-12s%16s%16s\n", "file", "imread MB", "Pillow MB");
    for (const char* name : kCases) {
        const std::string path = (inputs() / name).string();
        std::printf("%-12s%16.1f%16.1f\n", name, our_peak_kb(warm, path) / 1024.0, pillow_peak_kb(path) / 1024.0);
    }
    std::filesystem::remove_all(inputs());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--peak") == 0) return print_peaks();
    auto reporter = qv_bench::run_benchmarks(argc, argv);
    std::printf("\n%-16s%12s%12s%8s%12s%12s\n", "case", "imread ms", "Pillow ms", "ratio", "decode ms", "bound ms");
    for (const auto& [name, c] : reporter.runs) {
        std::printf("%-16s%12.1f%12.1f%7.2fx%12.1f%12.1f\n", name.c_str(), double(c.at("ours_ms")),
                    double(c.at("theirs_ms")), double(c.at("ratio")), double(c.at("decode_ms")), double(c.at("bound_ms")));
    }
    std::filesystem::remove_all(inputs());
    return 0;
}
