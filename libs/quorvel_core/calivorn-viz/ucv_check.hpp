// Plot files of a judged run as visualization records, and the chart check of a UCV chart file
// against a scene pattern.
#pragma once

#include "quorvel_core/calivorn-viz/tzf.hpp"
#include "quorvel_core/calivorn-viz/ucv_chart.hpp"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace calivorn_course_judge::strategies::code_execution::ucv_check {

using calivorn_viz::JsonValue;

// Files above this size are left out of the visualization lists, as unreadable ones are.
inline constexpr std::uintmax_t kMaxVisualizationFileBytes = 16u << 20;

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

std::string_view canonical_chart_type(std::string_view chart_type);
std::optional<std::string> file_name_text(const std::filesystem::path& path);
std::optional<VisualizationFile> visualization_file(const std::filesystem::path& path);
std::optional<VisualizationFile> chart_file(const std::filesystem::path& path);

UcvCheckResult compare_scene_with_pattern(const calivorn_viz::ScenePattern& pattern, const calivorn_viz::UcvFile& file);
UcvCheckResult check_ucv_scene(const std::vector<std::filesystem::path>& paths,
                               const std::optional<JsonValue>& pattern);
VizVerdict check_visualization_output(std::string_view question_id, const std::vector<std::filesystem::path>& paths,
                                      const std::optional<JsonValue>& pattern,
                                      const std::optional<JsonValue>& actual_scene = std::nullopt);

// The whole file as bytes, or why it cannot be read (with a limit: also when it is larger).
qv::Result<std::string, std::string> read_file_bytes(const std::filesystem::path& path,
                                                     std::optional<std::uintmax_t> limit = std::nullopt);

}  // namespace calivorn_course_judge::strategies::code_execution::ucv_check

namespace calivorn_viz {
using VizVerdict = calivorn_course_judge::strategies::code_execution::ucv_check::VizVerdict;
}
