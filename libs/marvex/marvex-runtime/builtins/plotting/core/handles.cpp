// Graphics handle numbers, their decoding, and the selection of axes named by a handle.
#include <cmath>
#include <limits>

#include "marvex/marvex-runtime/builtins/plotting/core/state.hpp"

namespace marvex_runtime::builtins::plotting {

namespace core::handles {
namespace {

// Packs figures, axes and texts into plain numbers, decodes such numbers again, and applies axes
// handles given as a leading argument. Decoding tries the registered plot objects first, then the
// text and legend layout, then the axes layout, and last a bare figure number, because one number
// can fit several of these. split_axes_handle_argument and take_target_axes_index remove a leading
// axes handle from the arguments. A target from the split takes effect only when
// resolve_axes_target passes it to select_subplot_axes, which changes the current figure and axes
// in the registry.
constexpr std::uint64_t kAxesShift = 20;
// Four bits more than the axes shift: a text number holds 20 bits of axes index above 4 bits of
// kind.
constexpr std::uint64_t kTextShift = 24;
constexpr std::uint64_t kAxesMask = (1ull << kAxesShift) - 1;

RuntimeError handle_error(std::string_view builtin, std::string_view text) {
    return marvex_builtins::build_runtime_error(std::string(builtin) + ": " + std::string(text), builtin);
}

// The low 32 bits of a figure number, where 0 also means figure 1.
FigureHandle figure_bits(std::uint64_t n) {
    // Larger numbers wrap: 4294967297 gives figure 1, and 4294967296 has zero low bits and so
    // gives figure 1 as well.
    const auto f = static_cast<FigureHandle>(n & 0xFFFFFFFFu);
    return f == 0 ? 1 : f;
}

// Half away from zero, saturating at both ends of the unsigned range.
std::uint64_t round_to_u64(double x) {
    const double r = std::round(x);
    // Written as a negated test so that NaN also ends here as 0.
    if (!(r > 0)) return 0;
    // The literal is 2^64. Casting a double that large to the integer type is undefined, so it is
    // capped first.
    if (r >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(r);
}

// The axes a leading argument names, when it decodes to an axes handle.
std::optional<GraphicsHandle::Axes> leading_axes(std::span<const Value> args, std::string_view builtin) {
    if (args.empty()) return std::nullopt;
    // A decoding error just means there is no leading axes handle; the argument is then treated as
    // ordinary data.
    auto decoded = decode_graphics_handle(args[0], builtin);
    auto* axes = decoded ? std::get_if<GraphicsHandle::Axes>(&decoded->handle) : nullptr;
    return axes ? std::optional(*axes) : std::nullopt;
}

// The last resort of decoding. NaN, zero and negative numbers end up as figure 1, and infinity is
// clamped to 4294967295. The figure must already exist; none is made here.
qv::Result<GraphicsHandle, RuntimeError> figure_reading(double x, std::string_view builtin) {
    double r = std::isnan(x) ? 0.0 : std::round(x);
    r = std::clamp(r, 0.0, 4294967295.0);
    const FigureHandle f = figure_bits(static_cast<std::uint64_t>(r));
    if (figure_exists(f)) return GraphicsHandle{GraphicsHandle::Figure{f}};
    return qv::fail(handle_error(builtin, "unsupported or invalid plotting handle"));
}

}  // namespace
}  // namespace core::handles

// Figure 5 with axes 0 gives 5242880, and figure 1 with axes 1 gives 1048577. Only the low 20 bits
// of the axes index are kept.
double axes_handle_number(FigureHandle figure, std::uint64_t axes) {
    return static_cast<double>((static_cast<std::uint64_t>(figure) << core::handles::kAxesShift) +
                               (axes & core::handles::kAxesMask));
}

// Figure 1, axes 2, kind 5 gives 16777216 + 32 + 5 = 16777253. The kind is added unmasked, so it
// must stay below 16 or it would spill into the axes index.
double text_handle_number(FigureHandle figure, std::uint64_t axes, std::uint8_t kind) {
    return static_cast<double>((static_cast<std::uint64_t>(figure) << core::handles::kTextShift) +
                               (axes & core::handles::kAxesMask) * 16 + kind);
}

qv::Result<double, RuntimeError> handle_value_to_f64(const Value& value, std::string_view builtin) {
    if (auto* i = value.get_if<marvex_builtins::IntValue>()) return static_cast<double>(i->to_i64());
    if (auto* d = value.get_if<double>()) return *d;
    // A tensor with exactly one element counts as a scalar; larger or empty ones fall through to
    // the error.
    if (auto* t = value.get_if<marvex_builtins::Tensor>(); t && t->data.size() == 1) return t->data[0];
    return qv::fail(core::handles::handle_error(builtin, "expected plotting handle"));
}

// Stricter than figure_reading, as non-finite and non-positive numbers are errors, but it does not
// ask whether the figure exists.
qv::Result<FigureHandle, RuntimeError> figure_handle_from_f64(double x, std::string_view builtin) {
    using core::handles::handle_error;
    if (!std::isfinite(x)) return qv::fail(handle_error(builtin, "figure handle must be finite"));
    const double r = std::round(x);
    // Saturates before the cast, which is undefined for values outside the signed range.
    const std::int64_t n = r >= 9223372036854775807.0 ? std::numeric_limits<std::int64_t>::max()
                           : r <= -9223372036854775808.0 ? std::numeric_limits<std::int64_t>::min()
                                                         : static_cast<std::int64_t>(r);
    // Tested after rounding, so 0.4 is refused while 0.5 becomes figure 1.
    if (n <= 0) return qv::fail(handle_error(builtin, "figure handle must be positive"));
    return core::handles::figure_bits(static_cast<std::uint64_t>(n));
}

// Returns a pointer into the registry, so the caller must keep holding the registry while using
// it. Only a double value is looked up, not an integer or a one-element tensor.
const PlotObjectEntry* find_plot_object(const PlotRegistry& registry, const Value& value) {
    const double* x = value.get_if<double>();
    if (x == nullptr || !(*x > 0 && std::isfinite(*x))) return nullptr;
    auto it = registry.handles.entries.find(core::handles::round_to_u64(*x));
    return it == registry.handles.entries.end() ? nullptr : &it->second;
}

qv::Result<GraphicsHandle, RuntimeError> decode_graphics_handle(const Value& value, std::string_view builtin) {
    using namespace core::handles;
    const double x = QV_TRY(handle_value_to_f64(value, builtin));
    if (!(x > 0 && std::isfinite(x))) return figure_reading(x, builtin);
    const std::uint64_t m = round_to_u64(x);
    {
        // Registered objects come first because their numbers could also be read as text or axes
        // numbers. The entry is copied out before the block releases the registry.
        auto reg = plot_registry();
        auto it = reg->handles.entries.find(m);
        if (it != reg->handles.entries.end()) return GraphicsHandle{it->second};
    }
    // Plot-object numbers are never reused: one whose entry is gone names nothing, unless it also
    // reads as a text or axes number of a figure that exists (no figure is created for it).
    const bool deleted_plot = m >= kFirstPlotHandle;
    const std::uint64_t k = m % 16;
    // For 16777253 the remainder is 5, the figure 1 and the axes index 2, hence a legend. If the
    // figure has no such axes, the number falls through to the axes layout below.
    if (k >= 1 && k <= 6 && m >= (1ull << kTextShift)) {
        const FigureHandle f = figure_bits(m >> kTextShift);
        const std::uint64_t i = (m / 16) & kAxesMask;
        if ((!deleted_plot || figure_exists(f)) && axes_index_valid(f, i)) {
            if (k == 5) return GraphicsHandle{GraphicsHandle::Legend{f, i}};
            return GraphicsHandle{GraphicsHandle::Text{f, i, static_cast<std::uint8_t>(k)}};
        }
    }
    if (m >= (1ull << kAxesShift)) {
        const FigureHandle f = figure_bits(m >> kAxesShift);
        const std::uint64_t i = m & kAxesMask;
        // Comes before axes_index_valid, which can bring a figure into being; the number of a
        // deleted plot must not do that.
        if (deleted_plot && !figure_exists(f)) return qv::fail(handle_error(builtin, "unsupported or invalid plotting handle"));
        if (axes_index_valid(f, i)) return GraphicsHandle{GraphicsHandle::Axes{f, i}};
        // A number of 2^20 or more ends here and is not tried as a figure number.
        return qv::fail(handle_error(builtin, "invalid axes handle"));
    }
    return figure_reading(static_cast<double>(m), builtin);
}

bool is_graphics_handle(std::span<const Value> args, std::string_view builtin) {
    if (args.empty()) return false;
    // Decoding would accept 0 or NaN as figure 1 when that figure exists, so such doubles are
    // refused first. An integer 0 skips this test and can still count as a handle.
    if (auto* d = args[0].get_if<double>(); d && !(*d > 0 && std::isfinite(*d))) return false;
    return decode_graphics_handle(args[0], builtin).has_value();
}

// ---------------------------------------------------------------------------------------------

qv::Result<void, PlotStateError> select_subplot_axes(FigureHandle figure, std::uint64_t axes) {
    auto reg = plot_registry();
    FigureState& st = reg->figure_mut(figure);
    Figure& f = st.figure;
    const std::uint64_t rows = std::max<std::uint64_t>(f.subplot_rows, 1);
    const std::uint64_t cols = std::max<std::uint64_t>(f.subplot_cols, 1);
    // Checked before the selection is touched, so a bad index leaves the current figure and axes
    // as they were.
    if (axes >= grid_cells(f)) return qv::fail(PlotStateError{PlotStateError::InvalidSubplotIndex{rows, cols, axes}});
    reg->current_figure = figure;
    // The current axes are stored both here and in the figure, and the two must agree. ensure_axes
    // takes a count, hence axes + 1, and runs before the figure's own index is set and synced.
    st.current_axes = axes;
    f.ensure_axes(axes + 1);
    f.current_axes = axes;
    f.sync_current_axes();
    f.dirty = true;
    return {};
}

qv::Result<SplitAxesArgs, RuntimeError> split_axes_handle_argument(std::vector<Value> args,
                                                                   std::string_view builtin) {
    const auto axes = core::handles::leading_axes(args, builtin);
    // Without a leading axes handle the arguments go back whole and in order.
    if (!axes) return SplitAxesArgs{std::nullopt, std::move(args)};
    if (args.size() == 1) return qv::fail(core::handles::handle_error(builtin, "expected data after axes handle"));
    args.erase(args.begin());
    return SplitAxesArgs{AxesTarget{axes->figure, axes->axes}, std::move(args)};
}

qv::Result<void, RuntimeError> resolve_axes_target(const std::optional<AxesTarget>& target, std::string_view builtin) {
    if (!target) return {};
    auto selected = select_subplot_axes(target->figure, target->axes);
    if (!selected) return qv::fail(plot_state_error(builtin, selected.error()));
    return {};
}

// Hands back the axes index alone and drops the figure number. Unlike the split above, it accepts
// a handle with nothing after it and then leaves args empty.
std::optional<std::uint64_t> take_target_axes_index(std::vector<Value>& args, std::string_view builtin) {
    const auto axes = core::handles::leading_axes(args, builtin);
    if (!axes) return std::nullopt;
    const std::uint64_t index = axes->axes;
    args.erase(args.begin());
    return index;
}

}  // namespace marvex_runtime::builtins::plotting
