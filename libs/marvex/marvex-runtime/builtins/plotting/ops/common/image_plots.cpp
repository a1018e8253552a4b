// image, imagesc and heatmap: C drawn as a flat image-mode surface with one grid row per row of C
// (heatmap: per column), the axes settings of each, and their error rows.
#include "marvex/marvex-runtime/builtins/plotting/ops/common/image_plots.hpp"

#include <algorithm>
#include <cmath>
#include <span>
#include <string>

#include "marvex/marvex-plot/plots/surface.hpp"
#include "marvex/marvex-runtime/builtins/plotting/core/axes_update.hpp"
#include "marvex/marvex-runtime/builtins/plotting/core/common.hpp"
#include "marvex/marvex-runtime/builtins/plotting/core/handle_properties.hpp"
#include "marvex/marvex-runtime/builtins/plotting/core/properties.hpp"
#include "marvex/marvex-runtime/builtins/plotting/core/state.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/common/chart_support.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/common/image_inputs.hpp"

namespace marvex_runtime::builtins::plotting {

namespace {

using marvex_plot::core::ColorMapKind;
using marvex_plot::plots::SurfacePlot;

// The error wording of one builtin. Bad input goes through invalid and a failure while placing the
// plot through internal, so the two carry different identifiers. The views point at string
// literals, which lets the tables below be constexpr.
struct ImageRows {
    std::string_view name, invalid_row, invalid_id, internal_row, internal_id;

    RuntimeError invalid(RuntimeError e) const { return map_plot_error(std::move(e), name, invalid_row, invalid_id); }
    RuntimeError internal(RuntimeError e) const { return map_plot_error(std::move(e), name, internal_row, internal_id); }
};
constexpr ImageRows kImage{"image", "image: invalid argument", "Marvex:image:InvalidArgument",
                           "image: internal operation failed", "Marvex:image:Internal"};
constexpr ImageRows kImagesc{"imagesc", "imagesc: invalid argument", "Marvex:imagesc:InvalidArgument",
                             "imagesc: internal operation failed", "Marvex:imagesc:Internal"};
constexpr ImageRows kHeatmap{"heatmap", "heatmap: invalid argument", "Marvex:heatmap:InvalidArgument",
                             "heatmap: internal operation failed", "Marvex:heatmap:Internal"};

// The style defaults of image and imagesc: only the colormap is used.
SurfaceStyle image_style_defaults() {
    return {.colormap = ColorMap(ColorMapKind::Parula), .alpha = 1.0f, .edges = false, .flatten_z = true,
            .lighting = false, .visible = true, .shading = ShadingMode::None};
}

// Shared last step of image and imagesc. The surface is already built by now, so a failure here is
// reported as internal and not as an invalid argument.
qv::Result<double, RuntimeError> place_image(const ImageRows& rows, SurfacePlot surface) {
    surface.with_flatten_z().with_image_mode();
    PlotPlacement placement{.builtin = rows.name, .kind = PlotObjectKind::Image};
    placement.defaults = AxesDefaults{.title = "Image", .x_label = "X", .y_label = "Y", .grid = true, .axis_equal = true};
    placement.elements.emplace_back(std::move(surface));
    auto handle = finish_plot(place_plot(std::move(placement)));
    if (!handle) return qv::fail(rows.internal(std::move(handle).error()));
    return *handle;
}

// The truecolour planes of image: M vectors of N colours, row i holding row i of C.
std::vector<std::vector<Rgba>> truecolor_rows(const Tensor& c, std::uint64_t m, std::uint64_t n, std::uint64_t k) {
    // The caller must have checked that k is 3 or 4 and that C holds m * n * k values, because the
    // planes are indexed without further tests.
    const float s = truecolor_scale(c.dtype);
    const double* d = c.data.data();
    // Channels lie one after another, each a column-major m x n plane. For m = 2 and n = 3 a plane
    // has 6 values, so pixel (1, 2) is at 5 and takes red from 5, green from 11 and blue from 17.
    const std::uint64_t plane = m * n;
    std::vector<std::vector<Rgba>> grid(m, std::vector<Rgba>(n));
    for (std::uint64_t j = 0; j < n; ++j) {
        for (std::uint64_t i = 0; i < m; ++i) {
            const std::uint64_t at = i + j * m;
            Rgba& px = grid[i][j];
            px[0] = static_cast<float>(d[at]) * s;
            px[1] = static_cast<float>(d[at + plane]) * s;
            px[2] = static_cast<float>(d[at + 2 * plane]) * s;
            // A fourth channel is read as alpha with the same scale as the colours; with three
            // channels the pixel is opaque.
            px[3] = k == 4 ? static_cast<float>(d[at + 3 * plane]) * s : 1.0f;
        }
    }
    return grid;
}

qv::Result<SurfacePlot, RuntimeError> image_truecolor_surface(const Tensor& c, std::uint64_t m, std::uint64_t n,
                                                              std::uint64_t k, const SurfaceAxis& x,
                                                              const SurfaceAxis& y) {
    auto [xs, ys] = QV_TRY(surface_axes_to_host(x, y, "image"));
    // The heights are all zero because the picture comes from the colour grid alone; they only
    // give the surface its m x n shape, matching m X and n Y coordinates.
    std::vector<std::vector<double>> heights(m, std::vector<double>(n, 0.0));
    auto s = SurfacePlot::create(std::move(xs), std::move(ys), std::move(heights));
    if (!s) return qv::fail(plot_message_error("image", s.error()));
    s->with_flatten_z()
        .with_image_mode()
        .with_color_grid(truecolor_rows(c, m, n, k))
        .with_shading(static_cast<std::uint8_t>(ShadingMode::None));
    return std::move(*s);
}

// A device truecolour C packed on the device; nothing when that gives way (logged), and the caller
// draws C gathered.
qv::Result<std::optional<SurfacePlot>, RuntimeError> device_truecolor_surface(const ImageArguments& split,
                                                                              const GpuTensorHandle& c) {
    // Reading shape[0] to shape[2] relies on the caller having seen at least three dimensions.
    const std::uint64_t m = c.shape[0], n = c.shape[1];
    // Bad axes or options end the call with an error, while a failed device build gives an empty
    // optional. The options are parsed only to reject wrong ones, since the colours come straight
    // from C and no colormap is needed.
    auto [x, y] = QV_TRY(resolve_image_axes(split.x, split.y, "image", m, n));
    (void)QV_TRY(parse_surface_style(split.rest, "image", image_style_defaults()));
    auto device = build_truecolor_image_gpu(c, m, n, c.shape[2], x, y);
    if (device) return std::optional<SurfacePlot>(std::move(*device));
    log_device_fallback("image", device.error());
    return std::optional<SurfacePlot>();
}

// C takes one of three routes: truecolour on the device, truecolour on the host, or indexed data
// through build_image_surface. Three or more dimensions mean truecolour.
qv::Result<SurfacePlot, RuntimeError> image_surface(BuiltinArgs args) {
    ImageArguments split = QV_TRY(split_image_arguments(std::move(args), "image"));
    if (const auto* h = split.c.get_if<GpuTensorHandle>(); h && h->shape.size() >= 3) {
        // The channel count is known from the handle, so a wrong one is refused before any data is
        // read back.
        if (h->shape[2] != 3 && h->shape[2] != 4)
            return qv::fail(plot_message_error("image", "truecolor image data must have 3 or 4 channels"));
        // An empty image skips the device attempt; it is gathered below and then rejected by the
        // host check for zero rows or columns.
        if (h->shape[0] > 0 && h->shape[1] > 0) {
            std::optional<SurfacePlot> device = QV_TRY(device_truecolor_surface(split, *h));
            if (device) return std::move(*device);
        }
        // Replacing the handle with the gathered tensor sends C down the host branch below. The
        // pointer h refers into split.c, so it must not be used after this assignment.
        split.c = Value(QV_TRY(plot_input_tensor(*h, "image")));
    }
    // A 2-D device C stays on the device as indexed data.
    PlotInput input;
    // A handle found here has fewer than three dimensions, as larger ones were drawn, refused or
    // gathered above.
    if (const auto* h = split.c.get_if<GpuTensorHandle>()) {
        input = *h;
    } else {
        auto converted = Tensor::try_from_value(split.c);
        if (!converted) return qv::fail(plot_message_error("image", converted.error()));
        const Tensor& c = *converted;
        if (c.shape.size() >= 3) {
            const std::uint64_t m = c.shape[0], n = c.shape[1], k = c.shape[2];
            if (m == 0 || n == 0 || (k != 3 && k != 4))
                return qv::fail(plot_message_error("image", "truecolor image data must be MxNx3 or MxNx4"));
            // truecolor_rows reads up to element m * n * k - 1, so the length has to agree with
            // the shape before it runs.
            if (c.data.size() != m * n * k)
                return qv::fail(plot_message_error("image", "truecolor image data length mismatch"));
            // Axes and options are resolved as on the device route, so the same mistakes are
            // reported on both.
            auto [x, y] = QV_TRY(resolve_image_axes(split.x, split.y, "image", m, n));
            (void)QV_TRY(parse_surface_style(split.rest, "image", image_style_defaults()));
            return image_truecolor_surface(c, m, n, k, x, y);
        }
        input = QV_TRY(surface_z_input(Value(c), "image"));
    }
    // X is matched to the m rows and Y to the n columns: a 3x4 C needs three X and four Y
    // coordinates, or two-element extents.
    const auto [m, n] = QV_TRY(surface_z_size(input, "image"));
    auto [x, y] = QV_TRY(resolve_image_axes(split.x, split.y, "image", m, n));
    const SurfaceStyle style = QV_TRY(parse_surface_style(split.rest, "image", image_style_defaults()));
    // The request holds only pointers to input, x and y, locals that live until the call returns.
    return build_image_surface(
        {.colormap = style.colormap, .color_limits = current_axes_color_limits(), .c = &input, .x = &x, .y = &y});
}

// Unlike image, there is no truecolour branch here: C is passed to surface_z_input whatever its
// number of dimensions.
qv::Result<SurfacePlot, RuntimeError> imagesc_surface(BuiltinArgs args) {
    ImageArguments split = QV_TRY(split_image_arguments(std::move(args), "imagesc"));
    const PlotInput c = QV_TRY(surface_z_input(std::move(split.c), "imagesc"));
    const auto [rows, cols] = QV_TRY(surface_z_size(c, "imagesc"));
    auto [x, y] = QV_TRY(resolve_image_axes(split.x, split.y, "imagesc", rows, cols));
    const SurfaceStyle style = QV_TRY(parse_surface_style(split.rest, "imagesc", image_style_defaults()));
    // The limits are read once, so the build and the setting below use the same pair.
    const auto limits = current_axes_color_limits();
    SurfacePlot s = QV_TRY(build_image_surface(
        {.colormap = style.colormap, .color_limits = limits, .c = &c, .x = &x, .y = &y}));
    s.with_flatten_z().with_image_mode();
    // With no limits set on the current axes, whatever the builder chose is left alone.
    if (limits) s.with_color_limits(limits);
    s.with_colormap(style.colormap);
    return s;
}

// ---------------------------------------------------------------------------------------------
// heatmap

RuntimeError heatmap_detail_error(std::string_view detail) {
    RuntimeError e = marvex_builtins::build_runtime_error("heatmap: invalid argument: " + std::string(detail), "heatmap");
    return marvex_builtins::error_with_identifier(std::move(e), kHeatmap.invalid_id);
}

qv::Result<Tensor, RuntimeError> heatmap_cdata_tensor(const Value& value) {
    Tensor t;
    if (const auto* h = value.get_if<GpuTensorHandle>()) {
        t = QV_TRY(plot_input_tensor(*h, "heatmap"));
    } else {
        auto converted = Tensor::try_from_value(value);
        if (!converted) return qv::fail(heatmap_detail_error(converted.error()));
        t = std::move(*converted);
    }
    // From here on both counts are at least 1, so the positions 1..n and 1..m built in
    // heatmap_body are not empty.
    if (t.rows == 0 || t.cols == 0) return qv::fail(heatmap_detail_error("CData must contain at least a 2-D grid"));
    return t;
}

qv::Result<std::vector<std::string>, RuntimeError> heatmap_axis_labels(const Value& value, std::uint64_t count,
                                                                       std::string_view name) {
    auto labels = labels_from_value(value, "heatmap", name);
    if (!labels) return qv::fail(kHeatmap.invalid(std::move(labels).error()));
    // One label is needed per column for XValues and per row for YValues; the caller passes the
    // count that fits.
    if (labels->size() != count)
        return qv::fail(heatmap_detail_error(std::string(name) + " must have " + std::to_string(count) + " labels"));
    return std::move(*labels);
}

// Labels count from 1, so n = 3 gives "1", "2" and "3".
std::vector<std::string> decimal_labels(std::uint64_t n) {
    std::vector<std::string> out(n);
    for (std::uint64_t k = 0; k < n; ++k) out[k] = std::to_string(k + 1);
    return out;
}

// A text, or the handle of a text object of the expected kind (1 title, 2 x label, 3 y label) in
// axes that exist.
qv::Status<RuntimeError> validate_heatmap_text_property(std::uint8_t kind, const Value& value) {
    // Plain text needs no further test; anything else must convert to a handle number.
    if (char_or_string_to_string(value)) return {};
    const double x = QV_TRY(handle_value_to_f64(value, "heatmap"));
    const PlotStateError bad_handle{PlotStateError::InvalidPlotObjectHandle{}};
    // Written as a negated comparison so that NaN is rejected together with zero and negative
    // numbers.
    if (!(x > 0.0) || !std::isfinite(x)) return qv::fail(plot_state_error("heatmap", bad_handle));
    const double r = std::round(x);
    // Converting a double of 2^64 or more to a 64-bit integer is undefined, so it is capped first.
    // The capped value has 15 in its low four bits and fails the kind test below.
    const std::uint64_t bits = r >= 18446744073709551615.0 ? UINT64_MAX : static_cast<std::uint64_t>(r);
    // The low 4 bits hold the kind, the next 20 the axes index and the rest the figure. For
    // example 16777218 is 2^24 + 2: kind 2, axes 0, figure 1.
    const std::uint64_t k = bits & 0xF, axes = (bits >> 4) & ((1u << 20) - 1), figure = bits >> 24;
    // The figure part must fit 32 bits before it is cast to a FigureHandle below; 0 is not
    // accepted as a figure.
    if (k < 1 || k > 6 || figure == 0 || figure > UINT32_MAX) return qv::fail(plot_state_error("heatmap", bad_handle));
    // The handle is well formed but names another kind of object. The argument kind indexes
    // kNames, so callers may pass only 1 to 3; entry 0 is a filler.
    if (k != kind) {
        static constexpr std::string_view kNames[] = {"", "Title", "XLabel", "YLabel"};
        return qv::fail(plot_message_error("heatmap", "expected a matching text handle for `" +
                                                          std::string(kNames[kind]) + "`"));
    }
    // The snapshot is fetched only to prove that the axes exist; its content is not used.
    auto snapshot = axes_metadata_snapshot(static_cast<FigureHandle>(figure), axes);
    if (!snapshot) return qv::fail(plot_state_error("heatmap", snapshot.error()));
    return {};
}

// Tests one pair without changing anything. The values are applied later by
// apply_handle_properties, so a property accepted there must also be listed here to get through.
qv::Status<RuntimeError> check_heatmap_pair(const Value& name_value, const Value& value, std::uint64_t n,
                                            std::uint64_t m) {
    const std::string key = QV_TRY(parse_property_name(name_value, "heatmap"));
    if (key == "title") return validate_heatmap_text_property(1, value);
    if (key == "xlabel") return validate_heatmap_text_property(2, value);
    if (key == "ylabel") return validate_heatmap_text_property(3, value);
    if (key == "colorbar" || key == "colorbarvisible") {
        if (!value_to_flag(value)) return qv::fail(plot_message_error("heatmap", "Colorbar must be logical"));
        return {};
    }
    if (key == "colormap") {
        const auto text = char_or_string_to_string(value);
        if (!text) return qv::fail(plot_message_error("heatmap", "Colormap must be a string"));
        // Only the success of the parse matters here; the resulting colormap is dropped.
        QV_CHECK(parse_colormap_name(*text, "heatmap"));
        return {};
    }
    if (key == "xdisplaylabels" || key == "ydisplaylabels") {
        // X labels are counted against the n columns of CData and Y labels against its m rows. For
        // a 2x3 CData that means three X labels and two Y labels.
        const bool x = key == "xdisplaylabels";
        const auto labels = QV_TRY(labels_from_value(value, "heatmap", "labels"));
        if (labels.size() != (x ? n : m))
            return qv::fail(plot_message_error(
                "heatmap", x ? "XDisplayLabels length must match heatmap columns" : "YDisplayLabels length must match heatmap rows"));
        return {};
    }
    return qv::fail(plot_message_error("heatmap", "unsupported heatmap property `" + key + "`"));
}

qv::Status<RuntimeError> check_heatmap_properties(std::span<const Value> pairs, std::uint64_t n, std::uint64_t m) {
    // An even count is required before the loop, which reads pairs[k + 1] for each name. An empty
    // list passes.
    if (pairs.size() % 2 != 0)
        return qv::fail(plot_message_error("heatmap", "property/value arguments must come in pairs"));
    for (std::size_t k = 0; k < pairs.size(); k += 2) QV_CHECK(check_heatmap_pair(pairs[k], pairs[k + 1], n, m));
    return {};
}

// The transpose of CData (N by M, same class): grid row j holds column j of CData.
Tensor transposed_cdata(const Tensor& c) {
    const std::uint64_t m = c.rows, n = c.cols;
    std::vector<double> out(m * n);
    const double* d = c.data.data();
    // Element (i, j) moves from i + j * m to j + i * n. For a 2x3 CData, the value at row 1,
    // column 0 goes from index 1 to index 3.
    for (std::uint64_t j = 0; j < n; ++j)
        for (std::uint64_t i = 0; i < m; ++i) out[j + i * n] = d[i + j * m];
    Tensor t = marvex_builtins::make_tensor_with_dtype(std::move(out), {n, m}, c.dtype).value();
    return t;
}

}  // namespace

// Errors from building the surface are mapped to the invalid-argument row; those from placing it
// are mapped inside place_image.
qv::Result<double, RuntimeError> image_body(BuiltinArgs args) {
    auto surface = image_surface(std::move(args));
    if (!surface) return qv::fail(kImage.invalid(std::move(surface).error()));
    return place_image(kImage, std::move(*surface));
}

qv::Result<double, RuntimeError> imagesc_body(BuiltinArgs args) {
    auto surface = imagesc_surface(std::move(args));
    if (!surface) return qv::fail(kImagesc.invalid(std::move(surface).error()));
    return place_image(kImagesc, std::move(*surface));
}

// Everything that can be checked is checked before place_plot: CData first, then the labels, then
// the property pairs. Only after that is the surface built and placed, and the pairs are applied
// last, through the handle of the new plot.
qv::Result<double, RuntimeError> heatmap_body(BuiltinArgs args) {
    if (args.empty() || args.size() == 2)
        return qv::fail(heatmap_detail_error("expected CData or XValues,YValues,CData input"));
    const bool labelled = args.size() >= 3;
    // CData is read ahead of the labels, although it comes after them in the argument list,
    // because its size fixes how many labels are needed.
    const Tensor cdata = QV_TRY(heatmap_cdata_tensor(labelled ? args[2] : args[0]));
    const std::uint64_t m = cdata.rows, n = cdata.cols;
    std::vector<std::string> x_labels = labelled ? QV_TRY(heatmap_axis_labels(args[0], n, "XValues")) : decimal_labels(n);
    std::vector<std::string> y_labels = labelled ? QV_TRY(heatmap_axis_labels(args[1], m, "YValues")) : decimal_labels(m);
    // The span looks into args without copying, so args must stay unchanged until the properties
    // have been applied. With CData alone it is empty.
    const std::span<const Value> pairs = labelled ? std::span<const Value>(args).subspan(3) : std::span<const Value>();
    if (auto checked = check_heatmap_properties(pairs, n, m); !checked)
        return qv::fail(kHeatmap.invalid(std::move(checked).error()));

    // build_image_surface puts X along the rows of its input. Transposing first puts X along the
    // columns of CData, so a 2x3 CData is handed over as 3x2 with X = 1..3 and Y = 1..2.
    const PlotInput values = transposed_cdata(cdata);
    // Cells sit at whole positions from 1, whatever XValues and YValues hold; those appear only as
    // tick labels.
    const SurfaceAxis xs = axis_positions_ascending(1, n), ys = axis_positions_ascending(1, m);
    const auto limits = current_axes_color_limits();
    auto built = build_image_surface(
        {.colormap = ColorMap(ColorMapKind::Parula), .color_limits = limits, .c = &values, .x = &xs, .y = &ys});
    if (!built) return qv::fail(kHeatmap.invalid(std::move(built).error()));
    SurfacePlot& s = *built;
    // Parula is only the starting map: a Colormap pair is applied after placement.
    s.with_flatten_z()
        .with_image_mode()
        .with_colormap(ColorMap(ColorMapKind::Parula))
        .with_shading(static_cast<std::uint8_t>(ShadingMode::None));
    if (limits) s.with_color_limits(limits);

    PlotPlacement placement{.builtin = "heatmap", .kind = PlotObjectKind::Heatmap};
    placement.defaults = AxesDefaults{.grid = true, .axis_equal = true};
    // The labels are captured by reference and are locals of this function, so the callback must
    // not be kept or run after it returns.
    placement.axes_settings = [&x_labels, &y_labels](Figure& fig, std::uint64_t a) {
        fig.set_axes_colorbar(a, true);
        fig.set_axes_tick_labels(a, x_labels, y_labels);
    };
    placement.elements.emplace_back(std::move(s));
    // The stored data is CData in its original orientation, not the transposed copy used for
    // drawing.
    placement.kind_data = HeatmapData{x_labels, y_labels, cdata};
    PlacedPlot placed = place_plot(std::move(placement));
    // Applying pairs needs a handle, so a placement without one goes straight on to finish_plot.
    if (!pairs.empty() && placed.handle) {
        const GraphicsHandle handle = QV_TRY(decode_graphics_handle(Value(*placed.handle), "heatmap"));
        if (auto applied = apply_handle_properties(handle, pairs, "heatmap"); !applied)
            return qv::fail(kHeatmap.invalid(std::move(applied).error()));
    }
    // finish_plot consumes the placement, so it has to come after the handle has been read for the
    // properties.
    auto handle = finish_plot(std::move(placed));
    if (!handle) return qv::fail(kHeatmap.internal(std::move(handle).error()));
    return *handle;
}

}  // namespace marvex_runtime::builtins::plotting
