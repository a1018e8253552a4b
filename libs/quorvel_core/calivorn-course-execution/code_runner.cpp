/*
 * Runs a script through an engine in a work folder that is opened before the run and kept for
 * everything after it, then turns the engine's result into the judge's output with plot scenes
 * converted. Both public run methods go through execute() and differ only in whether variables are
 * captured. The free functions below prepare script text and look up files by name.
 */
#include "quorvel_core/calivorn-course-execution/code_runner.hpp"

#include "common/fs/confine.hpp"
#include "quorvel_core/calivorn-viz/mvs_to_ucv.hpp"

#include "common/text/utf8.hpp"

#include <cstdio>

namespace calivorn_course_execution::code_runner {

namespace fs = std::filesystem;

// The result is taken by value so its texts can be moved out. A run without an exit code is
// reported as -1.
RunOutput run_output_from_result(engine::ExecutionResult result, const engine::HeldFolder& work) {
    RunOutput out;
    out.stdout = std::move(result.stdout);
    out.stderr = std::move(result.stderr);
    out.diagnostics = std::move(result.diagnostics);
    out.duration_ms = result.duration_ms;
    out.exit_code = result.exit_code.value_or(-1);
    out.output_cut = result.output_cut;
    out.plot_files = convert_plot_files(result.plot_files, work);
    out.plot_files_omitted = result.plot_files_omitted;
    return out;
}

std::shared_ptr<Runner> Runner::with_run_limit(types::Duration) const { return nullptr; }

// Gives a new runner that shares the engine and leaves this one as it was; the new limit replaces
// any limit this runner had.
std::shared_ptr<Runner> EngineRunner::with_run_limit(types::Duration limit) const {
    return std::make_shared<EngineRunner>(engine_, limit);
}

qv::Result<RunResult, ExecutionError> EngineRunner::execute(const fs::path& script, const fs::path& work_dir,
                                                            bool with_variables) const {
    // The folder is opened before the engine starts, so the conversion after the run still reaches
    // the same folder if the script puts something else at that path.
    auto held = engine::HeldFolder::open(work_dir);
    if (!held) return qv::fail(std::move(held).error());
    // Ownership is shared because the request is moved into the engine while this function still
    // needs the folder for the conversion.
    const auto work = std::make_shared<const engine::HeldFolder>(std::move(held).value());
    auto request = engine::ExecutionRequest::from_file(script).with_work_dir(work_dir);
    // Without a timeout of its own the runner leaves the request's default limit in place.
    if (timeout_) request.timeout = *timeout_;
    request.capture_variables = with_variables;
    request.held_work_dir = work;
    auto result = engine_->execute(std::move(request));
    if (!result) return qv::fail(std::move(result).error());
    RunResult out;
    // The variable fields have to be taken first, since the whole result is moved away in the call
    // that builds the output.
    out.variables = std::move(result->variables);
    out.variables_cut = result->variables_cut;
    out.variables_recorded = result->variables_recorded;
    out.variables_unwritten = std::move(result->variables_unwritten);
    out.variables_unread = std::move(result->variables_unread);
    out.output = run_output_from_result(std::move(result).value(), *work);
    return out;
}

qv::Result<RunOutput, ExecutionError> EngineRunner::run(const fs::path& script, const fs::path& work_dir) {
    auto result = execute(script, work_dir, false);
    if (!result) return qv::fail(std::move(result).error());
    return std::move(result->output);
}

qv::Result<RunResult, ExecutionError> EngineRunner::run_with_variables(const fs::path& script,
                                                                       const fs::path& work_dir) {
    return execute(script, work_dir, true);
}

std::vector<fs::path> convert_plot_files(const std::vector<fs::path>& files) {
    return calivorn_viz::mvs_to_ucv::convert_mvs_to_ucv(files);
}

std::vector<fs::path> convert_plot_files(std::vector<fs::path> files, const engine::HeldFolder& work) {
    // Each path is switched to its form through the held folder for the conversion, and given()
    // turns the results back into paths the caller knows.
    for (fs::path& f : files) f = work.held(f);
    return work.given(convert_plot_files(files));
}

// With root "C:\course\data", "{$root}/x" becomes "C:/course/data/x". An unclosed "{$root" is
// copied as it stands.
std::string expand_root_placeholder(std::string_view text, const fs::path& root) {
    std::string root_text = root.string();
    for (char& c : root_text)
        if (c == '\\') c = '/';
    std::string out;
    constexpr std::string_view kPlaceholder = "{$root}";
    std::size_t start = 0;
    for (;;) {
        std::size_t hit = text.find(kPlaceholder, start);
        if (hit == std::string_view::npos) break;
        out.append(text.substr(start, hit - start)).append(root_text);
        // The search goes on after the placeholder in the input, so a root path that itself
        // contains "{$root}" is not expanded again.
        start = hit + kPlaceholder.size();
    }
    out.append(text.substr(start));
    return out;
}

// The code is expanded first because it is the answer in every case. A setup script that cannot be
// read or is not UTF-8 only causes a warning on stderr, and the run goes on without it.
std::string prepend_setup_script(std::string_view code, const std::optional<fs::path>& setup, const fs::path& root) {
    std::string expanded = expand_root_placeholder(code, root);
    if (!setup) return expanded;
    auto text = engine::read_file(*setup);
    if (!text || !qv::text::is_valid_utf8(*text)) {
        std::string why = text ? "stream did not contain valid UTF-8" : text.error().message();
        std::fprintf(stderr, "warning: failed to read setup script %s: %s\n", setup->string().c_str(), why.c_str());
        return expanded;
    }
    return expand_root_placeholder(*text, root) + "\n" + expanded;
}

fs::path find_file_in_dir(const fs::path& dir, std::string_view name) {
    // Depth first, each entry before its contents; an explicit stack, children pushed in reverse
    // name order so they are visited in name order.
    std::vector<fs::path> stack{dir};
    bool root = true;
    while (!stack.empty()) {
        fs::path path = std::move(stack.back());
        stack.pop_back();
        // The name is compared before the entry's kind is looked at, so a folder or a link can be
        // the match even though links are not entered.
        if (path.filename() == name) return path;
        std::error_code ec;
        // The starting folder is exempt, so it is listed even when it is a link. An entry whose
        // status cannot be read counts as no folder and is skipped.
        if (!root && (fs::is_symlink(fs::symlink_status(path, ec)) || !fs::is_directory(path, ec))) continue;
        root = false;
        auto entries = engine::list_dir(path);
        // With entries a, b and c the pushes run c, b, a, so a is popped next and its whole
        // subtree is visited before b.
        for (auto it = entries.rbegin(); it != entries.rend(); ++it) stack.push_back(it->path());
    }
    // A name with a separator, such as "sub/x", cannot equal a single filename and ends up here.
    // The joined path is returned without checking that it exists.
    if (!qv::fs::is_relative_inside(name)) return {};
    return dir / std::string(name);
}

}  // namespace calivorn_course_execution::code_runner
