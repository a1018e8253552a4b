// One entry of the course list.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace calivorn_course_manager::repository {

struct CourseSummary {
    std::string id;
    std::string title;
    std::string description;
    std::string version;
    std::string imported_at;
    std::uint32_t module_count = 0;
    std::optional<std::string> created_at;
    std::optional<std::string> author;

    // Compact JSON with camelCase keys in field order.
    std::string write_json() const;
    bool operator==(const CourseSummary&) const = default;
};

}  // namespace calivorn_course_manager::repository
