/*
 * Answers two commands from report.json files on disk: the known issues of one course, and a
 * health summary per course folder. Both look below the folders from report_roots, find candidates
 * with report_files and extract cases through known_issues_of, which summary_of calls too. They
 * treat bad reports differently: the single-course command returns an error, while the summary
 * moves on to the course's next report. Nothing is cached, so a later call sees changed files.
 */
#include "commands/course_health.hpp"

#include "config/files.hpp"

#include "common/fs/confine.hpp"
#include "common/json/record.hpp"
#include "common/text/utf8.hpp"

#include <algorithm>

namespace ch = calivorn_self_teaching_lib::commands::course_health;

// The keys are written in the order of this list, and the tests compare that text exactly. Both
// specializations must stand before the to_json functions, whose calls instantiate them.
template <>
struct qv::json::RecordTraits<ch::KnownIssue> {
    static constexpr std::string_view expecting = "struct KnownIssue";
    static constexpr auto fields = field_list(
        required("questionId", &ch::KnownIssue::question_id),
        required("engineLimitation", &ch::KnownIssue::engine_limitation),
        required("knownIssue", &ch::KnownIssue::known_issue), required("skip", &ch::KnownIssue::skip));
};

// generatedAt is the one optional key, because summary_of leaves generated_at unset when the
// report has no such text.
template <>
struct qv::json::RecordTraits<ch::CourseHealthSummary> {
    static constexpr std::string_view expecting = "struct CourseHealthSummary";
    static constexpr auto fields = field_list(
        required("courseId", &ch::CourseHealthSummary::course_id), required("total", &ch::CourseHealthSummary::total),
        required("passed", &ch::CourseHealthSummary::passed), required("failed", &ch::CourseHealthSummary::failed),
        required("skipped", &ch::CourseHealthSummary::skipped),
        required("knownEngineLimitations", &ch::CourseHealthSummary::known_engine_limitations),
        optional("generatedAt", &ch::CourseHealthSummary::generated_at),
        required("knownIssues", &ch::CourseHealthSummary::known_issues));
};

namespace calivorn_self_teaching_lib::commands::course_health {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Gives null for a missing key and also when the value is no object, so callers can pass an array
// or a string unchecked. The pointer leads into object and must not outlive it.
const json* member(const json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

std::uint64_t count(const json& summary, std::string_view key) {
    const json* v = member(summary, key);
    // nlohmann's parser stores 12 as unsigned, -1 as signed and 12.0 as floating point, so the
    // last two give 0 here instead of being converted.
    return v && v->is_number_unsigned() ? v->get<std::uint64_t>() : 0;
}

// The report.json files of a course folder's run folders, in directory order.
std::vector<fs::path> report_files(const fs::path& course_dir) {
    std::vector<fs::path> reports;
    std::error_code ec;
    fs::directory_iterator it(course_dir, ec);
    // A course folder that is missing or can't be opened counts as one without reports.
    if (ec) return reports;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        // A failed step ends the walk but keeps the reports found so far.
        if (ec) break;
        fs::path report = it->path() / "report.json";
        std::error_code file_ec;
        if (fs::is_regular_file(report, file_ec)) reports.push_back(std::move(report));
    }
    return reports;
}

// The first report of a course folder that reads and parses.
std::optional<json> usable_report(const fs::path& course_dir) {
    for (const fs::path& report : report_files(course_dir)) {
        auto text = config::read_text_file(report);
        if (!text) continue;
        auto parsed = qv::json::from_text<json>(*text);
        // Any valid JSON ends the search, even an array or an object without counts; summary_of
        // then keeps its defaults.
        if (parsed) return std::move(*parsed);
    }
    return std::nullopt;
}

}  // namespace

std::vector<fs::path> report_roots(const fs::path& working_dir) {
    // From top/base/w1/w2 the first path leads into top/base and the second into top.
    return {working_dir / "../../calivorn-course-core/reports/without-ui",
            working_dir / "../../../calivorn-course-core/reports/without-ui"};
}

std::vector<KnownIssue> known_issues_of(const json& report) {
    std::vector<KnownIssue> out;
    const json* cases = member(report, "cases");
    if (!cases || !cases->is_array()) return out;
    for (const json& c : *cases) {
        const json* limitation = member(c, "engineLimitation");
        const json* question = member(c, "questionId");
        // An empty limitation text is accepted, an empty question id is not. A case that fails is
        // dropped alone; the others keep their order and duplicates.
        if (!limitation || !limitation->is_string() || !question || !question->is_string() ||
            question->get_ref<const std::string&>().empty()) {
            continue;
        }
        const json* note = member(c, "knownIssue");
        const json* skip = member(c, "skip");
        // A wrong type in these two fields doesn't drop the case: a knownIssue of 7 becomes an
        // empty text, and a quoted "true" for skip becomes false.
        out.push_back({question->get<std::string>(), limitation->get<std::string>(),
                       note && note->is_string() ? note->get<std::string>() : std::string(),
                       skip && skip->is_boolean() && skip->get<bool>()});
    }
    return out;
}

CourseHealthSummary summary_of(std::string course_id, const json& report) {
    CourseHealthSummary s;
    s.course_id = std::move(course_id);
    s.known_issues = known_issues_of(report);
    if (const json* summary = member(report, "summary"); summary && summary->is_object()) {
        s.total = count(*summary, "total");
        s.passed = count(*summary, "passed");
        s.failed = count(*summary, "failed");
        s.skipped = count(*summary, "skipped");
        s.known_engine_limitations = count(*summary, "knownEngineLimitations");
    }
    if (const json* at = member(report, "generatedAt"); at && at->is_string()) s.generated_at = at->get<std::string>();
    return s;
}

std::string to_json(const std::vector<KnownIssue>& issues) { return qv::json::to_text_of(issues); }

std::string to_json(const std::vector<CourseHealthSummary>& summaries) { return qv::json::to_text_of(summaries); }

host::Outcome get_known_issues_in(const fs::path& working_dir, std::string_view course_id) {
    // A refused name, such as .. or c1/run, gets the same empty list as an unknown course, before
    // a path is built from it.
    if (!qv::fs::is_plain_name(course_id)) return host::JsonText::raw("[]");
    for (const fs::path& root : report_roots(working_dir)) {
        auto course = qv::fs::confine(root, course_id);
        // A folder that confine rejects, such as a link leading out of the root, counts as not
        // found in this root.
        if (!course) continue;
        const std::vector<fs::path> reports = report_files(course->path);
        if (reports.empty()) continue;
        // Only the first report in directory order is used. If it can't be read or parsed, the
        // command fails without trying later runs or the second root.
        const fs::path& report = reports.front();
        auto text = config::read_text_file(report);
        if (!text) {
            return qv::fail("Failed to read without-ui report " + qv::text::to_utf8_lossy(report.string()) + ": " +
                            text.error().message());
        }
        auto parsed = qv::json::from_text<json>(*text);
        if (!parsed) return qv::fail("Failed to parse without-ui report: " + parsed.error().to_string());
        return host::JsonText::raw(to_json(known_issues_of(*parsed)));
    }
    return host::JsonText::raw("[]");
}

host::Outcome get_course_health_summary_in(const fs::path& working_dir) {
    std::vector<CourseHealthSummary> out;
    std::error_code ec;
    for (const fs::path& root : report_roots(working_dir)) {
        if (!fs::is_directory(root, ec)) continue;
        fs::directory_iterator it(root, ec);
        // A root that exists but can't be opened also ends the search, and the answer is an empty
        // list.
        if (ec) break;
        for (; it != fs::directory_iterator(); it.increment(ec)) {
            if (ec) break;
            std::string name = it->path().filename().string();
            std::error_code dir_ec;
            // The folder name becomes the courseId in the JSON text, so a name that isn't valid
            // UTF-8 is left out.
            if (!fs::is_directory(it->path(), dir_ec) || !qv::text::is_valid_utf8(name)) continue;
            if (auto report = usable_report(it->path())) out.push_back(summary_of(std::move(name), *report));
        }
        break;  // only the first root that exists
    }
    // Directory order is unspecified, so the result is sorted. Strings compare by bytes, which
    // puts B before a, ab and b.
    std::stable_sort(out.begin(), out.end(),
                     [](const CourseHealthSummary& a, const CourseHealthSummary& b) { return a.course_id < b.course_id; });
    return host::JsonText::raw(to_json(out));
}

// With an empty path the roots are relative to the process's current folder.
host::Outcome get_known_issues(std::string_view course_id) { return get_known_issues_in({}, course_id); }

host::Outcome get_course_health_summary() { return get_course_health_summary_in({}); }

}  // namespace calivorn_self_teaching_lib::commands::course_health
