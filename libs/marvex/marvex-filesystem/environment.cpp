/*
 * Reads, lists and changes the process environment under one shared mutex. Readers take it shared
 * and copy what they find before letting go, since a later change may invalidate the C library's
 * pointers. Writers check their input first, then hold the lock exclusively for the library call.
 * Failures come back as text with the system's reason and number.
 */
#include "marvex/marvex-filesystem/environment.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

extern char** environ;

namespace marvex_filesystem::environment {
namespace {

// The mutex is allocated once and not destroyed, so code that runs during static destruction can
// still lock it.
std::shared_mutex& environment_mutex() {
    static std::shared_mutex* m = new std::shared_mutex();  // lives until the process ends
    return *m;
}

std::string os_error_text(int code) {
    return fmt::format("{} (os error {})", std::strerror(code), code);
}

bool valid_name(std::string_view name) {
    return !name.empty() && name.find('=') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

}  // namespace

std::optional<std::string> env_var(const char* name) {
    std::shared_lock lock(environment_mutex());
    const char* v = std::getenv(name);
    if (!v) return std::nullopt;
    return std::string(v);
}

bool env_var_present(const char* name) {
    std::shared_lock lock(environment_mutex());
    return std::getenv(name) != nullptr;
}

std::vector<std::pair<std::string, std::string>> env_entries() {
    std::vector<std::pair<std::string, std::string>> out;
    std::shared_lock lock(environment_mutex());
    for (char** e = environ; e && *e; ++e) {
        std::string_view entry(*e);
        // The search starts at the second character, so a leading "=" stays in the name: "=A=b"
        // splits into "=A" and "b". Later signs belong to the value, as in "A=b=c".
        const size_t eq = entry.size() > 1 ? entry.find('=', 1) : std::string_view::npos;
        if (eq == std::string_view::npos) continue;
        out.emplace_back(std::string(entry.substr(0, eq)), std::string(entry.substr(eq + 1)));
    }
    return out;
}

qv::Result<void, qv::Error> set_env_var(std::string_view name, std::string_view value) {
    if (!valid_name(name) || value.find('\0') != std::string_view::npos)
        return qv::fail(qv::Error{fmt::format("failed to set environment variable `{}` to `{}`: {}", name, value,
                                              os_error_text(EINVAL))});
    // The views need not end in NUL, so the C calls get owned copies, made before the lock is
    // taken.
    const std::string n(name), v(value);
    std::unique_lock lock(environment_mutex());
    if (::setenv(n.c_str(), v.c_str(), 1) != 0) {
        // Saved at once, because formatting the message could change errno.
        const int code = errno;
        return qv::fail(qv::Error{
            fmt::format("failed to set environment variable `{}` to `{}`: {}", name, value, os_error_text(code))});
    }
    return {};
}

qv::Result<void, qv::Error> remove_env_var(std::string_view name) {
    if (!valid_name(name))
        return qv::fail(qv::Error{fmt::format("failed to remove environment variable `{}`: {}", name,
                                              os_error_text(EINVAL))});
    const std::string n(name);
    std::unique_lock lock(environment_mutex());
    if (::unsetenv(n.c_str()) != 0) {
        const int code = errno;
        return qv::fail(
            qv::Error{fmt::format("failed to remove environment variable `{}`: {}", name, os_error_text(code))});
    }
    return {};
}

// The holder must not call the other functions here on the same thread: the mutex is not
// recursive, and a writer would wait for itself.
std::shared_lock<std::shared_mutex> environment_read_lock() {
    return std::shared_lock(environment_mutex());
}

}  // namespace marvex_filesystem::environment
