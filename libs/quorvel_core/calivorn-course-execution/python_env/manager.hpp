// One course's Python environment (its own, inside the course folder, or the shared one), the uv
// command lines acting on it, and the runner that executes learner files in it.
#pragma once

#include "quorvel_core/calivorn-course-execution/code_runner.hpp"
#include "quorvel_core/course_model/course.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace calivorn_course_execution::python_env {

enum class VenvKind : std::uint8_t { PerCourse, Shared };

class PythonEnvManager final : public code_runner::Runner {
public:
    std::filesystem::path uv;
    std::filesystem::path course_dir;
    course_model::PythonRuntime runtime;
    std::optional<std::filesystem::path> shared_venv;
    VenvKind kind = VenvKind::PerCourse;
    // Limit of one learner run.
    types::Duration run_timeout = std::chrono::seconds(30);

    // The environment folder: the course's `venvDir` below its folder (".venv" when empty, absolute
    // or leading outside), or the shared environment.
    std::filesystem::path venv_dir() const;
    std::filesystem::path venv_python() const;
    std::uint64_t venv_size_bytes() const;
    // uv in the course folder, UV_PYTHON removed; per-course commands name the environment folder
    // through UV_PROJECT_ENVIRONMENT, so every command acts on the same one.
    qv::process::Command uv_command() const;
    qv::process::Command uv_run_command() const;
    qv::Status<types::ExecutionError> prepare_pyproject() const;
    // The version handed to uv: the course's, or ">=3.10".
    std::string python_version() const;

    qv::Result<types::RunOutput, types::ExecutionError> run(const std::filesystem::path& script,
                                                            const std::filesystem::path& work_dir) override;
    qv::Result<types::RunResult, types::ExecutionError> run_with_variables(
        const std::filesystem::path& script, const std::filesystem::path& work_dir) override;
    // A copy whose learner runs stop after `limit`.
    std::shared_ptr<code_runner::Runner> with_run_limit(types::Duration limit) const override;

private:
    qv::Status<types::ExecutionError> ensure_ready() const;
    qv::Status<std::string> verify() const;
    qv::Result<types::RunResult, types::ExecutionError> run_impl(const std::filesystem::path& script,
                                                                 const std::filesystem::path& work_dir,
                                                                 bool with_variables);
};

std::filesystem::path venv_python_exe(const std::filesystem::path& venv);
std::uint64_t dir_size_bytes(const std::filesystem::path& dir);
std::string resolve_pypi_index();
void add_default_index_arg(qv::process::Command& command);
// True for PerCourse, false for Shared. The decision for a folder is cached for the process.
bool classify_course(const std::filesystem::path& course_dir, std::optional<bool> prefer_shared_venv);
// Drops the cached decision of a course folder (the shared-environment rebuild does this).
void forget_course_classification(const std::filesystem::path& course_dir);
// The package names a pyproject.toml text declares in [project] dependencies, normalised; none
// when it declares no list.
std::optional<std::vector<std::string>> declared_dependencies(std::string_view pyproject);
qv::Result<std::vector<std::pair<std::string, std::string>>, types::ExecutionError> parse_pip_list(
    std::string_view text);
std::string format_process_output(std::string_view stdout_text, std::string_view stderr_text);

// The runner script written into the work folder before every run, for the folder of that device and inode.
std::string runner_text(std::uint64_t dev, std::uint64_t ino);

// What the runner script wrote of an exception the code raised; none for a file that is missing,
// larger than such a record can be, or not one.
std::optional<types::RaisedError> read_raised(const std::filesystem::path& file);

}  // namespace calivorn_course_execution::python_env
