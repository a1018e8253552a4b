#include "commands/attempt.hpp"

#include "commands/course.hpp"

#include "quorvel_core/calivorn-course-manager/repository/sqlite/attempt.hpp"
#include "quorvel_core/calivorn-course-manager/repository/sqlite/mistake_book.hpp"

namespace calivorn_self_teaching_lib::commands::attempt {

host::Outcome get_attempt_history(sqlite::SqliteAttemptRepository& attempts, std::string_view question_id) {
    auto list = attempts.list_by_question(question_id);
    if (!list) return qv::fail(list.error().to_string());
    return host::JsonText::raw(course::write_json_array(*list));
}

host::Outcome get_mistake_book(sqlite::SqliteMistakeBookRepository& mistakes) {
    auto list = mistakes.list_active();
    if (!list) return qv::fail(list.error().to_string());
    return host::JsonText::raw(course::write_json_array(*list));
}

}  // namespace calivorn_self_teaching_lib::commands::attempt
