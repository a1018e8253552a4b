// Point-style arguments of the scatter builtins.
#include "marvex/marvex-runtime/builtins/plotting/core/point.hpp"

#include <algorithm>
#include <cmath>

#include "marvex/marvex-builtins/text.hpp"
#include "marvex/marvex-runtime/builtins/plotting/core/common.hpp"
#include "marvex/marvex-runtime/builtins/plotting/core/gpu_helpers.hpp"

namespace marvex_runtime::builtins::plotting {

namespace core::point {
namespace {

// Device arrays are counted from their shape, without fetching data. Anything that is not an array
// of numbers counts as 1.
std::uint64_t element_count(const Value& v) {
    if (auto* t = v.get_if<marvex_builtins::Tensor>()) return t->data.size();
    if (auto* g = v.get_if<marvex_builtins::GpuTensorHandle>()) return marvex_builtins::element_count(g->shape);
    return 1;
}

// Only whole words from the list count, after trimming and lowering. Other text, such as "r--", is
// left for the line style options.
bool is_colour_word(const Value& v) {
    static constexpr std::string_view kWords[] = {"b",    "c",     "g",     "k",     "m",     "r",
                                                  "w",    "y",     "red",   "blue",  "cyan",  "auto",
                                                  "green", "black", "white", "yellow", "magenta"};
    auto text = char_or_string_to_string(v);
    if (!text) return false;
    const std::string w = marvex_builtins::ascii_lower(marvex_builtins::trim_unicode_space(*text));
    return std::find(std::begin(kWords), std::end(kWords), w) != std::end(kWords);
}

// Sorts the size into default, one scalar or per-point values; per-point arrays are passed on
// unread, and their length is not checked here.
qv::Result<PointSizeArg, RuntimeError> read_size(Value v, std::string_view builtin) {
    if (value_is_empty(v)) return PointSizeArg{PointSizeArg::Default{}};
    const bool scalar_kind = v.get_if<marvex_builtins::IntValue>() || v.get_if<double>() || v.get_if<bool>();
    const bool one_element = element_count(v) == 1;
    // One-element arrays join the plain scalars; otherwise they would be taken as per-point data.
    if (scalar_kind || (one_element && v.get_if<marvex_builtins::Tensor>()) ||
        (one_element && v.get_if<marvex_builtins::GpuTensorHandle>())) {
        auto x = value_as_f64(v);
        if (!x) return qv::fail(plot_message_error(builtin, "marker sizes must be numeric"));
        const float s = static_cast<float>(*x);
        // Negative sizes and NaN both fail the comparison and become 0.
        return PointSizeArg{PointSizeArg::Scalar{s > 0 ? s : 0.0f}};
    }
    return PointSizeArg{PointSizeArg::PerPoint{std::move(v)}};
}

qv::Result<PointColorArg, RuntimeError> read_color(Value v, std::string_view builtin) {
    if (value_is_empty(v)) return PointColorArg{PointColorArg::Default{}};
    if (auto text = char_or_string_to_string(v)) {
        // "auto" has to be caught before the colour parser, because it means the default rather
        // than a colour.
        if (marvex_builtins::ascii_lower(marvex_builtins::trim_unicode_space(*text)) == "auto")
            return PointColorArg{PointColorArg::Default{}};
        return PointColorArg{PointColorArg::Fixed{QV_TRY(parse_color_spec(builtin, v))}};
    }
    if (auto* t = v.get_if<marvex_builtins::Tensor>()) {
        // Three or four columns mean RGB or RGBA, and the row count decides the rest: 1 by 3 is
        // one fixed colour with alpha 1, 5 by 3 is a colour per point, and 5 by 1 is a list of
        // values to map.
        if (t->data.size() != 1 && (t->cols == 3 || t->cols == 4)) {
            if (t->rows != 1) return PointColorArg{PointColorArg::RgbMatrix{std::move(v)}};
            const auto& d = t->data;
            return PointColorArg{PointColorArg::Fixed{
                {static_cast<float>(d[0]), static_cast<float>(d[1]), static_cast<float>(d[2]),
                 t->cols == 4 ? static_cast<float>(d[3]) : 1.0f}}};
        }
        return PointColorArg{PointColorArg::Values{std::move(v)}};
    }
    if (auto* g = v.get_if<marvex_builtins::GpuTensorHandle>()) {
        // Only the shape is looked at, so nothing is read back from the device. A single 1 by 3
        // row therefore stays a matrix here, unlike its host counterpart.
        const bool rgb = element_count(v) != 1 && !g->shape.empty() && (g->shape.back() == 3 || g->shape.back() == 4);
        if (rgb) return PointColorArg{PointColorArg::RgbMatrix{std::move(v)}};
    }
    return PointColorArg{PointColorArg::Values{std::move(v)}};
}

}  // namespace
}  // namespace core::point

// A string of blanks is empty, but a char array of blanks is not, since only its length counts. A
// device array is empty with no dimensions or with one of them zero. Other values are never empty.
bool value_is_empty(const Value& value) {
    if (auto* s = value.get_if<std::string>()) return marvex_builtins::trim_unicode_space(*s).empty();
    if (auto* c = value.get_if<marvex_builtins::CharArray>()) return c->data.empty();
    if (auto* t = value.get_if<marvex_builtins::Tensor>()) return t->data.empty();
    if (auto* g = value.get_if<marvex_builtins::GpuTensorHandle>())
        return g->shape.empty() || std::find(g->shape.begin(), g->shape.end(), 0u) != g->shape.end();
    return false;
}

bool is_filled_keyword(const Value& value) {
    auto text = char_or_string_to_string(value);
    return text && marvex_builtins::ascii_lower(marvex_builtins::trim_unicode_space(*text)) == "filled";
}

// A one-element device array in the size position is read like a host number, so it fails as not
// numeric: the size reader needs a host number and the scatter builtins gather first if they must.
qv::Result<PointStyleArgs, RuntimeError> parse_point_style_args(std::deque<Value> args, const StyleParseContext& ctx) {
    // Arguments are read by position: size, colour, then "filled". Each step pops what it used, so
    // the next one can look at the front again.
    PointStyleArgs out;
    // The first numeric argument is always the size, even if it looks like a colour: a lone [1 0
    // 0] is read as three sizes.
    if (!args.empty() && is_numeric_value(args.front())) {
        out.size = QV_TRY(core::point::read_size(std::move(args.front()), ctx.builtin));
        args.pop_front();
    }
    if (!args.empty() && !is_filled_keyword(args.front()) &&
        (is_numeric_value(args.front()) || core::point::is_colour_word(args.front()))) {
        out.color = QV_TRY(core::point::read_color(std::move(args.front()), ctx.builtin));
        args.pop_front();
    }
    // Repeats are accepted, but the loop stops at the first other argument; a later "filled" goes
    // to the line style parser with the rest.
    while (!args.empty() && is_filled_keyword(args.front())) {
        out.filled = true;
        args.pop_front();
    }
    const std::vector<Value> rest(std::make_move_iterator(args.begin()), std::make_move_iterator(args.end()));
    out.line_style = QV_TRY(parse_line_style_options(rest, ctx));
    return out;
}

qv::Result<std::vector<float>, RuntimeError> marker_sizes_from_value(const Value& value, std::uint64_t n,
                                                                     std::string_view builtin) {
    const marvex_builtins::Tensor t = QV_TRY(tensor_from_value_blocking(value, builtin));
    if (t.data.empty()) return qv::fail(plot_message_error(builtin, "marker size array cannot be empty"));
    // A single size serves all n points. With n equal to 1 it takes the ordinary loop, which gives
    // the same result.
    const bool repeat = t.data.size() == 1 && n > 1;
    // With n at 0 the length is not compared, and the result then has as many entries as the data.
    if (!repeat && n != 0 && t.data.size() != n)
        return qv::fail(plot_message_error(
            builtin, "marker size array must have " + std::to_string(n) + " elements or be scalar"));
    auto pixels = [](double s) {
        // NaN needs its own test because std::max would return it unchanged here. The result
        // matches scatter_size: 36 gives about 8, and 0 ends at the minimum of 1.
        const double area = std::isnan(s) ? 0.1 : std::max(s, 0.1);
        return std::max(static_cast<float>(std::sqrt(area)) * 1.3333334f, 1.0f);
    };
    if (repeat) return std::vector<float>(n, pixels(t.data[0]));
    std::vector<float> out(t.data.size());
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = pixels(t.data[i]);
    return out;
}

}  // namespace marvex_runtime::builtins::plotting
