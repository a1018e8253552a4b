/*
 * Checks how code-running settings are read from JSON, written back and rendered as text. Most
 * checks are tables: an input goes through the shared testing helpers, and the result is compared
 * with exact output text or an exact error message. Many inputs are made by patching one small C
 * config, so a change to that constant affects the cases built on it. One test places the config
 * inside a whole question and compares reading from text with reading from a parsed value.
 */
#include "quorvel_core/course_model/test_support.hpp"

#include <gtest/gtest.h>

namespace course_model::code_validation_test {
namespace {

using testing::read_error;
using testing::read_ok;
using testing::roundtrip;
using testing::without_position;

// Drops the position from the error, so the tables below state only the message and stay valid
// when an input's length changes.
std::string config_error(std::string_view text) { return without_position(read_error<CodeValidationConfig>(text)); }

// Replaces the first match only. A missing pattern throws, because returning the text unchanged
// would let a case test something other than what it shows.
std::string with(std::string text, std::string_view from, std::string_view to) {
    auto at = text.find(from);
    if (at == std::string::npos) throw std::runtime_error("no " + std::string(from));
    return text.replace(at, from.size(), to);
}

// The smallest C config that reads: the tag and the two fields a C config cannot omit. It holds a
// single closing brace, its last character, so replacing "}" with a comma, a member and "}"
// appends that member.
const char* const kC = R"({"language":"c","starterCodePath":"main.c","expectedOutputs":[]})";

TEST(CodeValidationConfig, CDefaults) {
    // The first literal needs the j delimiter because the signature's closing parenthesis and
    // quote would end a plain raw string early. The output also shows that C may omit
    // referenceCodePath, which is then written as empty text and not as null.
    EXPECT_EQ(roundtrip<CodeValidationConfig>(kC),
              R"j({"language":"c","starterCodePath":"main.c","referenceCodePath":"","entrySignature":"int solve(void)",)j"
              R"("dataSetup":null,"expectedOutputs":[],"timeoutSeconds":30,"allowDangerousCalls":[]})");
    auto c = read_ok<CodeValidationConfig>(kC);
    // Stops the test on a wrong kind, since std::get below would throw instead of giving a
    // readable failure.
    ASSERT_TRUE(std::holds_alternative<CValidationConfig>(c.kind));
    const auto& cc = std::get<CValidationConfig>(c.kind);
    EXPECT_EQ(cc.reference_code_path, "");
    EXPECT_EQ(cc.entry_signature, "int solve(void)");
    EXPECT_FALSE(cc.data_setup);
    EXPECT_EQ(cc.timeout_seconds, 30u);
    EXPECT_TRUE(cc.allow_dangerous_calls.empty());
    EXPECT_EQ(c.language(), "c");
    EXPECT_EQ(c.kind_name(), "C");
    EXPECT_EQ(c.starter_code_path(), "main.c");
    EXPECT_EQ(c.timeout_seconds(), 30u);
}

// The inputs shuffle keys, omit optional ones or carry fields of another language. Python drops
// both entrySignature and allowMlintWarnings, and C drops allowMlintWarnings, without an error.
// The timeouts cover both ends of the range: 0 is kept as given, not replaced by 30, and
// 18446744073709551615, the largest 64-bit unsigned value, survives unchanged.
TEST(CodeValidationConfig, EveryKindWritesItsFieldsInTableOrder) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {R"({"starterCodePath":"s.m","referenceCodePath":"r.m","expectedOutputs":[],"language":"matlab"})",
         R"({"language":"matlab","starterCodePath":"s.m","referenceCodePath":"r.m","dataSetup":null,"expectedOutputs":[],)"
         R"("timeoutSeconds":30,"allowMlintWarnings":true,"allowDangerousCalls":[]})"},
        {R"({"language":"matlab","starterCodePath":"s.m","referenceCodePath":"r.m","dataSetup":"load.m","expectedOutputs":[{"type":"consoleContains","substring":"ok"}],"timeoutSeconds":0,"allowMlintWarnings":false,"allowDangerousCalls":["m_system"]})",
         R"({"language":"matlab","starterCodePath":"s.m","referenceCodePath":"r.m","dataSetup":"load.m",)"
         R"("expectedOutputs":[{"type":"consoleContains","substring":"ok"}],"timeoutSeconds":0,"allowMlintWarnings":false,"allowDangerousCalls":["m_system"]})"},
        {R"({"language":"python","starterCodePath":"s.py","referenceCodePath":"r.py","expectedOutputs":[],"entrySignature":"gone","allowMlintWarnings":false,"timeoutSeconds":18446744073709551615})",
         R"({"language":"python","starterCodePath":"s.py","referenceCodePath":"r.py","dataSetup":null,"expectedOutputs":[],)"
         R"("timeoutSeconds":18446744073709551615,"allowDangerousCalls":[]})"},
        {R"j({"language":"c","starterCodePath":"s.c","referenceCodePath":"r.c","entrySignature":"double f(int)","dataSetup":"d","expectedOutputs":[],"timeoutSeconds":5,"allowDangerousCalls":["c_system","c_fopen"],"allowMlintWarnings":true})j",
         R"j({"language":"c","starterCodePath":"s.c","referenceCodePath":"r.c","entrySignature":"double f(int)","dataSetup":"d",)j"
         R"("expectedOutputs":[],"timeoutSeconds":5,"allowDangerousCalls":["c_system","c_fopen"]})"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(roundtrip<CodeValidationConfig>(c.in), c.out) << c.in;
        // Written text must be a fixed point: reading it and writing it again gives the same text.
        EXPECT_EQ(roundtrip<CodeValidationConfig>(c.out), c.out);
    }
}

// Rows differ mostly in one detail, so a failure points at one rule. Replacing the tag "c" by
// "python" in the small C config makes referenceCodePath required, hence the missing-field error.
// With several fields absent the first in table order is named: a lone C tag reports
// starterCodePath, not expectedOutputs. Tags match by exact case.
TEST(CodeValidationConfig, ReadingRules) {
    struct Case {
        std::string in;
        // Empty text marks an input that must read. For the timeout, 3e1 is refused although it
        // equals 30, because an exponent makes it floating point. 18446744073709551616 is one past
        // the 64-bit limit, so it too is taken as floating point and reported in rounded form.
        const char* error;
    } cases[] = {
        {with(kC, R"("c")", R"("python")"), "missing field `referenceCodePath`"},
        {with(kC, R"("c")", R"("matlab")"), "missing field `referenceCodePath`"},
        {R"({"language":"python","expectedOutputs":[]})", "missing field `starterCodePath`"},
        {R"({"language":"python","starterCodePath":"a","referenceCodePath":"b"})", "missing field `expectedOutputs`"},
        {R"({"language":"matlab","starterCodePath":"a","referenceCodePath":"b"})", "missing field `expectedOutputs`"},
        {R"({"language":"c","starterCodePath":"a"})", "missing field `expectedOutputs`"},
        {R"({"language":"c"})", "missing field `starterCodePath`"},
        {R"({"language":"Python","starterCodePath":"a"})", "unknown variant `Python`, expected one of `matlab`, `python`, `c`"},
        {R"({"language":"MATLAB"})", "unknown variant `MATLAB`, expected one of `matlab`, `python`, `c`"},
        {R"({"language":"C"})", "unknown variant `C`, expected one of `matlab`, `python`, `c`"},
        {R"({"language":"py"})", "unknown variant `py`, expected one of `matlab`, `python`, `c`"},
        {R"({"starterCodePath":"a","expectedOutputs":[]})", "missing field `language`"},
        {R"({"language":"c","language":"c","starterCodePath":"a","expectedOutputs":[]})", "duplicate field `language`"},
        {R"({"language":null})", "invalid type: null, expected variant identifier"},
        {R"("c")", "invalid type: string \"c\", expected internally tagged enum CodeValidationConfig"},
        {with(kC, "}", R"(,"timeoutSeconds":0})"), ""},
        {with(kC, "}", R"(,"timeoutSeconds":30.0})"), "invalid type: floating point `30.0`, expected u64"},
        {with(kC, "}", R"(,"timeoutSeconds":3e1})"), "invalid type: floating point `30.0`, expected u64"},
        {with(kC, "}", R"(,"timeoutSeconds":"30"})"), "invalid type: string \"30\", expected u64"},
        {with(kC, "}", R"(,"timeoutSeconds":-1})"), "invalid value: integer `-1`, expected u64"},
        {with(kC, "}", R"(,"timeoutSeconds":18446744073709551616})"),
         "invalid type: floating point `18446744073709552000.0`, expected u64"},
        {with(kC, "}", R"(,"timeoutSeconds":null})"), "invalid type: null, expected u64"},
        {with(kC, "}", R"(,"dataSetup":null})"), ""},
        {with(kC, "}", R"(,"dataSetup":1})"), "invalid type: integer `1`, expected a string"},
        {with(kC, "}", R"(,"entrySignature":null})"), "invalid type: null, expected a string"},
        {with(kC, "}", R"(,"referenceCodePath":null})"), "invalid type: null, expected a string"},
        {with(kC, "}", R"(,"allowDangerousCalls":[1]})"), "invalid type: integer `1`, expected a string"},
        {with(kC, "}", R"(,"starterCodePath":"again"})"), "duplicate field `starterCodePath`"},
        {R"({"language":"matlab","starterCodePath":"a","referenceCodePath":"b","expectedOutputs":[],"allowMlintWarnings":null})",
         "invalid type: null, expected a boolean"},
        {with(kC, R"("expectedOutputs":[])", R"("expectedOutputs":{})"), "invalid type: map, expected a sequence"},
        {with(kC, R"("expectedOutputs":[])", R"("expectedOutputs":[{"type":"plotFile"}])"), "missing field `filename`"},
    };
    for (const auto& c : cases) EXPECT_EQ(config_error(c.in), c.error) << c.in;

    // The tag may stand after every other member.
    EXPECT_EQ(roundtrip<CodeValidationConfig>(R"({"starterCodePath":"main.c","expectedOutputs":[],"language":"c"})"),
              roundtrip<CodeValidationConfig>(kC));
    // Leaves out allowMlintWarnings to show that the struct's default of true stays in force.
    auto m = read_ok<CodeValidationConfig>(R"({"language":"matlab","starterCodePath":"a","referenceCodePath":"b","expectedOutputs":[]})");
    EXPECT_TRUE(std::get<MatlabValidationConfig>(m.kind).allow_mlint_warnings);
}

TEST(CodeValidationConfig, InsideAQuestionTheConfigReadsAlike) {
    // The tag stands after expectedOutputs here, so the config's kind is not yet known when its
    // first member arrives, even when nested in a question.
    const char* q = R"({"id":"q","content":"c","validation":{"referenceAnswer":"","validationType":"code_execution",
        "codeValidation":{"expectedOutputs":[{"value":1,"name":"x","type":"variable"}],"language":"python","referenceCodePath":"r.py","starterCodePath":"s.py"}}})";
    Question from_text = read_ok<Question>(q);
    // The second route parses to a generic value first and converts that. Comparing the two
    // questions guards against the routes drifting apart.
    auto from_value = Question::from_json_value(JsonValue::parse(q));
    ASSERT_TRUE(from_value);
    EXPECT_EQ(from_text, *from_value);
    // std::get throws unless the validation was read as the code execution kind, so this line also
    // checks validationType.
    const auto& cfg = std::get<ValidationStrategy::CodeExecution>(from_text.validation.kind).code_validation;
    EXPECT_EQ(cfg.language(), "python");
    ASSERT_EQ(cfg.expected_outputs().size(), 1u);
    EXPECT_EQ(cfg.reference_code_path(), "r.py");
}

// Pins the exact debug text: the kind's name wraps the struct's name, a present optional shows as
// Some("d"), and fields absent from the input appear with their defaults, such as a timeout of 30.
TEST(CodeValidationConfig, DebugText) {
    auto m = read_ok<CodeValidationConfig>(
        R"({"language":"matlab","starterCodePath":"a.m","referenceCodePath":"b.m","dataSetup":"d","expectedOutputs":[{"type":"consoleContains","substring":"x"}]})");
    EXPECT_EQ(debug_string(m),
              R"(Matlab(MatlabValidationConfig { starter_code_path: "a.m", reference_code_path: "b.m", data_setup: Some("d"), )"
              R"(expected_outputs: [ConsoleContains { substring: "x" }], timeout_seconds: 30, allow_mlint_warnings: true, )"
              R"(allow_dangerous_calls: [] }))");
}

}  // namespace
}  // namespace course_model::code_validation_test
