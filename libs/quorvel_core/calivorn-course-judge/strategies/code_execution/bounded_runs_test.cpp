// Judged runs that leave huge variables or print a flood of output are answered with their own clear
// verdict, while this process's memory stays within a bound of the run's caps.
#include "quorvel_core/calivorn-course-judge/strategies/code_execution/code_judge_test_support.hpp"

#include "common/process/testing/peak_memory.hpp"

namespace calivorn_course_judge::strategies::code_execution {
namespace bounded_runs_test {
namespace {

constexpr std::size_t MiB = std::size_t{1} << 20;
const std::string kCutNote = "程序的输出超过了 64 MiB 的上限，超出的部分已被截断，未参与检查。";

struct BoundedRun {
    const char* what;
    Language language;
    std::string answer;
    std::vector<ExpectedOutput> expected;
    // Empty for a correct answer.
    std::string description;
    // The rise of this process's resident memory allowed while judging: for a flood, the 64 MiB kept of
    // the run and the copy the learner is shown, with a margin.
    std::size_t peak;
};

course_model::CodeValidationConfig config_for(Language language, std::vector<ExpectedOutput> expected) {
    if (language == Language::Python) {
        course_model::PythonValidationConfig python;
        python.starter_code_path = "start.py";
        python.expected_outputs = std::move(expected);
        return python;
    }
    if (language == Language::Matlab) {
        course_model::MatlabValidationConfig matlab;
        matlab.starter_code_path = "start.m";
        matlab.expected_outputs = std::move(expected);
        return matlab;
    }
    course_model::CValidationConfig c;
    c.starter_code_path = "code/start.c";
    c.expected_outputs = std::move(expected);
    return c;
}

class BoundedRuns : public CodeJudge {
protected:
    void SetUp() override {
        CodeJudge::SetUp();
        write_text(course() / "start.py", "\n");
        write_text(course() / "start.m", "% 题目\n");
    }
    CodeExecutionValidator validator_for(Language language) {
        if (language == Language::Python) return python_validator();
        if (language == Language::Matlab) return matlab_validator();
        return c_validator();
    }
};

TEST_F(BoundedRuns, HugeVariablesAndFloodsGetTheirOwnVerdict) {
    const std::string flood_c =
        "#include <stdio.h>\n#include <string.h>\nint main(void) {\n    static char mb[1 << 20];\n"
        "    memset(mb, 'x', sizeof mb);\n    for (int i = 0; i < 1024; ++i) fwrite(mb, 1, sizeof mb, stdout);\n"
        "    puts(\"done\");\n    return 0;\n}\n";
    const BoundedRun runs[] = {
        {"a right answer that also holds 200 MB", Language::Python, "x = 1024\nbig = bytes(200 << 20)\n",
         {variable("x", 1024)}, "", 32 * MiB},
        // Integers charged by their digits: the list is marked at once, not written out as 1 GB of digits;
        // one past the largest float is marked rather than making the variables file unreadable.
        {"a right answer that also holds big integers", Language::Python,
         "x = 1024\nbig = [10 ** 4000] * 250000\nwide = 2 ** 2000\n", {variable("x", 1024)}, "", 32 * MiB},
        {"a list of 3e7 elements to compare", Language::Python, "data = [0] * 30000000\n",
         {variable("data", JsonValue::array({0, 0, 0}))}, "变量 data 太大，无法比较。", 32 * MiB},
        // The answer's exit handler writes the variables file again, a million levels deep.
        {"a checked variable a million levels deep", Language::Python,
         "print('done')\nimport atexit\ndef _w():\n    with open('__calivorn_vars__.json', 'w') as f:\n"
         "        f.write('{\"total\": ' + '[' * 1000000 + ']' * 1000000 + '}')\natexit.register(_w)\n",
         {console("done"), variable("total", 385)}, "变量 total 太大，无法比较。", 32 * MiB},
        {"a checked variable a million levels deep", Language::Matlab,
         "%! vars-raw {\"x\": 1024, \"big\": " + std::string(1000000, '[') + std::string(1000000, ']') + "}\n",
         {variable("x", 1024), variable("big", JsonValue::array({0}))}, "变量 big 太大，无法比较。", 32 * MiB},
        {"1 GiB of output", Language::Python,
         "import sys\nfor _ in range(1024):\n    sys.stdout.write('x' * (1 << 20))\nprint('done')\n", {console("done")},
         "控制台输出中未找到 'done'。" + kCutNote, 160 * MiB},
        {"1 GiB of output", Language::C, flood_c, {console("done")}, "控制台输出中未找到 'done'。" + kCutNote, 160 * MiB},
        // The tool's dump holds 3e7 numbers: read past, not held.
        {"a variable file of 90 MB", Language::Matlab, "%! var x 1024\n%! bigvar big 30000000\n",
         {variable("x", 1024), variable("big", JsonValue::array({0}))}, "变量 big 太大，无法比较。", 32 * MiB},
    };
    for (const BoundedRun& run : runs) {
        SCOPED_TRACE(std::string(run.what) + " in language " + std::to_string(static_cast<int>(run.language)));
        const auto v = validator_for(run.language);
        const Question q = code_question(unique_id("bounded"), config_for(run.language, run.expected));
        const qv::process::testing::PeakMemory peak;
        ASSERT_TRUE(peak.available());
        // A time-out would be an error here, not a verdict.
        const auto r = v.validate(q, run.answer);
        ASSERT_TRUE(r) << r.error().to_string();
        EXPECT_LT(peak.rise(), run.peak);
        EXPECT_EQ(r->is_correct, run.description.empty());
        EXPECT_EQ(r->evaluation->error_description.value_or(""), run.description);
        // Only the last check fails: what the run left before it was read.
        for (std::size_t i = 1; i + 1 < r->evaluation->steps.size(); ++i)
            EXPECT_EQ(r->evaluation->steps[i].output["passed"], true) << r->evaluation->steps[i].id;
        if (run.description.find("太大") != std::string::npos) {
            const auto& step = r->evaluation->steps.back().output;
            EXPECT_TRUE(exec::types::is_too_large_mark(step["actual"])) << step.dump();
            EXPECT_EQ(step["description"], run.description.substr(0, run.description.size() - std::string("。").size()));
        }
        if (run.description.find(kCutNote) != std::string::npos) {
            EXPECT_TRUE(r->run_output->truncated);
            EXPECT_EQ(r->evaluation->steps.back().output["description"], kCutNote);
        }
    }
}

// Chart files past what one run gives its result are named in the run's step, not read; those taken
// are read once.
TEST_F(BoundedRuns, ChartFilesPastTheBoundAreNamedNotHeld) {
    const auto v = validator_for(Language::Python);
    const Question q = code_question(unique_id("charts"), config_for(Language::Python, {variable("total", 385), console("done")}));
    struct ChartRun {
        const char* what;
        std::string files;  // the loop that writes them
        std::size_t taken;
        std::size_t listed;
        // The step's count of all, when it lists fewer.
        std::optional<std::size_t> count;
        std::string note;
    };
    const fs::path outside = dir / "outside.ucv";
    write_text(outside, R"({"version":"ucv-v1","axes":[]})");
    const ChartRun runs[] = {
        // Sparse, so that a volume with little room left takes them.
        {"twenty files of 16 MiB",
         "for _i in range(20):\n    open('p%02d.ucv' % _i, 'wb').truncate((16 << 20) - 16)\n", 0, 20, std::nullopt,
         "图形文件超过了每次运行收取的上限（最多 8 个，共 8 MiB），以下 20 个没有收取，也不会显示："
         "p00.ucv、p01.ucv、p02.ucv、p03.ucv、p04.ucv、p05.ucv、p06.ucv、p07.ucv、p08.ucv、p09.ucv……"},
        {"ten small files", "for _i in range(10):\n    open('p%02d.ucv' % _i, 'w').write('{}')\n", 8, 10, std::nullopt,
         "图形文件超过了每次运行收取的上限（最多 8 个，共 8 MiB），以下 2 个没有收取，也不会显示：p08.ucv、p09.ucv"},
        // Names past the run's list are counted, not held.
        {"a thousand empty files",
         "import os\nfor _i in range(1000):\n    os.close(os.open('p%04d.ucv' % _i, os.O_CREAT | os.O_WRONLY))\n",
         8, 64, 1000,
         "图形文件超过了每次运行收取的上限（最多 8 个，共 8 MiB），以下 992 个没有收取，也不会显示："
         "p0008.ucv、p0009.ucv、p0010.ucv、p0011.ucv、p0012.ucv、p0013.ucv、p0014.ucv、p0015.ucv、p0016.ucv、p0017.ucv……"},
        // None is read (a FIFO would stall a reader, /dev/zero never end, the links give the host's own files).
        {"links and files of no regular kind",
         "import os\nfor _n, _t in [('a', '/proc/self/mem'), ('b', '/proc/self/environ'), ('c', '/dev/zero'), "
         "('d', " + nlohmann::json(outside.string()).dump() + ")]:\n    os.symlink(_t, _n + '.ucv')\n"
         "os.mkfifo('e.ucv')\nos.mkdir('f.ucv')\n",
         0, 6, std::nullopt,
         "以下 6 个图形文件不是可以读取的普通文件（例如链接、管道或文件夹），没有收取，也不会显示："
         "a.ucv、b.ucv、c.ucv、d.ucv、e.ucv、f.ucv"},
    };
    for (const ChartRun& run : runs) {
        SCOPED_TRACE(run.what);
        const qv::process::testing::PeakMemory peak;
        ASSERT_TRUE(peak.available());
        const auto r = v.validate(q, std::string("total = sum(i * i for i in range(1, 11))\nprint('done')\n") + run.files);
        ASSERT_TRUE(r) << r.error().to_string();
        EXPECT_LT(peak.rise(), 200 * MiB);
        EXPECT_TRUE(r->is_correct);
        const auto& execution = r->evaluation->steps[0].output;
        EXPECT_EQ(execution["visualization_files"].size(), run.listed);
        EXPECT_EQ(execution.value("visualization_file_count", JsonValue()),
                  run.count ? JsonValue(*run.count) : JsonValue());
        EXPECT_EQ(execution["description"], run.note);
        EXPECT_EQ(r->visualization_files.size(), run.taken);
        EXPECT_EQ(r->visualization_file_names.size(), run.taken);
    }
}

// A runner whose variables file was cut before some variables: those are not there to compare.
class CutDumpRunner final : public exec::code_runner::Runner {
public:
    qv::Result<exec::types::RunOutput, exec::types::ExecutionError> run(const fs::path&, const fs::path&) override {
        return exec::types::RunOutput{};
    }
    qv::Result<exec::types::RunResult, exec::types::ExecutionError> run_with_variables(const fs::path&,
                                                                                      const fs::path&) override {
        exec::types::RunResult r;
        r.variables["x"] = exec::types::VariableValue{exec::types::VariableValue::Number{1}};
        r.variables_cut = true;
        return r;
    }
};

TEST_F(BoundedRuns, AVariablePastTheCutOfItsFileIsNotReadNotMissing) {
    const auto v = validator(std::make_shared<CutDumpRunner>());
    const auto r = v.validate(code_question(unique_id("cut"), config_for(Language::Matlab, {variable("x", 1), variable("y", 2)})),
                              "x = 1;");
    ASSERT_TRUE(r) << r.error().to_string();
    EXPECT_FALSE(r->is_correct);
    const auto& steps = r->evaluation->steps;
    ASSERT_EQ(steps.size(), 3u);
    EXPECT_EQ(steps[1].output["passed"], true);
    EXPECT_TRUE(exec::types::is_unread_mark(steps[2].output["actual"]));
    EXPECT_EQ(steps[2].output["description"], "变量文件超过了读取上限，没有读到 y，无法比较");
    EXPECT_EQ(r->evaluation->error_type, "variable_wrong_value");
    EXPECT_EQ(r->evaluation->error_description, "变量文件超过了读取上限，没有读到 y，无法比较。");
}

}  // namespace
}  // namespace bounded_runs_test
}  // namespace calivorn_course_judge::strategies::code_execution
