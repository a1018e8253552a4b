#include "window/startup.hpp"

#include "common/logging/log.hpp"
#include "config/legacy_data.hpp"
#include "config/paths.hpp"
#include "lib/panic_log.hpp"
#include "llm_pipeline/mod.hpp"
#include "quorvel_core/calivorn-course-execution/cli/marvex.hpp"
#include "quorvel_core/calivorn-course-execution/code_runner.hpp"
#include "quorvel_core/calivorn-course-execution/python_env/lookup.hpp"
#include "quorvel_core/calivorn-course-execution/python_env/sync.hpp"
#include "quorvel_core/calivorn-course-manager/interactive_service.hpp"
#include "quorvel_core/calivorn-course-manager/repository/sqlite/attempt.hpp"
#include "quorvel_core/calivorn-course-manager/repository/sqlite/course.hpp"
#include "quorvel_core/calivorn-course-manager/repository/sqlite/mistake_book.hpp"
#include "quorvel_core/calivorn-course-manager/repository/sqlite/progress.hpp"
#include "quorvel_core/calivorn-course-manager/validation_service/mock_runner.hpp"

#include <cstdlib>
#include <system_error>

namespace calivorn_self_teaching_lib::window {
namespace {

constexpr std::string_view target = "calivorn_self_teaching_lib";
namespace sqlite = calivorn_course_manager::repository::sqlite;
namespace execution = calivorn_course_execution;

template <class Repo>
std::shared_ptr<Repo> open_or_die(const std::filesystem::path& db, std::string_view what) {
    auto repo = Repo::open(db);
    if (!repo) fatal(std::string(what) + ": " + repo.error().debug_string());
    return *repo;
}

std::shared_ptr<execution::code_runner::Runner> choose_matlab_runner() {
    using execution::code_runner::EngineRunner;
    if (!execution::cli::marvex::find_marvex().empty())
        return std::make_shared<EngineRunner>(std::make_shared<execution::cli::marvex::MarvexCliEngine>());
    auto settings = execution::python_env::detect_matlab_backend();
    if (execution::python_env::find_executable_on_path(settings.executable)) {
        auto engine = std::make_shared<execution::cli::subprocess::SubprocessEngine>(settings, std::vector<std::string>{"matlab"});
        return std::make_shared<EngineRunner>(std::move(engine));
    }
    calivorn_course_manager::CourseManagerError missing(calivorn_course_manager::CourseManagerError::Matlab{
        "no MATLAB backend available; install the marvex CLI runtime via the env page (or enable the 'matlab' "
        "feature for a real MATLAB CLI fallback)"});
    qv::log::warn(target,
                  "No MATLAB runner available ({}); using mock runner. MATLAB/Python judging will not work until a "
                  "backend is installed.",
                  missing.to_string());
    return std::make_shared<calivorn_course_manager::validation_service::MockRunner>();
}

}  // namespace

CoreObjects run_startup() {
    install_panic_log();
    config::migrate_legacy_data();
    const std::filesystem::path db = config::app_data_dir() / "self_teaching.db";
    if (auto made = config::create_app_data_dir(); !made) fatal("Failed to create app data directory: " + made.error());

    const std::filesystem::path records = config::user_data_dir() / "records";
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

    if (!std::getenv("CALIVORN_SHARED_VENV") &&
        ::setenv("CALIVORN_SHARED_VENV", execution::python_env::shared_venv_dir().c_str(), 0) != 0)
        fatal("Failed to set CALIVORN_SHARED_VENV: " + std::error_code(errno, std::system_category()).message());

    auto runner = choose_matlab_runner();

    std::shared_ptr<const calivorn_llm_client::client::LlmProvider> enhancer;
    config::LlmConfig llm = llm_pipeline::load_llm_config();
    if (!llm.api_key.empty()) {
        enhancer = std::make_shared<calivorn_llm_client::client::LlmClient>(llm);
        qv::log::info(target, "AI error-analysis enhancer enabled (provider={})", llm.provider);
    } else {
        qv::log::warn(target, "No LLM API key configured; AI error-analysis enhancer disabled");
    }
    core.service = calivorn_course_manager::interactive_service::InteractiveValidationService::startup(
        std::move(runner), core.attempts, core.mistakes, core.progress, std::move(enhancer));
    return core;
}

}  // namespace calivorn_self_teaching_lib::window
