/*
 * Checks the course manifest from whole text down to modules and knowledge nodes: what reads, what
 * is refused and with which message, and what text is written back. Small helpers turn a read or a
 * write into a plain string, so most tests compare strings. Many inputs are a minimal constant
 * with one piece replaced, which keeps each case to one rule. The last test runs over sample files
 * on disk and needs an environment variable to find them.
 */
#include "quorvel_core/course_model/test_support.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace course_model {
namespace {

using testing::without_position;

// Holds just the six required keys. Its only closing brace is the last character, so the cases
// below append a member by replacing "}" with a comma, the member and "}".
const char* const kMinimal = R"({"id":"c1","title":"T","description":"D","version":"1.0","modules":[],"knowledgeGraph":[]})";
// What the minimal manifest becomes when written: absent language turns into empty text, while the
// three absent optionals are written as null instead of being left out.
const char* const kMinimalOut =
    R"({"id":"c1","title":"T","description":"D","version":"1.0","modules":[],"knowledgeGraph":[],"language":"",)"
    R"("pythonRuntime":null,"createdAt":null,"author":null})";

// Returns failures as text too, so an unexpected error shows up in the comparison with its
// message. It handles courses only; tests of other records bring in the templated
// testing::roundtrip by a using declaration in their own scope, which hides this one.
std::string roundtrip(std::string_view text) {
    auto r = Course::from_json(text);
    if (!r) return "error: " + r.error().to_string();
    auto w = r->write_json();
    return w ? *w : "write error: " + w.error().to_string();
}

// Empty text means the manifest was read. Positions are removed, so tests that care about line and
// column call the reader directly.
std::string error_of(std::string_view text) {
    auto r = Course::from_json(text);
    return r ? std::string() : without_position(r.error().to_string());
}

// Replaces the first occurrence of `from` in `text` by `to`.
std::string with(std::string text, std::string_view from, std::string_view to) {
    auto at = text.find(from);
    // Throws so that a case whose pattern no longer matches cannot pass by testing the unpatched
    // text.
    if (at == std::string::npos) throw std::runtime_error("no " + std::string(from));
    return text.replace(at, from.size(), to);
}

TEST(Course, MinimalManifestIsWrittenWithEveryKeyInTableOrder) {
    EXPECT_EQ(roundtrip(kMinimal), kMinimalOut);
    // Key order of the input does not matter; whitespace around and inside is dropped.
    EXPECT_EQ(roundtrip(" \n\t{ \"knowledgeGraph\" : [ ], \"modules\":[],\"version\":\"1.0\",\"description\":\"D\","
                        "\"title\":\"T\",\"id\":\"c1\"}\r\n "),
              kMinimalOut);
}

TEST(Course, FullManifestReadsAndWritesBack) {
    // Covers nesting down to a question and two different rules for unknown members: "extra"
    // inside pythonRuntime is dropped, while the unknown members of the knowledge node are kept.
    // Keys are out of table order and several optional fields are absent, to be filled in on
    // output.
    const char* in = R"({
      "id": "matlab-basics", "title": "MATLAB 入门", "description": "A \"quoted\"\ttext", "version": "2.1.0",
      "author": "Quorvel", "createdAt": "2024-05-01T10:00:00Z", "language": "zh-CN",
      "pythonRuntime": {"pythonVersion": ">=3.11", "preferSharedVenv": true, "extra": 1},
      "knowledgeGraph": [{"id": "k1", "label": "Vectors", "weight": 2.50, "links": ["k2"], "meta": {"b": 1, "a": null}}],
      "modules": [{
        "id": "m1", "title": "Module 1", "description": "", "orderIndex": 1, "prerequisites": ["m0"],
        "stages": [{
          "id": "s1", "title": "Intro", "orderIndex": 0, "type": "video_then_question", "allowSkip": true,
          "nextStageId": "s2",
          "video": {"id": "v1", "sourcePath": "videos/v1.mp4", "duration": 120, "subtitles": null,
                    "checkpoints": [{"timestamp": 30, "type": "pause_for_question", "questionId": "q1"}]},
          "questions": [{"id": "q1", "content": "1+1?", "validation": {"validationType": "exact", "correctAnswer": "2"}}]
        }]
      }]
    })";
    // Numbers are written by value, not as typed, so 2.50 comes back as 2.5. Members of the
    // knowledge node, and of "meta" within it, come out sorted by key, whereas table records
    // follow their table. The question gains defaults such as difficulty 3.
    EXPECT_EQ(
        roundtrip(in),
        R"({"id":"matlab-basics","title":"MATLAB 入门","description":"A \"quoted\"\ttext","version":"2.1.0",)"
        R"("modules":[{"id":"m1","title":"Module 1","description":"","orderIndex":1,"stages":[{"id":"s1","title":"Intro",)"
        R"("orderIndex":0,"type":"video_then_question","video":{"id":"v1","sourcePath":"videos/v1.mp4","duration":120,)"
        R"("checkpoints":[{"timestamp":30,"type":"pause_for_question","questionId":"q1"}],"subtitles":null},)"
        R"("lecture":null,"questions":[{"id":"q1","type":"formula_input","difficulty":3,"content":"1+1?",)"
        R"("mediaAttachments":[],"validation":{"validationType":"exact","correctAnswer":"2","alternatives":[],)"
        R"("distractors":[],"tolerance":null,"normalizeRules":[]},"aiEnhancement":null,"hints":[],"explanation":"",)"
        R"("relatedKnowledgeIds":[]}],"allowSkip":true,"nextStageId":"s2"}],"prerequisites":["m0"]}],)"
        R"("knowledgeGraph":[{"id":"k1","label":"Vectors","links":["k2"],"meta":{"a":null,"b":1},"weight":2.5}],)"
        R"("language":"zh-CN","pythonRuntime":{"language":"python","pythonVersion":">=3.11","venvDir":".venv",)"
        R"("syncOnImport":true,"preferSharedVenv":true},"createdAt":"2024-05-01T10:00:00Z","author":"Quorvel"})");
}

TEST(Course, ReadThenWriteIsStable) {
    // The number list mixes a negative integer, a small exponent and a large one, forms that a
    // careless number writer could change between passes.
    auto first = roundtrip(R"({"id":"c","title":"T","description":"D","version":"1","modules":[],)"
                           R"("knowledgeGraph":[{"id":"k","x":[1,-2,3.5e-7,1e16]}],"pythonRuntime":{}})");
    // The second pass is compared with the first output, not with the input, because the first
    // pass already adds defaults and absent keys.
    EXPECT_EQ(roundtrip(first), first);
    EXPECT_NE(first.find(R"("x":[1,-2,3.5e-7,1e16])"), std::string::npos) << first;
}

TEST(Course, RequiredFieldsAreNamedWhenMissing) {
    struct Case {
        // Each pattern takes one comma along with its member, so what remains is well-formed JSON
        // and the missing field is the only fault. The first two take the comma after them, the
        // others the comma before.
        const char* remove;
        const char* error;
    } cases[] = {
        {R"("id":"c1",)", "missing field `id`"},
        {R"("title":"T",)", "missing field `title`"},
        {R"(,"description":"D")", "missing field `description`"},
        {R"(,"version":"1.0")", "missing field `version`"},
        {R"(,"modules":[])", "missing field `modules`"},
        {R"(,"knowledgeGraph":[])", "missing field `knowledgeGraph`"},
    };
    for (const auto& c : cases) EXPECT_EQ(error_of(with(kMinimal, c.remove, "")), c.error) << c.remove;
    // Several absent: the first in table order is named.
    EXPECT_EQ(error_of(R"({"modules":[]})"), "missing field `id`");
    // With id present, title is the next absent field in the table, although version and others
    // are missing too.
    EXPECT_EQ(error_of(R"({"id":"c","modules":[]})"), "missing field `title`");
    // The error stands where the object ended.
    EXPECT_EQ(Course::from_json("{\"id\":\"c\"\n}").error().to_string(), "missing field `title` at line 2 column 1");
}

TEST(Course, FieldEdgeCases) {
    struct Case {
        // Mostly the minimal manifest with one appended or replaced member. Absent and null are
        // not the same thing for plain fields: language may be left out but not be null, and the
        // same holds inside pythonRuntime for syncOnImport and venvDir. Optional fields such as
        // author accept both.
        std::string in;
        const char* error;  // "" when the manifest reads
    } cases[] = {
        // language: absent reads as empty text, null fails.
        {with(kMinimal, "}", R"(,"language":null})"), "invalid type: null, expected a string"},
        {with(kMinimal, "}", R"(,"language":"en"})"), ""},
        // pythonRuntime: null like absent; empty object is the default settings.
        {with(kMinimal, "}", R"(,"pythonRuntime":null})"), ""},
        {with(kMinimal, "}", R"(,"pythonRuntime":{"syncOnImport":null}})"), "invalid type: null, expected a boolean"},
        {with(kMinimal, "}", R"(,"pythonRuntime":{"preferSharedVenv":null}})"), ""},
        {with(kMinimal, "}", R"(,"pythonRuntime":{"venvDir":null}})"), "invalid type: null, expected a string"},
        {with(kMinimal, "}", R"(,"pythonRuntime":"python"})"),
         "invalid type: string \"python\", expected struct PythonRuntime"},
        {with(kMinimal, "}", R"(,"createdAt":null,"author":null})"), ""},
        {with(kMinimal, "}", R"(,"author":7})"), "invalid type: integer `7`, expected a string"},
        // Keys are exact: a key differing only in case is skipped.
        {with(kMinimal, R"("title")", R"("Title")"), "missing field `title`"},
        // Unknown keys are skipped whatever their value, but the value must be well-formed.
        {with(kMinimal, "}", R"(,"x":{"a":[1,{"b":null}],"c":true},"y":-1.5e300,"z":"s"})"), ""},
        {with(kMinimal, "}", R"(,"x":{"a":[1,]}})"), "trailing comma"},
        {with(kMinimal, "}", R"(,"x":[1 2]})"), "expected `,` or `]`"},
        // Duplicates.
        {with(kMinimal, "}", R"(,"id":"again"})"), "duplicate field `id`"},
        {with(kMinimal, "}", R"(,"modules":[]})"), "duplicate field `modules`"},
        // Wrong types of lists.
        {with(kMinimal, R"("modules":[])", R"("modules":{})"), "invalid type: map, expected a sequence"},
        {with(kMinimal, R"("knowledgeGraph":[])", R"("knowledgeGraph":null)"), "invalid type: null, expected a sequence"},
    };
    for (const auto& c : cases) EXPECT_EQ(error_of(c.in), c.error) << c.in;

    // An absent pythonRuntime leaves the optional empty; the defaults are not filled in for it.
    auto absent = Course::from_json(kMinimal);
    ASSERT_TRUE(absent);
    EXPECT_EQ(absent->language, "");
    EXPECT_FALSE(absent->python_runtime);

    auto empty_runtime = Course::from_json(with(kMinimal, "}", R"(,"pythonRuntime":{}})"));
    ASSERT_TRUE(empty_runtime);
    // The course may read while its optional is still empty, so this needs its own check before
    // the dereference below.
    ASSERT_TRUE(empty_runtime->python_runtime);
    EXPECT_EQ(*empty_runtime->python_runtime, PythonRuntime::defaults());
    // An empty object is written back with its defaults spelled out, not as null, so a course that
    // gave one stays distinct from a course that gave none.
    EXPECT_EQ(*empty_runtime->write_json(),
              with(kMinimalOut, R"("pythonRuntime":null)",
                   R"("pythonRuntime":{"language":"python","pythonVersion":">=3.10","venvDir":".venv",)"
                   R"("syncOnImport":true,"preferSharedVenv":null})"));
    // A null is indistinguishable from an absent key once read, so both write the same text.
    EXPECT_EQ(roundtrip(with(kMinimal, "}", R"(,"pythonRuntime":null})")), kMinimalOut);
}

// Pins the literal defaults. The empty-object check above compares with defaults() itself and
// would not notice if a default value changed.
TEST(Course, PythonRuntimeDefaults) {
    PythonRuntime d = PythonRuntime::defaults();
    EXPECT_EQ(d.language, "python");
    EXPECT_EQ(d.python_version, ">=3.10");
    EXPECT_EQ(d.venv_dir, ".venv");
    EXPECT_TRUE(d.sync_on_import);
    // Tests that the optional is empty, not that it holds false.
    EXPECT_FALSE(d.prefer_shared_venv);
}

// Already in table order with all fields present, so it must come back unchanged. It is also the
// base text for the cases below.
const char* const kModule =
    R"({"id":"m","title":"M","description":"","orderIndex":0,"stages":[],"prerequisites":[]})";

TEST(Module, TableRules) {
    using testing::roundtrip;
    EXPECT_EQ(roundtrip<Module>(kModule), kModule);
    struct Case {
        // The orderIndex rows walk the 32-bit limit: 4294967295 reads, and 4294967296 is still an
        // integer but out of range, hence "invalid value". 99999999999999999999 does not fit 64
        // bits either, so it becomes floating point and fails as "invalid type". Even 1.0 is
        // refused. In the duplicate row the extra stages member goes in front, which makes the
        // original one the repeat.
        std::string in;
        const char* error;
    } cases[] = {
        {with(kModule, R"(,"prerequisites":[])", ""), "missing field `prerequisites`"},
        {with(kModule, R"("prerequisites":[])", R"("prerequisite":["a"])"), "missing field `prerequisites`"},
        {with(kModule, R"("orderIndex":0)", R"("orderIndex":1.0)"), "invalid type: floating point `1.0`, expected u32"},
        {with(kModule, R"("orderIndex":0)", R"("orderIndex":1e0)"), "invalid type: floating point `1.0`, expected u32"},
        {with(kModule, R"("orderIndex":0)", R"("orderIndex":-1)"), "invalid value: integer `-1`, expected u32"},
        {with(kModule, R"("orderIndex":0)", R"("orderIndex":4294967296)"),
         "invalid value: integer `4294967296`, expected u32"},
        {with(kModule, R"("orderIndex":0)", R"("orderIndex":4294967295)"), ""},
        {with(kModule, R"("orderIndex":0)", R"("orderIndex":"0")"), "invalid type: string \"0\", expected u32"},
        {with(kModule, R"("orderIndex":0)", R"("orderIndex":null)"), "invalid type: null, expected u32"},
        {with(kModule, R"("orderIndex":0)", R"("orderIndex":99999999999999999999)"),
         "invalid type: floating point `100000000000000000000.0`, expected u32"},
        {with(kModule, R"("prerequisites":[])", R"("prerequisites":[1])"), "invalid type: integer `1`, expected a string"},
        {with(kModule, "{", R"({"stages":[],)"), "duplicate field `stages`"},
        {"[]", "invalid length 0, expected struct Module with 6 elements"},
        {"true", "invalid type: boolean `true`, expected struct Module"},
    };
    for (const auto& c : cases) EXPECT_EQ(without_position(testing::read_error<Module>(c.in)), c.error) << c.in;
}

// Reading checks structure, not meaning, so code that uses a course cannot rely on unique
// identifiers or on prerequisites that name existing modules. Here both modules share the id "m",
// list "m" itself as a prerequisite and also name an "x" that does not exist.
TEST(Course, IdentifiersAndOrderAreNotChecked) {
    // Repeated identifiers, repeated and gapped order indexes and empty texts are all accepted.
    std::string m1 = R"({"id":"m","title":"","description":"","orderIndex":5,"stages":[],"prerequisites":["m","x"]})";
    std::string text = std::string(R"({"id":"","title":"","description":"","version":"","knowledgeGraph":[{"id":"k"},{"id":"k"}],"modules":[)") +
                       m1 + "," + m1 + "]}";
    auto c = Course::from_json(text);
    ASSERT_TRUE(c) << c.error().to_string();
    // Must hold before modules[1] is touched below.
    ASSERT_EQ(c->modules.size(), 2u);
    EXPECT_EQ(c->modules[1].order_index, 5u);
    EXPECT_EQ(c->knowledge_graph.size(), 2u);
}

TEST(KnowledgeNode, StoresEveryOtherKey) {
    using testing::roundtrip;
    // A repeated extra key is accepted and the later value wins, unlike a repeated "id". The id is
    // written first although it stood second.
    EXPECT_EQ(roundtrip<KnowledgeNode>(R"({"label":"a","id":"k","label":"b"})"), R"({"id":"k","label":"b"})");
    // Extra members come out sorted at both levels, and 1.0 keeps its fraction instead of turning
    // into the integer 1.
    EXPECT_EQ(roundtrip<KnowledgeNode>(R"({"id":"k","n":null,"o":{"z":1,"y":[true]},"f":1.0,"s":"x"})"),
              R"({"id":"k","f":1.0,"n":null,"o":{"y":[true],"z":1},"s":"x"})");
    EXPECT_EQ(roundtrip<KnowledgeNode>(R"({"id":"k"})"), R"({"id":"k"})");

    auto n = testing::read_ok<KnowledgeNode>(R"({"id":"k","label":"L","x":[1,2]})");
    EXPECT_EQ(n.id, "k");
    ASSERT_EQ(n.extra.size(), 2u);
    EXPECT_EQ(n.extra.at("label"), "L");
    EXPECT_EQ(n.extra.at("x"), JsonValue::parse("[1,2]"));

    // These messages keep their positions, which shows where reading stops. A missing id is
    // reported at the closing brace, column 13 of the first input. A repeated id is reported at
    // the colon after the second key, column 15. An array is refused before anything is consumed,
    // so it reports column 0.
    struct Case {
        const char* in;
        const char* error;
    } cases[] = {
        {R"({"label":"a"})", "missing field `id` at line 1 column 13"},
        {R"({"id":"a","id":"b"})", "duplicate field `id` at line 1 column 15"},
        {R"({"id":1})", "invalid type: integer `1`, expected a string at line 1 column 7"},
        {R"({"id":null})", "invalid type: null, expected a string at line 1 column 10"},
        {R"("k1")", "invalid type: string \"k1\", expected struct KnowledgeNode at line 1 column 4"},
        {R"(["k1"])", "invalid type: sequence, expected struct KnowledgeNode at line 1 column 0"},
        {R"({"id":"a","x":[1,]})", "trailing comma at line 1 column 18"},
    };
    for (const auto& c : cases) EXPECT_EQ(testing::read_error<KnowledgeNode>(c.in), c.error) << c.in;

    // Inside a course.
    EXPECT_EQ(error_of(with(kMinimal, R"("knowledgeGraph":[])", R"("knowledgeGraph":["k"])")),
              "invalid type: string \"k\", expected struct KnowledgeNode");
    // The repeated label is no error in itself; the node fails only because no id was found by the
    // end of the object.
    EXPECT_EQ(error_of(with(kMinimal, R"("knowledgeGraph":[])", R"("knowledgeGraph":[{"label":"x","label":"y"}])")),
              "missing field `id`");
}

TEST(Course, WhatMayStandAroundTheManifest) {
    // Trailing whitespace is accepted, but the reader goes on to check that nothing else follows,
    // so even a second complete object or a lone comma fails.
    EXPECT_EQ(error_of(std::string(kMinimal) + " \n\t\r"), "");
    EXPECT_EQ(error_of(std::string(kMinimal) + " x"), "trailing characters");
    EXPECT_EQ(error_of(std::string(kMinimal) + "{}"), "trailing characters");
    EXPECT_EQ(error_of(std::string(kMinimal) + ","), "trailing characters");
    // A UTF-8 byte order mark is not skipped; its first byte is simply not the start of a JSON
    // value.
    EXPECT_EQ(error_of("\xEF\xBB\xBF" + std::string(kMinimal)), "expected value");
    EXPECT_EQ(error_of(""), "EOF while parsing a value");
    EXPECT_EQ(error_of(" \n "), "EOF while parsing a value");
    // An array is refused for its length, not its type, and the message counts the ten fields of
    // Course. A knowledge node, with its own reader, refuses an array by type.
    EXPECT_EQ(error_of("[]"), "invalid length 0, expected struct Course with 10 elements");
    EXPECT_EQ(error_of("null"), "invalid type: null, expected struct Course");
    EXPECT_EQ(error_of("42"), "invalid type: integer `42`, expected struct Course");
    EXPECT_EQ(error_of("\"manifest\""), "invalid type: string \"manifest\", expected struct Course");
    // The first 40 characters end right after the description's value "D", so the text stops
    // between members of the object.
    EXPECT_EQ(error_of(std::string(kMinimal).substr(0, 40)), "EOF while parsing an object");
    // Two characters fewer end just after that value's opening quote, so the same cut now falls
    // inside a string.
    EXPECT_EQ(error_of(std::string(kMinimal).substr(0, 38)), "EOF while parsing a string");
}

TEST(Course, ResultOwnsItsText) {
    std::string text = kMinimal;
    auto c = Course::from_json(text);
    ASSERT_TRUE(c);
    // Overwrites the source buffer after reading. Any field that still pointed into it would now
    // show x characters, so the checks below prove that the course holds its own copies.
    std::fill(text.begin(), text.end(), 'x');
    EXPECT_EQ(c->id, "c1");
    EXPECT_EQ(*c->write_json(), kMinimalOut);
}

}  // namespace
}  // namespace course_model

namespace course_model {
namespace {

// The fuzz seeds are small manifests of every kind of record; each reads and writes back stably.
TEST(Course, SampleManifestsReadAndWriteBackStably) {
    const char* root = std::getenv("QV_SOURCE_DIR");  // set by CTest
    // A run outside CTest skips instead of failing, because the sample directory cannot be located
    // without the variable.
    if (!root) GTEST_SKIP() << "QV_SOURCE_DIR is not set";
    std::filesystem::path dir = std::filesystem::path(root) / "libs/quorvel_core/course_model/fuzz_seeds/course_model_fuzz";
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        // Binary mode keeps the bytes as stored; text mode could translate line endings on some
        // platforms.
        std::ifstream in(entry.path(), std::ios::binary);
        // The parentheses around the first iterator keep this from being parsed as a function
        // declaration.
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        auto course = Course::from_json(text);
        // Ends the whole test at the first sample that does not read, naming its path, since the
        // lines below dereference the result.
        ASSERT_TRUE(course) << entry.path() << ": " << course.error().to_string();
        std::string once = *course->write_json();
        auto again = Course::from_json(once);
        ASSERT_TRUE(again) << again.error().to_string();
        // Equality and stable text are separate checks: a field the writer left out could give the
        // same text twice, yet the two courses would differ here.
        EXPECT_EQ(*again, *course) << entry.path();
        EXPECT_EQ(*again->write_json(), once) << entry.path();
        ++count;
    }
    // Without a minimum, an empty sample directory would let the loop run zero times and the test
    // pass without checking anything.
    EXPECT_GE(count, 4);
}

}  // namespace
}  // namespace course_model
