/*
 * Exercises the append-only activity log, the study-time command that writes to it, and the streak
 * calculation. The log tests compare exact lines and then read them back, so they pin both the
 * written format and what the reader accepts. Cache files planted beforehand show whether an
 * append dropped them. The failure cases put a folder or a file where the code needs the opposite,
 * and the command tests also check the events sent to the host.
 */
#include "commands/activity.hpp"

#include "commands/activity_test_support.hpp"
#include "config/paths.hpp"
#include "testing/text.hpp"

#include "common/time/time.hpp"

#include <gtest/gtest.h>

#include <barrier>
#include <thread>

namespace calivorn_self_teaching_lib::commands::activity {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::read_test_file;
using testing::write_test_file;
using namespace test_support;

// ----- The log

TEST_F(Activity, AppendsWriteOneCompactLineInTableOrderAndDropTheCaches) {
    // The contents do not matter; the files are planted so that their removal by the append can be
    // seen.
    write_test_file(dir() / "daily_activity.json", "{}");
    write_test_file(dir() / "learning_profile.json", "{}");
    // The title mixes non-ASCII text with quotes: the quotes must come out escaped and the other
    // characters unchanged.
    RecentActivityItem imported{.id = new_event_id(), .kind = "course_imported", .course_id = "c1",
                                .course_title = "标题 \"x\"", .timestamp = "2025-03-07T09:05:03Z"};
    log_activity_event(imported);
    EXPECT_FALSE(fs::exists(dir() / "daily_activity.json"));
    EXPECT_FALSE(fs::exists(dir() / "learning_profile.json"));
    // An empty course title is still written, as the field is required, while the unset optional
    // fields are left out of the line.
    RecentActivityItem study{.id = "evt_x", .kind = "study_time", .course_id = "c1", .course_title = "",
                             .stage_id = "s1", .timestamp = "2025-03-07T09:05:04Z", .time_spent_seconds = 30,
                             .session_id = "sess"};
    log_activity_event(study);
    const std::string text = read_test_file(log());
    auto lines = lines_of(text);
    ASSERT_EQ(lines.size(), 2u);
    // Each record ends in a bare LF, with no CR on any platform.
    EXPECT_TRUE(text.ends_with("\n") && text.find('\r') == std::string::npos);
    // The pattern demands a version 4 UUID after the prefix: the third group starts with 4 and the
    // fourth with 8, 9, a or b.
    EXPECT_TRUE(testing::matches_regex(lines[0], R"(\{"id":"evt_[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}","kind":"course_imported","courseId":"c1","courseTitle":"标题 \\"x\\"","timestamp":"2025-03-07T09:05:03Z"\})"))
        << lines[0];
    EXPECT_EQ(lines[1], R"({"id":"evt_x","kind":"study_time","courseId":"c1","courseTitle":"","stageId":"s1","timestamp":"2025-03-07T09:05:04Z","timeSpentSeconds":30,"sessionId":"sess"})");
    // 40 characters are the 4 of "evt_" plus the 36 of a UUID with its hyphens.
    EXPECT_EQ(new_event_id().size(), 40u);
    EXPECT_NE(new_event_id(), new_event_id());
    auto read = read_activity_events();
    ASSERT_TRUE(read);
    // Reading back must give equal records, so unset optionals have to return as unset and not as
    // empty strings.
    EXPECT_EQ(*read, (std::vector<RecentActivityItem>{imported, study}));
}

TEST_F(Activity, AFailedAppendWarnsAndKeepsTheCaches) {
    testing::LogCapture logs;
    fs::create_directories(log());  // a folder where the log should be
    write_test_file(dir() / "daily_activity.json", "{}");
    // The call returns no error to check; the warning captured below is the visible trace of the
    // failure.
    log_activity_event({.id = "evt_1", .kind = "course_imported", .course_id = "c", .course_title = "", .timestamp = "t"});
    EXPECT_EQ(logs.messages(qv::log::Level::warn, log_target),
              std::vector<std::string>{"[activity] Failed to log event: Failed to open activity.jsonl: Is a directory"});
    // Nothing was added to the log, so the cache still matches it and must not be dropped.
    EXPECT_TRUE(fs::exists(dir() / "daily_activity.json"));

    // The records folder cannot be made: the command still books and answers.
    fs::remove_all(config::user_data_dir());
    // A plain file now sits at the path of the data folder, so no folder can be created beneath
    // it.
    write_test_file(config::user_data_dir(), "a file in the way");
    auto a = call("record_study_time", {{"courseId", "c"}, {"sessionId", "s"}, {"timeSpentSeconds", 5}});
    EXPECT_EQ(a.json, "null");
    EXPECT_TRUE(logs.contains("[activity] Failed to log event: Failed to create records dir: "));
    // The front end is told even though the line could not be written.
    EXPECT_EQ(host->events().size(), 1u);
}

TEST_F(Activity, TheReaderKeepsValidLinesAndSkipsTheRest) {
    // Each line tests one rule under its own kind letter, so the kept kinds name the accepted
    // lines. Times must be unsigned 32-bit integers: -1, 1.5, 1e2 and 4294967296 drop their lines,
    // while 4294967295 is the largest that passes. The last line has no end, like a write cut
    // short.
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
    // The indexes below follow this order: 2 is c, 3 is e and 4 is m.
    EXPECT_EQ(kinds, (std::vector<std::string>{"a", "b", "c", "e", "m"}));
    EXPECT_EQ((*read)[3].is_correct, std::nullopt);
    EXPECT_EQ((*read)[4].time_spent_seconds, 4294967295u);
    EXPECT_EQ((*read)[2].timestamp, "t3");
}

TEST_F(Activity, ANonUtf8LineFailsTheWholeReadAndAMissingLogIsEmpty) {
    // No log has been written yet; the read succeeds with no items instead of failing.
    auto empty = read_activity_events();
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
    // The bad byte stands between two good lines. Unlike malformed JSON, which costs one line, it
    // makes the whole read fail, and the good line before it is not returned.
    write_log(line("a", "t1") + "{\"id\":\"\xff\"}\n" + line("b", "t2"));
    auto read = read_activity_events();
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), "Failed to read line: stream did not contain valid UTF-8");
}

TEST_F(Activity, ManyThreadsAppendingLeaveOnlyWholeLines) {
    constexpr int threads = 8, each = 150;
    // The barrier holds the threads until all 8 have started, so that their appends overlap.
    std::barrier start(threads);
    std::vector<std::thread> pool;
    const std::string long_title(5000, 'x');  // records longer than a pipe buffer's atomic size
    for (int t = 0; t < threads; ++t) {
        pool.emplace_back([&, t] {
            start.arrive_and_wait();
            for (int i = 0; i < each; ++i) {
                // Long and empty titles alternate, so a write split in two would likely mix with a
                // short record from another thread.
                log_activity_event({.id = new_event_id(), .kind = "k" + std::to_string(t), .course_id = "c",
                                    .course_title = i % 2 ? long_title : "", .timestamp = "2025-01-01T00:00:00Z"});
            }
        });
    }
    for (auto& th : pool) th.join();
    auto lines = lines_of(read_test_file(log()));
    // 8 threads with 150 records each must give 1200 lines: none lost, none merged.
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(threads * each));
    // The count alone would miss lines with swapped pieces, so each line is parsed as well.
    for (const auto& l : lines) ASSERT_TRUE(RecentActivityItem::from_line(l)) << l.substr(0, 80);
}

// ----- Study time

TEST_F(Activity, StudyTimeBooksAtMostAMinuteAndTellsTheFrontEnd) {
    // Only c1 exists. The case with the course id "nope" is still booked, with an empty title.
    add_course("c1", "Course One");
    // The cases walk the bounds: 0 writes nothing, 1 and 60 are kept, and 61 and 4294967295 are
    // both cut to 60. The case with 0 must stay first, because it expects that no event has been
    // sent yet.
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
    // The log grows across the cases, so this running count tells whether the latest call added
    // exactly one line.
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
        // A null stageId counts the same as a missing one.
        EXPECT_EQ(item->stage_id, c.args.contains("stageId") && c.args["stageId"].is_string()
                                      ? std::optional<std::string>("s1") : std::nullopt);
        EXPECT_TRUE(lines.back().ends_with(*c.line_tail)) << lines.back();
        EXPECT_EQ(host->events().back(),
                  (TestHost::Event{"activity-updated", R"({"courseId":")" + c.args["courseId"].get<std::string>() + "\"}"}));
    }
    // Four events for five cases, as the one with 0 seconds sends none.
    EXPECT_EQ(host->events().size(), 4u);
    EXPECT_EQ(call("record_study_time", {{"courseId", "c1"}, {"timeSpentSeconds", 5}}).error(),
              "invalid args `sessionId` for command `record_study_time`: command record_study_time missing required key sessionId");
    // The rejected call must leave no line behind.
    EXPECT_EQ(lines_of(read_test_file(log())).size(), written);
}

// The current streak must include today, so the run of 28 and 29 February gives 0 and 2 when today
// is 1 March. In the case wanting 2 and 4, today and 29 February form the current run; 28 February
// is missing, and 24 to 27 February form the longest.
TEST(Streaks, RunsOfConsecutiveDays) {
    // A fixed today just after a leap day makes 29 February matter: in 2024 it links 28 February
    // to 1 March.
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
    // Day number 0 is 1970-01-01; the walk backwards has to step before the epoch to find that the
    // run ends.
    EXPECT_EQ(compute_streaks({"1970-01-01"}, 0), (Streaks{1, 1}));
}

}  // namespace
}  // namespace calivorn_self_teaching_lib::commands::activity
