// Field tables of the plot-scene and chart records. Private to this library: include from its .cpp
// files only.
#pragma once

#include "quorvel_core/calivorn-viz/ucv_chart.hpp"

#include "common/json/record.hpp"

namespace qv::json {

using namespace calivorn_viz;

// Plot-scene records: every optional field may also be left out at the end of the array form.

template <>
struct RecordTraits<MvsAxesMetadata> {
    using R = MvsAxesMetadata;
    // Quoted in the reader's errors, so a null in a list of axes gives "invalid type: null,
    // expected struct MvsAxesMetadata". The tests compare such messages in full.
    static constexpr std::string_view expecting = "struct MvsAxesMetadata";
    // The order here is also that of the array form, so a new field belongs at the end: put in the
    // middle, it would shift the meaning of each later element. These keys have one spelling each,
    // and `x_label` would be skipped as unknown.
    static constexpr auto fields = field_list(
        defaulted("title", &R::title), defaulted("xLabel", &R::x_label), defaulted("yLabel", &R::y_label),
        defaulted("zLabel", &R::z_label), defaulted("xLog", &R::x_log), defaulted("yLog", &R::y_log),
        defaulted("gridEnabled", &R::grid_enabled), defaulted("boxEnabled", &R::box_enabled),
        defaulted("axisEqual", &R::axis_equal), defaulted("legendEnabled", &R::legend_enabled),
        defaulted("xLimits", &R::x_limits), defaulted("yLimits", &R::y_limits), defaulted("zLimits", &R::z_limits));
};

template <>
struct RecordTraits<MvsFigureMetadata> {
    using R = MvsFigureMetadata;
    static constexpr std::string_view expecting = "struct MvsFigureMetadata";
    // Nine fields: `["T",null,"y"]` sets the title and the y label and leaves the rest without
    // value, while a tenth element fails with "trailing characters".
    static constexpr auto fields = field_list(
        defaulted("title", &R::title), defaulted("xLabel", &R::x_label), defaulted("yLabel", &R::y_label),
        defaulted("zLabel", &R::z_label), defaulted("gridEnabled", &R::grid_enabled),
        defaulted("legendEnabled", &R::legend_enabled), defaulted("backgroundRgba", &R::background_rgba),
        defaulted("activeAxesIndex", &R::active_axes_index), defaulted("axesMetadata", &R::axes_metadata));
};

template <>
struct RecordTraits<MvsLayout> {
    using R = MvsLayout;
    static constexpr std::string_view expecting = "struct MvsLayout";
    // In array form `[1,2,[0]]` is one row, two columns and the index list [0].
    static constexpr auto fields = field_list(defaulted("axesRows", &R::axes_rows),
                                                   defaulted("axesCols", &R::axes_cols),
                                                   defaulted("axesIndices", &R::axes_indices));
};

template <>
struct RecordTraits<MvsLegendEntry> {
    using R = MvsLegendEntry;
    static constexpr std::string_view expecting = "struct MvsLegendEntry";
    // Both spellings fill the same field, so `colorRgba` next to `color_rgba` is a duplicate. The
    // message names the first spelling, `color_rgba`, whichever the file used.
    static constexpr auto fields = field_list(
        required("label", &R::label), defaulted("color_rgba", &R::color_rgba).also("colorRgba"),
        defaulted("line_style", &R::line_style).also("lineStyle"),
        defaulted("marker_style", &R::marker_style).also("markerStyle"));
};

template <>
struct RecordTraits<MvsContourVertex> {
    using R = MvsContourVertex;
    static constexpr std::string_view expecting = "struct MvsContourVertex";
    // The camel-case spelling comes first here, the reverse of the plot and legend tables, so a
    // duplicate is reported as `colorRgba`.
    static constexpr auto fields = field_list(required("position", &R::position),
                                                   defaulted("colorRgba", &R::color_rgba).also("color_rgba"));
};

template <>
struct RecordTraits<MvsPlot> {
    using R = MvsPlot;
    static constexpr std::string_view expecting = "struct MvsPlot";
    // Only `kind` must be given, so `["bar"]` is a whole plot; which other fields count depends on
    // the kind and is settled in mvs_plot_to_ucv_trace. The number of entries is part of an error,
    // "expected struct MvsPlot with 27 elements", so a new field changes that text and its test.
    static constexpr auto fields = field_list(
        required("kind", &R::kind), defaulted("x", &R::x), defaulted("y", &R::y), defaulted("z", &R::z),
        defaulted("label", &R::label), defaulted("color_rgba", &R::color_rgba).also("colorRgba"),
        defaulted("line_style", &R::line_style).also("lineStyle"),
        defaulted("line_width", &R::line_width).also("lineWidth"),
        defaulted("marker_style", &R::marker_style).also("markerStyle"),
        defaulted("marker_size", &R::marker_size).also("markerSize"), defaulted("fill", &R::fill),
        defaulted("values", &R::values), defaulted("labels", &R::labels),
        defaulted("group_index", &R::group_index).also("groupIndex"),
        defaulted("group_count", &R::group_count).also("groupCount"),
        defaulted("axes_index", &R::axes_index).also("axesIndex"),
        defaulted("histogram_bin_edges", &R::histogram_bin_edges).also("histogramBinEdges"),
        defaulted("legend_entries", &R::legend_entries).also("legendEntries"), defaulted("vertices", &R::vertices),
        defaulted("bounds_min", &R::bounds_min).also("boundsMin"),
        defaulted("bounds_max", &R::bounds_max).also("boundsMax"), defaulted("base_z", &R::base_z).also("baseZ"),
        defaulted("force_3d", &R::force_3d).also("force3d"), defaulted("u", &R::u), defaulted("v", &R::v),
        defaulted("scale", &R::scale), defaulted("head_size", &R::head_size).also("headSize"));
};

template <>
struct RecordTraits<MvsFigure> {
    using R = MvsFigure;
    static constexpr std::string_view expecting = "struct MvsFigure";
    // `layout` and `metadata` are optional members and take null as no value. `plots` is a plain
    // list: left out it stays empty, but null is refused.
    static constexpr auto fields =
        field_list(required("schemaVersion", &R::schema_version), defaulted("layout", &R::layout),
                        defaulted("metadata", &R::metadata), defaulted("plots", &R::plots));
};

template <>
struct RecordTraits<MvsFigureScene> {
    using R = MvsFigureScene;
    static constexpr std::string_view expecting = "struct MvsFigureScene";
    // The array form needs all three as well: `[1,"k"]` fails with "invalid length 2". The figure
    // inside must carry a `schemaVersion` of its own.
    static constexpr auto fields = field_list(required("schemaVersion", &R::schema_version),
                                                   required("kind", &R::kind), required("figure", &R::figure));
};

// The written chart: keys in table order, optional keys left out when without value.

template <>
struct RecordTraits<UcvTrace> {
    using R = UcvTrace;
    static constexpr std::string_view expecting = "struct UcvTrace";
    // Which optional keys a trace gets follows from the members its plot kind filled in: a surface
    // sets z and a colour map, but no colour or marker.
    static constexpr auto fields = field_list(
        required("chartType", &R::chart_type), omitted_when_empty("name", &R::name),
        omitted_when_empty("color", &R::color), omitted_when_empty("x", &R::x), omitted_when_empty("y", &R::y),
        omitted_when_empty("z", &R::z), omitted_when_empty("lineWidth", &R::line_width),
        omitted_when_empty("lineStyle", &R::line_style), omitted_when_empty("marker", &R::marker),
        omitted_when_empty("markerSize", &R::marker_size), omitted_when_empty("sizes", &R::sizes),
        omitted_when_empty("alpha", &R::alpha), omitted_when_empty("opacity", &R::opacity),
        omitted_when_empty("barWidth", &R::bar_width), omitted_when_empty("colors", &R::colors),
        omitted_when_empty("horizontal", &R::horizontal), omitted_when_empty("binEdges", &R::bin_edges),
        omitted_when_empty("colorMap", &R::color_map), omitted_when_empty("levels", &R::levels),
        omitted_when_empty("filled", &R::filled), omitted_when_empty("u", &R::u), omitted_when_empty("v", &R::v),
        omitted_when_empty("scale", &R::scale), omitted_when_empty("headSize", &R::head_size));
};

template <>
struct RecordTraits<UcvAxes> {
    using R = UcvAxes;
    static constexpr std::string_view expecting = "struct UcvAxes";
    // The two required keys are written even for axes that no plot was drawn into; their list of
    // traces is then empty.
    static constexpr auto fields = field_list(
        omitted_when_empty("title", &R::title), omitted_when_empty("xLabel", &R::x_label),
        omitted_when_empty("yLabel", &R::y_label), omitted_when_empty("zLabel", &R::z_label),
        omitted_when_empty("xLog", &R::x_log), omitted_when_empty("yLog", &R::y_log),
        omitted_when_empty("xLimits", &R::x_limits), omitted_when_empty("yLimits", &R::y_limits),
        omitted_when_empty("zLimits", &R::z_limits), omitted_when_empty("grid", &R::grid),
        omitted_when_empty("box", &R::box), omitted_when_empty("axisEqual", &R::axis_equal),
        required("position", &R::position), required("traces", &R::traces));
};

template <>
struct RecordTraits<UcvChart> {
    using R = UcvChart;
    static constexpr std::string_view expecting = "struct UcvChart";
    // mvs_figure_to_ucv does not assign `version`, so a converted chart carries the number
    // UcvChart starts with.
    static constexpr auto fields = field_list(
        required("version", &R::version), omitted_when_empty("title", &R::title),
        omitted_when_empty("background", &R::background), omitted_when_empty("showLegend", &R::show_legend),
        omitted_when_empty("grid", &R::grid), required("axes", &R::axes));
};

// The chart check's reading view.

template <>
struct RecordTraits<UcvFileTrace> {
    using R = UcvFileTrace;
    static constexpr std::string_view expecting = "struct UcvFileTrace";
    // The one key this view needs from a trace. The others, long coordinate lists included, have
    // no entry here and are skipped.
    static constexpr auto fields = field_list(required("chartType", &R::chart_type));
};

template <>
struct RecordTraits<UcvFileAxes> {
    using R = UcvFileAxes;
    static constexpr std::string_view expecting = "struct UcvFileAxes";
    // The fourth entry is `traces`, where the written axes have `zLabel`, so the view matches a
    // chart by its keys and not by position.
    static constexpr auto fields =
        field_list(defaulted("title", &R::title), defaulted("xLabel", &R::x_label),
                        defaulted("yLabel", &R::y_label), defaulted("traces", &R::traces));
};

template <>
struct RecordTraits<UcvFile> {
    using R = UcvFile;
    static constexpr std::string_view expecting = "struct UcvFile";
    // Nothing is required, so a chart without a title or axes still reads, and judging it is left
    // to the caller.
    static constexpr auto fields = field_list(defaulted("title", &R::title), defaulted("axes", &R::axes));
};

}  // namespace qv::json
