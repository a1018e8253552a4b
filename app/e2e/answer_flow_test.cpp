// A learner's main road in the real program, driven through the automation server: import a package
// from a file, open the course, answer every kind of question right and wrong, and find the attempts,
// the mistake book, the activity lines and the course files on disk.
#include "e2e_support.hpp"

#include <algorithm>

namespace calivorn_self_teaching_lib::e2e {
namespace {

using qv::http::testing::ChatStub;

// Exact, rubric, C, Python and MATLAB-language questions (the last one draws a chart).
std::string questions() {
    return R"([
      {"id":"q-exact","content":"圆周率保留两位小数是多少？","validation":{"validationType":"exact","correctAnswer":"3.14","tolerance":0.001},
       "hints":[{"level":1,"content":"想想圆周率"}]},
      {"id":"q-rubric","content":"为什么天空是蓝色的？","validation":{"validationType":"rubric","correctAnswer":"瑞利散射",
       "rubric":{"steps":[{"id":"why","description":"说出散射"}],"scoreLevels":[{"name":"correct"},{"name":"partial"}]}}},
      {"id":"q-c","content":"返回 42","validation":{"validationType":"code_execution","referenceAnswer":"",
       "codeValidation":{"language":"c","starterCodePath":"c/start.c","referenceCodePath":"",
         "expectedOutputs":[{"type":"variable","name":"solve","value":42}]}}},
      {"id":"q-py","content":"求和并打印 done","validation":{"validationType":"code_execution","referenceAnswer":"",
       "codeValidation":{"language":"python","starterCodePath":"py/start.py","referenceCodePath":"",
         "expectedOutputs":[{"type":"variable","name":"total","value":10},{"type":"consoleContains","substring":"done"}]}}},
      {"id":"q-m","content":"求 x 并画图","validation":{"validationType":"code_execution","referenceAnswer":"",
       "codeValidation":{"language":"matlab","starterCodePath":"m/start.m","referenceCodePath":"",
         "expectedOutputs":[{"type":"variable","name":"x","value":3,"tolerance":0.001},{"type":"visualization","marvexScene":true}]}}}
    ])";
}

std::vector<std::pair<std::string, std::string>> course_files(const std::string& manifest) {
    return {{"manifest.json", manifest},
            {"c/start.c", "#include <stdio.h>\nint solve(void) { return 0; }\n"},
            {"py/start.py", "total = 0\n"},
            {"pyproject.toml", "[project]\nname = \"e2e\"\nversion = \"0.1.0\"\ndependencies = []\n"},
            {"m/start.m", "% 求 x\nx =\n"}};
}

bool correct(const json& result) { return at(result, "/attempt/isCorrect") == true; }

TEST_F(Flow, ImportFromFileThenAnswerEveryKindRightAndWrong) {
    const std::string manifest = course_manifest("e2e-answers", "端到端答题", questions(), R"({"pythonRuntime":{"preferSharedVenv":false}})");
    const fs::path zip = package(world, "e2e-answers", course_files(manifest));
    App app(world);
    ASSERT_TRUE(app.wait_ready());
    screenshot(world, "started");

    ASSERT_TRUE(import_package(app, zip, "e2e-answers"));
    // The course is in the database and its files in the courses folder.
    EXPECT_EQ(query(world.db(), "SELECT title FROM courses WHERE id = 'e2e-answers'"), std::vector<json>{json{"端到端答题"}});
    EXPECT_TRUE(fs::exists(world.app_dir() / "courses/e2e-answers/manifest.json"));
    EXPECT_TRUE(fs::exists(world.app_dir() / "courses/e2e-answers/c/start.c"));
    ASSERT_TRUE(select_course(app, "e2e-answers"));
    ASSERT_EQ(app.post("/api/control/course/select-stage", {{"stageId", "s1"}}).status, 200);
    ASSERT_TRUE(app.wait_state([](const json& s) { return text_at(s, "/course/currentStage/id") == "s1"; }));
    screenshot(world, "stage");

    struct Case {
        const char* question;
        const char* answer;
        bool right;
        const char* grading = nullptr;  // the LLM's reply to the rubric grading
    };
    const Case cases[] = {
        {"q-exact", "3.5", false},
        {"q-exact", "3.14", true},
        {"q-rubric", "因为光", false, R"({"score":"partial","steps":[{"id":"why","output":{"suggestion":"提到散射"}}]})"},
        {"q-rubric", "瑞利散射让蓝光更多", true, R"({"score":"correct","steps":[{"id":"why","output":{"ok":true}}]})"},
        {"q-c", "int solve(void) { return 41; }", false},
        {"q-c", "int solve(void) { return 6 * 7; }", true},
        {"q-py", "total = 1\nraise RuntimeError('boom')\n", false},
        {"q-py", "total = sum(range(5))\nprint('done')\n", true},
        {"q-m", "%! var x 4\n", false},
        {"q-m", "%! var x 3\n%! figure figure_1_1.mvs", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.question) + " " + c.answer);
        if (c.grading) world.chat.push(ChatStub::answer(c.grading));
        const json result = submit(app, "e2e-answers", c.question, c.answer);
        ASSERT_TRUE(result.is_object()) << "no result";
        EXPECT_EQ(correct(result), c.right) << result.dump();
        if (std::string_view(c.question) == "q-m" && c.right) {
            // The chart of the run reaches the page as a UCV chart file.
            EXPECT_EQ(at(result, "/visualizationData/0/contentType"), "ucv") << result.dump();
        }
        screenshot(world, std::string("answer-") + c.question + (c.right ? "-right" : "-wrong"));
    }

    // Every attempt is stored with its verdict, in order.
    const auto rows = query(world.db(), "SELECT question_id, is_correct, attempt_number FROM attempts ORDER BY question_id, attempt_number");
    ASSERT_EQ(rows.size(), std::size(cases));
    for (const char* q : {"q-c", "q-exact", "q-m", "q-py", "q-rubric"}) {
        EXPECT_EQ(query(world.db(), std::string("SELECT is_correct FROM attempts WHERE question_id = '") + q + "' ORDER BY attempt_number"),
                  (std::vector<json>{json{0}, json{1}}))
            << q;
    }
    // Each question answered wrong went into the mistake book.
    EXPECT_EQ(query(world.db(), "SELECT COUNT(*) FROM mistake_book WHERE course_id = 'e2e-answers'"), std::vector<json>{json{5}});
    // The rubric's gradings reached the stub with the learner's answers.
    const auto requests = world.chat.requests();
    EXPECT_TRUE(std::any_of(requests.begin(), requests.end(), [](const auto& r) { return r.body.find("因为光") != std::string::npos; }));
    // The study time and the attempts went into the activity log.
    const std::string activity = read_file(world.records() / "activity.jsonl");
    EXPECT_NE(activity.find("e2e-answers"), std::string::npos) << activity;
    // The tools ran: the C, Python and MATLAB-language stand-ins were called.
    const std::string calls = read_file(world.home / "standin-calls.log");
    for (const char* tool : {"\"cjit\"", "\"uv\"", "\"marvex\""}) EXPECT_NE(calls.find(tool), std::string::npos) << tool;
}

}  // namespace
}  // namespace calivorn_self_teaching_lib::e2e
