/*
 * Builds and updates Python environments by running uv as a child process, turning a failed start
 * or a non-zero exit into an ExecutionError. The shared environment is checked first, created if
 * its marker file is absent, then filled with a fixed package set, all under one lock. A course's
 * own environment is instead synced from its project file through a PythonEnvManager, with the
 * lockfile respected first and given up if that fails. Both paths need uv to be found and report
 * its absence themselves.
 */
#include "quorvel_core/calivorn-course-execution/python_env/sync.hpp"

#include "common/logging/log.hpp"
#include "common/paths/paths.hpp"
#include "quorvel_core/calivorn-course-execution/python_env/lookup.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <mutex>
#include <set>

namespace calivorn_course_execution::python_env {

namespace fs = std::filesystem;
using types::ExecutionError;

namespace {

constexpr std::string_view log_target = "calivorn_course_execution::python_env";

// Every item adds its own quotes, so `out` is non-empty after the first one even if that item is
// an empty string, and the separator test holds. Items a and b give "a", "b".
std::string quoted_list(const auto& items) {
    std::string out;
    for (const auto& item : items) {
        if (!out.empty()) out += ", ";
        out += '"' + std::string(item) + '"';
    }
    return out;
}

// A uv run: start failure and non-zero exit worded by `what` ("uv venv", "uv pip install", ...).
qv::Result<qv::process::Output, ExecutionError> run_uv(const qv::process::Command& command, std::string_view what) {
    auto output = qv::process::run(command);
    if (!output) return qv::fail(ExecutionError::Other{fmt::format("failed to spawn {}: {}", what, output.error().to_string())});
    if (output->exit_code != 0) {
        return qv::fail(ExecutionError::Other{fmt::format("{} failed (exit {}): {}", what, exit_text(output->exit_code),
                                                          format_process_output(output->stdout_bytes, output->stderr_bytes))});
    }
    return std::move(*output);
}

qv::process::Command uv_at(const fs::path& uv) {
    qv::process::Command command;
    command.program = uv;
    return command;
}

}  // namespace

// This wording ends up in error messages that the tests match, such as "uv command failed (exit
// Some(2)): ...".
std::string exit_text(std::int32_t code) { return fmt::format("Some({})", code); }

fs::path shared_venv_dir() { return qv::paths::app_data_dir() / "shared-python-venv"; }

std::vector<std::string> shared_venv_package_specs(const fs::path& calivorn_py_dir) {
    // These five must stay in step with shared_venv_package_names(): sync_shared_venv compares the
    // sizes of the two lists to tell whether calivorn-py was left out.
    std::vector<std::string> specs{"numpy>=1.24", "scipy>=1.10", "scikit-learn>=1.3", "plotly>=5.0", "pandas>=2.2"};
    std::error_code ec;
    if (fs::is_directory(calivorn_py_dir, ec)) {
        std::string path = calivorn_py_dir.string();
        std::replace(path.begin(), path.end(), '\\', '/');
        specs.push_back("calivorn-py @ " + path);
    }
    return specs;
}

const std::vector<std::string>& shared_venv_package_names() {
    // Compared as exact strings with the names uv lists, so each must be spelled as uv prints it.
    static const std::vector<std::string> names{"numpy", "scipy", "scikit-learn", "plotly", "pandas", "calivorn-py"};
    return names;
}

qv::Result<PipPackages, ExecutionError> list_venv_packages(const fs::path& venv_dir) {
    std::error_code ec;
    // Comes before the uv lookup, so a missing folder gives an empty list even where uv is not
    // installed.
    if (!fs::is_directory(venv_dir, ec)) return PipPackages{};
    fs::path uv = find_uv();
    if (uv.empty()) return qv::fail(ExecutionError::Other{"uv not found. Install uv or set UV_BIN."});
    auto command = uv_at(uv);
    command.args = {"pip", "list", "--python", venv_python_exe(venv_dir).string(), "--format", "json"};
    auto output = QV_TRY(run_uv(command, "uv pip list"));
    return parse_pip_list(output.stdout_bytes);
}

qv::Status<ExecutionError> sync_shared_venv(const fs::path& venv_dir, const fs::path& calivorn_py_dir) {
    fs::path uv = find_uv();
    if (uv.empty()) {
        return qv::fail(ExecutionError::Other{fmt::format("uv not found. Install uv ({}) or set UV_BIN.", uv_install_docs)});
    }
    // One mutex for all calls in this process, whatever venv_dir they pass. It is held through the
    // install, so a waiting caller then sees the finished environment and can return early.
    static std::mutex shared_venv_lock;
    std::lock_guard lock(shared_venv_lock);

    std::error_code ec;
    if (fs::exists(venv_dir / "pyvenv.cfg", ec)) {
        // A failed listing is not returned as an error; control falls through to the install
        // below.
        if (auto listed = list_venv_packages(venv_dir)) {
            std::set<std::string> have;
            for (const auto& [name, version] : *listed) have.insert(name);
            const auto& need = shared_venv_package_names();
            // Only names are compared, not versions, so an older numpy that is already installed
            // still counts as present.
            if (std::all_of(need.begin(), need.end(), [&](const std::string& n) { return have.count(n) > 0; })) {
                qv::log::debug(log_target, "sync_shared_venv: all default packages already present in {}; skipping install",
                               venv_dir.string());
                return {};
            }
            qv::log::info(log_target,
                          "sync_shared_venv: shared venv exists but missing some default packages (have {{{}}}, need "
                          "[{}]); reinstalling",
                          quoted_list(have), quoted_list(need));
        }
    }
    if (!fs::exists(venv_dir / "pyvenv.cfg", ec)) {
        qv::log::info(log_target, "Creating shared venv at {}", venv_dir.string());
        if (venv_dir.has_parent_path()) {
            // Only the parents are made here; uv creates the environment folder itself.
            fs::create_directories(venv_dir.parent_path(), ec);
            if (ec) return qv::fail(ExecutionError::Io{ec.message()});
        }
        auto create = uv_at(uv);
        create.args = {"venv", venv_dir.string(), "--python", ">=3.11,<3.14"};
        QV_TRY(run_uv(create, "uv venv"));
    }
    auto specs = shared_venv_package_specs(calivorn_py_dir);
    // Without the calivorn-py folder there are 5 specs against 6 names. The other five are still
    // installed.
    if (specs.size() < shared_venv_package_names().size()) {
        qv::log::warn(log_target, "sync_shared_venv: calivorn_py_dir {} does not exist; skipping calivorn-py install",
                      calivorn_py_dir.string());
    }
    qv::log::info(log_target, "Installing into shared venv at {}: [{}]", venv_dir.string(), quoted_list(specs));
    auto install = uv_at(uv);
    install.args = {"pip", "install", "--python", venv_python_exe(venv_dir).string(), "--default-index", resolve_pypi_index()};
    // Each spec is passed as one argument, which keeps the spaces in "calivorn-py @ <path>" within
    // a single requirement.
    install.args.insert(install.args.end(), specs.begin(), specs.end());
    QV_TRY(run_uv(install, "uv pip install"));
    return {};
}

qv::Result<PythonEnvManager, ExecutionError> make_env_manager(const fs::path& course_dir,
                                                              const course_model::PythonRuntime& runtime, VenvKind kind) {
    std::error_code ec;
    if (!fs::is_directory(course_dir, ec)) {
        return qv::fail(ExecutionError::Other{"Python course instance directory does not exist: " + course_dir.string()});
    }
    PythonEnvManager manager;
    // An empty result is accepted here; sync_course_venv reports it when uv is actually needed.
    manager.uv = find_uv();
    manager.course_dir = course_dir;
    manager.runtime = runtime;
    manager.kind = kind;
    if (kind == VenvKind::Shared) manager.shared_venv = shared_venv_dir();
    return manager;
}

qv::Status<ExecutionError> run_uv_command(const qv::process::Command& command) {
    QV_TRY(run_uv(command, "uv command"));
    return {};
}

qv::Status<ExecutionError> sync_course_venv(const PythonEnvManager& manager) {
    if (manager.kind == VenvKind::Shared) return {};
    if (manager.uv.empty()) {
        return qv::fail(ExecutionError::Other{fmt::format("uv not found. Install uv ({}) or set UV_BIN.", uv_install_docs)});
    }
    // Must precede the sync, because uv reads the pyproject.toml that this step checks and may
    // rewrite.
    QV_TRY(manager.prepare_pyproject());
    std::error_code ec;
    const bool locked = fs::exists(manager.course_dir / "uv.lock", ec);
    const std::string folder = fmt::format("{:?}", manager.course_dir.string());
    qv::log::info(log_target, "uv sync for course {} (python {}, lockfile={})", folder, manager.python_version(), locked);
    // Builds a new command on each call, so "--locked" from the first attempt does not carry over
    // to the second.
    auto sync = [&](bool with_lock) {
        auto command = manager.uv_command();
        command.args = {"sync", "--python", manager.python_version()};
        if (with_lock) command.args.push_back("--locked");
        add_default_index_arg(command);
        return run_uv_command(command);
    };
    if (locked) {
        // Any failure of the locked attempt leads to the retry, not just a stale lock. Its error
        // is dropped, and the caller gets the result of the unlocked sync.
        if (sync(true)) return {};
        qv::log::warn(log_target, "uv sync --locked failed for {}; regenerating lockfile", folder);
    }
    return sync(false);
}

}  // namespace calivorn_course_execution::python_env
