#include "commands/activity.hpp"

#include "config/paths.hpp"
#include "lib/test_host.hpp"
#include "testing/temp_home.hpp"

#include "common/time/time.hpp"
#include "quorvel_core/calivorn-course-manager/repository/sqlite/attempt.hpp"
#include "quorvel_core/calivorn-course-manager/repository/sqlite/course.hpp"

#include <gtest/gtest.h>

#include <barrier>
#include <regex>
#include <sstream>
#include <thread>

namespace calivorn_self_teaching_lib::commands::activity {
namespace {

namespace fs = std::filesystem;
namespace repo = calivorn_course_manager::repository;
using nlohmann::json;
using testing::read_test_file;
using testing::TempHome;
using testing::write_test_file;

std::string today() { return qv::time::date_from_day_number(qv::time::today_day_number()); }
std::string days_ago(int n) { return qv::time::shift_date(today(), -n); }

// One log line of the given kind and time; `extra` is spliced into the object.
std::string line(std::string_view kind, std::string_view timestamp, std::string_view extra = "") {
    std::string s = R"({"id":"evt_1","kind":")" + std::string(kind) + R"(","courseId":"c1","courseTitle":"C","timestamp":")" +
                    std::string(timestamp) + "\"";
    if (!extra.empty()) s += "," + std::string(extra);
    return s + "}\n";
}

std::string without_lf(std::string s) {
    s.pop_back();
    return s;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

constexpr std::string_view manifest = R"({"id":"c1","title":"Course One","description":"","version":"1",
  "modules":[{"id":"m1","title":"Module One","description":"","orderIndex":0,"prerequisites":[],
    "stages":[{"id":"s1","title":"Stage One","orderIndex":0,"type":"quiz","questions":[],"allowSkip":false}]}],
  "knowledgeGraph":[]})";

class Activity : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(host->manage_repositories(config::app_data_dir() / "self_teaching.db")); }

    fs::path dir() const { return records_dir(); }
    fs::path log() const { return dir() / "activity.jsonl"; }
    void write_log(std::string_view text) { write_test_file(log(), text); }

    void add_course(std::string id, std::string title) {
        auto course = course_model::Course::from_json(manifest);
        ASSERT_TRUE(course);
        course->id = std::move(id);
        course->title = std::move(title);
        ASSERT_TRUE(host->state().get<repo::sqlite::SqliteRepository>()->save_course(*course, manifest));
    }
    void add_attempt(std::string id, std::string course, std::string module, std::string stage, bool correct,
                     std::string timestamp, std::optional<std::uint32_t> seconds = std::nullopt) {
        repo::Attempt a;
        a.id = std::move(id);
        a.question_id = "q1";
        a.stage_id = std::move(stage);
        a.module_id = std::move(module);
        a.course_id = std::move(course);
        a.is_correct = correct;
        a.timestamp = std::move(timestamp);
        a.time_spent_seconds = seconds;
        ASSERT_TRUE(host->state().get<repo::sqlite::SqliteAttemptRepository>()->save(a));
    }
    TestHost::Answer call(const char* name, json args = json::object()) { return host->call(name, std::move(args)); }

    TempHome home;
    std::shared_ptr<TestHost> host = TestHost::make();
};

// ----- The log

TEST_F(Activity, AppendsWriteOneCompactLineInTableOrderAndDropTheCaches) {
    write_test_file(dir() / "daily_activity.json", "{}");
    write_test_file(dir() / "learning_profile.json", "{}");
    RecentActivityItem imported{.id = new_event_id(), .kind = "course_imported", .course_id = "c1",
                                .course_title = "标题 \"x\"", .timestamp = "2025-03-07T09:05:03Z"};
    log_activity_event(imported);
    EXPECT_FALSE(fs::exists(dir() / "daily_activity.json"));
    EXPECT_FALSE(fs::exists(dir() / "learning_profile.json"));
    RecentActivityItem study{.id = "evt_x", .kind = "study_time", .course_id = "c1", .course_title = "",
                             .stage_id = "s1", .timestamp = "2025-03-07T09:05:04Z", .time_spent_seconds = 30,
                             .session_id = "sess"};
    log_activity_event(study);
    const std::string text = read_test_file(log());
    auto lines = lines_of(text);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(text.ends_with("\n") && text.find('\r') == std::string::npos);
    EXPECT_TRUE(std::regex_match(lines[0], std::regex(R"(\{"id":"evt_[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}","kind":"course_imported","courseId":"c1","courseTitle":"标题 \\"x\\"","timestamp":"2025-03-07T09:05:03Z"\})")))
        << lines[0];
    EXPECT_EQ(lines[1], R"({"id":"evt_x","kind":"study_time","courseId":"c1","courseTitle":"","stageId":"s1","timestamp":"2025-03-07T09:05:04Z","timeSpentSeconds":30,"sessionId":"sess"})");
    EXPECT_EQ(new_event_id().size(), 40u);
    EXPECT_NE(new_event_id(), new_event_id());
    auto read = read_activity_events();
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, (std::vector<RecentActivityItem>{imported, study}));
}

TEST_F(Activity, AFailedAppendWarnsAndKeepsTheCaches) {
    testing::LogCapture logs;
    fs::create_directories(log());  // a folder where the log should be
    write_test_file(dir() / "daily_activity.json", "{}");
    log_activity_event({.id = "evt_1", .kind = "course_imported", .course_id = "c", .course_title = "", .timestamp = "t"});
    EXPECT_EQ(logs.messages(qv::log::Level::warn, log_target),
              std::vector<std::string>{"[activity] Failed to log event: Failed to open activity.jsonl: Is a directory"});
    EXPECT_TRUE(fs::exists(dir() / "daily_activity.json"));

    // The records folder cannot be made: the command still books and answers.
    fs::remove_all(config::user_data_dir());
    write_test_file(config::user_data_dir(), "a file in the way");
    auto a = call("record_study_time", {{"courseId", "c"}, {"sessionId", "s"}, {"timeSpentSeconds", 5}});
    EXPECT_EQ(a.json, "null");
    EXPECT_TRUE(logs.contains("[activity] Failed to log event: Failed to create records dir: "));
    EXPECT_EQ(host->events().size(), 1u);
}

TEST_F(Activity, TheReaderKeepsValidLinesAndSkipsTheRest) {
    write_log(line("a", "t1") +                                         // kept
              "\n" +                                                    // empty
              "plain text\n" +                                          //
              R"({"id":"x","kind":"k","courseId":"c","timestamp":"t"})" "\n"  // no courseTitle
              + line("b", "t2", R"("unknown":{"deep":[1,2]})") +          // kept: extra key
              "  " + without_lf(line("c", "t3")) + " \r\n" +                 // kept: CR LF
              without_lf(line("d", "t4")) + " 5\n" +                          // a second value
              line("e", "t5", R"("isCorrect":null,"stageId":null)") +          // kept: nulls mean no value
              line("f", "t6", R"("kind":"g")") +                               // duplicated key
              line("g", "t7", R"("timeSpentSeconds":-1)") + line("h", "t8", R"("timeSpentSeconds":1.5)") +
              line("i", "t9", R"("timeSpentSeconds":1e2)") + line("j", "t10", R"("timeSpentSeconds":4294967296)") +
              line("k", "t11", R"("isCorrect":"yes")") + R"(["evt","l","c","C","t"])" "\n" +
              line("m", "t12", R"("timeSpentSeconds":4294967295)") +
              R"({"id":"evt_torn","kind":"n","courseId":"c","courseT)");
    auto read = read_activity_events();
    ASSERT_TRUE(read) << read.error();
    std::vector<std::string> kinds;
    for (const auto& item : *read) kinds.push_back(item.kind);
    EXPECT_EQ(kinds, (std::vector<std::string>{"a", "b", "c", "e", "m"}));
    EXPECT_EQ((*read)[3].is_correct, std::nullopt);
    EXPECT_EQ((*read)[4].time_spent_seconds, 4294967295u);
    EXPECT_EQ((*read)[2].timestamp, "t3");
}

TEST_F(Activity, ANonUtf8LineFailsTheWholeReadAndAMissingLogIsEmpty) {
    auto empty = read_activity_events();
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
    write_log(line("a", "t1") + "{\"id\":\"\xff\"}\n" + line("b", "t2"));
    auto read = read_activity_events();
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), "Failed to read line: stream did not contain valid UTF-8");
}

TEST_F(Activity, ManyThreadsAppendingLeaveOnlyWholeLines) {
    constexpr int threads = 8, each = 150;
    std::barrier start(threads);
    std::vector<std::thread> pool;
    const std::string long_title(5000, 'x');  // records longer than a pipe buffer's atomic size
    for (int t = 0; t < threads; ++t) {
        pool.emplace_back([&, t] {
            start.arrive_and_wait();
            for (int i = 0; i < each; ++i) {
                log_activity_event({.id = new_event_id(), .kind = "k" + std::to_string(t), .course_id = "c",
                                    .course_title = i % 2 ? long_title : "", .timestamp = "2025-01-01T00:00:00Z"});
            }
        });
    }
    for (auto& th : pool) th.join();
    auto lines = lines_of(read_test_file(log()));
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(threads * each));
    for (const auto& l : lines) ASSERT_TRUE(RecentActivityItem::from_line(l)) << l.substr(0, 80);
}

// ----- Study time

TEST_F(Activity, StudyTimeBooksAtMostAMinuteAndTellsTheFrontEnd) {
    add_course("c1", "Course One");
    struct Case {
        json args;
        std::optional<std::string> line_tail;  // what follows the time stamp, when a line is written
        std::string course_title;
    } cases[] = {
        {{{"courseId", "c1"}, {"sessionId", "s"}, {"timeSpentSeconds", 0}}, std::nullopt, ""},
        {{{"courseId", "c1"}, {"sessionId", "s"}, {"timeSpentSeconds", 1}}, R"("timeSpentSeconds":1,"sessionId":"s"})", "Course One"},
        {{{"courseId", "c1"}, {"stageId", "s1"}, {"sessionId", "s"}, {"timeSpentSeconds", 60}},
         R"("timeSpentSeconds":60,"sessionId":"s"})", "Course One"},
        {{{"courseId", "c1"}, {"stageId", nullptr}, {"sessionId", "s"}, {"timeSpentSeconds", 61}},
         R"("timeSpentSeconds":60,"sessionId":"s"})", "Course One"},
        {{{"courseId", "nope"}, {"sessionId", "s"}, {"timeSpentSeconds", 4294967295u}},
         R"("timeSpentSeconds":60,"sessionId":"s"})", ""},
    };
    std::size_t written = 0;
    for (const auto& c : cases) {
        EXPECT_EQ(call("record_study_time", c.args).json, "null");
        auto lines = lines_of(read_test_file(log()));
        if (!c.line_tail) {
            EXPECT_EQ(lines.size(), written);
            EXPECT_TRUE(host->events().empty());
            continue;
        }
        ASSERT_EQ(lines.size(), ++written);
        auto item = RecentActivityItem::from_line(lines.back());
        ASSERT_TRUE(item);
        EXPECT_EQ(item->course_title, c.course_title);
        EXPECT_EQ(item->stage_id, c.args.contains("stageId") && c.args["stageId"].is_string()
                                      ? std::optional<std::string>("s1") : std::nullopt);
        EXPECT_TRUE(lines.back().ends_with(*c.line_tail)) << lines.back();
        EXPECT_EQ(host->events().back(),
                  (TestHost::Event{"activity-updated", R"({"courseId":")" + c.args["courseId"].get<std::string>() + "\"}"}));
    }
    EXPECT_EQ(host->events().size(), 4u);
    EXPECT_EQ(call("record_study_time", {{"courseId", "c1"}, {"timeSpentSeconds", 5}}).error(),
              "invalid args `sessionId` for command `record_study_time`: command record_study_time missing required key sessionId");
    EXPECT_EQ(lines_of(read_test_file(log())).size(), written);
}

// ----- Recent activity

TEST_F(Activity, RecentActivityFromTheLogIsNewestFirstWithoutStudyTime) {
    write_log(line("course_imported", "2025-01-01T00:00:01Z") + line("study_time", "2025-01-01T00:00:02Z") +
              line("attempt_correct", "2025-01-01T00:00:03Z") + line("study_time", "2025-01-01T00:00:04Z") +
              line("stage_completed", "2025-01-01T00:00:05Z"));
    auto all = call("get_recent_activity", {{"limit", 10}}).value();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0]["kind"], "stage_completed");
    EXPECT_EQ(all[2]["kind"], "course_imported");
    EXPECT_EQ(call("get_recent_activity", {{"limit", 2}}).value().size(), 2u);
    EXPECT_FALSE(fs::exists(dir() / "daily_activity.json"));

    std::string many;
    for (int i = 0; i < 30; ++i) many += line("course_imported", "2025-01-01T00:00:00Z", R"("questionId":")" + std::to_string(i) + "\"");
    write_log(many);
    auto five = call("get_recent_activity", {{"limit", 5}}).value();
    ASSERT_EQ(five.size(), 5u);
    EXPECT_EQ(five[0]["questionId"], "29");
    EXPECT_EQ(five[4]["questionId"], "25");
}

TEST_F(Activity, RecentActivityFallsBackToStoredAttempts) {
    add_course("c1", "Course One");
    std::this_thread::sleep_for(std::chrono::milliseconds(5));  // listed newest import first
    add_course("c2", "Course Two");
    // 2025-03-07T09:05:03Z and 123 ms later; other days for the cache.
    add_attempt("a1", "c1", "m1", "s1", true, "1741338303000", 40);
    add_attempt("a2", "c1", "m1", "nostage", false, "1741338303123");
    add_attempt("a3", "c2", "m9", "s1", false, "1741338303000");
    add_attempt("a4", "c2", "m1", "s1", true, "1741251903000", 5);  // a day earlier
    add_attempt("a5", "c1", "m1", "s1", true, "1741165503000", 7);  // two days earlier
    write_log(line("study_time", "2025-03-07T09:05:03Z"));          // leaves nothing to list

    auto a = call("get_recent_activity", {{"limit", 3}});
    ASSERT_TRUE(a.ok) << a.json;
    // Courses are listed newest import first: c2, then c1.
    EXPECT_EQ(a.json,
              R"([{"id":"evt_a3","kind":"attempt_incorrect","courseId":"c2","courseTitle":"Course Two","moduleId":"m9","stageId":"s1","questionId":"q1","isCorrect":false,"timestamp":"2025-03-07T09:05:03Z"},)"
              R"({"id":"evt_a1","kind":"attempt_correct","courseId":"c1","courseTitle":"Course One","moduleId":"m1","moduleTitle":"Module One","stageId":"s1","stageTitle":"Stage One","questionId":"q1","isCorrect":true,"timestamp":"2025-03-07T09:05:03Z","timeSpentSeconds":40},)"
              R"({"id":"evt_a2","kind":"attempt_incorrect","courseId":"c1","courseTitle":"Course One","moduleId":"m1","moduleTitle":"Module One","stageId":"nostage","questionId":"q1","isCorrect":false,"timestamp":"2025-03-07T09:05:03Z"}])");
    // The cache holds every derived day, not only the three kept items' day.
    auto cache = read_daily_activity_cache(dir());
    ASSERT_TRUE(cache && *cache);
    EXPECT_EQ((*cache)->days, (std::vector<DailyActivity>{{"2025-03-05", 1, 1, 0, 7},
                                                          {"2025-03-06", 1, 1, 0, 5},
                                                          {"2025-03-07", 3, 1, 0, 40}}));

    EXPECT_EQ(call("get_recent_activity", {{"limit", 0}}).json, "[]");
}

TEST_F(Activity, RecentActivityWithNothingAnywhereIsEmptyAndWritesAnEmptyCache) {
    EXPECT_EQ(call("get_recent_activity", {{"limit", 30}}).json, "[]");
    auto cache = read_daily_activity_cache(dir());
    ASSERT_TRUE(cache && *cache);
    EXPECT_TRUE((*cache)->days.empty());
    EXPECT_TRUE(read_test_file(dir() / "daily_activity.json").ends_with("\"days\": []\n}"));
}

// ----- Daily activity

TEST_F(Activity, DailyActivityRebuildsItsCacheFromTheLog) {
    write_log(line("attempt_correct", "2025-03-07T09:05:03Z", R"("timeSpentSeconds":40)") +
              line("study_time", "2025-03-07T10:00:00Z", R"("timeSpentSeconds":30)") +
              line("course_imported", "2025-03-09T00:00:00Z") + line("stage_completed", "2025-03-07T23:59:59Z") +
              line("attempt_incorrect", "2025-03-08T00:00:00Z") + line("other", "short"));
    auto a = call("get_daily_activity", {{"startDate", "2025-03-01"}, {"endDate", "2025-03-31"}});
    EXPECT_EQ(a.json, R"([{"date":"2025-03-07","questionAttempts":1,"correctAttempts":1,"stagesCompleted":1,"timeSpentSeconds":70},)"
                      R"({"date":"2025-03-08","questionAttempts":1,"correctAttempts":0,"stagesCompleted":0,"timeSpentSeconds":0},)"
                      R"({"date":"2025-03-09","questionAttempts":0,"correctAttempts":0,"stagesCompleted":0,"timeSpentSeconds":0}])");
    const std::string cache = read_test_file(dir() / "daily_activity.json");
    EXPECT_TRUE(std::regex_match(cache, std::regex(R"(\{
  "generatedAt": "\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ",
  "days": \[
    \{
      "date": "2025-03-07",
      "questionAttempts": 1,
      "correctAttempts": 1,
      "stagesCompleted": 1,
      "timeSpentSeconds": 70
    \},
[\s\S]*
    \{
      "date": "short",
[\s\S]*
  \]
\})"))) << cache;

    struct Range {
        const char* start;
        const char* end;
        std::vector<std::string> dates;
    } ranges[] = {
        {"2025-03-07", "2025-03-07", {"2025-03-07"}},
        {"2025-03-08", "2025-03-07", {}},
        {"2025-03-08", "2025-03-09", {"2025-03-08", "2025-03-09"}},
        {"s", "t", {"short"}},
    };
    for (const auto& r : ranges) {
        std::vector<std::string> dates;
        for (const auto& d : call("get_daily_activity", {{"startDate", r.start}, {"endDate", r.end}}).value()) {
            dates.push_back(d["date"]);
        }
        EXPECT_EQ(dates, r.dates) << r.start << ".." << r.end;
    }
}

TEST_F(Activity, AServingCacheIsReturnedUnchangedAndABadOneIsIgnored) {
    add_course("c1", "Course One");
    add_attempt("a1", "c1", "m1", "s1", true, "1741338303000", 20);
    add_attempt("a2", "c1", "m1", "s1", false, "1741338303500", 25);
    const json range = {{"startDate", "2025-03-01"}, {"endDate", "2025-03-31"}};
    // No log, no cache: the stored attempts, and nothing is written.
    EXPECT_EQ(call("get_daily_activity", range).json,
              R"([{"date":"2025-03-07","questionAttempts":2,"correctAttempts":1,"stagesCompleted":0,"timeSpentSeconds":45}])");
    EXPECT_FALSE(fs::exists(dir() / "daily_activity.json"));

    write_log(line("study_time", "2025-03-20T00:00:00Z", R"("timeSpentSeconds":9)"));
    const std::string served = R"({"generatedAt":"x","days":[["2025-03-02",7,7,7,7],{"date":"2099-01-01","questionAttempts":1,"correctAttempts":0,"stagesCompleted":0,"timeSpentSeconds":0,"extra":1}]})";
    write_test_file(dir() / "daily_activity.json", served);
    EXPECT_EQ(call("get_daily_activity", range).json,
              R"([{"date":"2025-03-02","questionAttempts":7,"correctAttempts":7,"stagesCompleted":7,"timeSpentSeconds":7}])");
    EXPECT_EQ(read_test_file(dir() / "daily_activity.json"), served);

    // A cache with no day in range is rebuilt from the log.
    EXPECT_EQ(call("get_daily_activity", {{"startDate", "2025-03-20"}, {"endDate", "2025-03-20"}}).json,
              R"([{"date":"2025-03-20","questionAttempts":0,"correctAttempts":0,"stagesCompleted":0,"timeSpentSeconds":9}])");
    EXPECT_EQ(call("get_daily_activity", {{"startDate", "2025-04-01"}, {"endDate", "2025-04-30"}}).json, "[]");

    for (const char* bad : {R"({"generatedAt":"x"})",
                            R"({"generatedAt":"x","days":[{"date":"2025-03-02","questionAttempts":-1,"correctAttempts":0,"stagesCompleted":0,"timeSpentSeconds":0}]})",
                            R"({"generatedAt":"x","generatedAt":"y","days":[]})", "{} x", "\xff"}) {
        write_test_file(dir() / "daily_activity.json", bad);
        EXPECT_EQ(call("get_daily_activity", range).value()[0]["date"], "2025-03-20") << bad;
    }
}

TEST_F(Activity, DailyActivityNeverFails) {
    // Every source empty or unreadable: the answer is still an array.
    EXPECT_EQ(call("get_daily_activity", {{"startDate", ""}, {"endDate", "~"}}).json, "[]");
    auto r = read_daily_activity_cache(dir());
    ASSERT_TRUE(r);
    EXPECT_FALSE(*r);
    write_log("\xff\n");
    EXPECT_EQ(call("get_daily_activity", {{"startDate", ""}, {"endDate", "~"}}).json, "[]");
}

// ----- Learning summary

TEST_F(Activity, SummaryWithNothingWritesAProfileOfZerosAndServesIt) {
    EXPECT_EQ(call("get_learning_activity_summary").json,
              R"({"currentStreakDays":0,"longestStreakDays":0,"totalAttempts":0,"totalCorrect":0,"totalStagesCompleted":0,"totalTimeSpentSeconds":0})");
    const std::string profile = read_test_file(dir() / "learning_profile.json");
    EXPECT_TRUE(std::regex_match(profile, std::regex(R"(\{
  "currentStreakDays": 0,
  "longestStreakDays": 0,
  "totalAttempts": 0,
  "totalCorrect": 0,
  "totalStagesCompleted": 0,
  "totalTimeSpentSeconds": 0,
  "updatedAt": ")" + today() + R"(T\d\d:\d\d:\d\dZ",
  "legacyBaselineSeconds": 0
\})"))) << profile;
    // Served from the file: a log written behind the cache's back is not read.
    write_log(line("attempt_correct", today() + "T00:00:00Z"));
    EXPECT_EQ(call("get_learning_activity_summary").value()["totalAttempts"], 0);
}

TEST_F(Activity, SummaryFromTheLog) {
    const std::string t = today() + "T08:00:00Z";
    write_log(line("attempt_correct", t, R"("timeSpentSeconds":40)") + line("attempt_incorrect", t) +
              line("stage_completed", t) + line("study_time", t, R"("timeSpentSeconds":30)") +
              line("attempt_correct", "2025-01", R"("timeSpentSeconds":5)"));  // too short to count
    EXPECT_EQ(call("get_learning_activity_summary").json,
              R"({"currentStreakDays":1,"longestStreakDays":1,"totalAttempts":2,"totalCorrect":1,"totalStagesCompleted":1,"totalTimeSpentSeconds":75})");
    auto profile = read_learning_profile(dir());
    ASSERT_TRUE(profile && *profile);
    EXPECT_EQ((*profile)->legacy_baseline_seconds, 45u);

    write_log(line("attempt_correct", t, R"("timeSpentSeconds":4294967295)") +
              line("study_time", t, R"("timeSpentSeconds":1)"));
    fs::remove(dir() / "learning_profile.json");
    EXPECT_EQ(call("get_learning_activity_summary").value()["totalTimeSpentSeconds"], 4294967295u);
}

TEST_F(Activity, SummaryServesOnlyCompleteProfilesWrittenToday) {
    write_log(line("course_imported", today() + "T00:00:00Z") + line("course_imported", days_ago(1) + "T00:00:00Z") +
              line("course_imported", days_ago(2) + "T00:00:00Z"));
    auto profile = [](std::string updated, std::string baseline) {
        return R"({"currentStreakDays":9,"longestStreakDays":9,"totalAttempts":7,"totalCorrect":0,"totalStagesCompleted":0,"totalTimeSpentSeconds":0,"updatedAt":")" +
               updated + "\"" + baseline + "}";
    };
    struct Case {
        std::string file;
        int served_attempts;  // -1: recomputed
    } cases[] = {
        {profile(today() + "T01:02:03Z", R"(,"legacyBaselineSeconds":0)"), 7},
        {"[9,9,7,0,0,0,\"" + today() + "T01:02:03Z\",0]", 7},
        {profile(today() + "T01:02:03Z", ""), -1},                                    // no baseline
        {profile(today() + "T01:02:03Z", R"(,"legacyBaselineSeconds":null)"), -1},
        {profile(days_ago(1) + "T23:59:59Z", R"(,"legacyBaselineSeconds":0)"), -1},  // yesterday's streak is stale
        {profile("garbage", R"(,"legacyBaselineSeconds":0)"), -1},
        {profile(today() + "T01:02:03Z", R"(,"legacyBaselineSeconds":0.5)"), -1},
        {"[9,9,7,0,0,0,\"" + today() + "T01:02:03Z\"]", -1},
    };
    for (const auto& c : cases) {
        write_test_file(dir() / "learning_profile.json", c.file);
        auto got = call("get_learning_activity_summary").value();
        if (c.served_attempts >= 0) {
            EXPECT_EQ(got["totalAttempts"], c.served_attempts) << c.file;
            EXPECT_EQ(got["currentStreakDays"], 9);
            EXPECT_EQ(read_test_file(dir() / "learning_profile.json"), c.file);
        } else {
            EXPECT_EQ(got, json::parse(R"({"currentStreakDays":3,"longestStreakDays":3,"totalAttempts":0,"totalCorrect":0,"totalStagesCompleted":0,"totalTimeSpentSeconds":0})"))
                << c.file;
            auto rewritten = read_learning_profile(dir());
            ASSERT_TRUE(rewritten && *rewritten);
            EXPECT_EQ((*rewritten)->legacy_baseline_seconds, 0u);
        }
    }
}

TEST_F(Activity, SummaryFromStoredAttemptsWhenTheLogIsEmpty) {
    add_course("c1", "Course One");
    const std::int64_t now_ms = qv::time::today_day_number() * 86400000;
    add_attempt("a1", "c1", "m1", "s1", true, std::to_string(now_ms + 1000), 20);
    add_attempt("a2", "c1", "m1", "s1", false, std::to_string(now_ms - 86400000), 25);
    EXPECT_EQ(call("get_learning_activity_summary").json,
              R"({"currentStreakDays":2,"longestStreakDays":2,"totalAttempts":2,"totalCorrect":1,"totalStagesCompleted":0,"totalTimeSpentSeconds":45})");
}

TEST(Streaks, RunsOfConsecutiveDays) {
    const std::int64_t day = qv::time::days_from_civil(2024, 3, 1);
    struct Case {
        std::vector<std::string> days;
        Streaks want;
    } cases[] = {
        {{}, {0, 0}},
        {{"2024-03-01"}, {1, 1}},
        {{"2024-02-28", "2024-03-01", "2024-02-29"}, {3, 3}},
        {{"2024-02-28", "2024-02-29"}, {0, 2}},
        {{"2023-02-28", "2023-03-01", "2024-02-29"}, {0, 2}},
        {{"2024-12-31", "2025-01-01"}, {0, 2}},
        {{"2024-03-01", "2024-02-29", "2024-02-27", "2024-02-26", "2024-02-25", "2024-02-24"}, {2, 4}},
        {{"2024-03-01", "garbage", "2024-1-1"}, {1, 1}},
    };
    for (const auto& c : cases) EXPECT_EQ(compute_streaks(c.days, day), c.want) << c.days.size();
    EXPECT_EQ(compute_streaks({"1970-01-01"}, 0), (Streaks{1, 1}));
}

}  // namespace
}  // namespace calivorn_self_teaching_lib::commands::activity
