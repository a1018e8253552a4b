// quiver: a 2-D vector field, one arrow per element from (X, Y) along (U, V).
#include <algorithm>
#include <cmath>

#include "marvex/marvex-builtins/text.hpp"
#include "marvex/marvex-runtime/builtins/plotting/core/common.hpp"
#include "marvex/marvex-runtime/builtins/plotting/core/state.hpp"
#include "marvex/marvex-runtime/builtins/plotting/core/style.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/common/chart_support.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/common/charts.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/common/device_paths.hpp"

namespace marvex_runtime::builtins::plotting {

namespace ops_common::quiver_plot {
namespace {

// Turns the arguments of a quiver call into one placed plot and returns its handle. The body takes
// off an axes handle, sorts the rest into data, style, scale and head size, and converts the four
// data values to plot inputs. When those four are on the device it tries to pack the arrows there;
// otherwise, or when packing fails, it brings them to the host, fits the coordinates to U and V
// and builds the record itself. Both roads end in the same placement step.
constexpr std::string_view kQuiver = "quiver";

RuntimeError message(std::string_view text) { return plot_message_error(kQuiver, text); }
// An error that already has an identifier passes through unchanged, so a more specific error from
// a helper is not overwritten by the general one.
RuntimeError invalid(RuntimeError e) {
    if (e.identifier) return e;
    return chart_row_error(kQuiver, "quiver: invalid argument", "Marvex:quiver:InvalidArgument", e.message);
}
// Serves failures after the arguments were accepted, that is, while the plot is placed and
// finished.
RuntimeError internal(RuntimeError e) {
    if (e.identifier) return e;
    return chart_row_error(kQuiver, "quiver: internal operation failed", "Marvex:quiver:Internal", e.message);
}

struct GridDims {
    std::uint64_t rows, cols, count;
};

// Reads a device handle's size from its shape alone, so nothing is downloaded just to lay out the
// grid. Missing dimensions count as 1: an empty shape is 1 by 1 and a shape of {5} is 5 by 1.
// Other values go through a host tensor, whose count is the real data size and may be 0 although
// rows and columns are raised to at least 1.
qv::Result<GridDims, RuntimeError> grid_dims(const Value& v) {
    if (const auto* g = v.get_if<GpuTensorHandle>()) {
        const auto& s = g->shape;
        const std::uint64_t rows = s.empty() ? 1 : s[0];
        const std::uint64_t cols = s.size() < 2 ? 1 : s[1];
        const std::uint64_t count = s.empty() ? 1 : marvex_builtins::element_count(s);
        return GridDims{std::max<std::uint64_t>(rows, 1), std::max<std::uint64_t>(cols, 1),
                        std::max<std::uint64_t>(count, 1)};
    }
    auto t = Tensor::try_from_value(v);
    if (!t) return qv::fail(message(t.error()));
    return GridDims{std::max<std::uint64_t>(t->rows, 1), std::max<std::uint64_t>(t->cols, 1), t->data.size()};
}

struct QuiverRequest {
    Value x, y, u, v;
    std::vector<Value> style;
    float scale = 1.0f;
    float head_size = 0.1f;
};

// The data forms U,V (with the implicit grid of meshgrid(1:c, 1:r)) and X,Y,U,V, then the options.
qv::Result<QuiverRequest, RuntimeError> quiver_request(std::vector<Value> d) {
    QuiverRequest r;
    // Exactly two values select the U,V form, which leaves no room for options: the scale, head
    // size and style keep their defaults.
    if (d.size() == 2) {
        const GridDims a = QV_TRY(grid_dims(d[0]));
        const GridDims b = QV_TRY(grid_dims(d[1]));
        // The count is compared besides the first two dimensions, so a 3x4x2 handle against a 3x4
        // one is refused: both are 3 by 4, but 24 elements are not 12.
        if (a.rows != b.rows || a.cols != b.cols || a.count != b.count)
            return qv::fail(message("U and V inputs must have identical size"));
        std::vector<double> xs, ys;
        xs.reserve(a.rows * a.cols);
        ys.reserve(a.rows * a.cols);
        // Columns are the outer loop, so the points run down one column after another. A 2x3 field
        // gives X = 1,1,2,2,3,3 and Y = 1,2,1,2,1,2.
        for (std::uint64_t j = 1; j <= a.cols; ++j)
            for (std::uint64_t k = 1; k <= a.rows; ++k) xs.push_back(static_cast<double>(j)), ys.push_back(static_cast<double>(k));
        const std::uint64_t n = xs.size();
        r.x = Value(marvex_builtins::make_tensor(std::move(xs), {n, 1}).value());
        r.y = Value(marvex_builtins::make_tensor(std::move(ys), {n, 1}).value());
        r.u = std::move(d[0]);
        r.v = std::move(d[1]);
        return r;
    }
    if (d.size() < 4) return qv::fail(message("expected U,V or X,Y,U,V inputs"));
    r.x = std::move(d[0]), r.y = std::move(d[1]), r.u = std::move(d[2]), r.v = std::move(d[3]);
    for (std::size_t i = 4; i < d.size(); ++i) {
        // A value that is not text gives an empty word, which matches no option name and so lands
        // among the style arguments.
        const auto text = char_or_string_to_string(d[i]);
        const std::string word =
            text ? marvex_builtins::ascii_lower(marvex_builtins::trim_unicode_space(*text)) : std::string();
        const bool scale = word == "scale" || word == "autoscalefactor";
        const bool head = word == "headsize" || word == "maxheadsize";
        // A name in last place has no value to read, so it is passed on as a style argument and
        // the style parser decides about it.
        if ((scale || head) && i + 1 < d.size()) {
            const auto x = value_as_f64(d[i + 1]);
            if (!x) return qv::fail(message(scale ? "AutoScaleFactor must be numeric" : "MaxHeadSize must be numeric"));
            (scale ? r.scale : r.head_size) = static_cast<float>(*x);
            // Steps over the value just used, which would otherwise be taken for a style argument.
            ++i;
        } else {
            r.style.push_back(std::move(d[i]));
        }
    }
    return r;
}

struct HostField {
    Tensor x, y, u, v;
};

// The shape rules: U and V alike; a vector field takes X and Y element by element, a matrix field
// takes full coordinates or meshgrid vectors.
qv::Result<std::pair<std::vector<double>, std::vector<double>>, RuntimeError> field_coordinates(const HostField& f) {
    const Tensor &u = f.u, &v = f.v;
    if (u.rows != v.rows || u.cols != v.cols || u.data.size() != v.data.size())
        return qv::fail(message("U and V inputs must have identical size"));
    const std::uint64_t n = v.rows, m = v.cols;
    // With fewer than two rows or columns the field is a vector, and its orientation does not
    // matter: only the element counts must agree.
    if (n < 2 || m < 2) {
        if (f.x.data.size() != u.data.size() || f.y.data.size() != u.data.size())
            return qv::fail(message("X, Y, U, and V vectors must have the same length"));
        return std::pair{f.x.data.vec(), f.y.data.vec()};
    }
    // Full coordinates are recognised by their count, not their shape. Both dimensions are at
    // least 2 here, so n * m is larger than n or m and this form cannot be confused with the
    // vector form below.
    if (f.x.data.size() == n * m && f.y.data.size() == f.x.data.size()) return std::pair{f.x.data.vec(), f.y.data.vec()};
    if (f.x.data.size() != m || f.y.data.size() != n)
        return qv::fail(message("X and Y must match U/V as vectors or meshgrid-style matrices"));
    std::vector<double> xs, ys;
    xs.reserve(n * m);
    ys.reserve(n * m);
    // Expands the vectors in the order of the implicit grid. For a 2x3 field, X = 10,20,30 and Y =
    // 1,2 become 10,10,20,20,30,30 and 1,2,1,2,1,2.
    for (std::uint64_t j = 0; j < m; ++j)
        for (std::uint64_t i = 0; i < n; ++i) xs.push_back(f.x.data[j]), ys.push_back(f.y.data[i]);
    return std::pair{std::move(xs), std::move(ys)};
}

float at_least(float x, float floor) { return x >= floor ? x : floor; }  // NaN gives the floor

qv::Result<double, RuntimeError> place_quiver(marvex_plot::plots::QuiverPlot plot, const std::optional<AxesTarget>& target) {
    // The placement below is given no axes of its own, so the target has to be resolved before the
    // plot is placed.
    if (auto selected = resolve_axes_target(target, kQuiver); !selected)
        return qv::fail(invalid(std::move(selected).error()));
    PlotPlacement placement{.builtin = kQuiver,
                            .kind = PlotObjectKind::Quiver,
                            .defaults = AxesDefaults{.title = "Quiver", .x_label = "X", .y_label = "Y"}};
    placement.elements.emplace_back(std::move(plot));
    auto handle = finish_plot(place_plot(std::move(placement)));
    if (!handle) return qv::fail(internal(std::move(handle).error()));
    return *handle;
}

}  // namespace
}  // namespace ops_common::quiver_plot

qv::Result<double, RuntimeError> quiver_body(BuiltinArgs args) {
    using namespace ops_common::quiver_plot;
    auto split = split_axes_handle_argument(std::move(args), kQuiver);
    if (!split) return qv::fail(invalid(message("expected data after axes handle")));
    if (split->rest.size() < 2) return qv::fail(invalid(message("expected U,V or X,Y,U,V inputs")));
    auto request = quiver_request(std::move(split->rest));
    if (!request) return qv::fail(invalid(std::move(request).error()));
    auto style = parse_line_style_options(request->style, StyleParseContext{.builtin = kQuiver});
    if (!style) return qv::fail(invalid(std::move(style).error()));
    // The order x, y, u, v is shared by both arrays and by the device request and host fields
    // below; a change in one must be made in the others.
    PlotInput inputs[4];
    const Value* values[4] = {&request->x, &request->y, &request->u, &request->v};
    for (int k = 0; k < 4; ++k) {
        auto in = value_to_plot_vector(*values[k], kQuiver);
        if (!in) return qv::fail(invalid(std::move(in).error()));
        inputs[k] = std::move(*in);
    }
    // A field wholly on the device is packed there; a failure of that road is dropped silently.
    std::optional<marvex_plot::plots::QuiverPlot> device_plot;
    // This test must come before the std::get calls, which throw if an input holds a host tensor.
    if (all_on_device({&inputs[0], &inputs[1], &inputs[2], &inputs[3]})) {
        const QuiverDeviceRequest device_request{std::get<GpuTensorHandle>(inputs[0]), std::get<GpuTensorHandle>(inputs[1]),
                                                 std::get<GpuTensorHandle>(inputs[2]), std::get<GpuTensorHandle>(inputs[3]),
                                                 style->color, style->label.value_or("Data"), style->line_width,
                                                 request->scale, request->head_size};
        if (auto packed = quiver_device_plot(device_request)) device_plot = std::move(*packed);
    }
    if (device_plot) return place_quiver(std::move(*device_plot), split->target);
    HostField field;
    Tensor* hosts[4] = {&field.x, &field.y, &field.u, &field.v};
    for (int k = 0; k < 4; ++k) {
        auto t = host_input(inputs[k], kQuiver);
        if (!t) return qv::fail(invalid(std::move(t).error()));
        *hosts[k] = std::move(*t);
    }
    auto xy = field_coordinates(field);
    if (!xy) return qv::fail(invalid(std::move(xy).error()));
    const std::size_t n = field.u.data.size();
    // The earlier shape checks let an empty field through when X and Y are empty too; this stops
    // it and also guarantees one coordinate pair per arrow.
    if (n == 0 || xy->first.size() != n || xy->second.size() != n || field.v.data.size() != n)
        return qv::fail(marvex_builtins::error_with_builtin_defaults(
            message("quiver: X,Y,U,V must have same non-zero length"), kQuiver));
    marvex_plot::plots::QuiverPlot plot;
    plot.x_data = std::move(xy->first);
    plot.y_data = std::move(xy->second);
    plot.u_data = field.u.data.vec();
    plot.v_data = field.v.data.vec();
    plot.color = style->color;
    plot.label = style->label.value_or("Data");
    // The floors also catch NaN and negative numbers from the options: a scale of -2 becomes 0,
    // and a width of 0.1 becomes 0.5.
    plot.line_width = at_least(style->line_width, 0.5f);
    plot.scale = at_least(request->scale, 0.0f);
    plot.head_size = at_least(request->head_size, 0.0f);
    return place_quiver(std::move(plot), split->target);
}

}  // namespace marvex_runtime::builtins::plotting
