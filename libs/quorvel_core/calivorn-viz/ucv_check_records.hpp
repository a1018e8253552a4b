// The records of a judged run's plot files and of the chart check, and a plot file's name as text,
// without the chart readers.
#pragma once

#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace calivorn_course_judge::strategies::code_execution::ucv_check {

using JsonValue = nlohmann::json;

// One produced plot file for the front end: name, kind ("ucv", "jsonl", "png", "unknown") and the
// bytes in base64.
struct VisualizationFile {
    std::string name;
    std::string kind;
    std::string data;
    bool operator==(const VisualizationFile&) const = default;
};

struct SceneCheck {
    std::string name;
    std::string expected;
    std::string actual;
    bool passed = false;
    bool operator==(const SceneCheck&) const = default;
};

struct VizComparison {
    std::string question_id;
    std::optional<JsonValue> actual_scene_json;
    JsonValue expected_scene_json;  // the pattern, or null
    std::vector<SceneCheck> checks;
    bool passed = false;
    // {"question_id":…,"actual_scene_json":…,"expected_scene_json":…,"checks":[…],"passed":…}
    JsonValue to_json_value() const;
};

struct VizVerdict {
    bool passed = false;
    std::optional<VizComparison> detail;
};

struct UcvCheckResult {
    bool passed = false;
    std::vector<SceneCheck> checks;
};

// The path's file name; nothing when it has none ("." and ".." included).
std::optional<std::string> file_name_text(const std::filesystem::path& path);

}  // namespace calivorn_course_judge::strategies::code_execution::ucv_check

namespace calivorn_viz {
using VizVerdict = calivorn_course_judge::strategies::code_execution::ucv_check::VizVerdict;
}
