// The engine that runs a script by starting one configured executable (a MATLAB installation).
#pragma once

#include "quorvel_core/calivorn-course-execution/engine.hpp"

namespace calivorn_course_execution::cli::subprocess {

struct SubprocessConfig {
    std::string name;
    std::vector<std::string> languages;
    std::filesystem::path executable;
    std::vector<std::string> args_before;
    std::vector<std::string> args_after;
    types::Duration default_timeout = std::chrono::seconds(30);
    std::map<std::string, std::string> env;
};

class SubprocessEngine final : public engine::Engine {
public:
    SubprocessEngine(SubprocessConfig config, std::vector<std::string> languages)
        : config_(std::move(config)), languages_(std::move(languages)) {}

    std::string name() const override { return config_.name; }
    std::vector<std::string> languages() const override { return languages_; }
    engine::ExecResult<engine::ExecutionResult> execute(engine::ExecutionRequest request) const override;
    // Diagnostics from the code analyser (checkcode) of the configured executable.
    engine::ExecResult<std::vector<types::Diagnostic>> check(engine::ExecutionRequest request) const override;

private:
    SubprocessConfig config_;
    std::vector<std::string> languages_;
};

// The statement that prints checkcode's result as JSON for a script; every "'" of the path doubled.
std::string checkcode_statement(const std::filesystem::path& script);
// Diagnostics from the analyser's output: the first line that parses as a JSON object or array.
std::vector<types::Diagnostic> parse_checkcode_output(std::string_view stdout_text);

}  // namespace calivorn_course_execution::cli::subprocess
