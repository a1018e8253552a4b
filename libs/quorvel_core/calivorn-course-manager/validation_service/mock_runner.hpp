// A script runner that runs nothing and answers with an output fixed when it was built.
#pragma once

#include "quorvel_core/calivorn-course-execution/code_runner.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace calivorn_course_manager::validation_service {

class MockRunner final : public calivorn_course_execution::code_runner::Runner {
public:
    // The fragment every requested script's file name must contain; empty means no check.
    std::string expected_script;
    std::string stdout;
    std::string stderr;
    std::vector<calivorn_course_execution::types::Diagnostic> diagnostics;
    std::vector<std::filesystem::path> plot_files;
    std::uint64_t duration_ms = 0;
    std::int32_t exit_code = 0;

    // The prepared output, or "unexpected script: <file name>" when the file name lacks the fragment.
    qv::Result<calivorn_course_execution::types::RunOutput, calivorn_course_execution::types::ExecutionError> run(
        const std::filesystem::path& script, const std::filesystem::path& work_dir) override;
    // The same, with no variables.
    qv::Result<calivorn_course_execution::types::RunResult, calivorn_course_execution::types::ExecutionError>
    run_with_variables(const std::filesystem::path& script, const std::filesystem::path& work_dir) override;
};

// Whether the runner is the mock runner, which stands in for a missing MATLAB-language tool: an answer
// judged through it would be judged against nothing.
bool is_mock_runner(const calivorn_course_execution::code_runner::Runner* runner);

// The last component of a path when it is an ordinary name, with '/' and '\' both separating
// components and a trailing "." ignored; none for an empty path or one ending in a root, a drive
// prefix or "..".
std::optional<std::string> script_file_name(std::string_view path);

}  // namespace calivorn_course_manager::validation_service
