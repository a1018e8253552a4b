// Log records of the renderer and the export: formatted only when their level is on, through fmt's
// type-erased path (one small template per call rather than a checked format string).
#pragma once

#include <fmt/format.h>

#include <string_view>

#include "common/logging/log.hpp"

namespace marvex_plot::detail {

template <class... Args>
void log_at(qv::log::Level level, std::string_view target, std::string_view format, const Args&... args) {
    if (qv::log::enabled(level)) qv::log::write(level, target, fmt::vformat(format, fmt::make_format_args(args...)));
}

template <class... Args>
void log_debug(std::string_view target, std::string_view format, const Args&... args) {
    log_at(qv::log::Level::debug, target, format, args...);
}

template <class... Args>
void log_trace(std::string_view target, std::string_view format, const Args&... args) {
    log_at(qv::log::Level::trace, target, format, args...);
}

}  // namespace marvex_plot::detail
