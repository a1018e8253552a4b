// contour, contour3 and contourf: the parsed arguments, the elements built by the contour engine
// before the frame places anything, the axes settings and each builtin's error rows.
#include "marvex/marvex-runtime/builtins/plotting/ops/common/contour_plots.hpp"

#include <algorithm>
#include <string>

#include "common/logging/log.hpp"
#include "marvex/marvex-plot/plots/contour.hpp"
#include "marvex/marvex-runtime/builtins/plotting/core/state.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/common/chart_support.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/common/contour_args.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/common/contour_device.hpp"

namespace marvex_runtime::builtins::plotting {

namespace {

using marvex_plot::core::ColorMapKind;
using marvex_plot::plots::ContourFillPlot;
using marvex_plot::plots::ContourPlot;

// Each builtin's two pairs of message and identifier: the invalid pair covers failures while
// arguments are parsed and elements built, the internal pair covers failures while they are
// placed. The views refer to string literals, so they stay valid for the whole run.
struct ContourRows {
    std::string_view invalid_row, invalid_id, internal_row, internal_id;
};
constexpr ContourRows kContourRows{"contour: invalid argument", "Marvex:contour:InvalidArgument",
                                   "contour: internal operation failed", "Marvex:contour:Internal"};
constexpr ContourRows kContourfRows{"contourf: invalid argument", "Marvex:contourf:InvalidArgument",
                                    "contourf: internal operation failed", "Marvex:contourf:Internal"};

// The request borrows rather than copies: levels and color point into args, and the grid carries a
// bare data pointer. Both args and the tensor behind the grid must therefore outlive the build
// call that receives it.
ContourLineRequest line_request(const ContourArgs& args, const ContourGrid& grid, bool level_z) {
    return ContourLineRequest{.builtin = args.builtin, .x = args.x, .y = args.y, .grid = grid,
                              .colormap = ColorMap(ColorMapKind::Parula), .base_z = 0.0f, .levels = &args.levels,
                              .color = &args.color, .level_z = level_z};
}

// The line element of contour and contour3, its width at least 0.5.
qv::Result<ContourPlot, RuntimeError> contour_lines(const ContourArgs& args, bool level_z) {
    // A device Z is contoured on the device; when that road gives way, Z is gathered.
    if (const auto* gz = std::get_if<GpuTensorHandle>(&args.z)) {
        // An error here is logged and dropped, never returned; the host steps below then start
        // over from args, which this attempt only reads.
        auto device = build_contour_plot_gpu(args, *gz, level_z);
        if (device) {
            // Both roads apply the same floor, so the width does not depend on where Z was
            // contoured: 0.2 becomes 0.5, while 2 stays 2.
            device->line_width = std::max(args.line_width, 0.5f);
            return std::move(*device);
        }
        log_device_fallback(args.builtin, device.error());
    }
    // Kept in a named local because the grid made from it owns no data; it has to live until the
    // plot is built.
    const Tensor z = QV_TRY(contour_host_z(args));
    const ContourGrid grid = QV_TRY(contour_grid_of(args, z));
    ContourPlot plot = QV_TRY(build_contour_plot_host(line_request(args, grid, level_z)));
    plot.line_width = std::max(args.line_width, 0.5f);
    return plot;
}

// Shared by all three builtins. Errors leave here unmapped, so contour and contourf put their
// internal rows on them afterwards, while contour3 passes them on.
qv::Result<double, RuntimeError> place_contour_elements(std::string_view builtin, PlotObjectKind kind,
                                                        std::string title, std::vector<PlotElement> elements) {
    PlotPlacement placement{.builtin = builtin, .kind = kind};
    placement.defaults =
        AxesDefaults{.title = std::move(title), .x_label = "X", .y_label = "Y", .grid = true, .axis_equal = true};
    placement.elements = std::move(elements);
    return finish_plot(place_plot(std::move(placement)));
}

// The last step of contourf for device and host elements alike. The error rows are contourf's
// whatever name is passed in.
qv::Result<double, RuntimeError> place_filled(std::string_view name, std::vector<PlotElement> elements) {
    auto handle = place_contour_elements(name, PlotObjectKind::ContourFill, "Filled Contour Plot", std::move(elements));
    if (!handle)
        return qv::fail(map_plot_error(std::move(handle).error(), name, kContourfRows.internal_row,
                                       kContourfRows.internal_id));
    return *handle;
}

// Returned directly by contour and contourf, without their invalid rows; contour3 words its own
// error for an empty call.
RuntimeError no_arguments_error() { return marvex_builtins::new_runtime_error("expected at least 1 args, got 0"); }

// The caller must have ruled out an empty list, since front() and erase() need an element. The
// first value is moved out before its slot is erased, so (Z, 10) is parsed as first = Z with [10]
// as the rest.
qv::Result<ContourArgs, RuntimeError> parse_all(std::string_view builtin, BuiltinArgs args) {
    Value first = std::move(args.front());
    args.erase(args.begin());
    return parse_contour_args(builtin, std::move(first), std::move(args));
}

}  // namespace

qv::Result<double, RuntimeError> contour_body(BuiltinArgs args) {
    constexpr std::string_view kName = "contour";
    if (args.empty()) return qv::fail(no_arguments_error());
    auto invalid = [](RuntimeError e) {
        return map_plot_error(std::move(e), kName, kContourRows.invalid_row, kContourRows.invalid_id);
    };
    auto parsed = parse_all(kName, std::move(args));
    if (!parsed) return qv::fail(invalid(std::move(parsed).error()));
    // With level_z false the lines lie flat at the request's base_z of 0.
    auto lines = contour_lines(*parsed, false);
    if (!lines) return qv::fail(invalid(std::move(lines).error()));
    std::vector<PlotElement> elements;
    elements.emplace_back(std::move(*lines));
    auto handle = place_contour_elements(kName, PlotObjectKind::Contour, "Contour Plot", std::move(elements));
    if (!handle)
        return qv::fail(map_plot_error(std::move(handle).error(), kName, kContourRows.internal_row,
                                       kContourRows.internal_id));
    return *handle;
}

// contour3 has no error rows: every error reaches the caller as it was made.
qv::Result<double, RuntimeError> contour3_body(BuiltinArgs args) {
    constexpr std::string_view kName = "contour3";
    if (args.empty()) return qv::fail(plot_message_error(kName, "expected at least one input"));
    const ContourArgs parsed = QV_TRY(parse_all(kName, std::move(args)));
    std::vector<PlotElement> elements;
    // Passing true lifts the vertices to their level's height, which is what sets contour3 apart
    // from contour.
    elements.emplace_back(QV_TRY(contour_lines(parsed, true)));
    return place_contour_elements(kName, PlotObjectKind::Contour, "3-D Contour Plot", std::move(elements));
}

// Tries to build everything on the device, then falls back to building everything on the host. The
// elements vector tells the two apart: it is non-empty after the device attempt only if that
// attempt fully succeeded. The fill always goes in before the lines, so the returned handle is the
// fill's.
qv::Result<double, RuntimeError> contourf_body(BuiltinArgs args) {
    constexpr std::string_view kName = "contourf";
    if (args.empty()) return qv::fail(no_arguments_error());
    auto invalid = [](RuntimeError e) {
        return map_plot_error(std::move(e), kName, kContourfRows.invalid_row, kContourfRows.invalid_id);
    };
    auto parsed = parse_all(kName, std::move(args));
    if (!parsed) return qv::fail(invalid(std::move(parsed).error()));
    const ContourArgs& a = *parsed;
    std::vector<PlotElement> elements;
    // Null when Z is already on the host, which skips the device attempt without logging anything.
    // Otherwise it points into parsed, which lives to the end of the function.
    const auto* gz = std::get_if<GpuTensorHandle>(&a.z);
    if (gz) {
        auto device = pack_contour_fill_vertices_gpu(a, *gz);
        if (device) {
            elements.emplace_back(std::move(*device));
            // The overlay on the device too; when it gives way, the host draws the whole plot.
            auto overlay = a.color.is_none() ? qv::Result<ContourPlot, RuntimeError>(ContourPlot{})
                                             : build_contour_plot_gpu(a, *gz, false);
            if (overlay) {
                // With colour none the overlay is an empty placeholder that counts as success, so
                // the colour is tested again to keep an empty line element out of the plot.
                if (!a.color.is_none()) elements.emplace_back(std::move(*overlay));
            } else {
                log_device_fallback(kName, overlay.error());
                // Drops the device fill already stored, which sends control past the check below
                // and avoids a second fill beside the host's.
                elements.clear();
            }
        } else {
            log_device_fallback(kName, device.error());
        }
    }
    // Empty here means a host Z, a failed device fill or a failed device overlay; all three
    // continue on the host.
    if (!elements.empty())
        return place_filled(kName, std::move(elements));
    // Gathered once and held for both the fill and the overlay, which read it through the same
    // grid.
    auto z = contour_host_z(a);
    if (!z) return qv::fail(invalid(std::move(z).error()));
    auto grid = contour_grid_of(a, *z);
    if (!grid) return qv::fail(invalid(std::move(grid).error()));
    auto fill = build_contour_fill_host(kName, a.x, a.y, *grid, a.levels);
    if (!fill) return qv::fail(invalid(std::move(fill).error()));
    elements.emplace_back(std::move(*fill));
    if (!a.color.is_none()) {
        // Flat lines again, at the same height of 0 as the filled bands.
        auto overlay = build_contour_plot_host(line_request(a, *grid, false));
        if (overlay) {
            elements.emplace_back(std::move(*overlay));
        } else {
            // Unlike a failed fill, a failed host overlay is not an error for the caller: the
            // bands are placed alone and their handle is returned.
            qv::log::warn("marvex_runtime::builtins::plotting::contourf", "contourf overlay contour unavailable: {}",
                          overlay.error().message);
        }
    }
    return place_filled(kName, std::move(elements));
}

}  // namespace marvex_runtime::builtins::plotting
