/*
 * Prepares the process and builds the objects that must exist before the window. Legacy data is
 * migrated before the folders are made and the database is opened; four repositories then open on
 * one database file, and the judging service is built on three of them with a runner and an
 * optional enhancer. A step the program cannot do without ends in `fatal`, while a failed records
 * folder, a failed back-fill or a missing API key only logs a warning.
 */
#include "window/startup.hpp"

#include "commands/judge_settings.hpp"
#include "common/logging/log.hpp"
#include "common/process/malloc_arenas.hpp"
#include "config/legacy_data.hpp"
#include "config/paths.hpp"
#include "lib/panic_log.hpp"
#include "lib/worker_pool.hpp"
#include "llm_pipeline/mod.hpp"
#include "quorvel_core/calivorn-course-execution/python_env/lookup.hpp"
#include "quorvel_core/calivorn-course-execution/python_env/sync.hpp"
#include "quorvel_core/calivorn-course-manager/interactive_service.hpp"
#include "quorvel_core/calivorn-course-manager/repository/sqlite/attempt.hpp"
#include "quorvel_core/calivorn-course-manager/repository/sqlite/course.hpp"
#include "quorvel_core/calivorn-course-manager/repository/sqlite/mistake_book.hpp"
#include "quorvel_core/calivorn-course-manager/repository/sqlite/progress.hpp"

#include <cstdlib>
#include <system_error>

namespace calivorn_self_teaching_lib::window {
namespace {

constexpr std::string_view target = "calivorn_self_teaching_lib";
namespace sqlite = calivorn_course_manager::repository::sqlite;
namespace execution = calivorn_course_execution;

// Relies on `fatal` not returning, since the result is dereferenced right after the check. `what`
// becomes the start of the message, before the repository's own error text.
template <class Repo>
std::shared_ptr<Repo> open_or_die(const std::filesystem::path& db, std::string_view what) {
    auto repo = Repo::open(db);
    if (!repo) fatal(std::string(what) + ": " + repo.error().debug_string());
    return *repo;
}

}  // namespace

CoreObjects run_startup() {
    qv::process::bound_malloc_arenas();
    install_panic_log();
    config::migrate_legacy_data();
    const std::filesystem::path db = config::app_data_dir() / "self_teaching.db";
    // The folder has to exist before the repositories open `db` inside it; the line above only
    // forms the path.
    if (auto made = config::create_app_data_dir(); !made) fatal("Failed to create app data directory: " + made.error());

    const std::filesystem::path records = config::user_data_dir() / "records";
    // With an error code the call reports a failure instead of throwing, so start-up goes on
    // without the folder.
    std::error_code ec;
    std::filesystem::create_directories(records, ec);
    if (ec)
        qv::log::warn(target, "Failed to create records directory: Failed to create records directory {}: {}",
                      records.string(), ec.message());

    CoreObjects core;
    core.courses = open_or_die<sqlite::SqliteRepository>(db, "Failed to open course repository");
    core.progress = open_or_die<sqlite::SqliteProgressRepository>(db, "Failed to open progress repository");
    core.attempts = open_or_die<sqlite::SqliteAttemptRepository>(db, "Failed to open attempt repository");
    core.mistakes = open_or_die<sqlite::SqliteMistakeBookRepository>(db, "Failed to open mistake book repository");
    // Records that older versions stored without their course are given it off the way to the window.
    runtime().spawn(Lane::long_waits, [attempts = core.attempts, mistakes = core.mistakes] {
        // The two passes are independent: if the first fails, the second still runs. The task
        // holds its own shared pointers, so the repositories live at least as long as it does.
        if (auto done = attempts->assign_unscoped(); !done)
            qv::log::warn(target, "Attempts without their course stay so until the next start: {}", done.error().to_string());
        if (auto done = mistakes->assign_unscoped(); !done)
            qv::log::warn(target, "Mistake-book entries without their course stay so until the next start: {}",
                          done.error().to_string());
    });

    // A value already in the environment wins, even an empty one, because getenv gives null only
    // for an absent variable.
    if (!std::getenv("CALIVORN_SHARED_VENV") &&
        ::setenv("CALIVORN_SHARED_VENV", execution::python_env::shared_venv_dir().c_str(), 0) != 0)
        fatal("Failed to set CALIVORN_SHARED_VENV: " + std::error_code(errno, std::system_category()).message());

    auto runner = commands::judge_settings::choose_matlab_runner();

    config::LlmConfig llm = llm_pipeline::load_llm_config();
    // An empty enhancer is a normal outcome: it is logged below and still handed to the service.
    auto enhancer = commands::judge_settings::judge_llm(llm);
    if (enhancer)
        qv::log::info(target, "AI error-analysis enhancer enabled (provider={})", llm.provider);
    else
        qv::log::warn(target, "No LLM API key configured; AI error-analysis enhancer disabled");
    // Moves the enhancer away, so the choice of log line above has to come first. `llm` is
    // likewise given up only in the last step, after its provider has been logged.
    core.service = calivorn_course_manager::interactive_service::InteractiveValidationService::startup(
        std::move(runner), core.attempts, core.mistakes, core.progress, std::move(enhancer));
    // Settings saved and tools installed while the program runs reach the service from then on.
    commands::judge_settings::track(std::move(llm));
    return core;
}

}  // namespace calivorn_self_teaching_lib::window
