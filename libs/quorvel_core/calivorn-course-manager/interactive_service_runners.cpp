/*
 * Supplies what code questions are run and judged with: a Python environment manager configured
 * for each call, one C runner shared by the whole process, and the code-execution validator with
 * its registration in a dispatcher. For Python, the course's runtime settings are settled first,
 * since they help decide between a virtual environment of the course's own and the shared one.
 */
#include "quorvel_core/calivorn-course-manager/interactive_service.hpp"

#include "common/text/utf8.hpp"
#include "quorvel_core/calivorn-course-execution/code_runner.hpp"
#include "quorvel_core/calivorn-course-execution/jit/c.hpp"
#include "quorvel_core/calivorn-course-execution/python_env/lookup.hpp"
#include "quorvel_core/calivorn-course-execution/python_env/manager.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace calivorn_course_manager::interactive_service {
namespace {

namespace judge = calivorn_course_judge;
namespace exec = calivorn_course_execution;

// An empty variable counts as unset, so a caller's `value_or` moves on to its next choice.
std::optional<std::filesystem::path> env_path(const char* name) {
    const char* v = std::getenv(name);
    if (!v || !*v) return std::nullopt;
    return std::filesystem::path(v);
}

// The loaded course wins, then `manifest.json` in the course folder. A manifest that is missing,
// does not parse or names no runtime gives the defaults, not an error.
course_model::PythonRuntime runtime_for(const course_model::Course& course, const std::filesystem::path& course_dir) {
    if (course.python_runtime) return *course.python_runtime;
    std::ifstream in(course_dir / "manifest.json", std::ios::binary);
    if (!in) return course_model::PythonRuntime::defaults();
    std::ostringstream text;
    text << in.rdbuf();
    auto parsed = course_model::Course::from_json(text.str());
    if (!parsed || !parsed->python_runtime) return course_model::PythonRuntime::defaults();
    return *parsed->python_runtime;
}

}  // namespace

judge::CodeExecutionValidator code_execution_validator_for(std::shared_ptr<Runner> runner,
                                                           const std::filesystem::path& course_dir) {
    // Data files are looked for under the course: `/courses/a` gives `/courses/a/assets/data`.
    // Nothing here checks that the folder exists.
    return judge::CodeExecutionValidator::make(std::move(runner), course_dir, course_dir / "assets" / "data");
}

// The builder takes ownership of the validator and is returned for chaining.
judge::DispatcherBuilder& register_code_execution(judge::DispatcherBuilder& builder,
                                                 judge::CodeExecutionValidator validator) {
    return builder.register_validator(judge::StrategyKind::CodeExecution,
                                      std::make_unique<judge::CodeExecutionValidator>(std::move(validator)));
}

CmResult<std::shared_ptr<Runner>> python_env_for_course(const course_model::Course& course,
                                                        const std::filesystem::path& course_dir) {
    auto manager = std::make_shared<exec::python_env::PythonEnvManager>();
    // Must be set before the classification below, which reads `prefer_shared_venv` from it.
    manager->runtime = runtime_for(course, course_dir);
    const bool own = exec::python_env::classify_course(course_dir, manager->runtime.prefer_shared_venv);
    const auto fail_with = [](const exec::types::ExecutionError& e) {
        return CourseManagerError(CourseManagerError::CodeExecution{e.to_string()});
    };
    // The `error_code` overload does not throw, so a folder that cannot be examined is reported
    // like a missing one.
    std::error_code ec;
    if (!std::filesystem::is_directory(course_dir, ec))
        return qv::fail(fail_with(exec::types::ExecutionError::Other{
            "Python course instance directory does not exist: " + course_dir.string()}));
    manager->uv = exec::python_env::find_uv();
    if (manager->uv.empty()) return qv::fail(fail_with(exec::types::ExecutionError::EngineNotFound{"uv"}));
    manager->course_dir = course_dir;
    if (own) {
        manager->kind = exec::python_env::VenvKind::PerCourse;
    } else {
        std::filesystem::path shared;
        const char* configured = std::getenv("CALIVORN_SHARED_VENV");
        // Trimmed first, so a variable holding only spaces falls through to the default location.
        const std::string_view trimmed = configured ? qv::text::trim(configured) : std::string_view();
        if (!trimmed.empty()) {
            shared = std::filesystem::path(std::string(trimmed));
        } else {
            // `USERPROFILE` is preferred to `HOME`. With only `HOME=/home/u` the shared
            // environment is `/home/u/.quorvel/calivorn-self-teaching/shared-python-venv`.
            const auto home = env_path("USERPROFILE").value_or(env_path("HOME").value_or(std::filesystem::path()));
            shared = home / ".quorvel" / "calivorn-self-teaching" / "shared-python-venv";
        }
        manager->kind = exec::python_env::VenvKind::Shared;
        manager->shared_venv = std::move(shared);
    }
    return std::shared_ptr<Runner>(std::move(manager));
}

std::shared_ptr<Runner> shared_c_runner() {
    // Built on the first call and kept until the process ends. Initialisation of a local static is
    // thread-safe, so concurrent first submissions still get one runner.
    static const std::shared_ptr<Runner> runner =
        std::make_shared<exec::code_runner::EngineRunner>(std::make_shared<const exec::jit::c::CEngine>());
    return runner;
}

}  // namespace calivorn_course_manager::interactive_service
