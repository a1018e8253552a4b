// Stored answers: a question's attempt history and the active mistake book.
#pragma once

#include "host/host.hpp"

#include <string_view>

namespace calivorn_course_manager::repository::sqlite {
class SqliteAttemptRepository;
class SqliteMistakeBookRepository;
}  // namespace calivorn_course_manager::repository::sqlite

namespace calivorn_self_teaching_lib::commands::attempt {

namespace sqlite = calivorn_course_manager::repository::sqlite;

host::Outcome get_attempt_history(sqlite::SqliteAttemptRepository& attempts, std::string_view question_id);
host::Outcome get_mistake_book(sqlite::SqliteMistakeBookRepository& mistakes);

}  // namespace calivorn_self_teaching_lib::commands::attempt
