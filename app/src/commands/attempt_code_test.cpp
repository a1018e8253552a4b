// Code answers judged end to end: submit_attempt called by name on a test host, a real database under a
// temporary home, the tool stand-ins running the code and a loopback chat-completions stub.
#include "commands/attempt_submit.hpp"

#include "config/paths.hpp"
#include "lib/test_host.hpp"
#include "testing/temp_home.hpp"

#include "common/http/testing/server.hpp"
#include "common/process/testing/peak_memory.hpp"
#include "quorvel_core/calivorn-course-execution/cli/marvex.hpp"
#include "quorvel_core/calivorn-course-execution/test_support.hpp"
#include "quorvel_core/calivorn-course-manager/interactive_service.hpp"
#include "quorvel_core/calivorn-course-manager/repository/sqlite/attempt.hpp"
#include "quorvel_core/calivorn-course-manager/repository/sqlite/course.hpp"
#include "quorvel_core/calivorn-course-manager/repository/sqlite/mistake_book.hpp"
#include "quorvel_core/calivorn-course-manager/repository/sqlite/progress.hpp"

#include <gtest/gtest.h>

namespace calivorn_self_teaching_lib::commands::attempt::attempt_code_test {
namespace {

using namespace std::chrono_literals;
namespace repo = calivorn_course_manager::repository;
namespace exec = calivorn_course_execution;
using calivorn_course_manager::interactive_service::InteractiveValidationService;
using nlohmann::json;
using qv::http::testing::ChatStub;

// One question per language, all in stage s1 of module m1, the ids that submit() sends. The tests
// lean on details here: q-c has the hint expected back as a suggestion, q-py needs both a variable
// and a console text, and q-m alone asks for error analysis, with a tolerance of 0.001 on x.
constexpr std::string_view kManifest = R"({"id":"code","title":"Code","description":"d","version":"1",
  "pythonRuntime":{"preferSharedVenv":false},
  "modules":[{"id":"m1","title":"M","description":"","orderIndex":0,"prerequisites":[],"stages":[
    {"id":"s1","title":"S","orderIndex":0,"type":"quiz","allowSkip":false,"questions":[
      {"id":"q-c","content":"返回 42","validation":{"validationType":"code_execution","referenceAnswer":"",
       "codeValidation":{"language":"c","starterCodePath":"c/start.c","referenceCodePath":"",
         "expectedOutputs":[{"type":"variable","name":"solve","value":42}]}},
       "hints":[{"level":1,"content":"6 乘 7"}]},
      {"id":"q-py","content":"打印","validation":{"validationType":"code_execution","referenceAnswer":"",
       "codeValidation":{"language":"python","starterCodePath":"py/start.py","referenceCodePath":"",
         "expectedOutputs":[{"type":"variable","name":"total","value":10},{"type":"consoleContains","substring":"done"}]}}},
      {"id":"q-m","content":"求 x","validation":{"validationType":"code_execution","referenceAnswer":"",
       "codeValidation":{"language":"matlab","starterCodePath":"m/start.m","referenceCodePath":"",
         "expectedOutputs":[{"type":"variable","name":"x","value":3,"tolerance":0.001},
                            {"type":"visualization","marvexScene":true}]}},
       "aiEnhancement":{"mode":"error_analysis","language":"matlab"}}
    ]}]}],
  "knowledgeGraph":[]})";

// Joins the parts a submission passes through: the host with its database, the course files on
// disk, the validation service, and an LLM client that talks to the local stub. Tests go in
// through submit() and check the reply, the rows stored, the tool calls made and the requests the
// stub received.
class CodeAttempts : public exec::testing::StandinTest {
protected:
    void SetUp() override {
        // This override replaces the base fixture's SetUp, so the base version has to be called
        // explicitly.
        StandinTest::SetUp();
        ASSERT_TRUE(host->manage_repositories(config::app_data_dir() / "self_teaching.db"));
        auto course = course_model::Course::from_json(kManifest);
        ASSERT_TRUE(course) << course.error().to_string();
        ASSERT_TRUE(host->state().get<repo::sqlite::SqliteRepository>()->save_course(*course, kManifest));
        // The folder must bear the course id from the manifest, because submit_attempt looks for
        // the course files below the courses folder under that id.
        const auto folder = config::courses_dir() / "code";
        exec::testing::write_text(folder / "c/start.c", "// 返回答案\n#include <stdio.h>\nint solve(void) { return 0; }\n");
        exec::testing::write_text(folder / "py/start.py", "total = 0\n");
        exec::testing::write_text(folder / "pyproject.toml", "[project]\nname = \"code\"\ndependencies = []\n");
        exec::testing::write_text(folder / "m/start.m", "% 求 x\nx =\n");

        calivorn_llm_client::client::LlmConfig config;
        // Pointing the client at the stub keeps chat calls on this machine and lets tests script
        // each reply.
        config.base_url = stub.base_url();
        config.api_key = "k";
        auto llm = std::make_shared<calivorn_llm_client::client::LlmClient>(
            config, calivorn_llm_client::client::ClientLimits{{5s, 2s}, {5s, 2s}});
        auto& state = host->state();
        // The service takes its repositories from the host's state, so this step has to follow
        // manage_repositories above.
        state.manage(InteractiveValidationService::startup(
            std::make_shared<exec::code_runner::EngineRunner>(std::make_shared<const exec::cli::marvex::MarvexCliEngine>()),
            state.get<repo::sqlite::SqliteAttemptRepository>(), state.get<repo::sqlite::SqliteMistakeBookRepository>(),
            state.get<repo::sqlite::SqliteProgressRepository>(), std::move(llm)));
    }

    TestHost::Answer submit(std::string question, std::string answer) {
        return host->call("submit_attempt", {{"questionId", question}, {"stageId", "s1"}, {"moduleId", "m1"},
                                             {"courseId", "code"}, {"studentAnswer", answer}});
    }
    // Counts rows in the database rather than trusting the reply, so tests can tell whether a
    // submission was really recorded.
    std::int64_t stored(const std::string& question) {
        return *host->state().get<repo::sqlite::SqliteAttemptRepository>()->count_by_question("code", question);
    }

    // Members are built in the order declared: the temporary home has to be in place before
    // TestHost::make() runs, and it outlives the fixture's host pointer.
    testing::TempHome home;
    std::shared_ptr<TestHost> host = TestHost::make();
    ChatStub stub;
};

TEST_F(CodeAttempts, CAnswers) {
    // For C the expected "variable" solve is a function whose return value is compared: 6 * 7
    // gives the 42 the manifest asks for.
    auto right = submit("q-c", "int solve(void) { return 6 * 7; }");
    ASSERT_TRUE(right.ok) << right.json;
    const json r = right.value();
    EXPECT_EQ(r["isCorrect"], true);
    EXPECT_EQ(r["evaluation"]["score"], "correct");
    EXPECT_EQ(r.count("visualizationFiles"), 0u);
    // Step 0 is the run itself and step 1 the first expected output. The JSON library compares
    // numbers across integer and floating types, so 42 would match 42.0 too.
    EXPECT_EQ(r["evaluation"]["stepResults"][1]["output"]["actual"], 42.0);
    EXPECT_EQ(r["runOutput"]["exitCode"], 0);

    // A crash is a wrong answer with the C feedback, recorded like any other.
    auto crash = submit("q-c", "#include <signal.h>\nint solve(void) { raise(SIGKILL); return 42; }");
    ASSERT_TRUE(crash.ok) << crash.json;
    // The signal kills the program before it reaches return 42, so the right value in the source
    // earns nothing.
    EXPECT_EQ(crash.value()["isCorrect"], false);
    EXPECT_EQ(crash.value()["evaluation"]["errorType"], "variable_wrong_value");
    // The suggestion is the question's own level 1 hint from the manifest.
    EXPECT_EQ(crash.value()["evaluation"]["suggestion"], "6 乘 7");
    EXPECT_EQ(crash.value()["attempt"]["errorType"], "variable_wrong_value");
    // Two rows: the right answer and the crash.
    EXPECT_EQ(stored("q-c"), 2);

    // Blocked code is refused before anything is written or run, and nothing is recorded.
    const std::size_t runs = calls().size();
    auto blocked = submit("q-c", "int solve(void) { system(\"id\"); return 42; }");
    ASSERT_FALSE(blocked.ok);
    EXPECT_EQ(blocked.value()["kind"], "security_blocked") << blocked.json;
    // The refusal is a JSON object that lists the rules broken; the call to system is matched by
    // the rule c_system.
    EXPECT_EQ(blocked.value()["violations"][0]["rule_id"], "c_system");
    // An unchanged call count shows that no tool was started for the blocked code.
    EXPECT_EQ(calls().size(), runs);
    EXPECT_EQ(stored("q-c"), 2);
}

TEST_F(CodeAttempts, PythonAnswers) {
    // sum(range(5)) is 0+1+2+3+4 = 10, the expected total, and the print supplies the required
    // "done".
    auto right = submit("q-py", "total = sum(range(5))\nprint('done')\n");
    ASSERT_TRUE(right.ok) << right.json;
    EXPECT_EQ(right.value()["isCorrect"], true) << right.json;
    // total is wrong as well, but the exception decides the feedback: runtime_error is reported,
    // not a wrong variable.
    auto wrong = submit("q-py", "total = 1\nraise RuntimeError('boom')\n");
    ASSERT_TRUE(wrong.ok) << wrong.json;
    EXPECT_EQ(wrong.value()["evaluation"]["errorType"], "runtime_error");
    EXPECT_EQ(wrong.value()["evaluation"]["errorDescription"], "代码第 2 行抛出 RuntimeError: boom，之后的代码没有运行。");
}

// What a right answer leaves in its work folder changes nothing of its verdict: a great many chart files,
// links to the host's own files, files no reader may wait on, a changed current folder. The answer is
// judged right and stored, the reply and this process's memory stay small, and nothing is read through a
// link or written outside the work folder.
TEST_F(CodeAttempts, WhatARightPythonAnswerLeavesChangesNothing) {
    // A complete right answer, since 1+2+3+4 = 10. It ends with the import of os that the appended
    // code of each case relies on.
    const std::string right = "total = sum(range(1, 5)); print('done')\nimport os\n";
    const auto outside = config::app_data_dir() / "outside";
    std::filesystem::create_directories(outside);
    // The one file in the outside folder. It serves as a link target, and the count of entries
    // there later shows whether anything was added.
    exec::testing::write_text(outside / "mine.ucv", R"({"version":"ucv-v1","axes":[]})");
    // Dumping the path as JSON adds the quotes and escapes that make it a string literal in the
    // Python code.
    const std::string away = "os.chdir(" + json(outside.string()).dump() + ")\n";
    // taken is the number of charts whose data comes back in the reply, listed the number of file
    // names in the run's output, and note_start the text its description must begin with.
    struct Case {
        const char* what;
        std::string code;
        std::size_t taken;
        std::size_t listed;
        std::string note_start;
    };
    // The numbers follow from the limits. A name in the first case has 6 + 245 + 4 = 255
    // characters, the usual Linux maximum, and 100,000 files less the 8 taken leave 99,992. In the
    // third, none of the 20,000 links is taken and 64 are listed, which leaves 19,936. The second
    // makes four links, a FIFO and a folder, hence 6 listed and 0 taken.
    const Case cases[] = {
        {"100,000 empty chart files with long names",
         "for _i in range(100000):\n    os.close(os.open(('%06d' % _i) + 'n' * 245 + '.ucv', os.O_CREAT | os.O_WRONLY))\n",
         8, exec::types::kMaxListedPlotFiles, "图形文件超过了每次运行收取的上限（最多 8 个，共 8 MiB），以下 99992 个没有收取"},
        {"links to the host's files, a FIFO and a folder",
         "for _n, _t in [('a', '/proc/self/mem'), ('b', '/proc/self/environ'), ('c', '/dev/zero'), ('d', " +
             json((outside / "mine.ucv").string()).dump() +
             ")]:\n    os.symlink(_t, _n + '.ucv')\nos.mkfifo('e.ucv')\nos.mkdir('f.ucv')\n",
         0, 6,
         "以下 6 个图形文件不是可以读取的普通文件（例如链接、管道或文件夹），没有收取，也不会显示："
         "a.ucv、b.ucv、c.ucv、d.ucv、e.ucv、f.ucv"},
        {"20,000 links to a file that is slow to read",
         "for _i in range(20000):\n    os.symlink('/proc/kallsyms', 'k%05d.ucv' % _i)\n", 0, exec::types::kMaxListedPlotFiles,
         "图形文件超过了每次运行收取的上限（最多 8 个，共 8 MiB），另有 19936 个没有收取，也不会显示；以下 64 个图形文件"},
        {"the current folder moved into the work folder", "os.mkdir('sub')\nos.chdir('sub')\n", 0, 0, ""},
        {"the current folder moved out of it", away, 0, 0, ""},
    };
    std::int64_t count = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Created before the submission so that the rise checked below covers the whole of it.
        const qv::process::testing::PeakMemory peak;
        // Without a working measurement the memory check below would prove nothing, so the test
        // stops here.
        ASSERT_TRUE(peak.available());
        auto answer = submit("q-py", right + c.code);
        ASSERT_TRUE(answer.ok) << answer.json.substr(0, 2000);
        // The bound is 100 MiB for this process; the next line holds the reply below 1 MiB.
        EXPECT_LT(peak.rise(), std::size_t{100} << 20);
        EXPECT_LT(answer.json.size(), std::size_t{1} << 20);
        const json r = answer.value();
        EXPECT_EQ(r["isCorrect"], true) << answer.json.substr(0, 2000);
        // A reply without the key counts as zero charts, which is what the cases with taken 0
        // allow.
        EXPECT_EQ(r.value("visualizationData", json::array()).size(), c.taken);
        const json& execution = r["evaluation"]["stepResults"][0]["output"];
        EXPECT_EQ(execution["visualization_files"].size(), c.listed);
        // rfind with position 0 tests for a prefix. An empty note_start matches any description,
        // so the two cases that only change folder make no claim about the note.
        EXPECT_EQ(execution.value("description", "").rfind(c.note_start, 0), 0u) << execution.value("description", "");
        // Each case must add exactly one row, so the expected count grows with the loop.
        EXPECT_EQ(stored("q-py"), ++count);
        // Still only mine.ucv: nothing was written through a link or after the folder change.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(outside), {}), 1);
    }
    // Raised after the current folder moved out: the exception is told as without the move.
    auto raised = submit("q-py", "import os\n" + away + "total = 1 / 0\n");
    ASSERT_TRUE(raised.ok) << raised.json;
    EXPECT_EQ(raised.value()["evaluation"]["errorDescription"],
              "代码第 3 行抛出 ZeroDivisionError: division by zero，之后的代码没有运行。");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(outside), {}), 1);
}

TEST_F(CodeAttempts, MatlabAnswersWithChartsAndErrorAnalysis) {
    // The %! lines are directives to the tool that stands in for MATLAB: one sets the variable x,
    // the other produces a chart file.
    auto right = submit("q-m", "%! var x 3\n%! figure figure_1_1.mvs");
    ASSERT_TRUE(right.ok) << right.json;
    const json r = right.value();
    EXPECT_EQ(r["isCorrect"], true) << right.json;
    // The chart is named .mvs in the answer but reaches the reply as .ucv.
    EXPECT_EQ(r.value("visualizationFiles", json()), json::parse(R"(["figure_1_1.ucv"])")) << right.json;
    EXPECT_EQ(r.value("visualizationData", json::array()).at(0)["contentType"], "ucv");
    EXPECT_TRUE(stub.requests().empty());  // no analysis of a correct answer

    // A wrong answer is explained by the LLM; the attempt keeps the judge's own failure kind.
    stub.push(ChatStub::answer(R"({"error_type":"logic","error_description":"x 的计算有误","suggestion":"检查第 1 行",
                                  "hint":"想想 x 的定义"})"));
    auto explained = submit("q-m", "%! var x 4\n%! figure figure_1_1.mvs");
    // x = 4 is 1 away from the expected 3, far beyond the tolerance of 0.001, so the answer is
    // wrong and analysis is asked for.
    ASSERT_TRUE(explained.ok) << explained.json;
    const json e = explained.value();
    EXPECT_EQ(e["isCorrect"], false);
    EXPECT_EQ(e["evaluation"]["errorType"], "logic");
    EXPECT_EQ(e["evaluation"]["nextHint"], "想想 x 的定义");
    // The analysis is put at the front of the step list, so here index 0 is not the run as it is
    // in the other tests.
    EXPECT_EQ(e["evaluation"]["stepResults"][0]["stepId"], "ai_error_analysis");
    EXPECT_EQ(e["attempt"]["errorType"], "variable_wrong_value");
    // Asserted, not just expected, because the next line reads the first request.
    ASSERT_EQ(stub.requests().size(), 1u);
    // The second chat message must carry the submitted code, or the model would have nothing to
    // explain.
    const std::string prompt = json::parse(stub.requests()[0].body)["messages"][1]["content"];
    EXPECT_NE(prompt.find("%! var x 4"), std::string::npos);

    // A failing LLM leaves the judge's feedback; the submission still succeeds.
    stub.push(qv::http::testing::Reply::full(503, "busy"));
    auto fallback = submit("q-m", "%! var x 4\n%! figure figure_1_1.mvs");
    ASSERT_TRUE(fallback.ok) << fallback.json;
    // The error type is the judge's own again, where the analysed answer above had "logic".
    EXPECT_EQ(fallback.value()["evaluation"]["errorType"], "variable_wrong_value");
    EXPECT_EQ(fallback.value()["evaluation"]["errorDescription"], "变量 x 的值与期望不符：期望 x = 3，实际 x = 4。");
    // All three submissions are stored: the right one, the explained one and the one whose
    // analysis failed.
    EXPECT_EQ(stored("q-m"), 3);
}

}  // namespace
}  // namespace calivorn_self_teaching_lib::commands::attempt::attempt_code_test
