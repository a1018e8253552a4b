// Malformed and hostile manifests end in the reader's error text, never in a crash.
#include "quorvel_core/course_model/test_support.hpp"

#include "common/json/testing.hpp"

#include <gtest/gtest.h>

namespace course_model::hostile_input_test {
namespace {

using testing::course_with_questions;
using testing::without_position;

// An empty result means the manifest was read; the position stays in the text for the tests that
// look for it.
std::string error_of(std::string_view text) {
    auto r = Course::from_json(text);
    return r ? std::string() : r.error().to_string();
}

// A valid manifest that the tests below cut and alter. Its questions carry four kinds of
// validation, and no string in it contains a colon, which WrongTypesEverywhere relies on when it
// takes each ':' as the start of a value.
const char* const kFull = R"({"id":"c","title":"T","description":"D","version":"1","language":"en",
  "knowledgeGraph":[{"id":"k","label":"L","w":[1,2.5,{"x":null}]}],
  "pythonRuntime":{"preferSharedVenv":false},
  "modules":[{"id":"m","title":"M","description":"","orderIndex":0,"prerequisites":[],
    "stages":[{"id":"s","title":"S","orderIndex":0,"type":"lecture_then_question","allowSkip":false,
      "lecture":{"id":"l","slides":[{"id":"p","imagePath":"i.png","durationSeconds":3}]},
      "questions":[
        {"id":"q1","content":"c","validation":{"validationType":"exact","correctAnswer":"1","tolerance":0.5}},
        {"id":"q2","content":"c","validation":{"validationType":"code_execution","referenceAnswer":"",
          "codeValidation":{"language":"matlab","starterCodePath":"a.m","referenceCodePath":"b.m",
            "expectedOutputs":[{"type":"variable","name":"x","value":[1,2]},{"type":"visualization","scenePattern":{"a":1}}]}}},
        {"id":"q3","content":"c","validation":{"validationType":"rubric","correctAnswer":"x",
          "rubric":{"steps":[{"id":"1","description":"d"}],"scoreLevels":[{"name":"correct"}]}},
          "aiEnhancement":{"mode":"both"},"hints":[{"level":1,"content":"h"}]},
        {"id":"q4","content":"c","validation":{"validationType":"lua_jit","luaValidation":{"expectedType":"n"}}}
      ]}]}]})";

TEST(HostileInput, TheFullManifestReads) { EXPECT_EQ(error_of(kFull), ""); }

TEST(HostileInput, EveryTruncationFails) {
    std::string full = kFull;
    // Runs from the empty input to one byte short of the end. The text ends in its closing brace
    // with no blank after it, so each prefix is an incomplete document.
    for (std::size_t n = 0; n < full.size(); ++n) {
        std::string cut = full.substr(0, n);
        std::string e = error_of(cut);
        EXPECT_NE(e, "") << "prefix of " << n << " bytes read";
        EXPECT_NE(e.find(" at line "), std::string::npos) << e;
    }
}

TEST(HostileInput, EveryByteReplacedByInvalidUtf8OrPunctuationFailsOrReads) {
    // No replacement may crash; an invalid UTF-8 byte inside a string, or anywhere else, fails.
    std::string full = kFull;
    for (std::size_t k = 0; k < full.size(); ++k) {
        for (char c : {'\xFF', '\xC3', '\x80', '{', ']', ',', '"', '0', '\0'}) {
            std::string bad = full;
            bad[k] = c;
            auto r = Course::from_json(bad);
            if ((c == '\xFF' || c == '\xC3' || c == '\x80') && full[k] != ' ' && full[k] != '\n') {
                EXPECT_FALSE(r) << "byte " << k;
            }
            // Some punctuation replacements still give a readable manifest, for example a digit
            // changed to 0 inside a string, so success is allowed; a failure must carry a
            // position.
            if (!r) {
                EXPECT_NE(r.error().to_string().find(" at line "), std::string::npos);
            }
        }
    }
}

// The smallest manifest used here that reads, so text added after it can only fail as trailing
// characters.
const std::string kMinimal = R"({"id":"c","title":"T","description":"D","version":"1","modules":[],"knowledgeGraph":[]})";

// Key x is unknown to the record, yet its value is still checked, as the number and UTF-8 rows
// show. The byte rows cover an overlong form (C0 AF), an encoded surrogate (ED A0 80) and a code
// point above U+10FFFF (F4 90 80 80). For "{} {}" the missing field is reported before the
// trailing text is reached.
TEST(HostileInput, MalformedManifests) {
    struct Case {
        // A std::string keeps the zero byte of the row that appends one; a C string would end
        // there.
        std::string in;
        const char* error;
    } cases[] = {
        {"\xEF\xBB\xBF{}", "expected value"},
        {"{} {}", "missing field `id`"},
        {R"({"id":"c","id":"d"})", "duplicate field `id`"},
        {R"({"id":"c",})", "trailing comma"},
        {R"({"id" "c"})", "expected `:`"},
        {R"({id:"c"})", "key must be a string"},
        {"{\"id\":\"c\xFF\"}", "invalid unicode code point"},
        {"{\"id\":\"\xC0\xAF\"}", "invalid unicode code point"},
        {"{\"id\":\"\xED\xA0\x80\"}", "invalid unicode code point"},
        {"{\"id\":\"\xF4\x90\x80\x80\"}", "invalid unicode code point"},
        {"{\"i\xFF\":1}", "invalid unicode code point"},
        {"{\"x\":\"\xFF\"}", "invalid unicode code point"},
        {R"({"id":"\ud800"})", "unexpected end of hex escape"},
        {"{\"id\":\"a\nb\"}", "control character (\\u0000-\\u001F) found while parsing a string"},
        {R"({"x":1e400})", "number out of range"},
        {R"({"x":-1e400})", "number out of range"},
        {R"({"x":NaN})", "expected value"},
        {R"({"x":Infinity})", "expected value"},
        {R"({"x":0x10})", "expected `,` or `}`"},
        {R"({"x":01})", "invalid number"},
        {R"({"x":+1})", "expected value"},
        {R"({"x":.5})", "expected value"},
        {R"({"x":'a'})", "expected value"},
        {R"({"x":tru})", "expected ident"},
        {kMinimal + std::string(1, '\0'), "trailing characters"},
        {kMinimal + std::string(" // comment"), "trailing characters"},
        {kMinimal + std::string("\xEF\xBB\xBF"), "trailing characters"},
    };
    for (const auto& c : cases) EXPECT_EQ(without_position(error_of(c.in)), c.error) << c.in;
}

TEST(HostileInput, HugeNumbersInEveryIntegerField) {
    // Far beyond 64 bits, so the reader treats this run of digits as a floating-point number,
    // which is why the message shows ".0" at the end.
    const char* big = "1" "00000000000000000000000000000000000000000000000000000000000000000000000000000000";
    std::string q = course_with_questions(std::string(R"([{"id":"q","content":"c","difficulty":)") + big + "}]");
    EXPECT_EQ(without_position(error_of(q)),
              "invalid type: floating point `100000000000000000000000000000000000000000000000000000000000000000000000000000000.0`, expected u32");
    std::string q2 = course_with_questions(R"([{"id":"q","content":"c","difficulty":1e308}])");
    EXPECT_NE(error_of(q2).find("expected u32"), std::string::npos);
    // One below the smallest signed 64-bit integer, -9223372036854775808.
    std::string q3 = course_with_questions(R"([{"id":"q","content":"c","difficulty":-9223372036854775809}])");
    EXPECT_NE(error_of(q3).find("expected u32"), std::string::npos);
    // Huge numbers in stored values keep their floating-point value.
    std::string q4 = course_with_questions(std::string(R"([{"id":"q","content":"c","mediaAttachments":[)") + big + "]}]");
    auto r = Course::from_json(q4);
    ASSERT_TRUE(r) << r.error().to_string();
    EXPECT_TRUE(r->modules[0].stages[0].questions[0].media_attachments[0].is_number_float());
}

// Nesting: the manifest's own levels plus `extra` levels of arrays in a read value.
std::string nested_attachment(int extra) {
    // With extra = 2 the value is [[]]. The brackets match, so depth is the only thing that can
    // fail.
    std::string value = std::string(static_cast<std::size_t>(extra), '[') + std::string(static_cast<std::size_t>(extra), ']');
    return course_with_questions(R"([{"id":"q","content":"c","mediaAttachments":[)" + value + "]}]");
}

TEST(HostileInput, ReadValuesNestTo127Levels) {
    // Levels: course, modules, module, stages, stage, questions, question, mediaAttachments = 8.
    EXPECT_EQ(error_of(nested_attachment(119)), "");
    // 8 + 119 = 127 levels is the last depth that reads; one more makes 128. The larger depths
    // must give the same error and not exhaust the stack.
    EXPECT_EQ(without_position(error_of(nested_attachment(120))), "recursion limit exceeded");
    EXPECT_EQ(without_position(error_of(nested_attachment(100000))), "recursion limit exceeded");
    EXPECT_EQ(without_position(error_of(nested_attachment(1000000))), "recursion limit exceeded");
    std::string deep_course = std::string(200000, '[');
    EXPECT_NE(error_of(deep_course), "");
    // Knowledge-graph entries are kept as values, so the limit applies to their members. These
    // objects are never closed either: the limit is met before the end of the input.
    std::string deep_objects = R"({"knowledgeGraph":[{"id":"k","x":)";
    for (int k = 0; k < 100000; ++k) deep_objects += "{\"a\":";
    EXPECT_EQ(without_position(error_of(deep_objects)), "recursion limit exceeded");
}

TEST(HostileInput, SkippedValuesNestToAnyDepth) {
    // Far past the 127 levels allowed for stored values. The member is unknown, so it is only
    // scanned, and that scan has no such limit.
    std::string deep = std::string(300000, '[') + std::string(300000, ']');
    std::string text = R"({"id":"c","title":"T","description":"D","version":"1","modules":[],"knowledgeGraph":[],"x":)" +
                       deep + "}";
    EXPECT_EQ(error_of(text), "");
    // Also inside a tagged record, where every member is scanned before the kind is read.
    std::string q = course_with_questions(R"([{"id":"q","content":"c","validation":{"validationType":"exact","x":)" +
                                          deep + "}}]");
    EXPECT_EQ(error_of(q), "");
    // Unbalanced deep input still fails.
    std::string bad = R"({"id":"c","x":)" + std::string(300000, '[') + "}";
    EXPECT_NE(error_of(bad), "");
}

// Parsed values take the same rules as text: a deep skipped member reads, a deep member read as a
// value fails with the reader's error, at any depth.
TEST(HostileInput, ParsedValuesNestToAnyDepth) {
    using qv::json::testing::nested;
    for (std::size_t depth : {100'000u, 1'000'000u}) {
        JsonValue question = JsonValue::parse(R"({"id":"q","content":"c","validation":{"validationType":"exact"}})");
        // Both additions are unknown members, one in the question and one in its tagged
        // validation, so their depth must not matter.
        question["x"] = nested(depth);
        question["validation"]["y"] = nested(depth, 1, "k");
        auto q = Question::from_json_value(std::move(question));
        ASSERT_TRUE(q) << q.error().to_string();
        EXPECT_EQ(q->id, "q");

        JsonValue expected = JsonValue::parse(R"({"name":"x","value":1,"type":"variable"})");
        expected["x"] = nested(depth, nullptr, "k");
        EXPECT_TRUE(ExpectedOutput::from_json_value(std::move(expected))) << depth;
        expected = JsonValue::parse(R"({"name":"x","type":"variable"})");
        // The same depth under value, which the record stores, runs into the limit that the
        // skipped x did not.
        expected["value"] = nested(depth);
        EXPECT_EQ(ExpectedOutput::from_json_value(std::move(expected)).error().to_string(), "recursion limit exceeded");
        // An array is read as the fields in order, so the complaint is about its first element, an
        // array where the id text belongs, and not about depth.
        EXPECT_EQ(Question::from_json_value(nested(depth)).error().to_string(),
                  "invalid type: sequence, expected a string");
    }
}

TEST(HostileInput, WrongTypesEverywhere) {
    // Every value of the full manifest replaced, one at a time, by a value of another type either reads
    // (for stored JSON values and skipped keys) or fails with an error; it never crashes.
    std::string full = kFull;
    const char* replacements[] = {"null", "1", "-1", "1.5", "\"s\"", "[]", "{}", "true", "[[[]]]"};
    int failures = 0;
    for (std::size_t k = 0; k < full.size(); ++k) {
        if (full[k] != ':') continue;
        // The value runs to the next ',' or '}' at the same depth; replace just its first token span.
        std::size_t start = k + 1;
        while (full[start] == ' ') ++start;
        std::size_t end = start;
        int depth = 0;
        bool in_string = false;
        // Brackets and commas inside strings must not count, so strings are tracked, and a
        // backslash skips the character after it.
        for (; end < full.size(); ++end) {
            char c = full[end];
            if (in_string) {
                if (c == '\\') ++end;
                else if (c == '"') in_string = false;
                continue;
            }
            if (c == '"') in_string = true;
            else if (c == '[' || c == '{') ++depth;
            else if (c == ']' || c == '}') {
                // At depth 0 this bracket closes the enclosing object, so it ends the value and
                // stays in the text.
                if (depth == 0) break;
                --depth;
            } else if (c == ',' && depth == 0) break;
        }
        for (const char* r : replacements) {
            // For "orderIndex":0, the range covers just the 0, and null gives "orderIndex":null
            // with the comma kept.
            std::string bad = full.substr(0, start) + r + full.substr(end);
            auto result = Course::from_json(bad);
            if (!result) {
                ++failures;
                EXPECT_NE(result.error().to_string().find(" at line "), std::string::npos);
            }
        }
    }
    // Keeps the test from passing when nothing was really replaced: many of the replacements have
    // the wrong type and have to fail.
    EXPECT_GT(failures, 100);
}

}  // namespace
}  // namespace course_model::hostile_input_test
