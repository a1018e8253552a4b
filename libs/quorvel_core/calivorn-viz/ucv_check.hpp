// Plot files of a judged run as visualization records, and the chart check of a UCV chart file
// against a scene pattern.
#pragma once

#include "quorvel_core/calivorn-viz/tzf.hpp"
#include "quorvel_core/calivorn-viz/ucv_check_records.hpp"
#include "quorvel_core/calivorn-viz/ucv_chart.hpp"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace calivorn_course_judge::strategies::code_execution::ucv_check {

// Files above this size are left out of the visualization lists, as unreadable ones are.
inline constexpr std::uintmax_t kMaxVisualizationFileBytes = 16u << 20;

std::string_view canonical_chart_type(std::string_view chart_type);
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
