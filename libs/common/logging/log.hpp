// Logging facade: every line has a level and a target (the module path of its writer).
#pragma once

#include <fmt/format.h>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "common/logging/log_level.hpp"
#include "common/result/result.hpp"

namespace qv::log {

// Listeners see every line that passes the level, after the stream (see set_stream).
using Listener = std::function<void(Level, std::string_view target, std::string_view message)>;
int add_listener(Listener listener);
void remove_listener(int id);

// A log file that takes every line from now on ("<UTC time> LEVEL target message"). Past `max_bytes`
// it is renamed to one older file, "<stem>.1<extension>" (an older one goes), and begins anew, so the
// two never hold much more than twice the limit. Answers the listener's id, or the failure's text when
// the file cannot be opened.
inline constexpr std::size_t default_file_bytes = 1 << 20;
Result<int, std::string> add_file(const std::string& path, std::size_t max_bytes = default_file_bytes);

template <class... Args>
void trace(std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
    if (enabled(Level::trace)) write(Level::trace, target, fmt::format(f, std::forward<Args>(args)...));
}
template <class... Args>
void debug(std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
    if (enabled(Level::debug)) write(Level::debug, target, fmt::format(f, std::forward<Args>(args)...));
}
template <class... Args>
void info(std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
    if (enabled(Level::info)) write(Level::info, target, fmt::format(f, std::forward<Args>(args)...));
}
template <class... Args>
void warn(std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
    if (enabled(Level::warn)) write(Level::warn, target, fmt::format(f, std::forward<Args>(args)...));
}
template <class... Args>
void error(std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
    if (enabled(Level::error)) write(Level::error, target, fmt::format(f, std::forward<Args>(args)...));
}

}  // namespace qv::log
