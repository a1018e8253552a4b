// JSON forms of the repository records.
#include "common/json/record.hpp"
#include "quorvel_core/calivorn-course-manager/repository/attempt.hpp"
#include "quorvel_core/calivorn-course-manager/repository/course.hpp"
#include "quorvel_core/calivorn-course-manager/repository/mistake_book.hpp"
#include "quorvel_core/calivorn-course-manager/repository/progress.hpp"
#include "quorvel_core/calivorn-course-manager/millis_text.hpp"
#include "quorvel_core/course_model/question.hpp"

namespace repo = calivorn_course_manager::repository;

// Each entry pairs a JSON key with the member it is written from. A new member of Attempt needs an
// entry here to appear in the text.
template <>
struct qv::json::RecordTraits<repo::Attempt> {
    static constexpr std::string_view expecting = "struct Attempt";
    // The order of entries is the key order of the text, and a test compares that text whole, so
    // moving an entry changes the format. The two `optional` members keep their key when empty: an
    // attempt without a time has "timeSpentSeconds":null.
    static constexpr auto fields = field_list(
        required("id", &repo::Attempt::id), required("questionId", &repo::Attempt::question_id),
        required("stageId", &repo::Attempt::stage_id), required("moduleId", &repo::Attempt::module_id),
        required("courseId", &repo::Attempt::course_id),
        required("studentAnswer", &repo::Attempt::student_answer),
        required("isCorrect", &repo::Attempt::is_correct),
        required("attemptNumber", &repo::Attempt::attempt_number),
        optional("timeSpentSeconds", &repo::Attempt::time_spent_seconds),
        required("hintsUsed", &repo::Attempt::hints_used), optional("errorType", &repo::Attempt::error_type),
        required("errorTags", &repo::Attempt::error_tags), required("timestamp", &repo::Attempt::timestamp));
};

// CourseProgress holds a ProgressStats, so this specialization stands before anything that could
// instantiate the traits for the nested record.
template <>
struct qv::json::RecordTraits<repo::ProgressStats> {
    static constexpr std::string_view expecting = "struct ProgressStats";
    static constexpr auto fields = field_list(
        required("totalStages", &repo::ProgressStats::total_stages),
        required("completedStages", &repo::ProgressStats::completed_stages),
        required("totalAttempts", &repo::ProgressStats::total_attempts),
        required("correctAttempts", &repo::ProgressStats::correct_attempts));
};

template <>
struct qv::json::RecordTraits<repo::CourseProgress> {
    static constexpr std::string_view expecting = "struct CourseProgress";
    static constexpr auto fields = field_list(
        required("courseId", &repo::CourseProgress::course_id),
        optional("currentModuleId", &repo::CourseProgress::current_module_id),
        optional("currentStageId", &repo::CourseProgress::current_stage_id),
        required("completedStages", &repo::CourseProgress::completed_stages),
        required("completedQuestions", &repo::CourseProgress::completed_questions),
        required("stats", &repo::CourseProgress::stats),
        optional("lastAccessedAt", &repo::CourseProgress::last_accessed_at));
};

template <>
struct qv::json::RecordTraits<repo::MistakeBookEntry> {
    static constexpr std::string_view expecting = "struct MistakeBookEntry";
    // The snapshot is a std::string like the other text members, so the question goes out as a
    // JSON string with its quotes escaped, not as a nested object. A reader has to parse that
    // string a second time.
    static constexpr auto fields = field_list(
        required("id", &repo::MistakeBookEntry::id), required("courseId", &repo::MistakeBookEntry::course_id),
        required("questionId", &repo::MistakeBookEntry::question_id),
        required("questionSnapshotJson", &repo::MistakeBookEntry::question_snapshot_json),
        required("status", &repo::MistakeBookEntry::status),
        required("reviewCount", &repo::MistakeBookEntry::review_count),
        optional("scheduledReviewAt", &repo::MistakeBookEntry::scheduled_review_at),
        optional("notes", &repo::MistakeBookEntry::notes),
        required("createdAt", &repo::MistakeBookEntry::created_at),
        required("updatedAt", &repo::MistakeBookEntry::updated_at));
};

template <>
struct qv::json::RecordTraits<repo::CourseSummary> {
    static constexpr std::string_view expecting = "struct CourseSummary";
    // Unlike the `optional` entries of the other records, the last two leave out the key itself
    // when there is no value. A course with neither creation time nor author ends with
    // moduleCount.
    static constexpr auto fields = field_list(
        required("id", &repo::CourseSummary::id), required("title", &repo::CourseSummary::title),
        required("description", &repo::CourseSummary::description),
        required("version", &repo::CourseSummary::version),
        required("importedAt", &repo::CourseSummary::imported_at),
        required("moduleCount", &repo::CourseSummary::module_count),
        omitted_when_empty("createdAt", &repo::CourseSummary::created_at),
        omitted_when_empty("author", &repo::CourseSummary::author));
};

namespace calivorn_course_manager::repository {

// The call instantiates the traits of the record, so the specializations have to stay above these
// functions. A change to the format belongs in the tables, not here.
std::string Attempt::write_json() const {
    return qv::json::to_text_of(*this);
}

std::string CourseProgress::write_json() const {
    return qv::json::to_text_of(*this);
}

// review_count, scheduled_review_at and notes are not touched here: their defaults (0 and no
// value) are what marks the entry as never reviewed.
MistakeBookEntry MistakeBookEntry::from_question(std::string_view course_id, const course_model::Question& question) {
    MistakeBookEntry entry;
    // The id depends on the course and question alone, so a second wrong answer gives the same
    // one: course "c1" and question "q7" give "mb:c1:q7".
    entry.id = "mb:" + std::string(course_id) + ":" + question.id;
    entry.course_id = std::string(course_id);
    entry.question_id = question.id;
    // A question that cannot be written does not stop the mistake from being recorded. Clearing
    // the string makes sure that no partial text passes for a snapshot.
    if (!question.write_json(entry.question_snapshot_json)) entry.question_snapshot_json.clear();
    entry.status = "active";
    entry.created_at = now_millis_text();
    // Copied instead of reading the clock again, so a new entry has exactly equal times; two
    // readings could differ by a millisecond.
    entry.updated_at = entry.created_at;
    return entry;
}

std::string MistakeBookEntry::write_json() const {
    return qv::json::to_text_of(*this);
}

std::string CourseSummary::write_json() const {
    return qv::json::to_text_of(*this);
}

}  // namespace calivorn_course_manager::repository
