// The folder builtins over real trees in a private temporary folder: dir and ls of a folder of 1e5
// files, dir with a wildcard over 1e4 folders, and copyfile and movefile of a tree of 1e5 small
// files (100 folders of 1000). The trees are made once and removed at the end.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "marvex/marvex-builtins/value.hpp"
#include "marvex/marvex-runtime/console.hpp"
#include "marvex/marvex-runtime/dispatcher.hpp"

namespace {

namespace fs = std::filesystem;
using marvex_builtins::Value;

struct Trees {
    fs::path root;
    fs::path flat;     // 1e5 files
    fs::path folders;  // 1e4 folders, one file each
    fs::path tree;     // 100 folders of 1000 files

    Trees() {
        std::string tmpl = (fs::temp_directory_path() / "qv-folders-bench-XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) std::abort();
        root = tmpl;
        flat = root / "flat";
        folders = root / "folders";
        tree = root / "tree";
        fs::create_directories(flat);
        for (int i = 0; i < 100000; ++i)
            std::ofstream(flat / ("file" + std::to_string(i) + ".dat")) << "0123456789abcdef";
        for (int i = 0; i < 10000; ++i) {
            fs::create_directories(folders / ("d" + std::to_string(i)));
            std::ofstream(folders / ("d" + std::to_string(i)) / "f.txt") << "x";
        }
        for (int d = 0; d < 100; ++d) {
            fs::path sub = tree / ("sub" + std::to_string(d));
            fs::create_directories(sub);
            for (int i = 0; i < 1000; ++i)
                std::ofstream(sub / ("f" + std::to_string(i) + ".txt")) << "small file body\n";
        }
    }
    ~Trees() { fs::remove_all(root); }
};

Trees& trees() {
    static Trees t;
    return t;
}

Value text(const fs::path& p) {
    return Value(marvex_builtins::make_char_row(p.string()));
}

void call(benchmark::State& state, const char* name, const std::vector<Value>& args) {
    auto r = marvex_runtime::call_builtin(name, args, 1);
    if (!r) state.SkipWithError(r.error().message.c_str());
    benchmark::DoNotOptimize(r);
    (void)marvex_runtime::take_console_output();
}

void BM_dir_files(benchmark::State& state) {
    const std::vector<Value> args{text(trees().flat)};
    for (auto _ : state) call(state, "dir", args);
}

void BM_ls_files(benchmark::State& state) {
    const std::vector<Value> args{text(trees().flat)};
    for (auto _ : state) call(state, "ls", args);
}

void BM_dir_wildcard(benchmark::State& state) {
    const std::vector<Value> args{text(trees().folders / "*" / "f.txt")};
    for (auto _ : state) call(state, "dir", args);
}

void BM_copyfile_tree(benchmark::State& state) {
    const fs::path target = trees().root / "copy";
    const std::vector<Value> args{text(trees().tree), text(target)};
    for (auto _ : state) {
        call(state, "copyfile", args);
        state.PauseTiming();
        fs::remove_all(target);
        state.ResumeTiming();
    }
}

// There and back: two moves per iteration.
void BM_movefile_tree(benchmark::State& state) {
    const fs::path other = trees().root / "moved";
    const std::vector<Value> there{text(trees().tree), text(other)}, back{text(other), text(trees().tree)};
    for (auto _ : state) {
        call(state, "movefile", there);
        call(state, "movefile", back);
    }
}

}  // namespace

BENCHMARK(BM_dir_files)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ls_files)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_dir_wildcard)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_copyfile_tree)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_movefile_tree)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
