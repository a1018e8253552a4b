// The logging facade's levels and plain-text writer, without fmt: for a unit that logs a few
// lines it has already put together (log.hpp adds the formatting calls and the listeners).
#pragma once

#include <string_view>

namespace qv::log {

enum class Level { trace, debug, info, warn, error };

std::string_view level_name(Level level);

void write(Level level, std::string_view target, std::string_view message);

// Lines below this level are dropped (default: info, or QUORVEL_LOG=trace|debug|info|warn|error).
void set_min_level(Level level);
bool enabled(Level level);

// The stream that every line goes to before the listeners: standard error unless the program picks
// standard output (the desktop program does).
enum class Stream { standard_error, standard_output };
void set_stream(Stream stream);

}  // namespace qv::log
