// Creating and syncing Python environments through uv: the shared environment (one lock serialises
// its syncs), a course's own environment, and the package listing.
#pragma once

#include "quorvel_core/calivorn-course-execution/python_env/manager.hpp"

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace calivorn_course_execution::python_env {

using PipPackages = std::vector<std::pair<std::string, std::string>>;

// The address in the uv-missing messages.
inline constexpr std::string_view uv_install_docs = "https://docs.astral.sh/uv/getting-started/installation/";

// <app data folder>/shared-python-venv
std::filesystem::path shared_venv_dir();

// The requirement texts of the shared environment (calivorn-py only when its folder exists).
std::vector<std::string> shared_venv_package_specs(const std::filesystem::path& calivorn_py_dir);
// The names a complete shared environment holds.
const std::vector<std::string>& shared_venv_package_names();

// Empty for a missing folder.
qv::Result<PipPackages, types::ExecutionError> list_venv_packages(const std::filesystem::path& venv_dir);

// Creates the environment when it has no pyvenv.cfg and installs the package set unless every name
// is already listed. Syncs of the shared environment run one at a time.
qv::Status<types::ExecutionError> sync_shared_venv(const std::filesystem::path& venv_dir,
                                                   const std::filesystem::path& calivorn_py_dir);

// A new manager for a course: per-course or shared (with the shared environment's folder).
qv::Result<PythonEnvManager, types::ExecutionError> make_env_manager(const std::filesystem::path& course_dir,
                                                                     const course_model::PythonRuntime& runtime,
                                                                     VenvKind kind);

// "uv sync" of a course's own environment, "--locked" first when uv.lock exists; a shared-mode
// manager succeeds at once.
qv::Status<types::ExecutionError> sync_course_venv(const PythonEnvManager& manager);

// Runs a uv command to its end: success for exit code 0.
qv::Status<types::ExecutionError> run_uv_command(const qv::process::Command& command);

// "Some(<code>)"
std::string exit_text(std::int32_t code);

}  // namespace calivorn_course_execution::python_env
