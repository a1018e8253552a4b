/*
 * Turns the loose argument list of a contour call into one ContourArgs holding Z, two axes, the
 * level choice, colour and line width. parse_contour_args picks the call form from the number and
 * kind of arguments and hands over to a Z-only or an X, Y, Z parser. Both end in
 * finish_contour_args, which reads the positional level argument before the name-value options, so
 * an option can override it. For the builders, contour_host_z then yields Z as a host tensor and
 * contour_grid_of a strided view of it. That view borrows the tensor's memory, so the tensor must
 * outlive the grid.
 */
#include "marvex/marvex-runtime/builtins/plotting/ops/common/contour_args.hpp"

#include <cctype>
#include <cmath>
#include <optional>
#include <string>

#include "marvex/marvex-runtime/builtins/plotting/core/common.hpp"
#include "marvex/marvex-runtime/builtins/plotting/core/style.hpp"
#include "marvex/marvex-runtime/builtins/plotting/core/style_parse.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/common/image_inputs.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/common/surface_inputs.hpp"

namespace marvex_runtime::builtins::plotting {

namespace {

using core::style::trimmed_lower;

RuntimeError args_error(std::string_view builtin, std::string_view text) { return plot_message_error(builtin, text); }

// The kinds that parse_contour_args accepts as a level argument standing between Z and a text.
bool is_numeric_arg(const Value& v) {
    return v.is<marvex_builtins::IntValue>() || v.is<double>() || v.is<bool>() || v.is<Tensor>();
}

// A text whose trimmed form is not empty.
std::optional<std::string> non_empty_text(const Value& v) {
    auto text = char_or_string_to_string(v);
    // Emptiness is judged on the trimmed form, but the text is returned as it came, so callers
    // trim it themselves.
    if (!text || trimmed_lower(*text).empty()) return std::nullopt;
    return text;
}

// Axis for calls that give no X or Y: one-based indices, so n = 3 yields 1, 2, 3.
std::vector<double> default_contour_axis(std::uint64_t n) {
    std::vector<double> out(n);
    for (std::uint64_t i = 0; i < n; ++i) out[i] = static_cast<double>(i + 1);
    return out;
}

// Reads a scalar as a number of levels, rounded to the nearest integer: 9.5 becomes 10. The lower
// limit is tested before rounding, so 0.6 is refused although it would round to 1.
qv::Result<ContourLevelSpec, RuntimeError> contour_level_count(double s, std::string_view builtin) {
    if (!std::isfinite(s)) return qv::fail(args_error(builtin, "level count must be finite"));
    if (s < 1.0) return qv::fail(args_error(builtin, "level count must be positive"));
    const double r = std::round(s);
    // The literal converts to 2^64 as a double, and casting a value that large to a 64-bit integer
    // is undefined, hence the saturation. The saturated count still fails later, in
    // resolve_contour_levels, which caps the number of levels.
    const std::uint64_t n = r >= 18446744073709551615.0 ? UINT64_MAX : static_cast<std::uint64_t>(r);
    return ContourLevelSpec{ContourLevelSpec::Count{n}};
}

// A level vector has three readings: one element is a count, several equal elements are a single
// level at that value, and anything else is a list of heights. So [5] asks for five levels, while
// [5 5] asks for one level at height 5.
qv::Result<ContourLevelSpec, RuntimeError> contour_levels_from_tensor(const Tensor& t, std::string_view builtin) {
    const double* v = t.data.data();
    const std::size_t n = t.data.size();
    if (n == 0) return qv::fail(args_error(builtin, "level vector must be non-empty"));
    if (n == 1) return contour_level_count(v[0], builtin);
    bool same = true;
    // A NaN is unequal to itself, so a vector containing one is not taken for a repeated value.
    for (std::size_t k = 1; k < n && same; ++k) same = v[k] == v[0];
    if (same) return ContourLevelSpec{ContourLevelSpec::Values{{v[0]}}};
    // Pairs with a NaN are passed over here; resolve_contour_levels later refuses NaN and infinite
    // levels with its own message. A repeated value inside a longer list, as in [1 2 2], fails
    // because 2 > 2 is false.
    for (std::size_t k = 1; k < n; ++k)
        if (!std::isnan(v[k]) && !std::isnan(v[k - 1]) && !(v[k] > v[k - 1]))
            return qv::fail(args_error(builtin, "level values must be strictly increasing"));
    return ContourLevelSpec{ContourLevelSpec::Values{std::vector<double>(v, v + n)}};
}

// The colour letters of a line specification; style and marker characters are skipped.
qv::Status<RuntimeError> apply_contour_line_spec(ContourArgs& args, const std::string& text) {
    std::string_view s = text;
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    // With several colour letters the last one wins, and with none, as in "--", args.color keeps
    // its earlier value.
    for (std::size_t k = 0; k < s.size(); ++k) {
        const char c = s[k];
        if (c == '-') {
            // Takes "--" and "-." as one style token, so the second character is consumed together
            // with the first.
            if (k + 1 < s.size() && (s[k + 1] == '-' || s[k + 1] == '.')) ++k;
            continue;
        }
        if (std::string_view(":.*+<>^dhopsvx").find(c) != std::string_view::npos) continue;
        const auto color = color_from_letter(static_cast<unsigned char>(c));
        if (!color)
            return qv::fail(args_error(args.builtin, "unrecognised line specification `" + std::string(s) + "`"));
        // Letter case is kept up to this point: the text was trimmed, not lowered, before
        // color_from_letter saw it.
        args.color = ContourColorSpec{ContourColorSpec::Fixed{*color}};
    }
    return {};
}

// Shared by LevelStep and LineWidth; the name only goes into the error text.
qv::Result<float, RuntimeError> positive_scalar_option(std::string_view builtin, const Value& value,
                                                       std::string_view name) {
    const auto s = value_to_bin_spec(value);
    if (!s) return qv::fail(args_error(builtin, std::string(name) + " must be numeric"));
    // The negated comparison also catches NaN, which an ordinary "<= 0" test would let through.
    if (!(*s > 0.0) || !std::isfinite(*s))
        return qv::fail(args_error(builtin, std::string(name) + " must be a positive, finite number"));
    return static_cast<float>(*s);
}

// Common tail of both parsers. The positional level argument has to be stored first:
// apply_contour_options looks at args.levels to decide whether LevelListMode 'manual' has levels
// to work with. A null v leaves the levels automatic unless an option sets them.
qv::Result<ContourArgs, RuntimeError> finish_contour_args(ContourArgs args, const Value* v,
                                                          std::span<const Value> options) {
    if (v) args.levels = QV_TRY(parse_contour_level_arg(*v, args.builtin));
    QV_CHECK(apply_contour_options(args, options));
    return args;
}

// Z-only form. The size can be asked for only after surface_z_input has produced args.z, and the
// axes are then sized from it.
qv::Result<ContourArgs, RuntimeError> parse_contour_z_only(std::string_view builtin, Value z, const Value* v,
                                                           std::span<const Value> options) {
    ContourArgs args;
    args.builtin = std::string(builtin);
    args.z = QV_TRY(surface_z_input(std::move(z), builtin));
    const auto [rows, cols] = QV_TRY(surface_z_size(args.z, builtin));
    if (rows < 2 || cols < 2) return qv::fail(args_error(builtin, "Z must be at least 2x2"));
    // x runs along Z's rows and y along its columns, the layout of transposed == false. A 3x4 Z
    // therefore gets x = 1..3 and y = 1..4.
    args.x = default_contour_axis(rows);
    args.y = default_contour_axis(cols);
    return finish_contour_args(std::move(args), v, options);
}

// True for a plain matrix of exactly Z's size; the element count is compared as well as the row
// and column fields.
bool has_grid_shape(const Tensor& t, std::uint64_t rows, std::uint64_t cols) {
    return t.shape.size() <= 2 && t.rows == rows && t.cols == cols && t.data.size() == rows * cols;
}

// X, Y, Z form. X and Y are read either as two coordinate matrices shaped like Z or as plain
// vectors, and that choice decides which way round Z must lie. With 3 x values and 4 y values,
// vectors need a 3x4 Z, while matrices need a 4x3 one.
qv::Result<ContourArgs, RuntimeError> parse_contour_xyz(std::string_view builtin, const Value& x, const Value& y,
                                                        Value z, const Value* v, std::span<const Value> options) {
    Tensor tx = QV_TRY(tensor_from_value_blocking(x, builtin));
    Tensor ty = QV_TRY(tensor_from_value_blocking(y, builtin));
    ContourArgs args;
    args.builtin = std::string(builtin);
    args.z = QV_TRY(surface_z_input(std::move(z), builtin));
    const auto [rows, cols] = QV_TRY(surface_z_size(args.z, builtin));
    if (has_grid_shape(tx, rows, cols) && has_grid_shape(ty, rows, cols)) {
        // Meshgrid matrices: X runs along Z's columns and Y along its rows.
        auto [xs, ys] = QV_TRY(meshgrid_axis_vectors(tx, ty, rows, cols, builtin));
        args.x = std::move(xs);
        args.y = std::move(ys);
        args.transposed = true;
    } else {
        // Whatever its shape, the tensor is flattened in storage order; the size check below then
        // rejects lengths that do not fit Z.
        args.x = std::move(tx.data).take();
        args.y = std::move(ty.data).take();
    }
    if (args.x.size() < 2 || args.y.size() < 2)
        return qv::fail(args_error(builtin, "axis vectors must contain at least two elements"));
    // The expected size swaps with the orientation, so this has to come after args.transposed is
    // settled.
    const std::uint64_t want_rows = args.transposed ? args.y.size() : args.x.size();
    const std::uint64_t want_cols = args.transposed ? args.x.size() : args.y.size();
    if (rows != want_rows || cols != want_cols)
        return qv::fail(args_error(builtin, "Z must be " + std::to_string(want_rows) + "x" +
                                                std::to_string(want_cols) + " to match axis vectors"));
    return finish_contour_args(std::move(args), v, options);
}

}  // namespace

// Tells an option name from a line specification or other text. A name handled in the loop of
// apply_contour_options must be listed here too, or parse_contour_args will not recognise it
// directly after Z.
bool is_contour_option_name(std::string_view text) {
    const std::string t = trimmed_lower(text);
    return t == "color" || t == "levels" || t == "levellist" || t == "levelstep" || t == "linecolor" ||
           t == "linewidth" || t == "levellistmode";
}

// A tensor is tested first so that vectors get the count, repeated-value or list reading. Other
// scalars are counts, and what remains is converted to a tensor, with the conversion error passed
// on under the builtin's name.
qv::Result<ContourLevelSpec, RuntimeError> parse_contour_level_arg(const Value& value, std::string_view builtin) {
    if (const auto* t = value.get_if<Tensor>()) return contour_levels_from_tensor(*t, builtin);
    if (const auto s = value_to_bin_spec(value)) return contour_level_count(*s, builtin);
    auto t = Tensor::try_from_value(value);
    if (!t) return qv::fail(args_error(builtin, t.error()));
    return contour_levels_from_tensor(*t, builtin);
}

qv::Result<ContourColorSpec, RuntimeError> parse_contour_color_value(const Value& value, std::string_view builtin) {
    if (const auto text = char_or_string_to_string(value)) {
        const std::string t = trimmed_lower(*text);
        // These keywords are settled before parse_color_spec, because they choose a colouring mode
        // and not one colour.
        if (t == "auto" || t == "flat") return ContourColorSpec{ContourColorSpec::Auto{}};
        if (t == "none") return ContourColorSpec{ContourColorSpec::None{}};
    }
    const Rgba c = QV_TRY(parse_color_spec(builtin, value));
    return ContourColorSpec{ContourColorSpec::Fixed{c}};
}

// Applies an optional leading line specification and then the name-value pairs, left to right, so
// a later option overrides an earlier one.
qv::Status<RuntimeError> apply_contour_options(ContourArgs& args, std::span<const Value> options) {
    const std::string_view builtin = args.builtin;
    if (!options.empty()) {
        // A first text counts as a line specification only if it is neither a contour option nor a
        // general style option name. A style name therefore stays in the list and is judged by the
        // loop, not picked apart letter by letter.
        if (const auto text = non_empty_text(options[0]);
            text && !is_contour_option_name(*text) && !is_style_option_name(trimmed_lower(*text))) {
            QV_CHECK(apply_contour_line_spec(args, *text));
            options = options.subspan(1);
        }
    }
    // Counted after the line specification is removed: 'r', 'LineWidth', 2 has three entries, of
    // which two remain.
    if (options.size() % 2 != 0) return qv::fail(args_error(builtin, "name-value arguments must come in pairs"));
    // Starts true when a positional level argument was parsed, so that argument also satisfies
    // 'manual'.
    bool levels_given = !args.levels.is_auto();
    bool manual = false;
    for (std::size_t k = 0; k < options.size(); k += 2) {
        const auto name_text = char_or_string_to_string(options[k]);
        if (!name_text) return qv::fail(args_error(builtin, "option names must be char arrays or strings"));
        const std::string name = trimmed_lower(*name_text);
        const Value& value = options[k + 1];
        if (name == "color" || name == "linecolor") {
            args.color = QV_TRY(parse_contour_color_value(value, builtin));
        } else if (name == "levels" || name == "levellist") {
            args.levels = QV_TRY(parse_contour_level_arg(value, builtin));
            levels_given = true;
        } else if (name == "levelstep") {
            args.levels = ContourLevelSpec{ContourLevelSpec::Step{QV_TRY(positive_scalar_option(builtin, value, "LevelStep"))}};
            levels_given = true;
        } else if (name == "linewidth") {
            args.line_width = QV_TRY(positive_scalar_option(builtin, value, "LineWidth"));
        } else if (name == "levellistmode") {
            const auto mode = char_or_string_to_string(value);
            if (!mode) return qv::fail(args_error(builtin, "LevelListMode must be the string 'auto' or 'manual'"));
            const std::string m = trimmed_lower(*mode);
            if (m == "auto") {
                // 'auto' discards levels given earlier in the call, positional ones included; a
                // LevelList placed after it takes effect again.
                args.levels = ContourLevelSpec{};
                levels_given = false;
                manual = false;
            } else if (m == "manual") {
                manual = true;
            } else {
                return qv::fail(args_error(builtin, "unsupported LevelListMode `" + m + "` (expected 'auto' or 'manual')"));
            }
        } else {
            return qv::fail(args_error(builtin, "unsupported option `" + name + "`"));
        }
    }
    // Checked after the loop, so 'manual' may stand before the LevelList or LevelStep it depends
    // on.
    if (manual && !levels_given)
        return qv::fail(args_error(builtin, "LevelListMode 'manual' requires LevelList or LevelStep in the same call"));
    return {};
}

// The tests run from most to least specific: Z alone, Z with options, Z with levels and text, then
// the purely positional forms. rest is owned here, so the span and the pointers into it stay valid
// until the chosen parser returns.
qv::Result<ContourArgs, RuntimeError> parse_contour_args(std::string_view builtin, Value first,
                                                         std::vector<Value> rest) {
    const std::size_t b = rest.size();
    const std::span<const Value> r(rest);
    if (b == 0) return parse_contour_z_only(builtin, std::move(first), nullptr, {});
    if (const auto text = char_or_string_to_string(rest[0]); text && is_contour_option_name(*text))
        return parse_contour_z_only(builtin, std::move(first), nullptr, r);
    // Z, V, text, ... form. The trial parse serves only as a test and finish_contour_args parses
    // the value again; if it fails, the arguments fall through to the positional forms.
    if (is_numeric_arg(rest[0]) && b >= 2 && non_empty_text(rest[1]) && parse_contour_level_arg(rest[0], builtin))
        return parse_contour_z_only(builtin, std::move(first), &rest[0], r.subspan(1));
    switch (b) {
        case 1: return parse_contour_z_only(builtin, std::move(first), &rest[0], {});
        case 2: return parse_contour_xyz(builtin, first, rest[0], std::move(rest[1]), nullptr, {});
        case 3: return parse_contour_xyz(builtin, first, rest[0], std::move(rest[1]), &rest[2], {});
        // With four or more arguments after the first, the third is read as the levels and options
        // start at the fourth.
        default: return parse_contour_xyz(builtin, first, rest[0], std::move(rest[1]), &rest[2], r.subspan(3));
    }
}

// Returns a host tensor by value in both cases, so the result does not depend on args staying
// alive.
qv::Result<Tensor, RuntimeError> contour_host_z(const ContourArgs& args) {
    if (const auto* t = std::get_if<Tensor>(&args.z)) return *t;
    return plot_input_tensor(std::get<GpuTensorHandle>(args.z), args.builtin);
}

// Builds the strided view in which element (i, j), x index first, is data[i * x_stride + j *
// y_stride]. The value count is checked first, because the grid itself carries no length.
qv::Result<ContourGrid, RuntimeError> contour_grid_of(const ContourArgs& args, const Tensor& z) {
    const std::uint64_t nx = args.x.size(), ny = args.y.size();
    const std::uint64_t rows = args.transposed ? ny : nx, cols = args.transposed ? nx : ny;
    QV_CHECK(check_grid_value_count(z.data.size(), rows, cols, args.builtin));
    ContourGrid g{z.data.data(), nx, ny, 1, rows};
    if (args.transposed) {
        // Z is stored by columns, so here a step in x jumps a whole column. With nx = 3 and ny =
        // 2, element (2, 1) is at 2 * 2 + 1 = 5.
        g.x_stride = rows;
        g.y_stride = 1;
    }
    return g;
}

}  // namespace marvex_runtime::builtins::plotting
