/*
 * Runs the recent, daily and summary commands against each of their sources: cache file, activity
 * log and stored attempts. The tests give the sources different figures, so the answer itself
 * shows which one was used. Logs are written directly to disk, which leaves existing caches in
 * place, unlike a real append. Several tests also read the cache file afterwards to check what was
 * written or that it was left alone.
 */
#include "commands/activity.hpp"

#include "commands/activity_test_support.hpp"
#include "testing/text.hpp"

#include "common/time/time.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace calivorn_self_teaching_lib::commands::activity {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::read_test_file;
using testing::write_test_file;
using namespace test_support;

// ----- Recent activity

TEST_F(Activity, RecentActivityFromTheLogIsNewestFirstWithoutStudyTime) {
    // Study time stands between the other kinds, so a filter that merely trimmed the ends would
    // fail.
    write_log(line("course_imported", "2025-01-01T00:00:01Z") + line("study_time", "2025-01-01T00:00:02Z") +
              line("attempt_correct", "2025-01-01T00:00:03Z") + line("study_time", "2025-01-01T00:00:04Z") +
              line("stage_completed", "2025-01-01T00:00:05Z"));
    auto all = call("get_recent_activity", {{"limit", 10}}).value();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0]["kind"], "stage_completed");
    EXPECT_EQ(all[2]["kind"], "course_imported");
    EXPECT_EQ(call("get_recent_activity", {{"limit", 2}}).value().size(), 2u);
    // Listing from the log has no side effect; the daily cache is written just on the fallback
    // path.
    EXPECT_FALSE(fs::exists(dir() / "daily_activity.json"));

    std::string many;
    // All 30 items share one timestamp, so the numbering shows that position in the log decides
    // the order.
    for (int i = 0; i < 30; ++i) many += line("course_imported", "2025-01-01T00:00:00Z", R"("questionId":")" + std::to_string(i) + "\"");
    write_log(many);
    auto five = call("get_recent_activity", {{"limit", 5}}).value();
    ASSERT_EQ(five.size(), 5u);
    // Numbers 0 to 29 are written, so the last five run from 29 down to 25.
    EXPECT_EQ(five[0]["questionId"], "29");
    EXPECT_EQ(five[4]["questionId"], "25");
}

TEST_F(Activity, RecentActivityFallsBackToStoredAttempts) {
    add_course("c1", "Course One");
    // The pause keeps the two import times apart, as the order of the courses decides ties between
    // attempts.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));  // listed newest import first
    add_course("c2", "Course Two");
    // 2025-03-07T09:05:03Z and 123 ms later; other days for the cache.
    add_attempt("a1", "c1", "m1", "s1", true, "1741338303000", 40);
    // The module exists but the stage does not, so this item gets a module title and no stage
    // title. Its 123 ms fall away, which ties it with a1 and a3.
    add_attempt("a2", "c1", "m1", "nostage", false, "1741338303123");
    // An unknown module gives neither title, even though the stage id s1 exists in another module.
    add_attempt("a3", "c2", "m9", "s1", false, "1741338303000");
    add_attempt("a4", "c2", "m1", "s1", true, "1741251903000", 5);  // a day earlier
    add_attempt("a5", "c1", "m1", "s1", true, "1741165503000", 7);  // two days earlier
    // Study time is not listed, so a log holding nothing else counts as empty and the attempts are
    // used.
    write_log(line("study_time", "2025-03-07T09:05:03Z"));          // leaves nothing to list

    // Three of the five attempts fit; a4 and a5 are older and fall off the list but must still
    // reach the cache.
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
    // 7 March holds a1, a2 and a3: three attempts, one of them correct, and 40 seconds, as the
    // other two carry no time.
    EXPECT_EQ((*cache)->days, (std::vector<DailyActivity>{{"2025-03-05", 1, 1, 0, 7},
                                                          {"2025-03-06", 1, 1, 0, 5},
                                                          {"2025-03-07", 3, 1, 0, 40}}));

    // With limit 0 nothing is kept from the log or from the attempts, and the answer is still an
    // array.
    EXPECT_EQ(call("get_recent_activity", {{"limit", 0}}).json, "[]");
}

TEST_F(Activity, RecentActivityWithNothingAnywhereIsEmptyAndWritesAnEmptyCache) {
    EXPECT_EQ(call("get_recent_activity", {{"limit", 30}}).json, "[]");
    // The empty list of items still goes through the rebuild, so a cache file appears. It has no
    // day in any range, so the daily command would go on to the log.
    auto cache = read_daily_activity_cache(dir());
    ASSERT_TRUE(cache && *cache);
    EXPECT_TRUE((*cache)->days.empty());
    // In the indented form an empty array stays on one line.
    EXPECT_TRUE(read_test_file(dir() / "daily_activity.json").ends_with("\"days\": []\n}"));
}

// ----- Daily activity

TEST_F(Activity, DailyActivityRebuildsItsCacheFromTheLog) {
    // The events are out of date order, and the answer must be sorted. 7 March adds 40 seconds of
    // an attempt to 30 of study time and gets 70. The item stamped "short" becomes a day of its
    // own.
    write_log(line("attempt_correct", "2025-03-07T09:05:03Z", R"("timeSpentSeconds":40)") +
              line("study_time", "2025-03-07T10:00:00Z", R"("timeSpentSeconds":30)") +
              line("course_imported", "2025-03-09T00:00:00Z") + line("stage_completed", "2025-03-07T23:59:59Z") +
              line("attempt_incorrect", "2025-03-08T00:00:00Z") + line("other", "short"));
    // The imported course on 9 March yields a day of zeros. The day "short" is left out, as "s"
    // sorts after the digit that begins the end date.
    auto a = call("get_daily_activity", {{"startDate", "2025-03-01"}, {"endDate", "2025-03-31"}});
    EXPECT_EQ(a.json, R"([{"date":"2025-03-07","questionAttempts":1,"correctAttempts":1,"stagesCompleted":1,"timeSpentSeconds":70},)"
                      R"({"date":"2025-03-08","questionAttempts":1,"correctAttempts":0,"stagesCompleted":0,"timeSpentSeconds":0},)"
                      R"({"date":"2025-03-09","questionAttempts":0,"correctAttempts":0,"stagesCompleted":0,"timeSpentSeconds":0}])");
    const std::string cache = read_test_file(dir() / "daily_activity.json");
    // The file holds the days of the whole log, not just the range asked for, so later queries
    // with other ranges can use it.
    EXPECT_TRUE(testing::matches_regex(cache, R"(\{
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
\})")) << cache;

    // These check that both ends are included, that a reversed range is empty, and that the
    // comparison is plain text: "short" lies between "s" and "t".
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
    // This range covers the attempts, the later log entry and one of the cached days, so each
    // source would give a different answer.
    const json range = {{"startDate", "2025-03-01"}, {"endDate", "2025-03-31"}};
    // No log, no cache: the stored attempts, and nothing is written.
    EXPECT_EQ(call("get_daily_activity", range).json,
              R"([{"date":"2025-03-07","questionAttempts":2,"correctAttempts":1,"stagesCompleted":0,"timeSpentSeconds":45}])");
    // The daily command answers from stored attempts without caching them, unlike the recent
    // list's fallback.
    EXPECT_FALSE(fs::exists(dir() / "daily_activity.json"));

    // From here the log has a day in range too, so a cached answer can be told apart from a
    // rebuilt one.
    write_log(line("study_time", "2025-03-20T00:00:00Z", R"("timeSpentSeconds":9)"));
    // One day is in array form and the other has an unknown key; both must parse. The day in 2099
    // is outside the range and must not be returned.
    const std::string served = R"({"generatedAt":"x","days":[["2025-03-02",7,7,7,7],{"date":"2099-01-01","questionAttempts":1,"correctAttempts":0,"stagesCompleted":0,"timeSpentSeconds":0,"extra":1}]})";
    write_test_file(dir() / "daily_activity.json", served);
    EXPECT_EQ(call("get_daily_activity", range).json,
              R"([{"date":"2025-03-02","questionAttempts":7,"correctAttempts":7,"stagesCompleted":7,"timeSpentSeconds":7}])");
    // The text is compared byte for byte, so rewriting the file in its normal form would be
    // noticed.
    EXPECT_EQ(read_test_file(dir() / "daily_activity.json"), served);

    // A cache with no day in range is rebuilt from the log.
    EXPECT_EQ(call("get_daily_activity", {{"startDate", "2025-03-20"}, {"endDate", "2025-03-20"}}).json,
              R"([{"date":"2025-03-20","questionAttempts":0,"correctAttempts":0,"stagesCompleted":0,"timeSpentSeconds":9}])");
    // The log has events but none in April, so the answer is empty and the search does not go on
    // to the attempts.
    EXPECT_EQ(call("get_daily_activity", {{"startDate", "2025-04-01"}, {"endDate", "2025-04-30"}}).json, "[]");

    // In turn: a missing key, a negative count, a repeated key, text after the value, and a byte
    // that is not UTF-8.
    for (const char* bad : {R"({"generatedAt":"x"})",
                            R"({"generatedAt":"x","days":[{"date":"2025-03-02","questionAttempts":-1,"correctAttempts":0,"stagesCompleted":0,"timeSpentSeconds":0}]})",
                            R"({"generatedAt":"x","generatedAt":"y","days":[]})", "{} x", "\xff"}) {
        write_test_file(dir() / "daily_activity.json", bad);
        // The date 20 March can come only from the log, which proves that the bad file was passed
        // over.
        EXPECT_EQ(call("get_daily_activity", range).value()[0]["date"], "2025-03-20") << bad;
    }
}

TEST_F(Activity, DailyActivityNeverFails) {
    // Every source empty or unreadable: the answer is still an array.
    EXPECT_EQ(call("get_daily_activity", {{"startDate", ""}, {"endDate", "~"}}).json, "[]");
    // The call above wrote no cache, and reading a missing one succeeds without a value.
    auto r = read_daily_activity_cache(dir());
    ASSERT_TRUE(r);
    EXPECT_FALSE(*r);
    // This log fails to read as a whole. There are no stored attempts either, so the last source
    // gives an empty array.
    write_log("\xff\n");
    EXPECT_EQ(call("get_daily_activity", {{"startDate", ""}, {"endDate", "~"}}).json, "[]");
}

// ----- Learning summary

TEST_F(Activity, SummaryWithNothingWritesAProfileOfZerosAndServesIt) {
    EXPECT_EQ(call("get_learning_activity_summary").json,
              R"({"currentStreakDays":0,"longestStreakDays":0,"totalAttempts":0,"totalCorrect":0,"totalStagesCompleted":0,"totalTimeSpentSeconds":0})");
    // Zeros are written too, with a baseline of 0 and not an unset one; without it the next call
    // could not use the file.
    const std::string profile = read_test_file(dir() / "learning_profile.json");
    EXPECT_TRUE(testing::matches_regex(profile, R"(\{
  "currentStreakDays": 0,
  "longestStreakDays": 0,
  "totalAttempts": 0,
  "totalCorrect": 0,
  "totalStagesCompleted": 0,
  "totalTimeSpentSeconds": 0,
  "updatedAt": ")" + today() + R"(T\d\d:\d\d:\d\dZ",
  "legacyBaselineSeconds": 0
\})")) << profile;
    // Served from the file: a log written behind the cache's back is not read.
    write_log(line("attempt_correct", today() + "T00:00:00Z"));
    // The log now holds one correct attempt, yet the answer stays 0 because today's profile is
    // served.
    EXPECT_EQ(call("get_learning_activity_summary").value()["totalAttempts"], 0);
}

TEST_F(Activity, SummaryFromTheLog) {
    const std::string t = today() + "T08:00:00Z";
    // The last attempt's stamp is shorter than a date. It adds its 5 seconds but is not counted as
    // an attempt, which gives 2 attempts and 40 + 5 + 30 = 75 seconds.
    write_log(line("attempt_correct", t, R"("timeSpentSeconds":40)") + line("attempt_incorrect", t) +
              line("stage_completed", t) + line("study_time", t, R"("timeSpentSeconds":30)") +
              line("attempt_correct", "2025-01", R"("timeSpentSeconds":5)"));  // too short to count
    EXPECT_EQ(call("get_learning_activity_summary").json,
              R"({"currentStreakDays":1,"longestStreakDays":1,"totalAttempts":2,"totalCorrect":1,"totalStagesCompleted":1,"totalTimeSpentSeconds":75})");
    auto profile = read_learning_profile(dir());
    ASSERT_TRUE(profile && *profile);
    // The baseline is the attempts' share alone, 40 + 5, without the 30 seconds of study.
    EXPECT_EQ((*profile)->legacy_baseline_seconds, 45u);

    // The two amounts together exceed 32 bits by one; the total must stop at the maximum and not
    // wrap to 0.
    write_log(line("attempt_correct", t, R"("timeSpentSeconds":4294967295)") +
              line("study_time", t, R"("timeSpentSeconds":1)"));
    // Writing the log directly does not drop the profile, and the one from the first call is dated
    // today, so it would be served again.
    fs::remove(dir() / "learning_profile.json");
    EXPECT_EQ(call("get_learning_activity_summary").value()["totalTimeSpentSeconds"], 4294967295u);
}

TEST_F(Activity, SummaryServesOnlyCompleteProfilesWrittenToday) {
    // Three days in a row and no attempts: a recomputed answer shows a streak of 3 and 0 attempts,
    // far from the 9 and 7 in the planted profiles.
    write_log(line("course_imported", today() + "T00:00:00Z") + line("course_imported", days_ago(1) + "T00:00:00Z") +
              line("course_imported", days_ago(2) + "T00:00:00Z"));
    auto profile = [](std::string updated, std::string baseline) {
        return R"({"currentStreakDays":9,"longestStreakDays":9,"totalAttempts":7,"totalCorrect":0,"totalStagesCompleted":0,"totalTimeSpentSeconds":0,"updatedAt":")" +
               updated + "\"" + baseline + "}";
    };
    // Served files have today's date and a baseline, in object or array form. The others lack the
    // baseline, have it as null, carry another day or an unreadable date, or fail to parse because
    // 0.5 is not an integer.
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
            // Serving must not rewrite the file, not even to refresh its time.
            EXPECT_EQ(read_test_file(dir() / "learning_profile.json"), c.file);
        } else {
            EXPECT_EQ(got, json::parse(R"({"currentStreakDays":3,"longestStreakDays":3,"totalAttempts":0,"totalCorrect":0,"totalStagesCompleted":0,"totalTimeSpentSeconds":0})"))
                << c.file;
            auto rewritten = read_learning_profile(dir());
            ASSERT_TRUE(rewritten && *rewritten);
            // The baseline is 0 since the log has no attempts, but it is present, so the new
            // profile can be served.
            EXPECT_EQ((*rewritten)->legacy_baseline_seconds, 0u);
        }
    }
}

TEST_F(Activity, SummaryFromStoredAttemptsWhenTheLogIsEmpty) {
    add_course("c1", "Course One");
    // Midnight UTC of today in milliseconds, as a day has 86400000 of them. Attempt times are
    // stored as such numbers in text form.
    const std::int64_t now_ms = qv::time::today_day_number() * 86400000;
    add_attempt("a1", "c1", "m1", "s1", true, std::to_string(now_ms + 1000), 20);
    // Exactly one day before midnight, the first moment of yesterday, which makes a streak of 2
    // with the attempt today.
    add_attempt("a2", "c1", "m1", "s1", false, std::to_string(now_ms - 86400000), 25);
    // Stages stay 0 because attempts do not record them; the time is 20 + 25 = 45.
    EXPECT_EQ(call("get_learning_activity_summary").json,
              R"({"currentStreakDays":2,"longestStreakDays":2,"totalAttempts":2,"totalCorrect":1,"totalStagesCompleted":0,"totalTimeSpentSeconds":45})");
}

}  // namespace
}  // namespace calivorn_self_teaching_lib::commands::activity
