// set on histograms, heatmaps and text objects, which keep data beside the figure's elements;
// unlike the element kinds they reject keys they do not list.
#include <charconv>
#include <cmath>
#include <cstdio>

#include "marvex/marvex-builtins/text.hpp"
#include "marvex/marvex-runtime/builtins/plotting/core/axes_update.hpp"
#include "marvex/marvex-runtime/builtins/plotting/core/common.hpp"
#include "marvex/marvex-runtime/builtins/plotting/core/gpu_helpers.hpp"
#include "marvex/marvex-runtime/builtins/plotting/core/handle_properties.hpp"
#include "marvex/marvex-runtime/builtins/plotting/core/properties.hpp"

namespace marvex_runtime::builtins::plotting {

namespace core::special_writer {
namespace {

namespace mp = marvex_plot::plots;

// Applies one property write to a histogram, heatmap or text object, chosen by
// set_special_object_property from the entry's kind. Histogram writes change both the bar chart in
// the figure and the entry in the handle table, which must stay in step. Heatmap writes go to the
// axes setters or replace display labels. Text writes read the current style, work out the change,
// then store it and notify the observers. Values are converted and checked outside the blocks that
// hold the registry, and each block takes it anew, so figures and indices are checked again there.
RuntimeError message(std::string_view builtin, std::string_view text) { return plot_message_error(builtin, text); }
RuntimeError gone(std::string_view builtin) {
    return plot_state_error(builtin, PlotStateError{PlotStateError::InvalidPlotObjectHandle{}});
}

// Gives the shortest digits that read back as the same double, in fixed notation: 1.0 is "1" and
// 0.5 is "0.5". NaN and the infinities are handled first to fix their spelling.
std::string number_label(double x) {
    if (std::isnan(x)) return "NaN";
    if (std::isinf(x)) return x > 0 ? "inf" : "-inf";
    // Fixed notation can be long: the largest doubles have 309 integer digits, and the smallest
    // need over 320 characters after the leading zero.
    char buf[400];
    auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed);
    return std::string(buf, r.ptr);
}

// The histogram's entry in the handle table.
HistogramData* histogram_entry(PlotRegistry& reg, const PlotObjectEntry& e) {
    // The entry passed around is const, so the writable one is searched for by kind, figure, axes
    // and element. The scan is linear in the number of handles. The result points into the table,
    // so it is usable only while the caller holds reg.
    for (auto& [number, entry] : reg.handles.entries)
        if (entry.kind == PlotObjectKind::Histogram && entry.figure == e.figure && entry.axes_index == e.axes_index &&
            entry.element_index == e.element_index)
            return std::get_if<HistogramData>(&entry.data);
    return nullptr;
}

qv::Status<RuntimeError> set_histogram(const PlotObjectEntry& e, std::string_view key, const Value& value,
                                       std::string_view builtin) {
    // std::get throws if the entry holds another kind of data; the dispatch on entry.kind is what
    // leads here.
    const auto& h = std::get<HistogramData>(e.data);
    if (key == "displayname") {
        // A value that is not text gives an empty optional, which is stored below and so removes
        // the label.
        const std::optional<std::string> label = char_or_string_to_string(value);
        {
            // The block lets go of the registry before it is requested again below for the handle
            // table.
            auto reg = plot_registry();
            Figure& fig = reg->figure_mut(e.figure).figure;
            fig.dirty = true;
            if (e.element_index >= fig.plots.size()) return qv::fail(gone(builtin));
            // An element of another type is left alone, while an index past the end was already an
            // error.
            if (auto* bar = fig.plots[e.element_index].as<mp::BarChart>()) bar->label = label;
        }
        auto reg = plot_registry();
        HistogramData* entry = histogram_entry(*reg, e);
        if (!entry) return qv::fail(gone(builtin));
        entry->label = label;
        return {};
    }
    if (key == "normalization") {
        auto t = char_or_string_to_string(value);
        if (!t) return qv::fail(message(builtin, "Normalization must be a string"));
        const std::string word = marvex_builtins::ascii_lower(marvex_builtins::trim_unicode_space(*t));
        static constexpr std::string_view kWords[] = {"count", "probability", "countdensity", "pdf", "cumcount", "cdf"};
        // The check must come before the heights are computed, because normalized_bin_counts
        // answers an unknown word with the raw counts instead of an error.
        if (std::find(std::begin(kWords), std::end(kWords), word) == std::end(kWords))
            return qv::fail(message(builtin, "unsupported histogram normalization `" + word + "`"));
        // Starts from the stored raw counts, not from the bars now shown, so changes do not build
        // on each other: going from "pdf" to "probability" gives the same heights as setting
        // "probability" directly.
        std::vector<double> heights = normalized_bin_counts(h.bin_counts, h.bin_edges, word);
        std::vector<std::string> labels = histogram_bin_labels(h.bin_edges);
        {
            auto reg = plot_registry();
            Figure& fig = reg->figure_mut(e.figure).figure;
            fig.dirty = true;
            auto* bar = e.element_index < fig.plots.size() ? fig.plots[e.element_index].as<mp::BarChart>() : nullptr;
            // The bars are replaced before the word is recorded, so if set_data refuses the data
            // the entry keeps its old normalization.
            if (!bar || !bar->set_data(std::move(labels), std::move(heights))) return qv::fail(gone(builtin));
        }
        auto reg = plot_registry();
        HistogramData* entry = histogram_entry(*reg, e);
        if (!entry) return qv::fail(gone(builtin));
        // Recorded in its trimmed, lower-case form, the one normalized_bin_counts compares
        // against.
        entry->normalization = word;
        return {};
    }
    return qv::fail(message(builtin, "unsupported histogram property `" + std::string(key) + "`"));
}

qv::Status<RuntimeError> set_heatmap(const PlotObjectEntry& e, std::string_view key, const Value& value,
                                     std::string_view builtin) {
    const auto& h = std::get<HeatmapData>(e.data);
    // These belong to the axes and not to the heatmap's own data, so they take the same path as a
    // write to the axes.
    if (key == "title" || key == "xlabel" || key == "ylabel" || key == "colormap" || key == "colorbar")
        return set_axes_property(e.figure, e.axes_index, key, value, builtin);
    if (key == "colorbarvisible") return set_axes_property(e.figure, e.axes_index, "colorbar", value, builtin);
    if (key == "xdisplaylabels" || key == "ydisplaylabels") {
        const bool x = key == "xdisplaylabels";
        auto labels = QV_TRY(labels_from_value(value, builtin, "labels"));
        // New labels replace existing ones one for one: a heatmap with three x labels accepts
        // exactly three, and an empty list is refused too.
        if (labels.size() != (x ? h.x_labels : h.y_labels).size())
            return qv::fail(message(builtin, x ? "XDisplayLabels length must match heatmap columns"
                                               : "YDisplayLabels length must match heatmap rows"));
        // Just one of the two is filled; the other stays empty to mark the axis that this write
        // does not concern.
        std::optional<std::vector<std::string>> xs, ys;
        (x ? xs : ys) = std::move(labels);
        auto r = set_heatmap_display_labels(e.figure, e.axes_index, e.element_index, std::move(xs), std::move(ys));
        if (!r) return qv::fail(plot_state_error(builtin, r.error()));
        return {};
    }
    return qv::fail(message(builtin, "unsupported heatmap property `" + std::string(key) + "`"));
}

// Works in three steps: copy the annotation's style, convert the value without holding the
// registry, then take the registry again and write. A bad key or value therefore fails before the
// figure is changed.
qv::Status<RuntimeError> set_text_object(const PlotObjectEntry& e, std::string_view key, const Value& value,
                                         std::string_view builtin) {
    mp::TextStyle style;
    {
        auto reg = plot_registry();
        auto it = reg->figures.find(e.figure);
        if (it == reg->figures.end()) return qv::fail(message(builtin, "invalid text figure"));
        const Figure& fig = it->second.figure;
        if (e.axes_index >= fig.axes_metadata.size() ||
            e.element_index >= fig.axes_metadata[e.axes_index].annotations.size())
            return qv::fail(message(builtin, "invalid text handle"));
        // Starting from the current style keeps the other fields, since the whole style is written
        // back even when one key, or just the position, changes.
        style = fig.axes_metadata[e.axes_index].annotations[e.element_index].style;
    }
    std::optional<std::string> new_text;
    std::optional<Vec3> position;
    if (key == "position") {
        auto* t = value.get_if<marvex_builtins::Tensor>();
        if (!t || (t->data.size() != 2 && t->data.size() != 3))
            return qv::fail(message(builtin, "Position must be a 2-element or 3-element vector"));
        // Two elements leave z at 0, so [1 2] becomes (1, 2, 0). The coordinates are narrowed to
        // float.
        position = Vec3{static_cast<float>(t->data[0]), static_cast<float>(t->data[1]),
                        t->data.size() == 3 ? static_cast<float>(t->data[2]) : 0.0f};
    } else if (key == "string") {
        new_text = text_from_value(value);
        if (!new_text) return qv::fail(message(builtin, "String must be text"));
    } else {
        QV_CHECK(apply_text_style_option(builtin, key, value, style, new_text));
    }
    std::uint64_t revision = 0;
    std::shared_ptr<const Figure> copy;
    {
        auto reg = plot_registry();
        FigureState& st = reg->figure_mut(e.figure);
        Figure& fig = st.figure;
        // The first block checked the axes metadata; this one checks the subplot grid, and does so
        // before the current axes are changed. The error reports rows and columns as at least 1.
        if (e.axes_index >= grid_cells(fig))
            return qv::fail(plot_state_error(
                builtin, PlotStateError{PlotStateError::InvalidSubplotIndex{std::max<std::uint64_t>(fig.subplot_rows, 1),
                                                                            std::max<std::uint64_t>(fig.subplot_cols, 1),
                                                                            e.axes_index}}));
        // Writing to a text object also makes its axes the current ones, in both the state and the
        // figure.
        st.current_axes = e.axes_index;
        fig.set_current_axes(e.axes_index);
        if (new_text) set_text_annotation_string(fig, e.axes_index, e.element_index, std::move(*new_text));
        // The registry was released since the first check, so the annotation may be gone by now;
        // the indices are tested again before the direct access.
        if (position && e.axes_index < fig.axes_metadata.size() &&
            e.element_index < fig.axes_metadata[e.axes_index].annotations.size()) {
            fig.axes_metadata[e.axes_index].annotations[e.element_index].position = *position;
            fig.dirty = true;
        }
        fig.set_text_annotation_style(e.axes_index, e.element_index, std::move(style));
        // Incremented before it is read, so the event carries the number of the state that
        // includes this write.
        revision = ++st.revision;
        // Copying a whole figure is costly, so it is skipped when nobody observes. The copy is
        // taken while reg is held, so it matches the revision.
        if (!figure_observers().empty()) copy = std::make_shared<const Figure>(fig);
    }
    // Called after the block has ended, so observers do not run while this function holds the
    // registry.
    notify_figure_observers(FigureEvent{revision, std::move(copy), e.figure, FigureEventKind::Updated});
    return {};
}

}  // namespace
}  // namespace core::special_writer

std::vector<std::string> histogram_bin_labels(const std::vector<double>& edges) {
    std::vector<std::string> out;
    // Written as k + 1 < size because size() - 1 would wrap around for an empty vector. Edges {0,
    // 0.5, 1} give two labels, one per bin.
    for (std::size_t k = 0; k + 1 < edges.size(); ++k) {
        char buf[128];
        std::snprintf(buf, sizeof buf, "[%.3f, %.3f)", edges[k], edges[k + 1]);
        out.emplace_back(buf);
    }
    return out;
}

// Accepts a single number or text as a one-label list, and arrays as one label per element.
// Numbers are formatted here, but inside a cell array the items go through texts_from_values,
// which wants text. Other types, such as logicals, reach the error at the end.
qv::Result<std::vector<std::string>, RuntimeError> labels_from_value(const Value& value, std::string_view builtin,
                                                                     std::string_view what) {
    using namespace core::special_writer;
    namespace mb = marvex_builtins;
    if (auto* i = value.get_if<mb::IntValue>()) return std::vector<std::string>{std::to_string(i->to_i64())};
    if (auto* d = value.get_if<double>()) return std::vector<std::string>{number_label(*d)};
    if (auto* t = value.get_if<mb::Tensor>()) {
        std::vector<std::string> out;
        // Takes the elements in storage order, whatever the tensor's shape.
        for (double x : t->data) out.push_back(number_label(x));
        return out;
    }
    if (auto* s = value.get_if<std::string>()) return std::vector<std::string>{*s};
    if (auto* a = value.get_if<mb::StringArray>()) return std::vector<std::string>(a->data.begin(), a->data.end());
    // Only a single-row char array is one label; with another row count the value falls through to
    // the error.
    if (auto* c = value.get_if<mb::CharArray>(); c && c->rows == 1) return std::vector<std::string>{c->row_text(0)};
    if (auto* cell = value.get_if<mb::CellArray>()) {
        std::vector<Value> items;
        // Reads the cells row by row, so a 2-by-2 cell gives its first row's labels before the
        // second's.
        for (std::uint64_t r = 0; r < cell->rows; ++r)
            for (std::uint64_t k = 0; k < cell->cols; ++k) items.push_back(cell->get(r, k).value());
        return texts_from_values(items, builtin, what);
    }
    return qv::fail(message(builtin, "unsupported " + std::string(what) + " value " + value.fmt_debug()));
}

qv::Status<RuntimeError> set_special_object_property(const PlotObjectEntry& entry, std::string_view key,
                                                     const Value& value, std::string_view builtin) {
    using namespace core::special_writer;
    switch (entry.kind) {
        case PlotObjectKind::Histogram: return set_histogram(entry, key, value, builtin);
        case PlotObjectKind::Heatmap: return set_heatmap(entry, key, value, builtin);
        // Each kind other than the two above is handled as a text object, so a new kind with its
        // own data needs its own case here.
        default: return set_text_object(entry, key, value, builtin);
    }
}

}  // namespace marvex_runtime::builtins::plotting
