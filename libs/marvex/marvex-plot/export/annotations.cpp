// Text annotations of an exported axes: where their lines go and their drawing.
#include <cmath>

#include "marvex/marvex-plot/export/axes_parts.hpp"
#include "marvex/marvex-plot/export/cpu_surface.hpp"
#include "marvex/marvex-plot/plots/figure.hpp"

namespace marvex_plot::export_ {

std::vector<TextLabel> annotation_labels(const plots::AxesMetadata& axes) {
    std::vector<TextLabel> out;
    for (const plots::TextAnnotation& t : axes.annotations) {
        // The search also returns npos for an empty string, so empty and whitespace-only texts are
        // both skipped.
        if (!t.style.visible || t.text.find_first_not_of(" \t\r\n") == std::string::npos) continue;
        TextLabel label{t.position, t.text, 1, 0};
        if (t.style.font_size) label.scale = font_scale(*t.style.font_size);
        if (t.style.color) label.color = to_packed_rgba8(*t.style.color);
        out.push_back(std::move(label));
    }
    return out;
}

// Recomputes the place from the layout on each call. In 3-D the position is projected through the
// axes' camera, and without a camera there is no place.
std::optional<core::PixelRect> annotation_rect(const AxesLayout& a, const TextLabel& label) {
    float x = 0, y = 0;
    if (a.is_3d) {
        if (!a.camera) return std::nullopt;
        const auto p = core::project_point_with_matrix(label.position, a.box, axes_view_proj(a), 0);
        if (!p) return std::nullopt;
        x = p->x, y = p->y;
    } else {
        x = axes_pixel_x(a, label.position[0]);
        y = axes_pixel_y(a, label.position[1]);
    }
    const std::uint32_t w = block_width(label.text, label.scale), h = block_height(label.text, label.scale);
    // Only the vertical position is centred: a block 20 pixels high at y = 100 starts at row 90.
    const float left = std::round(x), top = std::round(y - static_cast<float>(h) / 2);
    // Phrased as a negated range test so that NaN fails too. It must precede the casts, since
    // converting a negative or too large float to an unsigned integer is undefined.
    if (!(left >= 0 && top >= 0 && left < 1e9f && top < 1e9f)) return std::nullopt;
    return core::PixelRect{static_cast<std::uint32_t>(left), static_cast<std::uint32_t>(top), w, h};
}

void draw_annotations(CpuSurface& s, const AxesLayout& a, std::uint32_t text_color) {
    for (const TextLabel& label : a.annotations) {
        const auto r = annotation_rect(a, label);
        if (!r) continue;
        // Every line starts at the same column, so multi-line texts are left-aligned. A label
        // colour of 0 means none was set.
        draw_text_lines(s, label.text, r->y, label.scale, label.color ? label.color : text_color,
                        [&](std::string_view) { return static_cast<std::int64_t>(r->x); });
    }
}

}  // namespace marvex_plot::export_
