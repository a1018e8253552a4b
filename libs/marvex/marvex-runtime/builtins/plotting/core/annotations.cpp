// Text annotations and legends of an axes: the registry updates and the legend options.
#include <type_traits>

#include "marvex/marvex-runtime/builtins/plotting/core/axes_update.hpp"
#include "marvex/marvex-runtime/builtins/plotting/core/common.hpp"
#include "marvex/marvex-runtime/builtins/plotting/core/gpu_helpers.hpp"
#include "marvex/marvex-runtime/builtins/plotting/core/properties.hpp"
#include "marvex/marvex-runtime/builtins/plotting/core/style.hpp"

namespace marvex_runtime::builtins::plotting {

namespace core::annotations {
namespace {

using marvex_plot::plots::LegendStyle;
using marvex_plot::plots::PatchPlot;
using marvex_plot::plots::PieChart;

// Reports the grid as at least 1 by 1, so a figure whose subplot_rows and subplot_cols are still 0
// gives an error about axes in a 1 by 1 grid rather than in an empty one.
PlotStateError index_error(const Figure& f, std::uint64_t axes) {
    return {PlotStateError::InvalidSubplotIndex{std::max<std::uint64_t>(f.subplot_rows, 1),
                                                std::max<std::uint64_t>(f.subplot_cols, 1), axes}};
}

// The current axes are stored twice, in FigureState and in Figure, and both must change together.
// ensure_axes takes a count, hence axes + 1, and runs first so that axes_metadata[axes] exists for
// callers that index it right after.
void select_axes(FigureState& st, std::uint64_t axes) {
    st.current_axes = axes;
    st.figure.ensure_axes(axes + 1);
    st.figure.current_axes = axes;
    st.figure.sync_current_axes();
    st.figure.dirty = true;
}

std::shared_ptr<const Figure> copy_for_observers(const Figure& f) {
    // Copying a whole figure is costly, so it is skipped when no observer is registered; the event
    // then carries a null copy. Call this while the registry is still held and after the change,
    // or the copy shows an older state.
    return figure_observers().empty() ? nullptr : std::make_shared<const Figure>(f);
}

// Hands labels out to the visible elements of axes i in order; the number used.
void hand_out_labels(Figure& f, std::uint64_t axes, const std::vector<std::string>& labels) {
    // Elements that are hidden or belong to other axes use up no label. With five labels, a pie of
    // three slices and then a line, the pie takes labels 0 to 2, the line takes label 3, and label
    // 4 is left over. When labels run out, later elements keep the label they had.
    std::size_t next = 0;
    for (std::size_t k = 0; k < f.plots.size() && next < labels.size(); ++k) {
        // A plot without an entry in plot_axes_indices counts as belonging to axes 0.
        const std::uint64_t owner = k < f.plot_axes_indices.size() ? f.plot_axes_indices[k] : 0;
        PlotElement& element = f.plots[k];
        if (owner != axes || !element.is_visible()) continue;
        if (auto* pie = element.as<PieChart>()) {
            // Capped by what is left: two remaining labels for a pie of four slices give
            // slice_labels two entries, not four.
            const std::size_t take = std::min(pie->values.size(), labels.size() - next);
            pie->slice_labels.assign(labels.begin() + static_cast<std::ptrdiff_t>(next),
                                     labels.begin() + static_cast<std::ptrdiff_t>(next + take));
            pie->dirty = true;
            next += take;
        } else if (auto* patch = element.as<PatchPlot>()) {
            patch->set_label(labels[next++]);
        } else {
            // The generic lambda is instantiated for each alternative of the record variant, so a
            // new plot type must have a label member that accepts a string, even if it gets its
            // own branch above.
            std::visit([&](auto& r) { r.label = labels[next]; }, element.record);
            ++next;
        }
    }
    f.dirty = true;
}

// The message starts with "legend: " whichever builtin is running, so a legend property changed
// through set reads the same; builtin is still passed on separately.
RuntimeError legend_value_error(std::string_view builtin, std::string_view text) {
    return plot_error_with_message(builtin, std::string("legend: ") + std::string(text));
}

std::optional<std::string> legend_text(const Value& value) { return char_or_string_to_string(value); }

}  // namespace
}  // namespace core::annotations

using namespace core::annotations;

qv::Result<double, PlotStateError> add_text_annotation(FigureHandle f, std::uint64_t axes,
                                                       marvex_plot::core::Vec3 position, std::string text,
                                                       TextStyle style) {
    std::uint64_t index;
    std::uint64_t revision;
    std::shared_ptr<const Figure> copy;
    {
        auto reg = plot_registry();
        FigureState& st = reg->figure_mut(f);
        // Checked before select_axes, so an index outside the grid leaves the current axes, the
        // revision and the observers alone.
        if (axes >= grid_cells(st.figure)) return qv::fail(index_error(st.figure, axes));
        select_axes(st, axes);
        auto& list = st.figure.axes_metadata[axes].annotations;
        // The size before the push is the position of the new annotation: with two in the list,
        // the new one gets index 2. The handle stores this position, so removing or reordering
        // entries would make existing handles point at other texts.
        index = list.size();
        list.push_back(marvex_plot::plots::TextAnnotation{position, std::move(text), std::move(style)});
        revision = ++st.revision;
        copy = copy_for_observers(st.figure);
    }
    // Runs after the block has released the registry; register_text_annotation_handle below takes
    // plot_registry again for itself.
    notify_figure_observers({revision, std::move(copy), f, FigureEventKind::Updated});
    return register_text_annotation_handle(f, axes, index);
}

// Compares exactly, so the key must already be in lower case. The list has to match the branches
// of apply_legend_option: a key added in one place needs adding in the other.
bool is_legend_option_key(std::string_view key) {
    static constexpr std::string_view kKeys[] = {"box",      "color",      "textcolor", "string",
                                                 "visible",  "location",   "fontsize",  "fontangle",
                                                 "fontweight", "interpreter", "orientation"};
    for (std::string_view k : kKeys)
        if (k == key) return true;
    return false;
}

// Reads one value into the caller's working style, visibility or labels, and writes nothing to the
// figure. Each branch converts the value before assigning, so a rejected value leaves the three
// outputs as they were.
qv::Status<RuntimeError> apply_legend_option(std::string_view builtin, std::string_view key, const Value& value,
                                             LegendStyle& style, bool& visible,
                                             std::optional<std::vector<std::string>>& labels) {
    auto text_into = [&](std::optional<std::string>& slot, std::string_view what) -> qv::Status<RuntimeError> {
        auto text = legend_text(value);
        if (!text) return qv::fail(legend_value_error(builtin, std::string(what) + " must be a string"));
        slot = std::move(*text);
        return {};
    };
    if (key == "box") {
        auto flag = value_to_flag(value);
        if (!flag) return qv::fail(legend_value_error(builtin, "Box must be logical"));
        style.box_visible = *flag;
    } else if (key == "color" || key == "textcolor") {
        // Both keys share one slot, so when a call names both, the later pair wins.
        style.color = QV_TRY(parse_color_spec(builtin, value));
    } else if (key == "string") {
        std::vector<std::string> texts;
        // The array types are tried before plain text so that a string array yields one label per
        // element. An empty string array gives a list that is set but empty, and hand_out_labels
        // then changes no label.
        if (auto* s = value.get_if<marvex_builtins::StringArray>()) {
            texts.assign(s->data.begin(), s->data.end());
        } else if (auto* c = value.get_if<marvex_builtins::CellArray>()) {
            auto read = cell_texts(*c);
            if (!read) return qv::fail(legend_value_error(builtin, "labels must be strings or char arrays"));
            texts = std::move(read).value();
        } else if (auto t = legend_text(value)) {
            texts.push_back(std::move(*t));
        } else {
            return qv::fail(legend_value_error(builtin, "labels must be strings or char arrays"));
        }
        labels = std::move(texts);
    } else if (key == "visible") {
        auto flag = value_to_flag(value);
        if (!flag) return qv::fail(legend_value_error(builtin, "Visible must be logical"));
        // Both copies are needed: the style is stored with the axes, while visible becomes
        // legend_enabled in update_axes_legend.
        style.visible = visible = *flag;
    } else if (key == "location") {
        return text_into(style.location, "Location");
    } else if (key == "fontsize") {
        auto size = value_as_f64(value);
        if (!size) return qv::fail(legend_value_error(builtin, "FontSize must be numeric"));
        style.font_size = static_cast<float>(*size);
    } else if (key == "fontangle") {
        return text_into(style.font_angle, "FontAngle");
    } else if (key == "fontweight") {
        return text_into(style.font_weight, "FontWeight");
    } else if (key == "interpreter") {
        return text_into(style.interpreter, "Interpreter");
    } else if (key == "orientation") {
        return text_into(style.orientation, "Orientation");
    } else {
        return qv::fail(plot_error_with_message(
            builtin, std::string(builtin) + ": unsupported property `" + std::string(key) + "`"));
    }
    return {};
}

// Flattens the arguments into one list in argument order and fails as a whole on the first value
// that is not text. The error is a bare string without a builtin name, which is left for the
// caller to add.
qv::Result<std::vector<std::string>, std::string> legend_labels(std::span<const Value> args) {
    std::vector<std::string> labels;
    for (const Value& v : args) {
        if (auto* s = v.get_if<marvex_builtins::StringArray>()) {
            labels.insert(labels.end(), s->data.begin(), s->data.end());
        } else if (auto* c = v.get_if<marvex_builtins::CellArray>()) {
            // Cells are read row by row: a 2 by 2 cell {a, b; c, d} gives a, b, c, d.
            for (std::uint64_t r = 0; r < c->rows; ++r)
                for (std::uint64_t k = 0; k < c->cols; ++k) {
                    auto element = c->get(r, k);
                    auto text = element ? text_from_value(*element) : std::nullopt;
                    if (!text) return qv::fail(std::string("labels must be strings or char arrays"));
                    labels.push_back(std::move(*text));
                }
        } else if (auto text = text_from_value(v)) {
            labels.push_back(std::move(*text));
        } else {
            return qv::fail(std::string("labels must be strings or char arrays"));
        }
    }
    // Reached with no arguments as well as with arrays that hold no elements.
    if (labels.empty()) return qv::fail(std::string("labels cannot be empty"));
    return labels;
}

// Absent labels or style mean "keep what is there", while enabled is written on each call. The
// result is the handle number of the legend.
qv::Result<double, PlotStateError> update_axes_legend(FigureHandle f, std::uint64_t axes, bool enabled,
                                                      std::optional<std::vector<std::string>> labels,
                                                      std::optional<LegendStyle> style) {
    std::uint64_t revision;
    std::shared_ptr<const Figure> copy;
    {
        auto reg = plot_registry();
        FigureState& st = reg->figure_mut(f);
        Figure& fig = st.figure;
        if (axes >= grid_cells(fig)) return qv::fail(index_error(fig, axes));
        // Must come before the axes_metadata accesses below, since it makes sure the record for
        // these axes exists.
        select_axes(st, axes);
        fig.axes_metadata[axes].legend_enabled = enabled;
        fig.axes_metadata[axes].legend_asked = true;
        if (axes == fig.current_axes) fig.sync_current_axes();
        if (labels) hand_out_labels(fig, axes, *labels);
        if (style) fig.axes_metadata[axes].legend_style = std::move(*style);
        fig.dirty = true;
        revision = ++st.revision;
        copy = copy_for_observers(fig);
    }
    notify_figure_observers({revision, std::move(copy), f, FigureEventKind::Updated});
    return text_handle_number(f, axes, 5);
}

}  // namespace marvex_runtime::builtins::plotting
