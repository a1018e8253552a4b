#include "quorvel_core/calivorn-viz/tzf.hpp"

#include "common/json/record.hpp"
#include "common/json/writer.hpp"
#include "common/text/utf8.hpp"

#include <algorithm>
#include <limits>

namespace qv::json {

using namespace calivorn_viz;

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
    return std::make_tuple(required("x", &R::x), required("y", &R::y), defaulted("z", &R::z),
                           defaulted("color", &R::color), defaulted("line_width", &R::line_width),
                           defaulted("line_style", &R::line_style), defaulted("marker", &R::marker),
                           defaulted("marker_size", &R::marker_size),
                           defaulted("marker_face_color", &R::marker_face_color), defaulted("label", &R::label));
}

template <class R>
constexpr auto scatter_fields() {
    return std::make_tuple(required("x", &R::x), required("y", &R::y), defaulted("z", &R::z),
                           defaulted("sizes", &R::sizes), defaulted("colors", &R::colors),
                           defaulted("color_map", &R::color_map), defaulted("marker", &R::marker),
                           defaulted("alpha", &R::alpha), defaulted("label", &R::label));
}

template <class R>
constexpr auto bar_fields() {
    return std::make_tuple(required("x", &R::x), required("y", &R::y), defaulted("bar_width", &R::bar_width),
                           defaulted("colors", &R::colors), defaulted("horizontal", &R::horizontal),
                           defaulted("label", &R::label));
}

template <class R>
constexpr auto surface_fields() {
    return std::make_tuple(required("x", &R::x), required("y", &R::y), required("z", &R::z),
                           defaulted("color_map", &R::color_map), defaulted("edge_color", &R::edge_color),
                           defaulted("edge_alpha", &R::edge_alpha), defaulted("shading", &R::shading));
}

template <class R>
constexpr auto text_fields() {
    return std::make_tuple(required("x", &R::x), required("y", &R::y), defaulted("z", &R::z),
                           required("text", &R::text), defaulted("color", &R::color),
                           defaulted("font_size", &R::font_size),
                           defaulted("horizontal_alignment", &R::horizontal_alignment),
                           defaulted("vertical_alignment", &R::vertical_alignment));
}

template <class R>
constexpr auto contour_fields() {
    return std::make_tuple(required("x", &R::x), required("y", &R::y), required("z", &R::z),
                           defaulted("levels", &R::levels), defaulted("filled", &R::filled),
                           defaulted("color_map", &R::color_map), defaulted("line_color", &R::line_color));
}

// Scene elements.
template <>
struct RecordTraits<TzfLine> {
    static constexpr std::string_view expecting = "struct variant TzfElement::Line";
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
    static constexpr auto fields =
        std::make_tuple(required("label", &R::label), defaulted("color", &R::color),
                        defaulted("lineStyle", &R::line_style), defaulted("marker", &R::marker));
};
template <>
struct RecordTraits<LegendConfig> {
    using R = LegendConfig;
    static constexpr std::string_view expecting = "struct LegendConfig";
    static constexpr auto fields =
        std::make_tuple(required("entries", &R::entries), defaulted("location", &R::location));
};
template <>
struct RecordTraits<TextElement> {
    using R = TextElement;
    static constexpr std::string_view expecting = "struct TextElement";
    static constexpr auto fields = std::make_tuple(required("text", &R::text), defaulted("color", &R::color),
                                                   defaulted("fontSize", &R::font_size));
};
template <>
struct RecordTraits<FontConfig> {
    using R = FontConfig;
    static constexpr std::string_view expecting = "struct FontConfig";
    static constexpr auto fields = std::make_tuple(defaulted("family", &R::family), defaulted("size", &R::size));
};
template <>
struct RecordTraits<TzfTheme> {
    using R = TzfTheme;
    static constexpr std::string_view expecting = "struct TzfTheme";
    static constexpr auto fields =
        std::make_tuple(required("variant", &R::variant), defaulted("palette", &R::palette),
                        defaulted("font", &R::font), defaulted("gridColor", &R::grid_color),
                        defaulted("axisColor", &R::axis_color), defaulted("textColor", &R::text_color));
};
template <>
struct RecordTraits<TzfAxes> {
    using R = TzfAxes;
    static constexpr std::string_view expecting = "struct TzfAxes";
    static constexpr auto fields =
        std::make_tuple(defaulted("id", &R::id), required("position", &R::position), defaulted("xlim", &R::xlim),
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
    static constexpr auto fields = std::make_tuple(
        required("version", &R::version), required("width", &R::width), required("height", &R::height),
        defaulted("dpi", &R::dpi), defaulted("background", &R::background), defaulted("title", &R::title),
        required("axes", &R::axes), defaulted("theme", &R::theme), defaulted("meta", &R::meta));
};

// Scene patterns.
template <>
struct RecordTraits<ElementPattern> {
    using R = ElementPattern;
    static constexpr std::string_view expecting = "struct ElementPattern";
    static constexpr auto fields = std::make_tuple(
        required("type", &R::type), defaulted("color", &R::color), defaulted("line_style", &R::line_style),
        defaulted("marker", &R::marker), defaulted("has_z", &R::has_z), defaulted("label", &R::label));
};
template <>
struct RecordTraits<AxesPattern> {
    using R = AxesPattern;
    static constexpr std::string_view expecting = "struct AxesPattern";
    static constexpr auto fields = std::make_tuple(
        defaulted("id", &R::id), defaulted("xlim", &R::xlim), defaulted("ylim", &R::ylim), defaulted("zlim", &R::zlim),
        defaulted("xlabel", &R::xlabel), defaulted("ylabel", &R::ylabel), defaulted("zlabel", &R::zlabel),
        defaulted("title", &R::title), defaulted("xscale", &R::xscale), defaulted("yscale", &R::yscale),
        defaulted("grid", &R::grid), defaulted("elements", &R::elements));
};
template <>
struct RecordTraits<ScenePattern> {
    using R = ScenePattern;
    static constexpr std::string_view expecting = "struct ScenePattern";
    static constexpr auto fields =
        std::make_tuple(defaulted("title", &R::title), defaulted("xlabel", &R::xlabel), defaulted("ylabel", &R::ylabel),
                        defaulted("grid", &R::grid), defaulted("xlim", &R::xlim), defaulted("ylim", &R::ylim),
                        defaulted("elements", &R::elements), defaulted("axes", &R::axes));
};

// Commands: nothing filled in.
template <>
struct RecordTraits<TzfFigureCmd> {
    using R = TzfFigureCmd;
    static constexpr std::string_view expecting = "struct variant TzfCommand::Figure";
    static constexpr auto fields =
        std::make_tuple(defaulted("id", &R::id), defaulted("width", &R::width), defaulted("height", &R::height),
                        defaulted("background", &R::background));
};
template <>
struct RecordTraits<TzfAxesCmd> {
    using R = TzfAxesCmd;
    static constexpr std::string_view expecting = "struct variant TzfCommand::Axes";
    static constexpr auto fields =
        std::make_tuple(defaulted("id", &R::id), defaulted("position", &R::position), defaulted("xlim", &R::xlim),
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
    static constexpr auto fields = std::make_tuple(required("text", &R::text), defaulted("color", &R::color),
                                                   defaulted("font_size", &R::font_size));
};
template <>
struct RecordTraits<TzfLegendCmd> {
    using R = TzfLegendCmd;
    static constexpr std::string_view expecting = "struct variant TzfCommand::Legend";
    static constexpr auto fields = std::make_tuple(defaulted("location", &R::location));
};
template <>
struct RecordTraits<TzfHoldCmd> {
    using R = TzfHoldCmd;
    static constexpr std::string_view expecting = "struct variant TzfCommand::Hold";
    static constexpr auto fields = std::make_tuple(required("mode", &R::mode));
};

}  // namespace qv::json

namespace calivorn_viz {

using qv::json::JResult;
using qv::json::JsonError;
using qv::json::JStatus;
using qv::json::TextSource;
using qv::json::Token;

namespace {

JsonError no_variant(TextSource& s, std::string_view type) {
    return s.error("data did not match any variant of untagged enum " + std::string(type));
}

// An array of numbers, at most `limit` of them; nothing when the value is of another shape.
JResult<std::optional<std::vector<double>>> numbers_upto(TextSource& s, std::size_t limit) {
    QV_CHECK(s.begin_array());
    std::vector<double> out;
    while (QV_TRY(s.next_element())) {
        if (QV_TRY(s.peek()) != Token::Number || out.size() == limit) return std::optional<std::vector<double>>{};
        out.push_back(QV_TRY(s.read_number()).as_double());
    }
    return std::optional<std::vector<double>>{std::move(out)};
}

// Reads an object's value as an image sample count; false when it is not one.
JResult<bool> read_count(TextSource& s, std::uint64_t max, std::uint64_t& out) {
    if (QV_TRY(s.peek()) != Token::Number) {
        QV_CHECK(s.skip_value());
        return false;
    }
    qv::json::Number n = QV_TRY(s.read_number());
    if (n.type != qv::json::Number::Type::U64 || n.u > max) return false;
    out = n.u;
    return true;
}

// The members of an image element or command: "extent" and the image data beside it.
JStatus read_image_members(TextSource& s, TzfImage& out, std::string_view tag) {
    QV_CHECK(s.begin_object());
    enum Slot { Extent, Width, Height, Rgba, Png, Count };
    constexpr std::array<std::string_view, Count> keys{"extent", "width", "height", "rgba", "base64_png"};
    std::array<bool, Count> seen{};
    std::array<bool, Count> ok{};
    std::uint64_t width = 0, height = 0;
    std::vector<std::uint8_t> rgba;
    std::string png;
    std::string_view key;
    while (QV_TRY(s.next_key(key))) {
        auto at = std::find(keys.begin(), keys.end(), key);
        if (at == keys.end()) {
            QV_CHECK(s.skip_value());
            continue;
        }
        auto slot = static_cast<std::size_t>(at - keys.begin());
        if (seen[slot]) return qv::fail(s.error("duplicate field `" + std::string(keys[slot]) + "`"));
        seen[slot] = true;
        switch (slot) {
            case Extent: QV_CHECK(qv::json::read(s, out.extent)); break;
            case Width: ok[slot] = QV_TRY(read_count(s, 0xFFFFFFFFu, width)); break;
            case Height: ok[slot] = QV_TRY(read_count(s, 0xFFFFFFFFu, height)); break;
            case Rgba: {
                if (QV_TRY(s.peek()) != Token::Array) {
                    QV_CHECK(s.skip_value());
                    break;
                }
                QV_CHECK(s.begin_array());
                ok[slot] = true;
                while (QV_TRY(s.next_element())) {
                    std::uint64_t b = 0;
                    if (ok[slot] && QV_TRY(read_count(s, 255, b))) {
                        rgba.push_back(static_cast<std::uint8_t>(b));
                    } else {
                        if (ok[slot]) rgba.clear();
                        ok[slot] = false;
                    }
                }
                break;
            }
            case Png:
                if (QV_TRY(s.peek()) == Token::String) {
                    QV_CHECK(s.read_string(png));
                    ok[slot] = true;
                } else {
                    QV_CHECK(s.skip_value());
                }
                break;
        }
    }
    (void)tag;
    if (ok[Width] && ok[Height] && ok[Rgba]) {
        out.data.value =
            ImagePixels{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), std::move(rgba)};
    } else if (ok[Png]) {
        out.data.value = ImagePng{std::move(png)};
    } else {
        return qv::fail(no_variant(s, "ImageData"));
    }
    return {};
}

// A record tagged by `tag` whose image variant keeps its picture's members beside the tag.
template <class V, std::size_t... I>
JStatus read_alternative(TextSource& s, V& out, const qv::json::TagFound& found, std::string_view tag,
                         std::string_view name, std::index_sequence<I...>) {
    JStatus st;
    auto one = [&]<std::size_t K>(std::integral_constant<std::size_t, K>) {
        using Alt = std::variant_alternative_t<K, V>;
        Alt rec{};
        if constexpr (std::is_same_v<Alt, TzfImage>) {
            if (found.array_form) {
                st = qv::fail(
                    s.error("invalid type: sequence, expected struct variant " + std::string(name) + "::Image"));
            } else {
                st = read_image_members(s, rec, tag);
            }
        } else if (found.array_form) {
            st = qv::json::read_record_elements(s, rec);
        } else {
            st = s.begin_object();
            if (st) st = qv::json::read_record_members(s, rec);
        }
        if (st) out.template emplace<K>(std::move(rec));
    };
    (void)((found.kind == I ? (one(std::integral_constant<std::size_t, I>{}), true) : false) || ...);
    return st;
}

template <class V, std::size_t N>
JStatus read_plot_tagged(TextSource& s, V& out, std::string_view tag, const std::array<std::string_view, N>& kinds,
                         std::string_view name) {
    qv::json::TagFound found = QV_TRY(qv::json::read_tag(s, tag, kinds, name));
    ++s.buffered;
    ++s.tagged;
    JStatus st = read_alternative(s, out, found, tag, name, std::make_index_sequence<N>{});
    --s.tagged;
    --s.buffered;
    return st;
}

constexpr std::array<std::string_view, 7> kElementKinds{"line",  "scatter", "bar",    "surface",
                                                        "image", "text",    "contour"};
constexpr std::array<std::string_view, 12> kCommandKinds{"figure", "axes", "line",    "scatter", "bar",    "surface",
                                                         "image",  "text", "contour", "title",   "legend", "hold"};

// A parsed value read by the same rules as its text; a word may also be {"word": {}} here.
template <class T>
ReadResult<T> read_parsed(const JsonValue& value) {
    std::string text = qv::json::to_text(value);
    TextSource s(text, false);
    s.buffered = 1;
    s.tagged = 1;
    T out{};
    QV_CHECK(qv::json::read(s, out));
    return out;
}

}  // namespace

JStatus Color::read_json(TextSource& s, Color& out) {
    Token t = QV_TRY(s.peek());
    if (t == Token::String) {
        std::string name;
        QV_CHECK(s.read_string(name));
        out.value = std::move(name);
        return {};
    }
    if (t != Token::Array) {
        QV_CHECK(s.skip_value());
        return qv::fail(no_variant(s, "Color"));
    }
    auto nums = QV_TRY(numbers_upto(s, 4));
    if (nums && nums->size() == 3) {
        out.value = std::array<double, 3>{(*nums)[0], (*nums)[1], (*nums)[2]};
        return {};
    }
    if (nums && nums->size() == 4) {
        out.value = std::array<double, 4>{(*nums)[0], (*nums)[1], (*nums)[2], (*nums)[3]};
        return {};
    }
    return qv::fail(no_variant(s, "Color"));
}

JStatus ContourLevels::read_json(TextSource& s, ContourLevels& out) {
    Token t = QV_TRY(s.peek());
    if (t == Token::Array) {
        auto nums = QV_TRY(numbers_upto(s, std::numeric_limits<std::size_t>::max()));
        if (nums) {
            out.value = std::move(*nums);
            return {};
        }
    } else if (t == Token::Number) {
        qv::json::Number n = QV_TRY(s.read_number());
        if (n.type == qv::json::Number::Type::U64 && n.u <= 0xFFFFFFFFu) {
            out.value = static_cast<std::uint32_t>(n.u);
            return {};
        }
    }
    return qv::fail(no_variant(s, "ContourLevels"));
}

JStatus StringOrNumber::read_json(TextSource& s, StringOrNumber& out) {
    Token t = QV_TRY(s.peek());
    if (t == Token::String) {
        std::string text;
        QV_CHECK(s.read_string(text));
        out.value = std::move(text);
        return {};
    }
    if (t == Token::Number) {
        out.value = QV_TRY(s.read_number()).as_double();
        return {};
    }
    return qv::fail(no_variant(s, "StringOrNumber"));
}

JStatus AspectRatio::read_json(TextSource& s, AspectRatio& out) {
    if (QV_TRY(s.peek()) != Token::Number) return qv::fail(no_variant(s, "AspectRatio"));
    out.ratio = QV_TRY(s.read_number()).as_double();
    return {};
}

template <std::size_t N>
JStatus FixedNumbers<N>::read_json(TextSource& s, FixedNumbers& out) {
    const std::string expecting = "an array of length " + std::to_string(N);
    if (QV_TRY(s.peek()) != Token::Array) return qv::fail(qv::json::invalid_type(s, expecting));
    QV_CHECK(s.begin_array());
    for (std::size_t k = 0; k < N; ++k) {
        if (!QV_TRY(s.next_element()))
            return qv::fail(s.error("invalid length " + std::to_string(k) + ", expected " + expecting));
        QV_CHECK(qv::json::read_f64(s, out.v[k]));
    }
    std::size_t extra = 0;
    while (QV_TRY(s.next_element())) {
        QV_CHECK(s.skip_value());
        ++extra;
    }
    if (extra) {
        return qv::fail(s.error("invalid length " + std::to_string(N + extra) + ", expected " + std::to_string(N) +
                                " elements in sequence"));
    }
    return {};
}
template struct FixedNumbers<2>;
template struct FixedNumbers<4>;

JStatus TzfElement::read_json(TextSource& s, TzfElement& out) {
    return read_plot_tagged(s, out.v, "type", kElementKinds, "TzfElement");
}

JStatus TzfCommand::read_json(TextSource& s, TzfCommand& out) {
    return read_plot_tagged(s, out.v, "cmd", kCommandKinds, "TzfCommand");
}

std::string_view TzfElement::kind() const {
    return kElementKinds[v.index()];
}

std::optional<LegendEntry> TzfElement::legend_label() const {
    const std::optional<std::string>* label = nullptr;
    if (auto* l = std::get_if<TzfLine>(&v)) label = &l->label;
    if (auto* sc = std::get_if<TzfScatter>(&v)) label = &sc->label;
    if (auto* b = std::get_if<TzfBar>(&v)) label = &b->label;
    if (!label || !*label) return std::nullopt;
    return LegendEntry{**label, std::nullopt, std::nullopt, std::nullopt};
}

ReadResult<TzfElement> read_tzf_element(const JsonValue& value) {
    return read_parsed<TzfElement>(value);
}
ReadResult<TzfScene> read_tzf_scene(const JsonValue& value) {
    return read_parsed<TzfScene>(value);
}
ReadResult<ScenePattern> read_scene_pattern(const JsonValue& value) {
    return read_parsed<ScenePattern>(value);
}

namespace {

// Where the line's arrays and objects first nest deeper than the reader takes (skipped values
// included), or npos.
std::size_t too_deep_at(std::string_view line) {
    constexpr int kMaxDepth = 127;
    int depth = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (in_string) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > kMaxDepth) return i;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return std::string_view::npos;
}

}  // namespace

ReadResult<std::size_t> for_each_tzf_command(std::string_view text, const std::function<void(TzfCommand&&)>& sink) {
    std::size_t count = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        std::string_view line = text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
        pos = end == std::string_view::npos ? text.size() : end + 1;
        line = qv::text::trim(line);
        if (line.empty() || (line.size() >= 2 && line.substr(0, 2) == "//")) continue;
        if (std::size_t at = too_deep_at(line); at != std::string_view::npos) {
            return qv::fail(JsonError{"nesting too deep", 1, at + 1});
        }
        TextSource s(line);
        TzfCommand cmd;
        QV_CHECK(qv::json::read(s, cmd));
        QV_CHECK(s.finish());
        sink(std::move(cmd));
        ++count;
    }
    return count;
}

ReadResult<std::vector<TzfCommand>> parse_tzf_commands(std::string_view text) {
    std::vector<TzfCommand> out;
    QV_CHECK(for_each_tzf_command(text, [&](TzfCommand&& c) { out.push_back(std::move(c)); }));
    return out;
}

}  // namespace calivorn_viz
