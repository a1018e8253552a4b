#include "commands/course_setup.hpp"

#include "commands/course.hpp"
#include "common/logging/log.hpp"
#include "host/host.hpp"
#include "quorvel_core/calivorn-course-execution/python_env/lookup.hpp"
#include "quorvel_core/calivorn-course-execution/python_env/manager.hpp"

namespace calivorn_self_teaching_lib::commands::course {

namespace {

void not_available(std::string_view task, const std::string& course_id) {
    qv::log::info(log_target, "{} for course '{}' is not available in this build", task, course_id);
}

// Whether any code-execution question of the course is in `language`.
bool has_code_question(const course_model::Course& course, std::string_view language) {
    for (const auto& module : course.modules)
        for (const auto& stage : module.stages)
            for (const auto& question : stage.questions) {
                const auto* code =
                    std::get_if<course_model::ValidationStrategy::CodeExecution>(&question.validation.kind);
                if (code && code->code_validation.language() == language) return true;
            }
    return false;
}

}  // namespace

void ImportTasks::sync_course_venv(const std::filesystem::path&, const course_model::PythonRuntime&,
                                   const std::string& course_id) {
    not_available("sync_course_venv_task", course_id);
}
void ImportTasks::sync_shared_venv(const std::filesystem::path&, const std::string& course_id) {
    not_available("sync_shared_venv_task", course_id);
}
void ImportTasks::install_uv_then_sync(const std::string& course_id, const std::filesystem::path&,
                                       const std::filesystem::path&, const course_model::PythonRuntime&, VenvKind) {
    not_available("install_uv_then_sync_task", course_id);
}
void ImportTasks::start_cjit_auto_install(const std::string& course_id) {
    not_available("start_cjit_auto_install", course_id);
}
void ImportTasks::start_marvex_auto_install(const std::string& course_id) {
    not_available("start_marvex_auto_install", course_id);
}

std::shared_ptr<ImportTasks> import_tasks(host::Host& host) {
    if (auto managed = host.state().get<ImportTasks>()) return managed;
    static const auto fallback = std::make_shared<ImportTasks>();
    return fallback;
}

void start_course_env_sync(ImportTasks& tasks, const course_model::Course& course,
                           const std::filesystem::path& course_dir) {
    if (!course.python_runtime) return;
    const auto& runtime = *course.python_runtime;
    if (!runtime.sync_on_import) {
        qv::log::info(log_target, "Python course '{}' has syncOnImport=false; skipping uv sync on import", course.id);
        return;
    }
    namespace python_env = calivorn_course_execution::python_env;
    const auto kind = python_env::classify_course(course_dir, runtime.prefer_shared_venv) ? VenvKind::PerCourse
                                                                                           : VenvKind::Shared;
    const auto own_package_dir = course_dir / "_shared" / "calivorn_py";
    if (python_env::find_uv().empty()) {
        tasks.install_uv_then_sync(course.id, own_package_dir, course_dir, runtime, kind);
    } else if (kind == VenvKind::PerCourse) {
        tasks.sync_course_venv(course_dir, runtime, course.id);
    } else {
        tasks.sync_shared_venv(own_package_dir, course.id);
    }
}

void start_tool_installs(ImportTasks& tasks, const course_model::Course& course) {
    if (has_code_question(course, "c")) tasks.start_cjit_auto_install(course.id);
    if (has_code_question(course, "matlab")) tasks.start_marvex_auto_install(course.id);
}

}  // namespace calivorn_self_teaching_lib::commands::course
