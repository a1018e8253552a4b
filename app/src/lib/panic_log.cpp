/*
 * Turns a fatal error into one line of text, appends it to the panic log and repeats it at error
 * level. The terminate hook and fatal() both build a PanicInfo and hand it to write_panic_log,
 * which swallows what goes wrong, so that recording a failure cannot raise another. Afterwards the
 * hook passes control to the handler it replaced, while fatal() ends the process itself, without
 * going through a terminate handler.
 */
#include "lib/panic_log.hpp"

#include "config/paths.hpp"
#include "lib/thread_name.hpp"

#include "common/logging/log.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace calivorn_self_teaching_lib {

namespace fs = std::filesystem;

namespace {

// Null until install_panic_log() stores the handler that was in place before the hook.
std::terminate_handler previous_handler = nullptr;

std::int64_t unix_seconds_now() {
    auto s = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
                 .count();
    return s < 0 ? 0 : s;
}

std::string location_text(const PanicInfo& info) {
    if (!info.location) return "<unknown>";
    return info.location->file + ":" + std::to_string(info.location->line) + ":" +
           std::to_string(info.location->column);
}

void append_line(const std::string& line) noexcept {
    try {
        const fs::path path = panic_log_path();
        std::error_code ec;
        fs::create_directories(path.parent_path(), ec);
        if (ec) return;
        // O_APPEND puts the line at the end even when another process has added to the file
        // meanwhile.
        int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0) return;
        ssize_t written = ::write(fd, line.data(), line.size());
        (void)written;
        ::close(fd);
    } catch (...) {
    }
}

void terminate_hook() {
    // If recording the error terminates again on this thread, the second entry skips the recording
    // instead of recursing. Another thread failing at the same time has its own flag and still
    // writes its line.
    static thread_local bool inside = false;
    if (!inside) {
        inside = true;
        PanicInfo info = std::current_exception() ? PanicInfo::of(std::current_exception())
                                                   : PanicInfo{"terminate called without an active exception", {}};
        write_panic_log(info);
    }
    if (previous_handler) previous_handler();
    std::abort();
}

}  // namespace

PanicInfo PanicInfo::at(std::string message, const std::source_location& where) {
    return {std::move(message), PanicLocation{where.file_name(), where.line(), where.column()}};
}

// Rethrowing is how the type behind the pointer is found. A null pointer or a thrown int, say,
// ends at the empty result, which panic_line shows as "<non-string panic>".
PanicInfo PanicInfo::of(const std::exception_ptr& error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return {std::string(e.what()), std::nullopt};
    } catch (const std::string& s) {
        return {s, std::nullopt};
    } catch (const char* s) {
        return {std::string(s), std::nullopt};
    } catch (...) {
    }
    return {};
}

fs::path panic_log_path() { return config::app_data_dir() / "logs" / "panic.log"; }

std::string panic_line(const PanicInfo& info, std::string_view thread, std::int64_t unix_seconds) {
    std::string line = "[unix:" + std::to_string(unix_seconds < 0 ? 0 : unix_seconds) + "] panic in thread '";
    line += thread;
    line += "' at " + location_text(info) + ": " + (info.message ? *info.message : "<non-string panic>") + "\n";
    return line;
}

void write_panic_log(const PanicInfo& info) noexcept {
    try {
        std::string line = panic_line(info, current_thread_name(), unix_seconds_now());
        append_line(line);
        if (qv::log::enabled(qv::log::Level::error)) qv::log::error("calivorn_self_teaching_lib", "panic: {}", line);
    } catch (...) {
    }
}

void install_panic_log() {
    std::terminate_handler previous = std::set_terminate(terminate_hook);
    // On a second install the current handler is already the hook; storing it would make the hook
    // call itself without end.
    if (previous != terminate_hook) previous_handler = previous;
}

void fatal(std::string_view message, std::source_location where) {
    PanicInfo info = PanicInfo::at(std::string(message), where);
    write_panic_log(info);
    std::fprintf(stderr, "thread '%s' panicked at %s:%u:%u:\n%.*s\n", current_thread_name().c_str(),
                 where.file_name(), static_cast<unsigned>(where.line()), static_cast<unsigned>(where.column()),
                 static_cast<int>(message.size()), message.data());
    std::fflush(stderr);
    // No destructors or exit handlers run here, and buffered output is not sure to be written,
    // hence the flush before it.
    std::_Exit(101);
}

}  // namespace calivorn_self_teaching_lib
