// A course's own Python environment made ready before a run: checked against its lock file, else synced.
#include "quorvel_core/calivorn-course-execution/python_env/manager.hpp"

#include "common/logging/log.hpp"
#include "common/text/utf8.hpp"

namespace calivorn_course_execution::python_env {

namespace fs = std::filesystem;
using types::ExecutionError;

namespace {

constexpr std::string_view kTarget = "calivorn_course_execution::python_env";

// Runs a uv command to its end (no time limit); exit code 0 is success.
qv::Status<ExecutionError> run_uv_command(const qv::process::Command& command) {
    auto run = engine::run_child(command, std::nullopt);
    if (!run) return qv::fail(ExecutionError::Other{"failed to spawn uv: " + run.error().to_string()});
    if (run->exit_code != 0) {
        // Exit code 2 reads as "Some(2)"; a negative one, which stands for no exit code, reads as
        // "None".
        std::string code = run->exit_code >= 0 ? "Some(" + std::to_string(run->exit_code) + ")" : "None";
        return qv::fail(ExecutionError::Other{"uv command failed (exit " + code +
                                              "): " + format_process_output(run->stdout, run->stderr)});
    }
    return qv::Ok{};
}

}  // namespace

// Without a uv.lock there is nothing to compare with, so an existing environment folder is enough;
// with one, uv itself decides.
qv::Status<std::string> PythonEnvManager::verify() const {
    if (uv.empty()) return qv::fail(std::string("uv not found; cannot verify environment."));
    std::error_code ec;
    if (!fs::exists(course_dir / "uv.lock", ec)) {
        if (fs::exists(venv_dir(), ec)) return qv::Ok{};
        return qv::fail("venv missing at " + venv_dir().string() + " and no uv.lock present");
    }
    qv::process::Command check;
    check.program = uv;
    check.cwd = course_dir;
    check.env_set["UV_PROJECT_ENVIRONMENT"] = venv_dir().string();
    // `--check` only reports whether the environment matches and installs nothing; `--locked`
    // makes a uv.lock that no longer fits pyproject.toml a failure instead of rewriting it.
    check.arg("sync").arg("--python").arg(python_version()).arg("--locked").arg("--check");
    add_default_index_arg(check);
    auto run = engine::run_child(check, std::nullopt);
    if (!run) return qv::fail("failed to run uv check: " + run.error().to_string());
    if (run->exit_code != 0) return qv::fail("uv check failed: " + std::string(qv::text::trim(run->stderr)));
    return qv::Ok{};
}

// Goes from the cheapest answer to the costliest: shared environment, passed check, sync from the
// lock file, sync that may rewrite it. The shared environment is taken as it is.
qv::Status<ExecutionError> PythonEnvManager::ensure_ready() const {
    if (kind == VenvKind::Shared) return qv::Ok{};
    // Only success counts here; the reason verify gives is dropped, and a missing uv comes up
    // again below with advice for the user.
    if (verify()) return qv::Ok{};
    qv::log::info(kTarget, "Python env for {} not ready (check failed); running sync", course_dir.string());
    if (uv.empty())
        return qv::fail(ExecutionError::Other{
            "uv not found. Install uv (https://docs.astral.sh/uv/getting-started/installation/) or set UV_BIN."});
    QV_CHECK(prepare_pyproject());
    std::error_code ec;
    const bool locked = fs::exists(course_dir / "uv.lock", ec);
    qv::log::info(kTarget, "uv sync for course {} (python {}, lockfile={})", course_dir.string(), python_version(),
                  locked);
    if (locked) {
        qv::process::Command sync = uv_command();
        sync.arg("sync").arg("--python").arg(python_version()).arg("--locked");
        add_default_index_arg(sync);
        // A failure here is not returned: the lock file may merely be out of step with
        // pyproject.toml, which the sync below can mend because it runs without `--locked`.
        if (run_uv_command(sync)) return qv::Ok{};
        qv::log::warn(kTarget, "uv sync --locked failed for {}; regenerating lockfile", course_dir.string());
    }
    // Reached with no lock file or after the locked sync failed. This is the last attempt, so its
    // error is the one the caller gets.
    qv::process::Command sync = uv_command();
    sync.arg("sync").arg("--python").arg(python_version());
    add_default_index_arg(sync);
    return run_uv_command(sync);
}

}  // namespace calivorn_course_execution::python_env
