/*
 * Keeps the settings of each axes in a figure, and a list of plots with a parallel list saying
 * which axes each belongs to. The figure also holds its own copy of the current axes' main
 * settings, refreshed after an edit to those axes or a change of current axes. Setters that take
 * an axes index mostly go through one helper that grows the axes list, applies the edit, refreshes
 * the copy where needed and marks the figure dirty. Colour limits and colormaps are also pushed
 * into the surfaces on those axes.
 */
#include "marvex/marvex-plot/plots/figure.hpp"

#include <algorithm>

namespace marvex_plot::plots {

AxesMetadata::AxesMetadata() = default;
AxesMetadata::AxesMetadata(const AxesMetadata&) = default;
AxesMetadata::AxesMetadata(AxesMetadata&&) noexcept = default;
AxesMetadata& AxesMetadata::operator=(const AxesMetadata&) = default;
AxesMetadata& AxesMetadata::operator=(AxesMetadata&&) noexcept = default;
AxesMetadata::~AxesMetadata() = default;

Figure::Figure() = default;
Figure::Figure(const Figure&) = default;
Figure::Figure(Figure&&) noexcept = default;
Figure& Figure::operator=(const Figure&) = default;
Figure& Figure::operator=(Figure&&) noexcept = default;
Figure::~Figure() = default;

// The list only grows, and holds at least one axes even for n = 0.
void Figure::ensure_axes(std::uint64_t n) {
    const std::uint64_t target = n > 0 ? n : 1;
    while (axes_metadata.size() < target) axes_metadata.emplace_back();
}

// Copies one way, from the axes to the figure, so a value written straight to these figure fields
// is lost at the next sync.
void Figure::sync_current_axes() {
    ensure_axes(current_axes + 1);
    // For the largest 64-bit index, current_axes + 1 wraps to 0 and the list may stay at one
    // entry, so the index still needs this test.
    if (current_axes >= axes_metadata.size()) return;
    const AxesMetadata& a = axes_metadata[current_axes];
    title = a.title;
    x_label = a.x_label;
    y_label = a.y_label;
    z_label = a.z_label;
    x_limits = a.x_limits;
    y_limits = a.y_limits;
    z_limits = a.z_limits;
    color_limits = a.color_limits;
    colormap = a.colormap;
    legend_enabled = a.legend_enabled;
    grid_enabled = a.grid_enabled;
    box_enabled = a.box_enabled;
    x_log = a.x_log;
    y_log = a.y_log;
    axis_equal = a.axis_equal;
    colorbar_enabled = a.colorbar_enabled;
}

// `sync` is true for fields that sync_current_axes copies; the view, tick labels and text styles
// have no copy there and pass false. The edit runs at most once, which is what lets callers move
// their arguments into the axes from inside it.
template <class Edit>
void Figure::edit_axes(std::uint64_t i, bool sync, Edit&& edit) {
    ensure_axes(i + 1);
    if (i < axes_metadata.size()) edit(axes_metadata[i]);
    if (sync && i == current_axes) sync_current_axes();
    dirty = true;
}

// A plot without an entry in the index list counts as being on axes 0.
std::uint64_t Figure::axes_of(std::size_t k) const {
    return k < plot_axes_indices.size() ? plot_axes_indices[k] : 0;
}

void Figure::set_axes_title(std::uint64_t i, const std::string& text) {
    edit_axes(i, true, [&](AxesMetadata& a) { a.title = text; });
}

void Figure::set_axes_labels(std::uint64_t i, const std::string& x, const std::string& y) {
    edit_axes(i, true, [&](AxesMetadata& a) {
        a.x_label = x;
        a.y_label = y;
    });
}

void Figure::set_axes_grid(std::uint64_t i, bool on) {
    edit_axes(i, true, [&](AxesMetadata& a) { a.grid_enabled = on; });
}

void Figure::set_axes_box(std::uint64_t i, bool on) {
    edit_axes(i, true, [&](AxesMetadata& a) { a.box_enabled = on; });
}

void Figure::set_axes_equal(std::uint64_t i, bool on) {
    edit_axes(i, true, [&](AxesMetadata& a) { a.axis_equal = on; });
}

void Figure::set_axes_colorbar(std::uint64_t i, bool on) {
    edit_axes(i, true, [&](AxesMetadata& a) { a.colorbar_enabled = on; });
}

void Figure::set_axes_limits(std::uint64_t i, std::optional<Limits> x, std::optional<Limits> y) {
    edit_axes(i, true, [&](AxesMetadata& a) {
        a.x_limits = x;
        a.y_limits = y;
    });
}

void Figure::set_axes_z_limits(std::uint64_t i, std::optional<Limits> z) {
    edit_axes(i, true, [&](AxesMetadata& a) { a.z_limits = z; });
}

// A surface holds its own colour limits, so storing them on the axes alone would leave existing
// surfaces with the old ones. Plots of other kinds are not touched.
void Figure::set_axes_color_limits(std::uint64_t i, std::optional<Limits> limits) {
    ensure_axes(i + 1);
    if (i < axes_metadata.size()) axes_metadata[i].color_limits = limits;
    for (std::size_t k = 0; k < plots.size(); ++k) {
        SurfacePlot* s = axes_of(k) == i ? plots[k].as<SurfacePlot>() : nullptr;
        if (!s) continue;
        s->color_limits = limits;
        // Both the record's dirty flag and its GPU cache are reset, since either could otherwise
        // keep colours made with the old limits.
        s->dirty = true;
        s->invalidate_gpu_cache();
    }
    if (i == current_axes) sync_current_axes();
    dirty = true;
}

void Figure::set_axes_colormap(std::uint64_t i, const ColorMap& map) {
    ensure_axes(i + 1);
    if (i < axes_metadata.size()) axes_metadata[i].colormap = map;
    for (std::size_t k = 0; k < plots.size(); ++k) {
        SurfacePlot* s = axes_of(k) == i ? plots[k].as<SurfacePlot>() : nullptr;
        if (s) s->with_colormap(map);
    }
    if (i == current_axes) sync_current_axes();
    dirty = true;
}

void Figure::set_axes_view(std::uint64_t i, float azimuth, float elevation) {
    edit_axes(i, false, [&](AxesMetadata& a) {
        a.view_azimuth = azimuth;
        a.view_elevation = elevation;
        // The revision goes up on every call, even when the angles are unchanged.
        a.view_revision += 1;
    });
}

void Figure::set_axes_tick_labels(std::uint64_t i, std::optional<std::vector<std::string>> x,
                                  std::optional<std::vector<std::string>> y) {
    edit_axes(i, false, [&](AxesMetadata& a) {
        a.x_tick_labels = std::move(x);
        a.y_tick_labels = std::move(y);
    });
}

void Figure::set_axes_title_style(std::uint64_t i, TextStyle style) {
    edit_axes(i, false, [&](AxesMetadata& a) { a.title_style = std::move(style); });
}

void Figure::set_axes_xlabel_style(std::uint64_t i, TextStyle style) {
    edit_axes(i, false, [&](AxesMetadata& a) { a.x_label_style = std::move(style); });
}

void Figure::set_axes_ylabel_style(std::uint64_t i, TextStyle style) {
    edit_axes(i, false, [&](AxesMetadata& a) { a.y_label_style = std::move(style); });
}

void Figure::set_axes_zlabel_style(std::uint64_t i, TextStyle style) {
    edit_axes(i, false, [&](AxesMetadata& a) { a.z_label_style = std::move(style); });
}

// Unlike the setters above, an unknown axes or annotation index is ignored: nothing is added and
// the figure is not marked dirty.
void Figure::set_text_annotation_style(std::uint64_t i, std::uint64_t j, TextStyle style) {
    if (i >= axes_metadata.size()) return;
    auto& notes = axes_metadata[i].annotations;
    if (j >= notes.size()) return;
    notes[j].style = std::move(style);
    dirty = true;
}

void Figure::set_current_axes(std::uint64_t i) {
    // The axes must exist before they become current, as the sync below reads from them.
    ensure_axes(i + 1);
    current_axes = i;
    sync_current_axes();
    dirty = true;
}

// An index beyond the subplot grid lands in the last cell: on a 2 by 3 grid, 9 becomes 5. Zero
// rows or columns count as one. The returned position holds until clear_axes removes a plot before
// it.
std::uint64_t Figure::add_plot(PlotElement element, std::uint64_t axes_index) {
    plots.push_back(std::move(element));
    const std::uint64_t cells = std::max<std::uint64_t>(subplot_rows, 1) * std::max<std::uint64_t>(subplot_cols, 1);
    // With both factors at least 1, cells is 0 only if the product wraps, and the test keeps the
    // subtraction from wrapping too.
    const std::uint64_t limit = cells == 0 ? 0 : cells - 1;
    plot_axes_indices.push_back(std::min(axes_index, limit));
    dirty = true;
    return plots.size() - 1;
}

// Removes the plots and annotations of the axes; its titles, limits and other settings stay.
void Figure::clear_axes(std::uint64_t i) {
    std::size_t k = 0;
    while (k < plots.size()) {
        if (axes_of(k) == i) {
            // Both lists lose the same position so that they stay paired, and k does not advance
            // because the next plot has moved into its place. With axes 0, 1, 1, 0, clearing 1
            // erases twice at k = 1 and leaves 0, 0.
            plots.erase(plots.begin() + static_cast<std::ptrdiff_t>(k));
            if (k < plot_axes_indices.size())
                plot_axes_indices.erase(plot_axes_indices.begin() + static_cast<std::ptrdiff_t>(k));
        } else {
            ++k;
        }
    }
    ensure_axes(i + 1);
    if (i < axes_metadata.size()) axes_metadata[i].annotations.clear();
    dirty = true;
}

}  // namespace marvex_plot::plots
