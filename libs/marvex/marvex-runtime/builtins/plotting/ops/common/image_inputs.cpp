/*
 * Turns the loosely shaped inputs of the image builtins into the exact axes, grids and surfaces
 * that get drawn. The arguments are split into X, Y and C, each axis is then brought to one
 * coordinate per row or column of C, and build_image_surface joins the three into a flat surface.
 * A C on the device is tried there first, and the host path takes over when that fails. Host data
 * is column-major, while the finished grid is a list of rows, so surface_grid_rows reorders it
 * after checking the value count.
 */
#include "marvex/marvex-runtime/builtins/plotting/ops/common/image_inputs.hpp"

#include <algorithm>
#include <string>

#include "common/logging/log.hpp"
#include "marvex/marvex-plot/plots/surface.hpp"

namespace marvex_runtime::builtins::plotting {

namespace {

using marvex_plot::plots::SurfacePlot;

RuntimeError axis_length_error(std::string_view builtin, std::string_view label, std::uint64_t n) {
    return plot_message_error(builtin, std::string(label) + " axis must have length " + std::to_string(n) +
                                           " or 2 for image extents");
}

void image_warn(const std::string& text) {
    if (!qv::log::enabled(qv::log::Level::warn)) return;
    qv::log::write(qv::log::Level::warn, "marvex_runtime::builtins::plotting::image", text);
}

// Each failure is logged here before it is returned, because build_image_surface drops the error
// and carries on with the host path.
qv::Result<SurfacePlot, RuntimeError> image_surface_on_device(const ImageSurfaceRequest& r,
                                                              const GpuTensorHandle& c) {
    // The range comes first because build_gpu_surface takes it as z_bounds.
    auto bounds = gpu_data_range(c, "image");
    if (!bounds) {
        image_warn("image GPU bounds unavailable: " + bounds.error().message);
        return qv::fail(std::move(bounds).error());
    }
    auto built = build_gpu_surface({.builtin = "image", .x = r.x, .y = r.y, .z = &c, .z_bounds = *bounds,
                                    .colormap = r.colormap, .alpha = 1.0f, .flatten_z = true, .z_rows_along_x = true,
                                    .color_limits = r.color_limits});
    if (!built) {
        image_warn("image GPU path unavailable: " + built.error().message);
        return qv::fail(std::move(built).error());
    }
    built->with_flatten_z()
        .with_image_mode()
        .with_shading(static_cast<std::uint8_t>(ShadingMode::None))
        .with_color_limits(r.color_limits);
    return std::move(*built);
}

}  // namespace

qv::Result<ImageArguments, RuntimeError> split_image_arguments(std::vector<Value> args, std::string_view builtin) {
    if (args.empty() || args.size() == 2) return qv::fail(plot_message_error(builtin, "expected Z or X,Y,Z input"));
    if (args.size() == 1) {
        // The size must be read before args[0] is moved into the result. A 3x4 C gets X = 1..3 and
        // Y = 1..4.
        const auto [rows, cols] = QV_TRY(z_value_grid_size(args[0], builtin));
        return ImageArguments{Value(default_axis_vector(rows)), Value(default_axis_vector(cols)), std::move(args[0]),
                              {}};
    }
    ImageArguments out{std::move(args[0]), std::move(args[1]), std::move(args[2]), {}};
    // At least three arguments are left at this point, so begin() + 3 is a valid position even
    // when nothing follows C.
    out.rest.assign(std::make_move_iterator(args.begin() + 3), std::make_move_iterator(args.end()));
    return out;
}

qv::Result<std::vector<double>, RuntimeError> image_axis_from_vector(std::vector<double> values, std::uint64_t n,
                                                                     std::string_view builtin,
                                                                     std::string_view label) {
    // A full-length vector wins over the extent reading, so with n = 2 the two values are kept as
    // they are.
    if (values.size() == n) return values;
    if (values.size() != 2) return qv::fail(axis_length_error(builtin, label, n));
    const double a = values[0], b = values[1];
    // Zero and one are handled apart: n - 1 would wrap for 0 and give a division by zero for 1. A
    // single cell sits at the middle of the extent, so [0, 10] gives 5.
    if (n == 0) return std::vector<double>{};
    if (n == 1) return std::vector<double>{(a + b) * 0.5};
    std::vector<double> out(n);
    const double last = static_cast<double>(n - 1);
    // Both ends are included. For [10, 20] and n = 5, last is 4 and the values are 10, 12.5, 15,
    // 17.5 and 20.
    for (std::uint64_t i = 0; i < n; ++i) out[i] = (static_cast<double>(i) / last) * (b - a) + a;
    return out;
}

qv::Result<SurfaceAxis, RuntimeError> resolve_image_axis(SurfaceAxis axis, std::string_view builtin,
                                                         std::string_view label, std::uint64_t n) {
    if (auto* v = std::get_if<std::vector<double>>(&axis))
        return SurfaceAxis(QV_TRY(image_axis_from_vector(std::move(*v), n, builtin, label)));
    const auto& h = std::get<GpuTensorHandle>(axis);
    // A handle without dimensions counts as one value. Testing it here also keeps max_element
    // below from being dereferenced on an empty range.
    if (h.shape.empty()) {
        if (n == 1) return axis;
        return qv::fail(axis_length_error(builtin, label, n));
    }
    // The longest dimension is taken as the length, so 1x5 and 5x1 both count as 5.
    const std::uint64_t m = *std::max_element(h.shape.begin(), h.shape.end());
    if (m == n) return axis;
    if (m != 2) return qv::fail(axis_length_error(builtin, label, n));
    // Only a two-element extent is read back, since its spread is computed on the host; an axis
    // that already has n entries stays on the device.
    Tensor t = QV_TRY(plot_input_tensor(h, builtin));
    return SurfaceAxis(QV_TRY(image_axis_from_vector(std::move(t.data).take(), n, builtin, label)));
}

qv::Result<std::pair<SurfaceAxis, SurfaceAxis>, RuntimeError> resolve_image_axes(const Value& x, const Value& y,
                                                                                 std::string_view builtin,
                                                                                 std::uint64_t rows,
                                                                                 std::uint64_t cols) {
    auto [xa, ya] = QV_TRY(convert_surface_axes(x, y, builtin, rows, cols));
    SurfaceAxis xr = QV_TRY(resolve_image_axis(std::move(xa), builtin, "X", rows));
    SurfaceAxis yr = QV_TRY(resolve_image_axis(std::move(ya), builtin, "Y", cols));
    return std::pair{std::move(xr), std::move(yr)};
}

qv::Status<RuntimeError> check_grid_value_count(std::uint64_t count, std::uint64_t rows, std::uint64_t cols,
                                                std::string_view builtin) {
    // The product is formed in 128 bits because 64 could wrap: 2^32 rows by 2^32 columns would
    // become 0 and match an empty array.
    unsigned __int128 want = static_cast<unsigned __int128>(rows) * cols;
    if (count == want) return {};
    const std::string total = want > UINT64_MAX ? "more than 18446744073709551615" : std::to_string(rows * cols);
    return qv::fail(plot_message_error(builtin, "surface data must contain exactly " + total + " values (" +
                                                    std::to_string(rows) + "\u00d7" + std::to_string(cols) + ")"));
}

qv::Result<std::vector<std::vector<double>>, RuntimeError> surface_grid_rows(const Tensor& data, std::uint64_t rows,
                                                                             std::uint64_t cols,
                                                                             std::string_view builtin) {
    // This check must come first, as it keeps every index i + j * rows below within the data.
    QV_CHECK(check_grid_value_count(data.data.size(), rows, cols, builtin));
    std::vector<std::vector<double>> grid(rows);
    for (auto& r : grid) r.reserve(cols);
    const double* src = data.data.data();
    // Blocks of rows keep the column reads of the source within cache; each row is written once.
    constexpr std::uint64_t kBlock = 64;
    for (std::uint64_t i0 = 0; i0 < rows; i0 += kBlock) {
        const std::uint64_t i1 = std::min(rows, i0 + kBlock);
        for (std::uint64_t j = 0; j < cols; ++j) {
            const double* col = src + j * rows;
            // Columns are visited in ascending order within a block, so push_back puts entry j at
            // position j. With 2 rows, 3 columns and data 1 to 6, row 0 becomes 1, 3, 5.
            for (std::uint64_t i = i0; i < i1; ++i) grid[i].push_back(col[i]);
        }
    }
    return grid;
}

std::vector<double> axis_positions_ascending(std::uint64_t lo, std::uint64_t hi) {
    std::vector<double> out;
    // Without this exit hi - lo + 1 could wrap; the range 1..0 of an empty dimension ends here.
    if (hi < lo) return out;
    out.reserve(hi - lo + 1);
    for (std::uint64_t v = lo; v <= hi; ++v) out.push_back(static_cast<double>(v));
    return out;
}

std::vector<double> axis_positions_descending(std::uint64_t lo, std::uint64_t hi) {
    std::vector<double> out = axis_positions_ascending(lo, hi);
    std::reverse(out.begin(), out.end());
    return out;
}

// Multiplying by the factor maps the full integer range onto 0..1: a uint8 value of 255 gives
// about 1 and 128 about 0.502.
float truecolor_scale(marvex_builtins::NumericDType dtype) {
    switch (dtype) {
        case marvex_builtins::NumericDType::U8: return 0.003921569f;
        case marvex_builtins::NumericDType::U16: return 0.000015259022f;
        default: return 1.0f;
    }
}

// The pointers c, x and y are dereferenced unchecked, so the caller must set all three and keep
// their targets alive during the call.
qv::Result<SurfacePlot, RuntimeError> build_image_surface(const ImageSurfaceRequest& r) {
    if (const auto* h = std::get_if<GpuTensorHandle>(r.c)) {
        if (auto device = image_surface_on_device(r, *h)) return std::move(*device);
    }
    auto [xs, ys] = QV_TRY(surface_axes_to_host(*r.x, *r.y, "image"));
    // The grid size is taken from the resolved axes, not from C, so surface_grid_rows fails if C
    // holds a different number of values.
    const std::uint64_t rows = xs.size(), cols = ys.size();
    Tensor host = std::holds_alternative<Tensor>(*r.c) ? std::get<Tensor>(*r.c)
                                                        : QV_TRY(plot_input_tensor(std::get<GpuTensorHandle>(*r.c), "image"));
    auto grid = QV_TRY(surface_grid_rows(host, rows, cols, "image"));
    SurfacePlot s = QV_TRY(build_surface_plot(std::move(xs), std::move(ys), std::move(grid)));
    s.with_flatten_z()
        .with_image_mode()
        .with_colormap(r.colormap)
        .with_shading(static_cast<std::uint8_t>(ShadingMode::None))
        .with_color_limits(r.color_limits);
    return s;
}

}  // namespace marvex_runtime::builtins::plotting
