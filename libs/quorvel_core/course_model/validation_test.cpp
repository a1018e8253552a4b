/*
 * Pins down how a ValidationStrategy, which holds one of five kinds chosen by the `validationType`
 * tag, is read from JSON, written back and printed for debugging. Most tests run a table of inputs
 * through the text helpers and compare the whole output or the whole error message, so field
 * order, defaults and wording are all part of the contract. Later tests take the same values
 * through the JsonValue reader and writer and check that both routes agree. The tests share no
 * mutable state and can run in any order.
 */
#include "quorvel_core/course_model/test_support.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace course_model {
namespace {

using testing::read_error;
using testing::read_ok;
using testing::roundtrip;
using testing::without_position;

// Cuts the position off the message, so tables compare wording alone and don't depend on where in
// the input the reader stopped. A text that reads without error yields an empty string, which is
// how the tables below mark valid input.
std::string strategy_error(std::string_view text) { return without_position(read_error<ValidationStrategy>(text)); }

// Common tail of the unknown tag messages. The names stand in a fixed order, so adding, renaming
// or moving a kind means changing this text too. It is a plain pointer, so a case that puts it
// after a literal must first turn that literal into a std::string.
const char* const kKinds = "expected one of `exact`, `exact_code`, `code_execution`, `lua_jit`, `rubric`";

// The output always has the tag first, then each field of the kind, with defaults filled in,
// whatever order the input used. For example, a tolerance of `1` comes out as `1.0`, a missing
// code timeout as 30, and `correctAnswerSpec` given before `luaValidation` is written after it. A
// key the kind lacks, such as `distractors` under `exact_code`, vanishes. Inside the free-form
// `outputSchema` the keys come out sorted, so `b`, `a` becomes `a`, `b`.
TEST(ValidationStrategy, EveryKindReadsAndWritesInDeclarationOrder) {
    struct Case {
        const char* in;
        // The exact expected text, compared byte for byte, so spacing and key order count.
        const char* out;
    } cases[] = {
        {R"({"validationType":"exact"})",
         R"({"validationType":"exact","correctAnswer":"","alternatives":[],"distractors":[],"tolerance":null,"normalizeRules":[]})"},
        {R"({"tolerance":1,"validationType":"exact","alternatives":["a"],"normalizeRules":["lowercase","collapse_whitespace"]})",
         R"({"validationType":"exact","correctAnswer":"","alternatives":["a"],"distractors":[],"tolerance":1.0,"normalizeRules":["lowercase","collapse_whitespace"]})"},
        {R"({"validationType":"exact_code","correctAnswer":"x=1;","distractors":["gone"]})",
         R"({"validationType":"exact_code","correctAnswer":"x=1;","alternatives":[],"tolerance":null,"normalizeRules":[]})"},
        {R"({"validationType":"code_execution","referenceAnswer":"r","codeValidation":{"language":"python","starterCodePath":"a.py","referenceCodePath":"b.py","expectedOutputs":[]}})",
         R"({"validationType":"code_execution","codeValidation":{"language":"python","starterCodePath":"a.py","referenceCodePath":"b.py","dataSetup":null,"expectedOutputs":[],"timeoutSeconds":30,"allowDangerousCalls":[]},"referenceAnswer":"r"})"},
        {R"({"validationType":"lua_jit","luaValidation":{"expectedType":"number"}})",
         R"({"validationType":"lua_jit","luaValidation":{"expectedType":"number","validationTemplate":null,"correctAnswerLua":null,"correctAnswerCode":null,"correctAnswerSpec":null,"correctAnswerTemplate":null,"comparisonStrategy":"numericEquality","timeoutMs":5000,"tolerance":null},"correctAnswerSpec":null,"tolerance":null})"},
        {R"({"validationType":"lua_jit","correctAnswerSpec":"s","tolerance":0.5,"luaValidation":{"expectedType":"set","validationTemplate":"t","correctAnswerLua":"l","correctAnswerCode":"c","correctAnswerSpec":"p","correctAnswerTemplate":"q","comparisonStrategy":"llmJudge","timeoutMs":10,"tolerance":1e-9}})",
         R"({"validationType":"lua_jit","luaValidation":{"expectedType":"set","validationTemplate":"t","correctAnswerLua":"l","correctAnswerCode":"c","correctAnswerSpec":"p","correctAnswerTemplate":"q","comparisonStrategy":"llmJudge","timeoutMs":10,"tolerance":1e-9},"correctAnswerSpec":"s","tolerance":0.5})"},
        {R"({"validationType":"rubric","correctAnswer":"42","rubric":{}})",
         R"({"validationType":"rubric","rubric":{"steps":[],"scoreLevels":[]},"correctAnswer":"42"})"},
        {R"({"validationType":"rubric","correctAnswer":"42","rubric":{"scoreLevels":[{"name":"correct"},{"description":"d","name":"wrong"}],"steps":[{"id":"s1","description":"D"},{"id":"s2","description":"E","outputSchema":{"b":1,"a":[]}}]}})",
         R"({"validationType":"rubric","rubric":{"steps":[{"id":"s1","description":"D","outputSchema":null},{"id":"s2","description":"E","outputSchema":{"a":[],"b":1}}],"scoreLevels":[{"name":"correct","description":""},{"name":"wrong","description":"d"}]},"correctAnswer":"42"})"},
        // The array form: the tag, then the fields in declaration order.
        {R"(["exact","a",["b"],[],null,[]])",
         R"({"validationType":"exact","correctAnswer":"a","alternatives":["b"],"distractors":[],"tolerance":null,"normalizeRules":[]})"},
        {R"(["exact","",[],[],null])",
         R"({"validationType":"exact","correctAnswer":"","alternatives":[],"distractors":[],"tolerance":null,"normalizeRules":[]})"},
    };
    for (const auto& c : cases) {
        // Reads the loose input and writes it in full form. The input is streamed so that a
        // failure names its row.
        EXPECT_EQ(roundtrip<ValidationStrategy>(c.in), c.out) << c.in;
        // The full form must read back and write out unchanged. This catches a field that is
        // written in a way the reader refuses or alters, which the first check alone would miss.
        EXPECT_EQ(roundtrip<ValidationStrategy>(c.out), c.out) << c.out;
    }
}

// Tag names are case sensitive, and an empty object or array counts as having no tag rather than
// as a wrong type. Missing fields are reported in declaration order: a bare `rubric` tag complains
// about `rubric`, and `correctAnswer` is named only once `rubric` is present. For `["exact"]` the
// 3 in the message is the place of `tolerance`, counting the five fields from zero; the three
// before it have defaults.
TEST(ValidationStrategy, TagRules) {
    struct Case {
        const char* in;
        // Owns its text because some rows build the message at run time from kKinds. Empty means
        // the input must be accepted.
        std::string error;
    } cases[] = {
        {R"({"correctAnswer":"a"})", "missing field `validationType`"},
        {R"({})", "missing field `validationType`"},
        {R"([])", "missing field `validationType`"},
        {R"({"validationType":"exact","validationType":"exact"})", "duplicate field `validationType`"},
        {R"({"validationType":"Exact"})", std::string("unknown variant `Exact`, ") + kKinds},
        {R"({"validationType":"ExactCode"})", std::string("unknown variant `ExactCode`, ") + kKinds},
        {R"({"validationType":1})", "invalid type: integer `1`, expected variant identifier"},
        {R"({"validationType":null})", "invalid type: null, expected variant identifier"},
        {R"("exact")", "invalid type: string \"exact\", expected internally tagged enum ValidationStrategy"},
        {R"(null)", "invalid type: null, expected internally tagged enum ValidationStrategy"},
        {R"(3)", "invalid type: integer `3`, expected internally tagged enum ValidationStrategy"},
        {R"({"validationType":"exact_code"})", "missing field `correctAnswer`"},
        {R"({"validationType":"exact"})", ""},
        {R"({"validationType":"code_execution"})", "missing field `codeValidation`"},
        {R"({"validationType":"lua_jit"})", "missing field `luaValidation`"},
        {R"({"validationType":"rubric","correctAnswer":"x"})", "missing field `rubric`"},
        {R"({"validationType":"rubric","rubric":{}})", "missing field `correctAnswer`"},
        {R"({"validationType":"rubric"})", "missing field `rubric`"},
        // A second or missing tag is reported before a wrong type of another key.
        {R"({"correctAnswer":1,"validationType":"exact","validationType":"exact"})", "duplicate field `validationType`"},
        {R"({"correctAnswer":1})", "missing field `validationType`"},
        // In the array form only trailing defaulted fields may be left out.
        {R"(["exact"])", "invalid length 3, expected struct variant ValidationStrategy::Exact with 5 elements"},
        // The whole object is taken in before the kind's fields are read: malformed JSON and the tag's
        // problems are reported before a wrong type that stands earlier.
        {R"({"validationType":"exact","correctAnswer":1,"x":[1,]})", "trailing comma"},
        {R"({"correctAnswer":1,"validationType":"Exact"})", std::string("unknown variant `Exact`, ") + kKinds},
        {R"({"correctAnswer":1,"validationType":"exact"})", "invalid type: integer `1`, expected a string"},
        // Malformed JSON anywhere in the object is reported.
        {R"({"validationType":"exact","x":[1,]})", "trailing comma"},
        {R"({"validationType":"exact","correctAnswer":"a" "b"})", "expected `,` or `}`"},
    };
    for (const auto& c : cases) EXPECT_EQ(strategy_error(c.in), c.error) << c.in;

    // The tag may stand anywhere.
    EXPECT_EQ(roundtrip<ValidationStrategy>(R"({"correctAnswer":"a","validationType":"exact_code"})"),
              roundtrip<ValidationStrategy>(R"({"validationType":"exact_code","correctAnswer":"a"})"));
}

// Null is accepted for the optional `tolerance`, but not for fields that merely have a default:
// strings, lists, `timeoutMs` and `comparisonStrategy` may be left out, yet an explicit null is an
// error. Integers are strict, so `5000.0` is a wrong type while `-1` is a wrong value. A unit
// variant may also be spelled as a one-key map whose content is null or an empty object.
// `"rubric":[]` passes because it is the array form with both lists left to their defaults.
TEST(ValidationStrategy, FieldRules) {
    struct Case {
        const char* in;
        // Empty means the input must be accepted.
        const char* error;
    } cases[] = {
        {R"({"validationType":"exact","tolerance":null})", ""},
        {R"({"validationType":"exact","tolerance":"0.1"})", "invalid type: string \"0.1\", expected f64"},
        {R"({"validationType":"exact","correctAnswer":null})", "invalid type: null, expected a string"},
        {R"({"validationType":"exact","alternatives":null})", "invalid type: null, expected a sequence"},
        {R"({"validationType":"exact","normalizeRules":[1]})", "invalid type: integer `1`, expected a string"},
        {R"({"validationType":"exact","correctAnswer":"a","correctAnswer":"b"})", "duplicate field `correctAnswer`"},
        {R"({"validationType":"lua_jit","luaValidation":{"expectedType":"n","timeoutMs":5000.0}})",
         "invalid type: floating point `5000.0`, expected u64"},
        {R"({"validationType":"lua_jit","luaValidation":{"expectedType":"n","timeoutMs":-1}})",
         "invalid value: integer `-1`, expected u64"},
        {R"({"validationType":"lua_jit","luaValidation":{"expectedType":"n","timeoutMs":null}})",
         "invalid type: null, expected u64"},
        {R"({"validationType":"lua_jit","luaValidation":{"expectedType":"n","comparisonStrategy":null}})",
         "invalid type: null, expected string or map"},
        {R"({"validationType":"lua_jit","luaValidation":{"expectedType":"n","comparisonStrategy":"NumericEquality"}})",
         "unknown variant `NumericEquality`, expected one of `numericEquality`, `setEquality`, `stringEquality`, "
         "`llmJudge`"},
        {R"({"validationType":"lua_jit","luaValidation":{"expectedType":"n","comparisonStrategy":{"llmJudge":{}}}})", ""},
        {R"({"validationType":"lua_jit","luaValidation":{"expectedType":"n","comparisonStrategy":{"llmJudge":null}}})", ""},
        {R"({"validationType":"lua_jit","luaValidation":{"expectedType":"n","comparisonStrategy":{"llmJudge":1}}})",
         "invalid type: integer `1`, expected unit"},
        {R"({"validationType":"lua_jit","luaValidation":{}})", "missing field `expectedType`"},
        {R"({"validationType":"lua_jit","luaValidation":"x"})",
         "invalid type: string \"x\", expected struct LuaValidationConfig"},
        {R"({"validationType":"rubric","correctAnswer":"x","rubric":[]})", ""},
        {R"({"validationType":"rubric","correctAnswer":"x","rubric":"r"})",
         "invalid type: string \"r\", expected struct AnswerRubric"},
        {R"({"validationType":"rubric","correctAnswer":"x","rubric":{"steps":[{"id":"a"}]}})",
         "missing field `description`"},
        {R"({"validationType":"rubric","correctAnswer":"x","rubric":{"steps":[1]}})",
         "invalid type: integer `1`, expected struct RubricStep"},
        {R"({"validationType":"rubric","correctAnswer":"x","rubric":{"scoreLevels":[{}]}})", "missing field `name`"},
        {R"({"validationType":"rubric","correctAnswer":"x","rubric":{"scoreLevels":[null]}})",
         "invalid type: null, expected struct ScoreLevel"},
    };
    for (const auto& c : cases) EXPECT_EQ(strategy_error(c.in), c.error) << c.in;

    // Gives only the one required Lua field, so the checks below see the reader's defaults. The
    // object needs a name because `cfg` refers into it and would dangle if it were a temporary.
    auto lua = read_ok<ValidationStrategy>(R"({"validationType":"lua_jit","luaValidation":{"expectedType":"n"}})");
    // std::get throws if another kind is held, which fails the test instead of reading the wrong
    // member.
    const auto& cfg = std::get<ValidationStrategy::LuaJit>(lua.kind).lua_validation;
    EXPECT_EQ(cfg.comparison_strategy, ComparisonStrategy::NumericEquality);
    EXPECT_EQ(cfg.timeout_ms, 5000u);
    // An integer in the JSON is accepted for a floating point field and becomes 1.0.
    auto tol = read_ok<ValidationStrategy>(R"({"validationType":"exact","tolerance":1})");
    EXPECT_EQ(std::get<ValidationStrategy::Exact>(tol.kind).tolerance, 1.0);
}

// Foreign keys are dropped without a check of their type: `"luaValidation":1` would be an error
// under `lua_jit` but is ignored here. They are also not kept for writing, so changing the tag of
// a stored object and rewriting it loses the old kind's data.
TEST(ValidationStrategy, KeysOfAnotherKindAreDropped) {
    EXPECT_EQ(roundtrip<ValidationStrategy>(
                  R"({"validationType":"exact_code","correctAnswer":"a","distractors":["b"],"rubric":{},"luaValidation":1})"),
              R"({"validationType":"exact_code","correctAnswer":"a","alternatives":[],"tolerance":null,"normalizeRules":[]})");
}

TEST(ValidationStrategy, NamesOfKinds) {
    // A default constructed strategy is of the exact kind.
    ValidationStrategy s;
    // Two spellings exist for each kind: type_name gives the JSON tag, kind_name the spelling used
    // in debug text. They are not interchangeable, since the reader refuses `Exact` as a tag.
    EXPECT_EQ(s.type_name(), "exact");
    EXPECT_EQ(s.kind_name(), "Exact");
    s = ValidationStrategy::CodeExecution{};
    EXPECT_EQ(s.type_name(), "code_execution");
    EXPECT_EQ(s.kind_name(), "CodeExecution");
    s = ValidationStrategy::LuaJit{};
    EXPECT_EQ(s.kind_name(), "LuaJit");
    // The comparison strategies have the same pair of spellings, here as free functions.
    EXPECT_EQ(json_name(ComparisonStrategy::LlmJudge), "llmJudge");
    EXPECT_EQ(kind_name(ComparisonStrategy::SetEquality), "SetEquality");
}

// The value route must match the text route: each strategy is read from text, stored in a
// JsonValue, compared with its own written text after parsing, then read back and compared as an
// object.
TEST(ValidationStrategy, ValueReaderAndWriter) {
    // One row for each kind, with some optional fields set so that more than defaults travels
    // through.
    const char* texts[] = {
        R"({"validationType":"exact","tolerance":0.1,"alternatives":["x"]})",
        R"({"validationType":"exact_code","correctAnswer":"a"})",
        R"({"validationType":"code_execution","referenceAnswer":"","codeValidation":{"language":"matlab","starterCodePath":"a.m","referenceCodePath":"b.m","expectedOutputs":[{"type":"variable","name":"v","value":[1,2.5]}],"allowMlintWarnings":false}})",
        R"({"validationType":"lua_jit","luaValidation":{"expectedType":"n","comparisonStrategy":"stringEquality"},"correctAnswerSpec":"x"})",
        R"({"validationType":"rubric","correctAnswer":"c","rubric":{"steps":[{"id":"1","description":"d","outputSchema":[1]}],"scoreLevels":[{"name":"n"}]}})",
    };
    for (const char* text : texts) {
        ValidationStrategy s = read_ok<ValidationStrategy>(text);
        JsonValue question = JsonValue::object();
        // A key that is already present, to show that the writer adds to the object and doesn't
        // replace it.
        question["id"] = "q";
        // The strategy goes under the `validation` key of the object passed in. A failure stops
        // the test, as the later lines need that key.
        ASSERT_TRUE(s.to_json_value(question));
        EXPECT_EQ(question["id"], "q");
        // Compares parsed values, not text, so the order of keys plays no part in this check.
        EXPECT_EQ(question["validation"], JsonValue::parse(testing::write_text(s))) << text;
        auto back = ValidationStrategy::from_json_value(question["validation"]);
        // Must stop the test on failure, because `*back` below needs a value. The error text is
        // only built when the check fails.
        ASSERT_TRUE(back) << back.error().to_string();
        EXPECT_EQ(*back, s) << text;
    }
    // The tag anywhere in a parsed value too; errors without a position.
    auto r = ValidationStrategy::from_json_value(JsonValue::parse(R"({"alternatives":[],"validationType":"exact"})"));
    ASSERT_TRUE(r);
    auto bad = ValidationStrategy::from_json_value(JsonValue::parse(R"({"validationType":"Exact"})"));
    ASSERT_FALSE(bad);
    // Compared without stripping anything: a parsed value has no line or column to report.
    EXPECT_EQ(bad.error().to_string(), std::string("unknown variant `Exact`, ") + kKinds);
    auto not_object = ValidationStrategy::from_json_value(JsonValue("exact"));
    EXPECT_EQ(not_object.error().to_string(),
              "invalid type: string \"exact\", expected internally tagged enum ValidationStrategy");

    // Writing needs an object to hold the `validation` key, so an array target is refused through
    // the return value.
    JsonValue array = JsonValue::array();
    EXPECT_FALSE(ValidationStrategy{}.to_json_value(array));
}

// JSON has no notation for infinity or NaN, so both become null. Null reads back as no tolerance,
// which means such values don't survive a round trip.
TEST(ValidationStrategy, NonFiniteTolerancesAreWrittenAsNull) {
    // The Lua kind has two separate tolerances, one in its config and one beside it. Each gets a
    // different non-finite value, so both writers are covered. Members not named keep their
    // defaults.
    ValidationStrategy s = ValidationStrategy::LuaJit{
        .lua_validation = {.expected_type = "n", .tolerance = std::numeric_limits<double>::infinity()},
        .tolerance = std::numeric_limits<double>::quiet_NaN()};
    EXPECT_EQ(testing::write_text(s),
              R"({"validationType":"lua_jit","luaValidation":{"expectedType":"n","validationTemplate":null,"correctAnswerLua":null,"correctAnswerCode":null,"correctAnswerSpec":null,"correctAnswerTemplate":null,"comparisonStrategy":"numericEquality","timeoutMs":5000,"tolerance":null},"correctAnswerSpec":null,"tolerance":null})");
    // The value writer must apply the same rule as the text writer.
    JsonValue o = JsonValue::object();
    ASSERT_TRUE(s.to_json_value(o));
    EXPECT_TRUE(o["validation"]["tolerance"].is_null());
}

// Steps keep the order of the input vector and are not sorted by id: `b` stays ahead of `a`.
TEST(SerializeRubricSteps, OneObjectPerStepInOrder) {
    // No steps gives an empty array, not null.
    auto empty = serialize_rubric_steps({});
    ASSERT_TRUE(empty);
    EXPECT_EQ(*empty, JsonValue::array());

    std::vector<RubricStep> steps{{"b", "second", nullptr}, {"a", "first", JsonValue::parse(R"({"type":"number"})")}};
    auto two = serialize_rubric_steps(steps);
    ASSERT_TRUE(two);
    // Keys inside each step come out alphabetically here, with `description` before `id`, whereas
    // the strategy's own text writer puts `id` first.
    EXPECT_EQ(qv::json::to_text(*two),
              R"([{"description":"second","id":"b","outputSchema":null},{"description":"first","id":"a","outputSchema":{"type":"number"}}])");
    // The schema key is present even when it is null, so every step has three members.
    for (const auto& o : *two) EXPECT_EQ(o.size(), 3u);
}

// Debug text uses the C++ field names, wraps optional values in Some or None, and escapes strings
// again: the quote and newline decoded from the JSON are printed as `\"` and `\n`.
TEST(ValidationStrategy, DebugText) {
    EXPECT_EQ(debug_string(read_ok<ValidationStrategy>(R"({"validationType":"exact_code","correctAnswer":"say \"hi\"\n","alternatives":["a"],"tolerance":0.5})")),
              R"(ExactCode { correct_answer: "say \"hi\"\n", alternatives: ["a"], tolerance: Some(0.5), normalize_rules: [] })");
    // Shows both tolerances side by side: the inner one is set and keeps its exponent form, the
    // outer one is absent.
    EXPECT_EQ(debug_string(read_ok<ValidationStrategy>(R"({"validationType":"lua_jit","luaValidation":{"expectedType":"n","tolerance":1e-7}})")),
              R"(LuaJit { lua_validation: LuaValidationConfig { expected_type: "n", validation_template: None, )"
              R"(correct_answer_lua: None, correct_answer_code: None, correct_answer_spec: None, correct_answer_template: None, )"
              R"(comparison_strategy: NumericEquality, timeout_ms: 5000, tolerance: Some(1e-7) }, correct_answer_spec: None, tolerance: None })");
    // A missing `outputSchema` prints as Null, not None, because the field holds a JSON value and
    // not an optional.
    EXPECT_EQ(debug_string(read_ok<ValidationStrategy>(R"({"validationType":"rubric","correctAnswer":"c","rubric":{"steps":[{"id":"1","description":"d"}],"scoreLevels":[{"name":"n"}]}})")),
              R"(Rubric { rubric: AnswerRubric { steps: [RubricStep { id: "1", description: "d", output_schema: Null }], )"
              R"(score_levels: [ScoreLevel { name: "n", description: "" }] }, correct_answer: "c" })");
    // The `language` value selects the config type and shows up as the wrapper `C(...)`, not as a
    // field. One piece of the expected text uses the raw string delimiter `j` because it contains
    // `)"` after `void`, which would end a plain raw string early.
    EXPECT_EQ(debug_string(read_ok<ValidationStrategy>(R"({"validationType":"code_execution","referenceAnswer":"r","codeValidation":{"language":"c","starterCodePath":"s.c","expectedOutputs":[{"type":"plotFile","filename":"p.png"}]}})")),
              R"(CodeExecution { code_validation: C(CValidationConfig { starter_code_path: "s.c", reference_code_path: "", )"
              R"j(entry_signature: "int solve(void)", data_setup: None, expected_outputs: [PlotFile { filename: "p.png" }], )j"
              R"(timeout_seconds: 30, allow_dangerous_calls: [] }), reference_answer: "r" })");
}

}  // namespace
}  // namespace course_model
