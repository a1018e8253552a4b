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

// Files above this size are left out of the visualization records, as unreadable ones are, and not read
// by a chart check. Every plot file is read from one descriptor, never through a link (common/fs).
inline constexpr std::uintmax_t kMaxVisualizationFileBytes = 16u << 20;

std::string_view canonical_chart_type(std::string_view chart_type);
std::optional<VisualizationFile> visualization_file(const std::filesystem::path& path);
std::optional<VisualizationFile> chart_file(const std::filesystem::path& path);

// What one run's plot files give its result: at most this many files of this many bytes in all.
inline constexpr std::size_t kMaxTakenFiles = 8;
inline constexpr std::uintmax_t kMaxTakenBytes = 8u << 20;

struct TakenFiles {
    std::vector<VisualizationFile> files;
    // The names of the files left out by the bound, in run order, and how many were left out in all
    // (with the files past the run's own list, which are counted only).
    std::vector<std::string> left_out;
    std::size_t left_out_count = 0;
    // The names of the files that are no regular file (a link, a folder, a FIFO) or could not be read.
    std::vector<std::string> unreadable;
};

// The run's plot files as records (the kinds of `visualization_file`, or of `chart_file` when
// `full_kinds` is false), in run order, each taken while it fits the bound; a file is opened only when
// it may be taken, and read only up to what is left of the bound. `omitted`: files the run left past
// its list.
TakenFiles take_visualization_files(const std::vector<std::filesystem::path>& paths, std::size_t omitted,
                                    bool full_kinds);

UcvCheckResult compare_scene_with_pattern(const calivorn_viz::ScenePattern& pattern, const calivorn_viz::UcvFile& file);
UcvCheckResult check_ucv_scene(const std::vector<std::filesystem::path>& paths,
                               const std::optional<JsonValue>& pattern);
VizVerdict check_visualization_output(std::string_view question_id, const std::vector<std::filesystem::path>& paths,
                                      const std::optional<JsonValue>& pattern,
                                      const std::optional<JsonValue>& actual_scene = std::nullopt);

}  // namespace calivorn_course_judge::strategies::code_execution::ucv_check
