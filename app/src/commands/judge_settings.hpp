// What the answer-judging service is given from outside: the LLM of the stored settings and the
// MATLAB-language runner of the installed tools, first at start-up and again while the program runs.
#pragma once

#include "config/config.hpp"

#include <cstdint>
#include <memory>
#include <mutex>

namespace calivorn_course_execution::code_runner {
class Runner;
}
namespace calivorn_course_manager::interactive_service {
class InteractiveValidationService;
}

namespace calivorn_self_teaching_lib::commands::judge_settings {

using calivorn_course_execution::code_runner::Runner;
using calivorn_course_manager::interactive_service::InteractiveValidationService;

// The judge's LLM for these settings: a client when an API key is set, else none.
std::shared_ptr<const calivorn_llm_client::client::LlmProvider> judge_llm(const config::LlmConfig& settings);

// The runner for what is installed now: the Marvex tool, else a MATLAB executable, else the mock runner.
std::shared_ptr<Runner> choose_matlab_runner();

// Successful tool installs since the process started.
std::uint64_t tool_installs();
// Counts one; the install commands call it when a tool is in place.
void count_tool_install();

// Keeps one service on the stored LLM settings and the installed tools.
class JudgeSettings {
public:
    // `llm`: the settings the service was built with at start-up.
    explicit JudgeSettings(config::LlmConfig llm);

    // Before a submission is judged: a new LLM for the service when the stored settings differ from
    // those it has, and the runner chosen again when a tool was installed since the last choice.
    void refresh(InteractiveValidationService& service);

private:
    std::mutex mutex_;
    config::LlmConfig llm_;
    std::uint64_t installs_seen_;
};

// The process's own: start-up names the settings its service was built with; from then on every
// submission refreshes the service first. Before track(), refresh_tracked() does nothing.
void track(config::LlmConfig startup_llm);
void refresh_tracked(InteractiveValidationService& service);

}  // namespace calivorn_self_teaching_lib::commands::judge_settings
