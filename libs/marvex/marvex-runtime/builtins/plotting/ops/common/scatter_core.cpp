// The 2-D scatter operation of scatter and scatterplot, and the marker appearance that scatter3
// shares with it.
#include "marvex/marvex-runtime/builtins/plotting/ops/common/scatter_core.hpp"

#include <algorithm>
#include <cmath>
#include <deque>

#include "marvex/marvex-runtime/builtins/plotting/core/state.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/common/chart_support.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/common/charts.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/common/device_paths.hpp"

namespace marvex_runtime::builtins::plotting {

namespace ops_common::scatter_core {
namespace {

// Resolves marker sizes, colours and edges into one appearance, and uses it to run the 2-D scatter
// operation. The appearance is built in layers: line style, fixed colour, marker options, then
// per-point data, with later layers overriding earlier ones. Per-point data may remain on the
// device as handles. The scatter run then tries the device road and, failing that, downloads
// coordinates and style data and fills a host record. Other scatter-like operations can call the
// resolving and downloading steps directly, in that order.
constexpr std::string_view kScatter = "scatter";

// Marker kinds o + * . x ^ v < > s d p h as plot marker shapes.
constexpr std::uint8_t kShapes[] = {0, 4, 6, 0, 5, 2, 2, 2, 2, 1, 3, 6, 6};

// Used for errors in turning X and Y into plot inputs; an error with its own identifier is left
// alone.
RuntimeError arg_error(RuntimeError e) {
    if (e.identifier) return e;
    return chart_row_error(kScatter, "scatter: invalid argument", "Marvex:scatter:InvalidArgument", e.message);
}
RuntimeError internal_error(RuntimeError e) {
    if (e.identifier) return e;
    return chart_row_error(kScatter, "scatter: internal operation failed", "Marvex:scatter:Internal", e.message);
}
// Used for errors from the appearance and the checks on host data, in place of the argument-error
// row.
RuntimeError defaults(RuntimeError e) { return marvex_builtins::error_with_builtin_defaults(std::move(e), kScatter); }

// Counts elements without a download: a device input is measured by its shape.
std::uint64_t point_count(const PlotInput& p) {
    if (const auto* t = std::get_if<Tensor>(&p)) return t->data.size();
    return marvex_builtins::element_count(std::get<GpuTensorHandle>(p).shape);
}

// Lays the marker options over colours already taken from the line style or a fixed colour. An
// Auto colour changes nothing, so those earlier colours remain.
void apply_marker(MarkerAppearance& a, const ParsedMarker& m, bool area_marker_size) {
    // Copied before the face can change below, so an edge of None takes its colour from the
    // earlier face and gets alpha 0.
    const Rgba c = a.face;
    // A kind beyond the table falls back to shape 0 instead of reading past its end.
    a.shape = static_cast<std::size_t>(m.kind) < std::size(kShapes) ? kShapes[static_cast<std::size_t>(m.kind)] : 0;
    // The same option has two meanings: as an area, 36 becomes 8 pixels; otherwise 36 is used
    // directly, with 0.1 as the least size.
    if (m.size) a.marker_size = area_marker_size ? marker_pixels(*m.size) : std::max(*m.size, 0.1f);
    using K = MarkerColor::Kind;
    switch (m.edge_color.kind) {
        case K::Auto: break;
        case K::None: a.edge = {c[0], c[1], c[2], 0.0f}; break;
        case K::Flat: a.edge_flat = true; break;
        case K::Rgba: a.edge = m.edge_color.color; break;
    }
    switch (m.face_color.kind) {
        case K::Auto: break;
        case K::None: a.filled = false; break;
        // Only records the wish for point colours; whether there are such colours is checked once
        // the colour data has been applied.
        case K::Flat:
            a.filled = true;
            a.face_flat = true;
            break;
        case K::Rgba: a.face = m.face_color.color; break;
    }
}

// One size for the whole plot becomes pixels at once. Per-point sizes on the device have their
// shape checked and stay there as a handle, while others are converted on the host. With no size
// argument the marker size is left as it was.
qv::Status<RuntimeError> apply_sizes(MarkerAppearance& a, const PointSizeArg& size, std::uint64_t n,
                                     std::string_view builtin) {
    if (const auto* s = std::get_if<PointSizeArg::Scalar>(&size.size)) {
        a.marker_size = marker_pixels(s->size);
    } else if (const auto* p = std::get_if<PointSizeArg::PerPoint>(&size.size)) {
        if (const auto* g = p->value.get_if<GpuTensorHandle>()) {
            QV_TRY(check_per_point_count(g->shape, n, builtin));
            a.device_sizes = *g;
        } else {
            a.sizes = QV_TRY(marker_sizes_from_value(p->value, n, builtin));
        }
    }
    return {};
}

// Plain values go through the default colormap and end as host colours, whereas an RGB matrix on
// the device stays there as a handle.
qv::Status<RuntimeError> apply_colors(MarkerAppearance& a, const PointColorArg& color, std::uint64_t n,
                                      std::string_view builtin) {
    if (const auto* v = std::get_if<PointColorArg::Values>(&color.color)) {
        std::vector<double> values = QV_TRY(expand_per_point_values(v->value, n, builtin));
        ColormapColors mapped = colors_from_colormap(values, marvex_plot::core::ColorMap{});
        a.colors = std::move(mapped.colors);
        // Limits and values are kept next to the colours, so the record still holds the data from
        // which the colours were made.
        a.color_limits = mapped.limits;
        a.color_values = std::move(values);
    } else if (const auto* m = std::get_if<PointColorArg::RgbMatrix>(&color.color)) {
        if (const auto* g = m->value.get_if<GpuTensorHandle>()) {
            // The shape tells three columns from four, which the device road later needs to work
            // out the expected buffer length.
            a.device_colors_alpha = QV_TRY(gpu_color_input_shape(g->shape, n, builtin));
            a.device_colors = *g;
        } else {
            a.colors = QV_TRY(colors_from_rgb_matrix(m->value, n, builtin));
        }
    }
    return {};
}

// Copies only host fields; the device handles have no place in this record, so they must be
// downloaded beforehand or their data would be lost.
marvex_plot::plots::ScatterPlot scatter_record(std::vector<double> x, std::vector<double> y, MarkerAppearance a) {
    marvex_plot::plots::ScatterPlot s;
    s.x_data = std::move(x);
    s.y_data = std::move(y);
    s.label = std::move(a.label);
    s.edge_width = a.line_width;
    s.uniform_face = a.filled;
    s.edge_follows_points = a.edge_flat;
    s.sizes = std::move(a.sizes);
    s.colors = std::move(a.colors);
    s.color_values = std::move(a.color_values);
    s.color_limits = a.color_limits;
    s.face_color = a.face;
    s.edge_color = a.edge;
    s.point_size = a.marker_size;
    s.marker_shape = a.shape;
    return s;
}

}  // namespace
}  // namespace ops_common::scatter_core

// Takes the square root of the area and scales it: 36 gives 6 and then 8 pixels. NaN is tested
// apart because std::max would return it, and the lower bound keeps negative areas away from the
// square root. An area of 0 ends at the minimum of 1 pixel.
float marker_pixels(double area) {
    const double s = std::isnan(area) ? 0.1 : std::max(area, 0.1);
    return std::max(static_cast<float>(std::sqrt(s)) * 1.3333334f, 1.0f);
}

// The order of the steps decides which setting wins, so they cannot be swapped freely. n is the
// point count that per-point sizes and colours are checked against.
qv::Result<MarkerAppearance, RuntimeError> resolve_marker_appearance(const PointStyleArgs& style, std::uint64_t n,
                                                                     std::string_view builtin,
                                                                     bool area_marker_size) {
    using namespace ops_common::scatter_core;
    const ParsedLineStyle& ls = style.line_style;
    MarkerAppearance a;
    if (ls.label) a.label = *ls.label;
    a.face = a.edge = ls.color;
    a.line_width = std::max(ls.line_width, 0.1f);
    a.filled = style.filled;
    // A colour argument replaces both colours from the line style, but comes before the marker
    // options so that those can still override it.
    if (const auto* fixed = std::get_if<PointColorArg::Fixed>(&style.color.color)) a.face = a.edge = fixed->color;
    if (ls.marker) apply_marker(a, *ls.marker, area_marker_size);
    QV_TRY(apply_sizes(a, style.size, n, builtin));
    QV_TRY(apply_colors(a, style.color, n, builtin));
    // Host point colours always fill the marker and satisfy a flat face or edge, so the checks in
    // the other branch are needed only without them.
    if (a.colors) {
        a.filled = true;
    } else {
        if (a.face_flat) {
            if (!a.device_colors)
                return qv::fail(plot_message_error(builtin, "MarkerFaceColor 'flat' requires per-point color data (C argument)"));
            a.filled = true;
        }
        // Only device colours can satisfy a flat edge here, since this branch has no host colours.
        if (a.edge_flat && !a.device_colors)
            return qv::fail(plot_message_error(builtin, "MarkerEdgeColor 'flat' requires per-point color data (C argument)"));
    }
    // A filled marker whose edge colour is not given is one colour: its edge takes the point colours
    // where the points have them, else the face colour.
    const bool edge_given = ls.marker && ls.marker->edge_color.kind != MarkerColor::Kind::Auto;
    if (a.filled && !edge_given) {
        if (a.colors || a.device_colors) a.edge_flat = true;
        else a.edge = a.face;
    }
    // A style order, or a line style given as something other than solid, rules out the device
    // road for the callers.
    a.host_only = ls.line_style_order.has_value() || (ls.line_style_given && ls.line_style != LineStyle::Solid);
    return a;
}

// Host data already present is kept and not downloaded again. The handles are cleared at the end,
// so a second call does nothing. Wrapping each handle as a value sends it through the same
// conversion and count check as host input.
qv::Status<RuntimeError> download_device_style(MarkerAppearance& a, std::uint64_t n, std::string_view builtin) {
    if (!a.sizes && a.device_sizes) a.sizes = QV_TRY(marker_sizes_from_value(Value(*a.device_sizes), n, builtin));
    if (!a.colors && a.device_colors) a.colors = QV_TRY(colors_from_rgb_matrix(Value(*a.device_colors), n, builtin));
    a.device_sizes.reset();
    a.device_colors.reset();
    return {};
}

// The record is complete before the axes are resolved, so an error in the data or style comes back
// without the target having been touched.
qv::Result<double, RuntimeError> run_scatter(BuiltinArgs args) {
    using namespace ops_common::scatter_core;
    auto split = split_axes_handle_argument(std::move(args), kScatter);
    if (!split) return qv::fail(std::move(split).error());
    std::vector<Value>& rest = split->rest;
    if (rest.size() < 2)
        return qv::fail(chart_row_error(kScatter, "scatter: invalid argument", "Marvex:scatter:InvalidArgument",
                                        "expected X and Y data after axes handle"));
    // Moves out everything after X and Y; the first two elements stay valid and are read below.
    std::deque<Value> tail(std::make_move_iterator(rest.begin() + 2), std::make_move_iterator(rest.end()));
    const StyleParseContext ctx{.builtin = kScatter, .refuse_leading_data = true, .refuse_interleaved_data = true};
    auto style = parse_point_style_args(std::move(tail), ctx);
    if (!style) return qv::fail(std::move(style).error());  // already the builtin's own text
    auto x = value_to_plot_vector(rest[0], kScatter);
    if (!x) return qv::fail(arg_error(std::move(x).error()));
    auto y = value_to_plot_vector(rest[1], kScatter);
    if (!y) return qv::fail(arg_error(std::move(y).error()));
    // Per-point data is measured against X, as Y has not been compared with it yet.
    const std::uint64_t n = point_count(*x);
    // The false makes a marker size from the style count as pixels, not as an area; a separate
    // size argument is still an area.
    auto appearance = resolve_marker_appearance(*style, n, kScatter, false);
    if (!appearance) return qv::fail(defaults(std::move(appearance).error()));

    // Both on the device: the markers are packed there unless the style needs the host.
    std::optional<marvex_plot::plots::ScatterPlot> record;
    if (all_on_device({&*x, &*y}) && !appearance->host_only) {
        // The appearance is passed without being moved, because the host road needs it intact if
        // packing fails.
        auto device = scatter_device_plot(std::get<GpuTensorHandle>(*x), std::get<GpuTensorHandle>(*y), *appearance);
        if (device) record = std::move(*device);
        else log_device_fallback(kScatter, device.error());
    }
    if (!record) {
        auto xt = host_input(*x, kScatter);
        if (!xt) return qv::fail(arg_error(std::move(xt).error()));
        auto yt = host_input(*y, kScatter);
        if (!yt) return qv::fail(arg_error(std::move(yt).error()));
        auto xy = xy_input_tensors(std::move(*xt), std::move(*yt), kScatter);
        if (!xy) return qv::fail(defaults(std::move(xy).error()));
        if (xy->first.empty()) return qv::fail(defaults(plot_message_error(kScatter, "inputs cannot be empty")));
        // Has to run before the record is filled, and counts the points as they came out of the
        // host conversion.
        if (auto d = download_device_style(*appearance, xy->first.size(), kScatter); !d)
            return qv::fail(defaults(std::move(d).error()));
        record = scatter_record(std::move(xy->first), std::move(xy->second), std::move(*appearance));
    }

    QV_TRY(resolve_axes_target(split->target, kScatter));
    PlotPlacement placement{.builtin = kScatter,
                            .kind = PlotObjectKind::Scatter,
                            .defaults = AxesDefaults{.title = "Scatter Plot", .x_label = "X", .y_label = "Y"}};
    placement.elements.emplace_back(std::move(*record));
    // From here on the arguments have been accepted, so a failure is reported as an internal one.
    auto handle = finish_plot(place_plot(std::move(placement)));
    if (!handle) return qv::fail(internal_error(std::move(handle).error()));
    return *handle;
}

}  // namespace marvex_runtime::builtins::plotting
