/*
 * Tests the course repository against a real database file, with a second raw connection to look
 * at stored rows and to plant values the repository would not write itself. The fixture tests save
 * through the repository and then compare lookups, which follow the manifest, with listings, which
 * follow the columns. The last test builds its own loosely typed table and pins the exact error
 * that each kind of unreadable value gives.
 */
#include "quorvel_core/calivorn-course-manager/repository/sqlite/course.hpp"
#include "quorvel_core/calivorn-course-manager/repository/sqlite/test_support.hpp"

#include <gtest/gtest.h>

namespace calivorn_course_manager::repository::sqlite {
namespace {

using testing::error_text;
using testing::RawDb;
using testing::take;
using testing::TempDir;
using Rows = std::vector<std::vector<std::string>>;

const std::string two_modules = R"({
  "id": "py-101", "title": "Python 入门", "description": "Basics", "version": "1.2.0",
  "author": "Ada", "createdAt": "2024-05-01",
  "modules": [
    {"id": "m1", "title": "M1", "description": "", "orderIndex": 0, "prerequisites": [], "stages": []},
    {"id": "m2", "title": "M2", "description": "", "orderIndex": 1, "prerequisites": ["m1"], "stages": []}
  ],
  "knowledgeGraph": []
}
)";

// Leaves out `author` and `createdAt`, so the summary's JSON is expected without those keys.
const std::string bare = R"({"id":"bare","title":"Bare","description":"","version":"0.1","modules":[],"knowledgeGraph":[]})";

course_model::Course read(const std::string& manifest) {
    auto course = course_model::Course::from_json(manifest);
    if (!course) throw std::runtime_error(course.error().to_string());
    return std::move(course).value();
}

// The members depend on their order: `file` is built from `dir`, and `repo` opens `file`.
// Destruction runs backwards, so the repository lets go of its connection before `dir` is
// destroyed.
class CourseRepositoryTest : public ::testing::Test {
protected:
    TempDir dir;
    std::filesystem::path file = dir.path() / "self_teaching.db";
    std::shared_ptr<SqliteRepository> repo = take(SqliteRepository::open(file));
};

TEST_F(CourseRepositoryTest, SavedCourseReadsBackFromItsManifestAndListsFromItsColumns) {
    EXPECT_TRUE(take(repo->list_courses()).empty());
    course_model::Course course = read(two_modules);
    take(repo->save_course(course, two_modules));

    EXPECT_EQ(take(repo->get_course("py-101")), course);
    RawDb db(file);
    // SQLite gives a comparison as 1 or 0, so the "1" expected below means that both times came
    // from the same clock reading, and "13" is the length of that time text.
    Rows row = db.rows("SELECT manifest_json, imported_at = updated_at, length(imported_at), created_at, author "
                       "FROM courses");
    EXPECT_EQ(row, (Rows{{two_modules, "1", "13", "2024-05-01", "Ada"}}));  // manifest text kept as given

    auto list = take(repo->list_courses());
    ASSERT_EQ(list.size(), 1u);
    // The import time depends on the clock, so it is read back from the table; the 2 is the number
    // of modules in the manifest.
    CourseSummary expected{"py-101", "Python 入门", "Basics", "1.2.0", db.scalar("SELECT imported_at FROM courses"),
                           2, "2024-05-01", "Ada"};
    EXPECT_EQ(list[0], expected);
    EXPECT_EQ(list[0].write_json(),
              R"({"id":"py-101","title":"Python 入门","description":"Basics","version":"1.2.0","importedAt":")" +
                  expected.imported_at + R"(","moduleCount":2,"createdAt":"2024-05-01","author":"Ada"})");

    // The summary's display fields come from the columns, the course from the manifest alone.
    db.exec("UPDATE courses SET title = 'Renamed'");
    EXPECT_EQ(take(repo->list_courses())[0].title, "Renamed");
    EXPECT_EQ(take(repo->get_course("py-101")).title, "Python 入门");
}

TEST_F(CourseRepositoryTest, SavingAgainReplacesTheRowAndMovesItToTheHead) {
    take(repo->save_course(read(two_modules), two_modules));
    take(repo->save_course(read(bare), bare));
    RawDb db(file);
    // Two saves can fall within the same millisecond, which would leave their order open. Fixed
    // times one apart make it certain: 'bare', ending in 1, is the newer and comes first.
    db.exec("UPDATE courses SET imported_at = '1000000000000', updated_at = '1000000000000' WHERE id = 'py-101'");
    db.exec("UPDATE courses SET imported_at = '1000000000001', updated_at = '1000000000001' WHERE id = 'bare'");
    auto ids = [&] {
        std::vector<std::string> out;
        for (const CourseSummary& c : take(repo->list_courses())) out.push_back(c.id);
        return out;
    };
    EXPECT_EQ(ids(), (std::vector<std::string>{"bare", "py-101"}));

    // This save stamps the current time, which is later than both planted values, so 'py-101'
    // moves ahead of 'bare'.
    take(repo->save_course(read(two_modules), two_modules));
    EXPECT_EQ(ids(), (std::vector<std::string>{"py-101", "bare"}));
    // A count of 1 shows that the row was replaced and not added beside the old one. The last
    // comparison is between texts and holds as a time comparison because both have 13 digits.
    Rows row = db.rows("SELECT COUNT(*), imported_at = updated_at, imported_at > '1000000000001' FROM courses "
                       "WHERE id = 'py-101'");
    EXPECT_EQ(row, (Rows{{"1", "1", "1"}}));
}

TEST_F(CourseRepositoryTest, MissingCoursesAndUnreadableManifests) {
    auto missing = repo->get_course("nope");
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().is<CourseManagerError::NotFound>());
    // The message is built in layers: the error's own prefix, the id that get_course puts in
    // front, and the text of the failed query.
    EXPECT_EQ(missing.error().to_string(), "Course not found: nope: Query returned no rows");

    // A manifest that does not read still lists, without modules, and fails to open as ManifestParse.
    take(repo->save_course(read(bare), "{\"id\":\"bare\""));
    auto list = take(repo->list_courses());
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].module_count, 0u);
    EXPECT_EQ(list[0].write_json(), R"({"id":"bare","title":"Bare","description":"","version":"0.1","importedAt":")" +
                                        list[0].imported_at + R"(","moduleCount":0})");
    auto broken = repo->get_course("bare");
    ASSERT_FALSE(broken);
    EXPECT_TRUE(broken.error().is<CourseManagerError::ManifestParse>());
    // rfind with position 0 can match only at the start, so this checks the prefix and leaves the
    // rest of the parser's message free.
    EXPECT_EQ(broken.error().to_string().rfind("Failed to parse manifest: EOF while parsing an object", 0), 0u)
        << broken.error().to_string();

    take(repo->delete_course("bare"));
    // The second call finds no row to delete and must still succeed.
    take(repo->delete_course("bare"));
    EXPECT_TRUE(take(repo->list_courses()).empty());
}

// Rows written by another program into a table without the usual constraints.
TEST(CourseRows, RowsThatCannotBeReadFailTheWholeListOrTheLookup) {
    TempDir dir;
    auto file = dir.path() / "self_teaching.db";
    {
        // The inner scope ends this raw connection before the repository opens the file.
        RawDb db(file);
        // The columns have no declared type, so SQLite stores values as given: 1.5 stays REAL,
        // where a TEXT column would turn it into '1.5'. `created_at` and `author` are absent, so
        // open() has to add them at the end.
        db.exec("CREATE TABLE courses (id, title, description, version, manifest_json, imported_at, updated_at)");
        db.exec("INSERT INTO courses VALUES ('ok', 'T', '', '1', '" + bare + "', '2', '2')");
    }
    auto repo = take(SqliteRepository::open(file));
    RawDb db(file);
    EXPECT_EQ(take(repo->list_courses()).size(), 1u);

    // `row` gives nine values in table order, the last two for the added `created_at` and
    // `author`. The two errors differ because a listing reads the display columns, while a lookup
    // reads only the manifest: a NULL title breaks the list, yet get_course gets as far as parsing
    // '{}' and fails on the missing id.
    struct Case {
        std::string row;
        std::string list_error;
        std::string get_error;  // for id 'x'
    };
    for (const Case& c : {
             Case{"('x', NULL, '', '1', '{}', '1', '1', NULL, NULL)", "Validation failed: column title: expected TEXT, found NULL",
                  "Failed to parse manifest: missing field `id` at line 1 column 2"},
             Case{"('x', 'T', '', 1.5, '{}', '1', '1', NULL, NULL)", "Validation failed: column version: expected TEXT, found REAL",
                  "Failed to parse manifest: missing field `id` at line 1 column 2"},
             Case{"('x', 'T', '', '1', x'7b7d', '1', '1', NULL, NULL)",
                  "Validation failed: column manifest_json: expected TEXT, found BLOB",
                  "Course not found: x: column manifest_json: expected TEXT, found BLOB"},
             Case{"('x', 'T', '', '1', '{}', '1', '1', x'35', NULL)", "Validation failed: column created_at: expected TEXT, found BLOB",
                  "Failed to parse manifest: missing field `id` at line 1 column 2"},
             Case{"('x', 'T', '', '1', '{}', '1', '1', NULL, CAST(x'c0' AS TEXT))",
                  "Validation failed: column author: text is not valid UTF-8",
                  "Failed to parse manifest: missing field `id` at line 1 column 2"},
         }) {
        SCOPED_TRACE(c.row);
        db.exec("INSERT INTO courses VALUES " + c.row);
        // The 'ok' row has the later import time and is read first, yet the bad row after it still
        // fails the whole list.
        EXPECT_EQ(error_text(repo->list_courses()), c.list_error);
        EXPECT_EQ(error_text(repo->get_course("x")), c.get_error);
        // The table has no primary key, so without this the next case would add a second 'x'
        // beside this one.
        take(repo->delete_course("x"));
    }
}

}  // namespace
}  // namespace calivorn_course_manager::repository::sqlite
