// Surface inputs: the argument split, Z and its grid size, the X/Y axes, the style options and the
// device-surface sample budget.
#include "marvex/marvex-runtime/builtins/plotting/ops/common/surface_inputs.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "marvex/marvex-builtins/text.hpp"
#include "marvex/marvex-plot/plots/surface.hpp"
#include "marvex/marvex-runtime/builtins/plotting/core/common.hpp"
#include "marvex/marvex-runtime/builtins/plotting/core/properties.hpp"
#include "marvex/marvex-runtime/builtins/plotting/core/style.hpp"

namespace marvex_runtime::builtins::plotting {

namespace {

using marvex_plot::core::ColorMapKind;

RuntimeError surface_conversion_error(std::string_view builtin, const std::string& message) {
    return plot_message_error(builtin, message);
}

// Tensor::try_from_value reports plain text; it is wrapped here so that the message carries the
// builtin's name.
qv::Result<Tensor, RuntimeError> surface_host_tensor(const Value& v, std::string_view builtin) {
    auto t = Tensor::try_from_value(v);
    if (!t) return qv::fail(surface_conversion_error(builtin, t.error()));
    return std::move(*t);
}

// A 3 by 4 shape reads "[3, 4]" and an empty shape "[]".
std::string surface_dims_text(const marvex_builtins::Shape& shape) {
    std::string s = "[";
    for (std::size_t i = 0; i < shape.size(); ++i) s += (i ? ", " : "") + std::to_string(shape[i]);
    return s + "]";
}

// Largest extent of a device array's shape; 1 for an empty shape.
std::uint64_t surface_device_length(const GpuTensorHandle& h) {
    if (h.shape.empty()) return 1;
    // This equals the element count for a vector shape: {1, 5} and {5, 1} both give 5. For {2, 3}
    // it gives 3, so it measures a length only where the array is known to be a vector.
    return *std::max_element(h.shape.begin(), h.shape.end());
}

// At most one extent may be 2 or more. {5}, {1, 5}, {1, 1} and an empty shape pass, {2, 3} does
// not.
bool surface_is_device_vector(const GpuTensorHandle& h) {
    return std::count_if(h.shape.begin(), h.shape.end(), [](std::uint64_t d) { return d >= 2; }) <= 1;
}

// Rows and columns both have to differ from 1, so row vectors, column vectors and scalars are not
// matrices.
bool surface_is_matrix(const Tensor& t) { return !t.shape.empty() && t.rows != 1 && t.cols != 1; }

}  // namespace

// One argument is Z alone and gets default axes; three or more are X, Y, Z followed by the
// options. Two arguments fit neither form and are refused, as is an empty list.
qv::Result<SurfaceArgs, RuntimeError> split_surface_args(std::vector<Value> args, std::string_view builtin) {
    if (args.size() == 0 || args.size() == 2)
        return qv::fail(plot_message_error(builtin, "expected Z or X,Y,Z input"));
    if (args.size() == 1) {
        // The size has to be read before args[0] is moved into the result. X counts columns and Y
        // counts rows: a 2 by 3 Z gets X = 1, 2, 3 and Y = 1, 2.
        const auto [rows, cols] = QV_TRY(z_value_grid_size(args[0], builtin));
        return SurfaceArgs{Value(default_axis_vector(cols)), Value(default_axis_vector(rows)), std::move(args[0]), {}};
    }
    SurfaceArgs out{std::move(args[0]), std::move(args[1]), std::move(args[2]), {}};
    // The first three values were moved out just above, so the tail starts at index 3; with
    // exactly three arguments it stays empty.
    out.tail.assign(std::make_move_iterator(args.begin() + 3), std::make_move_iterator(args.end()));
    return out;
}

qv::Result<std::pair<std::uint64_t, std::uint64_t>, RuntimeError> z_value_grid_size(const Value& z,
                                                                                     std::string_view builtin) {
    // A device Z is sized from its shape alone, without reading the data back.
    if (const auto* h = z.get_if<GpuTensorHandle>()) {
        if (h->shape.size() < 2) return qv::fail(plot_message_error(builtin, "Z must contain at least a 2-D grid"));
        // A zero extent counts as 1 here, so {0, 4} gives 1 and 4 and the default axes are not
        // empty. surface_z_size takes the extents as they are and rejects zero.
        return std::pair{std::max<std::uint64_t>(h->shape[0], 1), std::max<std::uint64_t>(h->shape[1], 1)};
    }
    const Tensor t = QV_TRY(surface_host_tensor(z, builtin));
    if (t.rows == 0 || t.cols == 0) return qv::fail(plot_message_error(builtin, "Z must contain at least a 2-D grid"));
    return std::pair{t.rows, t.cols};
}

Tensor default_axis_vector(std::uint64_t n) {
    std::vector<double> v(n);
    for (std::uint64_t i = 0; i < n; ++i) v[i] = static_cast<double>(i + 1);
    return marvex_builtins::make_tensor(std::move(v), {n}).value();
}

// A device Z stays on the device as a handle, and anything else has to convert to a host tensor.
qv::Result<PlotInput, RuntimeError> surface_z_input(Value z, std::string_view builtin) {
    if (auto* h = z.get_if<GpuTensorHandle>()) return PlotInput(*h);
    return PlotInput(QV_TRY(surface_host_tensor(z, builtin)));
}

// Returns rows, then columns, both at least 1 on success. For a device Z they are the first two
// extents of the shape.
qv::Result<std::pair<std::uint64_t, std::uint64_t>, RuntimeError> surface_z_size(const PlotInput& z,
                                                                                 std::string_view builtin) {
    std::uint64_t rows = 0, cols = 0;
    if (const auto* h = std::get_if<GpuTensorHandle>(&z)) {
        if (h->shape.size() < 2)
            return qv::fail(plot_message_error(builtin, "gpuArray inputs must be 2-D (got shape " + surface_dims_text(h->shape) + ")"));
        rows = h->shape[0], cols = h->shape[1];
    } else {
        const Tensor& t = std::get<Tensor>(z);
        rows = t.rows, cols = t.cols;
    }
    if (rows == 0 || cols == 0) return qv::fail(plot_message_error(builtin, "Z must contain at least a 2-D grid"));
    return std::pair{rows, cols};
}

// Reduces a pair of coordinate matrices to two vectors. Storage is column by column, so row i of
// column j is at j * rows + i. For 2 rows and 3 columns, X = {1, 1, 2, 2, 3, 3} and Y = {5, 6, 5,
// 6, 5, 6} give xs = {1, 2, 3} and ys = {5, 6}.
qv::Result<std::pair<std::vector<double>, std::vector<double>>, RuntimeError> meshgrid_axis_vectors(
    const Tensor& x, const Tensor& y, std::uint64_t rows, std::uint64_t cols, std::string_view builtin) {
    // This check also keeps the raw indexing below within both arrays, since the loops run to Z's
    // rows and columns.
    if (x.rows != rows || x.cols != cols || y.rows != rows || y.cols != cols)
        return qv::fail(plot_message_error(builtin, "when X and Y are matrices, they must match the shape of Z"));
    const double* xd = x.data.data();
    const double* yd = y.data.data();
    // The comparisons are exact and written as !(a == b), so a NaN among the compared coordinates
    // counts as a mismatch. Values that differ only by rounding fail as well.
    bool meshgrid = true;
    for (std::uint64_t j = 0; j < cols && meshgrid; ++j)  // every row of X is X's first row
        for (std::uint64_t i = 1; i < rows; ++i)
            if (!(xd[j * rows + i] == xd[j * rows])) meshgrid = false;
    for (std::uint64_t j = 1; j < cols && meshgrid; ++j)  // every column of Y is Y's first column
        for (std::uint64_t i = 0; i < rows; ++i)
            if (!(yd[j * rows + i] == yd[i])) meshgrid = false;
    if (!meshgrid)
        return qv::fail(plot_message_error(builtin, "matrix X/Y inputs must be meshgrid-style coordinate matrices"));
    // The first column of Y is contiguous and can be copied as a range; the first row of X has to
    // be gathered with a step of `rows`.
    std::vector<double> xs(cols), ys(yd, yd + rows);
    for (std::uint64_t j = 0; j < cols; ++j) xs[j] = xd[j * rows];
    return std::pair{std::move(xs), std::move(ys)};
}

// Chooses where the axes live and brings them to vector form. Vector lengths are not compared with
// Z here; resolve_surface_axes does that afterwards.
qv::Result<std::pair<SurfaceAxis, SurfaceAxis>, RuntimeError> convert_surface_axes(const Value& x, const Value& y,
                                                                                   std::string_view builtin,
                                                                                   std::uint64_t rows,
                                                                                   std::uint64_t cols) {
    const auto* gx = x.get_if<GpuTensorHandle>();
    const auto* gy = y.get_if<GpuTensorHandle>();
    // The axes stay on the device only as a pair. If one is a host value or a device matrix, both
    // go through host memory, so the two results are of the same kind.
    if (gx && gy && surface_is_device_vector(*gx) && surface_is_device_vector(*gy)) return std::pair{SurfaceAxis(*gx), SurfaceAxis(*gy)};
    // When a handle is given it is read back and `v` is not looked at; otherwise `v` is converted.
    auto host = [&](const Value& v, const GpuTensorHandle* g) -> qv::Result<Tensor, RuntimeError> {
        if (g) return plot_input_tensor(*g, builtin);
        return surface_host_tensor(v, builtin);
    };
    Tensor tx = QV_TRY(host(x, gx));
    Tensor ty = QV_TRY(host(y, gy));
    if (tx.data.empty() || ty.data.empty()) return qv::fail(plot_message_error(builtin, "axis vectors must be non-empty"));
    // One matrix is enough to take this branch, and then both X and Y must have Z's shape. A
    // matrix X with a vector Y is therefore refused, unless Z's own shape is that of the vector.
    if (surface_is_matrix(tx) || surface_is_matrix(ty)) {
        auto [xs, ys] = QV_TRY(meshgrid_axis_vectors(tx, ty, rows, cols, builtin));
        return std::pair{SurfaceAxis(std::move(xs)), SurfaceAxis(std::move(ys))};
    }
    // Row and column vectors end up alike, because only the data is kept and the shape is dropped.
    return std::pair{SurfaceAxis(std::move(tx.data).take()), SurfaceAxis(std::move(ty.data).take())};
}

// The largest extent serves as the length of a device axis because convert_surface_axes leaves
// only vector shapes on the device.
std::uint64_t surface_axis_length(const SurfaceAxis& axis) {
    if (const auto* v = std::get_if<std::vector<double>>(&axis)) return v->size();
    return surface_device_length(std::get<GpuTensorHandle>(axis));
}

qv::Result<std::pair<SurfaceAxis, SurfaceAxis>, RuntimeError> resolve_surface_axes(const Value& x, const Value& y,
                                                                                   std::string_view builtin,
                                                                                   std::uint64_t rows,
                                                                                   std::uint64_t cols) {
    auto axes = QV_TRY(convert_surface_axes(x, y, builtin, rows, cols));
    // X runs along the columns and Y along the rows: a 2 by 3 Z needs 3 values in X and 2 in Y.
    if (surface_axis_length(axes.first) != cols || surface_axis_length(axes.second) != rows) {
        const std::string r = std::to_string(rows), c = std::to_string(cols);
        return qv::fail(plot_message_error(builtin, "X must have length " + c + " and Y must have length " + r +
                                                        " to match size(Z) = " + r + "x" + c));
    }
    return axes;
}

// A host axis is copied, leaving the caller's axes intact, and a device axis is read back. The
// first failure ends the call.
qv::Result<std::pair<std::vector<double>, std::vector<double>>, RuntimeError> surface_axes_to_host(
    const SurfaceAxis& x, const SurfaceAxis& y, std::string_view builtin) {
    auto host = [&](const SurfaceAxis& a) -> qv::Result<std::vector<double>, RuntimeError> {
        if (const auto* v = std::get_if<std::vector<double>>(&a)) return *v;
        Tensor t = QV_TRY(plot_input_tensor(std::get<GpuTensorHandle>(a), builtin));
        return std::move(t.data).take();
    };
    std::vector<double> xs = QV_TRY(host(x));
    std::vector<double> ys = QV_TRY(host(y));
    return std::pair{std::move(xs), std::move(ys)};
}

// ---------------------------------------------------------------------------------------------
// Style options

SurfaceStyle mesh_style_defaults() {
    return {.colormap = ColorMap(ColorMapKind::Turbo), .edges = true, .shading = ShadingMode::Faceted};
}

SurfaceStyle surf_style_defaults() { return {.colormap = ColorMap(ColorMapKind::Parula), .shading = ShadingMode::Interp}; }

// value_to_flag decides what counts as on or off; `option` is used only to name the setting in the
// message.
qv::Result<bool, RuntimeError> surface_flag_option(std::string_view builtin, std::string_view option,
                                                   const Value& value) {
    if (auto flag = value_to_flag(value)) return *flag;
    return qv::fail(plot_message_error(builtin, std::string(option) + " must be logical (on/off)"));
}

namespace {

// The comparison is exact, so the word has to come through surface_word first. Both spellings of
// gray select the same map, and an unknown word gives nullopt for the caller to report.
std::optional<ColorMapKind> colormap_kind(std::string_view word) {
    static constexpr std::pair<std::string_view, ColorMapKind> kNames[] = {
        {"jet", ColorMapKind::Jet},         {"hot", ColorMapKind::Hot},         {"cool", ColorMapKind::Cool},
        {"spring", ColorMapKind::Spring},   {"summer", ColorMapKind::Summer},   {"autumn", ColorMapKind::Autumn},
        {"winter", ColorMapKind::Winter},   {"gray", ColorMapKind::Gray},       {"grey", ColorMapKind::Gray},
        {"bone", ColorMapKind::Bone},       {"copper", ColorMapKind::Copper},   {"pink", ColorMapKind::Pink},
        {"lines", ColorMapKind::Lines},     {"viridis", ColorMapKind::Viridis}, {"plasma", ColorMapKind::Plasma},
        {"inferno", ColorMapKind::Inferno}, {"magma", ColorMapKind::Magma},     {"turbo", ColorMapKind::Turbo},
        {"parula", ColorMapKind::Parula},
    };
    for (const auto& [name, kind] : kNames)
        if (word == name) return kind;
    return std::nullopt;
}

// " Jet " becomes "jet". Option names and keyword values both pass through here, which makes them
// insensitive to case and outer spaces.
std::string surface_word(std::string_view text) {
    return marvex_builtins::ascii_lower(marvex_builtins::trim_unicode_space(text));
}

// Expects `key` in the form surface_word gives. A failure leaves the style with the options
// applied so far, which does no harm in parse_surface_style because it returns the error and drops
// that style.
qv::Status<RuntimeError> apply_surface_option(SurfaceStyle& s, std::string_view builtin, const std::string& key,
                                              const Value& value) {
    auto fail = [&](std::string text) -> qv::Status<RuntimeError> {
        return qv::fail(plot_message_error(builtin, text));
    };
    // Empty when the value is not text. Several options use this to tell a keyword from a number,
    // flag or colour.
    const std::optional<std::string> text = char_or_string_to_string(value);
    if (key == "facealpha" || key == "alpha") {
        // Logical values are refused explicitly, so true is not read as an alpha of 1.
        const auto v = value.is<bool>() ? std::nullopt : value_as_f64(value);
        if (!v) return fail("Alpha/FacesAlpha must be numeric");
        // Numbers outside the range are pulled in, not refused: 1.5 becomes 1 and -0.2 becomes 0.
        s.alpha = static_cast<float>(std::clamp(*v, 0.0, 1.0));
    } else if (key == "displayname" || key == "label") {
        if (!text) return fail("DisplayName must be a char array or string");
        s.display_name = *text;
    } else if (key == "shading") {
        if (!text) return fail("Shading must be a string");
        const std::string w = surface_word(*text);
        if (w == "flat") s.shading = ShadingMode::Flat;
        else if (w == "interp" || w == "gouraud") s.shading = ShadingMode::Interp;
        else if (w == "faceted") s.shading = ShadingMode::Faceted;
        else if (w == "none") s.shading = ShadingMode::None;
        else return fail("unsupported Shading `" + w + "`");
    } else if (key == "lighting") {
        if (!text) {
            s.lighting = QV_TRY(surface_flag_option(builtin, "Lighting", value));
            return {};
        }
        const std::string w = surface_word(*text);
        if (w == "gouraud" || w == "phong" || w == "flat" || w == "auto") s.lighting = true;
        else if (w == "none") s.lighting = false;
        else return fail("unsupported Lighting value `" + w + "`");
    } else if (key == "flattenz") {
        s.flatten_z = QV_TRY(surface_flag_option(builtin, "FlattenZ", value));
    } else if (key == "visible") {
        s.visible = QV_TRY(surface_flag_option(builtin, "Visible", value));
    } else if (key == "colormap") {
        // Text must name a known map here. Any other value is read as a colour and becomes a map
        // with that colour at both ends, which paints all heights alike.
        if (text) {
            const auto kind = colormap_kind(surface_word(*text));
            if (!kind) return fail("unsupported colormap `" + *text + "`");
            s.colormap = ColorMap(*kind);
        } else {
            const Rgba c = QV_TRY(parse_color_spec(builtin, value));
            s.colormap = ColorMap::custom(c, c);
        }
    } else if (key == "facecolor") {
        const std::string w = text ? surface_word(*text) : std::string();
        // The keywords act through other settings: "none" hides the faces with alpha 0, "flat" and
        // "interp" set the shading, and "texturemap" flattens Z.
        if (text && w == "none") s.alpha = 0.0f;
        else if (text && w == "flat") s.shading = ShadingMode::Flat;
        else if (text && w == "interp") s.shading = ShadingMode::Interp;
        else if (text && w == "texturemap") s.flatten_z = true;
        else {
            // Text that is not one of the keywords also arrives here, so colour names are left to
            // parse_color_spec. The colour is parsed before the style is touched; then shading and
            // lighting are switched off so that the faces show it evenly.
            const Rgba c = QV_TRY(parse_color_spec(builtin, value));
            s.colormap = ColorMap::custom(c, c);
            s.shading = ShadingMode::None;
            s.lighting = false;
        }
    } else if (key == "edgecolor") {
        if (!text) return fail("EdgeColor does not support custom RGB values yet");
        const std::string w = surface_word(*text);
        // The style holds only whether edges are drawn, so these three words have the same effect.
        if (w == "auto" || w == "flat" || w == "interp") s.edges = true;
        else if (w == "none") s.edges = false;
        else return fail("EdgeColor only supports 'auto', 'flat', or 'none' in this build");
    } else {
        return fail("unsupported surface option `" + key + "`");
    }
    return {};
}

}  // namespace

// Options are applied from left to right over `defaults`, so a later one wins: Shading after a
// FaceColor colour replaces the shading that the colour had set.
qv::Result<SurfaceStyle, RuntimeError> parse_surface_style(std::span<const Value> tail, std::string_view builtin,
                                                           SurfaceStyle defaults) {
    // Checking for an even count first is what makes tail[i + 1] valid in the loop.
    if (tail.size() % 2 != 0)
        return qv::fail(plot_message_error(builtin, "name-value arguments must come in pairs for surface plots"));
    SurfaceStyle s = std::move(defaults);
    // A display name can then come only from the options; without one, apply_surface_style leaves
    // the surface's label as it is.
    s.display_name.reset();
    for (std::size_t i = 0; i < tail.size(); i += 2) {
        const auto name = char_or_string_to_string(tail[i]);
        if (!name) return qv::fail(plot_message_error(builtin, "option names must be char arrays or strings"));
        QV_TRY(apply_surface_option(s, builtin, surface_word(*name), tail[i + 1]));
    }
    return s;
}

// Label and visibility are written only when the style has them, while the other settings always
// replace what the surface held, including the values a builder put there.
void apply_surface_style(const SurfaceStyle& style, marvex_plot::plots::SurfacePlot& surface) {
    surface.colormap = style.colormap;
    if (style.display_name) surface.label = style.display_name;
    surface.alpha = style.alpha;
    surface.wireframe = style.edges;
    surface.flatten_z = style.flatten_z;
    surface.lighting = style.lighting;
    if (style.visible) surface.visible = *style.visible;
    surface.shading = static_cast<std::uint8_t>(style.shading);
    // Colours, alpha and flattening go into packed vertices, so the surface is marked as changed
    // and its cache dropped once the new settings are in place.
    surface.dirty = true;
    surface.invalidate_gpu_cache();
}

// ---------------------------------------------------------------------------------------------
// Device surface budget

SurfaceLod surface_lod(std::uint64_t x_len, std::uint64_t y_len, float x_min, float x_max, float y_min, float y_max) {
    // Picks a step for each axis so that a large grid is drawn with about `budget` samples or
    // fewer. X * Y is not checked for overflow here; build_gpu_surface does so before calling.
    SurfaceLod lod;
    const float dx = x_max - x_min, dy = y_max - y_min;
    const float d = std::sqrt(dx * dx + dy * dy);
    lod.budget = 400'000;
    // The budget shrinks as the diagonal of the axis ranges grows: 1000 gives a factor of 0.5 and
    // 200,000 samples, 125 or less gives 1,600,000, and 2000 or more gives 100,000. A zero,
    // infinite or NaN diagonal, as from an axis with no numbers, keeps 400,000.
    if (std::isnormal(d) && d > 0.0f)
        lod.budget = std::max<std::uint64_t>(
            static_cast<std::uint64_t>(400'000.0 * std::clamp(500.0 / static_cast<double>(d), 0.25, 4.0)), 65'536);
    const std::uint64_t X = std::max<std::uint64_t>(x_len, 1), Y = std::max<std::uint64_t>(y_len, 1);
    // A grid within the budget is kept whole and the strides stay at their defaults; 500 by 500 is
    // 250,000 points and fits in 400,000.
    if (X * Y <= lod.budget) {
        lod.lod_x_len = X, lod.lod_y_len = Y;
        return lod;
    }
    const double ratio = static_cast<double>(X) * static_cast<double>(Y) / static_cast<double>(lod.budget);
    // The same step on both axes divides the count by about its square. For 2000 by 2000 and a
    // budget of 400,000 the ratio is 10, its root 3.16, and the step 4, which leaves 500 by 500.
    const std::uint64_t s = std::clamp<std::uint64_t>(static_cast<std::uint64_t>(std::ceil(std::sqrt(ratio))), 2,
                                                      std::numeric_limits<std::uint32_t>::max());
    // A step is never longer than its axis, so a short axis falls to one sample and the other may
    // still be over budget.
    std::uint64_t xs = std::min(X, s), ys = std::min(Y, s);
    // Rounds up so that a partial last step still counts: 10 points with a step of 4 give 3
    // samples.
    auto ceil_div = [](std::uint64_t a, std::uint64_t b) { return (a + b - 1) / b; };
    lod.lod_x_len = ceil_div(X, xs), lod.lod_y_len = ceil_div(Y, ys);
    // Raises one step at a time, on the axis with more samples, or on Y once X's step spans its
    // axis. With a budget of 400,000, a grid of 2 by 4,000,000 starts at 1 by 800,000 with a Y
    // step of 5 and stops at step 10 with 400,000. The rounds are capped at 32, so the budget is a
    // target and not a guarantee.
    for (int k = 0; k < 32 && lod.lod_x_len * lod.lod_y_len > lod.budget; ++k) {
        if (lod.lod_x_len < lod.lod_y_len || xs >= X) {
            if (ys >= Y) break;
            lod.lod_y_len = ceil_div(Y, ++ys);
        } else {
            lod.lod_x_len = ceil_div(X, ++xs);
        }
    }
    lod.x_stride = static_cast<std::uint32_t>(xs), lod.y_stride = static_cast<std::uint32_t>(ys);
    return lod;
}

}  // namespace marvex_runtime::builtins::plotting
