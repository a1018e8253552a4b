// Times as stored by the repositories: the decimal count of whole milliseconds since
// 1970-01-01 00:00:00 UTC, without sign or padding ("0" for a clock before 1970).
#pragma once

#include <chrono>
#include <string>

namespace calivorn_course_manager {

std::string millis_text(std::chrono::system_clock::time_point t);
std::string now_millis_text();

}  // namespace calivorn_course_manager
