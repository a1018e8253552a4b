// A learner's main road in the real program, driven through the automation server: import the sample
// course that the source tree ships (packaged by its own script, so that the sample and the importer
// cannot drift apart), open its lecture and its quiz, answer every kind of question right and wrong as
// the question's text asks, and find the attempts, the mistake book, the activity lines and the course
// files on disk.
#include "e2e_support.hpp"

#include <algorithm>

namespace calivorn_self_teaching_lib::e2e {
namespace {

using qv::http::testing::ChatStub;

bool correct(const json& result) { return at(result, "/attempt/isCorrect") == true; }

TEST_F(Flow, ImportFromFileThenAnswerEveryKindRightAndWrong) {
    const std::string course = "quorvel-sample";
    const fs::path zip = sample_package(world);
    world.write_config({{"free_browse_mode", false}});  // the lecture plays before its stage ends
    App app(world);
    ASSERT_TRUE(app.wait_ready());
    screenshot(world, "started");

    ASSERT_TRUE(import_package(app, zip, course));
    // The course is in the database and its files in the courses folder.
    EXPECT_EQ(query(world.db(), "SELECT title FROM courses WHERE id = 'quorvel-sample'"),
              std::vector<json>{json{"Quorvel 示例课程：六种判题"}});
    for (const char* file : {"manifest.json", "slides/01-course-package.svg", "slides/02-judging.svg", "code/c/start.c",
                             "code/python/start.py", "code/matlab/power_start.m", "code/matlab/plot_start.m"})
        EXPECT_TRUE(fs::exists(world.app_dir() / "courses" / course / file)) << file;
    ASSERT_TRUE(select_course(app, course));
    EXPECT_EQ(at(app.state(), "/course/currentCourse/stageIds"), json::parse(R"(["s-lecture","s-quiz"])"));
    ASSERT_EQ(app.post("/api/control/course/select-stage", {{"stageId", "s-lecture"}}).status, 200);
    // The lecture shows its first slide from the course's folder.
    EXPECT_TRUE(app.wait_state([](const json& s) {
        return text_at(s, "/components/StagePlayer/phase") == "lecture" &&
               text_at(s, "/components/StagePlayer/lecture/imageUrl").ends_with("%2Fslides%2F01-course-package.svg") &&
               at(s, "/components/StagePlayer/lecture/imageError").is_null();
    }));
    screenshot(world, "lecture");
    ASSERT_EQ(app.post("/api/control/course/complete-stage", {{"courseId", course}, {"stageId", "s-lecture"}}).status, 200);
    ASSERT_TRUE(app.wait_state([](const json& s) { return at(s, "/course/progress/completedStages") == json::array({"s-lecture"}); }));
    ASSERT_EQ(app.post("/api/control/course/select-stage", {{"stageId", "s-quiz"}}).status, 200);
    ASSERT_TRUE(app.wait_state([](const json& s) { return text_at(s, "/course/currentStage/id") == "s-quiz"; }));
    screenshot(world, "quiz");

    // Each question's wrong answer, then its right one. The MATLAB-language stand-in runs no code: it
    // acts on the "%!" comment lines, which say what the real tool would leave behind.
    struct Case {
        const char* question;
        const char* answer;
        bool right;
        const char* grading = nullptr;  // the LLM's reply to the rubric grading
    };
    const Case cases[] = {
        {"q-exact", "9", false},
        {"q-exact", "7", true},
        {"q-rubric", "因为计算机算错了", false, R"({"score":"wrong","steps":[{"id":"binary","output":{"is_equivalent":false}},{"id":"rounding","output":{"is_equivalent":false}}]})"},
        {"q-rubric", "0.1 和 0.2 在二进制里是无限循环小数，只能近似存储，相加时的舍入误差让结果不等于 0.3", true,
         R"({"score":"correct","steps":[{"id":"binary","output":{"is_equivalent":true}},{"id":"rounding","output":{"is_equivalent":true}}]})"},
        {"q-python", "total = sum(range(1, 11))\n", false},
        {"q-python", "total = sum(i * i for i in range(1, 11))\nprint('done')\n", true},
        {"q-c", "int solve(void) { return 3 + 6 + 9; }", false},
        {"q-c", "int solve(void) {\n    int sum = 0;\n    for (int i = 3; i <= 100; i += 3) sum += i;\n    return sum;\n}\n", true},
        {"q-matlab", "x = 2 * 10;\n%! var x 20\n", false},
        {"q-matlab", "x = 2 ^ 10;\n%! var x 1024\n", true},
        {"q-chart", "x = 0:5;\ny = x .^ 2;\n", false},
        {"q-chart", "x = 0:5;\nplot(x, x .^ 2);\n%! figure figure_1_1.mvs\n", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.question) + " " + c.answer);
        if (c.grading) world.chat.push(ChatStub::answer(c.grading));
        const json result = submit(app, course, c.question, c.answer, "s-quiz");
        ASSERT_TRUE(result.is_object()) << "no result";
        EXPECT_EQ(correct(result), c.right) << result.dump();
        if (std::string_view(c.question) == "q-chart" && c.right) {
            // The chart of the run reaches the page as a UCV chart file.
            EXPECT_EQ(at(result, "/visualizationData/0/contentType"), "ucv") << result.dump();
        }
        screenshot(world, std::string("answer-") + c.question + (c.right ? "-right" : "-wrong"));
    }

    // Every attempt is stored with its verdict, in order.
    const auto rows = query(world.db(), "SELECT question_id, is_correct, attempt_number FROM attempts ORDER BY question_id, attempt_number");
    ASSERT_EQ(rows.size(), std::size(cases));
    for (const char* q : {"q-c", "q-chart", "q-exact", "q-matlab", "q-python", "q-rubric"}) {
        EXPECT_EQ(query(world.db(), std::string("SELECT is_correct FROM attempts WHERE question_id = '") + q + "' ORDER BY attempt_number"),
                  (std::vector<json>{json{0}, json{1}}))
            << q;
    }
    // Each question answered wrong went into the mistake book.
    EXPECT_EQ(query(world.db(), "SELECT COUNT(*) FROM mistake_book WHERE course_id = 'quorvel-sample'"), std::vector<json>{json{6}});
    // The rubric's gradings reached the stub with the learner's answers.
    const auto requests = world.chat.requests();
    EXPECT_TRUE(std::any_of(requests.begin(), requests.end(), [](const auto& r) { return r.body.find("因为计算机算错了") != std::string::npos; }));
    // The study time and the attempts went into the activity log.
    const std::string activity = read_file(world.records() / "activity.jsonl");
    EXPECT_NE(activity.find(course), std::string::npos) << activity;
    // The tools ran: the C, Python and MATLAB-language stand-ins were called.
    const std::string calls = read_file(world.home / "standin-calls.log");
    for (const char* tool : {"\"cjit\"", "\"uv\"", "\"marvex\""}) EXPECT_NE(calls.find(tool), std::string::npos) << tool;
}

}  // namespace
}  // namespace calivorn_self_teaching_lib::e2e
