// What a learner reads and keeps, in the real window driven through WebDriver: two courses that use the
// same question id keep their attempts, history and mistake book apart (also when one is deleted), and a
// wrong code answer's feedback shows values as the language writes them and the learner's own lines.
#include "window_flow.hpp"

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
    ASSERT_TRUE(submit_in_player(app, raising));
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

}  // namespace
}  // namespace calivorn_self_teaching_lib::e2e
