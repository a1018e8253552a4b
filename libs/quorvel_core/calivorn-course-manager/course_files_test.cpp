/*
 * Tests the question file merge against real files in temporary folders. Each case writes one
 * file, parses the same small manifest and merges, then looks at the question's content or at the
 * error. The tests cover which paths count, what happens to unusable JSON, and the refusal of very
 * deep nesting.
 */
#include "quorvel_core/calivorn-course-manager/course_files.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <random>

namespace calivorn_course_manager {
namespace {

namespace fs = std::filesystem;

// One module, stage and question, with ids m1, s1 and q1. The content "manifest" shows that no
// overlay was applied.
constexpr std::string_view kManifest = R"({"id":"c","title":"C","description":"","version":"1",
  "modules":[{"id":"m1","title":"M","description":"","orderIndex":0,"prerequisites":[],"stages":[
    {"id":"s1","title":"S","orderIndex":0,"type":"quiz","allowSkip":false,
     "questions":[{"id":"q1","content":"manifest","hints":[]}]}]}],"knowledgeGraph":[]})";

// A folder with a random name that lives as long as the object, so a failed ASSERT, which returns
// early, still removes it.
struct Folder {
    Folder() {
        std::random_device rd;
        path = fs::temp_directory_path() / ("qv_course_files_" + std::to_string(rd()));
        fs::create_directories(path);
    }
    ~Folder() {
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing out of the destructor,
        // which would end the test program.
        fs::remove_all(path, ec);
    }
    void write(const std::string& rel, std::string_view text) const {
        fs::create_directories((path / rel).parent_path());
        // The temporary stream closes at the end of the statement, so the text is on disk before
        // the merge reads it.
        std::ofstream(path / rel, std::ios::binary) << text;
    }
    fs::path path;
};

// Which question files overlay the manifest question, and how they fail.
TEST(MergeQuestionFiles, OnlyFilesFourLevelsBelowModulesUnderAQuestionsFolder) {
    struct Case {
        std::string file;
        std::string text;
        std::string content;  // the question's content afterwards; empty when the merge fails
    };
    // Letter case is free for the "questions" folder but not for the extension. A file whose JSON
    // is not an object is ignored, while broken JSON and a null content, which no question
    // accepts, make the merge fail.
    const std::vector<Case> cases = {
        {"modules/m1/s1/questions/q1.json", R"({"content":"file"})", "file"},
        {"modules/m1/s1/Questions/q1.json", R"({"content":"file"})", "file"},
        {"modules/m1/s1/questions/q1.JSON", R"({"content":"file"})", "manifest"},
        {"modules/m1/s1/q1.json", R"({"content":"file"})", "manifest"},
        {"modules/m1/s1/questions/extra/q1.json", R"({"content":"file"})", "manifest"},
        {"modules/m1/s1/questions/q2.json", R"({"content":"file"})", "manifest"},
        {"modules/m1/s1/questions/q1.json", R"(["not an object"])", "manifest"},
        {"modules/m1/s1/questions/q1.json", R"({"content":)", ""},
        {"modules/m1/s1/questions/q1.json", R"({"content":null})", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file + " " + c.text);
        // A new folder for each case, so a file from an earlier case cannot be merged into this
        // one.
        Folder folder;
        folder.write(c.file, c.text);
        auto course = course_model::Course::from_json(kManifest);
        ASSERT_TRUE(course);
        auto merged = merge_question_files(folder.path, course->modules);
        // Both kinds of failure, in parsing the file and in reading the merged question, must come
        // out as ManifestParse.
        if (c.content.empty()) {
            ASSERT_FALSE(merged);
            EXPECT_TRUE(merged.error().is<CourseManagerError::ManifestParse>());
            continue;
        }
        ASSERT_TRUE(merged) << merged.error().to_string();
        EXPECT_EQ(course->modules[0].stages[0].questions[0].content, c.content);
    }
}

// A question file nested a million levels deep, in a member that is read or in one that is not, is
// refused with the reader's error before any of it is copied into the question.
TEST(MergeQuestionFiles, DeepFilesAreRefused) {
    const std::string deep = std::string(1000000, '[') + std::string(1000000, ']');
    // Both keys have seven letters, so the brackets start at column 12 either way and one expected
    // message fits both.
    for (const char* key : {"content", "unknown"}) {
        SCOPED_TRACE(key);
        Folder folder;
        folder.write("modules/m1/s1/questions/q1.json", std::string("{\"") + key + "\":" + deep + "}");
        auto course = course_model::Course::from_json(kManifest);
        ASSERT_TRUE(course);
        auto merged = merge_question_files(folder.path, course->modules);
        ASSERT_FALSE(merged);
        // Eleven characters come before the brackets, so column 138 is the 127th "[". With the
        // outer object that makes 128 levels, far short of the million in the file.
        EXPECT_EQ(merged.error().to_string(),
                  "Failed to parse manifest: recursion limit exceeded at line 1 column 138");
        // The error comes before the question is replaced, so its manifest content must still be
        // there.
        EXPECT_EQ(course->modules[0].stages[0].questions[0].content, "manifest");
    }
}

}  // namespace
}  // namespace calivorn_course_manager
