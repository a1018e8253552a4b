// The pieces of the submission's JSON texts that the submission writes itself too. Private to the
// submission commands.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace calivorn_self_teaching_lib::commands::attempt::text {

// `s` as a JSON string (invalid UTF-8 replaced).
std::string json_str(std::string_view s);
std::string timeout_error(std::chrono::milliseconds limit);
std::string internal_error(std::string_view message);

}  // namespace calivorn_self_teaching_lib::commands::attempt::text
