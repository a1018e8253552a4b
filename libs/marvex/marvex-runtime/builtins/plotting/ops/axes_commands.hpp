// Argument grammars the figure and axes commands share: on/off/toggle words, limit arguments, the
// target and text of titles and labels, the figure title, and the colour-limit command.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result/result.hpp"
#include "marvex/marvex-builtins/runtime_error.hpp"
#include "marvex/marvex-builtins/value.hpp"
#include "marvex/marvex-plot/plots/figure.hpp"

namespace marvex_runtime::builtins::plotting::ops {

using marvex_builtins::RuntimeError;
using marvex_builtins::Value;

// Off/On, or nullopt for a toggle (no argument). Errors carry the builtin name only.
qv::Result<std::optional<bool>, RuntimeError> parse_on_off_toggle(std::string_view builtin, const Value* arg);
// box, grid and colorbar: the flag after the call; flag is 0 grid, 1 box, 2 colorbar.
qv::Result<bool, RuntimeError> on_off_command(std::string_view builtin, std::uint8_t flag,
                                              std::span<const Value> args);

// Keep (query), Auto (clear) or Set(lo, hi).
struct LimitUpdate {
    enum class Kind : std::uint8_t { Keep, Auto, Set } kind = Kind::Keep;
    marvex_plot::plots::Limits limits{};
    std::optional<marvex_plot::plots::Limits> value() const {
        return kind == Kind::Set ? std::optional(limits) : std::nullopt;
    }
};
qv::Result<LimitUpdate, RuntimeError> parse_limit_arguments(std::string_view builtin, std::span<const Value> args);
// xlim (axis 0), ylim (1) and zlim (2).
qv::Result<Value, RuntimeError> axis_limits_command(std::string_view builtin, int axis, std::span<const Value> args);
// clim and caxis.
qv::Result<Value, RuntimeError> color_limits_command(std::string_view builtin, std::span<const Value> args);

struct AxesTextTarget {
    std::uint32_t figure = 1;
    std::uint64_t axes = 0;
    std::vector<Value> rest;
};
// A leading axes number (at least 2^20) valid in its figure is taken off; otherwise the current axes.
qv::Result<AxesTextTarget, RuntimeError> leading_axes_target(std::string_view builtin, BuiltinArgs args);
struct TextCommand {
    std::uint32_t figure = 1;
    std::uint64_t axes = 0;
    std::string text;
    marvex_plot::plots::TextStyle style;
};
// The target, the text and the style options of title and the labels.
qv::Result<TextCommand, RuntimeError> parse_text_command(std::string_view builtin, BuiltinArgs args);
// title, xlabel, ylabel and zlabel (kinds 1 to 4): the text object handle.
qv::Result<double, RuntimeError> axes_label_command(std::string_view builtin, std::uint8_t kind,
                                                    BuiltinArgs args);
// sgtitle and suptitle: the figure-title handle.
qv::Result<double, RuntimeError> set_figure_super_title(std::string_view builtin, BuiltinArgs args);

}  // namespace marvex_runtime::builtins::plotting::ops
