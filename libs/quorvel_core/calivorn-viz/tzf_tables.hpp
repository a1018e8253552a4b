// The record tables of the TZF scene and command readers, and what both readers share. Private to
// this library: include from its .cpp files only.
#pragma once

#include "quorvel_core/calivorn-viz/tzf.hpp"

#include "common/json/record.hpp"

#include <array>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

namespace qv::json {

using namespace calivorn_viz;

// Each enum is read from one of the words listed for it. The array size is written out by hand:
// too many words fail to compile, but too few leave empty names at the end, so change the number
// together with the list.
template <>
struct EnumTraits<TzfAxisScale> {
    static constexpr std::array<std::string_view, 2> names{"linear", "log"};
};
template <>
struct EnumTraits<TzfLineStyle> {
    static constexpr std::array<std::string_view, 4> names{"solid", "dashed", "dotted", "dashdot"};
};
template <>
struct EnumTraits<TzfMarker> {
    // Multi-part words such as "triangleup" have no separator, unlike the snake_case keys of the
    // drawn kinds.
    static constexpr std::array<std::string_view, 10> names{"none",   "circle",  "cross",      "plus",         "star",
                                                            "square", "diamond", "triangleup", "triangledown", "arrow"};
};
template <>
struct EnumTraits<TzfShading> {
    static constexpr std::array<std::string_view, 3> names{"flat", "faceted", "interp"};
};
template <>
struct EnumTraits<TzfHorizontalAlign> {
    static constexpr std::array<std::string_view, 3> names{"left", "center", "right"};
};
template <>
struct EnumTraits<TzfVerticalAlign> {
    static constexpr std::array<std::string_view, 3> names{"top", "middle", "bottom"};
};
template <>
struct EnumTraits<TzfLegendLocation> {
    // "none" comes last here but first among the markers, so the position of "none" in one list
    // says nothing about another.
    static constexpr std::array<std::string_view, 10> names{"best",      "north",     "south",     "east",      "west",
                                                            "northeast", "northwest", "southeast", "southwest", "none"};
};
template <>
struct EnumTraits<TzfThemeVariant> {
    static constexpr std::array<std::string_view, 3> names{"light", "dark", "highcontrast"};
};

// Every field that is not required may also be left off the end of the array form.

// The drawn kinds share their keys between scene elements and commands.
template <class R>
constexpr auto line_fields() {
    // The order is that of the array form, so moving or inserting a field changes what existing
    // arrays mean: the third value is z and the fourth is color. Only x and y must be present. R
    // has to have every member named here, or the table does not compile; TzfLine and TzfLineCmd
    // both go through it.
    return field_list(required("x", &R::x), required("y", &R::y), defaulted("z", &R::z),
                           defaulted("color", &R::color), defaulted("line_width", &R::line_width),
                           defaulted("line_style", &R::line_style), defaulted("marker", &R::marker),
                           defaulted("marker_size", &R::marker_size),
                           defaulted("marker_face_color", &R::marker_face_color), defaulted("label", &R::label));
}

template <class R>
constexpr auto scatter_fields() {
    // The third slot is z, as for lines, but the fourth holds sizes, so an array written for a
    // line does not fit a scatter.
    return field_list(required("x", &R::x), required("y", &R::y), defaulted("z", &R::z),
                           defaulted("sizes", &R::sizes), defaulted("colors", &R::colors),
                           defaulted("color_map", &R::color_map), defaulted("marker", &R::marker),
                           defaulted("alpha", &R::alpha), defaulted("label", &R::label));
}

template <class R>
constexpr auto bar_fields() {
    // Bars have no z: the third value of the array form is bar_width, where lines and scatters
    // have z.
    return field_list(required("x", &R::x), required("y", &R::y), defaulted("bar_width", &R::bar_width),
                           defaulted("colors", &R::colors), defaulted("horizontal", &R::horizontal),
                           defaulted("label", &R::label));
}

template <class R>
constexpr auto surface_fields() {
    // Unlike for lines and scatters, z is required, so the shortest array form has three fields.
    return field_list(required("x", &R::x), required("y", &R::y), required("z", &R::z),
                           defaulted("color_map", &R::color_map), defaulted("edge_color", &R::edge_color),
                           defaulted("edge_alpha", &R::edge_alpha), defaulted("shading", &R::shading));
}

// The required text stands after the optional z. An object may leave z out, but an array cannot
// skip a slot, so its shortest form is x, y, z, text: four fields, not three.
template <class R>
constexpr auto text_fields() {
    return field_list(required("x", &R::x), required("y", &R::y), defaulted("z", &R::z),
                           required("text", &R::text), defaulted("color", &R::color),
                           defaulted("font_size", &R::font_size),
                           defaulted("horizontal_alignment", &R::horizontal_alignment),
                           defaulted("vertical_alignment", &R::vertical_alignment));
}

template <class R>
constexpr auto contour_fields() {
    // The first three fields are the same required ones as for a surface; the tables part at the
    // fourth, levels here and color_map there.
    return field_list(required("x", &R::x), required("y", &R::y), required("z", &R::z),
                           defaulted("levels", &R::levels), defaulted("filled", &R::filled),
                           defaulted("color_map", &R::color_map), defaulted("line_color", &R::line_color));
}

// Scene elements.
template <>
struct RecordTraits<TzfLine> {
    // The wording matches the image error built in read_alternative, which puts "struct variant "
    // before the type's name and "::Image" after it. Keep them alike so that messages read the
    // same for all kinds.
    static constexpr std::string_view expecting = "struct variant TzfElement::Line";
    // Built at compile time from the template shared with TzfLineCmd, so a new key added there
    // reaches the element and the command together.
    static constexpr auto fields = line_fields<TzfLine>();
};
template <>
struct RecordTraits<TzfScatter> {
    static constexpr std::string_view expecting = "struct variant TzfElement::Scatter";
    static constexpr auto fields = scatter_fields<TzfScatter>();
};
template <>
struct RecordTraits<TzfBar> {
    static constexpr std::string_view expecting = "struct variant TzfElement::Bar";
    static constexpr auto fields = bar_fields<TzfBar>();
};
template <>
struct RecordTraits<TzfSurface> {
    static constexpr std::string_view expecting = "struct variant TzfElement::Surface";
    static constexpr auto fields = surface_fields<TzfSurface>();
};
template <>
struct RecordTraits<TzfText> {
    static constexpr std::string_view expecting = "struct variant TzfElement::Text";
    static constexpr auto fields = text_fields<TzfText>();
};
template <>
struct RecordTraits<TzfContour> {
    static constexpr std::string_view expecting = "struct variant TzfElement::Contour";
    static constexpr auto fields = contour_fields<TzfContour>();
};

// Scene records.
template <>
struct RecordTraits<LegendEntry> {
    using R = LegendEntry;
    static constexpr std::string_view expecting = "struct LegendEntry";
    // Keys of the scene records are camelCase ("lineStyle"), while the drawn elements inside a
    // scene use snake_case ("line_style"). The member names are snake_case in both, so the key
    // cannot be derived from the member.
    static constexpr auto fields =
        field_list(required("label", &R::label), defaulted("color", &R::color),
                        defaulted("lineStyle", &R::line_style), defaulted("marker", &R::marker));
};
template <>
struct RecordTraits<LegendConfig> {
    using R = LegendConfig;
    static constexpr std::string_view expecting = "struct LegendConfig";
    // The entries must be given, even if the list is empty; a location alone is not enough.
    static constexpr auto fields =
        field_list(required("entries", &R::entries), defaulted("location", &R::location));
};
template <>
struct RecordTraits<TextElement> {
    using R = TextElement;
    static constexpr std::string_view expecting = "struct TextElement";
    static constexpr auto fields = field_list(required("text", &R::text), defaulted("color", &R::color),
                                                   defaulted("fontSize", &R::font_size));
};
template <>
struct RecordTraits<FontConfig> {
    using R = FontConfig;
    static constexpr std::string_view expecting = "struct FontConfig";
    // Nothing is required, so an empty object is a valid font.
    static constexpr auto fields = field_list(defaulted("family", &R::family), defaulted("size", &R::size));
};
template <>
struct RecordTraits<TzfTheme> {
    using R = TzfTheme;
    static constexpr std::string_view expecting = "struct TzfTheme";
    // Only the variant must be named; palette, font and colours may each be left out separately.
    static constexpr auto fields =
        field_list(required("variant", &R::variant), defaulted("palette", &R::palette),
                        defaulted("font", &R::font), defaulted("gridColor", &R::grid_color),
                        defaulted("axisColor", &R::axis_color), defaulted("textColor", &R::text_color));
};
template <>
struct RecordTraits<TzfAxes> {
    using R = TzfAxes;
    static constexpr std::string_view expecting = "struct TzfAxes";
    // The optional id comes before the required position, so an array needs at least two values,
    // while an object can give position alone. The first fourteen fields follow the same order as
    // TzfAxesCmd; elements and legend exist only here.
    static constexpr auto fields =
        field_list(defaulted("id", &R::id), required("position", &R::position), defaulted("xlim", &R::xlim),
                        defaulted("ylim", &R::ylim), defaulted("zlim", &R::zlim), defaulted("xlabel", &R::xlabel),
                        defaulted("ylabel", &R::ylabel), defaulted("zlabel", &R::zlabel), defaulted("title", &R::title),
                        defaulted("xscale", &R::xscale), defaulted("yscale", &R::yscale), defaulted("grid", &R::grid),
                        defaulted("boxOn", &R::box_on), defaulted("aspectRatio", &R::aspect_ratio),
                        defaulted("elements", &R::elements), defaulted("legend", &R::legend));
};
template <>
struct RecordTraits<TzfScene> {
    using R = TzfScene;
    static constexpr std::string_view expecting = "struct TzfScene";
    // As an object, a scene needs just version, width, height and axes. As an array it needs seven
    // values, because axes is the seventh field and the slots for dpi, background and title before
    // it cannot be skipped; only theme and meta can be dropped from the end.
    static constexpr auto fields = field_list(
        required("version", &R::version), required("width", &R::width), required("height", &R::height),
        defaulted("dpi", &R::dpi), defaulted("background", &R::background), defaulted("title", &R::title),
        required("axes", &R::axes), defaulted("theme", &R::theme), defaulted("meta", &R::meta));
};

// Scene patterns.
template <>
struct RecordTraits<ElementPattern> {
    using R = ElementPattern;
    static constexpr std::string_view expecting = "struct ElementPattern";
    // A pattern must say which type of element it describes; everything else is optional. Its keys
    // are snake_case like those of the drawn elements, not camelCase like those of the legend
    // entries.
    static constexpr auto fields = field_list(
        required("type", &R::type), defaulted("color", &R::color), defaulted("line_style", &R::line_style),
        defaulted("marker", &R::marker), defaulted("has_z", &R::has_z), defaulted("label", &R::label));
};
template <>
struct RecordTraits<AxesPattern> {
    using R = AxesPattern;
    static constexpr std::string_view expecting = "struct AxesPattern";
    // No field is required, not even position, which has no key here although TzfAxes demands it.
    static constexpr auto fields = field_list(
        defaulted("id", &R::id), defaulted("xlim", &R::xlim), defaulted("ylim", &R::ylim), defaulted("zlim", &R::zlim),
        defaulted("xlabel", &R::xlabel), defaulted("ylabel", &R::ylabel), defaulted("zlabel", &R::zlabel),
        defaulted("title", &R::title), defaulted("xscale", &R::xscale), defaulted("yscale", &R::yscale),
        defaulted("grid", &R::grid), defaulted("elements", &R::elements));
};
template <>
struct RecordTraits<ScenePattern> {
    using R = ScenePattern;
    static constexpr std::string_view expecting = "struct ScenePattern";
    // Labels, limits, grid and elements can be given at the top level or inside axes. zlim, zlabel
    // and the scales have no top-level key, so a pattern that needs them has to use axes.
    static constexpr auto fields =
        field_list(defaulted("title", &R::title), defaulted("xlabel", &R::xlabel), defaulted("ylabel", &R::ylabel),
                        defaulted("grid", &R::grid), defaulted("xlim", &R::xlim), defaulted("ylim", &R::ylim),
                        defaulted("elements", &R::elements), defaulted("axes", &R::axes));
};

// Commands: nothing filled in.
template <>
struct RecordTraits<TzfFigureCmd> {
    using R = TzfFigureCmd;
    static constexpr std::string_view expecting = "struct variant TzfCommand::Figure";
    // An empty figure command is valid, whereas a scene must state its width and height.
    static constexpr auto fields =
        field_list(defaulted("id", &R::id), defaulted("width", &R::width), defaulted("height", &R::height),
                        defaulted("background", &R::background));
};
template <>
struct RecordTraits<TzfAxesCmd> {
    using R = TzfAxesCmd;
    static constexpr std::string_view expecting = "struct variant TzfCommand::Axes";
    // The same fourteen fields as the start of the TzfAxes table, with two differences: position
    // is optional, and the keys are "box_on" and "aspect_ratio" instead of "boxOn" and
    // "aspectRatio".
    static constexpr auto fields =
        field_list(defaulted("id", &R::id), defaulted("position", &R::position), defaulted("xlim", &R::xlim),
                        defaulted("ylim", &R::ylim), defaulted("zlim", &R::zlim), defaulted("xlabel", &R::xlabel),
                        defaulted("ylabel", &R::ylabel), defaulted("zlabel", &R::zlabel), defaulted("title", &R::title),
                        defaulted("xscale", &R::xscale), defaulted("yscale", &R::yscale), defaulted("grid", &R::grid),
                        defaulted("box_on", &R::box_on), defaulted("aspect_ratio", &R::aspect_ratio));
};
template <>
struct RecordTraits<TzfLineCmd> {
    static constexpr std::string_view expecting = "struct variant TzfCommand::Line";
    static constexpr auto fields = line_fields<TzfLineCmd>();
};
template <>
struct RecordTraits<TzfScatterCmd> {
    static constexpr std::string_view expecting = "struct variant TzfCommand::Scatter";
    static constexpr auto fields = scatter_fields<TzfScatterCmd>();
};
template <>
struct RecordTraits<TzfBarCmd> {
    static constexpr std::string_view expecting = "struct variant TzfCommand::Bar";
    static constexpr auto fields = bar_fields<TzfBarCmd>();
};
template <>
struct RecordTraits<TzfSurfaceCmd> {
    static constexpr std::string_view expecting = "struct variant TzfCommand::Surface";
    static constexpr auto fields = surface_fields<TzfSurfaceCmd>();
};
template <>
struct RecordTraits<TzfTextCmd> {
    static constexpr std::string_view expecting = "struct variant TzfCommand::Text";
    static constexpr auto fields = text_fields<TzfTextCmd>();
};
template <>
struct RecordTraits<TzfContourCmd> {
    static constexpr std::string_view expecting = "struct variant TzfCommand::Contour";
    static constexpr auto fields = contour_fields<TzfContourCmd>();
};
template <>
struct RecordTraits<TzfTitleCmd> {
    using R = TzfTitleCmd;
    static constexpr std::string_view expecting = "struct variant TzfCommand::Title";
    // The fields and their order are those of TextElement, but the size key is "font_size" here
    // and "fontSize" there.
    static constexpr auto fields = field_list(required("text", &R::text), defaulted("color", &R::color),
                                                   defaulted("font_size", &R::font_size));
};
template <>
struct RecordTraits<TzfLegendCmd> {
    using R = TzfLegendCmd;
    static constexpr std::string_view expecting = "struct variant TzfCommand::Legend";
    // Takes no entries, unlike LegendConfig, where they are required.
    static constexpr auto fields = field_list(defaulted("location", &R::location));
};
template <>
struct RecordTraits<TzfHoldCmd> {
    using R = TzfHoldCmd;
    static constexpr std::string_view expecting = "struct variant TzfCommand::Hold";
    // The mode has no fallback: a hold command without it fails to read.
    static constexpr auto fields = field_list(required("mode", &R::mode));
};

}  // namespace qv::json

namespace calivorn_viz::tzf_detail {

using qv::json::JsonError;
using qv::json::JStatus;
using qv::json::TextSource;

JsonError no_variant(TextSource& s, std::string_view type);

// The members of an image element or command: "extent" and the image data beside it.
JStatus read_image_members(TextSource& s, TzfImage& out, std::string_view tag);

// A record tagged by `tag` whose image variant keeps its picture's members beside the tag.
template <class V, std::size_t... I>
JStatus read_alternative(TextSource& s, V& out, const qv::json::TagFound& found, std::string_view tag,
                         std::string_view name, std::index_sequence<I...>) {
    JStatus st;
    // Turns the runtime kind into a compile-time index K, so that each alternative is read as its
    // own type. The fold below compares found.kind with 0, 1, 2 and so on: for kind 2 the first
    // two tests give false, the third calls this with K = 2, and the true after the comma stops
    // the fold even if that read failed. The tag names must therefore stand in the same order as
    // the alternatives of V.
    auto one = [&]<std::size_t K>(std::integral_constant<std::size_t, K>) {
        using Alt = std::variant_alternative_t<K, V>;
        // Read into a fresh record rather than into out, so a read that fails halfway leaves the
        // caller's value as it was.
        Alt rec{};
        if constexpr (std::is_same_v<Alt, TzfImage>) {
            // An image has no field table here and so no positions for its members; it can only be
            // read from an object.
            if (found.array_form) {
                st = qv::fail(
                    s.error("invalid type: sequence, expected struct variant " + std::string(name) + "::Image"));
            } else {
                // The object has not been opened at this point, unlike in the record branch below,
                // which calls begin_object itself before reading members.
                st = read_image_members(s, rec, tag);
            }
        } else if (found.array_form) {
            st = qv::json::read_record_elements(s, rec);
        } else {
            st = s.begin_object();
            if (st) st = qv::json::read_record_members(s, rec);
        }
        // Emplacing by index rather than by type picks the right alternative even if V holds the
        // same type twice.
        if (st) out.template emplace<K>(std::move(rec));
    };
    (void)((found.kind == I ? (one(std::integral_constant<std::size_t, I>{}), true) : false) || ...);
    return st;
}

// Reads the tag first, then the record it selects. N is both the number of tag names and the
// number of alternatives tried, so more names than V has alternatives fail to compile, while an
// alternative beyond the last name can never be chosen.
template <class V, std::size_t N>
JStatus read_plot_tagged(TextSource& s, V& out, std::string_view tag, const std::array<std::string_view, N>& kinds,
                         std::string_view name) {
    // The tag is read before the counters go up, so leaving early on a bad tag does not unbalance
    // them.
    qv::json::TagFound found = QV_TRY(qv::json::read_tag(s, tag, kinds, name));
    // Depth counters rather than flags, because tagged values can nest: inside read_parsed, which
    // starts both at 1, they go to 2 for this record and back to 1 afterwards, so the outer state
    // survives.
    ++s.buffered;
    ++s.tagged;
    // The status is kept instead of returned at once, so that the counters come down again on
    // failure as well as on success.
    JStatus st = read_alternative(s, out, found, tag, name, std::make_index_sequence<N>{});
    --s.tagged;
    --s.buffered;
    return st;
}

// A parsed value read by the same rules as its text; a word may also be {"word": {}} here.
template <class T>
ReadResult<T> read_parsed(const JsonValue& value) {
    // Writing the value back to text lets one set of readers and tables serve both inputs, at the
    // cost of a second pass over the whole document. The string is a named local declared before
    // s, so it outlives the source that reads from it.
    std::string text = qv::json::to_text(value);
    TextSource s(text, false);
    // Both counters start at 1, as if the whole value already sat inside a tagged record. They are
    // never lowered here because s ends with this call.
    s.buffered = 1;
    s.tagged = 1;
    // T must be default constructible. If the read fails, the half-filled object is dropped and
    // the error is returned in its place.
    T out{};
    QV_CHECK(qv::json::read(s, out));
    return out;
}

}  // namespace calivorn_viz::tzf_detail
