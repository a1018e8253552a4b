/*
 * Pins down what the plot-format readers accept and the exact text of their errors, for elements,
 * scenes, scene patterns and command streams. Most tests are tables of JSON text and expected
 * outcome, run through small helpers that turn a result into "ok" or its error message. Where "ok"
 * says too little, the test reads the value again and compares its members. Elements, scenes and
 * patterns start from a parsed JsonValue, while command streams are read straight from text.
 * Rewording an error message therefore means updating the tables as well.
 */
#include "quorvel_core/calivorn-viz/tzf.hpp"

#include "common/json/testing.hpp"

#include <gtest/gtest.h>

namespace calivorn_viz {
namespace {

// Folds a result into one string so that success and failure can share a table column. The error's
// position is dropped, so only the message is compared.
template <class T>
std::string outcome(const ReadResult<T>& r) {
    return r ? "ok" : r.error().message;
}

std::string element_outcome(const char* text) {
    return outcome(read_tzf_element(JsonValue::parse(text)));
}

// A word may be a plain string or the single key of an object whose value is null or {}. Any other
// value inside the object, no key at all, or two keys must fail, each with its own message.
TEST(TzfWords, ReadAsStringOrOneKeyObject) {
    struct Case {
        const char* value;
        const char* outcome;
    } cases[] = {
        {R"("dashed")", "ok"},
        {R"({"dashed":null})", "ok"},
        {R"({"dashed":{}})", "ok"},
        {R"({"dashed":1})", "invalid type: integer `1`, expected unit"},
        {R"("Dashed")", "unknown variant `Dashed`, expected one of `solid`, `dashed`, `dotted`, `dashdot`"},
        {R"(1)", "invalid type: integer `1`, expected string or map"},
        {R"({})", "invalid value: map, expected map with a single key"},
        {R"({"solid":null,"dashed":null})", "invalid value: map, expected map with a single key"},
        {R"(null)", "invalid type: null, expected string or map"},
    };
    // Each value is placed as the line style of an otherwise minimal line, so the outcome can only
    // come from the word reader.
    for (const auto& c : cases) {
        std::string text = std::string(R"({"type":"line","x":[],"y":[],"line_style":)") + c.value + "}";
        EXPECT_EQ(element_outcome(text.c_str()), c.outcome) << c.value;
    }
    // The table shows only that the object form is accepted; this checks that it also stores the
    // right style.
    auto line = read_tzf_element(JsonValue::parse(R"({"type":"line","x":[],"y":[],"line_style":{"dotted":{}}})"));
    ASSERT_TRUE(line);
    EXPECT_EQ(std::get<TzfLine>(line->v).line_style, TzfLineStyle::Dotted);
    // Every list, by a word outside it.
    auto axes_scale = read_tzf_scene(
        JsonValue::parse(R"({"version":"v","width":1,"height":1,"axes":[{"position":[0,0,1,1],"xscale":"Log"}]})"));
    // Words are case-sensitive: "Log" is refused although "log" is in the list.
    EXPECT_EQ(outcome(axes_scale), "unknown variant `Log`, expected `linear` or `log`");
    // "center" belongs to the horizontal alignment; the vertical list calls its middle position
    // "middle".
    EXPECT_EQ(element_outcome(R"({"type":"text","x":0,"y":0,"text":"","vertical_alignment":"center"})"),
              "unknown variant `center`, expected one of `top`, `middle`, `bottom`");
    EXPECT_EQ(element_outcome(R"({"type":"surface","x":[],"y":[],"z":[],"shading":"smooth"})"),
              "unknown variant `smooth`, expected one of `flat`, `faceted`, `interp`");
}

// Covers the eight word lists by acceptance and by error text. The order of the words is checked
// through the "expected" part of the error, which names them in list order; the accepted words are
// not compared with their enum values.
TEST(TzfWords, EveryListTakesItsWordsInOrder) {
    const std::string axes = R"({"version":"v","width":1,"height":1,"axes":[{"position":[0,0,1,1],)";
    // `before` and `after` are the JSON text around the word, so before + "\"log\"" + after is a
    // complete document.
    struct List {
        std::string before, after;
        std::vector<std::string> words;
    } lists[] = {
        {axes + R"("xscale":)", "}]}", {"linear", "log"}},
        {R"({"type":"line","x":[],"y":[],"line_style":)", "}", {"solid", "dashed", "dotted", "dashdot"}},
        {R"({"type":"line","x":[],"y":[],"marker":)",
         "}",
         {"none", "circle", "cross", "plus", "star", "square", "diamond", "triangleup", "triangledown", "arrow"}},
        {R"({"type":"surface","x":[],"y":[],"z":[],"shading":)", "}", {"flat", "faceted", "interp"}},
        {R"({"type":"text","x":0,"y":0,"text":"","horizontal_alignment":)", "}", {"left", "center", "right"}},
        {R"({"type":"text","x":0,"y":0,"text":"","vertical_alignment":)", "}", {"top", "middle", "bottom"}},
        {axes + R"("legend":{"entries":[],"location":)",
         "}}]}",
         {"best", "north", "south", "east", "west", "northeast", "northwest", "southeast", "southwest", "none"}},
        {R"({"version":"v","width":1,"height":1,"axes":[],"theme":{"variant":)",
         "}}",
         {"light", "dark", "highcontrast"}},
    };
    // Elements carry a top-level "type" and the scenes used here do not, which is enough to choose
    // the reader.
    auto read = [](const std::string& text) {
        auto v = JsonValue::parse(text);
        return v.contains("type") ? outcome(read_tzf_element(v)) : outcome(read_tzf_scene(v));
    };
    for (const auto& l : lists) {
        std::string expected = "unknown variant `x`, expected ";
        // Two words are joined with "or", as in "`linear` or `log`"; longer lists are introduced
        // by "one of" and separated by commas.
        if (l.words.size() == 2) {
            expected += "`" + l.words[0] + "` or `" + l.words[1] + "`";
        } else {
            expected += "one of ";
            for (std::size_t k = 0; k < l.words.size(); ++k) expected += (k ? ", `" : "`") + l.words[k] + "`";
        }
        // "x" is in none of the lists, so one wrong word serves them all.
        EXPECT_EQ(read(l.before + "\"x\"" + l.after), expected);
        EXPECT_EQ(read(l.before + "0" + l.after), "invalid type: integer `0`, expected string or map");
        for (const auto& w : l.words) {
            EXPECT_EQ(read(l.before + "\"" + w + "\"" + l.after), "ok") << w;
            EXPECT_EQ(read(l.before + "{\"" + w + "\":null}" + l.after), "ok") << w;
        }
    }
}

// Values without a tag are recognised by shape alone, so a wrong shape gives the general "did not
// match any variant" message instead of saying which part was wrong. Fixed-length arrays such as
// the extent do report their length.
TEST(TzfValues, UntaggedFormsAndTheirErrors) {
    // Some rows sit on a limit: 4294967296 is one more than 32 bits can hold, 256 one more than a
    // sample can hold, and colours with two or five numbers fall on either side of the accepted
    // three and four. A null colour passes because the member is optional, and [255,0,0] passes
    // because colours have no range check.
    struct Case {
        const char* element;
        const char* outcome;
    } cases[] = {
        {R"({"type":"line","x":[],"y":[],"color":"red"})", "ok"},
        {R"({"type":"line","x":[],"y":[],"color":[255,0,0]})", "ok"},
        {R"({"type":"line","x":[],"y":[],"color":[1,0,0,0.5]})", "ok"},
        {R"({"type":"line","x":[],"y":[],"color":null})", "ok"},
        {R"({"type":"line","x":[],"y":[],"color":[1,0]})", "data did not match any variant of untagged enum Color"},
        {R"({"type":"line","x":[],"y":[],"color":[1,0,0,0,0]})",
         "data did not match any variant of untagged enum Color"},
        {R"({"type":"line","x":[],"y":[],"color":[1,"0",0]})", "data did not match any variant of untagged enum Color"},
        {R"({"type":"line","x":[],"y":[],"color":{"r":1}})", "data did not match any variant of untagged enum Color"},
        {R"({"type":"contour","x":[],"y":[],"z":[],"levels":5})", "ok"},
        {R"({"type":"contour","x":[],"y":[],"z":[],"levels":[]})", "ok"},
        {R"({"type":"contour","x":[],"y":[],"z":[],"levels":5.0})",
         "data did not match any variant of untagged enum ContourLevels"},
        {R"({"type":"contour","x":[],"y":[],"z":[],"levels":-1})",
         "data did not match any variant of untagged enum ContourLevels"},
        {R"({"type":"contour","x":[],"y":[],"z":[],"levels":4294967296})",
         "data did not match any variant of untagged enum ContourLevels"},
        {R"({"type":"contour","x":[],"y":[],"z":[],"levels":[1,null]})",
         "data did not match any variant of untagged enum ContourLevels"},
        {R"({"type":"bar","x":["a",2,"c"],"y":[]})", "ok"},
        {R"({"type":"bar","x":["a",null],"y":[]})", "data did not match any variant of untagged enum StringOrNumber"},
        {R"({"type":"bar","x":[true],"y":[]})", "data did not match any variant of untagged enum StringOrNumber"},
        {R"({"type":"image","width":2,"height":1,"rgba":[0,0,0,0,1,1,1,1],"base64_png":"x"})", "ok"},
        {R"({"type":"image","base64_png":"x"})", "ok"},
        {R"({"type":"image","width":2,"rgba":[1]})", "data did not match any variant of untagged enum ImageData"},
        {R"({"type":"image","width":1,"height":1,"rgba":[256]})",
         "data did not match any variant of untagged enum ImageData"},
        {R"({"type":"image","data":{"base64_png":"x"}})", "data did not match any variant of untagged enum ImageData"},
        {R"({"type":"image","base64_png":"x","extent":[0,1,0]})", "invalid length 3, expected an array of length 4"},
        {R"({"type":"image","base64_png":"x","extent":[0,1,0,1,2]})",
         "invalid length 5, expected 4 elements in sequence"},
    };
    for (const auto& c : cases) EXPECT_EQ(element_outcome(c.element), c.outcome) << c.element;

    // With both forms complete, the pixels are kept and the PNG text is dropped. The two samples
    // do not fill a 2 by 1 RGBA image, which shows that the reader does not check the count.
    auto img =
        read_tzf_element(JsonValue::parse(R"({"type":"image","width":2,"height":1,"rgba":[1,2],"base64_png":"x"})"));
    ASSERT_TRUE(img);
    EXPECT_EQ(std::get<TzfImage>(img->v).data, (ImageData{ImagePixels{2, 1, {1, 2}}}));
    // A width of 1.5 is no count, so the pixel form is ruled out and the PNG form is used; the bad
    // width is not an error here.
    auto bad_pixels =
        read_tzf_element(JsonValue::parse(R"({"type":"image","width":1.5,"height":1,"rgba":[],"base64_png":"x"})"));
    ASSERT_TRUE(bad_pixels);
    EXPECT_EQ(std::get<TzfImage>(bad_pixels->v).data, (ImageData{ImagePng{"x"}}));
}

// Elements can be objects with the tag at any position, or arrays with the tag first and the
// members after it in declared order. Images have the object form only.
TEST(TzfElements, SevenKindsInBothFormsWithDefaults) {
    // The length in an array error is the position of the first required member that is absent. In
    // ["text",1,2] the optional z at position 2 is filled in, so the missing text at position 3 is
    // reported as length 3. Members with a plain default, such as the line width, may be left out
    // but may not be null.
    struct Case {
        const char* element;
        const char* outcome;
    } cases[] = {
        {R"({"x":[0,1],"type":"line","y":[1,2]})", "ok"},
        {R"({"type":"Line","x":[],"y":[]})",
         "unknown variant `Line`, expected one of `line`, `scatter`, `bar`, `surface`, `image`, `text`, `contour`"},
        {R"({"type":0})", "invalid type: integer `0`, expected variant identifier"},
        {R"({"x":[]})", "missing field `type`"},
        {R"("line")", "invalid type: string \"line\", expected internally tagged enum TzfElement"},
        {R"({"type":"text","x":1,"y":2})", "missing field `text`"},
        {R"({"type":"text"})", "missing field `x`"},
        {R"({"type":"surface","x":[],"y":[]})", "missing field `z`"},
        {R"({"type":"contour","x":[],"y":[]})", "missing field `z`"},
        {R"({"type":"line","x":[],"y":[],"line_width":null})", "invalid type: null, expected f64"},
        {R"({"type":"bar","x":[],"y":[],"horizontal":1})", "invalid type: integer `1`, expected a boolean"},
        {R"({"type":"line","x":"a","y":"b"})", "invalid type: string \"a\", expected a sequence"},
        {R"({"type":"line","x":[1,null],"y":[]})", "invalid type: null, expected f64"},
        {R"(["text",1,2,null,"hi"])", "ok"},
        {R"(["line",[1]])", "invalid length 1, expected struct variant TzfElement::Line with 10 elements"},
        {R"(["text",1,2])", "invalid length 3, expected struct variant TzfElement::Text with 8 elements"},
        {R"(["bar",[],[],0.8,null,false,null,7])", "invalid length 7, expected 6 elements in sequence"},
        {R"([])", "missing field `type`"},
        {R"(["image"])", "invalid type: sequence, expected struct variant TzfElement::Image"},
    };
    for (const auto& c : cases) EXPECT_EQ(element_outcome(c.element), c.outcome) << c.element;

    // A null label reads as not given, so the element equals a line built from x and y alone with
    // its other members at their defaults.
    auto line = read_tzf_element(JsonValue::parse(R"({"type":"line","x":[0,1],"y":[1,2],"label":null})"));
    ASSERT_TRUE(line);
    EXPECT_EQ(std::get<TzfLine>(line->v), (TzfLine{{0, 1}, {1, 2}}));
    auto scatter = read_tzf_element(JsonValue::parse(R"({"type":"scatter","x":[],"y":[]})"));
    ASSERT_TRUE(scatter);
    // A scatter read as a scene element keeps the declared default None; the circle marker is
    // filled in only when a command is replayed.
    EXPECT_EQ(std::get<TzfScatter>(scatter->v).marker, TzfMarker::None);
    EXPECT_EQ(std::get<TzfScatter>(scatter->v).alpha, 1.0);
    // "width" is not a bar member, so it is ignored and the bar width stays at 0.8. The numeric
    // position 2 is stored as a double next to the name "a".
    auto bar = read_tzf_element(JsonValue::parse(R"({"type":"bar","x":["a",2],"y":[3,4],"width":9})"));
    ASSERT_TRUE(bar);
    EXPECT_EQ(std::get<TzfBar>(bar->v), (TzfBar{{{"a"}, {2.0}}, {3, 4}}));
    auto text = read_tzf_element(JsonValue::parse(R"(["text",1,2,null,"hi"])"));
    ASSERT_TRUE(text);
    EXPECT_EQ(std::get<TzfText>(text->v), (TzfText{1, 2, std::nullopt, "hi"}));
    // The rows of z may differ in length; the reader does not require a rectangular grid.
    auto contour = read_tzf_element(JsonValue::parse(R"({"type":"contour","x":[],"y":[],"z":[[1],[2,3]],"levels":5})"));
    ASSERT_TRUE(contour);
    // The unsigned 5 selects the level count, not a list holding one level.
    EXPECT_EQ(std::get<TzfContour>(contour->v).levels, (ContourLevels{5u}));
    EXPECT_FALSE(std::get<TzfContour>(contour->v).filled);
    // Of several faulty values, the key first in byte order is reported.
    EXPECT_EQ(element_outcome(R"({"type":"line","y":"b","x":"a"})"), "invalid type: string \"a\", expected a sequence");
}

// Holds just the four members a scene must have. The version is read as free text and is not
// compared with the current scene version.
const char* kMinimalScene = R"({"version":"any","width":1,"height":2,"axes":[]})";

TEST(TzfSceneReader, RequiredDefaultsAndNulls) {
    auto minimal = read_tzf_scene(JsonValue::parse(kMinimalScene));
    ASSERT_TRUE(minimal);
    EXPECT_EQ(minimal->dpi, 96);
    EXPECT_FALSE(minimal->title || minimal->background || minimal->theme || minimal->meta);

    // Members are looked for in declared order, so the row lacking both version and width reports
    // the version. In the array form ["v",1,1] the dpi, background and title may be absent, and
    // the first required gap is axes at position 6, hence "invalid length 6". The row with seven
    // values reaches axes and passes.
    struct Case {
        const char* scene;
        const char* outcome;
    } cases[] = {
        {R"({"version":"v","width":1,"height":1})", "missing field `axes`"},
        {R"({"height":1,"axes":[]})", "missing field `version`"},
        {R"({"version":"v","width":1,"height":1,"axes":[],"dpi":null})", "invalid type: null, expected f64"},
        {R"({"version":"v","width":1,"height":1,"axes":[],"meta":{"a":[1]},"title":null,"theme":null})", "ok"},
        {R"({"version":"v","width":1,"height":1,"axes":[{}]})", "missing field `position`"},
        {R"({"version":"v","width":1,"height":1,"axes":[{"position":[0,0,1]}]})",
         "invalid length 3, expected an array of length 4"},
        {R"({"version":"v","width":1,"height":1,"axes":[{"position":[0,0,1,1],"xscale":null}]})",
         "invalid type: null, expected string or map"},
        {R"({"version":"v","width":1,"height":1,"axes":[{"position":[0,0,1,1],"aspectRatio":"equal"}]})",
         "data did not match any variant of untagged enum AspectRatio"},
        {R"({"version":"v","width":1,"height":1,"axes":[{"position":[0,0,1,1],"legend":{}}]})",
         "missing field `entries`"},
        {R"({"version":"v","width":1,"height":1,"axes":[{"position":[0,0,1,1],"legend":{"entries":[{}]}}]})",
         "missing field `label`"},
        {R"({"version":"v","width":1,"height":1,"axes":[],"theme":{"variant":"Dark"}})",
         "unknown variant `Dark`, expected one of `light`, `dark`, `highcontrast`"},
        {R"({"version":"v","width":1,"height":1,"axes":[],"theme":{"variant":"dark","palette":[1]}})",
         "invalid type: integer `1`, expected a string"},
        {R"({"version":"v","width":1,"height":1,"axes":[],"theme":{}})", "missing field `variant`"},
        {R"({"version":"v","width":1,"height":1,"axes":[],"background":[1,0]})",
         "data did not match any variant of untagged enum Color"},
        {R"(["v",1,1])", "invalid length 6, expected struct TzfScene with 9 elements"},
        {R"(["v",1,1,96,null,null,[]])", "ok"},
        {R"(7)", "invalid type: integer `7`, expected struct TzfScene"},
    };
    for (const auto& c : cases) EXPECT_EQ(outcome(read_tzf_scene(JsonValue::parse(c.scene))), c.outcome) << c.scene;

    // Scene axes do not know the names "box_on" and "aspect_ratio", which the command stream does
    // use. They are ignored as unknown keys, so the box stays off and the ratio unset although the
    // text gives values for both.
    auto axes = read_tzf_scene(JsonValue::parse(
        R"({"version":"v","width":1,"height":1,"axes":[{"position":[0,0,1,1],"box_on":true,"aspect_ratio":1,"aspectRatio":null,"legend":{"entries":[]}}]})"));
    ASSERT_TRUE(axes);
    const TzfAxes& a = axes->axes[0];
    EXPECT_FALSE(a.box_on);
    EXPECT_FALSE(a.aspect_ratio);
    EXPECT_EQ(a.xscale, TzfAxisScale::Linear);
    EXPECT_TRUE(a.elements.empty());
    ASSERT_TRUE(a.legend);
    EXPECT_EQ(a.legend->location, TzfLegendLocation::Best);
}

// `meta` takes any JSON, so it can carry nesting of any depth into the reader. The deep value must
// come back as an ordinary failure, and the one nested 50 deep shows that depth, not shape, is the
// reason.
TEST(TzfSceneReader, DeepValuesFailCleanly) {
    JsonValue deep = JsonValue::parse(kMinimalScene);
    deep["meta"] = qv::json::testing::nested(100'000);
    EXPECT_FALSE(read_tzf_scene(deep));
    JsonValue shallow = JsonValue::parse(kMinimalScene);
    shallow["meta"] = qv::json::testing::nested(50);
    EXPECT_TRUE(read_tzf_scene(shallow));
}

// Everything in a pattern may be left out except the type of an element. Unknown keys such as
// "lineStyle" are ignored whatever their value, and a colour name is not looked up, so "no such
// colour" passes.
TEST(ScenePatternReader, FieldsWordsAndElements) {
    struct Case {
        const char* pattern;
        const char* outcome;
    } cases[] = {
        {R"({})", "ok"},
        {R"({"axes":[],"ylabel":"y","xlim":null})", "ok"},
        {R"({"xlim":[0,1,2]})", "invalid length 3, expected 2 elements in sequence"},
        {R"({"ylim":[0]})", "invalid length 1, expected an array of length 2"},
        {R"({"axes":[{"xscale":"Log"}]})", "unknown variant `Log`, expected `linear` or `log`"},
        {R"({"axes":[{"xscale":{"log":null}}]})", "ok"},
        {R"({"elements":[{"type":"line","color":[1,0]}]})", "data did not match any variant of untagged enum Color"},
        {R"({"elements":[{"type":"line","color":"no such colour","lineStyle":7}]})", "ok"},
        {R"({"elements":[{"label":"a"}]})", "missing field `type`"},
        {R"({"elements":[[]]})", "invalid length 0, expected struct ElementPattern with 6 elements"},
        {R"({"elements":[null]})", "invalid type: null, expected struct ElementPattern"},
        {R"("x")", "invalid type: string \"x\", expected struct ScenePattern"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(outcome(read_scene_pattern(JsonValue::parse(c.pattern))), c.outcome) << c.pattern;
    }
}

// Turns a stream into the variant index of each command, so a figure followed by axes gives
// "0,1,". Reordering TzfCommand::Variant changes these strings. A stream without commands gives an
// empty string, which cannot be mistaken for the "error: " prefix.
std::string stream_outcome(std::string_view text) {
    auto r = parse_tzf_commands(text);
    if (!r) return "error: " + r.error().message;
    std::string kinds;
    for (const auto& c : *r) kinds += std::to_string(c.v.index()) + ",";
    return kinds;
}

// Shows what is skipped and what fails. Blank lines and full-line comments give nothing, and
// trimming removes Unicode spaces as well as tabs and carriage returns. A lone "/" is no comment,
// and "// note" after a command is trailing text. Two good lines before a bad one do not rescue
// the stream.
TEST(TzfCommandStream, LinesReadOrFailTheWholeStream) {
    struct Case {
        const char* text;
        const char* outcome;
    } cases[] = {
        {"", ""},
        {"\n  \n// comment\n\t\n", ""},
        {" \t{\"cmd\":\"hold\",\"mode\":\"on\"}\t \r\n", "11,"},
        {"\u00a0{\"mode\":\"on\",\"cmd\":\"hold\"}\u3000", "11,"},
        {"{\"cmd\":\"figure\"}\n{\"cmd\":\"axes\"}", "0,1,"},
        {R"(["line",[1,2],[3,4]])", "2,"},
        {R"({"cmd":"line","x":[1,2],"y":[3,4],"colour":"red","lineWidth":3})", "2,"},
        {R"({"cmd":"image","extent":[0,1,0,1],"width":1,"height":1,"rgba":[255,0,0,255]})", "6,"},
        {"/", "error: expected value"},
        {R"({"cmd":"Line","x":[1],"y":[2]})",
         "error: unknown variant `Line`, expected one of `figure`, `axes`, `line`, `scatter`, `bar`, `surface`, "
         "`image`, `text`, `contour`, `title`, `legend`, `hold`"},
        {R"({"cmd":"line","x":[1,2]})", "error: missing field `y`"},
        {R"({"cmd":"text","x":0,"y":0})", "error: missing field `text`"},
        {R"({"cmd":"line","x":[1,null],"y":[3,4]})", "error: invalid type: null, expected f64"},
        {R"({"cmd":"figure","id":1.5})", "error: invalid type: floating point `1.5`, expected u32"},
        {R"({"cmd":"figure","id":-1})", "error: invalid value: integer `-1`, expected u32"},
        {R"({"cmd":"axes","xlim":[0,1,2]})", "error: invalid length 3, expected 2 elements in sequence"},
        {R"({"cmd":"axes","position":[0.1,0.1,0.8]})", "error: invalid length 3, expected an array of length 4"},
        {R"({"cmd":"axes","aspect_ratio":"equal"})",
         "error: data did not match any variant of untagged enum AspectRatio"},
        {R"(["line",[1,2]])", "error: invalid length 1, expected struct variant TzfCommand::Line with 10 elements"},
        {R"(["image"])", "error: invalid type: sequence, expected struct variant TzfCommand::Image"},
        {R"([])", "error: missing field `cmd`"},
        {R"({"x":1})", "error: missing field `cmd`"},
        {R"({"cmd":"hold","cmd":"hold","mode":"on"})", "error: duplicate field `cmd`"},
        {R"({"cmd":"hold","mode":"on","mode":"off"})", "error: duplicate field `mode`"},
        {R"({"cmd":1})", "error: invalid type: integer `1`, expected variant identifier"},
        {R"(5)", "error: invalid type: integer `5`, expected internally tagged enum TzfCommand"},
        {"{\"cmd\":\"hold\",\"mode\":\"on\"} // note", "error: trailing characters"},
        {"{\"cmd\":\"hold\",\"mode\":\"on\"}\n{\"cmd\":\"hold\",\"mode\":\"on\"}\n{\"cmd\":\"hold\"}",
         "error: missing field `mode`"},
        {R"({"cmd":"legend","location":{"north":null,"south":null}})",
         "error: invalid value: map, expected map with a single key"},
    };
    for (const auto& c : cases) EXPECT_EQ(stream_outcome(c.text), c.outcome) << c.text;

    auto bad = parse_tzf_commands("\n   {\"cmd\":\"hold\",\"mode\":\"on\"} x");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().line, 1u);
    EXPECT_EQ(bad.error().column, 28u);
}

// The nested value sits under "x", a key the hold command does not know and would skip, yet its
// depth still counts. Inside the command object, 126 passes and 127 fails.
TEST(TzfCommandStream, NestingIsBoundedPerLine) {
    const std::string ok = "{\"cmd\":\"hold\",\"mode\":\"on\",\"x\":" + qv::json::testing::nested_text(126) + "}";
    EXPECT_TRUE(parse_tzf_commands(ok));
    const std::string deep = "{\"cmd\":\"hold\",\"mode\":\"on\",\"x\":" + qv::json::testing::nested_text(127) + "}";
    EXPECT_FALSE(parse_tzf_commands(deep));
    // Far beyond the limit the stream must still fail through its result; the depth is checked
    // before the reader descends into the line.
    EXPECT_FALSE(parse_tzf_commands(qv::json::testing::nested_text(1'000'000)));
}

}  // namespace
}  // namespace calivorn_viz
