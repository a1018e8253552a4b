// The figure: a grid of axes, their settings, and the plot elements that belong to them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "marvex/marvex-plot/core/camera.hpp"
#include "marvex/marvex-plot/plots/plot_element.hpp"

namespace marvex_plot::plots {

using Limits = std::pair<double, double>;

// Device packing of the records whose inputs live in GPU buffers, on one device and queue; the GPU
// renderer's library provides it. Failures are logged and leave the record on its host geometry.
class GpuPacking {
public:
    virtual ~GpuPacking() = default;
    virtual void pack_line(LinePlot& line, ViewportPx viewport, const std::optional<core::ViewBounds>& view) = 0;
    virtual void pack_errorbar(ErrorBarPlot& bars, ViewportPx viewport, const std::optional<core::ViewBounds>& view) = 0;
    virtual void pack_line3(Line3Plot& line, ViewportPx viewport) = 0;
};

struct TextStyle {
    std::optional<Rgba> color;
    std::optional<float> font_size;
    std::optional<std::string> font_weight;
    std::optional<std::string> font_angle;
    std::optional<std::string> interpreter;
    bool visible = true;
    bool operator==(const TextStyle&) const = default;
};

struct LegendStyle {
    std::optional<Rgba> color;
    std::optional<std::string> location;
    std::optional<float> font_size;
    std::optional<std::string> font_weight;
    std::optional<std::string> font_angle;
    std::optional<std::string> interpreter;
    std::optional<std::string> orientation;
    bool visible = true;
    std::optional<bool> box_visible;
    bool operator==(const LegendStyle&) const = default;
};

struct TextAnnotation {
    Vec3 position{};  // z is 0 for a 2-D annotation
    std::string text;
    TextStyle style;
};

struct AxesMetadata {
    TextStyle title_style, x_label_style, y_label_style, z_label_style;
    LegendStyle legend_style;
    ColorMap colormap;
    std::optional<Limits> x_limits, y_limits, z_limits, color_limits;
    std::vector<TextAnnotation> annotations;
    std::optional<std::string> title, x_label, y_label, z_label;
    std::optional<std::vector<std::string>> x_tick_labels, y_tick_labels;
    std::optional<float> view_azimuth, view_elevation;  // degrees
    std::uint64_t view_revision = 0;
    bool x_log = false;
    bool y_log = false;
    bool grid_enabled = true;
    bool box_enabled = true;
    bool axis_equal = false;
    bool legend_enabled = true;
    bool colorbar_enabled = false;
    // Set once legend (or the axes' Legend property) has shown or hidden the legend: an exported figure
    // draws a legend only where one was asked for, though every axes starts with the flag above on.
    bool legend_asked = false;

    // Copies, moves and the destructor are made once, in figure.cpp.
    AxesMetadata();
    AxesMetadata(const AxesMetadata&);
    AxesMetadata(AxesMetadata&&) noexcept;
    AxesMetadata& operator=(const AxesMetadata&);
    AxesMetadata& operator=(AxesMetadata&&) noexcept;
    ~AxesMetadata();
};

// One legend row: label, colour and the element's kind index.
struct FigureLegendEntry {
    std::string label;
    Rgba color{};
    std::uint8_t plot_kind = 0;
};

// Per-axes sizes and view ranges handed to the render-data assembly.
using AxesViewportList = std::vector<ViewportPx>;
using AxesViewBoundsList = std::vector<std::optional<core::ViewBounds>>;
// Per-axes model and camera of the 3-D axes of an export, where their strokes are sized.
using AxesModelViewList = std::vector<std::optional<core::ModelView>>;

struct Figure {
    std::vector<PlotElement> plots;
    std::vector<std::uint64_t> plot_axes_indices;  // one per element
    std::vector<AxesMetadata> axes_metadata{AxesMetadata{}};
    std::uint64_t subplot_rows = 1;
    std::uint64_t subplot_cols = 1;
    std::uint64_t current_axes = 0;
    // Copies of the current axes' settings.
    std::optional<std::string> title, x_label, y_label, z_label;
    std::optional<Limits> x_limits, y_limits, z_limits, color_limits;
    ColorMap colormap;
    bool legend_enabled = true;
    bool grid_enabled = true;
    bool box_enabled = true;
    bool x_log = false;
    bool y_log = false;
    bool axis_equal = false;
    bool colorbar_enabled = false;
    std::optional<std::string> sg_title;
    TextStyle sg_title_style;
    Rgba background_color{1.0f, 1.0f, 1.0f, 1.0f};
    std::optional<std::array<float, 6>> extra;  // carried and cloned only
    bool dirty = true;

    // Copies, moves and the destructor are made once, in figure.cpp.
    Figure();
    Figure(const Figure&);
    Figure(Figure&&) noexcept;
    Figure& operator=(const Figure&);
    Figure& operator=(Figure&&) noexcept;
    ~Figure();

    void ensure_axes(std::uint64_t n);
    void sync_current_axes();
    void set_axes_title(std::uint64_t i, const std::string& text);
    void set_axes_labels(std::uint64_t i, const std::string& x, const std::string& y);
    void set_axes_grid(std::uint64_t i, bool on);
    void set_axes_box(std::uint64_t i, bool on);
    void set_axes_equal(std::uint64_t i, bool on);
    void set_axes_colorbar(std::uint64_t i, bool on);
    void set_axes_limits(std::uint64_t i, std::optional<Limits> x, std::optional<Limits> y);
    void set_axes_z_limits(std::uint64_t i, std::optional<Limits> z);
    void set_axes_color_limits(std::uint64_t i, std::optional<Limits> limits);
    void set_axes_colormap(std::uint64_t i, const ColorMap& map);
    void set_axes_view(std::uint64_t i, float azimuth, float elevation);
    void set_axes_tick_labels(std::uint64_t i, std::optional<std::vector<std::string>> x,
                              std::optional<std::vector<std::string>> y);
    void set_axes_title_style(std::uint64_t i, TextStyle style);
    void set_axes_xlabel_style(std::uint64_t i, TextStyle style);
    void set_axes_ylabel_style(std::uint64_t i, TextStyle style);
    void set_axes_zlabel_style(std::uint64_t i, TextStyle style);
    void set_text_annotation_style(std::uint64_t i, std::uint64_t j, TextStyle style);
    void set_current_axes(std::uint64_t i);
    std::uint64_t add_plot(PlotElement element, std::uint64_t axes_index);
    void clear_axes(std::uint64_t i);

    // The render data of every visible element in figure order, each with its axes index. Fills and
    // reuses the records' caches. Surfaces, scatters of colour values and contour lines coloured by
    // their levels take their axes' colormap and colour limits (`axes_color_limits`). Without a GPU
    // context every kind takes its host geometry; with one, lines, 3-D lines and error bars with device
    // inputs are packed on it. Strokes wider than a pixel are sized in the pixels of their axes: a 2-D
    // axes by its view range (else the element's bounds), a 3-D axes in its camera's world when its model
    // and camera are given.
    std::vector<std::pair<std::uint64_t, RenderData>> collect_render_data(
        std::optional<ViewportPx> viewport_px, const std::optional<AxesViewportList>& per_axes_viewport_px,
        const std::optional<AxesViewBoundsList>& per_axes_view_bounds, GpuPacking* gpu_ctx = nullptr,
        const AxesModelViewList* per_axes_model_views = nullptr);
    static std::vector<FigureLegendEntry> legend_entries(const std::vector<PlotElement>& plots);
    // The data box of each cell of the subplot grid over its visible elements (reference lines aside);
    // none for a cell without one. Fills the records' bounds caches.
    std::vector<std::optional<Bounds3>> axes_data_bounds();
    // The colour limits axes i maps its colour data over: its own, else the extent of the ranges its
    // visible elements map (each element's own, joined); none when it maps nothing.
    std::optional<Limits> axes_color_limits(std::uint64_t i) const;

private:
    // Grows the axes list to i + 1 and applies `edit` to entry i; syncs when asked and i is current.
    template <class Edit>
    void edit_axes(std::uint64_t i, bool sync, Edit&& edit);
    std::uint64_t axes_of(std::size_t k) const;
};

}  // namespace marvex_plot::plots
