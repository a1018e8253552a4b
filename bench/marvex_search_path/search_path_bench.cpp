// The search-path builtins called by name beside Python (Debian's python3), in one run, over trees
// made in a scratch folder: genpath over a tree of 10,000 folders beside os.walk with the same skips
// and order; exist of 10,000 missing names with 50 search-path folders beside os.path.exists over
// the same candidates (the current folder and the 50 folders, the same names and extensions, in the
// same order); and 100,000 fullfile calls beside os.path.join. Ratio is ours over Python's.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../support/side_by_side_run.hpp"
#include "marvex/marvex-builtins/value.hpp"
#include "marvex/marvex-filesystem/path_search.hpp"
#include "marvex/marvex-runtime/dispatcher.hpp"

namespace {

namespace fs = std::filesystem;
using marvex_builtins::Value;
using Clock = std::chrono::steady_clock;

constexpr const char* kPython = "/usr/bin/python3";
constexpr int kNames = 10000;
constexpr int kJoins = 100000;
constexpr int kSearchFolders = 50;

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// The scratch tree: tree/ (100 folders of 99 subfolders, a file in each of the 100, and a skipped
// private folder in each), path/p0..p49 (20 files each), and an empty current folder.
struct Scratch {
    fs::path root, tree, cwd;
    std::string search_path;

    Scratch() : root(qv_bench::make_scratch_dir()) {
        if (root.empty()) std::abort();
        tree = root / "tree";
        cwd = root / "cwd";
        fs::create_directories(cwd);
        for (int i = 0; i < 100; ++i) {
            const fs::path top = tree / ("d" + std::to_string(i));
            for (int k = 0; k < 99; ++k) fs::create_directories(top / ("s" + std::to_string(k)));
            fs::create_directories(top / "private");
            std::ofstream(top / "f.m") << "x";
        }
        for (int i = 0; i < kSearchFolders; ++i) {
            const fs::path folder = root / "path" / ("p" + std::to_string(i));
            fs::create_directories(folder);
            for (int k = 0; k < 20; ++k) std::ofstream(folder / ("file" + std::to_string(k) + ".m")) << "x";
            search_path += (search_path.empty() ? "" : ";") + folder.string();
        }
        fs::current_path(cwd);
        marvex_runtime::builtins::common::path_search::set_search_path(search_path);
    }
    ~Scratch() {
        fs::current_path("/");
        fs::remove_all(root);
    }
};

Scratch& scratch() {
    static Scratch s;
    return s;
}

// The Python side: on each "go", the work named by the first line of argv[1] once (the tree root and
// the search path on the next two), answering the seconds.
constexpr const char* kPythonLoop = R"PY(
import os, sys, time
work, tree, search = sys.argv[1].split('\n')
def skip(n):
    return n[:1] in ('+', '@') or n.lower() in ('private', 'resources')
def key(n):
    return (n.lower().encode(), n.encode())
def genpath():
    out = []
    for top, subs, files in os.walk(tree):
        out.append(top)
        subs[:] = sorted((s for s in subs if not skip(s)), key=key)
    return ';'.join(out)
MEX = ['.mexw64', '.mexmaci64', '.mexa64', '.mexglx', '.mexw32', '.mexmaci', '.mex']
GENERAL = ['.m', '.mlx', '.mlapp', '.mltbx', '.mlappinstall', '.mat', '.fig', '.txt', '.csv', '.json', '.xml',
           '.dat', '.bin', '.h', '.hpp', '.c', '.cc', '.cpp', '.cxx', '.py', '.sh', '.bat']
def exist_all():
    folders = [os.getcwd()] + search.split(';')
    found = 0
    for i in range(10000):
        name = 'missing_name_%d' % i
        lists = [['@' + name], [name + '.m'], [name + e for e in MEX], [name + '.p', name + '.pp'],
                 [name + '.slx', name + '.mdl'], [name] + [name + e for e in GENERAL], [name]]
        for cands in lists:
            if any(os.path.exists(os.path.join(f, c)) for f in folders for c in cands):
                found += 1
                break
    return found
def join_all():
    for i in range(100000):
        os.path.join('folder', 'sub', 'file.m')
fn = {'genpath': genpath, 'exist': exist_all, 'fullfile': join_all}[work]
for line in sys.stdin:
    t0 = time.perf_counter(); fn(); print(time.perf_counter() - t0, flush=True)
)PY";

template <class Ours>
void beside_python(benchmark::State& state, const char* work, double per_run, Ours&& ours) {
    Scratch& s = scratch();
    qv_bench::PythonWorker python(kPython, kPythonLoop, std::string(work) + "\n" + s.tree.string() + "\n" + s.search_path);
    double our_s = 0, their_s = 0;
    bool ours_first = true;
    for (auto _ : state) {
        double t = 0;
        qv_bench::run_alternating(
            ours_first,
            [&] {
                const auto t0 = Clock::now();
                if (!ours()) state.SkipWithError("wrong result");
                t = seconds_since(t0);
            },
            [&] { their_s += python.run_once(); });
        our_s += t;
        state.SetIterationTime(t);
    }
    const double runs = static_cast<double>(state.iterations()) * per_run;
    state.counters["ours_us"] = our_s / runs * 1e6;
    state.counters["python_us"] = their_s / runs * 1e6;
    state.counters["ratio"] = our_s / their_s;
}

Value text(const std::string& s) { return Value(marvex_builtins::make_char_row(s)); }

void BM_GenpathBesideOsWalk(benchmark::State& state) {
    const std::vector<Value> args{text(scratch().tree.string())};
    beside_python(state, "genpath", 1, [&] {
        auto r = marvex_runtime::call_builtin("genpath", args, 1);
        // The root, 100 folders and 9,900 subfolders.
        return r && std::count(r->as<marvex_builtins::CharArray>().data.begin(),
                               r->as<marvex_builtins::CharArray>().data.end(), U';') == 10000;
    });
}

void BM_ExistMissingBesideOsPathExists(benchmark::State& state) {
    std::vector<Value> names;
    for (int i = 0; i < kNames; ++i) names.push_back(text("missing_name_" + std::to_string(i)));
    beside_python(state, "exist", kNames, [&] {
        for (const Value& name : names) {
            auto r = marvex_runtime::call_builtin("exist", std::span<const Value>(&name, 1), 1);
            if (!r || r->as<double>() != 0) return false;
        }
        return true;
    });
}

void BM_FullfileBesideOsPathJoin(benchmark::State& state) {
    const std::vector<Value> args{text("folder"), text("sub"), text("file.m")};
    beside_python(state, "fullfile", kJoins, [&] {
        for (int i = 0; i < kJoins; ++i) {
            auto r = marvex_runtime::call_builtin("fullfile", args, 1);
            if (!r) return false;
        }
        return true;
    });
}

}  // namespace

BENCHMARK(BM_GenpathBesideOsWalk)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExistMissingBesideOsPathExists)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullfileBesideOsPathJoin)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
