// Replay of a plot-command stream into a scene, the comparison of two scenes, and the chart check
// of a visualization output.
#pragma once

#include "quorvel_core/calivorn-viz/tzf.hpp"
#include "quorvel_core/calivorn-viz/ucv_check.hpp"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace course_model {
struct ExpectedOutput;
}

namespace calivorn_viz::replay {

// Longest list that the reduction leaves alone, and its bucket count for longer lists.
inline constexpr std::size_t kMaxReducedValues = 10'000;
inline constexpr std::size_t kReductionBuckets = 5'000;

// Min-max reduction: lists of up to 10,000 values are copied; longer ones give the minimum and the
// maximum of each of 5,000 buckets (in index order for even-starting buckets, reversed for odd).
std::vector<double> downsample_min_max(const std::vector<double>& values);

// Folds the commands, in order, into a scene that starts as 640 by 480 at 96 dpi with one axes.
TzfScene replay_tzf_commands(const std::vector<TzfCommand>& commands);
TzfScene replay_tzf_commands(std::vector<TzfCommand>&& commands);
// Reads a stream and replays each command as its line is read, without holding the command list;
// the first bad line fails it as `parse_tzf_commands` would.
ReadResult<TzfScene> replay_tzf_text(std::string_view text);

struct SceneCompareCheck {
    std::string name;
    std::optional<std::string> expected;
    std::optional<std::string> actual;
    bool passed = false;
    bool operator==(const SceneCompareCheck&) const = default;
};
struct SceneCompareReport {
    std::vector<SceneCompareCheck> checks;
    bool passed = true;
};

// Compares the expected scene's axes count, labels, titles, x and y limits and elements.
SceneCompareReport compare_tzf_scenes(const TzfScene& expected, const TzfScene& actual, double tolerance);

// The chart check of one visualization output: hands over to the UCV check when `marvexScene` is
// set, else replays the run's plot-command file and compares it with the expected scene.
VizVerdict replay_visualization(std::string_view question_id, const course_model::ExpectedOutput& expected,
                                const std::vector<std::filesystem::path>& plot_files,
                                std::optional<double> tolerance = std::nullopt);

}  // namespace calivorn_viz::replay
