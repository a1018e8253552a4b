// What a learner reads and keeps, in the real window driven through WebDriver: two courses that use the
// same question id keep their attempts, history and mistake book apart (also when one is deleted), a
// wrong code answer's feedback shows values as the language writes them and the learner's own lines,
// and hostile code answers get their own verdicts while the program goes on.
#include "window_flow.hpp"

#include <fstream>

namespace calivorn_self_teaching_lib::e2e {
namespace {

// The page's own command call; its value, failing the test on an error.
json value_of(Driver& d, const std::string& cmd, const json& args) {
    const json answer = d.invoke(cmd, args);
    EXPECT_TRUE(answer.contains("value")) << cmd << ": " << answer.dump() << " " << d.error();
    return answer.value("value", json());
}

// The courses of the active mistake-book entries of a question, sorted.
std::vector<std::string> mistake_courses(Driver& d, const std::string& question) {
    std::vector<std::string> out;
    for (const auto& e : value_of(d, "get_mistake_book", json::object()))
        if (e.value("questionId", "") == question) out.push_back(e.value("courseId", ""));
    std::sort(out.begin(), out.end());
    return out;
}

TEST_F(WindowFlow, TwoCoursesWithOneQuestionIdKeepTheirRecordsApart) {
    Driver d(world);
    ASSERT_TRUE(d.ok()) << d.error();
    ASSERT_TRUE(ready(d));
    const App app(world, App::Attached{});
    ASSERT_TRUE(import_package(app, two_sums_package(world, "e2e-first", "第一门课"), "e2e-first"));
    ASSERT_TRUE(import_package(app, two_sums_package(world, "e2e-second", "第二门课"), "e2e-second"));

    // Two wrong answers in the first course, then the second course's first answer is its number 1.
    ASSERT_TRUE(select_course(app, "e2e-first"));
    EXPECT_EQ(at(submit(app, "e2e-first", "q1", "5"), "/attempt/attemptNumber"), 1);
    EXPECT_EQ(at(submit(app, "e2e-first", "q1", "3"), "/attempt/attemptNumber"), 2);
    ASSERT_TRUE(select_course(app, "e2e-second"));
    const json second = submit(app, "e2e-second", "q1", "7");
    EXPECT_EQ(at(second, "/attempt/attemptNumber"), 1) << second.dump();
    EXPECT_EQ(at(second, "/attempt/id").get<std::string>().rfind("e2e-second:q1:", 0), 0u) << second.dump();

    // Each course's history holds its own answers; each has its own mistake-book entry.
    const json first_history = value_of(d, "get_attempt_history", {{"questionId", "q1"}, {"courseId", "e2e-first"}});
    ASSERT_EQ(first_history.size(), 2u) << first_history.dump();
    EXPECT_EQ(first_history[1]["studentAnswer"], "3");
    const json second_history = value_of(d, "get_attempt_history", {{"questionId", "q1"}, {"courseId", "e2e-second"}});
    ASSERT_EQ(second_history.size(), 1u) << second_history.dump();
    EXPECT_EQ(second_history[0]["studentAnswer"], "7");
    EXPECT_EQ(mistake_courses(d, "q1"), (std::vector<std::string>{"e2e-first", "e2e-second"}));

    // Answering right in the second course resolves its entry only.
    EXPECT_EQ(at(submit(app, "e2e-second", "q1", "4"), "/attempt/isCorrect"), true);
    EXPECT_EQ(mistake_courses(d, "q1"), std::vector<std::string>{"e2e-first"});
    d.screenshot("second-course-answered");

    // Deleting the first course takes its attempts and mistake-book entries with it and leaves the second's.
    EXPECT_TRUE(value_of(d, "delete_course", {{"courseId", "e2e-first"}}).is_null());
    EXPECT_TRUE(mistake_courses(d, "q1").empty());
    EXPECT_EQ(query(world.db(), "SELECT COUNT(*) FROM attempts WHERE course_id = 'e2e-first'"), std::vector<json>{json{0}});
    EXPECT_EQ(query(world.db(), "SELECT COUNT(*) FROM mistake_book WHERE course_id = 'e2e-first'"), std::vector<json>{json{0}});
    EXPECT_EQ(query(world.db(), "SELECT attempt_number FROM attempts WHERE course_id = 'e2e-second' ORDER BY attempt_number"),
              (std::vector<json>{json{1}, json{2}}));
    // A call that names only the question reads the course that still holds it.
    const json left = value_of(d, "get_attempt_history", {{"questionId", "q1"}});
    ASSERT_EQ(left.size(), 2u) << left.dump();
    EXPECT_EQ(left[0]["courseId"], "e2e-second");
}

std::string code_questions() {
    return R"json([
      {"id":"q-py","content":"求和并打印 done","validation":{"validationType":"code_execution","referenceAnswer":"",
       "codeValidation":{"language":"python","starterCodePath":"py/start.py","referenceCodePath":"",
         "expectedOutputs":[{"type":"variable","name":"total","value":10},{"type":"consoleContains","substring":"done"}]}}},
      {"id":"q-c","content":"返回 42","validation":{"validationType":"code_execution","referenceAnswer":"",
       "codeValidation":{"language":"c","starterCodePath":"c/start.c","referenceCodePath":"","entrySignature":"int solve(void)",
         "expectedOutputs":[{"type":"variable","name":"solve","value":42}]}}}
    ])json";
}

TEST_F(WindowFlow, AWrongCodeAnswerShowsValuesAndLinesAsTheLearnerWroteThem) {
    const std::string manifest =
        course_manifest("e2e-feedback", "反馈课程", code_questions(), R"({"pythonRuntime":{"preferSharedVenv":false}})");
    const fs::path zip = package(world, "e2e-feedback",
                                 {{"manifest.json", manifest},
                                  {"py/start.py", "total = 0\n"},
                                  {"pyproject.toml", "[project]\nname = \"e2e\"\nversion = \"0.1.0\"\ndependencies = []\n"},
                                  {"c/start.c", "#include <stdio.h>\nint solve(void) { return 0; }\n"}});
    Driver d(world);
    ASSERT_TRUE(d.ok()) << d.error();
    ASSERT_TRUE(ready(d));
    const App app(world, App::Attached{});
    ASSERT_TRUE(import_package(app, zip, "e2e-feedback"));
    ASSERT_TRUE(select_course(app, "e2e-feedback"));
    ASSERT_EQ(app.post("/api/control/course/select-stage", {{"stageId", "s1"}}).status, 200);
    ASSERT_TRUE(app.wait_state([](const json& s) { return stage_open(s, "s1"); }));
    ASSERT_TRUE(editor_holds(d, "total = 0"));

    // The Python answer typed into the stage player and submitted with its button: the feedback it shows.
    const std::string raising = "total = 1\nraise RuntimeError('boom')\n";
    ASSERT_EQ(app.post("/api/control/ui/set-answer", {{"answer", raising}}).status, 200);
    ASSERT_TRUE(app.wait_state([&](const json& s) { return text_at(s, "/components/StagePlayer/answer") == raising; }));
    ASSERT_EQ(app.post("/api/control/ui/click-submit", json::object()).status, 200);
    json py;
    ASSERT_TRUE(app.wait_state(
        [&](const json& s) {
            py = at(s, "/course/lastAttemptResult");
            return text_at(py, "/evaluation/errorType") == "runtime_error";
        }))
        << py.dump();
    EXPECT_EQ(at(py, "/evaluation/errorDescription"), "代码第 2 行抛出 RuntimeError: boom，之后的代码没有运行。") << py.dump();
    EXPECT_EQ(at(py, "/evaluation/stepResults/1/stepId"), R"(expected:Variable { name: "total", value: Number(10), tolerance: None })")
        << py.dump();
    EXPECT_EQ(at(py, "/evaluation/suggestion").get<std::string>().find(".^"), std::string::npos) << py.dump();
    // The page opens on the verdict; the run's output, one tab over, names the learner's line.
    ASSERT_TRUE(d.click(d.find_text("button", "运行输出"))) << d.error();
    EXPECT_TRUE(shows(d, "[data-testid='stderr']", "File \"你的代码\", line 2"));
    d.screenshot("python-run-output");
    ASSERT_TRUE(d.click(d.find_text("button", "评测反馈"))) << d.error();
    const std::string panel = d.text(d.find("[data-testid='feedback-panel']"));
    EXPECT_NE(panel.find("total = 10"), std::string::npos) << panel;
    for (const char* internal : {"Variable {", "expected:", "Number(", "__calivorn", "execution"})
        EXPECT_EQ(panel.find(internal), std::string::npos) << internal << " in " << panel;
    d.screenshot("python-feedback");

    // The run's own text through the page's command: the traceback names the learner's line 2.
    const json again = value_of(d, "submit_attempt", {{"questionId", "q-py"}, {"stageId", "s1"}, {"moduleId", "m1"},
                                                      {"courseId", "e2e-feedback"}, {"studentAnswer", "total = 1\nraise RuntimeError('boom')\n"}});
    const std::string stderr_text = text_at(again, "/runOutput/stderr");
    EXPECT_NE(stderr_text.find("File \"你的代码\", line 2"), std::string::npos) << stderr_text;
    EXPECT_EQ(stderr_text.find("calivorn-judge"), std::string::npos) << stderr_text;

    // A C compile error names the line of the answer, not of the judge's file; a wrong value gets C advice.
    const json broken = value_of(d, "submit_attempt", {{"questionId", "q-c"}, {"stageId", "s1"}, {"moduleId", "m1"},
                                                       {"courseId", "e2e-feedback"}, {"studentAnswer", "int solve(void) {\n    return 41\n}"}});
    const std::string compile = text_at(broken, "/evaluation/errorDescription");
    EXPECT_EQ(compile.rfind("C 代码编译/运行失败：你的代码:3: error: ", 0), 0u) << broken.dump();
    EXPECT_EQ(compile.find("start.c"), std::string::npos) << compile;
    const json wrong = value_of(d, "submit_attempt", {{"questionId", "q-c"}, {"stageId", "s1"}, {"moduleId", "m1"},
                                                      {"courseId", "e2e-feedback"}, {"studentAnswer", "int solve(void) { return 41; }"}});
    EXPECT_EQ(text_at(wrong, "/evaluation/errorDescription"), "变量 solve 的值与期望不符：期望 solve = 42，实际 solve = 41。");
    EXPECT_EQ(text_at(wrong, "/evaluation/suggestion").find(".^"), std::string::npos) << wrong.dump();
}

// The program the WebDriver started in this world: the one whose environment holds the world's home.
pid_t program_pid(const World& world) {
    std::string home = "HOME=" + world.home.string();
    home.push_back('\0');
    for (const auto& e : fs::directory_iterator("/proc")) {
        const std::string name = e.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code ec;
        if (fs::read_symlink(e.path() / "exe", ec).filename() != "quorvel" || ec) continue;
        if (read_file(e.path() / "environ").find(home) != std::string::npos) return std::stoi(name);
    }
    return -1;
}

// A field of a process's status in kB ("VmRSS", "VmHWM").
std::size_t status_kb(pid_t pid, const std::string& field) {
    const std::string status = read_file("/proc/" + std::to_string(pid) + "/status");
    const std::size_t at = status.find(field + ":");
    return at == std::string::npos ? 0 : std::stoul(status.substr(at + field.size() + 1));
}

// The peak of the program's resident memory, brought down to what is resident now.
std::size_t reset_peak(pid_t pid) {
    std::ofstream("/proc/" + std::to_string(pid) + "/clear_refs") << "5";
    return status_kb(pid, "VmRSS");
}

// The last attempt's result once it is another than `before`'s.
json judged(const App& app, const json& before) {
    json result;
    app.wait_state(
        [&](const json& s) {
            const json id = at(s, "/course/lastAttemptResult/attempt/id");
            if (id.is_null() || id == before) return false;
            result = at(s, "/course/lastAttemptResult");
            return true;
        });
    return result;
}

// Answers of the sample course's Python question that raised, held huge values or wrote many chart files:
// each gets its verdict in the window with its own text, and the program goes on; a MATLAB-language tool
// put in place while it runs is told to need a restart.
TEST_F(WindowFlow, HostileCodeAnswersGetTheirVerdictAndTheProgramGoesOn) {
    const fs::path zip = sample_package(world);
    world.set_env("MARVEX_BIN", "");
    Driver d(world);
    ASSERT_TRUE(d.ok()) << d.error();
    ASSERT_TRUE(ready(d));
    const App app(world, App::Attached{});
    d.command("POST", "/window/rect", {{"x", 0}, {"y", 0}, {"width", 1280}, {"height", 1000}});
    ASSERT_TRUE(import_package(app, zip, "quorvel-sample"));
    ASSERT_TRUE(select_course(app, "quorvel-sample"));
    ASSERT_EQ(app.post("/api/control/course/select-stage", {{"stageId", "s-code"}}).status, 200);
    ASSERT_TRUE(app.wait_state([](const json& s) { return stage_open(s, "s-code"); }));
    ASSERT_TRUE(editor_holds(d, "total = 0"));
    const pid_t pid = program_pid(world);
    ASSERT_GT(pid, 0) << "the program's process was not found";

    const auto submit_in_window = [&](const std::string& code) {
        const json before = at(app.state(), "/course/lastAttemptResult/attempt/id");
        EXPECT_EQ(app.post("/api/control/ui/set-answer", {{"answer", code}}).status, 200);
        EXPECT_TRUE(app.wait_state([&](const json& s) { return text_at(s, "/components/StagePlayer/answer") == code; }));
        EXPECT_EQ(app.post("/api/control/ui/click-submit", json::object()).status, 200);
        return judged(app, before);
    };
    const auto feedback = [&] {
        EXPECT_TRUE(d.click(d.find_text("button", "评测反馈"))) << d.error();
        return d.text(d.find("[data-testid='feedback-panel']"));
    };

    struct Raised {
        const char* shot;
        const char* code;
        const char* error_type;
        const char* description;
        const char* stderr_start;
    };
    const Raised raised[] = {
        {"python-syntax-error", "total = sum(i*i for i in range(1, 10))print(\"done\")", "syntax_error",
         "代码第 1 行有语法错误（SyntaxError: invalid syntax），整段代码都没有运行。", "  File \"你的代码\", line 1\n"},
        {"python-zero-division", "total = 1 / 0", "runtime_error",
         "代码第 1 行抛出 ZeroDivisionError: division by zero，之后的代码没有运行。",
         "Traceback (most recent call last):\n  File \"你的代码\", line 1, in <module>\n"},
    };
    for (const Raised& r : raised) {
        SCOPED_TRACE(r.shot);
        const json result = submit_in_window(r.code);
        ASSERT_TRUE(result.is_object()) << "no verdict";
        EXPECT_EQ(at(result, "/attempt/isCorrect"), false);
        EXPECT_EQ(text_at(result, "/evaluation/errorType"), r.error_type) << result.dump();
        EXPECT_EQ(text_at(result, "/evaluation/errorDescription"), r.description) << result.dump();
        EXPECT_EQ(at(result, "/runOutput/exitCode"), 0);
        const std::string panel = feedback();
        EXPECT_NE(panel.find(r.description), std::string::npos) << panel;
        EXPECT_NE(panel.find("没有运行到"), std::string::npos) << panel;
        EXPECT_EQ(panel.find("赋了值"), std::string::npos) << panel;
        d.screenshot(std::string(r.shot) + "-feedback");
        ASSERT_TRUE(d.click(d.find_text("button", "运行输出"))) << d.error();
        const std::string shown = d.text(d.find("[data-testid='stderr']"));
        EXPECT_EQ(shown.rfind(r.stderr_start, 0), 0u) << shown;
        EXPECT_EQ(shown.find("__calivorn"), std::string::npos) << shown;
        d.screenshot(std::string(r.shot) + "-run-output");
    }

    // A right answer that also holds a list of big integers.
    const std::string right = "total = sum(i * i for i in range(1, 11))\nprint('done')\n";
    const json big = submit_in_window(right + "x = [10**4000] * 250000\n");
    ASSERT_TRUE(big.is_object()) << "no verdict";
    EXPECT_EQ(at(big, "/attempt/isCorrect"), true) << big.dump();
    feedback();
    d.screenshot("python-big-integers");

    // A right answer that also writes twenty chart files of 16 MiB: judged right, named, not held. They are
    // sparse, so that a volume with little room left takes them.
    const std::size_t start_kb = reset_peak(pid);
    const json charts = submit_in_window(right + "for _i in range(20):\n"
                                                 "    open('p%02d.ucv' % _i, 'wb').truncate((16 << 20) - 16)\n");
    const std::size_t peak_kb = status_kb(pid, "VmHWM");
    ASSERT_TRUE(charts.is_object()) << "no verdict";
    EXPECT_EQ(at(charts, "/attempt/isCorrect"), true) << charts.dump();
    EXPECT_LT(peak_kb - std::min(peak_kb, start_kb), 200u * 1024) << "peak " << peak_kb << " kB from " << start_kb << " kB";
    EXPECT_TRUE(charts.value("visualizationData", json::array()).empty());
    const std::string panel = feedback();
    EXPECT_NE(panel.find("以下 20 个没有收取"), std::string::npos) << panel;
    d.screenshot("python-chart-files");

    // The MATLAB-language tool put on PATH by hand while the program runs: a restart is needed.
    fs::create_symlink(standin("marvex"), world.home / "bin" / "marvex");
    ASSERT_EQ(app.post("/api/control/ui/set-question-index", {{"index", 2}}).status, 200);
    ASSERT_TRUE(app.wait_state([](const json& s) { return at(s, "/components/StagePlayer/currentQuestionIndex") == 2; }));
    ASSERT_TRUE(editor_holds(d, "x = 0;"));
    ASSERT_EQ(app.post("/api/control/ui/set-answer", {{"answer", "x = 2^10;"}}).status, 200);
    ASSERT_TRUE(app.wait_state([](const json& s) { return text_at(s, "/components/StagePlayer/answer") == "x = 2^10;"; }));
    ASSERT_EQ(app.post("/api/control/ui/click-submit", json::object()).status, 200);
    EXPECT_TRUE(app.wait_state([](const json& s) {
        return text_at(s, "/components/StagePlayer/submitError/message") ==
               "已找到 MATLAB 语言运行工具 Marvex，但它是在本程序启动后安装的：请重新启动本程序，然后重新提交。";
    }));
    d.screenshot("matlab-needs-restart");
    EXPECT_EQ(http(world.port, "GET", "/health").status, 200);
}

}  // namespace
}  // namespace calivorn_self_teaching_lib::e2e
