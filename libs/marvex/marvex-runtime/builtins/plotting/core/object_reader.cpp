// get on plot-object handles: one property table per kind, read for single names and for the
// struct of all properties alike. The object is read in place under one short hold of the registry
// lock: only the values asked for are copied out.
#include <cmath>
#include <limits>

#include "marvex/marvex-builtins/text.hpp"
#include "marvex/marvex-runtime/builtins/plotting/core/gpu_helpers.hpp"
#include "marvex/marvex-runtime/builtins/plotting/core/handle_properties.hpp"
#include "marvex/marvex-runtime/builtins/plotting/core/properties.hpp"

namespace marvex_runtime::builtins::plotting {

namespace core::object_reader {
namespace {

namespace mp = marvex_plot::plots;
using Opt = std::optional<Value>;

// What a field reader may look at. The pointers are borrowed: apart from the entry they lead into
// a figure in the registry, so they must not outlive the hold on it. read_entry sets those its
// kind needs before a table is read, and the readers dereference them without a null check. A new
// reader may therefore use just the pointers that read_entry fills for its kind.
struct ReadCtx {
    const PlotObjectEntry* entry = nullptr;
    const PlotElement* element = nullptr;            // element kinds and heatmaps
    const mp::AxesMetadata* axes = nullptr;          // heatmaps
    const mp::TextAnnotation* annotation = nullptr;  // text objects
};

// The value a single read gives for an optional field whose source is absent.
enum class Absent : std::uint8_t { Never, EmptyText, Zero, None, False, EmptyRow };

// One property: its spelling in the struct, a reader and a fallback. A reader returns nullopt when
// the plot has no such value. The struct of all properties then leaves the field out, while a read
// by name gives the fallback instead, so the two forms differ on purpose for the same plot.
struct Field {
    std::string_view name;
    Opt (*read)(const ReadCtx&);
    // Never marks a reader that gives a value each time. If such a reader returned nullopt after
    // all, a single read would fall back to empty text.
    Absent absent = Absent::Never;
};

// The key is in lower case, as canonical names are. The field must be spelled exactly as in the
// kind's table, capitals included, or the alias finds nothing.
struct Alias {
    std::string_view key;
    std::string_view field;
};

// The type is what get reports as Type, and the word is what error messages use. They differ where
// kinds share a type: a plot3 object reports "line" but fails with "unsupported plot3 property".
// The spans point at static arrays, so the tables are not copied.
struct KindTable {
    std::string_view type;
    std::string_view word;
    std::span<const Field> fields;
    std::span<const Alias> aliases = {};
};

Value num(double x) { return Value(x); }
Value text(std::string s) { return Value(std::move(s)); }
Value colour(const Rgba& c) { return Value(color_to_text(c)); }
Value row(const std::vector<double>& v) { return row_vector_value(v); }
// A missing label gives no value, so the struct drops the field. label_or_empty below gives empty
// text instead, which keeps the field in the struct. The choice between the two decides whether a
// table's DisplayName can be missing.
Opt label(const std::optional<std::string>& l) { return l ? Opt(Value(*l)) : std::nullopt; }
Value label_or_empty(const std::optional<std::string>& l) { return Value(l.value_or(std::string())); }

// Turns a stored point size into SizeData by dividing and then squaring. A size of 8 gives about 6
// and so about 36. Sizes below 1 count as 1, so the result does not drop below about 0.56.
double size_data(float size) {
    float s = size;
    // The negated comparison also catches NaN, for which a plain s < 1 would be false and let the
    // NaN through.
    if (!(s >= 1.0f)) s = 1.0f;
    const float q = s / 1.3333334f;
    return static_cast<double>(q) * static_cast<double>(q);
}

Value empty_row() { return row_vector_value({}); }

template <class R>
const R& rec(const ReadCtx& c) {
    // The dereference is unchecked. It relies on read_entry having compared the element's kind
    // with the one the table is written for, so R must be the record type of that kind.
    return *c.element->as<R>();
}

// Marker fields of lines and stems.
template <class R>
Opt marker_kind(const ReadCtx& c) {
    // Without a marker there is no value, so the struct leaves the marker fields out. A read by
    // name then gives "none", 0 or false, as the table row says.
    const auto& m = rec<R>(c).marker;
    return m ? Opt(text(marker_code_text(m->shape))) : std::nullopt;
}
template <class R>
Opt marker_size(const ReadCtx& c) {
    const auto& m = rec<R>(c).marker;
    // The size is returned as stored, without the conversion that size_data applies to the
    // SizeData of scatter plots.
    return m ? Opt(num(m->size)) : std::nullopt;
}
template <class R>
Opt marker_face(const ReadCtx& c) {
    const auto& m = rec<R>(c).marker;
    return m ? Opt(colour(m->face_color)) : std::nullopt;
}
template <class R>
Opt marker_edge(const ReadCtx& c) {
    const auto& m = rec<R>(c).marker;
    return m ? Opt(colour(m->edge_color)) : std::nullopt;
}
template <class R>
Opt marker_filled(const ReadCtx& c) {
    const auto& m = rec<R>(c).marker;
    return m ? Opt(Value(m->filled)) : std::nullopt;
}

// The entry must hold histogram data, or std::get throws. The data lives in the entry itself,
// which is why a histogram can be read without its figure.
const HistogramData& hist(const ReadCtx& c) { return std::get<HistogramData>(c.entry->data); }
const HeatmapData& heat(const ReadCtx& c) { return std::get<HeatmapData>(c.entry->data); }

// Picks one coordinate of each point, with k as 0, 1 or 2 for x, y or z. The index is not checked.
std::vector<double> vertex_coordinates(const std::vector<Vec3>& vs, int k) {
    std::vector<double> out;
    out.reserve(vs.size());
    for (const Vec3& v : vs) out.push_back(v[k]);
    return out;
}

// Builds a matrix with one row per face, as wide as the longest face. Shorter faces are padded
// with NaN, and the zero-based vertex indices become one-based. Faces {0,1,2} and {0,2,3,4} give
// the rows 1 2 3 NaN and 1 3 4 5, stored by columns as 1, 1, 2, 3, 3, 4, NaN, 5. With no faces the
// result is 0 by 0.
Value faces_to_matrix(const std::vector<std::vector<std::uint64_t>>& faces) {
    std::size_t cols = 0;
    for (const auto& f : faces) cols = std::max(cols, f.size());
    const std::size_t rows = faces.size();
    // Filling with NaN first means the loop writes just the indices that exist, and the gaps need
    // no extra step.
    std::vector<double> data(rows * cols, std::numeric_limits<double>::quiet_NaN());
    for (std::size_t i = 0; i < rows; ++i)
        for (std::size_t j = 0; j < faces[i].size(); ++j) data[j * rows + i] = static_cast<double>(faces[i][j] + 1);
    return Value(marvex_builtins::make_tensor(std::move(data), {rows, cols}).value());
}

// The result is n by 3 and stored by columns: the x values come first, then y, then z. No vertices
// give 0 by 3.
Value vertices_to_matrix(const std::vector<Vec3>& vs) {
    const std::size_t n = vs.size();
    std::vector<double> data(n * 3);
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t k = 0; k < 3; ++k) data[k * n + i] = vs[i][k];
    return Value(marvex_builtins::make_tensor(std::move(data), {n, 3}).value());
}

// The outer vector runs over columns, as in the grids that check_grid_dimensions makes, so
// {{1,2},{3,4},{5,6}} becomes a 2 by 3 matrix holding 1 to 6 in order. The first column sets the
// row count. The columns are laid end to end, so they must have equal length for values to stay in
// their rows.
Value z_grid_to_matrix(const std::vector<std::vector<double>>& grid) {
    const std::size_t cols = grid.size();
    const std::size_t rows = cols == 0 ? 0 : grid[0].size();
    std::vector<double> data;
    data.reserve(rows * cols);
    for (const auto& column : grid) data.insert(data.end(), column.begin(), column.end());
    // The tensor needs exactly rows times cols values, since its result is unwrapped without a
    // check. This pads or cuts the data to that count.
    data.resize(rows * cols, std::numeric_limits<double>::quiet_NaN());
    return Value(marvex_builtins::make_tensor(std::move(data), {rows, cols}).value());
}

// ---------------------------------------------------------------------------------------------
// The tables, one per kind, in the order of the struct's fields.

const Field kHistogram[] = {
    {"BinEdges", [](const ReadCtx& c) -> Opt { return row(hist(c).bin_edges); }},
    {"BinCounts", [](const ReadCtx& c) -> Opt {
         // The entry keeps the counts and the name of the normalization, and the scaling is worked
         // out on each read. NumBins comes from the number of counts and is not affected.
         const auto& h = hist(c);
         return row(normalized_bin_counts(h.bin_counts, h.bin_edges, h.normalization));
     }},
    {"Normalization", [](const ReadCtx& c) -> Opt { return text(hist(c).normalization); }},
    {"NumBins", [](const ReadCtx& c) -> Opt { return num(static_cast<double>(hist(c).bin_counts.size())); }},
    {"DisplayName", [](const ReadCtx& c) -> Opt { return label_or_empty(hist(c).label); }},
};

// DisplayName and the marker fields can be missing here. A line with neither label nor marker
// gives a struct that ends at LineStyle, yet each of those names can still be read singly.
const Field kLine[] = {
    {"XData", [](const ReadCtx& c) -> Opt { return row(rec<mp::LinePlot>(c).x_data); }},
    {"YData", [](const ReadCtx& c) -> Opt { return row(rec<mp::LinePlot>(c).y_data); }},
    {"Color", [](const ReadCtx& c) -> Opt { return colour(rec<mp::LinePlot>(c).color); }},
    {"LineWidth", [](const ReadCtx& c) -> Opt { return num(rec<mp::LinePlot>(c).line_width); }},
    {"LineStyle", [](const ReadCtx& c) -> Opt { return text(line_style_text(rec<mp::LinePlot>(c).line_style)); }},
    {"DisplayName", [](const ReadCtx& c) -> Opt { return label(rec<mp::LinePlot>(c).label); }, Absent::EmptyText},
    {"Marker", marker_kind<mp::LinePlot>, Absent::None},
    {"MarkerSize", marker_size<mp::LinePlot>, Absent::Zero},
    {"MarkerFaceColor", marker_face<mp::LinePlot>, Absent::None},
    {"MarkerEdgeColor", marker_edge<mp::LinePlot>, Absent::None},
    {"Filled", marker_filled<mp::LinePlot>, Absent::False},
};

// The marker shape is a plain field of the record, so Marker needs no fallback, unlike for lines.
// LineWidth is the width of the marker's edge.
const Field kScatter[] = {
    {"XData", [](const ReadCtx& c) -> Opt { return row(rec<mp::ScatterPlot>(c).x_data); }},
    {"YData", [](const ReadCtx& c) -> Opt { return row(rec<mp::ScatterPlot>(c).y_data); }},
    {"Marker", [](const ReadCtx& c) -> Opt { return text(marker_code_text(rec<mp::ScatterPlot>(c).marker_shape)); }},
    {"SizeData", [](const ReadCtx& c) -> Opt { return num(size_data(rec<mp::ScatterPlot>(c).point_size)); }},
    {"MarkerFaceColor", [](const ReadCtx& c) -> Opt { return colour(rec<mp::ScatterPlot>(c).face_color); }},
    {"MarkerEdgeColor", [](const ReadCtx& c) -> Opt { return colour(rec<mp::ScatterPlot>(c).edge_color); }},
    {"LineWidth", [](const ReadCtx& c) -> Opt { return num(rec<mp::ScatterPlot>(c).edge_width); }},
    {"DisplayName", [](const ReadCtx& c) -> Opt { return label(rec<mp::ScatterPlot>(c).label); }, Absent::EmptyText},
};

const Field kBar[] = {
    {"FaceColor", [](const ReadCtx& c) -> Opt { return colour(rec<mp::BarChart>(c).color); }},
    {"BarWidth", [](const ReadCtx& c) -> Opt { return num(rec<mp::BarChart>(c).bar_width); }},
    {"DisplayName", [](const ReadCtx& c) -> Opt { return label(rec<mp::BarChart>(c).label); }, Absent::EmptyText},
};
// Lets "Color" read FaceColor, for bars and patches alike. The struct of all properties lists
// FaceColor alone.
const Alias kFaceColorAlias[] = {{"color", "FaceColor"}};

// BaseLine is a logical telling whether the baseline is shown, while BaseValue is its position.
const Field kStem[] = {
    {"BaseValue", [](const ReadCtx& c) -> Opt { return num(rec<mp::StemPlot>(c).baseline); }},
    {"BaseLine", [](const ReadCtx& c) -> Opt { return Value(rec<mp::StemPlot>(c).baseline_visible); }},
    {"LineWidth", [](const ReadCtx& c) -> Opt { return num(rec<mp::StemPlot>(c).line_width); }},
    {"LineStyle", [](const ReadCtx& c) -> Opt { return text(line_style_text(rec<mp::StemPlot>(c).line_style)); }},
    {"Color", [](const ReadCtx& c) -> Opt { return colour(rec<mp::StemPlot>(c).color); }},
    {"Marker", marker_kind<mp::StemPlot>, Absent::None},
    {"MarkerSize", marker_size<mp::StemPlot>, Absent::Zero},
    {"MarkerFaceColor", marker_face<mp::StemPlot>, Absent::None},
    {"MarkerEdgeColor", marker_edge<mp::StemPlot>, Absent::None},
    {"Filled", marker_filled<mp::StemPlot>, Absent::False},
};

const Field kErrorBar[] = {
    {"LineWidth", [](const ReadCtx& c) -> Opt { return num(rec<mp::ErrorBarPlot>(c).line_width); }},
    {"LineStyle", [](const ReadCtx& c) -> Opt {
         // The cast goes by number, so the stored style must use the numbering of LineStyle.
         // Reordering that enum would change what is reported here without a compile error.
         return text(line_style_text(static_cast<LineStyle>(rec<mp::ErrorBarPlot>(c).line_style)));
     }},
    {"Color", [](const ReadCtx& c) -> Opt { return colour(rec<mp::ErrorBarPlot>(c).color); }},
    {"CapSize", [](const ReadCtx& c) -> Opt { return num(rec<mp::ErrorBarPlot>(c).cap_size); }},
    {"Marker", marker_kind<mp::ErrorBarPlot>, Absent::None},
    {"MarkerSize", marker_size<mp::ErrorBarPlot>, Absent::Zero},
};

const Field kStairs[] = {
    {"XData", [](const ReadCtx& c) -> Opt { return row(rec<mp::StairsPlot>(c).x_data); }},
    {"YData", [](const ReadCtx& c) -> Opt { return row(rec<mp::StairsPlot>(c).y_data); }},
    {"Color", [](const ReadCtx& c) -> Opt { return colour(rec<mp::StairsPlot>(c).color); }},
    {"LineWidth", [](const ReadCtx& c) -> Opt { return num(rec<mp::StairsPlot>(c).line_width); }},
    {"DisplayName", [](const ReadCtx& c) -> Opt { return label(rec<mp::StairsPlot>(c).label); }, Absent::EmptyText},
};

const Field kQuiver[] = {
    {"Color", [](const ReadCtx& c) -> Opt { return colour(rec<mp::QuiverPlot>(c).color); }},
    {"LineWidth", [](const ReadCtx& c) -> Opt { return num(rec<mp::QuiverPlot>(c).line_width); }},
    {"AutoScaleFactor", [](const ReadCtx& c) -> Opt { return num(rec<mp::QuiverPlot>(c).scale); }},
    {"MaxHeadSize", [](const ReadCtx& c) -> Opt { return num(rec<mp::QuiverPlot>(c).head_size); }},
};

// An image is stored as a surface plot in image mode, so this table reads the surface record.
// read_entry checks the mode first.
const Field kImage[] = {
    {"XData", [](const ReadCtx& c) -> Opt { return row(rec<mp::SurfacePlot>(c).x_data); }},
    {"YData", [](const ReadCtx& c) -> Opt { return row(rec<mp::SurfacePlot>(c).y_data); }},
    {"CDataMapping", [](const ReadCtx& c) -> Opt {
         // A surface with its own colour grid reports "direct", and one without reports "scaled".
         return text(rec<mp::SurfacePlot>(c).color_grid ? "direct" : "scaled");
     }},
};

// A heatmap is read from two places: the title, axis labels, colour bar and colormap come from the
// axes, and the display labels and colour data from the entry. The titles use label_or_empty, so
// they stay in the struct even when unset.
const Field kHeatmap[] = {
    {"Title", [](const ReadCtx& c) -> Opt { return label_or_empty(c.axes->title); }},
    {"XLabel", [](const ReadCtx& c) -> Opt { return label_or_empty(c.axes->x_label); }},
    {"YLabel", [](const ReadCtx& c) -> Opt { return label_or_empty(c.axes->y_label); }},
    {"XDisplayLabels", [](const ReadCtx& c) -> Opt { return string_row_value(heat(c).x_labels); }},
    {"YDisplayLabels", [](const ReadCtx& c) -> Opt { return string_row_value(heat(c).y_labels); }},
    {"ColorData", [](const ReadCtx& c) -> Opt { return Value(heat(c).color_data); }},
    {"ColorbarVisible", [](const ReadCtx& c) -> Opt { return Value(c.axes->colorbar_enabled); }},
    {"Colormap", [](const ReadCtx& c) -> Opt { return text(colormap_read_name(c.axes->colormap)); }},
};
// "Colorbar" needs an alias since its field has a different name. "CData" needs none, because the
// canonical key for it is already "colordata", which matches ColorData.
const Alias kHeatmapAliases[] = {{"colorbar", "ColorbarVisible"}};

const Field kArea[] = {
    {"XData", [](const ReadCtx& c) -> Opt { return row(rec<mp::AreaPlot>(c).x_data); }},
    {"YData", [](const ReadCtx& c) -> Opt { return row(rec<mp::AreaPlot>(c).y_data); }},
    {"BaseValue", [](const ReadCtx& c) -> Opt { return num(rec<mp::AreaPlot>(c).baseline); }},
    {"Color", [](const ReadCtx& c) -> Opt { return colour(rec<mp::AreaPlot>(c).color); }},
};

// Unlike the image table, which reads the same record type, this one gives the heights and the
// face transparency.
const Field kSurface[] = {
    {"XData", [](const ReadCtx& c) -> Opt { return row(rec<mp::SurfacePlot>(c).x_data); }},
    {"YData", [](const ReadCtx& c) -> Opt { return row(rec<mp::SurfacePlot>(c).y_data); }},
    {"ZData", [](const ReadCtx& c) -> Opt {
         // The height grid is optional. Without it the struct omits ZData, and a read by name
         // gives a 1 by 0 row.
         const auto& z = rec<mp::SurfacePlot>(c).z_data;
         return z ? Opt(z_grid_to_matrix(*z)) : std::nullopt;
     }, Absent::EmptyRow},
    {"FaceAlpha", [](const ReadCtx& c) -> Opt { return num(rec<mp::SurfacePlot>(c).alpha); }},
    {"DisplayName", [](const ReadCtx& c) -> Opt { return label(rec<mp::SurfacePlot>(c).label); }, Absent::EmptyText},
};

// XData, YData and ZData list the vertices in stored order, one value per vertex. They are not
// expanded per face, so Faces is needed to tell which vertices belong together.
const Field kPatch[] = {
    {"Faces", [](const ReadCtx& c) -> Opt { return faces_to_matrix(rec<mp::PatchPlot>(c).faces); }},
    {"Vertices", [](const ReadCtx& c) -> Opt { return vertices_to_matrix(rec<mp::PatchPlot>(c).vertices); }},
    {"XData", [](const ReadCtx& c) -> Opt { return row(vertex_coordinates(rec<mp::PatchPlot>(c).vertices, 0)); }},
    {"YData", [](const ReadCtx& c) -> Opt { return row(vertex_coordinates(rec<mp::PatchPlot>(c).vertices, 1)); }},
    {"ZData", [](const ReadCtx& c) -> Opt { return row(vertex_coordinates(rec<mp::PatchPlot>(c).vertices, 2)); }},
    {"FaceColor", [](const ReadCtx& c) -> Opt {
         // The modes 1 and 2 are reported as words, and the stored face colour shows in other
         // modes alone.
         const auto& p = rec<mp::PatchPlot>(c);
         return text(p.face_mode == 1 ? "flat" : p.face_mode == 2 ? "none" : color_to_text(p.face_color));
     }},
    {"EdgeColor", [](const ReadCtx& c) -> Opt {
         // Hidden edges report "none" even though the record still holds an edge colour.
         const auto& p = rec<mp::PatchPlot>(c);
         return text(p.hide_edges ? "none" : color_to_text(p.edge_color));
     }},
    {"FaceAlpha", [](const ReadCtx& c) -> Opt { return num(rec<mp::PatchPlot>(c).face_alpha); }},
    {"EdgeAlpha", [](const ReadCtx& c) -> Opt { return num(rec<mp::PatchPlot>(c).edge_alpha); }},
    {"LineWidth", [](const ReadCtx& c) -> Opt { return num(rec<mp::PatchPlot>(c).edge_width); }},
    {"Visible", [](const ReadCtx& c) -> Opt { return Value(rec<mp::PatchPlot>(c).visible); }},
    {"DisplayName", [](const ReadCtx& c) -> Opt { return label(rec<mp::PatchPlot>(c).label); }, Absent::EmptyText},
};

const Field kPlot3[] = {
    {"XData", [](const ReadCtx& c) -> Opt { return row(rec<mp::Line3Plot>(c).x_data); }},
    {"YData", [](const ReadCtx& c) -> Opt { return row(rec<mp::Line3Plot>(c).y_data); }},
    {"ZData", [](const ReadCtx& c) -> Opt { return row(rec<mp::Line3Plot>(c).z_data); }},
    {"Color", [](const ReadCtx& c) -> Opt { return colour(rec<mp::Line3Plot>(c).color); }},
    {"LineWidth", [](const ReadCtx& c) -> Opt { return num(rec<mp::Line3Plot>(c).line_width); }},
    {"LineStyle", [](const ReadCtx& c) -> Opt { return text(line_style_text(rec<mp::Line3Plot>(c).line_style)); }},
    {"DisplayName", [](const ReadCtx& c) -> Opt { return label(rec<mp::Line3Plot>(c).label); }, Absent::EmptyText},
};

// Points are stored as whole vectors here, so the three coordinate rows are split out on each
// read. Plot3 above keeps three separate vectors and returns them directly.
const Field kScatter3[] = {
    {"XData", [](const ReadCtx& c) -> Opt { return row(vertex_coordinates(rec<mp::Scatter3Plot>(c).points, 0)); }},
    {"YData", [](const ReadCtx& c) -> Opt { return row(vertex_coordinates(rec<mp::Scatter3Plot>(c).points, 1)); }},
    {"ZData", [](const ReadCtx& c) -> Opt { return row(vertex_coordinates(rec<mp::Scatter3Plot>(c).points, 2)); }},
    {"Marker", [](const ReadCtx& c) -> Opt { return text(marker_code_text(rec<mp::Scatter3Plot>(c).marker_shape)); }},
    {"SizeData", [](const ReadCtx& c) -> Opt { return num(size_data(rec<mp::Scatter3Plot>(c).point_size)); }},
    {"MarkerFaceColor", [](const ReadCtx& c) -> Opt {
         // Of several point colours just the first is reported. The empty check matters because
         // front() on an empty vector is undefined, and zero in all four channels stands in for a
         // missing colour.
         const auto& colors = rec<mp::Scatter3Plot>(c).colors;
         return colour(colors.empty() ? Rgba{0, 0, 0, 0} : colors.front());
     }},
    {"MarkerEdgeColor", [](const ReadCtx& c) -> Opt { return colour(rec<mp::Scatter3Plot>(c).edge_color); }},
    {"LineWidth", [](const ReadCtx& c) -> Opt { return num(rec<mp::Scatter3Plot>(c).edge_width); }},
    {"DisplayName", [](const ReadCtx& c) -> Opt { return label(rec<mp::Scatter3Plot>(c).label); }, Absent::EmptyText},
};

// ZData is a single number here, the level of the contour, and not a grid as it is for surfaces.
const Field kContour[] = {
    {"ZData", [](const ReadCtx& c) -> Opt { return num(rec<mp::ContourPlot>(c).z_level); }},
    {"DisplayName", [](const ReadCtx& c) -> Opt { return label(rec<mp::ContourPlot>(c).label); }, Absent::EmptyText},
};

const Field kContourFill[] = {
    {"DisplayName", [](const ReadCtx& c) -> Opt { return label(rec<mp::ContourFillPlot>(c).label); },
     Absent::EmptyText},
};

// Label and DisplayName are separate texts, and both stay in the struct when unset, as empty text.
// Visible is the text "on" or "off", whereas patches and text objects give a logical.
const Field kReferenceLine[] = {
    {"Value", [](const ReadCtx& c) -> Opt { return num(rec<mp::ReferenceLine>(c).value); }},
    {"Orientation", [](const ReadCtx& c) -> Opt {
         return text(rec<mp::ReferenceLine>(c).orientation == mp::ReferenceOrientation::Vertical ? "vertical"
                                                                                                 : "horizontal");
     }},
    {"Color", [](const ReadCtx& c) -> Opt { return colour(rec<mp::ReferenceLine>(c).color); }},
    {"LineWidth", [](const ReadCtx& c) -> Opt { return num(rec<mp::ReferenceLine>(c).line_width); }},
    {"LineStyle", [](const ReadCtx& c) -> Opt { return text(line_style_text(rec<mp::ReferenceLine>(c).line_style)); }},
    {"Label", [](const ReadCtx& c) -> Opt { return label_or_empty(rec<mp::ReferenceLine>(c).label); }},
    {"LabelOrientation", [](const ReadCtx& c) -> Opt { return text(rec<mp::ReferenceLine>(c).label_orientation); }},
    {"DisplayName", [](const ReadCtx& c) -> Opt { return label_or_empty(rec<mp::ReferenceLine>(c).display_name); }},
    {"Visible", [](const ReadCtx& c) -> Opt { return text(rec<mp::ReferenceLine>(c).visible ? "on" : "off"); }},
};

const Field kPie[] = {
    {"DisplayName", [](const ReadCtx& c) -> Opt { return label(rec<mp::PieChart>(c).label); }, Absent::EmptyText},
};

// These readers use the annotation pointer and leave the element pointer alone, which is null for
// text objects. A reader built on rec would crash here.
const Field kText[] = {
    {"String", [](const ReadCtx& c) -> Opt { return text(c.annotation->text); }},
    {"Position", [](const ReadCtx& c) -> Opt { return point_to_row_vector(c.annotation->position); }},
    {"FontWeight", [](const ReadCtx& c) -> Opt { return label(c.annotation->style.font_weight); }, Absent::EmptyText},
    {"FontAngle", [](const ReadCtx& c) -> Opt { return label(c.annotation->style.font_angle); }, Absent::EmptyText},
    {"Interpreter", [](const ReadCtx& c) -> Opt { return label(c.annotation->style.interpreter); }, Absent::EmptyText},
    {"Color", [](const ReadCtx& c) -> Opt {
         // An unset colour reads as empty text and not as "none", which is what a missing marker
         // colour gives.
         const auto& col = c.annotation->style.color;
         return col ? Opt(colour(*col)) : std::nullopt;
     }, Absent::EmptyText},
    {"FontSize", [](const ReadCtx& c) -> Opt {
         // An unset font size reads as 0 by name, so 0 means that no size was chosen.
         const auto& s = c.annotation->style.font_size;
         return s ? Opt(num(*s)) : std::nullopt;
     }, Absent::Zero},
    {"Visible", [](const ReadCtx& c) -> Opt { return Value(c.annotation->style.visible); }},
};

// The kind's numeric value is the index, so the rows must stand in the order in which
// PlotObjectKind declares its kinds. A new kind needs a row at the matching position: a misplaced
// row would read the wrong record type, and a missing one would index past the end.
const KindTable& table_of(PlotObjectKind kind) {
    static const KindTable kTables[] = {
        {"histogram", "histogram", kHistogram},
        {"line", "line", kLine},
        {"scatter", "scatter", kScatter},
        {"bar", "bar", kBar, kFaceColorAlias},
        {"stem", "stem", kStem},
        {"errorbar", "errorbar", kErrorBar},
        {"stairs", "stairs", kStairs},
        {"quiver", "quiver", kQuiver},
        {"image", "image", kImage},
        {"heatmap", "heatmap", kHeatmap, kHeatmapAliases},
        {"area", "area", kArea},
        {"surface", "surface", kSurface},
        {"patch", "patch", kPatch, kFaceColorAlias},
        {"line", "plot3", kPlot3},
        {"scatter", "scatter3", kScatter3},
        {"contour", "contour", kContour},
        {"contour", "contourf", kContourFill},
        {"constantline", "reference line", kReferenceLine},
        {"pie", "pie", kPie},
        {"text", "text", kText},
    };
    return kTables[static_cast<std::size_t>(kind)];
}

// Supplies the fallback for a read by name. EmptyText and Never share the default branch.
Value absent_value(Absent a) {
    switch (a) {
        case Absent::Zero: return num(0);
        case Absent::None: return text("none");
        case Absent::False: return Value(false);
        case Absent::EmptyRow: return empty_row();
        default: return text("");
    }
}

// Compares without regard to case on the field's side alone, so the key must already be in lower
// case. "xdata" matches XData, but "XData" as the key fails at its first letter. Just the ASCII
// letters are folded.
bool same_key(std::string_view key, std::string_view field) {
    if (key.size() != field.size()) return false;
    for (std::size_t i = 0; i < key.size(); ++i) {
        char c = field[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (key[i] != c) return false;
    }
    return true;
}

// The parent is the number of the axes handle, worked out from the figure and axes index in the
// entry, so it needs no look at the figure.
Value common_parent(const PlotObjectEntry& e) { return num(axes_handle_number(e.figure, e.axes_index)); }

// Reads either the whole table or one name. Without a name it builds a struct: the three common
// fields first, then the table's fields in their order. With a name it tries the common names,
// then resolves an alias, then searches the table. An unknown name is an error, while a known one
// without a value gives its fallback.
qv::Result<Value, RuntimeError> read_kind(const KindTable& t, const ReadCtx& c,
                                          const std::optional<std::string>& name) {
    if (!name) {
        marvex_builtins::StructValue s;
        // The 3 covers Type, Parent and Children, which each kind has besides its table. Fields
        // that turn out absent leave the reserve partly unused.
        s.fields.reserve(3 + t.fields.size());
        s.fields.insert("Type", text(std::string(t.type)));
        s.fields.insert("Parent", common_parent(*c.entry));
        s.fields.insert("Children", empty_row());
        for (const Field& f : t.fields)
            if (Opt v = f.read(c)) s.fields.insert(std::string(f.name), std::move(*v));
        return Value(std::move(s));
    }
    // The canonical form lowers case and resolves the shared aliases, so the comparisons below can
    // use lower-case literals.
    const std::string canonical = canonical_property_key(*name);
    const std::string_view key = canonical;
    // The common names are tested before the table, so a table field called Type, Parent or
    // Children would not be reached by name.
    if (key == "type") return text(std::string(t.type));
    if (key == "parent") return common_parent(*c.entry);
    if (key == "children") return empty_row();
    // A key names a field in lower case; an alias names it as written.
    std::string_view field_key = key;
    bool alias = false;
    // For a bar, "Color" arrives as "color", matches the alias and turns into "FaceColor". The
    // flag records that the name now holds capitals.
    for (const Alias& a : t.aliases)
        if (a.key == key) {
            field_key = a.field;
            alias = true;
        }
    for (const Field& f : t.fields) {
        // An alias target has to match by exact spelling, because same_key expects a lower-case
        // key and would reject "FaceColor" at the F. Other keys are compared through same_key.
        if (alias ? f.name != field_key && !same_key(field_key, f.name) : !same_key(field_key, f.name)) continue;
        Opt v = f.read(c);
        // A missing value is not an error for a known property: the search ends here with the
        // fallback of that field.
        if (v) return std::move(*v);
        return absent_value(f.absent);
    }
    // The message shows the canonical key, so "FooBar" on a line appears as `foobar`.
    return qv::fail(plot_message_error("get", "unsupported " + std::string(t.word) + " property `" + canonical + "`"));
}

// The element each kind needs; image and heatmap need a surface in image mode.
mp::PlotKind element_kind_of(PlotObjectKind k) {
    // Says which element must sit at the entry's index, so that rec reads the right record type. A
    // wrong pairing here would pass the check in read_entry and then break the readers.
    switch (k) {
        case PlotObjectKind::Line: return mp::PlotKind::Line;
        case PlotObjectKind::Scatter: return mp::PlotKind::Scatter;
        case PlotObjectKind::Bar: return mp::PlotKind::Bar;
        case PlotObjectKind::Stem: return mp::PlotKind::Stem;
        case PlotObjectKind::ErrorBar: return mp::PlotKind::ErrorBar;
        case PlotObjectKind::Stairs: return mp::PlotKind::Stairs;
        case PlotObjectKind::Quiver: return mp::PlotKind::Quiver;
        case PlotObjectKind::Area: return mp::PlotKind::Area;
        case PlotObjectKind::Patch: return mp::PlotKind::Patch;
        case PlotObjectKind::Plot3: return mp::PlotKind::Line3;
        case PlotObjectKind::Scatter3: return mp::PlotKind::Scatter3;
        case PlotObjectKind::Contour: return mp::PlotKind::Contour;
        case PlotObjectKind::ContourFill: return mp::PlotKind::ContourFill;
        case PlotObjectKind::ReferenceLine: return mp::PlotKind::ReferenceLine;
        case PlotObjectKind::Pie: return mp::PlotKind::Pie;
        // Surface, Image and Heatmap share this result. Histogram and Text would land here too,
        // but read_entry returns for both before asking.
        default: return mp::PlotKind::Surface;
    }
}

// Kinds whose stale handles name the kind in both messages.
bool kind_worded_messages(PlotObjectKind k) {
    // For these kinds a missing figure or a bad index reads "invalid stem figure" or "invalid stem
    // handle". The rest say "invalid plot figure" and "invalid plot handle".
    switch (k) {
        case PlotObjectKind::Stem: case PlotObjectKind::ErrorBar: case PlotObjectKind::Quiver:
        case PlotObjectKind::Area: case PlotObjectKind::Image: case PlotObjectKind::Heatmap:
            return true;
        default: return false;
    }
}

RuntimeError get_error(std::string text) { return plot_message_error("get", text); }

}  // namespace
}  // namespace core::object_reader

namespace core::object_reader {
namespace {

// The property of the entry, its figure read in the registry held (a histogram's entry holds all it
// reads: no registry then).
qv::Result<Value, RuntimeError> read_entry(const PlotRegistry* registry, const PlotObjectEntry& entry,
                                           const std::optional<std::string>& name) {
    // Resolves the entry to live data and then hands over to read_kind. An entry can outlast what
    // it points to, so the figure, the index and the kind are checked in that order, each step
    // relying on the one before. The registry pointer may be null for histograms alone.
    const KindTable& t = table_of(entry.kind);
    ReadCtx c;
    c.entry = &entry;
    // This return must come before the registry is used, since the caller passes null for a
    // histogram.
    if (entry.kind == PlotObjectKind::Histogram) return read_kind(t, c, name);
    // Looking the figure up with find leaves the registry unchanged when the figure is gone.
    auto it = registry->figures.find(entry.figure);
    const Figure* fig = it == registry->figures.end() ? nullptr : &it->second.figure;
    if (entry.kind == PlotObjectKind::Text) {
        if (!fig) return qv::fail(get_error("invalid text figure"));
        // For text objects the element index counts the annotations of one axes and not the
        // figure's plots. The axes index is tested first because the second test uses it.
        if (entry.axes_index >= fig->axes_metadata.size() ||
            entry.element_index >= fig->axes_metadata[entry.axes_index].annotations.size())
            return qv::fail(get_error("invalid text handle"));
        c.annotation = &fig->axes_metadata[entry.axes_index].annotations[entry.element_index];
        return read_kind(t, c, name);
    }
    // A worded kind names itself in the next two messages. The kind mismatch further down names
    // the kind in either case.
    const bool worded = kind_worded_messages(entry.kind);
    const std::string_view word = t.word;
    if (!fig) return qv::fail(get_error(worded ? "invalid " + std::string(word) + " figure" : "invalid plot figure"));
    if (entry.element_index >= fig->plots.size())
        return qv::fail(get_error(worded ? "invalid " + std::string(word) + " handle" : "invalid plot handle"));
    const PlotElement& el = fig->plots[entry.element_index];
    // An index within range may now belong to a different plot, for example a bar where a line
    // used to be. Without this test the readers would treat that element as the wrong record type.
    if (el.kind() != element_kind_of(entry.kind))
        return qv::fail(get_error("invalid " + std::string(word) + " handle"));
    if (entry.kind == PlotObjectKind::Image || entry.kind == PlotObjectKind::Heatmap) {
        // The cast holds because element_kind_of asks for a surface for both kinds, and that was
        // compared just above. An ordinary surface at the index is turned away here.
        if (!el.as<marvex_plot::plots::SurfacePlot>()->image_mode)
            return qv::fail(get_error("handle does not reference " +
                                      std::string(entry.kind == PlotObjectKind::Image ? "an image" : "a heatmap") +
                                      " plot"));
        if (entry.kind == PlotObjectKind::Heatmap) {
            // Heatmap readers dereference the axes pointer, so the index is checked for this kind.
            // Other element kinds use the axes index just to compute the parent number.
            if (entry.axes_index >= fig->axes_metadata.size()) return qv::fail(get_error("invalid heatmap axes"));
            c.axes = &fig->axes_metadata[entry.axes_index];
        }
    }
    // Set after the checks, so a reader sees an element of the expected kind or does not run.
    c.element = &el;
    return read_kind(t, c, name);
}

}  // namespace
}  // namespace core::object_reader

// Reads from an entry the caller already has. The histogram branch does not ask for the registry,
// as its entry holds what the table reads. An empty name means the struct of all properties.
qv::Result<Value, RuntimeError> get_plot_object_property(const PlotObjectEntry& entry,
                                                         const std::optional<std::string>& name) {
    using namespace core::object_reader;
    if (entry.kind == PlotObjectKind::Histogram) return read_entry(nullptr, entry, name);
    // The temporary from plot_registry() lives until the end of this full expression, which covers
    // the whole read. Saving the raw pointer in a variable first would end the hold before
    // read_entry uses it.
    return read_entry(&*plot_registry(), entry, name);
}

// Finds the object behind a handle and reads it within one hold of the registry, so the entry
// can't change between the two steps. When the handle names no plot object the call still succeeds
// with an empty Value, so callers must test found before using the result.
qv::Result<Value, RuntimeError> get_plot_object_property_of(const Value& handle, const std::optional<std::string>& name,
                                                            bool& found) {
    using namespace core::object_reader;
    // Kept in a local until the return, because the entry pointer and the figure data read through
    // it depend on this hold.
    auto reg = plot_registry();
    const PlotObjectEntry* entry = find_plot_object(*reg, handle);
    // Set before the read, so found stays true when the object exists but the property fails. That
    // separates a stale or unsupported read from a handle of another sort.
    found = entry != nullptr;
    if (!found) return Value();
    return read_entry(&*reg, *entry, name);
}

}  // namespace marvex_runtime::builtins::plotting
