/*
 * Runs MATLAB-language code by starting the Marvex command-line tool and gathering what it leaves
 * in the request's work folder. The script is put in place first, then the tool is looked up and
 * run under the request's time limit. Variables come back through a JSON file and plots as scene
 * files, not through standard output. A run that could not be carried out or ran out of time is an
 * error, while a script that fails still yields a result with success false and a diagnostic.
 */
#include "quorvel_core/calivorn-course-execution/cli/marvex.hpp"

#include "common/logging/log.hpp"
#include "common/text/utf8.hpp"
#include "quorvel_core/calivorn-course-execution/python_env/lookup.hpp"

#include <algorithm>

namespace calivorn_course_execution::cli::marvex {

namespace fs = std::filesystem;
using engine::ExecResult;
using types::ExecutionError;

fs::path find_marvex() {
    return python_env::find_tool("MARVEX_BIN", "marvex");
}

std::string no_runner_text() {
    if (!find_marvex().empty())
        return "已找到 MATLAB 语言运行工具 Marvex，但它是在本程序启动后安装的：请重新启动本程序，然后重新提交。";
    return ExecutionError(ExecutionError::EngineNotFound{"marvex"}).learner_text() +
           "用其他方式安装的 Marvex 要在重新启动本程序后才会使用。";
}

bool is_plot_scene_name(const fs::path& file) {
    if (file.extension() != ".mvs") return false;
    const std::string stem = file.stem().string();
    // The underscore of the prefix counts towards the two: figure_1_2.mvs passes, figure_1.mvs has
    // only one and does not.
    return qv::text::is_valid_utf8(stem) && stem.size() >= 7 && stem.rfind("figure_", 0) == 0 &&
           std::count(stem.begin(), stem.end(), '_') >= 2;
}

ExecResult<engine::ExecutionResult> MarvexCliEngine::execute(engine::ExecutionRequest request) const {
    constexpr std::string_view kWritePrefix = "Failed to write MATLAB script: ";
    // Must stay alive until the end: the child gets this folder's descriptor, and the variables
    // and scenes are read through it afterwards.
    const auto work = QV_TRY(engine::hold_work_dir(request, kWritePrefix));
    fs::path script = QV_TRY(engine::script_path(request, *work, kWritePrefix));
    fs::path tool = find_marvex();
    if (tool.empty())
        return qv::fail(ExecutionError::EngineInit{std::string(types::marvex_not_found_text)});

    qv::process::Command cmd;
    cmd.program = tool;
    cmd.cwd = request.work_dir;
    cmd.cwd_fd = work->fd();
    // The fraction is cut off, so a limit of 2.5 s reaches the tool as 2, while run_child below
    // gets the whole limit.
    const auto whole_seconds = std::chrono::duration_cast<std::chrono::seconds>(request.timeout).count();
    cmd.args = {
        "run", script.string(), "--work-dir", request.work_dir.string(), "--timeout", std::to_string(whole_seconds)};
    if (!request.capture_variables) cmd.args.push_back("--no-vars");
    qv::log::debug("calivorn_course_execution::cli::marvex", "Spawning marvex: {} (timeout {})", cmd.debug_string(),
                   types::duration_debug(request.timeout));

    auto run = engine::run_child(cmd, request.timeout);
    if (!run)
        return qv::fail(
            engine::engine_error(run.error(), "Failed to spawn marvex: ", "marvex process error: ", request.timeout));
    // Exit code 3: the tool's own time limit was hit.
    if (run->exit_code == 3) return qv::fail(ExecutionError::Timeout{request.timeout});

    engine::ExecutionResult result;
    // After a failed run the dump is not read, and the variable fields keep their defaults.
    if (run->exit_code == 0 && request.capture_variables) {
        auto dump = engine::read_variables_json(work->at("__calivorn_vars__.json"));
        result.variables = std::move(dump.variables);
        result.variables_cut = dump.cut;
        result.variables_recorded = dump.found;
    }
    // Collected whatever the exit code, so figures saved before a script failed are still listed.
    auto scenes = engine::matching_entries(
        work->base(), [](std::string_view name) { return is_plot_scene_name(fs::path(name)); },
        types::kMaxListedPlotFiles);
    result.plot_files = work->given(std::move(scenes.paths));
    result.plot_files_omitted = scenes.omitted;
    // Has to come before stderr is moved into the result below, as the message is taken from its
    // first line.
    if (run->exit_code != 0)
        result.diagnostics.push_back(types::Diagnostic{std::nullopt, std::nullopt,
                                                       engine::first_line(run->stderr).value_or("marvex error"),
                                                       types::DiagnosticSeverity::Error});
    result.stdout = std::move(run->stdout);
    result.stderr = std::move(run->stderr);
    result.exit_code = run->exit_code;
    result.duration_ms = run->duration_ms;
    result.success = run->exit_code == 0;
    result.output_cut = run->output_cut;
    return result;
}

}  // namespace calivorn_course_execution::cli::marvex
