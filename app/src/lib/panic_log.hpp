// The panic log: one line per fatal error in app_data_dir/logs/panic.log, so that a windowed
// program without a console leaves a trace.
#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>

namespace calivorn_self_teaching_lib {

struct PanicLocation {
    std::string file;
    std::uint32_t line = 0;
    std::uint32_t column = 0;
};

// What is known of one fatal error.
struct PanicInfo {
    std::optional<std::string> message;  // none: the failure carried no text
    std::optional<PanicLocation> location;

    static PanicInfo at(std::string message, const std::source_location& where);
    // The exception `error` (for example std::current_exception()), without a location.
    static PanicInfo of(const std::exception_ptr& error);
};

std::filesystem::path panic_log_path();

// "[unix:<seconds>] panic in thread '<thread>' at <file:line:column>: <message>\n"
std::string panic_line(const PanicInfo& info, std::string_view thread, std::int64_t unix_seconds);

// Appends the line for the calling thread to the panic log (one write) and logs it at error
// level. Never fails: problems with the file are ignored.
void write_panic_log(const PanicInfo& info) noexcept;

// Puts the panic log in front of the process's terminate handler (uncaught exceptions and the
// like); the earlier handler still runs after the line is written.
void install_panic_log();

// An unrecoverable error: records it, prints it on standard error and ends the process with
// status 101.
[[noreturn]] void fatal(std::string_view message, std::source_location where = std::source_location::current());

}  // namespace calivorn_self_teaching_lib
