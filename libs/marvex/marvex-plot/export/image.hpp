// Figure export to PNG: the GPU off-screen renderer first, the software painter when no usable GPU
// exists.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result/result.hpp"

namespace marvex_plot::plots {
struct Figure;
}
namespace marvex_plot::styling {
struct ThemeConfig;
}

namespace marvex_plot::export_ {

// Whether a failure text of the GPU path says that no usable GPU exists.
bool is_gpu_unavailable_message(std::string_view text);

// Both paths draw the figure's layout (figure_layout.hpp): the same boxes, ranges and decorations, the
// data in the boxes by the GPU or by the software painter. The figure is the export's own copy.
qv::Result<std::vector<std::uint8_t>, std::string> render_figure_png_bytes_interactive_and_theme_and_textmark(
    plots::Figure figure, std::uint32_t width, std::uint32_t height, const std::optional<styling::ThemeConfig>& theme,
    const std::optional<std::string>& text_mark);

// Tests: the GPU path reports the adapter failure, so the software path runs.
void set_gpu_export_unavailable_for_testing(bool on);

}  // namespace marvex_plot::export_
