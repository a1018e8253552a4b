// A script runner that runs nothing and answers with an output fixed when it was built.
#pragma once

#include "quorvel_core/calivorn-course-manager/execution_services.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace calivorn_course_manager::validation_service {

class MockRunner final : public execution_services::ScriptRunner {
public:
    // The fragment every requested script's file name must contain; empty means no check.
    std::string expected_script;
    std::string stdout;
    std::string stderr;
    std::vector<execution_services::Diagnostic> diagnostics;
    std::vector<std::filesystem::path> visualization_files;
    std::uint64_t duration_ms = 0;
    std::int32_t exit_code = 0;

    // The prepared output, or "unexpected script: <file name>" when the file name lacks the fragment.
    qv::Result<execution_services::ScriptRunOutput, execution_services::ExecutionError> run_script(
        const std::filesystem::path& script, const std::filesystem::path& work_dir) override;
};

// The last component of a path when it is an ordinary name, with '/' and '\' both separating
// components and a trailing "." ignored; none for an empty path or one ending in a root, a drive
// prefix or "..".
std::optional<std::string> script_file_name(std::string_view path);

}  // namespace calivorn_course_manager::validation_service
