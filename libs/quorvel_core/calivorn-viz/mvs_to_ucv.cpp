/*
 * Turns plot-scene files into chart files. For each path the file is read, parsed, built into a
 * chart, written beside the source and only then is the source removed, so a failed step leaves
 * the source in place. Building first fixes the number of axes and gathers legend colours from all
 * plots, then turns each plot, or each group of bars, into at most one trace. The per-kind helpers
 * move the data out of the plot they are given, so a plot can be converted once and its colour
 * must be looked up before its label is gone.
 */
#include "quorvel_core/calivorn-viz/mvs_to_ucv.hpp"

#include "common/fs/regular_file.hpp"
#include "common/fs/replace_file.hpp"
#include "common/json/number_text.hpp"
#include "common/logging/log.hpp"
#include "common/text/utf8.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <map>
#include <system_error>

namespace calivorn_viz::mvs_to_ucv {
namespace {

constexpr std::string_view kLogTarget = "calivorn_course_execution::code_runner";
// Stands in for a contour segment that has no usable colour.
constexpr std::string_view kSegmentColour = "rgba(0,0,139,1)";

int channel(double component) {
    // 0.5 gives 127.5 and so 128.
    double v = std::round(component * 255.0);  // halves away from zero
    // The limits are applied before the cast, because casting a double that does not fit an int is
    // undefined. The test is written as a negation since every comparison with NaN is false.
    if (!(v >= 0)) return 0;                   // NaN too
    return v > 255 ? 255 : static_cast<int>(v);
}

std::optional<std::string> colour_text(const std::optional<std::vector<double>>& components) {
    // rgba_css_string reads the first three components without checking, so shorter lists have to
    // stop here. They count as no colour, which lets callers go on to their next choice.
    if (!components || components->size() < 3) return std::nullopt;
    return rgba_css_string(*components);
}

// The plot's own colour wins, then the legend's colour for the same label. It reads the label, so
// it has to run before start_trace or any other code that moves the label away.
std::optional<std::string> trace_colour(const MvsPlot& plot, const LegendColors& legend) {
    if (auto own = colour_text(plot.color_rgba)) return own;
    if (plot.label) {
        auto it = legend.find(*plot.label);
        if (it != legend.end()) return it->second;
    }
    return std::nullopt;
}

std::optional<std::string> marker_word(const std::optional<std::string>& style) {
    if (!style || style->empty()) return std::nullopt;
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 5> names{
        {{"circle", "o"}, {"square", "s"}, {"diamond", "d"}, {"triangle", "^"}, {"cross", "x"}}};
    for (const auto& [name, symbol] : names) {
        if (*style == name) return std::string(symbol);
    }
    // Words not in the table pass unchanged, which also covers styles that are already symbols
    // such as "o".
    return style;
}

// Moves the text out of the plot. "solid" gives no value, so the key is left out of the chart just
// as for a missing or empty style.
std::optional<std::string> line_style_word(std::optional<std::string>& style) {
    if (!style || style->empty() || *style == "solid") return std::nullopt;
    return std::move(style);
}

// A missing list stays missing, while an empty one becomes empty data; the two differ in the
// written chart.
std::optional<UcvData> numbers(std::optional<std::vector<double>>& list) {
    if (!list) return std::nullopt;
    return UcvData{std::move(*list)};
}

// `z` when it is a non-empty list whose first item is a number (points) or a list (rows).
std::optional<UcvData> z_data(std::optional<JsonValue>& z, bool rows) {
    if (!z || !z->is_array() || z->empty()) return std::nullopt;
    const JsonValue& first = z->front();
    // Only the first item is looked at, and the rest goes on as it was read. `[[1,2],[3,4]]` is
    // accepted as rows and gives nothing as points; `[1,2]` is the other way round.
    if (rows ? !first.is_array() : !first.is_number()) return std::nullopt;
    return UcvData{std::move(*z)};
}

// Moves the label, x and y out of the plot, so whatever needs them has to be done before.
UcvTrace start_trace(std::string_view chart_type, MvsPlot& plot) {
    UcvTrace t;
    t.chart_type = chart_type;
    t.name = std::move(plot.label);
    t.x = numbers(plot.x);
    t.y = numbers(plot.y);
    return t;
}

// The keys of a "line" trace without fill; the colour is taken before the label moves.
UcvTrace line_trace(std::string_view chart_type, MvsPlot& plot, const LegendColors& legend) {
    auto colour = trace_colour(plot, legend);
    UcvTrace t = start_trace(chart_type, plot);
    t.color = std::move(colour);
    t.line_width = plot.line_width.value_or(1.5);
    t.line_style = line_style_word(plot.line_style);
    t.marker = marker_word(plot.marker_style);
    t.marker_size = plot.marker_size.value_or(6.0);
    return t;
}

UcvTrace bar_trace(MvsPlot& plot, const LegendColors& legend) {
    auto colour = trace_colour(plot, legend);
    UcvTrace t;
    t.chart_type = "bar";
    t.name = std::move(plot.label);
    t.color = std::move(colour);
    // Labels take precedence over x, even an empty list of them. Unlike in start_trace, x and y
    // are set in every case, to an empty list if the plot has nothing to offer.
    if (plot.labels) {
        JsonValue categories(JsonValue::value_t::array);
        // Puts the whole list into the JSON array by one move, where adding the items one by one
        // would copy them.
        categories.get_ref<JsonValue::array_t&>() = std::move(*plot.labels);
        t.x = UcvData{std::move(categories)};
    } else {
        t.x = UcvData{plot.x ? std::move(*plot.x) : std::vector<double>{}};
    }
    t.y = UcvData{plot.values ? std::move(*plot.values) : plot.y ? std::move(*plot.y) : std::vector<double>{}};
    t.bar_width = 0.8;
    t.horizontal = false;
    return t;
}

UcvTrace histogram_trace(MvsPlot& plot, const LegendColors& legend) {
    auto colour = trace_colour(plot, legend);
    // The caller has checked that the edges are there. This is a reference, and the list is moved
    // only at the end, after the centres have been worked out from it.
    std::vector<double>& edges = *plot.histogram_bin_edges;
    // Without the test, an empty list would make the unsigned subtraction wrap to a huge number of
    // bins.
    const std::size_t bins = edges.size() >= 2 ? edges.size() - 1 : 0;
    std::vector<double> centres(bins);
    // Edges 0, 1 and 3 make two bins with centres 0.5 and 2.
    for (std::size_t k = 0; k < bins; ++k) centres[k] = (edges[k] + edges[k + 1]) / 2;
    std::vector<double> counts = plot.values ? std::move(*plot.values) : plot.y ? std::move(*plot.y) : std::vector<double>{};
    // Heights must match the bins one to one. If they do not, none is kept: two bins with three
    // values get the heights 1 and 1.
    if (counts.size() != bins) counts.assign(bins, 1.0);

    UcvTrace t;
    t.chart_type = "histogram";
    t.name = std::move(plot.label);
    t.color = std::move(colour);
    t.x = UcvData{std::move(centres)};
    t.y = UcvData{std::move(counts)};
    t.bin_edges = std::move(edges);
    return t;
}

// Vertex pairs as line segments, grouped by colour text in byte order; nothing when no pair forms one.
std::optional<UcvTrace> contour_segments(MvsPlot& plot) {
    struct Segment {
        double x0, y0, x1, y1;
    };
    std::map<std::string, std::vector<Segment>> groups;
    const std::vector<MvsContourVertex>& vs = *plot.vertices;
    // Points into the plot's vertices, which stay unchanged during the loop. The iterator next to
    // it stays valid too, since adding to a std::map does not disturb existing entries.
    const std::optional<std::vector<double>>* last_colour = nullptr;
    std::map<std::string, std::vector<Segment>>::iterator last_group;
    // Vertices 0 and 1 form the first segment, 2 and 3 the second. An odd last vertex has no
    // partner and is dropped.
    for (std::size_t k = 0; k + 1 < vs.size(); k += 2) {
        const MvsContourVertex& a = vs[k];
        const MvsContourVertex& b = vs[k + 1];
        // Skipped before a group is made, so every group holds at least one segment.
        if (a.position.size() < 2 || b.position.size() < 2) continue;
        // The first vertex decides when it has a colour list at all. If that list is too short,
        // the segment gets the default colour and the second vertex is not asked.
        const auto& chosen = a.color_rgba ? a.color_rgba : b.color_rgba;
        // Neighbouring segments mostly share a colour: reuse the group of the last one.
        if (!last_colour || *last_colour != chosen) {
            auto text = colour_text(chosen);
            last_group = groups.try_emplace(text ? std::move(*text) : std::string(kSegmentColour)).first;
            last_colour = &chosen;
        }
        last_group->second.push_back({a.position[0], a.position[1], b.position[0], b.position[1]});
    }
    if (groups.empty()) return std::nullopt;

    std::size_t segments = 0;
    for (const auto& [colour, list] : groups) segments += list.size();
    std::vector<double> x, y;
    // Each segment takes three entries per list: start, end and gap.
    x.reserve(segments * 3);
    y.reserve(segments * 3);
    std::vector<std::string> colours;
    // The gap keeps the end of one segment from being joined to the start of the next: (0,0)-(1,1)
    // and (2,2)-(3,3) give the x values 0, 1, gap, 2, 3, gap.
    const double gap = std::nan("");  // written null
    for (auto& [colour, list] : groups) {
        // One entry per group, not per segment, in the same order as the coordinates.
        colours.push_back(colour);
        for (const Segment& s : list) {
            x.insert(x.end(), {s.x0, s.x1, gap});
            y.insert(y.end(), {s.y0, s.y1, gap});
        }
    }
    UcvTrace t;
    t.chart_type = "contour";
    t.name = std::move(plot.label);
    // Copied before the next line moves the list away.
    t.color = colours.front();
    t.colors = std::move(colours);
    t.x = UcvData{std::move(x)};
    t.y = UcvData{std::move(y)};
    t.line_width = plot.line_width.value_or(1.0);
    t.filled = false;
    return t;
}

// The category of a grouped bar: its first label, unless that is missing, the number 1, "1" or blank.
bool label_names_category(const std::optional<std::vector<JsonValue>>& labels) {
    if (!labels || labels->empty()) return false;
    const JsonValue& first = labels->front();
    // A label of 1 does not count as a name, so the caller numbers the bar by its place in the
    // group instead.
    if (first.is_number()) return first.get<double>() != 1.0;
    if (first.is_string()) {
        const auto& s = first.get_ref<const std::string&>();
        return s != "1" && !qv::text::trim(s).empty();
    }
    // Anything else, null included, is taken as a category.
    return true;
}

// The place of axes i in a grid filled row by row: the first number grows with the column and the
// second falls with the row. With two rows and two columns each cell is 0.4 by 0.4, axes 0 are at
// 0.1, 0.5 and axes 3 at 0.55, 0.05. A single axes, or a figure without layout, takes the whole
// area.
std::vector<double> axes_position(const std::optional<MvsLayout>& layout, std::uint64_t count, std::uint64_t i) {
    if (!layout || count == 1) return {0.1, 0.1, 0.8, 0.8};
    // A count of zero is raised to one, since it would otherwise be a divisor.
    const std::uint64_t cols = std::max<std::uint32_t>(layout->axes_cols.value_or(1), 1);
    const double h = layout->axes_rows ? 0.8 / static_cast<double>(std::max<std::uint32_t>(*layout->axes_rows, 1)) : 0.8;
    const double w = 0.8 / static_cast<double>(cols);
    const double c = static_cast<double>(i % cols);
    const double r = static_cast<double>(i / cols);
    return {c * (w + 0.05) + 0.1, (0.9 - (r + 1) * h) + r * -0.05, w, h};
}

// Copies values that are missing as missing, so that fall_back can still fill them from the
// figure.
void fill_axes(UcvAxes& axes, const MvsAxesMetadata& m) {
    axes.title = m.title;
    axes.x_label = m.x_label;
    axes.y_label = m.y_label;
    axes.z_label = m.z_label;
    axes.x_log = m.x_log;
    axes.y_log = m.y_log;
    axes.x_limits = m.x_limits;
    axes.y_limits = m.y_limits;
    axes.z_limits = m.z_limits;
    axes.grid = m.grid_enabled;
    axes.box = m.box_enabled;
    axes.axis_equal = m.axis_equal;
}

template <class T>
void fall_back(std::optional<T>& slot, const std::optional<T>& figure_value) {
    // A value of false is still a value: axes that turn the grid off keep it off whatever the
    // figure says.
    if (!slot) slot = figure_value;
}

// Only the file that was read is deleted afterwards, not one that took its name meanwhile.
void remove_if_same(const std::filesystem::path& path, const qv::fs::FileIdentity& id) {
    struct stat st {};
    // lstat looks at the name itself, so a symbolic link put there meanwhile is not followed and
    // fails the regular-file test.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
    // Device and inode together identify a file, whatever its name.
    if (st.st_dev != id.dev || st.st_ino != id.ino) return;
    // With an error code the call does not throw. If the source cannot be deleted it stays, and
    // the conversion still counts as done.
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
}

}  // namespace

// Needs at least three components. 1, 0.5, 0 gives "rgba(255,128,0,1)".
std::string rgba_css_string(std::span<const double> c) {
    std::string out = "rgba(";
    out += std::to_string(channel(c[0]));
    out += ',';
    out += std::to_string(channel(c[1]));
    out += ',';
    out += std::to_string(channel(c[2]));
    out += ',';
    // Alpha is passed on without the scaling to 0-255 that the other three get. Components past
    // the fourth are ignored.
    if (c.size() >= 4) {
        qv::json::append_f64_plain(out, c[3]);
    } else {
        out += '1';
    }
    out += ')';
    return out;
}

LegendColors legend_colors(const MvsFigure& figure) {
    LegendColors legend;
    for (const MvsPlot& plot : figure.plots) {
        if (!plot.legend_entries) continue;
        for (const MvsLegendEntry& entry : *plot.legend_entries) {
            // A later entry for the same label wins, but one without a usable colour does not
            // erase an earlier one.
            if (auto colour = colour_text(entry.color_rgba)) legend.insert_or_assign(entry.label, std::move(*colour));
        }
    }
    return legend;
}

// Takes the plot by value because the helpers empty it. The result is nothing for an unknown kind,
// and for a contour whose vertices give no segment.
std::optional<UcvTrace> mvs_plot_to_ucv_trace(MvsPlot plot, const LegendColors& legend) {
    // A reference into the plot. It can still be compared after start_trace, since the helpers
    // leave `kind` alone.
    const std::string& kind = plot.kind;
    if (kind == "line") {
        // A filled line becomes a half-transparent area without line or marker keys, while the
        // kind "area" below keeps them.
        if (plot.fill.value_or(false)) {
            auto colour = trace_colour(plot, legend);
            UcvTrace t = start_trace("area", plot);
            t.color = std::move(colour);
            t.opacity = 0.5;
            return t;
        }
        return line_trace("line", plot, legend);
    }
    if (kind == "line3") {
        UcvTrace t = line_trace("line3", plot, legend);
        t.z = z_data(plot.z, false);
        return t;
    }
    if (kind == "error_bar") return line_trace("line", plot, legend);
    if (kind == "stairs") return line_trace("stairs", plot, legend);
    if (kind == "area") {
        UcvTrace t = line_trace("area", plot, legend);
        t.opacity = 0.5;
        return t;
    }
    // Three kinds with different defaults: a stem gets the marker "o" and size 6, a scatter gets
    // size 8, alpha 1 and a marker only if the plot names one.
    if (kind == "stem" || kind == "scatter" || kind == "scatter3") {
        auto colour = trace_colour(plot, legend);
        const bool stem = kind == "stem";
        UcvTrace t = start_trace(kind, plot);
        t.color = std::move(colour);
        t.marker = marker_word(plot.marker_style);
        if (stem && !t.marker) t.marker = "o";
        t.marker_size = plot.marker_size.value_or(stem ? 6.0 : 8.0);
        if (!stem) t.alpha = 1.0;
        if (kind == "scatter3") t.z = z_data(plot.z, false);
        return t;
    }
    // The same kind covers both cases; bin edges, even an empty list of them, make it a histogram.
    if (kind == "bar") return plot.histogram_bin_edges ? histogram_trace(plot, legend) : bar_trace(plot, legend);
    if (kind == "surface") {
        UcvTrace t = start_trace("surface", plot);
        // Rows are required, so a flat list gives a surface without z.
        t.z = z_data(plot.z, true);
        t.color_map = "Viridis";
        return t;
    }
    if (kind == "contour") {
        // Vertices take precedence over z. If they hold no usable pair the plot gives no trace,
        // and z is not tried.
        if (plot.vertices && !plot.vertices->empty()) return contour_segments(plot);
        UcvTrace t = start_trace("contour", plot);
        t.z = z_data(plot.z, true);
        t.color_map = "Viridis";
        t.filled = false;
        return t;
    }
    if (kind == "quiver") {
        auto colour = trace_colour(plot, legend);
        UcvTrace t = start_trace("quiver", plot);
        t.color = std::move(colour);
        t.u = std::move(plot.u);
        t.v = std::move(plot.v);
        t.line_width = plot.line_width.value_or(1.5);
        t.scale = plot.scale;
        t.head_size = plot.head_size;
        return t;
    }
    return std::nullopt;
}

// Makes one trace with one bar per plot, using only the first label and the first height of each.
// It copies what it needs, since the plots are const here.
std::optional<UcvTrace> merge_grouped_bars(std::span<const MvsPlot> group, const LegendColors& legend) {
    if (group.empty()) return std::nullopt;
    JsonValue categories(JsonValue::value_t::array);
    std::vector<double> heights;
    std::vector<std::string> colours;
    heights.reserve(group.size());
    for (std::size_t i = 0; i < group.size(); ++i) {
        const MvsPlot& plot = group[i];
        if (label_names_category(plot.labels)) {
            categories.push_back(plot.labels->front());
        } else {
            // Numbers start at 1: a group index of 0 gives category 1, and without an index the
            // third plot gives 3. Widening before the addition keeps the largest index from
            // wrapping to 0.
            categories.push_back(plot.group_index ? std::uint64_t{*plot.group_index} + 1 : std::uint64_t{i} + 1);
        }
        if (plot.values && !plot.values->empty()) {
            heights.push_back(plot.values->front());
        } else if (plot.y && !plot.y->empty()) {
            heights.push_back(plot.y->front());
        } else {
            // A plot without height still gets a bar of 0, so heights and categories stay equally
            // long.
            heights.push_back(0.0);
        }
        if (auto colour = trace_colour(plot, legend)) colours.push_back(std::move(*colour));
    }
    UcvTrace t;
    t.chart_type = "bar";
    t.name = group.front().label;
    t.x = UcvData{std::move(categories)};
    t.y = UcvData{std::move(heights)};
    if (!colours.empty()) t.colors = std::move(colours);
    t.bar_width = 0.8;
    t.horizontal = false;
    return t;
}

// The highest layout index plus one, or the length of the axes metadata if that is larger, and
// never less than one. Indices [0,1,1] with three metadata items give 3. The plots' own
// `axes_index` values do not add axes.
std::uint64_t axes_count(const MvsFigure& figure) {
    std::uint64_t count = 1;
    if (figure.layout && figure.layout->axes_indices && !figure.layout->axes_indices->empty()) {
        const auto& indices = *figure.layout->axes_indices;
        // Widened before adding: the index 4294967295 gives 4294967296 and not 0, and so meets the
        // limit in mvs_figure_to_ucv.
        count = std::uint64_t{*std::max_element(indices.begin(), indices.end())} + 1;
    }
    if (figure.metadata && figure.metadata->axes_metadata) {
        count = std::max<std::uint64_t>(count, figure.metadata->axes_metadata->size());
    }
    return count;
}

qv::Result<UcvChart, qv::Error> mvs_figure_to_ucv(MvsFigure figure) {
    const std::uint64_t count = axes_count(figure);
    // Has to come before the resize below, because a single large index in a small file could
    // otherwise ask for billions of axes.
    if (count > kMaxAxes) {
        return qv::fail(qv::Error{"the figure asks for " + std::to_string(count) + " axes, more than the " +
                                  std::to_string(kMaxAxes) + " allowed"});
    }
    // Gathered before the loop empties the plots, and from all of them, so a plot can take its
    // colour from a legend held by a later one.
    const LegendColors legend = legend_colors(figure);

    UcvChart chart;
    const MvsFigureMetadata* meta = figure.metadata ? &*figure.metadata : nullptr;
    if (meta) {
        chart.title = meta->title;
        chart.background = colour_text(meta->background_rgba);
        chart.show_legend = meta->legend_enabled;
        chart.grid = meta->grid_enabled;
    }
    chart.axes.resize(count);
    for (std::uint64_t i = 0; i < count; ++i) {
        UcvAxes& axes = chart.axes[i];
        if (meta && meta->axes_metadata && i < meta->axes_metadata->size()) fill_axes(axes, (*meta->axes_metadata)[i]);
        // With a single axes the figure's labels and grid can only be meant for it, so they fill
        // what its own metadata leaves open.
        if (count == 1 && meta) {
            fall_back(axes.x_label, meta->x_label);
            fall_back(axes.y_label, meta->y_label);
            fall_back(axes.z_label, meta->z_label);
            fall_back(axes.grid, meta->grid_enabled);
        }
        axes.position = axes_position(figure.layout, count, i);
    }

    std::vector<MvsPlot>& plots = figure.plots;
    const std::vector<std::uint32_t>* indices =
        figure.layout && figure.layout->axes_indices ? &*figure.layout->axes_indices : nullptr;
    // An index at or past the number of axes is treated like a missing one, which keeps every
    // access to `chart.axes` in bounds.
    auto in_range = [&](const std::optional<std::uint32_t>& index) { return index && *index < count; };
    // No step in the loop head: a group advances by its size, a single plot by one.
    for (std::size_t p = 0; p < plots.size();) {
        MvsPlot& plot = plots[p];
        if (plot.kind == "bar" && plot.group_count.value_or(1) > 1) {
            // A group that reaches past the end takes the plots that remain.
            const std::size_t size = std::min<std::size_t>(*plot.group_count, plots.size() - p);
            // The first plot of the group decides for all of its bars.
            const std::size_t target = in_range(plot.axes_index) ? *plot.axes_index : 0;
            if (auto trace = merge_grouped_bars(std::span(plots).subspan(p, size), legend)) {
                chart.axes[target].traces.push_back(std::move(*trace));
            }
            p += size;
            continue;
        }
        std::size_t target = 0;
        // The plot's own index comes first, then the layout's entry for its position, then the
        // first axes. With indices [0,1,1], plot 2 without an index of its own goes to axes 1.
        if (in_range(plot.axes_index)) {
            target = *plot.axes_index;
        } else if (indices && p < indices->size() && (*indices)[p] < count) {
            target = (*indices)[p];
        }
        // Plots that give no trace are dropped, but `p` still moves on, so later plots keep their
        // place in the layout's list.
        if (auto trace = mvs_plot_to_ucv_trace(std::move(plot), legend)) {
            chart.axes[target].traces.push_back(std::move(*trace));
        }
        ++p;
    }
    return chart;
}

// Returns the paths to use from now on, in the given order: other files as they came, converted
// scenes under their new name. A scene that fails is logged and left out, so the result can be
// shorter than the input.
std::vector<std::filesystem::path> convert_mvs_to_ucv(const std::vector<std::filesystem::path>& files) {
    std::vector<std::filesystem::path> out;
    out.reserve(files.size());
    for (const std::filesystem::path& path : files) {
        // The comparison is exact, so a name ending in ".MVS" passes through unconverted.
        if (path.extension() != ".mvs") {
            out.push_back(path);
            continue;
        }
        qv::fs::FileIdentity id;
        // The identity filled in here belongs to the file actually read; remove_if_same compares
        // it before deleting.
        auto bytes = qv::fs::read_regular_file(path, kMaxSceneFileBytes, qv::fs::Links::refuse, &id);
        if (!bytes) {
            qv::log::warn(kLogTarget, "convert_mvs_to_ucv: failed to read {}: {}", path.string(),
                          bytes.error().message());
            continue;
        }
        // Taken now because the text is released two lines further on.
        const std::size_t input_size = bytes->size();
        auto scene = read_mvs_figure_scene(*bytes);
        // Gives the memory back, which clear() need not do, so the file's text and the parsed
        // scene are not both held during conversion.
        std::string().swap(*bytes);
        if (!scene) {
            qv::log::warn(kLogTarget, "convert_mvs_to_ucv: failed to parse {}: {}", path.string(),
                          scene.error().to_string());
            continue;
        }
        std::string text;
        {
            // The figure is moved in, and the chart lives only in this block, so it is freed
            // before the file is written.
            auto chart = mvs_figure_to_ucv(std::move(scene->figure));
            if (!chart) {
                qv::log::warn(kLogTarget, "convert_mvs_to_ucv: failed to parse {}: {}", path.string(),
                              chart.error().message);
                continue;
            }
            // About as long as the scene: reserved once, so that growing never copies it.
            text.reserve(input_size + input_size / 4 + 4096);
            append_ucv_text(text, *chart);
        }
        std::filesystem::path ucv = path;
        ucv.replace_extension(".ucv");
        auto written = qv::fs::replace_file(ucv, text);
        if (!written) {
            qv::log::warn(kLogTarget, "convert_mvs_to_ucv: failed to write {}: {}", ucv.string(),
                          written.error().message());
            continue;
        }
        // Runs only after the chart has been written, so a failed write never costs the source.
        remove_if_same(path, id);
        out.push_back(std::move(ucv));
    }
    return out;
}

}  // namespace calivorn_viz::mvs_to_ucv
