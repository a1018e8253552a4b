/*
 * Checks the course-health commands against report trees built in a temporary folder, and the JSON
 * conversions against literals. Tests that need files use the Reports fixture, write below its
 * first or second root and compare the parsed answers. The other tests call known_issues_of and
 * summary_of directly, without touching the disk. Expected texts are often exact, so key order and
 * error wording are covered too.
 */
#include "commands/course_health.hpp"

#include "testing/temp_home.hpp"

#include <gtest/gtest.h>

namespace calivorn_self_teaching_lib::commands::course_health {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::write_test_file;

// <tmp>/top/base/w1/w2 is the working folder: the first root lies in base, the second in top.
struct Reports {
    // Must stay the first member: the paths below are initialized from it in declaration order.
    testing::TempDir dir;
    fs::path working = dir.path() / "top" / "base" / "w1" / "w2";
    fs::path first = dir.path() / "top" / "base" / "calivorn-course-core" / "reports" / "without-ui";
    fs::path second = dir.path() / "top" / "calivorn-course-core" / "reports" / "without-ui";
    // Creates only the working folder, so a root exists only once a test writes into it. On POSIX
    // systems w1 and w2 must exist for the .. steps of the roots to resolve.
    Reports() { fs::create_directories(working); }

    json issues(std::string_view course) const {
        // A failure becomes a JSON string starting with "error: ", so one EXPECT_EQ form can check
        // both lists and error texts.
        auto r = get_known_issues_in(working, course);
        return r ? json::parse(r->text()) : json("error: " + r.error());
    }
    json summaries() const { return json::parse(get_course_health_summary_in(working)->text()); }
};

TEST(CourseHealth, NoReportRootAnswersEmptyLists) {
    Reports r;
    EXPECT_EQ(r.issues("c1"), json::array());
    EXPECT_EQ(r.summaries(), json::array());
    EXPECT_EQ(get_known_issues("c1")->text(), "[]");  // relative to the test's own working folder
}

TEST(CourseHealth, KnownIssuesNeedALimitationTextAndAQuestionId) {
    // q2 stays because an empty limitation is still text, and q8 stays with defaults for its
    // mistyped fields. Null, a number, a missing key or an empty id drops the case, and the bare
    // string at the end must not break the loop.
    const json report = json::parse(R"({"cases":[
        {"questionId":"q1","engineLimitation":"no plots","knownIssue":"see #12","skip":true},
        {"questionId":"q2","engineLimitation":""},
        {"questionId":"q3"},
        {"questionId":"q4","engineLimitation":null},
        {"questionId":"q5","engineLimitation":3},
        {"questionId":"","engineLimitation":"x"},
        {"engineLimitation":"x"},
        {"questionId":"q8","engineLimitation":"x","knownIssue":7,"skip":"true"},
        "not a case"]})");
    EXPECT_EQ(to_json(known_issues_of(report)),
              R"([{"questionId":"q1","engineLimitation":"no plots","knownIssue":"see #12","skip":true},)"
              R"({"questionId":"q2","engineLimitation":"","knownIssue":"","skip":false},)"
              R"({"questionId":"q8","engineLimitation":"x","knownIssue":"","skip":false}])");
    // An object in place of the cases array, or an array in place of the whole report, gives no
    // issues.
    EXPECT_TRUE(known_issues_of(json::parse(R"({"cases":{}})")).empty());
    EXPECT_TRUE(known_issues_of(json::array()).empty());
}

TEST(CourseHealth, CountsAreNonNegativeIntegersOnly) {
    struct Case {
        const char* total;
        // The last two rows sit on either side of the 64-bit limit: 18446744073709551615 is kept,
        // while one more no longer fits an unsigned integer, is parsed as floating point and
        // counts as 0. 1e2 is floating point as well, although its value is whole.
        std::uint64_t count;
    } cases[] = {{"12", 12}, {"-1", 0}, {"12.5", 0}, {"12.0", 0}, {"\"12\"", 0}, {"1e2", 0}, {"null", 0},
                 {"18446744073709551615", 18446744073709551615ull}, {"18446744073709551616", 0}};
    for (const auto& c : cases) {
        auto report = json::parse(std::string(R"({"summary":{"total":)") + c.total + "}}");
        EXPECT_EQ(summary_of("c", report).total, c.count) << c.total;
    }
    // An empty generatedAt is still text and is kept, unlike the missing one in the array report
    // below.
    auto without_summary = summary_of("c", json::parse(R"({"generatedAt":"","cases":[{"questionId":"q","engineLimitation":"e"}]})"));
    EXPECT_EQ(to_json(std::vector{without_summary}),
              R"([{"courseId":"c","total":0,"passed":0,"failed":0,"skipped":0,"knownEngineLimitations":0,)"
              R"("generatedAt":"","knownIssues":[{"questionId":"q","engineLimitation":"e","knownIssue":"","skip":false}]}])");
    auto array_report = summary_of("c", json::parse(R"([{"generatedAt":"x"}])"));
    EXPECT_EQ(array_report.generated_at, std::nullopt);
    EXPECT_TRUE(array_report.known_issues.empty());
}

TEST(CourseHealth, SummariesUseTheFirstUsableReportSortedByBytes) {
    Reports r;
    const char* full = R"({"generatedAt":"2025-01-01T00:00:00Z","summary":{"total":3,"passed":1,"failed":1,
        "skipped":1,"knownEngineLimitations":1},"cases":[{"questionId":"q","engineLimitation":"e"}]})";
    // The ids are written out of order so that the result shows the sorting.
    for (const char* id : {"b", "ab", "B", "a"}) write_test_file(r.first / id / "run1" / "report.json", full);
    fs::create_directories(r.first / "empty-course" / "run0");
    // Course a now has a broken and a good run. Its summary must come from run1 whichever of the
    // two the directory lists first.
    write_test_file(r.first / "a" / "broken-run" / "report.json", "{ not json");
    write_test_file(r.first / "a" / "no-report" / "notes.txt", "");
    write_test_file(r.first / "stray-file.json", "{}");
    // The first root exists, so this course must not appear in the summaries.
    write_test_file(r.second / "only-second" / "run" / "report.json", full);

    json s = r.summaries();
    std::vector<std::string> ids;
    for (const auto& e : s) ids.push_back(e["courseId"]);
    EXPECT_EQ(ids, (std::vector<std::string>{"B", "a", "ab", "b"}));
    EXPECT_EQ(s[1], json::parse(R"({"courseId":"a","total":3,"passed":1,"failed":1,"skipped":1,"knownEngineLimitations":1,
        "generatedAt":"2025-01-01T00:00:00Z","knownIssues":[{"questionId":"q","engineLimitation":"e","knownIssue":"","skip":false}]})"));
}

TEST(CourseHealth, KnownIssuesReadTheFirstReportFoundAcrossRoots) {
    Reports r;
    write_test_file(r.second / "c1" / "run" / "report.json",
                    R"({"cases":[{"questionId":"q9","engineLimitation":"gpu"}]})");
    // The first root has the course folder but no report in it, so the search must go on to the
    // second root.
    fs::create_directories(r.first / "c1" / "run-without-report");
    EXPECT_EQ(r.issues("c1"), json::parse(R"([{"questionId":"q9","engineLimitation":"gpu","knownIssue":"","skip":false}])"));
    EXPECT_EQ(r.issues(".."), json::array());
    EXPECT_EQ(r.issues("c1/run"), json::array());
    // The length keeps the NUL byte in the name. Cut off at that byte it would read c1 and return
    // the q9 issue.
    EXPECT_EQ(r.issues(std::string("c1\0", 3)), json::array());
    // A course folder that is a link leading out of the reports is not read.
    write_test_file(r.dir.path() / "elsewhere" / "run" / "report.json",
                    R"({"cases":[{"questionId":"q1","engineLimitation":"gpu"}]})");
    // The name c4 is plain in itself, so it is the link's target that must keep q1 out of the
    // answer.
    fs::create_directory_symlink(r.dir.path() / "elsewhere", r.first / "c4");
    EXPECT_EQ(r.issues("c4"), json::array());

    write_test_file(r.first / "c2" / "run" / "report.json", "{\"cases\": [1,]}");
    // Column 14 is the closing bracket right after the comma in the text above.
    EXPECT_EQ(r.issues("c2"), json("error: Failed to parse without-ui report: trailing comma at line 1 column 14"));
    // The byte 0xff can't occur in UTF-8, so the failure comes from reading, before any parsing.
    write_test_file(r.first / "c3" / "run" / "report.json", "\xff");
    EXPECT_EQ(r.issues("c3"), json("error: Failed to read without-ui report " +
                                   (report_roots(r.working)[0] / "c3" / "run" / "report.json").string() +
                                   ": stream did not contain valid UTF-8"));
}

}  // namespace
}  // namespace calivorn_self_teaching_lib::commands::course_health
