/*
 * Runs small local record, enum and tagged types through the JSON reader and writer and compares
 * the outcome with exact text. Traits specializations tell the library the keys, their order and
 * what happens when a key is absent; the tests then read with from_text, from_value or a
 * TextSource set up by hand. Successful reads are mostly written back out, so one comparison
 * covers both directions, and failures are compared as full messages, including line and column
 * where the input was text.
 */
#include "common/json/record.hpp"
#include "common/json/testing.hpp"

#include <gtest/gtest.h>

namespace {

enum class Shape { circle, square_box };

struct Point {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
};

// Mixes required, defaulted, optional and omitted fields, so one type exercises each absence rule.
// The member initializers matter: a defaulted key that is absent leaves them in place, which is
// how "none", circle and a null extra reach the expected output.
struct Item {
    std::string id;
    std::string label = "none";
    std::optional<double> weight;
    std::vector<Point> points;
    Shape shape = Shape::circle;
    nlohmann::json extra;
    std::optional<std::string> note;
};

struct Circle {
    double radius = 0;
    std::optional<std::string> color;
};
struct Square {
    double side = 1.0;
};
struct Figure {
    std::variant<Circle, Square> kind;
};

}  // namespace

namespace qv::json {
// The unnamed namespace is closed for these specializations because they must be declared in a
// namespace enclosing the primary template. They must also come before the first use that would
// instantiate the traits for these types.
template <>
struct EnumTraits<Shape> {
    // Position is the only link between a name and its enumerator, so this order must match the
    // declaration of Shape.
    static constexpr std::array<std::string_view, 2> names{"circle", "square_box"};
};
template <>
struct RecordTraits<Point> {
    // This text is quoted in error messages, as in "expected struct Point with 2 elements", so
    // changing it changes the expected strings below.
    static constexpr std::string_view expecting = "struct Point";
    static constexpr auto fields = std::make_tuple(required("x", &Point::x), required("y", &Point::y));
};
template <>
struct RecordTraits<Item> {
    static constexpr std::string_view expecting = "struct Item";
    // The order here is both the order of written keys and the meaning of positions in the array
    // form. An empty weight is written as null, while an empty note leaves its key out altogether.
    static constexpr auto fields = std::make_tuple(
        required("id", &Item::id), defaulted("label", &Item::label), optional("weight", &Item::weight),
        required("points", &Item::points), defaulted("shape", &Item::shape), defaulted("extra", &Item::extra),
        omitted_when_empty("note", &Item::note));
};
template <>
struct RecordTraits<Circle> {
    static constexpr std::string_view expecting = "struct variant Figure::Circle";
    // The alias is accepted on input only; output uses "color". Both spellings count as one field,
    // so giving both is a duplicate, reported under `color` whichever comes first.
    static constexpr auto fields =
        std::make_tuple(required("radius", &Circle::radius), optional("color", &Circle::color).also("colour"));
};
template <>
struct RecordTraits<Square> {
    static constexpr std::string_view expecting = "struct variant Figure::Square";
    static constexpr auto fields = std::make_tuple(defaulted("side", &Square::side));
};
template <>
struct TaggedTraits<Figure> {
    static constexpr std::string_view tag = "kind";
    static constexpr std::string_view name = "Figure";
    // Kinds pair with the variant's alternatives by position, so reordering one list means
    // reordering the other.
    static constexpr std::array<std::string_view, 2> kinds{"circle", "square"};
    using Variant = std::variant<Circle, Square>;
    static Variant& variant(Figure& f) { return f.kind; }
    static const Variant& variant(const Figure& f) { return f.kind; }
};
}  // namespace qv::json

namespace {

using qv::json::from_text;
using qv::json::from_value;
using qv::json::to_text_of;

// Success gives an empty string, which matches no expected message, so input that wrongly parses
// fails its row.
std::string item_error(std::string_view text) {
    auto r = from_text<Item>(text);
    return r ? "" : r.error().to_string();
}

// The "error: " prefix lets one table hold both good and bad inputs without confusing a message
// with written JSON.
std::string item_roundtrip(std::string_view text) {
    auto r = from_text<Item>(text);
    return r ? to_text_of(*r) : "error: " + r.error().to_string();
}

// Unknown keys are skipped at any nesting, and a repeated key inside extra keeps its last value,
// though a repeated record key is an error. Keys within extra come out sorted because
// nlohmann::json objects are ordered maps. In the four-element array, shape (index 4) and extra
// (index 5) take their defaults, but note at index 6 has none, hence "invalid length 6".
TEST(Record, ReadThenWriteGivesEveryFieldInTableOrder) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {R"({"points":[],"id":"a"})",
         R"({"id":"a","label":"none","weight":null,"points":[],"shape":"circle","extra":null})"},
        {R"({"id":"a","points":[{"y":2,"x":1,"z":[[{}]]}],"weight":1,"shape":{"square_box":null},"unknown":{"a":[1,2]},
            "extra":{"b":1,"a":{"d":2.50,"c":1e2}},"note":"n"})",
         R"({"id":"a","label":"none","weight":1.0,"points":[{"x":1,"y":2}],"shape":"square_box","extra":{"a":{"c":100.0,"d":2.5},"b":1},"note":"n"})"},
        {R"({"id":"a","points":[[1,2]],"weight":null,"note":null})",
         R"({"id":"a","label":"none","weight":null,"points":[{"x":1,"y":2}],"shape":"circle","extra":null})"},
        {R"({"id":"a","points":[],"extra":{"k":1,"k":2}})",
         R"({"id":"a","label":"none","weight":null,"points":[],"shape":"circle","extra":{"k":2}})"},
        {R"(["a","l",null,[],"circle",{"k":[]},null])", R"({"id":"a","label":"l","weight":null,"points":[],"shape":"circle","extra":{"k":[]}})"},
        {R"(["a","l",null,[]])", "error: invalid length 6, expected struct Item with 7 elements at line 1 column 17"},
    };
    // EXPECT_EQ lets the remaining rows run after a failure, and the streamed input identifies the
    // row.
    for (const auto& c : cases) EXPECT_EQ(item_roundtrip(c.in), c.out) << c.in;
}

// Columns count from 1: in {"id":1 the rejected digit is column 7. A default covers only an absent
// key, so a null label is still a type error. Keys match by exact case, so "ID" is unknown and
// `id` is missing. For u32, 4294967296 is one past the maximum and an invalid value, while
// 18446744073709551616 no longer fits 64 bits, is read as floating point and becomes an invalid
// type.
TEST(Record, FieldErrorsNameTheKey) {
    struct Case {
        const char* in;
        const char* error;
    } cases[] = {
        {R"({})", "missing field `id` at line 1 column 2"},
        {R"({"label":"x"})", "missing field `id` at line 1 column 13"},
        {R"({"id":"a"})", "missing field `points` at line 1 column 10"},
        {R"({"id":"a","points":[],"id":"b"})", "duplicate field `id` at line 1 column 27"},
        {R"({"ID":"a","points":[]})", "missing field `id` at line 1 column 22"},
        {R"({"id":null,"points":[]})", "invalid type: null, expected a string at line 1 column 10"},
        {R"({"id":1,"points":[]})", "invalid type: integer `1`, expected a string at line 1 column 7"},
        {R"({"id":"a","label":null,"points":[]})", "invalid type: null, expected a string at line 1 column 22"},
        {R"({"id":"a","points":{}})", "invalid type: map, expected a sequence at line 1 column 19"},
        {R"({"id":"a","points":[{"x":1.0,"y":1}]})",
         "invalid type: floating point `1.0`, expected u32 at line 1 column 28"},
        {R"({"id":"a","points":[{"x":-1,"y":1}]})", "invalid value: integer `-1`, expected u32 at line 1 column 27"},
        {R"({"id":"a","points":[{"x":4294967296,"y":1}]})",
         "invalid value: integer `4294967296`, expected u32 at line 1 column 35"},
        {R"({"id":"a","points":[{"x":18446744073709551616,"y":1}]})",
         "invalid type: floating point `18446744073709552000.0`, expected u32 at line 1 column 45"},
        {R"({"id":"a","points":["p"]})", "invalid type: string \"p\", expected struct Point at line 1 column 23"},
        {R"({"id":"a","points":[[1]]})", "invalid length 1, expected struct Point with 2 elements at line 1 column 23"},
        {R"({"id":"a","points":[[1,2,3]]})", "trailing characters at line 1 column 25"},
        {R"({"id":"a","points":[],"shape":"Circle"})",
         "unknown variant `Circle`, expected `circle` or `square_box` at line 1 column 38"},
        {R"({"id":"a","points":[],"shape":null})", "expected value at line 1 column 30"},
        {R"({"id":"a","points":[],"weight":"1"})", "invalid type: string \"1\", expected f64 at line 1 column 34"},
        {R"({"id":"a","points":[],"unknown":[1,]})", "trailing comma at line 1 column 36"},
        {R"("a")", "invalid type: string \"a\", expected struct Item at line 1 column 3"},
        {R"({"id":"a","points":[]} {})", "trailing characters at line 1 column 24"},
    };
    for (const auto& c : cases) EXPECT_EQ(item_error(c.in), c.error) << c.in;
}

std::string figure_roundtrip(std::string_view text) {
    auto r = from_text<Figure>(text);
    return r ? to_text_of(*r) : "error: " + r.error().to_string();
}

// The tag may come last, so fields ahead of it cannot be given a type until it is found. In array
// form the tag must be first and is not counted in lengths: ["circle"] reports length 0 and
// ["circle",1,null,4] reports 3. Keys of another kind, such as side on a circle, are ignored as
// unknown.
TEST(Record, TaggedRecordsFindTheirTagAnywhere) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {R"({"kind":"circle","radius":2})", R"({"kind":"circle","radius":2.0,"color":null})"},
        {R"({"radius":2,"color":"red","kind":"circle","side":3})", R"({"kind":"circle","radius":2.0,"color":"red"})"},
        {R"({"kind":"square"})", R"({"kind":"square","side":1.0})"},
        {R"({"kind":"circle","radius":1,"colour":"red"})", R"({"kind":"circle","radius":1.0,"color":"red"})"},
        {R"({"kind":"circle","radius":1,"colour":"red","color":"red"})",
         "error: duplicate field `color` at line 1 column 51"},
        {R"({"kind":"circle","radius":1,"color":"red","colour":"red"})",
         "error: duplicate field `color` at line 1 column 51"},
        {R"(["circle",1.5,null])", R"({"kind":"circle","radius":1.5,"color":null})"},
        {R"(["square"])", R"({"kind":"square","side":1.0})"},
        {R"({"radius":1})", "error: missing field `kind` at line 1 column 12"},
        {R"({"kind":"circle","kind":"square"})", "error: duplicate field `kind` at line 1 column 24"},
        {R"({"kind":"Circle"})", "error: unknown variant `Circle`, expected `circle` or `square` at line 1 column 16"},
        {R"({"kind":1})", "error: invalid type: integer `1`, expected variant identifier at line 1 column 9"},
        {R"({"kind":"circle"})", "error: missing field `radius` at line 1 column 17"},
        {R"(null)", "error: invalid type: null, expected internally tagged enum Figure at line 1 column 4"},
        {R"([])", "error: missing field `kind` at line 1 column 2"},
        {R"(["circle"])", "error: invalid length 0, expected struct variant Figure::Circle with 2 elements at line 1 column 10"},
        {R"(["circle",1,null,4])", "error: invalid length 3, expected 2 elements in sequence at line 1 column 19"},
        {R"({"kind":"circle","radius":1,"x":[1,}})", "error: trailing comma at line 1 column 36"},
    };
    for (const auto& c : cases) EXPECT_EQ(figure_roundtrip(c.in), c.out) << c.in;
}

TEST(Record, ParsedValuesReadByTheSameRulesWithoutPositions) {
    auto ok = from_value<Figure>(nlohmann::json::parse(R"({"radius":3,"kind":"circle"})"));
    // ASSERT stops the test here, so the dereferences of ok below are not reached after a failed
    // read.
    ASSERT_TRUE(ok);
    EXPECT_EQ(std::get<Circle>(ok->kind).radius, 3.0);

    auto bad = from_value<Figure>(nlohmann::json("circle"));
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().to_string(), "invalid type: string \"circle\", expected internally tagged enum Figure");
    // This compares values rather than text, so key order plays no part.
    EXPECT_EQ(qv::json::to_value(*ok), nlohmann::json::parse(R"({"kind":"circle","radius":3.0,"color":null})"));
}

// A parsed value of any depth ends in the reader's own error or a clean read, as its text does.
TEST(Record, DeepParsedValuesEndInTheReadersErrorOrACleanRead) {
    using qv::json::testing::nested;
    // Large enough that handling which recurses once per level would risk exhausting the stack.
    constexpr std::size_t depth = 1'000'000;
    // The mismatch shows at the outermost level, so the depth is not reached; reading into
    // nlohmann::json has to descend and meets the limit instead.
    EXPECT_EQ(from_value<std::string>(nested(depth)).error().to_string(), "invalid type: sequence, expected a string");
    EXPECT_EQ(from_value<nlohmann::json>(nested(depth, 1, "k")).error().to_string(), "recursion limit exceeded");
    EXPECT_EQ(from_text<nlohmann::json>(qv::json::testing::nested_text(depth)).error().to_string(),
              "recursion limit exceeded at line 1 column 128");
    // A sequence is a valid form for Item, so the outer array is accepted and its first element is
    // read as id, which is where the string is expected.
    EXPECT_EQ(from_value<Item>(nested(depth)).error().to_string(), "invalid type: sequence, expected a string");

    // A deep member that the record does not know is skipped.
    nlohmann::json item = nlohmann::json::parse(R"({"id":"a","points":[]})");
    // Assigning from the temporary moves the tree into place; copying an nlohmann::json recurses
    // per level.
    item["unknown"] = nested(depth, nlohmann::json::object(), "k");
    auto read = from_value<Item>(item);
    ASSERT_TRUE(read) << read.error().to_string();
    EXPECT_EQ(read->id, "a");
    // Unlike the unknown member, extra is kept as a value, so the recursion limit applies to it.
    item["extra"] = nested(depth);
    EXPECT_EQ(from_value<Item>(item).error().to_string(), "recursion limit exceeded");
}

TEST(Record, BufferedContentAcceptsTheMapFormOfPlainNames) {
    // Inside a tagged record's content {"name": {}} is a unit variant too; on buffered content a
    // wrong type names the accepted forms.
    qv::json::TextSource s(R"({"square_box":{}})", false);
    // These two settings put the reader in the state of a tagged record's content without needing
    // a Figure around it.
    s.buffered = 1;
    s.tagged = 1;
    // Starts as circle, so finding square_box afterwards shows that the read stored it.
    Shape shape{};
    ASSERT_TRUE(qv::json::read(s, shape));
    EXPECT_EQ(shape, Shape::square_box);

    // A parsed value outside any tagged record takes only null as the unit value.
    auto value_form = from_value<Item>(nlohmann::json::parse(R"({"id":"a","points":[],"shape":{"square_box":{}}})"));
    ASSERT_FALSE(value_form);
    EXPECT_EQ(value_form.error().to_string(), "invalid type: map, expected unit");
    auto null_form = from_value<Item>(nlohmann::json::parse(R"({"id":"a","points":[],"shape":{"square_box":null}})"));
    ASSERT_TRUE(null_form);
    EXPECT_EQ(null_form->shape, Shape::square_box);

    // With neither setting applied, the map form is refused, and the column is that of the colon
    // before the inner map.
    qv::json::TextSource direct(R"({"square_box":{}})");
    EXPECT_EQ(qv::json::read(direct, shape).error().to_string(),
              "invalid type: map, expected unit at line 1 column 14");

    qv::json::TextSource num("3", false);
    num.buffered = 1;
    EXPECT_EQ(qv::json::read(num, shape).error().to_string(), "invalid type: integer `3`, expected string or map");
}

}  // namespace
