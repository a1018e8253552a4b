// The shared argument grammars of the figure and axes commands.
#include "marvex/marvex-runtime/builtins/plotting/ops/axes_commands.hpp"

#include <cmath>
#include <limits>

#include "marvex/marvex-builtins/text.hpp"
#include "marvex/marvex-runtime/builtins/plotting/core/axes_update.hpp"
#include "marvex/marvex-runtime/builtins/plotting/core/common.hpp"
#include "marvex/marvex-runtime/builtins/plotting/core/gpu_helpers.hpp"
#include "marvex/marvex-runtime/builtins/plotting/core/properties.hpp"

namespace marvex_runtime::builtins::plotting::ops {

namespace {

// Turns the arguments of the figure and axes commands into a target and a value, then passes these
// to the plotting state functions. Each command parses first and touches the state afterwards, so
// a bad argument returns an error before anything is changed. Limit commands go through
// parse_limit_arguments; titles and labels go through leading_axes_target and then
// parse_text_command. error_of puts the command name in front of a message, while the on/off
// parser leaves its messages bare for on_off_command to prefix.
RuntimeError error_of(std::string_view builtin, std::string_view detail) {
    return plot_error_with_message(builtin, std::string(builtin) + ": " + std::string(detail));
}

std::string trimmed_lower(std::string_view text) {
    return marvex_builtins::ascii_lower(marvex_builtins::trim_unicode_space(text));
}

// The candidate axes number of leading_axes_target's first argument.
std::optional<std::uint64_t> axes_candidate(const Value& v) {
    auto saturate = [](double x) -> std::uint64_t {
        // Written as !(x > 0) so that NaN is caught along with zero and negatives. The result 0
        // lies below the handle base, so the caller falls back to the current axes.
        if (!(x > 0) || !std::isfinite(x)) return 0;
        const double r = std::round(x);
        // Converting a double of 2^64 or more to a 64-bit integer is undefined, so such values are
        // pinned to the maximum before the cast.
        return r >= 18446744073709551615.0 ? std::numeric_limits<std::uint64_t>::max() : static_cast<std::uint64_t>(r);
    };
    if (auto* i = v.get_if<marvex_builtins::IntValue>()) {
        const std::int64_t n = i->to_i64();
        return n > 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(n)) : std::nullopt;
    }
    if (auto* d = v.get_if<double>()) return saturate(*d);
    // Only a one-element tensor can be a handle; any other size gives 0 and stays in the argument
    // list.
    if (auto* t = v.get_if<marvex_builtins::Tensor>()) return t->data.size() == 1 ? saturate(t->data[0]) : 0;
    return std::nullopt;
}

// A finite double as sgtitle prints it: whole numbers as integers, others in plain shortest form.
std::string number_text(double x) {
    // The 1e15 bound keeps the cast well inside the int64 range. 42.0 prints as "42", while 2.5
    // goes to the general formatter.
    if (x == std::trunc(x) && std::fabs(x) < 1e15) return std::to_string(static_cast<std::int64_t>(x));
    return marvex_builtins::value_to_scalar_string(Value(x)).value_or(std::string());
}

}  // namespace

qv::Result<std::optional<bool>, RuntimeError> parse_on_off_toggle(std::string_view builtin, const Value* arg) {
    if (!arg) return std::optional<bool>();
    auto text = lowercase_text_arg(*arg);
    if (!text) return qv::fail(plot_error_with_message(builtin, "expected string argument"));
    const std::string word(marvex_builtins::trim_unicode_space(*text));
    if (word == "on") return std::optional<bool>(true);
    if (word == "off") return std::optional<bool>(false);
    return qv::fail(plot_error_with_message(builtin, "expected 'on' or 'off' (got '" + word + "')"));
}

qv::Result<bool, RuntimeError> on_off_command(std::string_view builtin, std::uint8_t flag, std::span<const Value> args) {
    auto mode = parse_on_off_toggle(builtin, args.empty() ? nullptr : &args[0]);
    // The parser's bare text gets its prefix here, for example "box: invalid argument: expected
    // string argument".
    if (!mode) {
        const std::string prefix = std::string(builtin) + ": invalid argument: ";
        const std::string id = "Marvex:" + std::string(builtin) + ":InvalidArgument";
        return qv::fail(error_with_identifier(plot_error_with_message(builtin, prefix + mode.error().message), id));
    }
    // An empty mode is passed on as it is and means toggle. Only the first argument was read, so
    // box('off', 'on') turns the box off.
    return set_current_axes_flag(static_cast<AxesFlag>(flag), *mode);
}

qv::Result<LimitUpdate, RuntimeError> parse_limit_arguments(std::string_view builtin, std::span<const Value> args) {
    if (args.empty()) return LimitUpdate{};
    if (args.size() > 1) return qv::fail(error_of(builtin, "expected at most one argument"));
    // Text is tried before numbers, so an unknown word is reported as an unsupported mode and not
    // as a bad vector.
    if (auto text = char_or_string_to_string(args[0])) {
        const std::string word = trimmed_lower(*text);
        if (word == "manual") return LimitUpdate{};
        if (word == "auto" || word == "tight") return LimitUpdate{LimitUpdate::Kind::Auto};
        return qv::fail(error_of(builtin, "unsupported mode `" + word + "`"));
    }
    const auto limits = QV_TRY(parse_limits_vector(args[0], builtin));
    return LimitUpdate{LimitUpdate::Kind::Set, limits};
}

qv::Result<Value, RuntimeError> axis_limits_command(std::string_view builtin, int axis, std::span<const Value> args) {
    const LimitUpdate update = QV_TRY(parse_limit_arguments(builtin, args));
    // Keep comes from an empty call or from "manual"; both return the current limits without
    // setting anything.
    if (update.kind == LimitUpdate::Kind::Keep) {
        if (axis == 2) return limits_to_value(current_axes_limits().z);
        const auto [x, y] = current_axes_xy_limits();
        return limits_to_value(axis == 0 ? x : y);
    }
    // Empty for Auto, which clears the stored limits, and a pair for Set. The same value is
    // returned, so the caller gets what was asked for without a second read of the state.
    const auto limits = update.value();
    if (axis == 0) set_current_axes_x_limits(limits);
    else if (axis == 1) set_current_axes_y_limits(limits);
    else set_current_axes_z_limits(limits);
    return limits_to_value(limits);
}

qv::Result<Value, RuntimeError> color_limits_command(std::string_view builtin, std::span<const Value> args) {
    const LimitUpdate update = QV_TRY(parse_limit_arguments(builtin, args));
    if (update.kind == LimitUpdate::Kind::Keep) return limits_to_value(current_axes_color_limits());
    set_current_axes_color_limits(update.value());
    return limits_to_value(update.value());
}

qv::Result<AxesTextTarget, RuntimeError> leading_axes_target(std::string_view builtin, BuiltinArgs args) {
    // A handle packs the figure number above bit 20 and the axes index into the low 20 bits.
    // 1048577 is 2^20 + 1, so it means figure 1, axes index 1; 3145729 means figure 3, axes index
    // 1. Smaller numbers are left in place as ordinary arguments.
    constexpr std::uint64_t kAxesBase = 1ull << 20;
    const auto candidate = args.empty() ? std::nullopt : axes_candidate(args[0]);
    if (candidate && *candidate >= kAxesBase) {
        const std::uint64_t high = *candidate >> 20;
        const std::uint32_t figure =
            high == 0 ? 1 : static_cast<std::uint32_t>(std::min<std::uint64_t>(high, 0xFFFFFFFFull));
        const std::uint64_t axes = *candidate & (kAxesBase - 1);
        if (!axes_index_valid(figure, axes)) return qv::fail(error_of(builtin, "invalid axes handle"));
        // The handle is removed only once it has proved valid, so rest starts with the command's
        // own first argument.
        args.erase(args.begin());
        return AxesTextTarget{figure, axes, std::move(args)};
    }
    const CurrentAxes current = current_axes_handle();
    return AxesTextTarget{current.figure, current.axes, std::move(args)};
}

qv::Result<TextCommand, RuntimeError> parse_text_command(std::string_view builtin, BuiltinArgs args) {
    AxesTextTarget target = QV_TRY(leading_axes_target(builtin, std::move(args)));
    if (target.rest.empty()) return qv::fail(error_of(builtin, "expected text input"));
    auto text = text_from_value(target.rest[0]);
    if (!text)
        return qv::fail(error_of(builtin, "expected text as char array, string, string array, or cell array of strings"));
    // The first remaining argument is the text and everything after it is style options. The span
    // looks into target.rest, which must stay unmoved until parsing is done.
    TextStyle style = QV_TRY(parse_text_style_options(builtin, std::span<const Value>(target.rest).subspan(1)));
    return TextCommand{target.figure, target.axes, std::move(*text), std::move(style)};
}

qv::Result<double, RuntimeError> axes_label_command(std::string_view builtin, std::uint8_t kind,
                                                    BuiltinArgs args) {
    TextCommand command = QV_TRY(parse_text_command(builtin, std::move(args)));
    auto handle = update_axes_text(command.figure, command.axes, kind, std::move(command.text), std::move(command.style));
    if (!handle) return qv::fail(plot_state_error(builtin, handle.error()));
    return *handle;
}

qv::Result<double, RuntimeError> set_figure_super_title(std::string_view builtin, BuiltinArgs args) {
    std::optional<FigureHandle> figure;
    // A number can name a figure only if something follows it: sgtitle(5) titles the current
    // figure "5", while sgtitle(2, 'Results') titles figure 2.
    if (args.size() >= 2) {
        const auto v = value_as_f64(args[0]);
        // A number that is not whole is not a figure. In sgtitle(2.5, ...) it stays in the list
        // and becomes the title text "2.5".
        if (v && *v > 0 && std::isfinite(*v) && std::fabs(*v - std::trunc(*v)) <= 2.220446049250313e-16) {
            // Capped before the cast so that a huge number stays in range. The next line raises 0
            // to 1, which a tiny positive number such as 1e-17 would otherwise round to.
            const double r = std::min(std::round(*v), 4294967295.0);
            const FigureHandle h = std::max<FigureHandle>(static_cast<FigureHandle>(r), 1);
            // A missing figure is an error here; it is not created.
            if (!figure_exists(h)) return qv::fail(error_of(builtin, "invalid figure handle"));
            figure = h;
            args.erase(args.begin());
        }
    }
    if (args.empty()) return qv::fail(error_of(builtin, "expected text input"));
    auto text = text_from_value(args[0]);
    if (!text) {
        // Titles also accept a finite number, which the axes labels do not.
        const double* d = args[0].get_if<double>();
        if (!d || !std::isfinite(*d))
            return qv::fail(
                error_of(builtin, "expected text as char array, string, string array, or cell array of strings"));
        text = number_text(*d);
    }
    TextStyle style = QV_TRY(parse_text_style_options(builtin, std::span<const Value>(args).subspan(1)));
    // The current figure is asked for only when no handle was given, and only after text and style
    // have parsed.
    const FigureHandle h = figure ? *figure : current_figure_handle();
    return static_cast<double>(set_figure_title(h, std::move(*text), std::move(style)));
}

}  // namespace marvex_runtime::builtins::plotting::ops
