// The Marvex CLI engine: MATLAB-language code run by the Marvex command-line tool.
#pragma once

#include "quorvel_core/calivorn-course-execution/engine.hpp"

namespace calivorn_course_execution::cli::marvex {

// MARVEX_BIN, then PATH, then the tool folder; empty when not found.
std::filesystem::path find_marvex();

// What the learner is told when the MATLAB-language runner was chosen without a tool: where to install
// one. A tool found now came after that choice and is used only once the program starts again.
std::string no_runner_text();

class MarvexCliEngine final : public engine::Engine {
public:
    std::string name() const override { return "marvex-cli"; }
    std::vector<std::string> languages() const override { return {"matlab"}; }
    engine::ExecResult<engine::ExecutionResult> execute(engine::ExecutionRequest request) const override;
};

// Whether a work-folder file is one of the tool's plot scenes: figure_<..>_<..>.mvs.
bool is_plot_scene_name(const std::filesystem::path& file);

}  // namespace calivorn_course_execution::cli::marvex
