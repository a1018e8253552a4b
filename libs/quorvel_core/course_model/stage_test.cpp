/*
 * Checks how stages, and the videos and lectures inside them, are read from JSON and written back.
 * Most tests start from one minimal stage text, swap a fragment of it, and compare either the
 * rewritten text or the reader's message with its position removed. Tables of cases hold an input
 * and the expected message, where an empty message means the text must read. The remaining tests
 * read a record and look at its fields directly, to show which values are kept without being
 * checked.
 */
#include "quorvel_core/course_model/test_support.hpp"

#include <gtest/gtest.h>

namespace course_model::stage_test {
namespace {

using testing::read_error;
using testing::roundtrip;
using testing::without_position;

// Holds just the required keys; video, lecture and nextStageId are left out. The closing brace is
// the one `}` in the text, and the tests rely on that when they replace it to append members.
const char* const kStage = R"({"id":"s","title":"S","orderIndex":0,"type":"quiz","questions":[],"allowSkip":false})";

// Replaces only the first match, working on its own copy of the text. A fragment that isn't found
// throws, since otherwise a case would silently test the unchanged stage. For example, replacing
// `}` with `,"video":null}` adds a member before the end.
std::string with(std::string text, std::string_view from, std::string_view to) {
    auto at = text.find(from);
    if (at == std::string::npos) throw std::runtime_error("no " + std::string(from));
    return text.replace(at, from.size(), to);
}

// Returns an empty string when the text reads, so one comparison covers both accepted and rejected
// input.
std::string stage_error(std::string_view text) { return without_position(read_error<Stage>(text)); }

// Optional members that are absent from the input still appear in the output, as null.
TEST(Stage, MinimalStageIsWrittenWithAllNineKeys) {
    EXPECT_EQ(roundtrip<Stage>(kStage),
              R"({"id":"s","title":"S","orderIndex":0,"type":"quiz","video":null,"lecture":null,"questions":[],)"
              R"("allowSkip":false,"nextStageId":null})");
    // Explicit nulls must give the same record as missing keys, hence the same output.
    EXPECT_EQ(roundtrip<Stage>(with(kStage, "}", R"(,"video":null,"lecture":null,"nextStageId":null})")),
              roundtrip<Stage>(kStage));
}

// Writing twice into one buffer shows that existing text is kept and that no separator is added:
// the brackets and the comma come from the test itself.
TEST(Stage, WriteJsonAppendsToTheBuffer) {
    Stage s = testing::read_ok<Stage>(kStage);
    std::string out = "[";
    ASSERT_TRUE(s.write_json(out));
    out += ",";
    ASSERT_TRUE(s.write_json(out));
    out += "]";
    std::string one = roundtrip<Stage>(kStage);
    EXPECT_EQ(out, "[" + one + "," + one + "]");
}

// The input order differs from the output order: lecture comes before video and allowSkip before
// questions, yet the writer puts them in its own fixed order. The unknown key `extra` is accepted
// and dropped.
TEST(Stage, FullStageReadsAndWritesBack) {
    // The duration 18446744073709551615 is 2^64 - 1, the largest 64-bit unsigned value. It must
    // come back digit for digit, which a detour through a double would not allow.
    const char* in = R"({"id":"s1","title":"Lecture","orderIndex":3,"type":"lecture_then_question","allowSkip":true,
      "lecture":{"id":"l1","slides":[{"id":"p1","imagePath":"img/1.png"},
                                      {"id":"p2","imagePath":"img/2.png","audioPath":"a/2.mp3","caption":"Two","durationSeconds":12}]},
      "video":{"id":"v","sourcePath":"v.mp4","duration":18446744073709551615,"checkpoints":[
          {"timestamp":0,"type":"note"},{"timestamp":5,"type":"pause_for_question","questionId":"q9","extra":1}],
          "subtitles":"subs.vtt"},
      "questions":[],"nextStageId":"s2"})";
    EXPECT_EQ(roundtrip<Stage>(in),
              R"({"id":"s1","title":"Lecture","orderIndex":3,"type":"lecture_then_question",)"
              R"("video":{"id":"v","sourcePath":"v.mp4","duration":18446744073709551615,"checkpoints":[)"
              R"({"timestamp":0,"type":"note","questionId":null},{"timestamp":5,"type":"pause_for_question","questionId":"q9"}],)"
              R"("subtitles":"subs.vtt"},"lecture":{"id":"l1","slides":[)"
              R"({"id":"p1","imagePath":"img/1.png","audioPath":null,"caption":null,"durationSeconds":null},)"
              R"({"id":"p2","imagePath":"img/2.png","audioPath":"a/2.mp3","caption":"Two","durationSeconds":12}]},)"
              R"("questions":[],"allowSkip":true,"nextStageId":"s2"})");
}

// Names match by exact case and spelling. A type may also be given as an object with a single
// member whose key is the name and whose value is null; a non-null value or a second member is
// refused.
TEST(Stage, TypeNames) {
    struct Case {
        const char* type;
        const char* error;
    } cases[] = {
        {R"("video")", ""},
        {R"("video_then_question")", ""},
        {R"("lecture_then_question")", ""},
        {R"("quiz")", ""},
        {R"({"quiz":null})", ""},
        {R"("Quiz")",
         "unknown variant `Quiz`, expected one of `video`, `video_then_question`, `lecture_then_question`, `quiz`"},
        {R"("videoThenQuestion")",
         "unknown variant `videoThenQuestion`, expected one of `video`, `video_then_question`, "
         "`lecture_then_question`, `quiz`"},
        {"null", "expected value"},
        {"1", "expected value"},
        {R"({"quiz":{}})", "invalid type: map, expected unit"},
        {R"({"quiz":null,"video":null})", "expected value"},
    };
    // The quotes are part of the replaced fragment, so a case can put any JSON value in place of
    // the string, such as null, 1 or an object.
    for (const auto& c : cases) {
        EXPECT_EQ(stage_error(with(kStage, R"("quiz")", c.type)), c.error) << c.type;
    }
    // The loop only proves that the object form reads; this checks that it also yields the right
    // enumerator.
    auto s = testing::read_ok<Stage>(with(kStage, R"("quiz")", R"({"quiz":null})"));
    EXPECT_EQ(s.type, StageType::Quiz);
    EXPECT_EQ(json_name(StageType::VideoThenQuestion), "video_then_question");
}

// Covers missing keys, wrong JSON types and numbers at the edge of their range. A misspelled key
// is ignored as unknown, so the message names the required key that is then missing: `stageType`
// leads to a missing `type`.
TEST(Stage, EdgeCases) {
    // Too large a number fails in two ways. 18446744073709551616 is 2^64, which no longer fits a
    // 64-bit integer, so it is reported as a floating point value of the wrong type. 4294967296 is
    // 2^32, which is still read as an integer but exceeds the 32-bit field, so it is reported as
    // an invalid value, just as -1 is for an unsigned field.
    struct Case {
        std::string in;
        const char* error;
    } cases[] = {
        {with(kStage, R"(,"allowSkip":false)", ""), "missing field `allowSkip`"},
        {with(kStage, R"("questions":[],)", ""), "missing field `questions`"},
        {with(kStage, R"("type":"quiz")", R"("stageType":"quiz")"), "missing field `type`"},
        {with(kStage, R"("allowSkip":false)", R"("allowSkip":null)"), "invalid type: null, expected a boolean"},
        {with(kStage, R"("allowSkip":false)", R"("allowSkip":0)"), "invalid type: integer `0`, expected a boolean"},
        {with(kStage, "}", R"(,"video":null})"), ""},
        {with(kStage, "}", R"(,"lecture":"l"})"), "invalid type: string \"l\", expected struct LectureSegment"},
        {with(kStage, "}", R"(,"nextStageId":3})"), "invalid type: integer `3`, expected a string"},
        // Videos.
        {with(kStage, "}", R"(,"video":{"id":"v","sourcePath":"p","checkpoints":[]}})"), "missing field `duration`"},
        {with(kStage, "}", R"(,"video":{"id":"v","sourcePath":"p","durationSeconds":3,"checkpoints":[]}})"),
         "missing field `duration`"},
        {with(kStage, "}", R"(,"video":{"id":"v","sourcePath":"p","duration":1.5,"checkpoints":[]}})"),
         "invalid type: floating point `1.5`, expected u64"},
        {with(kStage, "}", R"(,"video":{"id":"v","sourcePath":"p","duration":-1,"checkpoints":[]}})"),
         "invalid value: integer `-1`, expected u64"},
        {with(kStage, "}", R"(,"video":{"id":"v","sourcePath":"p","duration":18446744073709551616,"checkpoints":[]}})"),
         "invalid type: floating point `18446744073709552000.0`, expected u64"},
        {with(kStage, "}", R"(,"video":{"id":"v","sourcePath":"p","duration":1}})"), "missing field `checkpoints`"},
        {with(kStage, "}", R"(,"video":{"id":"v","sourcePath":"p","duration":1,"checkpoints":[{"type":"x"}]}})"),
         "missing field `timestamp`"},
        {with(kStage, "}", R"(,"video":{"id":"v","sourcePath":"p","duration":1,"checkpoints":[{"timestamp":1}]}})"),
         "missing field `type`"},
        {with(kStage, "}", R"(,"video":{"id":"v","sourcePath":"p","duration":1,"checkpoints":[{"timestamp":1,"type":"any text"}]}})"),
         ""},
        // Lectures and slides.
        {with(kStage, "}", R"(,"lecture":{"id":"l"}})"), "missing field `slides`"},
        {with(kStage, "}", R"(,"lecture":{"id":"l","slides":[]}})"), ""},
        {with(kStage, "}", R"(,"lecture":{"id":"l","slides":[{"id":"p"}]}})"), "missing field `imagePath`"},
        {with(kStage, "}", R"(,"lecture":{"id":"l","slides":[{"id":"p","imagePath":"i","durationSeconds":null}]}})"),
         ""},
        {with(kStage, "}", R"(,"lecture":{"id":"l","slides":[{"id":"p","imagePath":"i","durationSeconds":4294967296}]}})"),
         "invalid value: integer `4294967296`, expected u32"},
        {with(kStage, "}", R"(,"lecture":{"id":"l","slides":[{"id":"p","imagePath":"i","caption":false}]}})"),
         "invalid type: boolean `false`, expected a string"},
    };
    // The input is printed on failure, because many cases share the same expected message.
    for (const auto& c : cases) EXPECT_EQ(stage_error(c.in), c.error) << c.in;
}

TEST(Stage, NoRelationBetweenFieldsIsChecked) {
    // A quiz may carry a video and a lecture; nextStageId need not exist.
    auto s = testing::read_ok<Stage>(with(
        kStage, "}",
        R"(,"video":{"id":"v","sourcePath":"p","duration":0,"checkpoints":[]},"lecture":{"id":"l","slides":[]},"nextStageId":"nowhere"})"));
    EXPECT_EQ(s.type, StageType::Quiz);
    // Both are present although their checkpoint and slide lists are empty: an empty object part
    // is not treated as an absent one.
    EXPECT_TRUE(s.video);
    EXPECT_TRUE(s.lecture);
    EXPECT_EQ(s.next_stage_id, "nowhere");
}

// The text has capitals, spaces and a non-ASCII character, so any normalizing or matching against
// known types would show up.
TEST(Stage, CheckpointTypeIsKeptUnchanged) {
    auto v = testing::read_ok<VideoSegment>(
        R"({"id":"v","sourcePath":"p","duration":7,"checkpoints":[{"timestamp":2,"type":"Pause For Question ✓"}]})");
    // Asserted rather than expected, so the test stops before indexing an empty list.
    ASSERT_EQ(v.checkpoints.size(), 1u);
    EXPECT_EQ(v.checkpoints[0].type, "Pause For Question ✓");
    // Text that the writer produced must read again and give the same text. A failed read would
    // return an "error: " string and so not compare equal.
    EXPECT_EQ(roundtrip<VideoSegment>(testing::write_text(v)), testing::write_text(v));
}

}  // namespace
}  // namespace course_model::stage_test
