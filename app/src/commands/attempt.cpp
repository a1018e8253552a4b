/*
 * Serves two read-only queries on stored answers: each takes a list from its repository and
 * returns it as raw JSON array text, or turns a repository error into a failed outcome.
 */
#include "commands/attempt.hpp"

#include "commands/course.hpp"

#include "quorvel_core/calivorn-course-manager/repository/sqlite/attempt.hpp"
#include "quorvel_core/calivorn-course-manager/repository/sqlite/mistake_book.hpp"

namespace calivorn_self_teaching_lib::commands::attempt {

host::Outcome get_attempt_history(sqlite::SqliteAttemptRepository& attempts, std::string_view question_id,
                                  const std::optional<std::string>& course_id) {
    std::optional<std::string> course = course_id;
    // The owner is looked up only when the caller names no course; a given course id is used as it
    // is.
    if (!course) {
        auto owner = attempts.course_of_question(question_id);
        if (!owner) return qv::fail(owner.error().to_string());
        // No course holds the question, which counts as an empty history and not as a failure.
        if (!*owner) return host::JsonText::raw("[]");
        course = std::move(*owner);
    }
    auto list = attempts.list_by_question(*course, question_id);
    if (!list) return qv::fail(list.error().to_string());
    return host::JsonText::raw(course::write_json_array(*list));
}

host::Outcome get_mistake_book(sqlite::SqliteMistakeBookRepository& mistakes) {
    auto list = mistakes.list_active();
    if (!list) return qv::fail(list.error().to_string());
    return host::JsonText::raw(course::write_json_array(*list));
}

}  // namespace calivorn_self_teaching_lib::commands::attempt
