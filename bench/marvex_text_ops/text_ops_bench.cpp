// The text search and transform builtins called by name beside Python's str methods and re.split
// (Debian's python3) in one run: contains, strfind, strrep, upper, strtrim, split and join, each on a
// 10 MB text and on a 1e6-element column cell of short char rows; strsplit with a regular expression
// and at its default blanks on the 10 MB text (the blanks also of the text as a char row, whose parts
// come in a cell), and split then join of the text. Both sides read the same data (a file in the
// scratch folder; the cell's texts are its lines). Each row's figures are the medians of its
// iterations, ours and Python's alternating; with --rounds=N every row runs N times and the table
// after the runs holds the medians over the rounds, the ratio ours over Python's, and the goals.
#include <benchmark/benchmark.h>

#include <optional>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "../support/side_by_side_rounds.hpp"
#include "marvex/marvex-builtins/value.hpp"
#include "marvex/marvex-runtime/dispatcher.hpp"

namespace {

using namespace marvex_builtins;

constexpr const char* kPython = "/usr/bin/python3";
constexpr size_t kCellCount = 1'000'000;

// The Python side: on each "go", the work named by its first argument over the text (or the lines) of
// the file named by its second, answering the seconds taken.
constexpr const char* kPythonLoop =
    "import re, sys, time\n"
    "kind, path = sys.argv[1].split(':', 1)\n"
    "s = open(path, encoding='utf-8').read()\n"
    "c = s.split('\\n')\n"
    "words = s.split()\n"
    "cell_words = [t.split() for t in c]\n"
    "pattern = re.compile(r'[,.]\\s*')\n"
    "def find_all(t, p):\n"
    "    out = []; i = t.find(p)\n"
    "    while i >= 0:\n"
    "        out.append(i + 1); i = t.find(p, i + 1)\n"
    "    return out\n"
    "work = {\n"
    "    'contains_text': lambda: 'needle' in s,\n"
    "    'contains_cell': lambda: [('fox' in t) for t in c],\n"
    "    'strfind_text': lambda: find_all(s, 'fox'),\n"
    "    'strfind_cell': lambda: [find_all(t, 'o') for t in c],\n"
    "    'strrep_text': lambda: s.replace('fox', 'cat'),\n"
    "    'strrep_cell': lambda: [t.replace('o', '0') for t in c],\n"
    "    'upper_text': lambda: s.upper(),\n"
    "    'upper_cell': lambda: [t.upper() for t in c],\n"
    "    'strtrim_text': lambda: s.strip(),\n"
    "    'strtrim_cell': lambda: [t.strip() for t in c],\n"
    "    'split_text': lambda: s.split(),\n"
    "    'split_cell': lambda: [t.split() for t in c],\n"
    "    'join_text': lambda: ' '.join(words),\n"
    "    'join_cell': lambda: [' '.join(w) for w in cell_words],\n"
    "    'strsplit_text': lambda: pattern.split(s),\n"
    "    'strsplit_blanks_text': lambda: s.split(),\n"
    "    'strsplit_blanks_char': lambda: s.split(),\n"
    "    'split_join_text': lambda: ' '.join(s.split()),\n"
    "}[kind]\n"
    "for line in sys.stdin:\n"
    "    t0 = time.perf_counter(); work(); print(time.perf_counter() - t0, flush=True)\n";

const char* const kAscii[] = {"the", "quick", "brown", "fox", "jumps", "over", "lazy", "dog", "x", "data42"};
const char* const kOther[] = {"naïve", "café", "Ελληνικά", "русский", "日本語", "straße", "żółw", "ok"};

// Words separated by blanks, with punctuation and line breaks, one word in ten outside ASCII, and
// blanks around the whole text.
std::string make_text(size_t bytes) {
    std::mt19937 rng(7);
    std::string s = "   ";
    s.reserve(bytes + 32);
    while (s.size() < bytes) {
        s += rng() % 10 == 0 ? kOther[rng() % 8] : kAscii[rng() % 10];
        const unsigned r = rng() % 20;
        s += r == 0 ? ",  " : r == 1 ? ".\n" : " ";
    }
    return s + "  ";
}

// Three words each, every other one with blanks around it, one in ten with a word outside ASCII.
std::vector<std::string> make_lines() {
    std::vector<std::string> lines(kCellCount);
    for (size_t i = 0; i < kCellCount; ++i) {
        std::string t = i % 2 == 0 ? "  " : "";
        t += kAscii[i % 10];
        t += ' ';
        t += i % 10 == 3 ? kOther[i % 8] : kAscii[(i * 7) % 10];
        t += ' ';
        t += kAscii[(i * 3) % 10];
        if (i % 2 == 0) t += " ";
        lines[i] = std::move(t);
    }
    return lines;
}

struct Data {
    std::filesystem::path dir, text_file, lines_file;
    Value text;
    Value text_chars;  // the same text as a char row
    Value cell;
    Value words;       // split of the text
    Value cell_words;  // split of the cell
};

Data& data() {
    static Data d = [] {
        Data out;
        out.dir = qv_bench::make_scratch_dir();
        const std::string text = make_text(10 << 20);
        out.text_file = out.dir / "text.txt";
        std::ofstream(out.text_file, std::ios::binary) << text;
        out.text = Value(text);
        out.text_chars = Value(make_char_row(text));
        const std::vector<std::string> lines = make_lines();
        std::vector<Value> rows;
        rows.reserve(lines.size());
        std::string joined;
        for (size_t i = 0; i < lines.size(); ++i) {
            rows.emplace_back(make_char_row(lines[i]));
            joined += lines[i];
            if (i + 1 < lines.size()) joined += '\n';
        }
        out.lines_file = out.dir / "lines.txt";
        std::ofstream(out.lines_file, std::ios::binary) << joined;
        out.cell = Value(*make_cell_array_handles_2d(std::move(rows), kCellCount, 1));
        out.words = *marvex_runtime::call_builtin("split", std::vector<Value>{out.text}, 1);
        out.cell_words = *marvex_runtime::call_builtin("split", std::vector<Value>{out.cell}, 1);
        return out;
    }();
    return d;
}

template <class Ours>
void run_timed(benchmark::State& state, const char* python_work, bool on_cell, Ours ours_call) {
    const Data& d = data();
    qv_bench::PythonWorker python(kPython, kPythonLoop,
                                  std::string(python_work) + ":" + (on_cell ? d.lines_file : d.text_file).string());
    qv_bench::alternate_medians(
        state,
        [&] {
            // The result goes after the clock stops.
            std::optional<BuiltinResult> r;
            const double s = qv_bench::seconds_of([&] { r.emplace(ours_call()); });
            if (!*r) state.SkipWithError((*r).error().message.c_str());
            return s;
        },
        [&] { return python.run_once(); });
}

void run_case(benchmark::State& state, const char* python_work, bool on_cell, const char* builtin,
              BuiltinArgs args) {
    run_timed(state, python_work, on_cell, [&] { return marvex_runtime::call_builtin(builtin, args, 1); });
}

Value text_arg(const char* s) {
    return Value(std::string(s));
}

void BM_Contains_Text(benchmark::State& s) { run_case(s, "contains_text", false, "contains", {data().text, text_arg("needle")}); }
void BM_Contains_Cell(benchmark::State& s) { run_case(s, "contains_cell", true, "contains", {data().cell, text_arg("fox")}); }
void BM_Strfind_Text(benchmark::State& s) { run_case(s, "strfind_text", false, "strfind", {data().text, text_arg("fox")}); }
void BM_Strfind_Cell(benchmark::State& s) { run_case(s, "strfind_cell", true, "strfind", {data().cell, text_arg("o")}); }
void BM_Strrep_Text(benchmark::State& s) {
    run_case(s, "strrep_text", false, "strrep", {data().text, text_arg("fox"), text_arg("cat")});
}
void BM_Strrep_Cell(benchmark::State& s) {
    run_case(s, "strrep_cell", true, "strrep", {data().cell, text_arg("o"), text_arg("0")});
}
void BM_Upper_Text(benchmark::State& s) { run_case(s, "upper_text", false, "upper", {data().text}); }
void BM_Upper_Cell(benchmark::State& s) { run_case(s, "upper_cell", true, "upper", {data().cell}); }
void BM_Strtrim_Text(benchmark::State& s) { run_case(s, "strtrim_text", false, "strtrim", {data().text}); }
void BM_Strtrim_Cell(benchmark::State& s) { run_case(s, "strtrim_cell", true, "strtrim", {data().cell}); }
void BM_Split_Text(benchmark::State& s) { run_case(s, "split_text", false, "split", {data().text}); }
void BM_Split_Cell(benchmark::State& s) { run_case(s, "split_cell", true, "split", {data().cell}); }
void BM_Join_Text(benchmark::State& s) { run_case(s, "join_text", false, "join", {data().words}); }
void BM_Join_Cell(benchmark::State& s) { run_case(s, "join_cell", true, "join", {data().cell_words}); }
void BM_StrsplitRegex_Text(benchmark::State& s) {
    run_case(s, "strsplit_text", false, "strsplit",
             {data().text, text_arg("[,.]\\s*"), text_arg("DelimiterType"), text_arg("RegularExpression")});
}

// strsplit at its default blanks, of the text as a string and as a char row, and split then join.
void BM_StrsplitBlanks_Text(benchmark::State& s) { run_case(s, "strsplit_blanks_text", false, "strsplit", {data().text}); }
void BM_StrsplitBlanks_Char(benchmark::State& s) {
    run_case(s, "strsplit_blanks_char", false, "strsplit", {data().text_chars});
}
void BM_SplitJoin_Text(benchmark::State& s) {
    run_timed(s, "split_join_text", false, [] {
        auto parts = marvex_runtime::call_builtin("split", std::vector<Value>{data().text}, 1);
        if (!parts) return parts;
        return marvex_runtime::call_builtin("join", std::vector<Value>{std::move(parts).value()}, 1);
    });
}

#define TEXT_OPS_CASE(fn) BENCHMARK(fn)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond)
TEXT_OPS_CASE(BM_Contains_Text);
TEXT_OPS_CASE(BM_Contains_Cell);
TEXT_OPS_CASE(BM_Strfind_Text);
TEXT_OPS_CASE(BM_Strfind_Cell);
TEXT_OPS_CASE(BM_Strrep_Text);
TEXT_OPS_CASE(BM_Strrep_Cell);
TEXT_OPS_CASE(BM_Upper_Text);
TEXT_OPS_CASE(BM_Upper_Cell);
TEXT_OPS_CASE(BM_Strtrim_Text);
TEXT_OPS_CASE(BM_Strtrim_Cell);
TEXT_OPS_CASE(BM_Split_Text);
TEXT_OPS_CASE(BM_Split_Cell);
TEXT_OPS_CASE(BM_Join_Text);
TEXT_OPS_CASE(BM_Join_Cell);
TEXT_OPS_CASE(BM_StrsplitRegex_Text);
TEXT_OPS_CASE(BM_StrsplitBlanks_Text);
TEXT_OPS_CASE(BM_StrsplitBlanks_Char);
TEXT_OPS_CASE(BM_SplitJoin_Text);

}  // namespace

// The goals: the 1e6-element cells within 1.5 times Python, the splits and joins of the 10 MB text at
// most as long as Python's.
constexpr qv_bench::RowGoal kGoals[] = {
    {"BM_Contains_Cell", 1.5}, {"BM_Strrep_Cell", 1.5}, {"BM_Upper_Cell", 1.5}, {"BM_Strtrim_Cell", 1.5},
    {"BM_Split_Text", 1.0},    {"BM_Join_Text", 1.0},   {"BM_StrsplitBlanks", 1.0}, {"BM_SplitJoin_Text", 1.0},
};

int main(int argc, char** argv) {
    qv_bench::run_rounds(argc, argv, kGoals, "theirs: Debian's python3");
    std::filesystem::remove_all(data().dir);
    return 0;
}
