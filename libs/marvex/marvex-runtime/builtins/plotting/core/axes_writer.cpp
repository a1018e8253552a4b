// set on axes and figure handles: one pair each, through the per-axes update routines.
#include <cmath>

#include "marvex/marvex-builtins/text.hpp"
#include "marvex/marvex-runtime/builtins/plotting/core/axes_update.hpp"
#include "marvex/marvex-runtime/builtins/plotting/core/common.hpp"
#include "marvex/marvex-runtime/builtins/plotting/core/gpu_helpers.hpp"
#include "marvex/marvex-runtime/builtins/plotting/core/handle_properties.hpp"
#include "marvex/marvex-runtime/builtins/plotting/core/properties.hpp"

namespace marvex_runtime::builtins::plotting {

namespace core::axes_writer {
namespace {

namespace mp = marvex_plot::plots;

RuntimeError message(std::string_view builtin, std::string_view text) { return plot_message_error(builtin, text); }

// Turns a plot state failure into the runtime error of the calling builtin, so that each property
// branch can return the update's outcome directly.
qv::Status<RuntimeError> done(const AxesUpdate& r, std::string_view builtin) {
    if (!r) return qv::fail(plot_state_error(builtin, r.error()));
    return {};
}

// The same for updates that give back a handle; the handle is dropped because setting a property
// reports success or failure only.
template <class T>
qv::Status<RuntimeError> done_value(const qv::Result<T, PlotStateError>& r, std::string_view builtin) {
    if (!r) return qv::fail(plot_state_error(builtin, r.error()));
    return {};
}

// A text handle number: (figure, axes, kind) when finite, positive, with kind 1..6 and figure bits.
struct TextHandleBits {
    // Layout of the number: kind in the low 4 bits, axes in the next 20, figure from bit 24 up.
    FigureHandle figure;
    std::uint64_t axes;
    std::uint8_t kind;
};

// Splits a text handle into its parts and refuses numbers that cannot be one. For example
// 11811160083 is 704 * 2^24 + 1 * 16 + 3, which gives figure 704, axes 1, kind 3 (the y-label).
// Whether that figure or axes exists is left to the caller.
qv::Result<TextHandleBits, RuntimeError> text_handle_bits(const Value& value, std::string_view builtin) {
    const double x = QV_TRY(handle_value_to_f64(value, builtin));
    const RuntimeError bad = plot_state_error(builtin, PlotStateError{PlotStateError::InvalidPlotObjectHandle{}});
    // Must come before the cast below, since converting NaN, an infinity or a negative number of
    // this size to an unsigned integer is undefined.
    if (!std::isfinite(x) || !(x > 0)) return qv::fail(bad);
    const double r = std::round(x);
    // 2^64 and above does not fit either, so it saturates to all ones; its kind bits are then 15
    // and the next check refuses it.
    const auto m = r >= 18446744073709551616.0 ? ~0ull : static_cast<std::uint64_t>(r);
    const auto kind = static_cast<std::uint8_t>(m & 15);
    const std::uint64_t fig = m >> 24;
    // The figure bits tell a text handle from a small plain number: 1 has a valid kind but figure
    // 0, so it fails here.
    if (kind < 1 || kind > 6 || fig == 0) return qv::fail(bad);
    // Up to 40 bits remain above bit 24, and the low 32 become the figure number. These can be
    // zero although fig is not, as with fig = 2^32, and figure 1 is then used.
    auto f = static_cast<FigureHandle>(fig & 0xFFFFFFFFu);
    if (f == 0) f = 1;
    return TextHandleBits{f, (m >> 4) & 0xFFFFF, kind};
}

// Indexed by text kind for error messages. Kinds start at 1, so entry 0 only fills the gap.
constexpr std::string_view kTextNames[] = {"", "Title", "XLabel", "YLabel", "ZLabel"};

// The value is read before the update runs, so a value that is no flag leaves the axes untouched.
// The name in what serves the error message only.
qv::Status<RuntimeError> set_flag(std::string_view builtin, const Value& value, std::string_view what,
                                  AxesUpdate (*update)(FigureHandle, std::uint64_t, bool), FigureHandle f,
                                  std::uint64_t axes) {
    auto flag = value_to_flag(value);
    if (!flag) return qv::fail(message(builtin, std::string(what) + " must be logical"));
    return done(update(f, axes, *flag), builtin);
}

// Gives the legend update the signature that set_flag expects. It passes neither labels nor a
// style, and drops the returned legend handle.
AxesUpdate legend_visibility(FigureHandle f, std::uint64_t axes, bool on) {
    auto r = update_axes_legend(f, axes, on, std::nullopt, std::nullopt);
    if (!r) return qv::fail(r.error());
    return {};
}

}  // namespace
}  // namespace core::axes_writer

// A successful but empty result means unset limits, which is different from a failure. " Auto "
// and "tight" give the empty result and [0 5] gives the limits 0 and 5; other text goes on to the
// vector reader, which takes numeric arrays only.
qv::Result<std::optional<Limits>, RuntimeError> parse_limits_option(const Value& value, std::string_view builtin) {
    if (auto t = char_or_string_to_string(value)) {
        const std::string w = marvex_builtins::ascii_lower(marvex_builtins::trim_unicode_space(*t));
        if (w == "auto" || w == "tight") return std::optional<Limits>();
    }
    return std::optional<Limits>(QV_TRY(parse_limits_vector(value, builtin)));
}

// Takes either plain text or the handle of another text object, whose text and style are both
// copied. Text is tried first, so a string is never read as a handle number.
qv::Status<RuntimeError> set_axes_text_property(FigureHandle f, std::uint64_t axes, std::uint8_t kind,
                                                const Value& value, std::string_view builtin) {
    using namespace core::axes_writer;
    if (auto t = char_or_string_to_string(value))
        return done_value(update_axes_text(f, axes, kind, std::move(*t), std::nullopt), builtin);
    const TextHandleBits src = QV_TRY(text_handle_bits(value, builtin));
    // A handle may only feed the same kind of text, so an x-label handle is refused for a title.
    // The index falls back to 1 for kinds above 4 to stay inside the name table.
    if (src.kind != kind)
        return qv::fail(message(builtin, "expected a matching text handle for `" + std::string(kTextNames[kind <= 4 ? kind : 1]) + "`"));
    // The snapshot is a copy, so no lock is held when update_axes_text takes its own. Source and
    // target may therefore be the same figure.
    auto snap = axes_metadata_snapshot(src.figure, src.axes);
    if (!snap) return qv::fail(plot_state_error(builtin, snap.error()));
    // Ordered by kind, starting at 1: kind 2 gives index 1, the x-label. The mask keeps the index
    // within the four entries.
    static constexpr std::optional<std::string> mp::AxesMetadata::* kTexts[] = {
        &mp::AxesMetadata::title, &mp::AxesMetadata::x_label, &mp::AxesMetadata::y_label, &mp::AxesMetadata::z_label};
    return done_value(update_axes_text(f, axes, kind, (*snap).*kTexts[(kind - 1) & 3], axes_text_style(*snap, kind)),
                      builtin);
}

// Keys are compared exactly, so they must arrive in lower case without spaces. Each branch parses
// its value first and then makes one update, so a bad value changes no property.
qv::Status<RuntimeError> set_axes_property(FigureHandle f, std::uint64_t axes, std::string_view key,
                                           const Value& value, std::string_view builtin) {
    using namespace core::axes_writer;
    if (key == "box") return set_flag(builtin, value, "Box", update_axes_box, f, axes);
    if (key == "colorbar") return set_flag(builtin, value, "Colorbar", update_axes_colorbar, f, axes);
    if (key == "axisequal") return set_flag(builtin, value, "AxisEqual", update_axes_equal, f, axes);
    if (key == "grid") return set_flag(builtin, value, "Grid", update_axes_grid, f, axes);
    if (key == "legendvisible") return set_flag(builtin, value, "LegendVisible", legend_visibility, f, axes);
    if (key == "view") {
        auto t = marvex_builtins::Tensor::try_from_value(value);
        if (!t) return qv::fail(message(builtin, t.error()));
        // Only the element count matters, so a row and a column both work. The size test comes
        // first because it guards the two reads after it.
        if (t->data.size() != 2 || !std::isfinite(t->data[0]) || !std::isfinite(t->data[1]))
            return qv::fail(message(builtin, "View must be a 2-element finite numeric vector"));
        return done(update_axes_view(f, axes, static_cast<float>(t->data[0]), static_cast<float>(t->data[1])), builtin);
    }
    if (key == "xlim" || key == "ylim") {
        const auto limits = QV_TRY(parse_limits_option(value, builtin));
        // update_axes_limits writes both axes at once, so the one not named is read here and
        // passed back. Setting xlim to [0 5] while y is [1 2] sends both pairs; sending nothing
        // for y would unset it.
        auto snap = axes_metadata_snapshot(f, axes);
        if (!snap) return qv::fail(plot_state_error(builtin, snap.error()));
        return done(key == "xlim" ? update_axes_limits(f, axes, limits, snap->y_limits)
                                  : update_axes_limits(f, axes, snap->x_limits, limits),
                    builtin);
    }
    if (key == "zlim") return done(update_axes_z_limits(f, axes, QV_TRY(parse_limits_option(value, builtin))), builtin);
    if (key == "clim")
        return done(update_axes_color_limits(f, axes, QV_TRY(parse_limits_option(value, builtin))), builtin);
    if (key == "title") return set_axes_text_property(f, axes, 1, value, builtin);
    if (key == "xlabel") return set_axes_text_property(f, axes, 2, value, builtin);
    if (key == "ylabel") return set_axes_text_property(f, axes, 3, value, builtin);
    if (key == "zlabel") return set_axes_text_property(f, axes, 4, value, builtin);
    if (key == "xscale" || key == "yscale") {
        const bool x = key == "xscale";
        auto t = char_or_string_to_string(value);
        if (!t) return qv::fail(message(builtin, x ? "XScale must be a string" : "YScale must be a string"));
        // Only the word log turns the flag on, in any case and with spaces around it; other text,
        // such as "linear", turns it off.
        const bool log = marvex_builtins::ascii_lower(marvex_builtins::trim_unicode_space(*t)) == "log";
        // set_axes_log_scale overwrites both flags, so the other axis's flag is read and handed
        // back.
        auto snap = axes_metadata_snapshot(f, axes);
        if (!snap) return qv::fail(plot_state_error(builtin, snap.error()));
        return done(x ? set_axes_log_scale(f, axes, log, snap->y_log) : set_axes_log_scale(f, axes, snap->x_log, log),
                    builtin);
    }
    if (key == "colormap") {
        auto t = char_or_string_to_string(value);
        if (!t) return qv::fail(message(builtin, "Colormap must be a string"));
        const auto map = QV_TRY(parse_colormap_name(*t, builtin));
        return done(update_axes_colormap(f, axes, map), builtin);
    }
    return qv::fail(message(builtin, "unsupported axes property `" + std::string(key) + "`"));
}

qv::Status<RuntimeError> set_figure_property(FigureHandle f, std::string_view key, const Value& value,
                                             std::string_view builtin) {
    using namespace core::axes_writer;
    if (key == "sgtitle") {
        // Accepts more than the axes texts do: a string array or a cell of texts becomes one title
        // with several lines. Passing no style leaves the present one in place.
        if (auto t = text_from_value(value)) {
            set_figure_title(f, std::move(*t), std::nullopt);
            return {};
        }
        const TextHandleBits src = QV_TRY(text_handle_bits(value, builtin));
        if (src.kind != 6) return qv::fail(message(builtin, "expected a matching text handle for `SGTitle`"));
        std::optional<std::string> title;
        marvex_plot::plots::TextStyle style;
        {
            // The block holds the registry only while copying, because set_figure_title locks it
            // again. Using find means that a handle to an absent source figure is an error and
            // does not create that figure.
            auto reg = plot_registry();
            auto it = reg->figures.find(src.figure);
            if (it == reg->figures.end()) return qv::fail(message(builtin, "invalid figure handle"));
            title = it->second.figure.sg_title;
            style = it->second.figure.sg_title_style;
        }
        set_figure_title(f, std::move(title), std::move(style));
        return {};
    }
    if (key == "currentaxes") {
        const GraphicsHandle h = QV_TRY(decode_graphics_handle(value, builtin));
        auto* a = std::get_if<GraphicsHandle::Axes>(&h.handle);
        if (!a) return qv::fail(message(builtin, "CurrentAxes must be an axes handle"));
        // The axes handle carries its own figure number. Without this check its index would be
        // applied to f, selecting an axes the caller did not name.
        if (a->figure != f) return qv::fail(message(builtin, "CurrentAxes must belong to the target figure"));
        auto r = select_subplot_axes(f, a->axes);
        if (!r) return qv::fail(plot_state_error(builtin, r.error()));
        return {};
    }
    return qv::fail(message(builtin, "unsupported figure property `" + std::string(key) + "`"));
}

}  // namespace marvex_runtime::builtins::plotting
