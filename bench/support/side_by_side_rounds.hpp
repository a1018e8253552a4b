// Side-by-side rows timed in interleaved rounds: within a row our side and theirs alternate, each row's
// figure is the median of its iterations, every row runs once per round, the rounds follow one another
// in one process, and the table printed after them holds each row's median over the rounds with its
// goal.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "side_by_side_run.hpp"

namespace qv_bench {

inline double median_of(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The iterations of a row: ours() and theirs() each answer the seconds they took, called alternately
// (the first of them alternating too); the counters ours_ms and theirs_ms are their medians.
template <class Ours, class Theirs>
void alternate_medians(benchmark::State& state, Ours&& ours, Theirs&& theirs) {
    std::vector<double> our_s, their_s;
    bool ours_first = true;
    for (auto _ : state) {
        double s = 0;
        run_alternating(ours_first, [&] { s = ours(); }, [&] { their_s.push_back(theirs()); });
        our_s.push_back(s);
        state.SetIterationTime(s);
    }
    state.counters["ours_ms"] = median_of(our_s) * 1e3;
    state.counters["theirs_ms"] = median_of(their_s) * 1e3;
    state.counters["ratio"] = median_of(our_s) / median_of(their_s);
}

// The seconds one call of f takes.
template <class F>
double seconds_of(F&& f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The goal of the rows whose names begin with `prefix`: our time at most `ratio` times theirs.
struct RowGoal {
    std::string_view prefix;
    double ratio;
};

// Runs the registered benchmarks once per round (--rounds=N, default 1, taken out of the arguments),
// then prints a table: per row the medians over the rounds of ours_ms and theirs_ms, their ratio, the
// first goal whose prefix the row's name has, and whether it is met. Answers 0.
inline int run_rounds(int& argc, char** argv, std::span<const RowGoal> goals, std::string_view theirs_label) {
    int rounds = 1;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--rounds=", 9) == 0) {
            rounds = std::max(1, std::atoi(argv[i] + 9));
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    benchmark::Initialize(&argc, argv);
    std::vector<std::string> order;
    std::map<std::string, std::vector<double>> ours, theirs;
    for (int r = 0; r < rounds; ++r) {
        CountersReporter reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);
        for (const auto& [name, counters] : reporter.runs) {
            const auto o = counters.find("ours_ms");
            const auto t = counters.find("theirs_ms");
            if (o == counters.end() || t == counters.end()) continue;
            if (!ours.contains(name)) order.push_back(name);
            ours[name].push_back(o->second.value);
            theirs[name].push_back(t->second.value);
        }
    }
    benchmark::Shutdown();
    std::printf("\n%-44s%12s%12s%9s%8s  met   (medians of %d round%s; %.*s)\n", "row", "ours ms", "theirs ms",
                "ratio", "goal", rounds, rounds == 1 ? "" : "s", static_cast<int>(theirs_label.size()),
                theirs_label.data());
    bool all_met = true;
    for (const std::string& name : order) {
        const double o = median_of(ours[name]), t = median_of(theirs[name]);
        const double ratio = t > 0 ? o / t : 0;
        const RowGoal* goal = nullptr;
        for (const RowGoal& g : goals)
            if (name.starts_with(g.prefix)) {
                goal = &g;
                break;
            }
        const std::string row = name.substr(0, name.find('/'));
        if (goal) {
            const bool met = ratio <= goal->ratio;
            all_met = all_met && met;
            std::printf("%-44s%12.2f%12.2f%8.2fx%7.1fx  %s\n", row.c_str(), o, t, ratio, goal->ratio, met ? "yes" : "no");
        } else {
            std::printf("%-44s%12.2f%12.2f%8.2fx%8s  -\n", row.c_str(), o, t, ratio, "-");
        }
    }
    std::printf("%s\n", all_met ? "every goal met" : "some goals missed");
    return 0;
}

}  // namespace qv_bench
