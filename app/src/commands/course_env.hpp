// The Python-environment commands: the shared environment and each course's own.
#pragma once

#include "host/host.hpp"

#include <string_view>

namespace calivorn_course_manager::repository::sqlite {
class SqliteRepository;
}

namespace calivorn_self_teaching_lib::platform {
class Opener;
}

namespace calivorn_self_teaching_lib::commands::course {

// Takes calivorn_py from the first course that has it.
host::Outcome rebuild_shared_venv();
// Has no failure answer: what cannot be found out shows as false, 0 or an empty list.
host::Outcome get_shared_venv_status();
// Fails only when uv cannot be started; other problems are listed in the answer.
host::Outcome verify_shared_venv();

// Leaves out courses without pythonRuntime.
host::Outcome list_python_env_statuses(calivorn_course_manager::repository::sqlite::SqliteRepository& courses);
host::Outcome list_python_env_packages(std::string_view course_id);
host::Outcome rebuild_python_env(std::string_view course_id);
host::Outcome open_venv_in_explorer(platform::Opener& opener, std::string_view course_id);

}  // namespace calivorn_self_teaching_lib::commands::course
