/*
 * Sends answers through the submit_attempt command on a test host backed by SQLite repositories,
 * then checks the reply, the stored rows, the activity log and the emitted events. The fixture
 * saves one course; each test registers the validation service itself before its first submission,
 * with a language model client only where grading needs one. Because the service and the
 * assertions take their repositories from the same host state, a test can read back what judging
 * stored. The deadline test calls the function directly, since the deadline is a parameter there
 * and not part of the command's JSON arguments.
 */
#include "commands/attempt_submit.hpp"

#include "commands/activity.hpp"
#include "config/paths.hpp"
#include "lib/test_host.hpp"
#include "testing/temp_home.hpp"

#include "common/http/testing/server.hpp"
#include "common/logging/log.hpp"
#include "quorvel_core/calivorn-course-manager/interactive_service.hpp"
#include "quorvel_core/calivorn-course-manager/repository/sqlite/attempt.hpp"
#include "quorvel_core/calivorn-course-manager/repository/sqlite/course.hpp"
#include "quorvel_core/calivorn-course-manager/repository/sqlite/mistake_book.hpp"
#include "quorvel_core/calivorn-course-manager/repository/sqlite/progress.hpp"
#include "quorvel_core/calivorn-course-manager/validation_service/mock_runner.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <thread>

namespace calivorn_self_teaching_lib::commands::attempt {
namespace {

using namespace std::chrono_literals;
namespace repo = calivorn_course_manager::repository;
using calivorn_course_manager::interactive_service::InteractiveValidationService;
using nlohmann::json;
using qv::http::testing::ChatStub;
using testing::TempHome;

// The single course behind the tests, with one question per way of judging. For q-exact, 3.14 lies
// 0.00159 from 3.14159 and passes the tolerance of 0.01, while 3.2 lies 0.05841 away and fails.
// The code questions name starter files that the manifest alone does not create; a test that needs
// them has to write them into the course folder.
constexpr std::string_view kManifest = R"({"id":"c1","title":"Course","description":"d","version":"1",
  "modules":[{"id":"m1","title":"Module One","description":"","orderIndex":0,"prerequisites":[],"stages":[
    {"id":"s1","title":"Stage One","orderIndex":0,"type":"quiz","allowSkip":false,"questions":[
      {"id":"q-exact","content":"c","validation":{"validationType":"exact","correctAnswer":"3.14159","tolerance":0.01},
       "hints":[{"level":1,"content":"想想圆周率"}]},
      {"id":"q-rubric","content":"为什么天空是蓝色的？","validation":{"validationType":"rubric","correctAnswer":"瑞利散射",
       "rubric":{"steps":[{"id":"why","description":"d"}],"scoreLevels":[{"name":"correct"},{"name":"partial"}]}}},
      {"id":"q-code","content":"c","validation":{"validationType":"code_execution","referenceAnswer":"",
       "codeValidation":{"language":"matlab","starterCodePath":"a.m","referenceCodePath":"b.m",
         "expectedOutputs":[{"type":"variable","name":"x","value":1024}]}},"hints":[{"level":1,"content":"2 的 10 次方"}]},
      {"id":"q-py","content":"c","validation":{"validationType":"code_execution","referenceAnswer":"",
       "codeValidation":{"language":"python","starterCodePath":"a.py","referenceCodePath":"",
         "expectedOutputs":[{"type":"variable","name":"x","value":1024}]}}},
      {"id":"q-c","content":"c","validation":{"validationType":"code_execution","referenceAnswer":"",
       "codeValidation":{"language":"c","starterCodePath":"a.c","referenceCodePath":"",
         "expectedOutputs":[{"type":"variable","name":"solve","value":1024}]}}},
      {"id":"q-lua","content":"c","validation":{"validationType":"lua_jit","luaValidation":{"expectedType":"n"}}}
    ]}]}],
  "knowledgeGraph":[]})";

// Leaves each test with a stored course but no validation service, so that the test can choose
// whether the service gets a language model.
class SubmitAttempt : public ::testing::Test {
protected:
    // The repositories must be managed before save_course can fetch one from the state. A failed
    // ASSERT here keeps the test body from running against a half-built host.
    void SetUp() override {
        ASSERT_TRUE(host->manage_repositories(config::app_data_dir() / "self_teaching.db"));
        auto course = course_model::Course::from_json(kManifest);
        ASSERT_TRUE(course) << course.error().to_string();
        ASSERT_TRUE(host->state().get<repo::sqlite::SqliteRepository>()->save_course(*course, kManifest));
    }

    // Call this once the fixture is set up and before the first submission. It hands the service
    // the repositories held by the host state, the ones the tests later query. With the default
    // argument the service starts without a language model.
    void register_service(std::shared_ptr<const calivorn_llm_client::client::LlmProvider> llm = nullptr) {
        auto& state = host->state();
        host->state().manage(InteractiveValidationService::startup(
            std::make_shared<calivorn_course_manager::validation_service::MockRunner>(),
            state.get<repo::sqlite::SqliteAttemptRepository>(), state.get<repo::sqlite::SqliteMistakeBookRepository>(),
            state.get<repo::sqlite::SqliteProgressRepository>(), std::move(llm)));
    }

    // Builds the command's JSON arguments with camelCase keys. Stage, module and course match the
    // manifest, so a test for a mismatch overwrites or erases single keys afterwards.
    static json args(std::string question, std::string answer) {
        return {{"questionId", question}, {"stageId", "s1"}, {"moduleId", "m1"}, {"courseId", "c1"},
                {"studentAnswer", answer}, {"timeSpentSeconds", 7}};
    }

    // Members are built in declaration order and destroyed in reverse, so the temporary home
    // exists before the host is made and is removed after this pointer to the host is gone.
    TempHome home;
    std::shared_ptr<TestHost> host = TestHost::make();
};

// Follows a wrong and then a right answer to one question. The order matters: the first makes the
// mistake book entry, and the second turns its status to "resolved" and gets attempt number 2.
TEST_F(SubmitAttempt, ExactAnswersEndToEnd) {
    register_service();
    auto wrong = host->call("submit_attempt", args("q-exact", "3.2"));
    ASSERT_TRUE(wrong.ok) << wrong.json;
    const json w = wrong.value();
    std::vector<std::string> keys;
    for (auto it = w.begin(); it != w.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(w["isCorrect"], false);
    EXPECT_EQ(w["evaluation"], json::parse(R"({"score":"wrong","stepResults":[{"stepId":"text_comparison",
        "output":{"actual":"3.2","passed":false}}],"errorType":"wrong_answer","errorDescription":"答案不正确，请再试一次。",
        "suggestion":"想想圆周率","nextHint":"想想圆周率"})"));
    // Keys in their written order.
    EXPECT_EQ(wrong.json.rfind("{\"isCorrect\":false,\"evaluation\":{\"score\":\"wrong\",\"stepResults\":", 0), 0u);
    // This looks only at the fixed start of the id; the part after the second colon is the
    // attempt's own timestamp, compared further down.
    EXPECT_NE(wrong.json.find("},\"attempt\":{\"id\":\"c1:q-exact:"), std::string::npos);
    const json& a = w["attempt"];
    EXPECT_EQ(a["attemptNumber"], 1);
    EXPECT_EQ(a["stageId"], "s1");
    EXPECT_EQ(a["timeSpentSeconds"], 7);
    EXPECT_EQ(a["errorType"], "wrong_answer");
    EXPECT_EQ(a["id"], "c1:q-exact:" + a["timestamp"].get<std::string>());
    // The three keys are isCorrect, evaluation and attempt. The writer leaves out the
    // visualization, comparison and run output keys when an exact answer has nothing for them.
    EXPECT_EQ(w.size(), 3u);

    auto right = host->call("submit_attempt", args("q-exact", "3.14"));
    ASSERT_TRUE(right.ok) << right.json;
    EXPECT_EQ(right.value()["isCorrect"], true);
    EXPECT_EQ(right.value()["attempt"]["attemptNumber"], 2);
    EXPECT_EQ(right.value()["evaluation"]["suggestion"], nullptr);

    auto mistakes = host->state().get<repo::sqlite::SqliteMistakeBookRepository>()->get_by_question("c1", "q-exact");
    ASSERT_TRUE(mistakes && *mistakes);
    EXPECT_EQ((*mistakes)->status, "resolved");
    auto progress = host->state().get<repo::sqlite::SqliteProgressRepository>()->get("c1");
    ASSERT_TRUE(progress && *progress);
    // Both submissions count as attempts but only the second as correct, hence 2 and 1.
    EXPECT_EQ((*progress)->stats.total_attempts, 2u);
    EXPECT_EQ((*progress)->stats.correct_attempts, 1u);

    auto events = activity::read_activity_events();
    ASSERT_TRUE(events);
    // Events are read back in the order of submission, the wrong answer at index 0 and the right
    // one at index 1.
    ASSERT_EQ(events->size(), 2u);
    EXPECT_EQ((*events)[0].kind, "attempt_incorrect");
    EXPECT_EQ((*events)[1].kind, "attempt_correct");
    EXPECT_EQ((*events)[1].module_title, "Module One");
    EXPECT_EQ((*events)[1].stage_title, "Stage One");
    EXPECT_EQ((*events)[1].time_spent_seconds, 7u);
    EXPECT_TRUE((*events)[1].id.starts_with("evt_"));
    // Besides the log entry, each recorded attempt emits one event to the host. Its payload names
    // only the course, so a listener has to read the activity itself for details.
    const auto emitted = host->events();
    ASSERT_EQ(emitted.size(), 2u);
    EXPECT_EQ(emitted[1].name, "activity-updated");
    EXPECT_EQ(emitted[1].payload, R"({"courseId":"c1"})");
}

// Ids that the course does not contain do not stop a submission; they only cost the event its
// titles. With stage "elsewhere" the module still matches, so the first event has a module title
// and no stage title. With module "nowhere" as well, the second has no module title but keeps the
// stage id as sent.
TEST_F(SubmitAttempt, TitlesOnlyWhereIdsMatch) {
    register_service();
    json a = args("q-exact", "x");
    a["stageId"] = "elsewhere";
    a.erase("timeSpentSeconds");
    ASSERT_TRUE(host->call("submit_attempt", a).ok);
    a["moduleId"] = "nowhere";
    ASSERT_TRUE(host->call("submit_attempt", a).ok);
    auto events = *activity::read_activity_events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].module_title, "Module One");
    EXPECT_FALSE(events[0].stage_title);
    EXPECT_FALSE(events[0].time_spent_seconds);
    EXPECT_FALSE(events[1].module_title);
    EXPECT_EQ(events[1].stage_id, "elsewhere");
}

// Covers failures that come back as JSON objects with a kind, and checks that none of them leaves
// an activity entry or emits an event.
TEST_F(SubmitAttempt, FailuresReachTheCallerAsObjects) {
    register_service();
    json missing_course = args("q-exact", "1");
    missing_course["courseId"] = "c9";
    // Each expected object lists only the fields to compare. The q-lua row has no message because
    // its text is long; its beginning is checked after the loop. The q-c row fails while reading
    // a.c, since this test writes no starter file, and so never gets as far as the answer.
    const std::vector<std::pair<json, json>> cases = {
        {missing_course, {{"kind", "internal"}, {"message", "course lookup failed: Course not found: c9: Query returned no rows"}}},
        {args("nope", "1"), {{"kind", "internal"}, {"message", "Course not found: question not found: nope"}}},
        {args("q-c", "int solve(void) { return 1; }"),
         {{"kind", "engine"},
          {"message", "题目判分方式不受支持：failed to read starter code at " +
                          (config::courses_dir() / "c1" / "a.c").string() + ": No such file or directory"},
          {"recoverable", false}}},
        {args("q-lua", "1"), {{"kind", "engine"}, {"recoverable", false}}},
    };
    for (const auto& [call_args, expected] : cases) {
        auto answer = host->call("submit_attempt", call_args);
        ASSERT_FALSE(answer.ok);
        const json got = answer.value();
        ASSERT_TRUE(got.is_object()) << answer.json;
        for (auto it = expected.begin(); it != expected.end(); ++it) EXPECT_EQ(got[it.key()], it.value()) << answer.json;
        // Checked on the raw text, because a parsed nlohmann::json object sorts its keys and no
        // longer shows which one was written first.
        EXPECT_EQ(answer.json.rfind("{\"kind\":", 0), 0u);
    }
    EXPECT_TRUE(host->call("submit_attempt", args("q-lua", "1")).value()["message"].get<std::string>().starts_with(
        "题目判分方式不受支持：unsupported validation strategy for question 'q-lua': LuaJit {"));
    EXPECT_TRUE(host->events().empty());
    EXPECT_TRUE(activity::read_activity_events()->empty());
}

// No tool for the answer's language: no variable, PATH or tool folder names one.
class NoTools {
public:
    // Copies each value before changing the environment, as the pointer from getenv may not
    // survive a later setenv or unsetenv. PATH is then pointed at an existing empty folder instead
    // of staying unset, because a program search such as execvp falls back to a default path when
    // PATH is missing.
    explicit NoTools(const std::filesystem::path& empty_folder) {
        for (const char* name : {"UV_BIN", "CJIT_BIN", "MARVEX_BIN", "MATLAB_EXE", "PATH"}) {
            const char* v = std::getenv(name);
            saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
            ::unsetenv(name);
        }
        std::filesystem::create_directories(empty_folder);
        ::setenv("PATH", empty_folder.c_str(), 1);
    }
    // The environment belongs to the whole process, so without this the later tests would run
    // without their PATH. A variable that was unset before is unset again, not set to an empty
    // string.
    ~NoTools() {
        for (const auto& [name, value] : saved_) value ? ::setenv(name, value->c_str(), 1) : ::unsetenv(name);
    }

private:
    // An empty optional marks a variable that did not exist, which differs from one with an empty
    // value. The names point at string literals, so they stay valid without a copy.
    std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

// A code answer without its tool is answered as that tool's absence and stores nothing: a MATLAB-language
// answer judged through the mock runner that start-up installs in place of a tool just as a Python answer
// without uv or a C answer without cjit.
TEST_F(SubmitAttempt, AnswersWithoutTheirToolAreAnsweredAsMissingAndStoreNothing) {
    // Stays alive to the end of the test, so the service start and all three submissions see the
    // emptied environment.
    const NoTools none(home.path() / "empty-path");
    register_service();
    const auto folder = config::courses_dir() / "c1";
    std::filesystem::create_directories(folder);
    // The starter files have to exist, or judging would stop at reading them, as q-c does in the
    // failures test, and would not reach the missing tool.
    std::ofstream(folder / "a.m") << "% x 是 2 的 10 次方\nx =\n";
    std::ofstream(folder / "a.c") << "int solve(void) { return 0; }\n";
    std::ofstream(folder / "a.py") << "x = 0\n";
    // The MATLAB-language runner was chosen at start: a tool installed by other means than the page comes
    // into use at the next start.
    const std::pair<const char*, const char*> cases[] = {
        {"q-code", "MATLAB 语言运行工具 Marvex"}, {"q-py", "Python 运行工具 uv"}, {"q-c", "C 语言运行工具 cjit"}};
    // Extra sentence at the end of the message, present only for q-code; the other two messages
    // end after the shared text.
    const std::map<std::string, std::string> after = {
        {"q-code", "用其他方式安装的 Marvex 要在重新启动本程序后才会使用。"}, {"q-py", ""}, {"q-c", ""}};
    // All three work out to 1024, the value the manifest expects (2 to the 10th, or 1 shifted left
    // by 10), so a refusal cannot be put down to a wrong answer.
    const std::map<std::string, std::string> right = {
        {"q-code", "x = 2^10;"}, {"q-py", "x = 2 ** 10"}, {"q-c", "int solve(void) { return 1 << 10; }"}};
    for (const auto& [question, tool] : cases) {
        SCOPED_TRACE(question);
        auto answer = host->call("submit_attempt", args(question, right.at(question)));
        ASSERT_FALSE(answer.ok) << answer.json;
        EXPECT_EQ(answer.value(), json({{"kind", "engine"},
                                        {"message", std::string("未找到 ") + tool + "。请打开「运行环境」页安装它，然后重新提交。" +
                                                        after.at(question)},
                                        {"recoverable", true}}));
        EXPECT_EQ(*host->state().get<repo::sqlite::SqliteAttemptRepository>()->count_by_question("c1", question), 0);
        // Two layers: the outer result says that the query worked, the inner optional is empty
        // when the question has no mistake entry.
        auto entry = host->state().get<repo::sqlite::SqliteMistakeBookRepository>()->get_by_question("c1", question);
        ASSERT_TRUE(entry);
        EXPECT_FALSE(*entry);
    }
    // Not even a progress record exists for the course, so the refused submissions did not count
    // as attempts.
    EXPECT_FALSE(*host->state().get<repo::sqlite::SqliteProgressRepository>()->get("c1"));
    EXPECT_TRUE(host->events().empty());
    EXPECT_TRUE(activity::read_activity_events()->empty());
}

// The stub's replies are queued in the order of the submissions: a partial grade, a correct grade,
// then a 503 that makes the service fall back to exact matching.
TEST_F(SubmitAttempt, RubricGradingThroughTheStub) {
    ChatStub stub;
    // This grade comes wrapped in a Markdown code fence and the next one is bare JSON; both forms
    // have to be read.
    stub.push(ChatStub::answer("```json\n{\"score\":\"partial\",\"steps\":[{\"id\":\"why\",\"output\":{\"suggestion\":\"提到散射\"}}]}\n```"));
    stub.push(ChatStub::answer("{\"score\":\"correct\",\"steps\":[{\"id\":\"why\",\"output\":{\"ok\":true}}]}"));
    stub.push(qv::http::testing::Reply::full(503, "busy"));
    calivorn_llm_client::client::LlmConfig config;
    config.base_url = stub.base_url();
    config.api_key = "k";
    register_service(std::make_shared<calivorn_llm_client::client::LlmClient>(
        config, calivorn_llm_client::client::ClientLimits{{3s, 1s}, {3s, 1s}}));

    auto partial = host->call("submit_attempt", args("q-rubric", "因为光"));
    ASSERT_TRUE(partial.ok) << partial.json;
    EXPECT_EQ(partial.value()["evaluation"]["score"], "partial");
    // The suggestion shown to the learner is taken from the output of the graded step "why", while
    // the error description is a fixed text for answers below the pass mark.
    EXPECT_EQ(partial.value()["evaluation"]["suggestion"], "提到散射");
    EXPECT_EQ(partial.value()["evaluation"]["errorDescription"], "答案未达到通过标准，请参考分步反馈。");

    auto right = host->call("submit_attempt", args("q-rubric", "瑞利散射让蓝光更多"));
    EXPECT_EQ(right.value()["isCorrect"], true);

    // The service is down: exact matching decides, with the note in front of the suggestion.
    auto fallback = host->call("submit_attempt", args("q-rubric", "瑞利散射"));
    // This answer equals the manifest's correctAnswer character for character, so it passes
    // without a grader. The longer answer before it would not match exactly and depended on the
    // model's grade. Here the note stands alone, as a right answer brings no suggestion of its
    // own.
    EXPECT_EQ(fallback.value()["isCorrect"], true);
    EXPECT_EQ(fallback.value()["evaluation"]["suggestion"], "AI 评分不可用，已按精确匹配判分。");
    // The partial, the correct and the fallback submission all count towards the attempt number.
    EXPECT_EQ(fallback.value()["attempt"]["attemptNumber"], 3);
}

// Starts all twenty calls before waiting for the first, so that they can overlap. Even indexes
// send the wrong "0" and odd ones the right "3.14", ten of each.
TEST_F(SubmitAttempt, TwentyConcurrentSubmissionsKeepDistinctAttempts) {
    register_service();
    std::vector<std::shared_ptr<TestHost::Pending>> pending;
    for (int i = 0; i < 20; ++i) pending.push_back(host->start("submit_attempt", args("q-exact", i % 2 ? "3.14" : "0")));
    for (auto& p : pending) EXPECT_TRUE(p->wait().ok);
    auto stored = host->state().get<repo::sqlite::SqliteAttemptRepository>()->list_by_question("c1", "q-exact");
    ASSERT_TRUE(stored);
    std::set<std::string> ids;
    std::set<std::uint32_t> numbers;
    for (const auto& a : *stored) {
        ids.insert(a.id);
        numbers.insert(a.attempt_number);
    }
    // A set drops duplicates, so a size of 20 means that no two attempts share an id or a number.
    // Ids are built from course, question and timestamp, which makes submissions close in time the
    // hard case.
    EXPECT_EQ(ids.size(), 20u);
    EXPECT_EQ(numbers.size(), 20u);
}

// The times must keep their order: the deadline at 300 ms, the grading reply at about 1500 ms, and
// the check for records after another 2500 ms, at about 2800 ms. That leaves more than a second
// for late judging to try to store something. Shortening the final sleep below the reply's delay
// would make the last checks pass without proving anything.
TEST_F(SubmitAttempt, DeadlineEndsTheCallAndStopsTheJudging) {
    // The grading reply comes after the deadline (but within the rubric's own limit).
    ChatStub stub;
    stub.push(qv::http::testing::Reply().pause(1500ms).send(qv::http::testing::Reply::head(200, "Content-Length: 2\r\n") + "{}"));
    calivorn_llm_client::client::LlmConfig config;
    config.base_url = stub.base_url();
    config.api_key = "k";
    register_service(std::make_shared<calivorn_llm_client::client::LlmClient>(
        config, calivorn_llm_client::client::ClientLimits{{3s, 1s}, {3s, 1s}}));
    std::vector<std::string> errors;
    std::mutex errors_mutex;
    // Keeps only error lines under the submission's own log target. The mutex guards the vector in
    // case a log call arrives on a thread other than the test's.
    const int listener = qv::log::add_listener([&](qv::log::Level level, std::string_view target, std::string_view message) {
        if (level != qv::log::Level::error || target != submit_log_target) return;
        const std::lock_guard lock(errors_mutex);
        errors.emplace_back(message);
    });

    auto service = host->state().get<InteractiveValidationService>();
    auto courses = host->state().get<repo::sqlite::SqliteRepository>();
    SubmitAttemptArgs a{"q-rubric", "s1", "m1", "c1", "瑞利散射", std::nullopt};
    auto outcome = submit_attempt(*host, *courses, service, a, 300ms);
    ASSERT_FALSE(outcome.has_value());
    EXPECT_TRUE(outcome.error().is_object());
    // limit_ms repeats the deadline passed to this call, 300, and not the default submit_deadline
    // of 30000.
    EXPECT_EQ(std::string(outcome.error()), R"({"kind":"timeout","limit_ms":300})");
    {
        const std::lock_guard lock(errors_mutex);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_NE(errors[0].find("outer deadline (question_id=q-rubric)"), std::string::npos);
    }
    qv::log::remove_listener(listener);

    // The late judging records nothing.
    std::this_thread::sleep_for(2500ms);
    // A successful query with a count of zero: the judging that outlived the call stored no
    // attempt.
    auto count = host->state().get<repo::sqlite::SqliteAttemptRepository>()->count_by_question("c1", "q-rubric");
    EXPECT_EQ(*count, 0);
    EXPECT_TRUE(host->events().empty());
}

}  // namespace
}  // namespace calivorn_self_teaching_lib::commands::attempt
