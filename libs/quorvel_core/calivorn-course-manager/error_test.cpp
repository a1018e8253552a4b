/*
 * Pins the exact texts and conversions of CourseManagerError. One test runs a table of display
 * texts, one checks selected debug forms down to escapes and nested records, and one checks that
 * lower errors returned through qv::fail land in the matching alternative. Strings are compared
 * whole, so a change to a prefix or to the field order must be made here as well.
 */
#include "quorvel_core/calivorn-course-manager/error.hpp"

#include <gtest/gtest.h>

namespace calivorn_course_manager {
namespace {

using E = CourseManagerError;
namespace ex = calivorn_course_execution::types;
namespace guard = calivorn_course_execution::code_guard;

// The lists differ in size on purpose: the display text reaches 3 just when both are added, as 2 +
// 1, and counting one list alone would give 2 or 1.
guard::GuardReport two_blocked_one_warning() {
    guard::Violation v{"py-subprocess", guard::GuardSeverity::Block, 3, "os.system('ls')", "process creation"};
    guard::Violation w{"py-open", guard::GuardSeverity::Warn, 7, "open(f)", "file access"};
    return guard::GuardReport{{v, v}, {w}};
}

TEST(CourseManagerError, DisplayTexts) {
    struct Case {
        E error;
        std::string text;
    };
    // Has at least one row for each alternative of the variant. The table does not grow by itself,
    // so a new alternative needs its row added here.
    const std::vector<Case> cases = {
        {E::Io{IoError(std::make_error_code(std::errc::no_such_file_or_directory))},
         "IO error: No such file or directory"},
        {E::ManifestParse{qv::json::JsonError{"missing field `title`", 1, 20}},
         "Failed to parse manifest: missing field `title` at line 1 column 20"},
        {E::Zip{ZipError{"invalid Zip archive: no end of central directory"}},
         "ZIP error: invalid Zip archive: no end of central directory"},
        {E::Validation{"repository lock poisoned"}, "Validation failed: repository lock poisoned"},
        {E::NotFound{"py-101: Query returned no rows"}, "Course not found: py-101: Query returned no rows"},
        {E::AssetNotFound{"img.png"}, "Asset not found: img.png"},
        {E::AssetNotFoundPath{"/a/b.png"}, "Asset not found at path: /a/b.png"},
        {E::Matlab{"no backend"}, "MATLAB execution error: no backend"},
        {E::Python{"p"}, "Python execution error: p"},
        {E::CodeExecution{"c"}, "Code execution error: c"},
        {E::MissingCodeValidation{}, "Code validation config missing"},
        {E::UnsupportedLanguage{"rust"}, "Unsupported code validation language: rust"},
        {E::Execution{ex::ExecutionError(ex::ExecutionError::Other{"unexpected script: a.m"})},
         "Execution error: unexpected script: a.m"},
        {E::SecurityBlocked{two_blocked_one_warning()}, "code blocked by safety scanner: 3 violation(s)"},
        {E::SecurityBlocked{}, "code blocked by safety scanner: 0 violation(s)"},
        {E::Sqlite{SqliteError{14, "unable to open database file"}}, "SQLite error: unable to open database file"},
    };
    // EXPECT_EQ goes on after a mismatch, so one run reports each wrong row.
    for (const Case& c : cases) EXPECT_EQ(c.error.to_string(), c.text);
}

TEST(CourseManagerError, DebugForms) {
    EXPECT_EQ(E(E::MissingCodeValidation{}).debug_string(), "MissingCodeValidation");
    // The payload holds real quotes and a real line break; in the raw literal on the right, \n is
    // two characters, a backslash and an n.
    EXPECT_EQ(E(E::Validation{"say \"hi\"\n"}).debug_string(), R"(Validation("say \"hi\"\n"))");
    EXPECT_EQ(E(E::Sqlite{SqliteError{14, "unable to open database file"}}).debug_string(),
              R"(Sqlite(SqliteError { code: 14, message: "unable to open database file" }))");
    EXPECT_EQ(E(E::Execution{ex::ExecutionError(ex::ExecutionError::Other{"x"})}).debug_string(),
              R"(Execution(Other("x")))");
    // With a warning alone, the blocked list must still print, as []. The expected text also fixes
    // the field order, line before snippet.
    EXPECT_EQ(E(E::SecurityBlocked{guard::GuardReport{{}, {guard::Violation{"r", guard::GuardSeverity::Warn, 2, "s", "m"}}}})
                  .debug_string(),
              R"(SecurityBlocked { report: GuardReport { blocked: [], warnings: [Violation { rule_id: "r", )"
              R"(severity: Warn, line: 2, snippet: "s", message: "m" }] } })");
}

TEST(CourseManagerError, LowerErrorsConvertToTheirVariant) {
    // Each lambda names CmStatus as its return type, so the lower error is converted on return, as
    // in a function that passes a failure upward.
    auto from_sqlite = []() -> CmStatus { return qv::fail(SqliteError{5, "database is locked"}); };
    auto from_json = []() -> CmStatus { return qv::fail(qv::json::JsonError{"trailing characters", 1, 3}); };
    auto from_io = []() -> CmStatus { return qv::fail(std::make_error_code(std::errc::permission_denied)); };
    EXPECT_TRUE(from_sqlite().error().is<E::Sqlite>());
    EXPECT_TRUE(from_json().error().is<E::ManifestParse>());
    EXPECT_TRUE(from_io().error().is<E::Io>());
    // The bare error_code is wrapped in an IoError, which takes its message from the code.
    EXPECT_EQ(from_io().error().to_string(), "IO error: Permission denied");
}

}  // namespace
}  // namespace calivorn_course_manager
