/*
 * Exercises the record commands through the test host by command name and JSON arguments, then
 * compares the answers with the files found on disk. The tests cover the round trip, the global
 * chat record, refused names, links and I/O failures. Each test gets its own temporary home and
 * host, so it starts without a courses folder and builds whatever layout it needs. Error texts are
 * compared word for word where the code fixes them, which makes the wording part of what is
 * tested.
 */
#include "commands/course_record.hpp"

#include "commands/activity.hpp"
#include "config/paths.hpp"
#include "lib/test_host.hpp"
#include "testing/temp_home.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace calivorn_self_teaching_lib::commands::course_record {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::read_test_file;
using testing::TempHome;
using testing::write_test_file;

// Members are built in the order they are declared, so the temporary home is in place before the
// host is made and is removed after it. Swapping them would make the host first.
class CourseRecord : public ::testing::Test {
protected:
    // The course is passed as json and not as a string so that a test can hand over nullptr, which
    // arrives as a null courseId.
    TestHost::Answer read(json course, const char* name) {
        return host->call("read_course_record", {{"courseId", course}, {"recordName", name}});
    }
    TestHost::Answer write(json course, const char* name, std::string content) {
        return host->call("write_course_record", {{"courseId", course}, {"recordName", name}, {"content", content}});
    }
    TestHost::Answer remove(json course, const char* name) {
        return host->call("delete_course_record", {{"courseId", course}, {"recordName", name}});
    }
    // Only adds the quotes and escapes nothing, so it matches the quoting in the error messages
    // just for paths without special characters.
    static std::string quoted(const fs::path& p) { return "\"" + p.string() + "\""; }

    TempHome home;
    std::shared_ptr<TestHost> host = TestHost::make();
};

TEST_F(CourseRecord, WriteReadDeleteRoundTrip) {
    const fs::path file = config::courses_dir() / "c1" / "records" / "notes.json";
    // The json member is the raw answer text: null for a missing record, but "abc" with its quotes
    // for a stored one.
    EXPECT_EQ(read("c1", "notes").json, "null");
    EXPECT_FALSE(fs::exists(config::courses_dir())) << "reading creates nothing";
    ASSERT_EQ(write("c1", "notes", "abc").json, "null");
    EXPECT_EQ(read_test_file(file), "abc");
    EXPECT_EQ(read("c1", "notes").json, R"("abc")");
    // An empty record must stay a record: it reads back as "" and not as null.
    ASSERT_EQ(write("c1", "notes", "").json, "null");
    EXPECT_EQ(read("c1", "notes").json, R"("")");
    ASSERT_EQ(write("c1", "notes", "{\"x\": \"中\"}\n").json, "null");
    // value() is the decoded answer, so the quotes, the line break and the non-ASCII character are
    // compared as they were written.
    EXPECT_EQ(read("c1", "notes").value(), "{\"x\": \"中\"}\n");
    EXPECT_EQ(remove("c1", "notes").json, "null");
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(read("c1", "notes").json, "null");
    EXPECT_EQ(remove("c1", "notes").json, "null") << "a missing record deletes as done";
}

TEST_F(CourseRecord, WithoutACourseEveryNameIsTheGlobalChatRecord) {
    // This call leaves courseId out, while the helpers below send null; both must reach the same
    // file. Names a and b share it too, so the write to b replaces what a stored.
    ASSERT_EQ(host->call("write_course_record", {{"recordName", "a"}, {"content", "one"}}).json, "null");
    EXPECT_EQ(read_test_file(activity::records_dir() / "chat_global.json"), "one");
    EXPECT_EQ(read(nullptr, "b").json, R"("one")");
    ASSERT_EQ(write(nullptr, "b", "two").json, "null");
    EXPECT_EQ(host->call("read_course_record", {{"recordName", "a"}}).json, R"("two")");
    EXPECT_EQ(read(nullptr, "..").error(), R"(record_name must not be a path metacharacter: "..")");
}

TEST_F(CourseRecord, NamesThatCouldLeaveTheirFolderAreRefusedBeforeAnyAccess) {
    // Each row breaks one rule, except the one with both names empty, which shows that the record
    // name is checked before the course id.
    struct Case {
        json course;
        std::string name;
        std::string error;
    } cases[] = {
        {"", "n", "course_id must not be empty"},
        {"c", "", "record_name must not be empty"},
        {"", "", "record_name must not be empty"},
        {"c", ".", R"(record_name must not be a path metacharacter: ".")"},
        {"..", "n", R"(course_id must not be a path metacharacter: "..")"},
        {"c", "a/../b", R"(record_name must not contain a path separator: "a/../b")"},
        {"c", "a\\b", R"(record_name must not contain a path separator: "a\\b")"},
        {"c", "a..b", R"(record_name must not contain '..': "a..b")"},
        {"c", "a b", "record_name contains disallowed character ' '; only [A-Za-z0-9._-] allowed"},
        {"c", "笔记", "record_name contains disallowed character '笔'; only [A-Za-z0-9._-] allowed"},
        {"c", "x'", R"(record_name contains disallowed character '\''; only [A-Za-z0-9._-] allowed)"},
        {"c", "x\"", R"(record_name contains disallowed character '\"'; only [A-Za-z0-9._-] allowed)"},
        {"c", "x\n", R"(record_name contains disallowed character '\n'; only [A-Za-z0-9._-] allowed)"},
        {"c", std::string("x\0y", 3), R"(record_name contains disallowed character '\0'; only [A-Za-z0-9._-] allowed)"},
        {"c:", "n", "course_id contains disallowed character ':'; only [A-Za-z0-9._-] allowed"},
        {"/etc", "passwd", R"(course_id must not contain a path separator: "/etc")"},
    };
    // All three commands must give the same message, since they share one path check.
    for (const auto& c : cases) {
        EXPECT_EQ(host->call("write_course_record", {{"courseId", c.course}, {"recordName", c.name}, {"content", "x"}})
                      .error(),
                  c.error)
            << c.name;
        EXPECT_EQ(host->call("read_course_record", {{"courseId", c.course}, {"recordName", c.name}}).error(), c.error);
        EXPECT_EQ(host->call("delete_course_record", {{"courseId", c.course}, {"recordName", c.name}}).error(), c.error);
    }
    // The refused writes above must not have created even the data folder, which shows that the
    // names are checked before any folder is made.
    EXPECT_FALSE(fs::exists(config::user_data_dir()));
    // Single dots elsewhere pass.
    for (const char* name : {".hidden", "a.b", "v1.2-x_y"}) EXPECT_EQ(write("c", name, "x").json, "null") << name;
}

TEST_F(CourseRecord, ALinkLeadingOutOfTheCoursesFolderIsRefused) {
    testing::TempDir outside;
    fs::create_directories(config::courses_dir());
    fs::create_symlink(outside.path(), config::courses_dir() / "linked");
    // The expected message names the path through the link, not the place the link leads to.
    const fs::path file = config::courses_dir() / "linked" / "records" / "n.json";
    const std::string error = "Failed to resolve record " + quoted(file) + ": the path leads outside its folder";
    EXPECT_EQ(write("linked", "n", "x").error(), error);
    EXPECT_EQ(read("linked", "n").error(), error);
    EXPECT_EQ(remove("linked", "n").error(), error);
    // The refused write must not have created a records folder on the far side of the link.
    EXPECT_TRUE(fs::is_empty(outside.path()));
    // A link that stays inside is followed.
    fs::create_directories(config::courses_dir() / "real");
    fs::create_symlink(config::courses_dir() / "real", config::courses_dir() / "alias");
    // The records folder does not exist under real yet, so this also shows that a write through an
    // inner link may create it.
    ASSERT_EQ(write("alias", "n", "inside").json, "null");
    EXPECT_EQ(read_test_file(config::courses_dir() / "real" / "records" / "n.json"), "inside");
}

TEST_F(CourseRecord, IoFailuresNameThePath) {
    const fs::path records = config::courses_dir() / "c1" / "records";
    // A folder with the record's file name passes the existence check in read, so the failure
    // comes from reading it; delete skips it without an error.
    fs::create_directories(records / "dir.json");
    EXPECT_EQ(read("c1", "dir").error(), "Failed to read record " + quoted(records / "dir.json") + ": Is a directory");
    EXPECT_EQ(remove("c1", "dir").json, "null");
    EXPECT_TRUE(fs::is_directory(records / "dir.json")) << "a folder is left alone";

    // The bytes ff and fe never occur in UTF-8, so the file exists but cannot be returned as text.
    write_test_file(records / "bad.json", "\xff\xfe");
    EXPECT_EQ(read("c1", "bad").error(),
              "Failed to read record " + quoted(records / "bad.json") + ": stream did not contain valid UTF-8");

    // A plain file at c2 stops the records folder from being created below it, so the write fails
    // before the record itself is tried.
    write_test_file(config::courses_dir() / "c2", "a file where the course folder should be");
    EXPECT_EQ(write("c2", "n", "x").error(), "Failed to create records dir " +
                                                 quoted(config::courses_dir() / "c2" / "records") + ": Not a directory");
    // Permission bits do not hold back root, so the read-only folder would not make the write fail
    // there.
    if (::geteuid() != 0) {
        ::chmod(records.c_str(), 0500);
        // rfind with position 0 matches only at the start, which leaves the system's reason at the
        // end open. The mode is put back afterwards so that the temporary home can be cleaned up.
        EXPECT_EQ(write("c1", "n", "x").error().rfind("Failed to write record " + quoted(records / "n.json") + ": ", 0), 0u);
        ::chmod(records.c_str(), 0700);
    }
}

}  // namespace
}  // namespace calivorn_self_teaching_lib::commands::course_record
