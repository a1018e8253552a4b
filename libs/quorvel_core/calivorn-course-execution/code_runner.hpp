// The runner the judge talks to (a script file in a work folder, with or without variables), the
// engine runner over any engine, plot-scene conversion of a run's files, and script text operations.
#pragma once

#include "quorvel_core/calivorn-course-execution/engine.hpp"

#include <memory>

namespace calivorn_course_execution::code_runner {

using types::ExecutionError;
using types::RunOutput;
using types::RunResult;

// Shared by reference count and usable from any thread.
class Runner {
public:
    virtual ~Runner() = default;
    virtual qv::Result<RunOutput, ExecutionError> run(const std::filesystem::path& script,
                                                      const std::filesystem::path& work_dir) = 0;
    virtual qv::Result<RunResult, ExecutionError> run_with_variables(const std::filesystem::path& script,
                                                                     const std::filesystem::path& work_dir) = 0;
    // The same runner with `limit` on each run; null from a runner that keeps no limit of its own.
    virtual std::shared_ptr<Runner> with_run_limit(types::Duration limit) const;
};

class EngineRunner final : public Runner {
public:
    // Runs with the request's default limit, or `timeout` when given.
    explicit EngineRunner(std::shared_ptr<const engine::Engine> engine,
                          std::optional<types::Duration> timeout = std::nullopt)
        : engine_(std::move(engine)), timeout_(timeout) {}
    qv::Result<RunOutput, ExecutionError> run(const std::filesystem::path& script,
                                              const std::filesystem::path& work_dir) override;
    qv::Result<RunResult, ExecutionError> run_with_variables(const std::filesystem::path& script,
                                                             const std::filesystem::path& work_dir) override;
    std::shared_ptr<Runner> with_run_limit(types::Duration limit) const override;

private:
    // The engine's run in the work folder held from the start, its plot scenes converted there.
    qv::Result<RunResult, ExecutionError> execute(const std::filesystem::path& script,
                                                  const std::filesystem::path& work_dir, bool with_variables) const;

    std::shared_ptr<const engine::Engine> engine_;
    std::optional<types::Duration> timeout_;
};

// The run's output, its plot scenes converted in the held work folder `work`.
RunOutput run_output_from_result(engine::ExecutionResult result, const engine::HeldFolder& work);

// Plot scenes (".mvs") replaced by the UCV charts written beside them; other files kept.
std::vector<std::filesystem::path> convert_plot_files(const std::vector<std::filesystem::path>& files);
// The same for files named under the held folder's path: read and written through the folder itself,
// and named under its path again.
std::vector<std::filesystem::path> convert_plot_files(std::vector<std::filesystem::path> files,
                                                      const engine::HeldFolder& work);

// Every "{$root}" replaced by the root path with "/" separators.
std::string expand_root_placeholder(std::string_view text, const std::filesystem::path& root);
// The setup script's text (placeholders expanded), a line break and the code; the code alone when
// there is no setup script or it cannot be read.
std::string prepend_setup_script(std::string_view code, const std::optional<std::filesystem::path>& setup,
                                 const std::filesystem::path& root);
// The first entry named `name` under the folder (depth first, the folder itself first, entries in
// name order, links not followed); else the folder joined with the name. A name that would lead
// outside the folder gives the empty path.
std::filesystem::path find_file_in_dir(const std::filesystem::path& dir, std::string_view name);

}  // namespace calivorn_course_execution::code_runner
