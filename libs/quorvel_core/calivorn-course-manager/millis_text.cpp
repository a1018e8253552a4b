/*
 * Cuts a clock reading to whole milliseconds, so 1.5009 s after the epoch gives "1500";
 * `now_millis_text` passes the current time through `millis_text`.
 */
#include "quorvel_core/calivorn-course-manager/millis_text.hpp"

namespace calivorn_course_manager {

std::string millis_text(std::chrono::system_clock::time_point t) {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
    if (ms < 0) return "0";
    return std::to_string(ms);
}

std::string now_millis_text() {
    return millis_text(std::chrono::system_clock::now());
}

}  // namespace calivorn_course_manager
