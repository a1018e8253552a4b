// regexp and regexprep called by name beside Python's re (Debian's python3) in one run, on a 10 MB
// ASCII text and a 10 MB text with non-ASCII words (and 1 MB of each, to show the cost growing with
// the number of matches): [m, s] = regexp(s, '\w+', 'match', 'start') beside re.finditer keeping each
// match's text and start, and regexprep(s, '(\w+) (\w+)', '$2 $1') beside re.sub. Both sides read the
// same text (a file in the scratch folder). Each figure is per call; ratio is ours over Python's.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "../support/side_by_side_run.hpp"
#include "marvex/marvex-builtins/value.hpp"
#include "marvex/marvex-runtime/dispatcher.hpp"

namespace {

using namespace marvex_builtins;
using Clock = std::chrono::steady_clock;

constexpr const char* kPython = "/usr/bin/python3";

// The Python side: on each "go", the work named by its first argument over the text in the file named
// by its second, answering the seconds taken.
constexpr const char* kPythonLoop =
    "import re, sys, time\n"
    "kind, path = sys.argv[1].split(':', 1)\n"
    "s = open(path, encoding='utf-8').read()\n"
    "words = re.compile(r'\\w+')\n"
    "pairs = re.compile(r'(\\w+) (\\w+)')\n"
    "def finditer():\n"
    "    texts = []; starts = []\n"
    "    for m in words.finditer(s):\n"
    "        texts.append(m.group()); starts.append(m.start() + 1)\n"
    "def sub():\n"
    "    pairs.sub(r'\\2 \\1', s)\n"
    "work = {'finditer': finditer, 'sub': sub}[kind]\n"
    "for line in sys.stdin:\n"
    "    t0 = time.perf_counter(); work(); print(time.perf_counter() - t0, flush=True)\n";

// Words separated by blanks, with punctuation and line breaks; every word of the non-ASCII text but
// one in four has letters outside ASCII.
std::string make_text(size_t bytes, bool non_ascii) {
    static const char* kAscii[] = {"the", "quick", "brown", "fox", "jumps", "over", "lazy", "dog", "x", "data42"};
    static const char* kOther[] = {"naïve", "café", "Ελληνικά", "русский", "日本語", "straße", "żółw", "ok"};
    std::mt19937 rng(7);
    std::string s;
    s.reserve(bytes + 32);
    while (s.size() < bytes) {
        const bool other = non_ascii && rng() % 4 != 0;
        s += other ? kOther[rng() % 8] : kAscii[rng() % 10];
        const unsigned r = rng() % 20;
        s += r == 0 ? ",  " : r == 1 ? ".\n" : " ";
    }
    return s;
}

struct Texts {
    std::filesystem::path dir;
    std::vector<std::pair<std::string, std::filesystem::path>> files;  // text, its file
};

Texts& texts() {
    static Texts t = [] {
        Texts out;
        out.dir = qv_bench::make_scratch_dir();
        const std::pair<size_t, bool> kinds[] = {{1 << 20, false}, {1 << 20, true}, {10 << 20, false}, {10 << 20, true}};
        for (size_t i = 0; i < 4; ++i) {
            std::string s = make_text(kinds[i].first, kinds[i].second);
            const std::filesystem::path file = out.dir / ("text" + std::to_string(i) + ".txt");
            std::ofstream(file, std::ios::binary) << s;
            out.files.emplace_back(std::move(s), file);
        }
        return out;
    }();
    return t;
}

double seconds_since(Clock::time_point t0) {
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// One text by index: 0 and 1 are 1 MB (ASCII, non-ASCII), 2 and 3 are 10 MB.
void run_case(benchmark::State& state, const char* python_work, const char* builtin, std::vector<Value> tail,
              size_t outputs) {
    const auto& [text, file] = texts().files[static_cast<size_t>(state.range(0))];
    qv_bench::PythonWorker python(kPython, kPythonLoop, std::string(python_work) + ":" + file.string());
    std::vector<Value> args{Value::from_str(text)};
    for (Value& v : tail) args.push_back(std::move(v));
    double ours = 0, theirs = 0;
    size_t matches = 0;
    bool ours_first = true;
    for (auto _ : state) {
        double s = 0;
        qv_bench::run_alternating(
            ours_first,
            [&] {
                const auto t0 = Clock::now();
                auto r = marvex_runtime::call_builtin(builtin, args, outputs);
                s = seconds_since(t0);
                if (!r) {
                    state.SkipWithError(r.error().message.c_str());
                    return;
                }
                if (r->is<OutputList>()) matches = r->as<OutputList>().values[0].as<CellArray>().data.size();
            },
            [&] { theirs += python.run_once(); });
        ours += s;
        state.SetIterationTime(s);
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["ours_ms"] = ours / runs * 1e3;
    state.counters["python_ms"] = theirs / runs * 1e3;
    state.counters["ratio"] = ours / theirs;
    state.counters["MB"] = static_cast<double>(text.size()) / (1 << 20);
    if (matches) state.counters["ns_per_match"] = ours / runs / static_cast<double>(matches) * 1e9;
}

void BM_RegexpWordsBesideFinditer(benchmark::State& state) {
    run_case(state, "finditer", "regexp", {Value::from_str("\\w+"), Value::from_str("match"), Value::from_str("start")},
             2);
}
void BM_RegexprepSwapBesideSub(benchmark::State& state) {
    run_case(state, "sub", "regexprep", {Value::from_str("(\\w+) (\\w+)"), Value::from_str("$2 $1")}, 1);
}

// Arguments: 0 and 1 the 1 MB ASCII and non-ASCII texts, 2 and 3 the 10 MB ones.
BENCHMARK(BM_RegexpWordsBesideFinditer)->DenseRange(0, 3)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RegexprepSwapBesideSub)->DenseRange(0, 3)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(texts().dir);
    return 0;
}
