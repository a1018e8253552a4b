// The text builtins called by name over 1e6 elements: sprintf('%8.3f\n', x), num2str(x),
// str2double of number texts, string(x), strcmpi of text pairs, and split of a text at its 1e6 - 1
// commas, join of the parts and both in turn. numpy_bench.py times the same work with Python's own
// formatting, repr, float, str, casefold, split and join; run.sh prints both.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "marvex/marvex-builtins/value.hpp"
#include "marvex/marvex-runtime/dispatcher.hpp"

namespace {

using namespace marvex_builtins;

constexpr uint64_t kN = 1'000'000;

// Values spread over several magnitudes with fractions, as numpy_bench.py makes them.
std::vector<double> numbers() {
    std::vector<double> d(kN);
    for (uint64_t i = 0; i < kN; ++i)
        d[i] = (static_cast<double>((i * 7919) % 100003) - 50000.0) / static_cast<double>(1 + i % 1000);
    return d;
}

Value row_of_numbers() {
    return Value(*make_tensor(numbers(), {1, kN}));
}

// Words in mixed case, one in ten Greek; the second list differs in case and, every 7th, in a letter.
std::vector<std::string> words(bool second) {
    static const char* kAscii[] = {"Alpha", "beta", "GAMMA", "delta", "Epsilon", "zeta", "Eta", "theta"};
    static const char* kGreek[] = {"ΟΔΟΣ", "λόγος", "Σοφία"};
    std::vector<std::string> out(kN);
    for (uint64_t i = 0; i < kN; ++i) {
        std::string w = i % 10 == 0 ? kGreek[i % 3] : kAscii[i % 8];
        w += std::to_string(i % 1000);
        if (second) {
            for (char& c : w)
                if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
            if (i % 7 == 0) w += 'x';
        }
        out[i] = std::move(w);
    }
    return out;
}

// Tokens of 2 to 24 bytes (a run of letters and a number), joined by commas: about 14 MB.
std::string comma_text() {
    static const std::string kLetters = "abcdefghijklmnopqrstuvwxyz";
    std::string s;
    for (uint64_t i = 0; i < kN; ++i) {
        if (i > 0) s += ',';
        s.append(kLetters, 0, (i * 7919) % 21 + 1);
        s += std::to_string(i % 1000);
    }
    return s;
}

void run(benchmark::State& state, const char* name, BuiltinArgs args) {
    for (auto _ : state) {
        auto r = marvex_runtime::call_builtin(name, args, 1);
        if (!r) state.SkipWithError(r.error().message.c_str());
        benchmark::DoNotOptimize(r);
    }
    state.SetItemsProcessed(state.iterations() * kN);
}

void BM_sprintf(benchmark::State& s) {
    run(s, "sprintf", {Value(make_char_row("%8.3f\\n")), row_of_numbers()});
}
void BM_num2str(benchmark::State& s) {
    run(s, "num2str", {row_of_numbers()});
}
void BM_str2double(benchmark::State& s) {
    std::vector<std::string> texts;
    texts.reserve(kN);
    char buf[64];
    for (double x : numbers()) texts.emplace_back(buf, std::snprintf(buf, sizeof buf, "%.17g", x));
    run(s, "str2double", {Value(*make_string_array(std::move(texts), {1, kN}))});
}
void BM_string(benchmark::State& s) {
    run(s, "string", {row_of_numbers()});
}
void BM_strcmpi(benchmark::State& s) {
    run(s, "strcmpi",
        {Value(*make_string_array(words(false), {1, kN})), Value(*make_string_array(words(true), {1, kN}))});
}

void BM_split(benchmark::State& s) {
    run(s, "split", {Value(comma_text()), Value(std::string(","))});
}
void BM_join(benchmark::State& s) {
    const Value parts =
        *marvex_runtime::call_builtin("split", std::vector<Value>{Value(comma_text()), Value(std::string(","))}, 1);
    run(s, "join", {parts, Value(std::string(","))});
}
void BM_split_join(benchmark::State& state) {
    const std::vector<Value> split_args{Value(comma_text()), Value(std::string(","))};
    for (auto _ : state) {
        auto parts = marvex_runtime::call_builtin("split", split_args, 1);
        if (!parts) state.SkipWithError(parts.error().message.c_str());
        auto joined = marvex_runtime::call_builtin(
            "join", std::vector<Value>{std::move(parts).value(), Value(std::string(","))}, 1);
        if (!joined) state.SkipWithError(joined.error().message.c_str());
        benchmark::DoNotOptimize(joined);
    }
    state.SetItemsProcessed(state.iterations() * kN);
}

BENCHMARK(BM_sprintf)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_num2str)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_str2double)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_string)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_strcmpi)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_split)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_join)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_split_join)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
