// imshow: grayscale matrices through display limits, truecolour arrays and decoded image files,
// each drawn as a flat surface with one coloured vertex per pixel, row 1 at the top.
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>

#include "marvex/marvex-builtins/text.hpp"
#include "marvex/marvex-filesystem/provider.hpp"
#include "marvex/marvex-gather/gather.hpp"
#include "marvex/marvex-image-codec/codec.hpp"
#include "marvex/marvex-plot/plots/surface.hpp"
#include "marvex/marvex-runtime/builtins/plotting/core/state.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/common/image_inputs.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/common/image_plots.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/common/image_surface.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/common/surface_inputs.hpp"

namespace marvex_runtime::builtins::plotting {

namespace {

using marvex_builtins::NumericDType;
using marvex_plot::plots::SurfacePlot;

constexpr std::string_view kInvalidRow = "imshow: invalid argument";
constexpr std::string_view kInvalidId = "Marvex:imshow:InvalidArgument";
constexpr std::string_view kInternalRow = "imshow: internal operation failed";
constexpr std::string_view kInternalId = "Marvex:imshow:Internal";
constexpr std::uint8_t kImageShading = 3;

// Builds "row: detail" and first removes a leading "imshow:" from the detail, so the name is not
// repeated: "imshow: too many input arguments" becomes "imshow: invalid argument: too many input
// arguments".
RuntimeError imshow_row_error(std::string_view row, std::string_view identifier, std::string_view detail) {
    std::string_view d = marvex_builtins::trim_unicode_space(detail);
    if (d.starts_with("imshow:")) d = marvex_builtins::trim_unicode_space(d.substr(7));
    std::string message(row);
    if (!d.empty()) message += ": " + std::string(d);
    return marvex_builtins::error_with_identifier(marvex_builtins::build_runtime_error(std::move(message), "imshow"),
                                                  identifier);
}

RuntimeError imshow_error(std::string_view detail) { return imshow_row_error(kInvalidRow, kInvalidId, detail); }

// An error that already has an identifier passes through unchanged, so its more specific cause is
// not overwritten.
RuntimeError imshow_error_from(RuntimeError e) {
    if (e.identifier) return e;
    return imshow_row_error(kInvalidRow, kInvalidId, e.message);
}

// The same rule for failures while placing the plot, reported as internal instead of as a bad
// argument.
RuntimeError imshow_internal_error_from(RuntimeError e) {
    if (e.identifier) return e;
    return imshow_row_error(kInternalRow, kInternalId, e.message);
}

using DisplayLimits = std::pair<double, double>;

qv::Result<double, RuntimeError> place_image_surface(SurfacePlot surface, std::optional<DisplayLimits> limits) {
    PlotPlacement placement{.builtin = "imshow", .kind = PlotObjectKind::Image};
    placement.defaults = AxesDefaults{.title = "Image", .x_label = "X", .y_label = "Y", .grid = true, .axis_equal = true};
    // Colour limits are set on the axes only for grayscale images; truecolour images and files
    // pass none. The limits are captured by value, so the callback does not depend on this
    // function's parameter.
    if (limits) placement.axes_settings = [limits](Figure& fig, std::uint64_t a) { fig.set_axes_color_limits(a, limits); };
    placement.elements.emplace_back(std::move(surface));
    auto handle = finish_plot(place_plot(std::move(placement)));
    if (!handle) return qv::fail(imshow_internal_error_from(std::move(handle).error()));
    return *handle;
}

// The flat surface of an m-by-n image: x along the columns, y from m down to 1.
qv::Result<SurfacePlot, RuntimeError> image_display_surface(std::uint64_t m, std::uint64_t n,
                                                            std::vector<std::vector<double>> z) {
    // With three rows the y positions are 3, 2, 1, so row 1 gets the largest y and appears at the
    // top. `z` is indexed by column first, then row.
    auto s = SurfacePlot::create(axis_positions_ascending(1, n), axis_positions_descending(1, m), std::move(z));
    if (!s) return qv::fail(imshow_error("imshow: " + s.error()));
    s->with_flatten_z().with_image_mode();
    return std::move(*s);
}

qv::Result<double, RuntimeError> show_color_grid(std::uint64_t m, std::uint64_t n,
                                                 std::vector<std::vector<Rgba>> colors) {
    // The heights carry no information here, as the colours come from the grid; they only give the
    // surface its n columns of m rows.
    std::vector<std::vector<double>> z(n, std::vector<double>(m, 0.0));
    SurfacePlot s = QV_TRY(image_display_surface(m, n, std::move(z)));
    s.with_color_grid(std::move(colors)).with_shading(kImageShading);
    return place_image_surface(std::move(s), std::nullopt);
}

// (min, max) of the finite values; (0, 1) without one.
DisplayLimits finite_value_range(std::span<const double> values) {
    // Starting from the infinities lets the first finite value replace both ends; if `lo` is still
    // infinite after the loop, no finite value was found.
    double lo = std::numeric_limits<double>::infinity(), hi = -std::numeric_limits<double>::infinity();
    for (double v : values) {
        if (!std::isfinite(v)) continue;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    if (!std::isfinite(lo)) return {0.0, 1.0};
    return {lo, hi};
}

// Makes sure the upper limit exceeds the lower one, as gray_color_grid divides by the difference.
// (5, 5) becomes (0, 5), (-2, -2) becomes (-2, 0) and (0, 0) becomes (0, 1).
DisplayLimits widen_flat_range(DisplayLimits r) {
    if (r.second > r.first) return r;
    if (r.first > 0) return {0.0, r.first};
    if (r.first < 0) return {r.first, 0.0};
    return {0.0, 1.0};
}

// Limits for host data shown without a range argument: the full span of the unsigned 8-bit and
// 16-bit types, and 0 to 1 for the other types whatever values they hold.
DisplayLimits default_limits(NumericDType dtype) {
    switch (dtype) {
        case NumericDType::U8: return {0.0, 255.0};
        case NumericDType::U16: return {0.0, 65535.0};
        default: return {0.0, 1.0};
    }
}

// Absent, automatic ([]), or explicit limits.
struct DisplayRange {
    // Kept apart from `limits` because [] counts as given but has no numbers: it asks for limits
    // from the data, whereas an absent argument uses the defaults of the type. It also lets
    // imshow_body reject a range for files and truecolour images.
    bool given = false;
    std::optional<DisplayLimits> limits;
};

qv::Result<DisplayRange, RuntimeError> parse_display_range(const Value& arg) {
    // The limits may themselves be on the device, so they are fetched before being inspected.
    auto gathered = marvex_runtime::gather_if_needed(arg);
    if (!gathered) return qv::fail(marvex_builtins::error_with_builtin_defaults(std::move(gathered).error(), "imshow"));
    const auto* t = gathered->get_if<Tensor>();
    if (t && t->data.empty()) return DisplayRange{true, std::nullopt};
    if (!t || t->data.size() != 2)
        return qv::fail(imshow_error("imshow: display range must be [] or a two-element numeric vector"));
    const double lo = t->data[0], hi = t->data[1];
    // The negated comparison rejects equal as well as reversed limits, so explicit limits never
    // reach the colour mapping with a zero span.
    if (!std::isfinite(lo) || !std::isfinite(hi) || !(lo < hi))
        return qv::fail(imshow_error("imshow: display range must contain finite increasing limits"));
    return DisplayRange{true, DisplayLimits{lo, hi}};
}

// The file name of a text argument; nothing for other values.
qv::Result<std::optional<std::string>, RuntimeError> file_name_of(const Value& v) {
    // An empty result is not an error: it sends imshow_body on to treat the argument as pixel
    // data. Text arrays that hold more or less than one name fail instead.
    if (const auto* s = v.get_if<std::string>()) return std::optional<std::string>(*s);
    if (const auto* a = v.get_if<marvex_builtins::StringArray>()) {
        if (a->data.size() != 1) return qv::fail(imshow_error("imshow: filename must be a string scalar"));
        return std::optional<std::string>(a->data[0]);
    }
    if (const auto* c = v.get_if<marvex_builtins::CharArray>()) {
        if (c->rows != 1) return qv::fail(imshow_error("imshow: filename must be a character row vector"));
        return std::optional<std::string>(c->row_text(0));
    }
    return std::optional<std::string>();
}

// Scalars and logical arrays as double tensors; other values unchanged.
Value as_image_value(Value v) {
    // Turning single values into tensors lets them follow the same path as matrices.
    if (const auto* i = v.get_if<marvex_builtins::IntValue>()) return Value(tensor_from_scalar(static_cast<double>(i->to_i64())));
    if (const auto* d = v.get_if<double>()) return Value(tensor_from_scalar(*d));
    if (const auto* b = v.get_if<bool>()) return Value(tensor_from_scalar(*b ? 1.0 : 0.0));
    if (const auto* l = v.get_if<marvex_builtins::LogicalArray>()) return Value(Tensor::from_logical(*l));
    return v;
}

// Looks at the third dimension only, so an array with one page counts as grayscale here.
bool is_truecolor_shape(const marvex_builtins::Shape& s) { return s.size() > 2 && (s[2] == 3 || s[2] == 4); }

qv::Result<double, RuntimeError> show_grayscale_value(Value value, const DisplayRange& range) {
    auto input = surface_z_input(std::move(value), "imshow");
    if (!input) return qv::fail(imshow_error_from(std::move(input).error()));
    auto dims = surface_z_size(*input, "imshow");
    if (!dims) return qv::fail(imshow_error_from(std::move(dims).error()));
    const auto [m, n] = *dims;
    // These limits remain in force for device data without a range argument, since the type-based
    // defaults are looked up for host tensors only.
    DisplayLimits limits{0.0, 1.0};
    const auto* gpu = std::get_if<GpuTensorHandle>(&*input);
    if (range.limits) {
        limits = *range.limits;
    } else if (range.given) {
        if (gpu) {
            // The range is requested through the device handle, before the values are gathered
            // further down.
            auto r = gpu_data_range(*gpu, "imshow");
            if (!r) return qv::fail(imshow_error_from(std::move(r).error()));
            limits = widen_flat_range({r->first, r->second});
        } else {
            const Tensor& t = std::get<Tensor>(*input);
            limits = widen_flat_range(finite_value_range({t.data.data(), t.data.size()}));
        }
    } else if (!gpu) {
        limits = default_limits(std::get<Tensor>(*input).dtype);
    }
    Tensor host;
    if (gpu) {
        // The gray levels are computed on the host, so device data is gathered even when its
        // limits came from the device.
        auto gathered = plot_input_tensor(*gpu, "imshow");
        if (!gathered) return qv::fail(imshow_error_from(std::move(gathered).error()));
        host = std::move(*gathered);
    } else {
        host = std::get<Tensor>(std::move(*input));
    }
    // show_grayscale_image copies m values for each of n columns without checking the length, so
    // the size must match exactly before the call.
    if (host.data.size() != m * n)
        return qv::fail(imshow_error("imshow: image data must contain exactly " + std::to_string(m * n) + " values (" +
                                     std::to_string(m) + "x" + std::to_string(n) + ")"));
    return show_grayscale_image(host, m, n, limits);
}

// Reads the pixels of a decoded image as 8-bit RGBA: grey spreads to red, green and blue, 16-bit
// samples round to 8 bits, float samples clamp to 0..1, and a missing alpha is opaque.
class Rgba8Reader {
public:
    // Holds a reference to the image, so the image and its samples have to outlive each read. A
    // depth of 32 marks float samples and makes `sample` choose the float buffer.
    explicit Rgba8Reader(const marvex_image_codec::DecodedImage& img)
        : img_(img),
          channels_(marvex_image_codec::channel_count(img.layout)),
          alpha_(marvex_image_codec::has_alpha(img.layout)),
          depth_(marvex_image_codec::is_float(img.layout) ? 32 : marvex_image_codec::bit_depth(img.layout)) {}

    std::array<std::uint8_t, 4> operator()(std::size_t pixel) const {
        const std::size_t at = pixel * channels_;
        // Alpha is the last channel and is not counted as a colour. Gray with alpha has two
        // channels, so colour is 1 and alpha sits at offset 1; RGBA has four, so alpha sits at
        // offset 3.
        const unsigned colour = alpha_ ? channels_ - 1 : channels_;
        std::array<std::uint8_t, 4> px;
        px[0] = sample(at);
        px[1] = colour == 1 ? px[0] : sample(at + 1);
        px[2] = colour == 1 ? px[0] : sample(at + 2);
        px[3] = alpha_ ? sample(at + colour) : 255;
        return px;
    }

private:
    std::uint8_t sample(std::size_t at) const {
        if (depth_ == 8) return img_.samples8()[at];
        // Adding 32767 before the division rounds to the nearest value: 32768 gives 128 and 65535
        // gives 255. The largest intermediate, 16744192, fits in 32 bits.
        if (depth_ == 16) return static_cast<std::uint8_t>((std::uint32_t{img_.samples16()[at]} * 255u + 32767u) / 65535u);
        const float f = img_.samples32f()[at];
        // NaN is replaced first because clamp would let it through and it has no integer value to
        // round to. A sample of 0.5 becomes 127.5 and rounds to 128.
        return static_cast<std::uint8_t>(std::lround(std::clamp(std::isnan(f) ? 0.0f : f, 0.0f, 1.0f) * 255.0f));
    }

    const marvex_image_codec::DecodedImage& img_;
    unsigned channels_;
    bool alpha_;
    unsigned depth_;
};

qv::Result<double, RuntimeError> show_image_file(const std::string& name) {
    auto bytes = marvex_filesystem::read(marvex_filesystem::Path(name));
    if (!bytes)
        return qv::fail(imshow_error("imshow: unable to read image file '" + name + "' (" + bytes.error().message() + ")"));
    auto decoded = marvex_image_codec::decode_image(*bytes);
    if (!decoded)
        return qv::fail(imshow_error("imshow: unable to decode image file '" + name + "' (" + decoded.error().message + ")"));
    // The encoded bytes are no longer needed once decoded, so their memory is released before the
    // much larger colour grid is allocated.
    bytes->clear();
    bytes->shrink_to_fit();
    const std::uint64_t h = decoded->height, w = decoded->width;
    const Rgba8Reader read(*decoded);
    // Each channel byte b becomes b / 255, as the truecolour path reads a double image.
    float lut[256];
    // Only 256 channel values can occur, so the division is done once for each of them instead of
    // for each pixel.
    for (int b = 0; b < 256; ++b) lut[b] = static_cast<float>(static_cast<double>(b) / 255.0);
    std::vector<std::vector<Rgba>> colors(w);
    for (auto& column : colors) column.reserve(h);
    // Blocks of columns keep the row reads of the pixels within cache; each colour is written once.
    constexpr std::uint64_t kBlock = 64;
    for (std::uint64_t c0 = 0; c0 < w; c0 += kBlock) {
        const std::uint64_t c1 = std::min(w, c0 + kBlock);
        for (std::uint64_t r = 0; r < h; ++r) {
            for (std::uint64_t c = c0; c < c1; ++c) {
                // The decoded pixels are stored row by row while the grid is stored by column.
                // Rows are visited in ascending order within a block, so the push for row r lands
                // at colors[c][r].
                const auto px = read(r * w + c);
                colors[c].push_back({lut[px[0]], lut[px[1]], lut[px[2]], lut[px[3]]});
            }
        }
    }
    // Frees the samples before the surface is built; `read` still refers to the image and must not
    // be called after this.
    decoded->data.reset();
    // Height is the number of rows and width the number of columns, in that order.
    return show_color_grid(h, w, std::move(colors));
}

}  // namespace

// Maps each value linearly to a gray level, keeping the column-first layout of `z`. With limits
// (0, 255) the value 51 becomes 0.2; values below the limits turn black and those above turn
// white.
std::vector<std::vector<Rgba>> gray_color_grid(const std::vector<std::vector<double>>& z, DisplayLimits limits) {
    const double span = limits.second - limits.first;
    // A zero, negative or non-finite span cannot be divided by, so the whole image turns black in
    // that case.
    const bool usable = span > 0.0 && std::isfinite(span);
    std::vector<std::vector<Rgba>> out(z.size());
    for (std::size_t c = 0; c < z.size(); ++c) {
        out[c].resize(z[c].size());
        for (std::size_t r = 0; r < z[c].size(); ++r) {
            const double v = z[c][r];
            float g = 0.0f;
            // NaN and both infinities keep the initial 0 and are drawn black, positive infinity
            // included.
            if (usable && std::isfinite(v)) g = static_cast<float>(std::min(1.0, std::max(0.0, (v - limits.first) / span)));
            out[c][r] = {g, g, g, 1.0f};
        }
    }
    return out;
}

qv::Result<double, RuntimeError> show_grayscale_image(const Tensor& t, std::uint64_t m, std::uint64_t n,
                                                      DisplayLimits limits) {
    std::vector<std::vector<double>> z(n);
    const double* d = t.data.data();
    // The tensor is stored column by column, so each column is one contiguous run of m values. The
    // caller must supply at least m * n of them.
    for (std::uint64_t c = 0; c < n; ++c) z[c].assign(d + c * m, d + (c + 1) * m);
    // Has to come before the surface is created, because that call takes over `z`.
    std::vector<std::vector<Rgba>> colors = gray_color_grid(z, limits);
    SurfacePlot s = QV_TRY(image_display_surface(m, n, std::move(z)));
    // The vertices use the computed grid, while the colormap and the limits describe the same gray
    // scale to the surface. The limits are also passed on for the axes.
    s.with_colormap(ColorMap(marvex_plot::core::ColorMapKind::Gray))
        .with_color_grid(std::move(colors))
        .with_shading(kImageShading)
        .with_color_limits(limits);
    return place_image_surface(std::move(s), limits);
}

qv::Result<double, RuntimeError> show_truecolor_image(const Tensor& t) {
    const auto& shape = t.shape;
    // Checked first, since the next line reads three dimensions.
    if (shape.size() < 3) return qv::fail(imshow_error("imshow: truecolor image data must be MxNx3 or MxNx4"));
    const std::uint64_t m = shape[0], n = shape[1], k = shape[2];
    if (m == 0 || n == 0 || (k != 3 && k != 4))
        return qv::fail(imshow_error("imshow: truecolor image data must be MxNx3 or MxNx4"));
    // Protects the indexing below and also rejects arrays with further pages: a 2x2x3x2 array has
    // 24 values, not the 12 expected.
    if (t.data.size() != m * n * k) return qv::fail(imshow_error("imshow: truecolor image data length mismatch"));
    // One factor, chosen by the element type, is applied to each channel, alpha included.
    const float s = truecolor_scale(t.dtype);
    const std::uint64_t plane = m * n;
    const double* d = t.data.data();
    std::vector<std::vector<Rgba>> colors(n);
    for (auto& column : colors) column.resize(m);
    for (std::uint64_t c = 0; c < n; ++c) {
        for (std::uint64_t r = 0; r < m; ++r) {
            // Position within one colour plane; the planes follow each other. For a 2x3 image, row
            // 1 and column 2 (from zero) give i = 5, with green at 11 and blue at 17.
            const std::uint64_t i = r + c * m;
            colors[c][r] = {static_cast<float>(d[i]) * s, static_cast<float>(d[i + plane]) * s,
                            static_cast<float>(d[i + 2 * plane]) * s,
                            k == 4 ? static_cast<float>(d[i + 3 * plane]) * s : 1.0f};
        }
    }
    return show_color_grid(m, n, std::move(colors));
}

qv::Result<double, RuntimeError> imshow_body(BuiltinArgs args) {
    if (args.empty()) return qv::fail(imshow_error("imshow: expected image data or filename"));
    if (args.size() > 2) return qv::fail(imshow_error("imshow: too many input arguments"));
    DisplayRange range;
    // The range is parsed before the first argument is looked at, so a malformed range is reported
    // even when a file name is given.
    if (args.size() == 2) range = QV_TRY(parse_display_range(args[1]));
    const std::optional<std::string> file = QV_TRY(file_name_of(args[0]));
    if (file) {
        if (range.given) return qv::fail(imshow_error("imshow: display ranges are only supported for numeric image data"));
        return show_image_file(*file);
    }
    Value image = as_image_value(std::move(args[0]));
    // Points into `image`, so it is used only before `image` is moved. It stays null for a value
    // that is neither a host nor a device tensor, which then goes to the grayscale path.
    const marvex_builtins::Shape* shape = nullptr;
    if (const auto* t = image.get_if<Tensor>()) shape = &t->shape;
    if (const auto* g = image.get_if<GpuTensorHandle>()) shape = &g->shape;
    if (shape && is_truecolor_shape(*shape)) {
        if (range.given) return qv::fail(imshow_error("imshow: display ranges are only supported for grayscale image data"));
        // Device data is gathered first, because show_truecolor_image reads the channel planes on
        // the host.
        if (const auto* g = image.get_if<GpuTensorHandle>()) {
            auto gathered = plot_input_tensor(*g, "imshow");
            if (!gathered) return qv::fail(imshow_error_from(std::move(gathered).error()));
            return show_truecolor_image(*gathered);
        }
        return show_truecolor_image(image.as<Tensor>());
    }
    return show_grayscale_value(std::move(image), range);
}

}  // namespace marvex_runtime::builtins::plotting
