// Reading and writing a generated 10 MB course manifest with the course model, side by side with
// nlohmann-json parsing and dumping the same text.
//
//   build/bench/course_model/course_model_bench
#include "quorvel_core/course_model/course_model.hpp"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using ordered = nlohmann::ordered_json;

// Picks one of six output shapes by the remainder of k by 6. strategy passes k * 3 + j for j = 0
// to 2, so one question gets shapes 0, 1, 2 when its k is even and 3, 4, 5 when it is odd: k = 2
// gives 6, 7, 8, and k = 3 gives 9, 10, 11.
ordered expected_output(int k) {
    switch (k % 6) {
        // The list mixes whole, fractional and negative numbers. Multiples of 0.125 are exact in
        // binary, so they print as short decimals: k = 6 gives 0.75.
        case 0: return {{"type", "variable"}, {"name", "x" + std::to_string(k)}, {"value", {1, 2.5, -3, k * 0.125}}, {"tolerance", 1e-6}};
        // nlohmann-json turns a braced list into an object when every element is a pair starting
        // with a string. The rows of "data" start with numbers, so they stay nested arrays.
        case 1: return {{"type", "variable"}, {"name", "M"}, {"value", {{"rows", 2}, {"cols", 2}, {"data", {{1.0, 0.0}, {0.0, 1.0}}}}}};
        case 2: return {{"type", "plotFile"}, {"filename", "figure" + std::to_string(k) + ".png"}};
        case 3: return {{"type", "consoleContains"}, {"substring", "Result: " + std::to_string(k * 7)}};
        case 4:
            return {{"type", "visualization"}, {"marvexScene", true},
                    {"scenePattern", {{"axes", {{{"kind", "line"}, {"points", 100}, {"color", "#1f77b4"}}}}, {"title", "y = sin(x)"}}},
                    {"tolerance", 0.05}, {"allowExtraElements", false}};
        default: return {{"type", "visualization"}, {"filenamePattern", "plot_" + std::to_string(k) + ".jsonl"}};
    }
}

// Chooses the validation by the remainder of k by 7. Remainders 2, 3 and 4 share the code branch,
// so three questions in seven carry the largest kind of configuration, and remainder 6 falls to
// the rubric.
ordered strategy(int k) {
    switch (k % 7) {
        case 0:
            return {{"validationType", "exact"}, {"correctAnswer", std::to_string(k * 3)},
                    {"alternatives", {std::to_string(k * 3) + ".0", "three times " + std::to_string(k)}},
                    {"distractors", {"1", "2", "4"}}, {"tolerance", 0.001}, {"normalizeRules", {"lowercase", "collapse_whitespace"}}};
        case 1:
            return {{"validationType", "exact_code"}, {"correctAnswer", "x = linspace(0, 1, 10);"},
                    {"normalizeRules", {"collapse_whitespace"}}};
        case 2:
        case 3:
        case 4: {
            static const char* langs[] = {"matlab", "python", "c"};
            // The language depends on k % 3 and the branch on k % 7, so the two vary
            // independently: k = 2 is "c", k = 3 is "matlab" and k = 4 is "python".
            const char* lang = langs[k % 3];
            ordered cfg = {{"language", lang},
                           {"starterCodePath", std::string("code/q") + std::to_string(k) + "/starter"},
                           {"referenceCodePath", std::string("code/q") + std::to_string(k) + "/reference"}};
            // Index 2 is "c", the one language here that gets a signature. An ordered_json object
            // keeps insertion order, so the key lands between the code paths and "dataSetup".
            if (k % 3 == 2) cfg["entrySignature"] = "double solve(const double* x, int n)";
            cfg["dataSetup"] = "data/setup_" + std::to_string(k);
            ordered outs = ordered::array();
            for (int j = 0; j < 3; ++j) outs.push_back(expected_output(k * 3 + j));
            cfg["expectedOutputs"] = outs;
            cfg["timeoutSeconds"] = 20;
            if (k % 3 == 0) cfg["allowMlintWarnings"] = false;
            // Braces around a single string make a one-element array, not a plain string.
            cfg["allowDangerousCalls"] = {"py_subprocess"};
            return {{"validationType", "code_execution"}, {"codeValidation", cfg}, {"referenceAnswer", "see reference"}};
        }
        case 5:
            return {{"validationType", "lua_jit"},
                    {"luaValidation", {{"expectedType", "number"}, {"validationTemplate", "return math.abs(a - b) < tol"},
                                       {"correctAnswerLua", "return 42"}, {"comparisonStrategy", "setEquality"}, {"timeoutMs", 2000}}},
                    {"correctAnswerSpec", "42"}, {"tolerance", 0.5}};
        default:
            // The extra layer of braces around "steps" and "scoreLevels" makes them arrays of
            // objects. The descriptions hold non-ASCII text, so multi-byte UTF-8 is part of the
            // measured input.
            return {{"validationType", "rubric"},
                    {"rubric", {{"steps", {{{"id", "s1"}, {"description", "States the chain rule"}, {"outputSchema", {{"type", "boolean"}}}},
                                           {{"id", "s2"}, {"description", "Computes the derivative: 2x·cos(x²)"}}}},
                                {"scoreLevels", {{{"name", "correct"}, {"description", "全部正确"}}, {{"name", "partial"}}, {{"name", "wrong"}}}}}},
                    {"correctAnswer", "2x cos(x^2)"}};
    }
}

// Builds a question from its number alone, so every run yields the same text. For k = 12 it is a
// "text_input" of difficulty 1 + 12 % 5 = 3 with a lua_jit validation (12 % 7 = 5), and it has
// both an image (12 % 4 = 0) and an "aiEnhancement" block (12 % 3 = 0).
ordered question(int k) {
    // The content holds quotes, a newline, a tab, backslashes and Chinese text, so readers must
    // undo escapes and writers must produce them. Starting "mediaAttachments" as an explicit array
    // makes it print as [] rather than null when no image is added.
    ordered q = {{"id", "q" + std::to_string(k)},
                 {"type", k % 2 ? "code_input" : "text_input"},
                 {"difficulty", 1 + k % 5},
                 {"content", "Question " + std::to_string(k) +
                                 ": compute the value of \"f(x)\" for x = " + std::to_string(k) +
                                 ".\nUse the formula below; 结果保留两位小数。\tTabs and \\backslashes\\ too."},
                 {"mediaAttachments", ordered::array()},
                 {"validation", strategy(k)}};
    if (k % 4 == 0) q["mediaAttachments"].push_back({{"kind", "image"}, {"path", "img/q" + std::to_string(k) + ".png"}, {"width", 640}});
    if (k % 3 == 0) {
        q["aiEnhancement"] = {{"mode", "both"}, {"language", "python"}, {"transpilePrompt", "Turn the answer into code."},
                              {"comparisonStrategy", "numericEquality"}, {"tolerance", 0.01}, {"timeoutMs", 20000}};
    }
    q["hints"] = {{{"level", 1}, {"content", "Think about the definition."}}, {{"level", 2}, {"content", "Write it as a sum."}}};
    q["explanation"] = "The answer follows from the definition; see module notes for a worked example with numbers 3.14159 and 2.71828.";
    // The remainder by 50 keeps both ids within the 50 knowledge graph nodes made in
    // generate_manifest; k = 49 refers to k49 and wraps round to k0.
    q["relatedKnowledgeIds"] = {"k" + std::to_string(k % 50), "k" + std::to_string((k + 1) % 50)};
    return q;
}

// A manifest of about `target` bytes, indented with tabs.
std::string generate_manifest(std::size_t target) {
    ordered course = {{"id", "bench-course"}, {"title", "Benchmark course"}, {"description", "Generated"},
                      {"version", "1.0.0"}, {"language", "en"}, {"author", "bench"}, {"createdAt", "2024-01-01"},
                      {"pythonRuntime", {{"pythonVersion", ">=3.11"}, {"preferSharedVenv", true}}}};
    ordered graph = ordered::array();
    for (int k = 0; k < 50; ++k) graph.push_back({{"id", "k" + std::to_string(k)}, {"label", "Topic " + std::to_string(k)}, {"weight", k * 0.5}});
    course["knowledgeGraph"] = graph;
    // Modules of 10 stages of 10 questions each, until the text is about `target` bytes long.
    auto make_module = [](int m) {
        ordered mod = {{"id", "m" + std::to_string(m)}, {"title", "Module " + std::to_string(m)}, {"description", "About it"},
                       {"orderIndex", m}, {"prerequisites", ordered::array()}};
        ordered stages = ordered::array();
        for (int s = 0; s < 10; ++s) {
            ordered st = {{"id", "m" + std::to_string(m) + "s" + std::to_string(s)}, {"title", "Stage"}, {"orderIndex", s},
                          {"type", s % 2 ? "quiz" : "video_then_question"}, {"allowSkip", s % 3 == 0}};
            // Even stages are the ones typed "video_then_question" above, so the video block goes
            // to exactly those.
            if (s % 2 == 0) {
                st["video"] = {{"id", "v"}, {"sourcePath", "videos/v.mp4"}, {"duration", 600},
                               {"checkpoints", {{{"timestamp", 30}, {"type", "pause_for_question"}, {"questionId", "q"}}}}};
            }
            ordered qs = ordered::array();
            // Module, stage and position form one running number, which keeps question ids unique
            // across the course: m = 2, s = 3, q = 4 gives q234.
            for (int q = 0; q < 10; ++q) qs.push_back(question(m * 100 + s * 10 + q));
            st["questions"] = qs;
            stages.push_back(st);
        }
        mod["stages"] = stages;
        return mod;
    };
    ordered mods = ordered::array();
    // Adds whole modules until their summed size reaches the target, so the result can overshoot
    // by part of a module. The course header and the knowledge graph are not counted. The current
    // length of mods serves as the next module's index.
    for (std::size_t size = 0; size < target;) {
        mods.push_back(make_module(static_cast<int>(mods.size())));
        // Dumped here just to measure it. The text has no trailing newline, so its line count is
        // the number of newlines plus one.
        std::string text = mods.back().dump(1, '\t');
        // Inside the course each line is indented by two more tabs.
        size += text.size() + 2 * static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n') + 1);
    }
    course["modules"] = mods;
    return course.dump(1, '\t');
}

// The static initialiser runs once, on the first call, and later calls return the same string.
// main makes that first call, which keeps generation out of the timed cases.
const std::string& manifest() {
    static const std::string text = [] {
        std::string t = generate_manifest(10u << 20);
        // Reading the text once here lets the benchmarks below dereference the result of from_json
        // without checking it; a manifest the model rejects ends the process first.
        auto check = course_model::Course::from_json(t);
        if (!check) {
            std::fprintf(stderr, "generated manifest does not read: %s\n", check.error().to_string().c_str());
            std::abort();
        }
        std::size_t questions = 0;
        for (const auto& m : check->modules) {
            for (const auto& st : m.stages) questions += st.questions.size();
        }
        std::fprintf(stderr, "manifest: %zu bytes, %zu questions\n", t.size(), questions);
        return t;
    }();
    return text;
}

// The parsed course is destroyed at the end of each pass, so the time covers freeing it as well as
// reading.
void BM_CourseModel_Read(benchmark::State& state) {
    const std::string& text = manifest();
    for (auto _ : state) {
        auto course = course_model::Course::from_json(text);
        benchmark::DoNotOptimize(course);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// The course is read before the loop, where the clock is not yet running. Throughput is based on
// the size of the input text, as in the other cases, so the rates share one base.
void BM_CourseModel_Write(benchmark::State& state) {
    const std::string& text = manifest();
    auto course = course_model::Course::from_json(text);
    for (auto _ : state) {
        auto out = course->write_json();
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_CourseModel_ReadWrite(benchmark::State& state) {
    const std::string& text = manifest();
    for (auto _ : state) {
        auto course = course_model::Course::from_json(text);
        auto out = course->write_json();
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// Uses nlohmann::json, which sorts object keys, rather than the ordered type that generated the
// text.
void BM_Nlohmann_Parse(benchmark::State& state) {
    const std::string& text = manifest();
    for (auto _ : state) {
        auto v = nlohmann::json::parse(text);
        benchmark::DoNotOptimize(v);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// dump() without arguments writes compact text, shorter than the tab-indented input, yet the byte
// rate still counts the input's size.
void BM_Nlohmann_Dump(benchmark::State& state) {
    const std::string& text = manifest();
    auto v = nlohmann::json::parse(text);
    for (auto _ : state) {
        auto out = v.dump();
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_Nlohmann_ParseDump(benchmark::State& state) {
    const std::string& text = manifest();
    for (auto _ : state) {
        auto v = nlohmann::json::parse(text);
        auto out = v.dump();
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

BENCHMARK(BM_CourseModel_Read)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CourseModel_Write)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CourseModel_ReadWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Nlohmann_Parse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Nlohmann_Dump)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Nlohmann_ParseDump)->Unit(benchmark::kMillisecond);

}  // namespace

// Building the manifest first means a rejected one aborts before any benchmark runs.
int main(int argc, char** argv) {
    manifest();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
