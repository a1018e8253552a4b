// The background set-up an imported or seeded course needs: its Python environment and the C and
// MATLAB-language tools. The decisions live here; the tool installers supply the tasks.
#pragma once

#include "quorvel_core/course_model/course.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace calivorn_self_teaching_lib::host {
class Host;
}

namespace calivorn_self_teaching_lib::commands::course {

enum class VenvKind : std::uint8_t { PerCourse, Shared };

// The tasks started after an import. Each starts in the background and returns at once; its outcome
// is only logged.
class ImportTasks {
public:
    virtual ~ImportTasks() = default;
    // Runs a task in the background; nobody waits for it.
    virtual void spawn(std::function<void()> task);
    virtual void sync_course_venv(const std::filesystem::path& course_dir, const course_model::PythonRuntime& runtime,
                                  const std::string& course_id);
    // The shared environment, with the course's own package folder (course folder/_shared/calivorn_py).
    virtual void sync_shared_venv(const std::filesystem::path& own_package_dir, const std::string& course_id);
    // Installs uv, then syncs the environment of `kind`.
    virtual void install_uv_then_sync(const std::string& course_id, const std::filesystem::path& own_package_dir,
                                      const std::filesystem::path& course_dir,
                                      const course_model::PythonRuntime& runtime, VenvKind kind);
    virtual void start_cjit_auto_install(const std::string& course_id);
    virtual void start_marvex_auto_install(const std::string& course_id);
};

// The tasks managed on the host, or the base that only logs.
std::shared_ptr<ImportTasks> import_tasks(host::Host& host);

// Starts the Python environment set-up a course asks for (nothing without `pythonRuntime`, only a
// log line when `syncOnImport` is false).
void start_course_env_sync(ImportTasks& tasks, const course_model::Course& course,
                           const std::filesystem::path& course_dir);
// Starts the cjit install at the first C code question and the Marvex install at the first
// MATLAB-language one.
void start_tool_installs(ImportTasks& tasks, const course_model::Course& course);

}  // namespace calivorn_self_teaching_lib::commands::course
