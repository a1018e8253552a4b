// scatter3: 3-D point clouds with marker sizes and colours once or per point.
#include <algorithm>
#include <deque>

#include "marvex/marvex-runtime/builtins/plotting/core/state.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/common/chart_support.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/common/charts.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/common/device_paths.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/common/line_inputs.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/common/scatter_core.hpp"

namespace marvex_runtime::builtins::plotting {

namespace ops_common::scatter3_plot {
namespace {

// Turns the arguments of a scatter3 call into a placed point cloud and returns its handle. The
// body checks the argument count and takes off an axes handle, then the build step parses the
// style, resolves the marker appearance and produces the record. Inputs wholly on the device are
// packed there if the style allows it; if not, or if packing fails, coordinates and device-held
// style data are brought to the host. The axes target is resolved only once the record exists, so
// bad data is reported first.
constexpr std::string_view kScatter3 = "scatter3";

// Keeps an error that already has an identifier, so the helpers' specific errors reach the caller
// as they are.
RuntimeError invalid(RuntimeError e) {
    if (e.identifier) return e;
    return chart_row_error(kScatter3, "scatter3: invalid argument", "Marvex:scatter3:InvalidArgument", e.message);
}
// The counterpart for failures while placing and finishing the plot, when the arguments are no
// longer in question.
RuntimeError internal(RuntimeError e) {
    if (e.identifier) return e;
    return chart_row_error(kScatter3, "scatter3: internal operation failed", "Marvex:scatter3:Internal", e.message);
}

// Builds the host record and reads only the host fields of the appearance, so device sizes and
// colours must have been downloaded before the call.
qv::Result<marvex_plot::plots::Scatter3Plot, RuntimeError> cloud(const XyzVectors& d, MarkerAppearance a) {
    const std::size_t n = d.x.size();
    if (a.colors && a.colors->size() != n)
        return qv::fail(plot_message_error(kScatter3, "Point cloud color count (" + std::to_string(a.colors->size()) +
                                                          ") must match point count (" + std::to_string(n) + ")"));
    marvex_plot::plots::Scatter3Plot s;
    s.points.resize(n);
    for (std::size_t i = 0; i < n; ++i)
        s.points[i] = {static_cast<float>(d.x[i]), static_cast<float>(d.y[i]), static_cast<float>(d.z[i])};
    // Without per-point colours the face colour is repeated, so the record has one colour for each
    // point either way.
    s.colors = a.colors ? std::move(*a.colors) : std::vector<Rgba>(n, a.face);
    s.color_limits = a.color_limits;
    s.color_values = std::move(a.color_values);
    s.point_size = std::max(a.marker_size, 1.0f);
    s.sizes = std::move(a.sizes);
    s.label = std::move(a.label);
    s.edge_color = a.edge;
    s.edge_width = std::max(a.line_width, 0.0f);
    s.uniform_face = a.filled;
    s.edge_follows_points = a.edge_flat;
    s.marker_shape = a.shape;
    return s;
}

// Needs at least three values in d, which the body checks. The style values are moved out of d,
// while the first three stay in place for the conversion below.
qv::Result<marvex_plot::plots::Scatter3Plot, RuntimeError> build(std::vector<Value>& d) {
    std::deque<Value> tail(std::make_move_iterator(d.begin() + 3), std::make_move_iterator(d.end()));
    const StyleParseContext ctx{.builtin = kScatter3, .refuse_leading_data = true, .refuse_interleaved_data = true};
    const PointStyleArgs style = QV_TRY(parse_point_style_args(std::move(tail), ctx));
    PlotInput xyz[3];
    for (int k = 0; k < 3; ++k) xyz[k] = QV_TRY(value_to_plot_vector(d[k], kScatter3));
    // The count comes from X alone and is read from the shape for a device input, so per-point
    // sizes and colours can be checked without a download.
    const std::uint64_t n = std::holds_alternative<Tensor>(xyz[0])
                                ? std::get<Tensor>(xyz[0]).data.size()
                                : marvex_builtins::element_count(std::get<GpuTensorHandle>(xyz[0]).shape);
    // The last argument makes a marker size in the style count as an area, to be converted to
    // pixels.
    MarkerAppearance a = QV_TRY(resolve_marker_appearance(style, n, kScatter3, true));
    // Some line styles need the host, so they skip the device road even when the three inputs are
    // there.
    if (all_on_device({&xyz[0], &xyz[1], &xyz[2]}) && !a.host_only) {
        auto packed = scatter3_device_plot(std::get<GpuTensorHandle>(xyz[0]), std::get<GpuTensorHandle>(xyz[1]),
                                           std::get<GpuTensorHandle>(xyz[2]), a);
        // The appearance was passed without being moved, so after a failure it is still whole for
        // the host road.
        if (packed) return std::move(*packed);
        log_device_fallback(kScatter3, packed.error());
    }
    Tensor hosts[3];
    for (int k = 0; k < 3; ++k) hosts[k] = QV_TRY(host_input(xyz[k], kScatter3));
    const XyzVectors data = QV_TRY(parse_xyz_inputs(std::move(hosts[0]), std::move(hosts[1]), std::move(hosts[2]), kScatter3));
    // Must come before the record is built. It uses the count of the parsed data, which is the
    // number of points that will be stored.
    QV_TRY(download_device_style(a, data.x.size(), kScatter3));
    return cloud(data, std::move(a));
}

}  // namespace
}  // namespace ops_common::scatter3_plot

qv::Result<double, RuntimeError> scatter3_body(BuiltinArgs args) {
    using namespace ops_common::scatter3_plot;
    if (args.size() < 3)
        return qv::fail(marvex_builtins::new_runtime_error("expected at least 3 args, got " + std::to_string(args.size())));
    auto split = split_axes_handle_argument(std::move(args), kScatter3);
    if (!split) return qv::fail(invalid(std::move(split).error()));
    // The first count included the axes handle: an axes handle with X and Y passes that check with
    // three arguments but leaves two here.
    if (split->rest.size() < 3)
        return qv::fail(chart_row_error(kScatter3, "scatter3: invalid argument", "Marvex:scatter3:InvalidArgument",
                                        "expected X, Y, and Z data after axes handle"));
    auto record = build(split->rest);
    if (!record) return qv::fail(invalid(std::move(record).error()));
    if (auto selected = resolve_axes_target(split->target, kScatter3); !selected)
        return qv::fail(invalid(std::move(selected).error()));
    PlotPlacement placement{
        .builtin = kScatter3,
        .kind = PlotObjectKind::Scatter3,
        .defaults = AxesDefaults{.title = "3-D Scatter", .x_label = "X", .y_label = "Y", .axis_equal = true}};
    placement.elements.emplace_back(std::move(*record));
    auto handle = finish_plot(place_plot(std::move(placement)));
    if (!handle) return qv::fail(internal(std::move(handle).error()));
    return *handle;
}

}  // namespace marvex_runtime::builtins::plotting
