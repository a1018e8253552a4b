#include "commands/judge_settings.hpp"

#include "common/logging/log.hpp"
#include "quorvel_core/calivorn-course-execution/cli/marvex.hpp"
#include "quorvel_core/calivorn-course-execution/code_runner.hpp"
#include "quorvel_core/calivorn-course-execution/python_env/lookup.hpp"
#include "quorvel_core/calivorn-course-manager/interactive_service.hpp"
#include "quorvel_core/calivorn-course-manager/validation_service/mock_runner.hpp"

#include <atomic>

namespace calivorn_self_teaching_lib::commands::judge_settings {

namespace {

constexpr std::string_view target = "calivorn_self_teaching_lib";
namespace execution = calivorn_course_execution;

std::atomic<std::uint64_t> installs{0};

}  // namespace

std::shared_ptr<const calivorn_llm_client::client::LlmProvider> judge_llm(const config::LlmConfig& settings) {
    if (settings.api_key.empty()) return nullptr;
    return std::make_shared<calivorn_llm_client::client::LlmClient>(settings);
}

std::shared_ptr<Runner> choose_matlab_runner() {
    using execution::code_runner::EngineRunner;
    if (!execution::cli::marvex::find_marvex().empty())
        return std::make_shared<EngineRunner>(std::make_shared<execution::cli::marvex::MarvexCliEngine>());
    auto settings = execution::python_env::detect_matlab_backend();
    if (execution::python_env::find_executable_on_path(settings.executable)) {
        auto engine = std::make_shared<execution::cli::subprocess::SubprocessEngine>(settings, std::vector<std::string>{"matlab"});
        return std::make_shared<EngineRunner>(std::move(engine));
    }
    calivorn_course_manager::CourseManagerError missing(calivorn_course_manager::CourseManagerError::Matlab{
        "no MATLAB backend available; install the marvex CLI runtime via the env page (or enable the 'matlab' "
        "feature for a real MATLAB CLI fallback)"});
    qv::log::warn(target,
                  "No MATLAB runner available ({}); using mock runner. MATLAB/Python judging will not work until a "
                  "backend is installed.",
                  missing.to_string());
    return std::make_shared<calivorn_course_manager::validation_service::MockRunner>();
}

std::uint64_t tool_installs() { return installs.load(); }

void count_tool_install() { ++installs; }

JudgeSettings::JudgeSettings(config::LlmConfig llm) : llm_(std::move(llm)), installs_seen_(tool_installs()) {}

void JudgeSettings::refresh(InteractiveValidationService& service) {
    const config::LlmConfig stored = config::read_config().llm;
    const std::uint64_t done = tool_installs();
    std::lock_guard lock(mutex_);
    if (stored != llm_) {
        service.use_llm(judge_llm(stored));
        llm_ = stored;
        if (stored.api_key.empty())
            qv::log::info(target, "LLM settings changed: no API key, AI grading and error analysis disabled");
        else
            qv::log::info(target, "LLM settings changed: AI grading and error analysis use provider={}", stored.provider);
    }
    if (done != installs_seen_) {
        qv::log::info(target, "a tool was installed: choosing the MATLAB-language runner again");
        service.use_matlab_runner(choose_matlab_runner());
        installs_seen_ = done;
    }
}

namespace {
std::atomic<JudgeSettings*> tracked{nullptr};
}  // namespace

void track(config::LlmConfig startup_llm) {
    // Once, at start-up; kept to the end of the process.
    tracked.store(new JudgeSettings(std::move(startup_llm)));
}

void refresh_tracked(InteractiveValidationService& service) {
    if (JudgeSettings* settings = tracked.load()) settings->refresh(service);
}

}  // namespace calivorn_self_teaching_lib::commands::judge_settings
