// Stored answers: a question's attempt history and the active mistake book.
#pragma once

#include "host/host.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace calivorn_course_manager::repository::sqlite {
class SqliteAttemptRepository;
class SqliteMistakeBookRepository;
}  // namespace calivorn_course_manager::repository::sqlite

namespace calivorn_self_teaching_lib::commands::attempt {

namespace sqlite = calivorn_course_manager::repository::sqlite;

// The attempts at a question within one course, oldest first. Two courses may use the same question id:
// without `course_id` the course is the one that holds the question (`SqliteAttemptRepository::course_of_question`).
host::Outcome get_attempt_history(sqlite::SqliteAttemptRepository& attempts, std::string_view question_id,
                                  const std::optional<std::string>& course_id = std::nullopt);
host::Outcome get_mistake_book(sqlite::SqliteMistakeBookRepository& mistakes);

}  // namespace calivorn_self_teaching_lib::commands::attempt
