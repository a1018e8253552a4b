// The one child-process runner: a program with its arguments, working folder and environment changes,
// both output pipes drained at once, an optional time limit; every process the child starts, whatever
// group or session it moves to, is ended with the run, and none can signal a process outside it to live
// on. Where the system gives one, the run has a PID namespace of its own: its processes see their pids
// inside it (the program's parent is pid 1), with a /proc of that namespace where the system allows the
// mount (else the system's), and the program starts in a session of its own.
#pragma once

#include "common/result/result.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace qv::process {

// Bytes of each output stream a command keeps unless it says otherwise.
inline constexpr std::size_t default_output_limit = std::size_t{64} << 20;

struct Command {
    std::filesystem::path program;
    std::vector<std::string> args;
    // Empty: the caller's current folder.
    std::filesystem::path cwd;
    // When not -1, the folder open at this descriptor, wherever it is now: `cwd` then only names it.
    int cwd_fd = -1;
    // Added to (or replacing in) the inherited environment.
    std::map<std::string, std::string> env_set;
    // Removed from the inherited environment.
    std::vector<std::string> env_remove;
    // Bytes kept of each output stream; the rest is read and dropped, so a flood cannot exhaust memory.
    std::size_t output_limit = default_output_limit;

    Command& arg(std::string a) {
        args.push_back(std::move(a));
        return *this;
    }
    // The program and each argument quoted, separated by single spaces.
    std::string debug_string() const;
};

struct Output {
    std::string stdout_bytes;
    std::string stderr_bytes;
    // The exit code, or -1 when the child was ended by a signal.
    std::int32_t exit_code = -1;
    // Some output went past the command's limit and was dropped.
    bool truncated = false;
};

enum class Failure : std::uint8_t {
    spawn,     // the child could not be started
    wait,      // reading its output or waiting for it failed
    timed_out  // the time limit passed; the child and all it started were ended
};

struct ProcessError {
    Failure failure = Failure::spawn;
    std::error_code code;  // empty for timed_out

    std::string to_string() const { return code.message(); }
};

// Runs the command to its end. When the child exits, whatever it left running is killed, and output
// still arriving through a pipe handed elsewhere is read for a short grace only. With a limit, a child
// still running at the deadline and all it started are sent SIGTERM, then SIGKILL after a short grace,
// and are reaped before returning.
Result<Output, ProcessError> run(const Command& command, std::optional<std::chrono::nanoseconds> limit = std::nullopt);

}  // namespace qv::process
