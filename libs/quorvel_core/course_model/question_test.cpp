/*
 * Checks how questions are read from JSON and written back, both as text and as parsed values.
 * Most tests read a small literal through the helpers of `test_support.hpp`, then compare members,
 * the exact output text or the error message. `written` and `question_error` are the shared
 * shortcuts for output and errors, and `merged` imitates an edit that replaces top-level members.
 * Error texts and key order are compared literally, so a change to the field tables or to a
 * default shows up here.
 */
#include "quorvel_core/course_model/test_support.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace course_model {
namespace {

using testing::read_error;
using testing::read_ok;
using testing::roundtrip;
using testing::without_position;

// The full output for a question read with only `id` and `content`. Adjacent raw strings join into
// one line without spaces. Keys follow the order of the field table, unset optionals appear as
// null, and the default strategy is spelled out as `exact`.
const char* const kMinimalQuestionOut =
    R"({"id":"q","type":"formula_input","difficulty":3,"content":"C","mediaAttachments":[],)"
    R"("validation":{"validationType":"exact","correctAnswer":"","alternatives":[],"distractors":[],)"
    R"("tolerance":null,"normalizeRules":[]},"aiEnhancement":null,"hints":[],"explanation":"",)"
    R"("relatedKnowledgeIds":[]})";

// Drops the line and column so that cases compare the message alone. An expected "" in the tables
// below stands for text that is accepted.
std::string question_error(std::string_view text) { return without_position(read_error<Question>(text)); }

// Uses EXPECT because the ASSERT macros return without a value and so do not compile in a function
// that returns a string. `write_json` appends, hence the fresh string.
std::string written(const Question& q) {
    std::string out;
    EXPECT_TRUE(q.write_json(out));
    return out;
}

TEST(Question, OnlyIdAndContentGiveEveryDefault) {
    Question q = read_ok<Question>(R"({"id":"q","content":"C"})");
    EXPECT_EQ(q.type, "formula_input");
    EXPECT_EQ(q.difficulty, 3u);
    EXPECT_TRUE(q.media_attachments.empty());
    // Must be an ASSERT: `std::get` on the next line would throw if another strategy were held.
    ASSERT_TRUE(std::holds_alternative<ValidationStrategy::Exact>(q.validation.kind));
    EXPECT_EQ(std::get<ValidationStrategy::Exact>(q.validation.kind), ValidationStrategy::Exact{});
    EXPECT_FALSE(q.ai_enhancement);
    EXPECT_TRUE(q.hints.empty());
    EXPECT_EQ(q.explanation, "");
    EXPECT_TRUE(q.related_knowledge_ids.empty());
    EXPECT_EQ(written(q), kMinimalQuestionOut);
    // Members not named here take their initializers, so this proves that reading with missing
    // keys and building in code give the same defaults.
    EXPECT_EQ(q, (Question{.id = "q", .content = "C"}));
}

// The input has shuffled keys, an unknown `answerConfig` and looser spellings. The output drops
// the unknown key, uses table order, turns the tolerance `1` into `1.0` and the map
// `{"llmJudge":null}` into a plain string, and sorts the keys inside the attachment from b, a to
// a, b. List order is kept: hint level 2 stays before level 1.
TEST(Question, ReadWriteReadIsStable) {
    const char* in = R"({"answerConfig":{"x":1},"id":"q2","type":"quiz","difficulty":0,"content":"","explanation":"E",
      "mediaAttachments":[3,"img.png",null,{"b":[true],"a":1.0}],"relatedKnowledgeIds":["k1","k2"],
      "hints":[{"level":2,"content":"h2"},{"content":"h1","level":1}],
      "aiEnhancement":{"mode":"both","tolerance":1,"comparisonStrategy":{"llmJudge":null}},
      "validation":{"normalizeRules":["lowercase"],"validationType":"exact","correctAnswer":"B","distractors":["A","C"],"tolerance":0.001}})";
    std::string once = roundtrip<Question>(in);
    EXPECT_EQ(once,
              R"({"id":"q2","type":"quiz","difficulty":0,"content":"","mediaAttachments":[3,"img.png",null,{"a":1.0,"b":[true]}],)"
              R"("validation":{"validationType":"exact","correctAnswer":"B","alternatives":[],"distractors":["A","C"],)"
              R"("tolerance":0.001,"normalizeRules":["lowercase"]},"aiEnhancement":{"mode":"both","language":"matlab",)"
              R"("transpilePrompt":null,"errorAnalysisPrompt":null,"comparisonStrategy":"llmJudge","tolerance":1.0,)"
              R"("enablePrecheck":true,"timeoutMs":15000},"hints":[{"level":2,"content":"h2"},{"level":1,"content":"h1"}],)"
              R"("explanation":"E","relatedKnowledgeIds":["k1","k2"]})");
    // The normalized text must be a fixed point: a second pass changes nothing.
    EXPECT_EQ(roundtrip<Question>(once), once);
}

// Rows vary a small valid question, mostly in one place. The limits of `difficulty` are tested on
// both sides: 4294967295 is the largest 32-bit unsigned value and passes, 4294967296 fails. A
// number of the wrong kind is an "invalid type" (2.0), while an integer out of range is an
// "invalid value" (-1).
TEST(Question, FieldEdgeCases) {
    struct Case {
        const char* in;
        // The whole expected message without its position, or "" if the text must be accepted.
        const char* error;
    } cases[] = {
        {R"({"id":"q","content":"C","aiEnhancement":null})", ""},
        {R"({"id":"q","content":"C","explanation":null})", "invalid type: null, expected a string"},
        {R"({"id":"q","content":"C","hints":null})", "invalid type: null, expected a sequence"},
        {R"({"id":"q","content":"C","difficulty":null})", "invalid type: null, expected u32"},
        {R"({"id":"q","content":"C","type":null})", "invalid type: null, expected a string"},
        {R"({"id":"q","content":"C","validation":null})",
         "invalid type: null, expected internally tagged enum ValidationStrategy"},
        {R"({"id":"q","content":"C","mediaAttachments":null})", "invalid type: null, expected a sequence"},
        {R"({"id":"q","content":"C","relatedKnowledgeIds":[null]})", "invalid type: null, expected a string"},
        {R"({"id":"q","content":"C","difficulty":4294967295})", ""},
        {R"({"id":"q","content":"C","difficulty":4294967296})", "invalid value: integer `4294967296`, expected u32"},
        {R"({"id":"q","content":"C","difficulty":-1})", "invalid value: integer `-1`, expected u32"},
        {R"({"id":"q","content":"C","difficulty":2.0})", "invalid type: floating point `2.0`, expected u32"},
        {R"({"id":"q"})", "missing field `content`"},
        {R"({"content":"C"})", "missing field `id`"},
        {R"({"id":"q","content":"C","id":"r"})", "duplicate field `id`"},
        {R"({"id":"q","content":"C","answerConfig":{"kind":"x"}})", ""},
        {R"("q")", "invalid type: string \"q\", expected struct Question"},
        // Hints.
        {R"({"id":"q","content":"C","hints":[{"content":"h"}]})", "missing field `level`"},
        {R"({"id":"q","content":"C","hints":[{"level":1}]})", "missing field `content`"},
        {R"({"id":"q","content":"C","hints":[{"level":null,"content":"h"}]})", "invalid type: null, expected u32"},
        {R"({"id":"q","content":"C","hints":["h"]})", "invalid type: string \"h\", expected struct Hint"},
        {R"({"id":"q","content":"C","hints":[{"level":1,"content":""},{"level":1,"content":""}]})", ""},
        // AI settings.
        {R"({"id":"q","content":"C","aiEnhancement":{}})", "missing field `mode`"},
        {R"({"id":"q","content":"C","aiEnhancement":{"mode":"Both"}})",
         "unknown variant `Both`, expected one of `transpile_and_execute`, `error_analysis`, `both`"},
        {R"({"id":"q","content":"C","aiEnhancement":{"mode":"both","timeoutMs":-5}})",
         "invalid value: integer `-5`, expected u64"},
        {R"({"id":"q","content":"C","aiEnhancement":{"mode":"both","timeoutMs":1.5}})",
         "invalid type: floating point `1.5`, expected u64"},
        {R"({"id":"q","content":"C","aiEnhancement":{"mode":"both","timeoutMs":null}})",
         "invalid type: null, expected u64"},
        {R"({"id":"q","content":"C","aiEnhancement":{"mode":"both","enablePrecheck":null}})",
         "invalid type: null, expected a boolean"},
        {R"({"id":"q","content":"C","aiEnhancement":{"mode":"both","language":null}})",
         "invalid type: null, expected a string"},
        {R"({"id":"q","content":"C","aiEnhancement":{"mode":"both","transpilePrompt":null,"errorAnalysisPrompt":null,"tolerance":null}})",
         ""},
        {R"({"id":"q","content":"C","aiEnhancement":{"mode":"both","tolerance":"0.1"}})",
         "invalid type: string \"0.1\", expected f64"},
        {R"({"id":"q","content":"C","aiEnhancement":{"mode":"both","comparisonStrategy":{"llmJudge":null}}})", ""},
        {R"({"id":"q","content":"C","aiEnhancement":{"mode":"both","comparisonStrategy":{"llmJudge":{}}}})",
         "invalid type: map, expected unit"},
        {R"({"id":"q","content":"C","aiEnhancement":{"mode":"both","comparisonStrategy":null}})", "expected value"},
        {R"({"id":"q","content":"C","aiEnhancement":{"mode":"both","comparisonStrategy":"NumericEquality"}})",
         "unknown variant `NumericEquality`, expected one of `numericEquality`, `setEquality`, `stringEquality`, "
         "`llmJudge`"},
        {R"({"id":"q","content":"C","aiEnhancement":"both"})",
         "invalid type: string \"both\", expected struct AiValidationConfig"},
    };
    // EXPECT lets the remaining rows run after a mismatch, and the streamed input identifies the
    // row that failed.
    for (const auto& c : cases) EXPECT_EQ(question_error(c.in), c.error) << c.in;
}

TEST(Question, AiSettingsDefaults) {
    Question q = read_ok<Question>(R"({"id":"q","content":"C","aiEnhancement":{"mode":"both","tolerance":1}})");
    // Guards the dereference below, which is undefined on an empty optional.
    ASSERT_TRUE(q.ai_enhancement);
    const AiValidationConfig& ai = *q.ai_enhancement;
    EXPECT_EQ(ai.mode, AiValidationMode::Both);
    EXPECT_EQ(ai.language, "matlab");
    EXPECT_FALSE(ai.transpile_prompt);
    EXPECT_FALSE(ai.error_analysis_prompt);
    EXPECT_EQ(ai.comparison_strategy, ComparisonStrategy::NumericEquality);
    // The file has the integer `1`; a floating-point field accepts it. Comparing the optional with
    // 1.0 also fails if it is empty.
    EXPECT_EQ(ai.tolerance, 1.0);
    EXPECT_TRUE(ai.enable_precheck);
    EXPECT_EQ(ai.timeout_ms, 15000u);
    EXPECT_EQ(json_name(AiValidationMode::TranspileAndExecute), "transpile_and_execute");

    // An explicit null gives the same state as a missing key: no settings at all, not settings
    // made of defaults.
    Question none = read_ok<Question>(R"({"id":"q","content":"C","aiEnhancement":null})");
    EXPECT_FALSE(none.ai_enhancement);
}

TEST(Question, MediaAttachmentsKeepAnyValue) {
    Question q = read_ok<Question>(R"({"id":"q","content":"C","mediaAttachments":[7,"t",null,{"k":[true]}]})");
    // Stops the test before the indexed accesses below if an element is missing.
    ASSERT_EQ(q.media_attachments.size(), 4u);
    EXPECT_EQ(q.media_attachments[0], 7);
    EXPECT_EQ(q.media_attachments[1], "t");
    EXPECT_TRUE(q.media_attachments[2].is_null());
    EXPECT_EQ(q.media_attachments[3], JsonValue::parse(R"({"k":[true]})"));
    // Objects inside attachments are held as `JsonValue`, which sorts its keys, so b, a comes out
    // as a, b. The order in the source file is not preserved.
    Question ordered = read_ok<Question>(R"({"id":"q","content":"C","mediaAttachments":[{"b":1,"a":2}]})");
    EXPECT_NE(written(ordered).find(R"("mediaAttachments":[{"a":2,"b":1}])"), std::string::npos);
}

TEST(Question, QuestionListsInsideAManifest) {
    // Reads a whole course around the given list and returns "" on success. The messages match
    // those for a lone question, so the nesting adds no path or prefix to them.
    auto error_of = [](std::string_view questions) {
        auto r = Course::from_json(testing::course_with_questions(questions));
        return r ? std::string() : without_position(r.error().to_string());
    };
    EXPECT_EQ(error_of("[]"), "");
    EXPECT_EQ(error_of(R"([{"id":"q","content":"c"}])"), "");
    // A single question object is not taken as a list of one.
    EXPECT_EQ(error_of(R"({"id":"q","content":"c"})"), "invalid type: map, expected a sequence");
    EXPECT_EQ(error_of(R"(["q"])"), "invalid type: string \"q\", expected struct Question");
    EXPECT_EQ(error_of(R"([1])"), "invalid type: integer `1`, expected struct Question");
    // One bad question fails the whole course, even though the first one in the list is valid.
    EXPECT_EQ(error_of(R"([{"id":"q","content":"c"},{"id":"r"}])"), "missing field `content`");
}

// JSON has no NaN or infinity, so the writer emits null for both. Reading that text back gives an
// unset tolerance, so such values do not survive a round trip.
TEST(Question, WriterNullsAndNumbers) {
    Question q{.id = "q", .content = "C"};
    q.validation = ValidationStrategy::Exact{.tolerance = std::numeric_limits<double>::quiet_NaN()};
    q.ai_enhancement = AiValidationConfig{.tolerance = std::numeric_limits<double>::infinity()};
    std::string out = written(q);
    // Two objects in the output have a `tolerance`. Including the next key in the search text
    // tells them apart: `normalizeRules` follows the one in the strategy, `enablePrecheck` the one
    // in the AI settings.
    EXPECT_NE(out.find(R"("tolerance":null,"normalizeRules")"), std::string::npos) << out;
    EXPECT_NE(out.find(R"("tolerance":null,"enablePrecheck")"), std::string::npos) << out;

    // Very small and very large values must appear in exponent form, without a plus sign or added
    // zeros. The two values differ, so the searches need no following key.
    q.validation = ValidationStrategy::Exact{.tolerance = 1e-7};
    q.ai_enhancement = AiValidationConfig{.tolerance = 1e16};
    out = written(q);
    EXPECT_NE(out.find(R"("tolerance":1e-7)"), std::string::npos) << out;
    EXPECT_NE(out.find(R"("tolerance":1e16)"), std::string::npos) << out;

    // Only what JSON requires is escaped.
    q.content = "line\n\"quoted\" \\ tab\t \x01 é 中";
    out = written(q);
    EXPECT_NE(out.find(R"("content":"line\n\"quoted\" \\ tab\t \u0001 é 中")"), std::string::npos) << out;
}

TEST(Question, ValueConversionRoundTrips) {
    // Together the texts cover all five strategies, the default `exact` included, and the code
    // execution one holds all four kinds of expected output. The last uses the delimiter `j`
    // because `disp(1)"` contains the sequence that would end a plain raw string.
    const char* texts[] = {
        R"({"id":"q","content":"C"})",
        R"({"id":"q","content":"C","mediaAttachments":[1,-2,2.5,"s",null,[{"z":0}]],"hints":[{"level":1,"content":"h"}],
            "aiEnhancement":{"mode":"error_analysis","errorAnalysisPrompt":"p","tolerance":0.5,"timeoutMs":1},
            "validation":{"validationType":"rubric","correctAnswer":"x","rubric":{"steps":[{"id":"a","description":"d","outputSchema":{"type":"object"}}],"scoreLevels":[{"name":"correct"}]}}})",
        R"({"id":"q","content":"C","validation":{"validationType":"code_execution","referenceAnswer":"r",
            "codeValidation":{"language":"c","starterCodePath":"s.c","expectedOutputs":[{"type":"variable","name":"x","value":{"b":[1,2],"a":null}},
              {"type":"visualization","scenePattern":{"k":1},"tolerance":0.25},{"type":"plotFile","filename":"f.png"},
              {"type":"consoleContains","substring":"ok"}]}}})",
        R"({"id":"q","content":"C","validation":{"validationType":"lua_jit","luaValidation":{"expectedType":"number","comparisonStrategy":"setEquality"},"tolerance":2}})",
        R"j({"id":"q","content":"C","validation":{"validationType":"exact_code","correctAnswer":"disp(1)","alternatives":["disp 1"]}})j",
    };
    for (const char* text : texts) {
        Question q = read_ok<Question>(text);
        auto v = q.to_json_value();
        ASSERT_TRUE(v) << text;
        // Members ordered by key; the same members and values as the text writer.
        EXPECT_EQ(*v, JsonValue::parse(written(q))) << text;
        // Ten members even for the shortest input, since absent ones are written as defaults or
        // null.
        EXPECT_EQ(v->size(), 10u);
        // `from_json_value` takes its argument by value, so passing `*v` hands over a copy and
        // leaves `v` intact.
        auto back = Question::from_json_value(*v);
        ASSERT_TRUE(back) << back.error().to_string();
        EXPECT_EQ(*back, q) << text;
        EXPECT_EQ(written(*back), written(q));
    }
    // Integers become unsigned numbers in the value.
    auto v = read_ok<Question>(R"({"id":"q","content":"C"})").to_json_value();
    // The value is parsed from the written text, and the parser stores a non-negative integer such
    // as 3 as unsigned.
    EXPECT_TRUE((*v)["difficulty"].is_number_unsigned());
    EXPECT_TRUE((*v)["aiEnhancement"].is_null());
    // Iteration goes by key, so `aiEnhancement` comes first here, although the text output begins
    // with `id`.
    EXPECT_EQ(v->begin().key(), "aiEnhancement");
}

TEST(Question, FromJsonValueErrorsCarryNoPosition) {
    // A string, a number, null and a boolean: none is an object, so all must be refused with the
    // record's name in the message.
    for (JsonValue v : {JsonValue("q"), JsonValue(3), JsonValue(nullptr), JsonValue(true)}) {
        auto r = Question::from_json_value(v);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().line, 0u);
        EXPECT_NE(r.error().to_string().find("expected struct Question"), std::string::npos) << r.error().to_string();
        EXPECT_EQ(r.error().to_string().find(" at line "), std::string::npos);
    }
    EXPECT_EQ(Question::from_json_value(JsonValue::parse(R"({"id":"q"})")).error().to_string(),
              "missing field `content`");
    EXPECT_EQ(Question::from_json_value(JsonValue::parse(R"({"id":"q","content":"c","difficulty":-1})")).error().to_string(),
              "invalid value: integer `-1`, expected u32");
    // The map form of a plain name takes null only, as in a manifest.
    EXPECT_EQ(Question::from_json_value(
                  JsonValue::parse(R"({"id":"q","content":"c","aiEnhancement":{"mode":"both","comparisonStrategy":{"llmJudge":{}}}})"))
                  .error()
                  .to_string(),
              "invalid type: map, expected unit");
}

// Replacing members of a question by those of a question file: to a value, set members, read back.
ReadResult<Question> merged(const Question& q, std::string_view file) {
    // Dereferenced without a check, so `q` must convert; `to_json_value` fails if a string is not
    // valid UTF-8. Questions read by `read_ok` from the literals below meet this.
    JsonValue v = *q.to_json_value();
    JsonValue members = JsonValue::parse(file);
    // Replaces whole top-level members and does not merge inside them: a `validation` in `file`
    // discards the old one completely. A key unknown to `Question` is added to the value and then
    // ignored on reading.
    for (auto& [k, member] : members.items()) v[k] = member;
    return Question::from_json_value(std::move(v));
}

TEST(Question, MemberReplacementThroughValues) {
    Question q = read_ok<Question>(R"({"id":"q","content":"C","hints":[{"level":1,"content":"h"}],"explanation":"E"})");
    auto no_hints = merged(q, R"({"hints":[]})");
    ASSERT_TRUE(no_hints);
    EXPECT_TRUE(no_hints->hints.empty());
    // Members not named in the file keep their earlier values.
    EXPECT_EQ(no_hints->explanation, "E");

    // Shows the effect of whole-member replacement: the new `validation` has no `validationType`,
    // and the old tag is not carried over, so the read fails.
    auto bad = merged(q, R"({"validation":{"correctAnswer":"x"}})");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().to_string(), "missing field `validationType`");

    auto unknown = merged(q, R"({"authorNote":"n"})");
    ASSERT_TRUE(unknown);
    // The extra key leaves no trace in the result, which equals the question before the merge.
    EXPECT_EQ(*unknown, q);

    auto replaced = merged(q, R"({"content":"New","validation":{"validationType":"exact","correctAnswer":"42"}})");
    ASSERT_TRUE(replaced);
    EXPECT_EQ(replaced->content, "New");
    // `std::get` throws if the replacement did not yield `Exact`, which also fails the test.
    EXPECT_EQ(std::get<ValidationStrategy::Exact>(replaced->validation.kind).correct_answer, "42");
}

}  // namespace
}  // namespace course_model
