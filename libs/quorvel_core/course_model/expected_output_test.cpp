/*
 * Checks the expected-output record from JSON text through the record and back, including the
 * exact error texts. The helpers reduce a read and a write to one string, so a table row can hold
 * either the rewritten JSON or an error without its position. Further tests compare the hand-built
 * JSON value with the written text, write tolerances that JSON cannot hold, append to a string
 * that is not empty, and pin the debug rendering.
 */
#include "quorvel_core/course_model/test_support.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace course_model::expected_output_test {
namespace {

using testing::read_error;
using testing::read_ok;
using testing::without_position;

std::string text_of(const ExpectedOutput& e) {
    std::string out;
    e.write_json(out);
    return out;
}

// A failed read comes back as "error: " plus the message, so successes and failures share one
// comparison. The position is cut off to keep the expected texts independent of the layout of the
// input.
std::string roundtrip(std::string_view text) {
    auto r = testing::read_text<ExpectedOutput>(text);
    return r ? text_of(*r) : "error: " + without_position(r.error().to_string());
}

// The tail of the unknown-variant message, listing the tags in table order; the rows below add the
// rejected tag in front.
const char* const kKinds = "expected one of `variable`, `plotFile`, `consoleContains`, `visualization`";

// Rows are picked for the rules that are easy to break: the tag may come last, unknown keys such
// as note are dropped, a tolerance of 1 is rewritten as 1.0, and tags match by exact spelling, so
// PlotFile and plot_file both fail. A null is accepted for value and for the optional members, but
// not for the flags marvexScene and allowExtraElements.
TEST(ExpectedOutput, ReadAndWriteEveryKind) {
    struct Case {
        const char* in;
        // A std::string and not a pointer, because the unknown-variant rows build their text by
        // joining kKinds.
        std::string out;
    } cases[] = {
        {R"({"type":"variable","name":"x","value":[1,2,3]})", R"({"type":"variable","name":"x","value":[1,2,3],"tolerance":null})"},
        {R"({"value":{"b":1.5,"a":"s"},"tolerance":1,"name":"m","type":"variable"})",
         R"({"type":"variable","name":"m","value":{"a":"s","b":1.5},"tolerance":1.0})"},
        {R"({"type":"variable","name":"x","value":null})", R"({"type":"variable","name":"x","value":null,"tolerance":null})"},
        {R"({"type":"variable","name":"","value":-0.0,"tolerance":-1e-9})",
         R"({"type":"variable","name":"","value":-0.0,"tolerance":-1e-9})"},
        {R"({"type":"plotFile","filename":"figure1.png"})", R"({"type":"plotFile","filename":"figure1.png"})"},
        {R"({"substring":"done","type":"consoleContains","note":1})", R"({"type":"consoleContains","substring":"done"})"},
        {R"({"type":"visualization"})", R"({"type":"visualization","marvexScene":false,"allowExtraElements":true})"},
        {R"({"type":"visualization","scenePattern":null,"tolerance":null,"filenamePattern":null})",
         R"({"type":"visualization","marvexScene":false,"allowExtraElements":true})"},
        {R"({"type":"visualization","allow_extra_elements":false})",
         R"({"type":"visualization","marvexScene":false,"allowExtraElements":true})"},
        {R"({"type":"visualization","marvexScene":true,"scenePattern":{"axes":[{"lines":2}]},"filenamePattern":"plot.jsonl","tolerance":0.01,"allowExtraElements":false})",
         R"({"type":"visualization","marvexScene":true,"scenePattern":{"axes":[{"lines":2}]},"filenamePattern":"plot.jsonl","tolerance":0.01,"allowExtraElements":false})"},
        {R"({"type":"visualization","tolerance":1})", R"({"type":"visualization","marvexScene":false,"tolerance":1.0,"allowExtraElements":true})"},
        // Array form: the tag, then the fields in order.
        {R"(["plotFile","a.png"])", R"({"type":"plotFile","filename":"a.png"})"},
        // Errors.
        {R"({"type":"variable","name":"x"})", "error: missing field `value`"},
        {R"({"type":"variable","value":1})", "error: missing field `name`"},
        {R"({"type":"variable"})", "error: missing field `name`"},
        {R"({"type":"variable","name":null,"value":1})", "error: invalid type: null, expected a string"},
        {R"({"type":"visualization","marvexScene":null})", "error: invalid type: null, expected a boolean"},
        {R"({"type":"visualization","allowExtraElements":null})", "error: invalid type: null, expected a boolean"},
        {R"({"type":"visualization","filenamePattern":3})", "error: invalid type: integer `3`, expected a string"},
        {R"({"type":"plotFile"})", "error: missing field `filename`"},
        {R"({"type":"plotFile","filename":null})", "error: invalid type: null, expected a string"},
        {R"({"type":"consoleContains"})", "error: missing field `substring`"},
        {R"({"type":"PlotFile","filename":"a.png"})", "error: unknown variant `PlotFile`, " + std::string(kKinds)},
        {R"({"type":"Variable"})", "error: unknown variant `Variable`, " + std::string(kKinds)},
        {R"({"type":"plot_file"})", "error: unknown variant `plot_file`, " + std::string(kKinds)},
        {R"({"type":"plotfile"})", "error: unknown variant `plotfile`, " + std::string(kKinds)},
        {R"({"type":"console_contains"})", "error: unknown variant `console_contains`, " + std::string(kKinds)},
        {R"({"name":"x","value":1})", "error: missing field `type`"},
        {R"({"type":"plotFile","type":"plotFile","filename":"a"})", "error: duplicate field `type`"},
        {R"({"type":"plotFile","filename":"a","filename":"b"})", "error: duplicate field `filename`"},
        {R"({"type":1,"name":"x","value":1})", "error: invalid type: integer `1`, expected variant identifier"},
        {R"({"type":"variable","name":"x","value":1,"tolerance":"0.1"})", "error: invalid type: string \"0.1\", expected f64"},
        {R"("variable")", "error: invalid type: string \"variable\", expected internally tagged enum ExpectedOutput"},
        {R"(true)", "error: invalid type: boolean `true`, expected internally tagged enum ExpectedOutput"},
    };
    for (const auto& c : cases) EXPECT_EQ(roundtrip(c.in), c.out) << c.in;
}

TEST(ExpectedOutput, DefaultsAndValues) {
    // With the tag alone, every other member of a visualization falls back: allow_extra_elements
    // is true, marvex_scene is false and the optionals stay empty.
    auto v = read_ok<ExpectedOutput>(R"({"type":"visualization"})");
    const auto& vis = std::get<ExpectedOutput::Visualization>(v.kind);
    EXPECT_FALSE(vis.marvex_scene);
    EXPECT_TRUE(vis.allow_extra_elements);
    EXPECT_FALSE(vis.scene_pattern);
    EXPECT_FALSE(vis.filename_pattern);
    EXPECT_FALSE(vis.tolerance);
    EXPECT_EQ(v.type_name(), "visualization");
    EXPECT_EQ(v.kind_name(), "Visualization");

    // For value a null counts as present; leaving the key out is an error, as the table above
    // shows.
    auto n = read_ok<ExpectedOutput>(R"({"type":"variable","name":"x","value":null})");
    EXPECT_TRUE(std::get<ExpectedOutput::Variable>(n.kind).value.is_null());
    auto t = read_ok<ExpectedOutput>(R"({"type":"variable","name":"x","value":1,"tolerance":1})");
    EXPECT_EQ(std::get<ExpectedOutput::Variable>(t.kind).tolerance, 1.0);
}

TEST(ExpectedOutput, ValueConversions) {
    const char* texts[] = {
        R"({"type":"variable","name":"x","value":[1,-2,3.5,{"b":null,"a":"t"}]})",
        R"({"type":"variable","name":"x","value":1,"tolerance":0.5})",
        R"({"type":"plotFile","filename":"f.png"})",
        R"({"type":"consoleContains","substring":"ok"})",
        R"({"type":"visualization"})",
        R"({"type":"visualization","marvexScene":true,"scenePattern":[1],"filenamePattern":"p","tolerance":2,"allowExtraElements":false})",
    };
    for (const char* text : texts) {
        ExpectedOutput e = read_ok<ExpectedOutput>(text);
        JsonValue v = e.to_json_value();
        // Parsing the written text gives an independent result to hold the hand-built object
        // against. It ignores member order, since the value type sorts its keys.
        EXPECT_EQ(v, JsonValue::parse(text_of(e))) << text;
        // Equality treats 1 and 1.0 as the same number, so the texts are compared too; a tolerance
        // stored as an integer would show only here.
        EXPECT_EQ(qv::json::to_text(v), qv::json::to_text(JsonValue::parse(text_of(e))));
        // Reading the value back closes the circle: the record must be equal, including which
        // optionals are empty.
        auto back = ExpectedOutput::from_json_value(v);
        ASSERT_TRUE(back) << back.error().to_string();
        EXPECT_EQ(*back, e) << text;
    }
    // The keys come out sorted, so type is third here, where write_json puts it first. The absent
    // tolerance is present as null.
    EXPECT_EQ(qv::json::to_text(read_ok<ExpectedOutput>(R"({"type":"variable","name":"x","value":1})").to_json_value()),
              R"({"name":"x","tolerance":null,"type":"variable","value":1})");

    // No object or array, so there is nowhere to look for a tag. The messages differ in the type
    // they name, hence the search for their common ending.
    for (JsonValue bad : {JsonValue("variable"), JsonValue(1), JsonValue(true), JsonValue(nullptr)}) {
        auto r = ExpectedOutput::from_json_value(bad);
        ASSERT_FALSE(r);
        EXPECT_NE(r.error().to_string().find("expected internally tagged enum ExpectedOutput"), std::string::npos);
        EXPECT_EQ(r.error().line, 0u);
    }
    auto bad_tag = ExpectedOutput::from_json_value(JsonValue::parse(R"({"type":1,"name":"x","value":1})"));
    ASSERT_FALSE(bad_tag);
    EXPECT_EQ(bad_tag.error().to_string(), "invalid type: integer `1`, expected variant identifier");
}

TEST(ExpectedOutput, NonFiniteTolerances) {
    double inf = std::numeric_limits<double>::infinity();
    // Built directly, because JSON text cannot express an infinity: a number such as 1e400 is
    // rejected as out of range.
    ExpectedOutput var = ExpectedOutput::Variable{.name = "x", .value = 1, .tolerance = inf};
    EXPECT_EQ(text_of(var), R"({"type":"variable","name":"x","value":1,"tolerance":null})");
    EXPECT_TRUE(var.to_json_value()["tolerance"].is_null());
    // For a visualization this null is a third outcome: an absent tolerance is left out, a NaN one
    // is written as null, and reading that null gives an absent tolerance again.
    ExpectedOutput vis = ExpectedOutput::Visualization{.tolerance = std::numeric_limits<double>::quiet_NaN()};
    EXPECT_EQ(text_of(vis), R"({"type":"visualization","marvexScene":false,"tolerance":null,"allowExtraElements":true})");
    EXPECT_TRUE(vis.to_json_value()["tolerance"].is_null());
}

TEST(ExpectedOutput, WriteJsonAppends) {
    // Starts with text in the buffer to show that write_json appends and neither clears the string
    // nor adds separators.
    std::string out = "[";
    read_ok<ExpectedOutput>(R"({"type":"plotFile","filename":"a"})").write_json(out);
    out += ",";
    read_ok<ExpectedOutput>(R"({"type":"consoleContains","substring":"b"})").write_json(out);
    out += "]";
    EXPECT_EQ(out, R"([{"type":"plotFile","filename":"a"},{"type":"consoleContains","substring":"b"}])");
}

// The tolerances sit on the limits of the two number forms: 0.0001 is still positional, 1e-5 and
// 1e16 use an exponent, and 2 shows as 2.0. Object members appear in key order, so a comes before
// b whatever the input had.
TEST(ExpectedOutput, DebugRendering) {
    struct Case {
        const char* in;
        const char* debug;
    } cases[] = {
        {R"({"type":"variable","name":"x","value":[1,-2,2.5,"s",null,true,{"k":1e16}]})",
         R"(Variable { name: "x", value: Array [Number(1), Number(-2), Number(2.5), String("s"), Null, Bool(true), Object {"k": Number(1e16)}], tolerance: None })"},
        {R"({"type":"variable","name":"v","value":{"b":[[],{}],"a":{"c":[null]},"d":1}})",
         R"(Variable { name: "v", value: Object {"a": Object {"c": Array [Null]}, "b": Array [Array [], Object {}], "d": Number(1)}, tolerance: None })"},
        {R"({"type":"variable","name":"y","value":1,"tolerance":0.001})",
         R"(Variable { name: "y", value: Number(1), tolerance: Some(0.001) })"},
        {R"({"type":"plotFile","filename":"a.png"})", R"(PlotFile { filename: "a.png" })"},
        {R"({"type":"consoleContains","substring":"say \"ok\"\n"})", R"(ConsoleContains { substring: "say \"ok\"\n" })"},
        {R"({"type":"visualization"})",
         R"(Visualization { marvex_scene: false, scene_pattern: None, filename_pattern: None, tolerance: None, allow_extra_elements: true })"},
        {R"({"type":"visualization","marvexScene":true,"scenePattern":{},"filenamePattern":"f","tolerance":1e-5})",
         R"(Visualization { marvex_scene: true, scene_pattern: Some(Object {}), filename_pattern: Some("f"), tolerance: Some(1e-5), allow_extra_elements: true })"},
        {R"({"type":"variable","name":"z","value":1,"tolerance":1e16})",
         R"(Variable { name: "z", value: Number(1), tolerance: Some(1e16) })"},
        {R"({"type":"variable","name":"z","value":1,"tolerance":0.0001})",
         R"(Variable { name: "z", value: Number(1), tolerance: Some(0.0001) })"},
        {R"({"type":"variable","name":"z","value":1,"tolerance":2})",
         R"(Variable { name: "z", value: Number(1), tolerance: Some(2.0) })"},
    };
    for (const auto& c : cases) EXPECT_EQ(debug_string(read_ok<ExpectedOutput>(c.in)), c.debug) << c.in;
}

}  // namespace
}  // namespace course_model::expected_output_test
