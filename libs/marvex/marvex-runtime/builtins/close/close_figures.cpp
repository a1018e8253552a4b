// The figure branch of close over the plot registry.
#include "marvex/marvex-runtime/builtins/close/close_figures.hpp"

#include <algorithm>

#include "marvex/marvex-runtime/builtins/plotting/core/figure_handles.hpp"
#include "marvex/marvex-runtime/builtins/plotting/core/state.hpp"

namespace marvex_runtime::builtins::close {

namespace figures {
namespace {

namespace plotting = builtins::plotting;
using plotting::FigureHandle;

// target is filled in even when found is false, so that the error can name the figure that was
// looked for.
struct ClosedFigure {
    bool found = false;
    FigureHandle target = 1;
};

// Closes the given figure (or the current one) and names the target.
ClosedFigure close_figure_entry(bool explicit_target, FigureHandle handle) {
    // Declared outside the inner block so that the removed figure's state is destroyed only after
    // reg has gone out of scope.
    std::optional<plotting::FigureState> removed;
    FigureHandle target;
    {
        auto reg = plotting::plot_registry();
        target = explicit_target ? handle : reg->current_figure;
        auto it = reg->figures.find(target);
        if (it == reg->figures.end()) return {false, target};
        removed = std::move(it->second);
        reg->figures.erase(it);
        // The handles of the figure's plot objects go with it; otherwise they would refer to a
        // figure that no longer exists.
        reg->handles.remove_figure(target);
        // The current figure moves only if it was the one closed. With none left, numbering
        // restarts at 1; otherwise the highest handle takes over, so closing 2 of {2, 5} makes 5
        // current.
        if (reg->current_figure == target) {
            if (reg->figures.empty()) {
                reg->current_figure = 1;
                reg->next_figure = 2;
            } else {
                FigureHandle latest = 0;
                for (const auto& [h, state] : reg->figures) latest = std::max(latest, h);
                reg->current_figure = latest;
            }
        }
    }
    // Sent after the block, when this function no longer holds reg.
    plotting::notify_figure_observers(
        {plotting::figure_revision(target), nullptr, target, plotting::FigureEventKind::Closed});
    return {true, target};
}

qv::Result<FigureHandle, RuntimeError> close_figure(bool explicit_target, FigureHandle handle,
                                                    std::string_view builtin) {
    // Turns a miss into an InvalidHandle error that carries the handle; close_figure_entry alone
    // reports it by found, which the "all" path ignores.
    const ClosedFigure closed = close_figure_entry(explicit_target, handle);
    if (closed.found) return closed.target;
    return qv::fail(plotting::plot_state_error(builtin, {plotting::PlotStateError::InvalidHandle{closed.target}}));
}

}  // namespace
}  // namespace figures

BuiltinResult close_figure_targets(std::span<const Value> args, const BuiltinErrors& errors) {
    using figures::close_figure;
    using figures::close_figure_entry;
    namespace plotting = builtins::plotting;
    using plotting::FigureHandle;
    // Taken from the caller's error table, for use in parse and state errors.
    const std::string_view kName = errors.builtin();
    bool all = false;
    std::vector<FigureHandle> handles;
    for (const Value& v : args) {
        if (auto text = plotting::trimmed_text_arg(v)) {
            const std::string word = ascii_lower(*text);
            // Adds no handle. Alone it leaves the list empty, which closes the current figure
            // below; beside a 3, only figure 3 closes.
            if (word.empty() || word == "current") continue;
            if (word == "all" || word == "force" || word == "force all") {
                all = true;
                // The loop goes on after "all", so a bad argument later in the list still fails
                // the call, before any figure is closed.
                continue;
            }
            handles.push_back(QV_TRY(plotting::parse_figure_handle_text(word, kName)));
        } else {
            for (FigureHandle h : QV_TRY(plotting::parse_figure_handles(v, kName))) handles.push_back(h);
        }
    }
    if (all) {
        const std::vector<FigureHandle> open = plotting::all_figure_handles();
        for (FigureHandle h : open) close_figure_entry(true, h);  // one closed meanwhile is skipped
        // Counts the handles listed before closing; with no figures open this is 0, not an error.
        return Value(static_cast<double>(open.size()));
    }
    if (handles.empty()) return Value(static_cast<double>(QV_TRY(close_figure(false, 0, kName))));
    // Sorting comes first because unique drops only adjacent repeats: 3, 1, 3 becomes 1, 3, 3 and
    // then 1, 3.
    std::sort(handles.begin(), handles.end());
    handles.erase(std::unique(handles.begin(), handles.end()), handles.end());
    // Stops at the first missing figure; lower handles are closed by then and stay so.
    for (FigureHandle h : handles) QV_TRY(close_figure(true, h, kName));
    // Judged after repeats are gone: [3 3] returns the handle 3, while [3 1] returns the count 2.
    return Value(handles.size() == 1 ? static_cast<double>(handles[0]) : static_cast<double>(handles.size()));
}

}  // namespace marvex_runtime::builtins::close
