// The C engine: a C source compiled and run in one step by cjit, and the scaffold that reports a result.
#pragma once

#include "quorvel_core/calivorn-course-execution/engine.hpp"

#include <cstdint>

namespace calivorn_course_execution::jit::c {

// CJIT_BIN, then PATH, then the tool folder; empty when not found.
std::filesystem::path find_cjit();

class CEngine final : public engine::Engine {
public:
    explicit CEngine(std::optional<std::filesystem::path> assets = std::nullopt) : assets_(std::move(assets)) {}
    std::string name() const override { return "cjit"; }
    std::vector<std::string> languages() const override { return {"c"}; }
    engine::ExecResult<engine::ExecutionResult> execute(engine::ExecutionRequest request) const override;

private:
    std::optional<std::filesystem::path> assets_;
};

// The run's work folder as the scaffold finds it again once the learner's function returned: its path
// (absolute) and its device and inode numbers.
struct ScaffoldFolder {
    std::filesystem::path path;
    std::uint64_t dev = 0;
    std::uint64_t ino = 0;
};

// A main() that calls the learner's function, and then writes "NAME=<result>" to __calivorn_vars__.txt in
// `folder` when that is still the folder at its path. Before the function returns it calls nothing.
std::string wrap_c_scaffold(std::string_view signature, const ScaffoldFolder& folder);

// `__calivorn_vars__.txt`: one "name = value" a line; numbers become Number, the rest Text. Read in
// chunks within the limits: a line too long is skipped over and its name kept with the too-large mark.
// Text that is not UTF-8 in a line that is kept gives none.
engine::VariableDump read_variables_txt(const std::filesystem::path& file, const engine::DumpLimits& limits = {});
// The same reading of text already in memory, handed to the reader `piece` bytes at a time.
engine::VariableDump parse_variables_txt(std::string_view text, const engine::DumpLimits& limits = {},
                                         std::size_t piece = 65536);

}  // namespace calivorn_course_execution::jit::c
