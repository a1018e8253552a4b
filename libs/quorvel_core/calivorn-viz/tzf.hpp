// The TZF plot format: value types, scene records, scene elements, scene patterns and the
// plot-command stream, with their readers.
#pragma once

#include "quorvel_core/calivorn-viz/mvs_scene.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace calivorn_viz {

// Word lists: a string holding the word, or a one-key object {"word": null} (or {"word": {}}).
enum class TzfAxisScale : std::uint8_t { Linear, Log };
enum class TzfLineStyle : std::uint8_t { Solid, Dashed, Dotted, Dashdot };
enum class TzfMarker : std::uint8_t {
    None,
    Circle,
    Cross,
    Plus,
    Star,
    Square,
    Diamond,
    TriangleUp,
    TriangleDown,
    Arrow
};
enum class TzfShading : std::uint8_t { Flat, Faceted, Interp };
enum class TzfHorizontalAlign : std::uint8_t { Left, Center, Right };
enum class TzfVerticalAlign : std::uint8_t { Top, Middle, Bottom };
enum class TzfLegendLocation : std::uint8_t {
    Best,
    North,
    South,
    East,
    West,
    Northeast,
    Northwest,
    Southeast,
    Southwest,
    None
};
enum class TzfThemeVariant : std::uint8_t { Light, Dark, Highcontrast };

// A colour name as written, three numbers (red, green, blue) or four (with opacity); no range check.
struct Color {
    std::variant<std::string, std::array<double, 3>, std::array<double, 4>> value;
    bool operator==(const Color&) const = default;
    static qv::json::JStatus read_json(qv::json::TextSource& s, Color& out);
};

// The level values, or how many levels to draw.
struct ContourLevels {
    std::variant<std::vector<double>, std::uint32_t> value;
    bool operator==(const ContourLevels&) const = default;
    static qv::json::JStatus read_json(qv::json::TextSource& s, ContourLevels& out);
};

// A category name or a numeric position.
struct StringOrNumber {
    std::variant<std::string, double> value;
    bool operator==(const StringOrNumber&) const = default;
    static qv::json::JStatus read_json(qv::json::TextSource& s, StringOrNumber& out);
};

// A data aspect ratio; only the number form can be written (null means not given).
struct AspectRatio {
    double ratio = 1;
    bool operator==(const AspectRatio&) const = default;
    static qv::json::JStatus read_json(qv::json::TextSource& s, AspectRatio& out);
};

// A fixed number of numbers: limits (lower, upper), an axes position or an image extent.
template <std::size_t N>
struct FixedNumbers {
    std::array<double, N> v{};
    bool operator==(const FixedNumbers&) const = default;
    static qv::json::JStatus read_json(qv::json::TextSource& s, FixedNumbers& out);
};
using Limits = FixedNumbers<2>;
using NumberQuad = FixedNumbers<4>;

// An image payload: raw 8-bit RGBA samples, or a PNG file as base64 text (not decoded).
struct ImagePixels {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;
    bool operator==(const ImagePixels&) const = default;
};
struct ImagePng {
    std::string base64_png;
    bool operator==(const ImagePng&) const = default;
};
struct ImageData {
    std::variant<ImagePixels, ImagePng> value;
    bool operator==(const ImageData&) const = default;
};

// ---------------------------------------------------------------------------------------------
// Scene elements (defaults filled)

struct TzfLine {
    std::vector<double> x, y;
    std::optional<std::vector<double>> z;
    std::optional<Color> color;
    double line_width = 1.5;
    TzfLineStyle line_style = TzfLineStyle::Solid;
    TzfMarker marker = TzfMarker::None;
    double marker_size = 6.0;
    std::optional<Color> marker_face_color;
    std::optional<std::string> label;
    bool operator==(const TzfLine&) const = default;
};
struct TzfScatter {
    std::vector<double> x, y;
    std::optional<std::vector<double>> z;
    std::optional<std::vector<double>> sizes;
    std::optional<std::vector<Color>> colors;
    std::optional<std::string> color_map;
    TzfMarker marker = TzfMarker::None;
    double alpha = 1.0;
    std::optional<std::string> label;
    bool operator==(const TzfScatter&) const = default;
};
struct TzfBar {
    std::vector<StringOrNumber> x;
    std::vector<double> y;
    double bar_width = 0.8;
    std::optional<std::vector<Color>> colors;
    bool horizontal = false;
    std::optional<std::string> label;
    bool operator==(const TzfBar&) const = default;
};
struct TzfSurface {
    std::vector<double> x, y;
    std::vector<std::vector<double>> z;
    std::optional<std::string> color_map;
    std::optional<Color> edge_color;
    double edge_alpha = 1.0;
    TzfShading shading = TzfShading::Flat;
    bool operator==(const TzfSurface&) const = default;
};
struct TzfImage {
    std::optional<NumberQuad> extent;
    ImageData data;
    bool operator==(const TzfImage&) const = default;
};
struct TzfText {
    double x = 0, y = 0;
    std::optional<double> z;
    std::string text;
    std::optional<Color> color;
    double font_size = 12.0;
    TzfHorizontalAlign horizontal_alignment = TzfHorizontalAlign::Left;
    TzfVerticalAlign vertical_alignment = TzfVerticalAlign::Top;
    bool operator==(const TzfText&) const = default;
};
struct TzfContour {
    std::vector<double> x, y;
    std::vector<std::vector<double>> z;
    std::optional<ContourLevels> levels;
    bool filled = false;
    std::optional<std::string> color_map;
    std::optional<Color> line_color;
    bool operator==(const TzfContour&) const = default;
};

struct LegendEntry {
    std::string label;
    std::optional<Color> color;
    std::optional<TzfLineStyle> line_style;
    std::optional<TzfMarker> marker;
    bool operator==(const LegendEntry&) const = default;
};

// One drawn element, tagged by "type".
struct TzfElement {
    using Variant = std::variant<TzfLine, TzfScatter, TzfBar, TzfSurface, TzfImage, TzfText, TzfContour>;
    Variant v;
    bool operator==(const TzfElement&) const = default;
    // "line", "scatter", "bar", "surface", "image", "text", "contour".
    std::string_view kind() const;
    // The legend entry a labelled line, scatter or bar gives.
    std::optional<LegendEntry> legend_label() const;
    static qv::json::JStatus read_json(qv::json::TextSource& s, TzfElement& out);
};
// Reads one element from a parsed value.
ReadResult<TzfElement> read_tzf_element(const JsonValue& value);

// ---------------------------------------------------------------------------------------------
// Scene

struct TextElement {
    std::string text;
    std::optional<Color> color;
    std::optional<double> font_size;
    bool operator==(const TextElement&) const = default;
};
struct FontConfig {
    std::optional<std::string> family;
    std::optional<double> size;
    bool operator==(const FontConfig&) const = default;
};
struct TzfTheme {
    TzfThemeVariant variant = TzfThemeVariant::Light;
    std::optional<std::vector<std::string>> palette;
    std::optional<FontConfig> font;
    std::optional<Color> grid_color, axis_color, text_color;
    bool operator==(const TzfTheme&) const = default;
};
struct LegendConfig {
    std::vector<LegendEntry> entries;
    TzfLegendLocation location = TzfLegendLocation::Best;
    bool operator==(const LegendConfig&) const = default;
};
struct TzfAxes {
    std::optional<std::string> id;
    NumberQuad position{{0.1, 0.1, 0.8, 0.8}};
    std::optional<Limits> xlim, ylim, zlim;
    std::optional<std::string> xlabel, ylabel, zlabel, title;
    TzfAxisScale xscale = TzfAxisScale::Linear;
    TzfAxisScale yscale = TzfAxisScale::Linear;
    std::optional<std::string> grid;
    bool box_on = false;
    std::optional<AspectRatio> aspect_ratio;
    std::vector<TzfElement> elements;
    std::optional<LegendConfig> legend;
    bool operator==(const TzfAxes&) const = default;
};
inline constexpr std::string_view kTzfSceneVersion = "tzf-scene-v1";
struct TzfScene {
    std::string version{kTzfSceneVersion};
    double width = 640;
    double height = 480;
    double dpi = 96;
    std::optional<Color> background;
    std::optional<TextElement> title;
    std::vector<TzfAxes> axes;
    std::optional<TzfTheme> theme;
    std::optional<JsonValue> meta;
    bool operator==(const TzfScene&) const = default;
};
// Reads an expected scene from a parsed value (the `scenePattern` of a visualization output).
ReadResult<TzfScene> read_tzf_scene(const JsonValue& value);

// ---------------------------------------------------------------------------------------------
// Scene patterns (the chart check of a UCV chart file)

struct ElementPattern {
    std::string type;
    std::optional<Color> color;
    std::optional<TzfLineStyle> line_style;
    std::optional<TzfMarker> marker;
    std::optional<bool> has_z;
    std::optional<std::string> label;
};
struct AxesPattern {
    std::optional<std::string> id;
    std::optional<Limits> xlim, ylim, zlim;
    std::optional<std::string> xlabel, ylabel, zlabel, title;
    std::optional<TzfAxisScale> xscale, yscale;
    std::optional<std::string> grid;
    std::optional<std::vector<ElementPattern>> elements;
};
struct ScenePattern {
    std::optional<std::string> title, xlabel, ylabel, grid;
    std::optional<Limits> xlim, ylim;
    std::optional<std::vector<ElementPattern>> elements;
    std::optional<std::vector<AxesPattern>> axes;
};
ReadResult<ScenePattern> read_scene_pattern(const JsonValue& value);

// ---------------------------------------------------------------------------------------------
// Plot-command stream: fields as written, nothing filled in

struct TzfFigureCmd {
    std::optional<std::uint32_t> id;
    std::optional<double> width, height;
    std::optional<Color> background;
};
struct TzfAxesCmd {
    std::optional<std::string> id;
    std::optional<NumberQuad> position;
    std::optional<Limits> xlim, ylim, zlim;
    std::optional<std::string> xlabel, ylabel, zlabel, title;
    std::optional<TzfAxisScale> xscale, yscale;
    std::optional<std::string> grid;
    std::optional<bool> box_on;
    std::optional<AspectRatio> aspect_ratio;
};
struct TzfLineCmd {
    std::vector<double> x, y;
    std::optional<std::vector<double>> z;
    std::optional<Color> color;
    std::optional<double> line_width;
    std::optional<TzfLineStyle> line_style;
    std::optional<TzfMarker> marker;
    std::optional<double> marker_size;
    std::optional<Color> marker_face_color;
    std::optional<std::string> label;
};
struct TzfScatterCmd {
    std::vector<double> x, y;
    std::optional<std::vector<double>> z, sizes;
    std::optional<std::vector<Color>> colors;
    std::optional<std::string> color_map;
    std::optional<TzfMarker> marker;
    std::optional<double> alpha;
    std::optional<std::string> label;
};
struct TzfBarCmd {
    std::vector<StringOrNumber> x;
    std::vector<double> y;
    std::optional<double> bar_width;
    std::optional<std::vector<Color>> colors;
    std::optional<bool> horizontal;
    std::optional<std::string> label;
};
struct TzfSurfaceCmd {
    std::vector<double> x, y;
    std::vector<std::vector<double>> z;
    std::optional<std::string> color_map;
    std::optional<Color> edge_color;
    std::optional<double> edge_alpha;
    std::optional<TzfShading> shading;
};
struct TzfTextCmd {
    double x = 0, y = 0;
    std::optional<double> z;
    std::string text;
    std::optional<Color> color;
    std::optional<double> font_size;
    std::optional<TzfHorizontalAlign> horizontal_alignment;
    std::optional<TzfVerticalAlign> vertical_alignment;
};
struct TzfContourCmd {
    std::vector<double> x, y;
    std::vector<std::vector<double>> z;
    std::optional<ContourLevels> levels;
    std::optional<bool> filled;
    std::optional<std::string> color_map;
    std::optional<Color> line_color;
};
struct TzfTitleCmd {
    std::string text;
    std::optional<Color> color;
    std::optional<double> font_size;
};
struct TzfLegendCmd {
    std::optional<TzfLegendLocation> location;
};
struct TzfHoldCmd {
    std::string mode;
};

// One command of a stream, tagged by "cmd".
struct TzfCommand {
    using Variant = std::variant<TzfFigureCmd, TzfAxesCmd, TzfLineCmd, TzfScatterCmd, TzfBarCmd, TzfSurfaceCmd,
                                 TzfImage, TzfTextCmd, TzfContourCmd, TzfTitleCmd, TzfLegendCmd, TzfHoldCmd>;
    Variant v;
    static qv::json::JStatus read_json(qv::json::TextSource& s, TzfCommand& out);
};

// Reads a whole stream: one command a line; blank lines and lines starting "//" are skipped; the
// first bad line fails the whole stream (its error carries line 1 and the column in the trimmed line).
ReadResult<std::vector<TzfCommand>> parse_tzf_commands(std::string_view text);

// The same reading, handing each command to `sink` as soon as its line is read (a caller that keeps
// what it was given must drop it when the stream fails).
ReadResult<std::size_t> for_each_tzf_command(std::string_view text, const std::function<void(TzfCommand&&)>& sink);

}  // namespace calivorn_viz
