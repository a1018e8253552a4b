/*
 * Drives the validation service from a submitted answer to the stored attempt, mistake-book entry
 * and progress, using the repositories of the fixture. The tests submit answers to a small sample
 * course and then read the repositories back, so they check what was recorded as well as the
 * verdict. A stub chat server plays the LLM with queued replies, and shell scripts play external
 * tools found through environment variables. Several tests start a second service over the same
 * repositories, so attempt numbers run on across services within one test.
 */
#include "quorvel_core/calivorn-course-manager/interactive_service.hpp"

#include "common/http/testing/server.hpp"
#include "quorvel_core/calivorn-course-manager/repository/sqlite/test_support.hpp"
#include "quorvel_core/calivorn-course-manager/validation_service/mock_runner.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <thread>

namespace calivorn_course_manager::interactive_service {
namespace {

using namespace std::chrono_literals;
using course_model::Question;
using course_model::ValidationStrategy;
using qv::http::testing::ChatStub;
using testing::take;

Question exact_question(std::string id, std::string answer) {
    ValidationStrategy::Exact e;
    e.correct_answer = std::move(answer);
    Question q;
    q.id = std::move(id);
    q.validation = e;
    return q;
}

Question rubric_question(std::string id, std::string answer) {
    ValidationStrategy::Rubric r;
    r.correct_answer = std::move(answer);
    Question q;
    q.id = std::move(id);
    q.content = "说明原因";
    q.validation = r;
    return q;
}

// Three stages in two modules, with one question for each path the tests need: exact, rubric, code
// execution and an unsupported strategy. Changing the stages changes the progress totals checked
// below.
course_model::Course sample_course() {
    course_model::Course c;
    c.id = "c1";
    course_model::Module m1;
    m1.id = "m1";
    course_model::Stage s1;
    s1.id = "s1";
    s1.questions.push_back(exact_question("q-exact", "42"));
    s1.questions.push_back(rubric_question("q-rubric", "蓝光散射"));
    course_model::Stage s2;
    s2.id = "s2";
    // Repeats the id from `s1` with another answer. If a lookup went on to this one, "42" would be
    // judged wrong.
    s2.questions.push_back(exact_question("q-exact", "not this one"));
    Question code;
    code.id = "q-code";
    // A default configuration is neither Python nor C, so this question takes the MATLAB-language
    // branch.
    code.validation = ValidationStrategy::CodeExecution{};
    Question exact_code;
    exact_code.id = "q-exact-code";
    // The answer "x" is also what the failure test submits, so the refusal there comes from the
    // strategy and not from a mismatch.
    exact_code.validation = ValidationStrategy::ExactCode{"x", {}, std::nullopt, {}};
    s2.questions.push_back(std::move(code));
    s2.questions.push_back(std::move(exact_code));
    m1.stages.push_back(std::move(s1));
    m1.stages.push_back(std::move(s2));
    course_model::Module m2;
    m2.id = "m2";
    // One stage without questions; it still counts in `total_stages`.
    m2.stages.resize(1);
    c.modules.push_back(std::move(m1));
    c.modules.push_back(std::move(m2));
    return c;
}

// A MATLAB-language runner with a tool behind it, whose scripts print and leave nothing.
class ToolRunner final : public calivorn_course_execution::code_runner::Runner {
public:
    qv::Result<calivorn_course_execution::types::RunOutput, calivorn_course_execution::types::ExecutionError> run(
        const std::filesystem::path&, const std::filesystem::path&) override {
        return calivorn_course_execution::types::RunOutput{};
    }
    qv::Result<calivorn_course_execution::types::RunResult, calivorn_course_execution::types::ExecutionError>
    run_with_variables(const std::filesystem::path&, const std::filesystem::path&) override {
        return calivorn_course_execution::types::RunResult{};
    }
};

// Each test gets a new fixture, so it may change `course` freely without affecting the others.
class ServiceTest : public testing::FourRepositories {
protected:
    // Every call starts another service on the same repositories. The mock runner makes it a
    // service without a MATLAB-language tool.
    std::shared_ptr<InteractiveValidationService> service(
        std::shared_ptr<const calivorn_llm_client::client::LlmProvider> llm = nullptr) {
        return InteractiveValidationService::startup(std::make_shared<validation_service::MockRunner>(), attempts,
                                                     mistakes, progress, std::move(llm));
    }
    course_model::Course course = sample_course();
};

TEST_F(ServiceTest, ExactAnswersAreJudgedAndRecorded) {
    auto s = service();
    // The last two arguments, 12 and 1, are the seconds spent and the hints used; both must come
    // back in the stored attempt.
    auto wrong = take(s->validate_answer(course, dir.path(), "q-exact", "41", 12u, 1));
    EXPECT_FALSE(wrong.is_correct);
    ASSERT_TRUE(wrong.attempt);
    EXPECT_EQ(wrong.attempt->attempt_number, 1u);
    EXPECT_EQ(wrong.attempt->stage_id, "s1");  // the first of two questions with this id
    EXPECT_EQ(wrong.attempt->module_id, "m1");
    // The id is built from course, question and timestamp, so two attempts at one question need
    // different timestamps to have different ids.
    EXPECT_EQ(wrong.attempt->id, "c1:q-exact:" + wrong.attempt->timestamp);
    EXPECT_EQ(wrong.attempt->error_type, "wrong_answer");
    EXPECT_EQ(wrong.attempt->time_spent_seconds, 12u);
    EXPECT_EQ(wrong.attempt->hints_used, 1u);
    auto entry = take(mistakes->get_by_question("c1", "q-exact"));
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->id, "mb:c1:q-exact");
    EXPECT_EQ(entry->status, "active");

    // The leading space must not matter to the exact match. Neither time nor hints are given this
    // time.
    auto right = take(s->validate_answer(course, dir.path(), "q-exact", " 42", std::nullopt, 0));
    EXPECT_TRUE(right.is_correct);
    EXPECT_EQ(right.attempt->attempt_number, 2u);
    // The right answer closes the entry that the wrong one opened; the entry is kept with a new
    // status.
    EXPECT_EQ(take(mistakes->get_by_question("c1", "q-exact"))->status, "resolved");

    const auto p = take(progress->get("c1"));
    ASSERT_TRUE(p);
    // `s1`, `s2` and the empty stage of `m2`.
    EXPECT_EQ(p->stats.total_stages, 3u);
    EXPECT_EQ(p->stats.total_attempts, 2u);
    EXPECT_EQ(p->stats.correct_attempts, 1u);
    EXPECT_EQ(p->completed_questions, std::vector<std::string>{"q-exact"});
    EXPECT_EQ(take(attempts->list_by_question("c1", "q-exact")).size(), 2u);
}

// A second course that uses the same question id numbers its attempts from 1 and has its own mistake-book
// entry; answering it right resolves only its own entry.
TEST_F(ServiceTest, TwoCoursesWithOneQuestionIdKeepTheirRecordsApart) {
    // Both courses hold the same questions and differ only in id, so any mixing of records must
    // come from a lookup that ignores the course.
    auto s = service();
    course_model::Course other = sample_course();
    other.id = "c2";
    take(s->validate_answer(course, dir.path(), "q-exact", "1", std::nullopt, 0));
    take(s->validate_answer(course, dir.path(), "q-exact", "2", std::nullopt, 0));
    auto first = take(s->validate_answer(other, dir.path(), "q-exact", "3", std::nullopt, 0));
    // With a count shared by both courses this would be 3, after the two wrong answers in `c1`.
    EXPECT_EQ(first.attempt->attempt_number, 1u);
    EXPECT_EQ(first.attempt->course_id, "c2");
    EXPECT_EQ(take(mistakes->get_by_question("c2", "q-exact"))->id, "mb:c2:q-exact");

    take(s->validate_answer(other, dir.path(), "q-exact", "42", std::nullopt, 0));
    EXPECT_EQ(take(mistakes->get_by_question("c2", "q-exact"))->status, "resolved");
    EXPECT_EQ(take(mistakes->get_by_question("c1", "q-exact"))->status, "active");
    EXPECT_EQ(take(attempts->count_by_question("c1", "q-exact")), 2);
    EXPECT_EQ(take(attempts->count_by_question("c2", "q-exact")), 2);
    // `c1` has only wrong answers, so the question completed in `c2` must not show up here.
    EXPECT_EQ(take(progress->get("c1"))->completed_questions, std::vector<std::string>{});
}

// Covers an unknown question id, a missing tool and an unsupported strategy. Each must return its
// exact text and leave no attempt behind.
TEST_F(ServiceTest, FailuresRecordNothing) {
    auto s = service();
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"nope", "Course not found: question not found: nope"},
        // The mock runner stands for a missing MATLAB-language tool.
        {"q-code",
         "Code execution error: 未找到 MATLAB 语言运行工具 Marvex。请打开「运行环境」页安装它，然后重新提交。"
         "用其他方式安装的 Marvex 要在重新启动本程序后才会使用。"},
        {"q-exact-code",
         "Validation failed: unsupported validation strategy for question 'q-exact-code': ExactCode { correct_answer: "
         "\"x\", alternatives: [], tolerance: None, normalize_rules: [] }"},
    };
    for (const auto& [id, text] : cases) {
        auto r = s->validate_answer(course, dir.path(), id, "x", std::nullopt, 0);
        ASSERT_FALSE(r.has_value()) << id;
        EXPECT_EQ(r.error().to_string(), text);
        EXPECT_EQ(take(attempts->count_by_question("c1", id)), 0);
    }
    // Not even an empty progress record may exist for the course after failures alone.
    EXPECT_FALSE(take(progress->get("c1")));
}

// A tool found now that the runner was chosen without: it is used once the program starts again.
TEST_F(ServiceTest, AMatlabToolInstalledAfterTheRunnerWasChosenNeedsARestart) {
    const std::filesystem::path tool = dir.path() / "marvex";
    std::ofstream(tool) << "#!/bin/sh\nexit 0\n";
    // The script has to be executable to pass for an installed tool.
    std::filesystem::permissions(tool, std::filesystem::perms::owner_all);
    const char* old_tool = std::getenv("MARVEX_BIN");
    // Copied before `setenv`, which may invalidate the pointer that `getenv` returned.
    const std::optional<std::string> saved = old_tool ? std::optional<std::string>(old_tool) : std::nullopt;
    ::setenv("MARVEX_BIN", tool.c_str(), 1);
    // The service still starts with the mock runner, so setting the variable changes only the
    // message: the question fails either way.
    auto r = service()->validate_answer(course, dir.path(), "q-code", "x", std::nullopt, 0);
    // Restored before the first assertion, because a failing `ASSERT` leaves the test at once and
    // would pass the changed variable on to later tests.
    if (saved) ::setenv("MARVEX_BIN", saved->c_str(), 1);
    else ::unsetenv("MARVEX_BIN");
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().to_string(),
              "Code execution error: 已找到 MATLAB 语言运行工具 Marvex，但它是在本程序启动后安装的：请重新启动本程序，然后重新提交。");
    EXPECT_EQ(take(attempts->count_by_question("c1", "q-code")), 0);
}

TEST_F(ServiceTest, RubricFallsBackToExactMatch) {
    // Without an LLM.
    auto right = take(service()->validate_answer(course, dir.path(), "q-rubric", "蓝光散射", std::nullopt, 0));
    EXPECT_TRUE(right.is_correct);
    // A correct exact match brings no suggestion of its own, so the notice stands alone.
    EXPECT_EQ(right.evaluation->suggestion, "AI 评分不可用，已按精确匹配判分。");

    // With an LLM that fails: the same fallback after a warning.
    ChatStub stub;
    // The replies are used in order: the first submission meets the server error and falls back,
    // the second is graded by the LLM.
    stub.push(qv::http::testing::Reply::full(500, "{}"));
    stub.push(ChatStub::answer(R"({"score": "correct", "steps": [{"id": "s", "output": {}}]})"));
    calivorn_llm_client::client::LlmConfig config;
    config.base_url = stub.base_url();
    config.api_key = "k";
    auto llm = std::make_shared<calivorn_llm_client::client::LlmClient>(
        config, calivorn_llm_client::client::ClientLimits{{3s, 1s}, {3s, 1s}});
    auto s = service(llm);
    auto wrong = take(s->validate_answer(course, dir.path(), "q-rubric", "不知道", std::nullopt, 0));
    EXPECT_FALSE(wrong.is_correct);
    // The same notice, now followed by the hint the exact validator gives for a wrong answer.
    EXPECT_EQ(wrong.evaluation->suggestion, "AI 评分不可用，已按精确匹配判分。请仔细阅读题目要求，确认答案拼写和格式。");

    // The same text that exact match just rejected. It is correct now, which shows that the
    // verdict comes from the LLM.
    auto graded = take(s->validate_answer(course, dir.path(), "q-rubric", "不知道", std::nullopt, 0));
    EXPECT_TRUE(graded.is_correct);
    EXPECT_EQ(graded.evaluation->steps.at(0).id, "s");
    // The third attempt at this question, although the first was made through another service: the
    // number comes from the repository.
    EXPECT_EQ(graded.attempt->attempt_number, 3u);
}

TEST_F(ServiceTest, AiStepsThatFailKeepTheVerdict) {
    ChatStub stub;
    calivorn_llm_client::client::LlmConfig config;
    config.base_url = stub.base_url();
    config.api_key = "k";
    auto llm = std::make_shared<calivorn_llm_client::client::LlmClient>(
        config, calivorn_llm_client::client::ClientLimits{{3s, 1s}, {3s, 1s}});
    // The first `q-exact`, the one that lookups find. `Both` asks for transpiling and for error
    // analysis.
    course.modules[0].stages[0].questions[0].ai_enhancement.emplace().mode = course_model::AiValidationMode::Both;
    // Without a MATLAB-language tool (the mock runner) nothing is transpiled: the exact verdict stays.
    auto without_tool = take(service(llm)->validate_answer(course, dir.path(), "q-exact", "42", std::nullopt, 0));
    EXPECT_TRUE(without_tool.is_correct);
    // The missing tool is noticed before the LLM is asked, so no request is spent on code that
    // could not be run.
    EXPECT_TRUE(stub.requests().empty());

    // An exact question asking for both steps: the answer is transpiled and run, then the check finds no
    // code-validation configuration and the exact verdict stays.
    auto s = InteractiveValidationService::startup(std::make_shared<ToolRunner>(), attempts, mistakes, progress, llm);
    stub.push(ChatStub::answer("```matlab\nx = 42;\n```"));
    auto kept = take(s->validate_answer(course, dir.path(), "q-exact", "42", std::nullopt, 0));
    EXPECT_TRUE(kept.is_correct);
    EXPECT_EQ(kept.evaluation->score, "correct");
    // One request for the transpile and none for error analysis, which needs a wrong answer to a
    // code question.
    ASSERT_EQ(stub.requests().size(), 1u);

    // The LLM down: the wrong exact verdict and its feedback stay, and the attempt is recorded.
    stub.push(qv::http::testing::Reply::full(500, "{}"));
    // The wrong answer does not lead to analysis either, because the question is an exact one; the
    // queued error meets the transpile request.
    auto wrong = take(s->validate_answer(course, dir.path(), "q-exact", "7", std::nullopt, 0));
    EXPECT_FALSE(wrong.is_correct);
    EXPECT_EQ(wrong.evaluation->error_type, "wrong_answer");
    EXPECT_EQ(wrong.attempt->error_type, "wrong_answer");
    // "42" without the tool, "42" with it, and "7": each was recorded once, whatever became of the
    // AI steps.
    EXPECT_EQ(take(attempts->count_by_question("c1", "q-exact")), 3);
}

// Twenty threads answer one question through one service, which puts pressure on the numbering and
// on the ids built from timestamps.
TEST_F(ServiceTest, ConcurrentSubmissionsKeepEveryAttempt) {
    auto s = service();
    std::vector<std::thread> threads;
    for (int i = 0; i < 20; ++i)
        threads.emplace_back([&, i] {
            // Odd `i` answers right and even `i` wrong, ten of each. `i` is captured by value
            // because the loop goes on changing it.
            auto r = s->validate_answer(course, dir.path(), "q-exact", i % 2 ? "42" : "0", std::nullopt, 0);
            EXPECT_TRUE(r.has_value()) << testing::error_text(r);
        });
    for (auto& t : threads) t.join();
    const auto stored = take(attempts->list_by_question("c1", "q-exact"));
    // Saving replaces a row with the same id, so two submissions sharing a millisecond and an id
    // would leave fewer than 20 rows.
    ASSERT_EQ(stored.size(), 20u);
    std::set<std::string> ids;
    std::set<std::uint32_t> numbers;
    for (const auto& a : stored) {
        ids.insert(a.id);
        numbers.insert(a.attempt_number);
    }
    EXPECT_EQ(ids.size(), 20u);
    EXPECT_EQ(numbers.size(), 20u);
    // The set is sorted, so this is the highest number. Twenty different numbers counted from 1
    // and ending at 20 leave no gap.
    EXPECT_EQ(*numbers.rbegin(), 20u);
}

TEST_F(ServiceTest, StopBeforeRecordingWritesNothing) {
    // Set before the call, so even a right answer must come back as an error with nothing stored.
    const std::atomic<bool> stop{true};
    auto r = service()->validate_answer(course, dir.path(), "q-exact", "42", std::nullopt, 0, &stop);
    EXPECT_FALSE(r.has_value());
    EXPECT_EQ(take(attempts->count_by_question("c1", "q-exact")), 0);
}

// A C question limited to one second whose compiler never returns: the run ends at the question's own
// limit, not at the runner's default.
TEST_F(ServiceTest, ACodeQuestionsOwnTimeLimitEndsItsRun) {
    const std::filesystem::path tool = dir.path() / "hanging-cjit";
    // `exec` replaces the shell with `sleep`, so ending that one process ends the whole tool.
    std::ofstream(tool) << "#!/bin/sh\nexec sleep 600\n";
    std::filesystem::permissions(tool, std::filesystem::perms::owner_all);
    // The course gets a folder of its own, passed below as the course directory; the starter path
    // `c/start.c` is relative to it.
    std::filesystem::create_directories(dir.path() / "course/c");
    std::ofstream(dir.path() / "course/c/start.c") << "int solve(void) { return 0; }\n";
    const char* old_tool = std::getenv("CJIT_BIN");
    const std::optional<std::string> saved = old_tool ? std::optional<std::string>(old_tool) : std::nullopt;
    ::setenv("CJIT_BIN", tool.c_str(), 1);

    course_model::CValidationConfig c;
    c.starter_code_path = "c/start.c";
    // Reaches the runner through `with_question_limit`, and must appear as "1s" in the error text.
    c.timeout_seconds = 1;
    Question q;
    q.id = "q-c";
    q.validation = ValidationStrategy::CodeExecution{c, ""};
    course.modules[0].stages[0].questions.push_back(q);
    // A C question uses the shared C runner, so the mock runner given to the service plays no
    // part.
    auto r = service()->validate_answer(course, dir.path() / "course", "q-c", "int solve(void) { return 42; }", std::nullopt, 0,
                                        nullptr);
    if (saved) ::setenv("CJIT_BIN", saved->c_str(), 1);
    else ::unsetenv("CJIT_BIN");
    ASSERT_FALSE(r.has_value());
    // A run that times out is an execution error and not a wrong answer, so it must not count as
    // an attempt.
    EXPECT_TRUE(r.error().is<CourseManagerError::CodeExecution>()) << r.error().to_string();
    EXPECT_NE(r.error().to_string().find("timed out after 1s"), std::string::npos) << r.error().to_string();
    EXPECT_EQ(take(attempts->count_by_question("c1", "q-c")), 0);
}

TEST(PythonEnvForCourse, MissingFolderIsACodeExecutionError) {
    course_model::Course c;
    auto r = python_env_for_course(c, "/nonexistent/course-folder");
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(r.error().is<CourseManagerError::CodeExecution>());
    EXPECT_EQ(r.error().to_string(),
              "Code execution error: 找不到本课程的文件夹（/nonexistent/course-folder）。请在课程列表中重新导入本课程。");
}

}  // namespace
}  // namespace calivorn_course_manager::interactive_service
