/*
 * Decides which background set-up a course needs and runs it on detached threads.
 * start_course_env_sync starts at most one Python task, chosen by the course's runtime settings
 * and by whether uv is found, while start_tool_installs looks through the questions for languages
 * that need a tool. Both act through an ImportTasks object, so a host can register its own tasks
 * and import_tasks hands out the default otherwise. Failures end in the log and never reach the
 * caller.
 */
#include "commands/course_setup.hpp"

#include "commands/cjit_setup.hpp"
#include "commands/course.hpp"
#include "commands/marvex_setup.hpp"
#include "commands/uv_setup.hpp"
#include "common/logging/log.hpp"
#include "host/host.hpp"
#include "quorvel_core/calivorn-course-execution/python_env/lookup.hpp"
#include "quorvel_core/calivorn-course-execution/python_env/manager.hpp"
#include "quorvel_core/calivorn-course-execution/python_env/sync.hpp"
#include "quorvel_core/calivorn-quorvel-env/tools.hpp"

#include <thread>

namespace calivorn_self_teaching_lib::commands::course {

namespace {

namespace python_env = calivorn_course_execution::python_env;

// Whether any code-execution question of the course is in `language`.
bool has_code_question(const course_model::Course& course, std::string_view language) {
    // Stops at the first match, so a course with many questions in one language gives a single yes
    // and hence a single install.
    for (const auto& module : course.modules)
        for (const auto& stage : module.stages)
            for (const auto& question : stage.questions) {
                // get_if gives null for a question validated in some other way, so the language is
                // only read for code execution.
                const auto* code =
                    std::get_if<course_model::ValidationStrategy::CodeExecution>(&question.validation.kind);
                if (code && code->code_validation.language() == language) return true;
            }
    return false;
}

// The per-course sync; `after_uv` words the log lines of a sync that follows a uv install.
void sync_own_venv(const std::filesystem::path& course_dir, const course_model::PythonRuntime& runtime,
                   const std::string& course_id, bool after_uv) {
    // Building the manager can fail before any sync is tried; the task then ends with one warning
    // and does not reach the sync.
    auto manager = python_env::make_env_manager(course_dir, runtime, python_env::VenvKind::PerCourse);
    if (!manager) {
        qv::log::warn(log_target, "Python course '{}': re-init env failed{}: {}", course_id,
                      after_uv ? " after uv install" : "", manager.error().to_string());
        return;
    }
    auto synced = python_env::sync_course_venv(*manager);
    if (!synced) {
        if (after_uv) {
            qv::log::warn(log_target, "Python course '{}': venv sync failed after uv install: {}", course_id,
                          synced.error().to_string());
        } else {
            qv::log::warn(log_target, "Python course '{}' .venv sync failed: {}", course_id, synced.error().to_string());
        }
    } else if (after_uv) {
        qv::log::info(log_target, "Python course '{}' per-course venv synced (after uv install)", course_id);
    } else {
        qv::log::info(log_target, "Python course '{}' .venv synced", course_id);
    }
}

void sync_shared(const std::filesystem::path& own_package_dir, const std::string& course_id, bool after_uv) {
    // The shared environment's location does not depend on the course; only the package folder
    // passed next to it does.
    const auto venv = python_env::shared_venv_dir();
    auto synced = python_env::sync_shared_venv(venv, own_package_dir);
    const std::string_view suffix = after_uv ? " after uv install" : "";
    if (synced) {
        qv::log::info(log_target, "Python course '{}' uses shared venv at {} (synced{})", course_id, venv.string(),
                      suffix);
    } else {
        qv::log::warn(log_target, "Python course '{}': shared venv sync failed{}: {}", course_id, suffix,
                      synced.error().to_string());
    }
}

}  // namespace

// Detaching means nobody can join the task or learn how it ended, so it must own all the data it
// uses. The other base tasks go through this virtual method, so overriding it changes how they all
// run.
void ImportTasks::spawn(std::function<void()> task) { std::thread(std::move(task)).detach(); }

void ImportTasks::sync_course_venv(const std::filesystem::path& course_dir, const course_model::PythonRuntime& runtime,
                                   const std::string& course_id) {
    // The capture copies the referenced path, runtime and id, because the caller's course may be
    // gone before the thread runs. Capturing by reference would leave the task with dangling data.
    spawn([=] { sync_own_venv(course_dir, runtime, course_id, false); });
}
void ImportTasks::sync_shared_venv(const std::filesystem::path& own_package_dir, const std::string& course_id) {
    spawn([=] { sync_shared(own_package_dir, course_id, false); });
}
void ImportTasks::install_uv_then_sync(const std::string& course_id, const std::filesystem::path& own_package_dir,
                                       const std::filesystem::path& course_dir,
                                       const course_model::PythonRuntime& runtime, VenvKind kind) {
    // Install and sync share one task because the sync needs uv; started separately, the sync
    // could run before the install had finished.
    spawn([=] {
        auto uv = uv_setup::install_uv(calivorn_quorvel_env::drop_progress);
        if (!uv) {
            qv::log::warn(log_target,
                          "[sync] uv auto-install failed for course '{}': {} (venv sync skipped; will retry on next "
                          "import or judge attempt)",
                          course_id, uv.error());
            // Without uv there is nothing to sync with, so the task ends here and leaves the
            // environment as it was.
            return;
        }
        qv::log::info(log_target, "[sync] uv auto-installed to {} for course '{}'; proceeding with venv sync",
                      calivorn_quorvel_env::path_text(*uv), course_id);
        // The true flag only changes the log wording; the sync is the same one an import runs when
        // uv is already there.
        if (kind == VenvKind::PerCourse) {
            sync_own_venv(course_dir, runtime, course_id, true);
        } else {
            sync_shared(own_package_dir, course_id, true);
        }
    });
}
void ImportTasks::start_cjit_auto_install(const std::string& course_id) {
    spawn([=] { cjit_setup::cjit_install_task(course_id); });
}
void ImportTasks::start_marvex_auto_install(const std::string& course_id) {
    spawn([=] { marvex_setup::marvex_install_task(course_id); });
}

std::shared_ptr<ImportTasks> import_tasks(host::Host& host) {
    // The lookup is by the base type, so a derived set of tasks must be registered as ImportTasks
    // to be found here.
    if (auto managed = host.state().get<ImportTasks>()) return managed;
    // Made once, on first use, and then shared by all hosts without tasks of their own. The class
    // has no fields, so sharing it mixes no state.
    static const auto fallback = std::make_shared<ImportTasks>();
    return fallback;
}

void start_course_env_sync(ImportTasks& tasks, const course_model::Course& course,
                           const std::filesystem::path& course_dir) {
    if (!course.python_runtime) return;
    const auto& runtime = *course.python_runtime;
    // Leaves before uv is looked for, so a course that opts out does not cause a uv install
    // either.
    if (!runtime.sync_on_import) {
        qv::log::info(log_target, "Python course '{}' has syncOnImport=false; skipping uv sync on import", course.id);
        return;
    }
    // The preference is only one input: classify_course also gets the course folder, and a true
    // result means the course has its own environment.
    const auto kind = python_env::classify_course(course_dir, runtime.prefer_shared_venv) ? VenvKind::PerCourse
                                                                                           : VenvKind::Shared;
    const auto own_package_dir = course_dir / "_shared" / "calivorn_py";
    // An empty path means uv was not found. The install task is then given the kind and both
    // folders, since it has to do the matching sync itself; otherwise exactly one of the two syncs
    // starts.
    if (python_env::find_uv().empty()) {
        tasks.install_uv_then_sync(course.id, own_package_dir, course_dir, runtime, kind);
    } else if (kind == VenvKind::PerCourse) {
        tasks.sync_course_venv(course_dir, runtime, course.id);
    } else {
        tasks.sync_shared_venv(own_package_dir, course.id);
    }
}

void start_tool_installs(ImportTasks& tasks, const course_model::Course& course) {
    // The two checks are independent, so a course can start both installs. Two C questions and one
    // MATLAB-language question give one cjit task and one Marvex task.
    if (has_code_question(course, "c")) tasks.start_cjit_auto_install(course.id);
    if (has_code_question(course, "matlab")) tasks.start_marvex_auto_install(course.id);
}

}  // namespace calivorn_self_teaching_lib::commands::course
