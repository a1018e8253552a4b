// imread of a 4000 x 3000 RGB PNG and JPEG beside Pillow's Image.open plus numpy.asarray, in one run,
// each side alternating first. Counters: our milliseconds per read, Pillow's, their ratio (goal: at
// most 1), and how much of ours the codec's decode takes (decode_ms).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../support/side_by_side_run.hpp"
#include "marvex/marvex-image-codec/codec.hpp"
#include "marvex/marvex-runtime/dispatcher.hpp"

namespace {

using marvex_builtins::Value;
using Clock = std::chrono::steady_clock;

constexpr const char* kPython = "/usr/bin/python3";

std::string file_text(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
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
                auto image = marvex_runtime::call_builtin("imread", args);
                s = seconds(t0);
                if (!image) {
                    std::fprintf(stderr, "imread: %s\n", image.error().message.c_str());
                    std::abort();
                }
            },
            [&] { their_s += pillow.run_once(); });
        our_s += s;
        state.SetIterationTime(s);
    }
    // The codec's share: decoding the file's bytes alone, without the arrays.
    const std::string bytes = file_text(path.c_str());
    const auto t0 = Clock::now();
    auto decoded = marvex_image_codec::decode_image({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
    const double decode_s = seconds(t0);
    benchmark::DoNotOptimize(decoded);
    const double runs = static_cast<double>(state.iterations());
    state.counters["ours_ms"] = our_s / runs * 1e3;
    state.counters["theirs_ms"] = their_s / runs * 1e3;
    state.counters["ratio"] = our_s / their_s;
    state.counters["decode_ms"] = decode_s * 1e3;
}

void BM_ImreadPng(benchmark::State& state) { beside_pillow(state, "photo.png"); }
void BM_ImreadJpeg(benchmark::State& state) { beside_pillow(state, "photo.jpg"); }

BENCHMARK(BM_ImreadPng)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_ImreadJpeg)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

int main(int argc, char** argv) {
    auto reporter = qv_bench::run_benchmarks(argc, argv);
    std::printf("\n%-16s%12s%12s%8s%12s\n", "case", "imread ms", "Pillow ms", "ratio", "decode ms");
    for (const auto& [name, c] : reporter.runs) {
        std::printf("%-16s%12.1f%12.1f%7.2fx%12.1f\n", name.c_str(), double(c.at("ours_ms")), double(c.at("theirs_ms")),
                    double(c.at("ratio")), double(c.at("decode_ms")));
    }
    std::filesystem::remove_all(inputs());
    return 0;
}
