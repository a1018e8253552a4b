// Start-up up to the window: panic log, legacy data, data folders, the four repositories, the
// Python environment variable, the MATLAB-language runner and the answer-judging service; and the
// one function that registers the managed state.
#pragma once

#include "host/host.hpp"

#include <memory>
#include <string>

namespace calivorn_course_manager::repository::sqlite {
class SqliteRepository;
class SqliteProgressRepository;
class SqliteAttemptRepository;
class SqliteMistakeBookRepository;
}  // namespace calivorn_course_manager::repository::sqlite

namespace calivorn_course_manager::interactive_service {
class InteractiveValidationService;
}  // namespace calivorn_course_manager::interactive_service

namespace calivorn_self_teaching_lib::window {

// What start-up builds before the window exists.
struct CoreObjects {
    std::shared_ptr<calivorn_course_manager::repository::sqlite::SqliteRepository> courses;
    std::shared_ptr<calivorn_course_manager::repository::sqlite::SqliteProgressRepository> progress;
    std::shared_ptr<calivorn_course_manager::repository::sqlite::SqliteAttemptRepository> attempts;
    std::shared_ptr<calivorn_course_manager::repository::sqlite::SqliteMistakeBookRepository> mistakes;
    std::shared_ptr<calivorn_course_manager::interactive_service::InteractiveValidationService> service;
};

// Registers the managed objects in their order: the repositories and the service (when `core` is
// given) and the debug stores. Fails naming the first type already managed.
qv::Status<std::string> register_managed_state(host::StateRegistry& state, const CoreObjects* core);

// Steps before the window: installs the panic log, migrates legacy data, creates the data folders,
// opens the repositories, sets CALIVORN_SHARED_VENV when absent, chooses the MATLAB-language runner
// and builds the judging service. A fatal step ends the process with status 101.
CoreObjects run_startup();

}  // namespace calivorn_self_teaching_lib::window
