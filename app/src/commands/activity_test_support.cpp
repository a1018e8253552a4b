/*
 * Sets up the stored state that activity tests read. Log lines are built as text and written
 * straight to the log file, while courses and attempts go through the SQLite repositories. SetUp
 * has the host manage those repositories, and add_course and add_attempt fetch them back from the
 * host's state, so both need SetUp to have run.
 */
#include "commands/activity_test_support.hpp"

#include "config/paths.hpp"

#include "common/time/time.hpp"
#include "quorvel_core/calivorn-course-manager/repository/sqlite/attempt.hpp"
#include "quorvel_core/calivorn-course-manager/repository/sqlite/course.hpp"

#include <sstream>

namespace calivorn_self_teaching_lib::commands::activity::test_support {

namespace {

namespace repo = calivorn_course_manager::repository;

constexpr std::string_view manifest = R"({"id":"c1","title":"Course One","description":"","version":"1",
  "modules":[{"id":"m1","title":"Module One","description":"","orderIndex":0,"prerequisites":[],
    "stages":[{"id":"s1","title":"Stage One","orderIndex":0,"type":"quiz","questions":[],"allowSkip":false}]}],
  "knowledgeGraph":[]})";

}  // namespace

std::string today() { return qv::time::date_from_day_number(qv::time::today_day_number()); }
// A positive n goes into the past: days_ago(1) is the day before today(), and days_ago(-1) the day
// after.
std::string days_ago(int n) { return qv::time::shift_date(today(), -n); }

std::string line(std::string_view kind, std::string_view timestamp, std::string_view extra) {
    // The arguments are spliced in unescaped, so they must already be valid inside JSON. A
    // non-empty extra is one or more whole members without a leading comma, such as
    // "stageId":"s1".
    std::string s = R"({"id":"evt_1","kind":")" + std::string(kind) + R"(","courseId":"c1","courseTitle":"C","timestamp":")" +
                    std::string(timestamp) + "\"";
    if (!extra.empty()) s += "," + std::string(extra);
    return s + "}\n";
}

// Drops the last character whatever it is, so s must not be empty; meant for text that ends in a
// line feed, as line() returns.
std::string without_lf(std::string s) {
    s.pop_back();
    return s;
}

std::vector<std::string> lines_of(const std::string& text) {
    // A final line feed adds no empty entry: "a\nb\n" gives two lines, while a blank line in the
    // middle is kept as an empty string.
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

Activity::Activity() : host(TestHost::make()) {}

Activity::~Activity() = default;

void Activity::SetUp() { ASSERT_TRUE(host->manage_repositories(config::app_data_dir() / "self_teaching.db")); }

std::filesystem::path Activity::dir() const { return records_dir(); }

std::filesystem::path Activity::log() const { return dir() / "activity.jsonl"; }

void Activity::write_log(std::string_view text) { calivorn_self_teaching_lib::testing::write_test_file(log(), text); }

void Activity::add_course(std::string id, std::string title) {
    auto course = course_model::Course::from_json(manifest);
    ASSERT_TRUE(course);
    course->id = std::move(id);
    course->title = std::move(title);
    ASSERT_TRUE(host->state().get<repo::sqlite::SqliteRepository>()->save_course(*course, manifest));
}

void Activity::add_attempt(std::string id, std::string course, std::string module, std::string stage, bool correct,
                           std::string timestamp, std::optional<std::uint32_t> seconds) {
    // Each attempt added here answers the same question, q1, so tests tell them apart by the other
    // fields.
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

TestHost::Answer Activity::call(const char* name, nlohmann::json args) { return host->call(name, std::move(args)); }

}  // namespace calivorn_self_teaching_lib::commands::activity::test_support
