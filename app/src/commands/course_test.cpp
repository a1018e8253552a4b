/*
 * Tests importing, listing, deleting and seeding courses, using real zip packages and a real
 * database inside a temporary home. A test builds a manifest and a package, calls the command
 * through the host, then checks three places that must agree: the answer, the stored course and
 * the courses folder. The helpers write zips with Python, so python3 has to be on the path. Where
 * background set-up matters, a recording set of tasks takes the place of the real one, so that
 * nothing is installed.
 */
#include "commands/course.hpp"

#include "commands/activity.hpp"
#include "commands/course_setup.hpp"
#include "config/paths.hpp"
#include "lib/test_host.hpp"
#include "testing/temp_home.hpp"

#include "quorvel_core/calivorn-course-manager/repository/sqlite/attempt.hpp"
#include "quorvel_core/calivorn-course-manager/repository/sqlite/course.hpp"
#include "quorvel_core/calivorn-course-manager/repository/sqlite/mistake_book.hpp"
#include "quorvel_core/calivorn-course-manager/repository/sqlite/progress.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace calivorn_self_teaching_lib::commands::course {
namespace {

namespace fs = std::filesystem;
namespace repo = calivorn_course_manager::repository;
using nlohmann::json;
using testing::read_test_file;
using testing::TempDir;
using testing::TempHome;
using testing::write_test_file;

// Writes a zip with Python's zipfile: entries in order, each [name, content]; a name starting with
// "link:" is stored as a symbolic link to its content.
void make_zip(const fs::path& zip, const std::vector<std::pair<std::string, std::string>>& entries,
              const std::string& method = "ZIP_DEFLATED") {
    // Starting from an array keeps the spec a list even without entries; each pair of strings
    // becomes an inner two-element list.
    json list = json::array();
    for (const auto& [name, content] : entries) list.push_back({name, content});
    const auto spec = zip.string() + ".json";
    write_test_file(spec, list.dump());
    // Names and contents travel in the spec file and not on the command line, so they need no
    // shell quoting. The script itself uses only single quotes because the shell wraps it in
    // double ones. The upper 16 bits of external_attr hold the Unix mode, which is what marks an
    // entry as a link, and n[5:] cuts off the "link:" mark. The compression type is set on each
    // entry because a ZipInfo otherwise defaults to stored.
    const std::string cmd = "python3 -c \"import json,sys,zipfile\n"
                            "entries=json.load(open(sys.argv[1]))\n"
                            "with zipfile.ZipFile(sys.argv[2],'w',compression=zipfile." + method + ") as z:\n"
                            "    for n,c in entries:\n"
                            "        i=zipfile.ZipInfo(n[5:] if n.startswith('link:') else n)\n"
                            "        i.create_system=3\n"
                            "        i.compress_type=z.compression\n"
                            "        i.external_attr=(0o120777 if n.startswith('link:') else 0o100644)<<16\n"
                            "        z.writestr(i,c)\" '" + spec + "' '" + zip.string() + "'";
    // A fatal assertion only leaves this helper; the calling test goes on and then fails at its
    // import as well.
    ASSERT_EQ(std::system(cmd.c_str()), 0);
}

// Builds the smallest course used here: one module, m1, with one stage, s1. The questions are
// pasted in as raw JSON and nothing is escaped, so the arguments must already fit inside JSON. The
// text ends with the closing brace of the whole object, and tests rely on that when they insert
// further fields just before it.
std::string manifest(std::string_view id, std::string_view title = "Course", std::string_view version = "1",
                     std::string_view questions = R"([{"id":"q1","content":"from manifest"}])") {
    return R"({"id":")" + std::string(id) + R"(","title":")" + std::string(title) +
           R"(","description":"d","version":")" + std::string(version) +
           R"(","modules":[{"id":"m1","title":"M","description":"","orderIndex":0,"prerequisites":[],"stages":[)"
           R"({"id":"s1","title":"S","orderIndex":0,"type":"quiz","allowSkip":false,"questions":)" +
           std::string(questions) + "}]}],\"knowledgeGraph\":[]}";
}

// Counts the tasks an import starts.
struct RecordingTasks : ImportTasks {
    // Entries are kept in call order as task:course, so a comparison checks the order and the
    // number of starts as well as the kind.
    std::vector<std::string> started;
    // Overrides record the call and return without spawning, so nothing is left running when the
    // test ends.
    void sync_course_venv(const fs::path&, const course_model::PythonRuntime&, const std::string& id) override {
        started.push_back("course_venv:" + id);
    }
    void sync_shared_venv(const fs::path&, const std::string& id) override { started.push_back("shared_venv:" + id); }
    void install_uv_then_sync(const std::string& id, const fs::path&, const fs::path&,
                              const course_model::PythonRuntime&, VenvKind) override {
        started.push_back("uv:" + id);
    }
    void start_cjit_auto_install(const std::string& id) override { started.push_back("cjit:" + id); }
    void start_marvex_auto_install(const std::string& id) override { started.push_back("marvex:" + id); }
};

class CourseCommands : public ::testing::Test {
protected:
    // Each test opens a database in its own temporary home, so courses stored by one test are not
    // seen by another. ASSERT stops the test here if the database cannot be opened.
    void SetUp() override { ASSERT_TRUE(host->manage_repositories(config::app_data_dir() / "self_teaching.db")); }

    fs::path package(const std::string& name, const std::vector<std::pair<std::string, std::string>>& entries,
                     const std::string& method = "ZIP_DEFLATED") {
        // The zip's name is independent of the folder inside it, which lets a test make several
        // packages of the same course.
        auto path = packages.path() / (name + ".zip");
        make_zip(path, entries, method);
        return path;
    }
    TestHost::Answer import(const fs::path& zip) { return host->call("import_course", {{"zipPath", zip.string()}}); }
    fs::path courses() const { return config::courses_dir(); }

    TempHome home;
    TempDir packages;
    std::shared_ptr<TestHost> host = TestHost::make();
};

TEST_F(CourseCommands, ImportMergesQuestionFilesAndStoresTheManifestAsPackaged) {
    // Kept in a variable because the manifest on disk is later compared with it character by
    // character.
    const auto text = manifest("c1", "First");
    // The file for q1 differs from the manifest's own q1, so the content shows which one won. The
    // file for q9 matches no question, and the import must still succeed.
    auto answer = import(package("c1", {{"c1/", ""},
                                        {"c1/manifest.json", text},
                                        {"c1/modules/m1/s1/questions/q1.json", R"({"content":"from file"})"},
                                        {"c1/modules/m1/s1/Questions/q9.json", R"({"content":"no such question"})"},
                                        {"c1/media/a.txt", "A"}}));
    ASSERT_TRUE(answer.ok) << answer.json;
    auto course = answer.value();
    EXPECT_EQ(course["id"], "c1");
    EXPECT_EQ(course["updated"], false);
    // The answer carries the merged question, while the manifest on disk, checked next, keeps the
    // packaged text.
    EXPECT_EQ(course["modules"][0]["stages"][0]["questions"][0]["content"], "from file");
    EXPECT_EQ(read_test_file(courses() / "c1" / "manifest.json"), text);
    EXPECT_EQ(read_test_file(courses() / "c1" / "media" / "a.txt"), "A");

    // The stored course is the packaged manifest, without the question files.
    auto stored = host->call("get_course", {{"courseId", "c1"}}).value();
    EXPECT_EQ(stored["modules"][0]["stages"][0]["questions"][0]["content"], "from manifest");
    // The two commands treat a missing date differently: get_course includes createdAt as null,
    // and list_courses below leaves the key out.
    EXPECT_TRUE(stored.contains("createdAt") && stored["createdAt"].is_null());

    auto list = host->call("list_courses").value();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["moduleCount"], 1);
    EXPECT_FALSE(list[0].contains("createdAt"));
    EXPECT_FALSE(list[0].contains("author"));

    auto events = activity::read_activity_events();
    ASSERT_TRUE(events);
    // One import must log exactly one event.
    ASSERT_EQ(events->size(), 1u);
    EXPECT_EQ((*events)[0].kind, "course_imported");
    EXPECT_EQ((*events)[0].course_title, "First");

    // Re-importing keeps files the new package no longer has; nothing is left in staging.
    auto again = import(package("c1b", {{"c1/manifest.json", manifest("c1", "Second", "2")}}, "ZIP_BZIP2"));
    ASSERT_TRUE(again.ok) << again.json;
    EXPECT_EQ(again.value()["updated"], true);
    // Checked on the raw text because the parsed object does not keep the order of keys; updated
    // has to come last.
    EXPECT_TRUE(again.json.ends_with(R"(,"updated":true})")) << again.json;
    EXPECT_EQ(read_test_file(courses() / "c1" / "media" / "a.txt"), "A");
    EXPECT_EQ(host->call("get_course", {{"courseId", "c1"}}).value()["title"], "Second");
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(courses())) names.push_back(e.path().filename().string());
    // The folder is listed in full, so a staging folder left beside c1 would fail the comparison.
    EXPECT_EQ(names, std::vector<std::string>{"c1"});
}

TEST_F(CourseCommands, HostilePackagesChangeNoOtherCourse) {
    const auto other = manifest("other", "Other");
    // This course must survive everything below unchanged, so it is imported first, and its
    // keep.txt is a file that some of the packages try to replace.
    ASSERT_TRUE(import(package("other", {{"other/manifest.json", other}, {"other/keep.txt", "keep"}})).ok);
    const auto garbage = packages.path() / "garbage.zip";
    write_test_file(garbage, "this is not a zip archive at all, just text long enough");
    // Stored without compression so that the manifest's bytes stand in the zip as they are and one
    // of them can be changed in place.
    auto corrupt = package("corrupt", {{"c2/manifest.json", manifest("c2")}}, "ZIP_STORED");
    {
        auto bytes = read_test_file(corrupt);
        // The local header takes 30 bytes and the name c2/manifest.json 16, so the content starts
        // at byte 46. Byte 60 is then its 15th character, the second t of title, which becomes T:
        // the JSON still parses, but the checksum no longer matches.
        bytes[60] = static_cast<char>(bytes[60] ^ 0x20);  // inside the stored manifest: the CRC no longer holds
        write_test_file(corrupt, bytes);
    }
    struct Case {
        const char* what;
        fs::path zip;
        std::string prefix;
    };
    // The prefixes show how far each package gets: some fail while the zip is read, some when the
    // manifest is validated, and some later with a message of their own. Ids c2 to c6 are used by
    // no other test course, so a folder with such a name could only come from a refused package.
    const std::vector<Case> cases = {
        {"missing package", packages.path() / "none.zip", "Failed to extract course: IO error: "},
        {"not a zip", garbage, "Failed to extract course: ZIP error: "},
        {"corrupt entry", corrupt, "Failed to extract course: ZIP error: "},
        {"parent component", package("up", {{"c2/manifest.json", manifest("c2")}, {"c2/../../evil.txt", "x"}}),
         "Failed to extract course: ZIP error: "},
        {"absolute name", package("abs", {{"/tmp/evil.txt", "x"}}), "Failed to extract course: ZIP error: "},
        {"symbolic link", package("link", {{"c6/manifest.json", manifest("c6")}, {"link:c6/passwd", "/etc/passwd"}}),
         "Failed to extract course: ZIP error: entry is a symbolic link: c6/passwd"},
        {"files at the root", package("root", {{"manifest.json", manifest("other", "Hijack")}}),
         "Failed to read manifest: "},
        {"top folder of another course", package("hijack", {{"other/manifest.json", manifest("c3", "Hijack")},
                                                            {"other/keep.txt", "overwritten"}}),
         "Failed to read manifest: "},
        {"two top folders", package("two", {{"other/keep.txt", "overwritten"}, {"c4/manifest.json", manifest("c4")}}),
         "Failed to extract course: Validation failed: failed to read manifest at "},
        {"unusable id", package("dots", {{"dots/manifest.json", manifest("..")}}),
         "Failed to extract course: Validation failed: "},
        {"broken manifest", package("broken", {{"c5/manifest.json", "{\"id\":"}}),
         "Failed to extract course: Validation failed: failed to parse manifest at "},
    };
    for (const auto& c : cases) {
        // Adds the case's name to a failure message, since all the cases share the same
        // assertions.
        SCOPED_TRACE(c.what);
        auto answer = import(c.zip);
        ASSERT_FALSE(answer.ok);
        // Compares only the start, because the rest can hold paths or library texts that vary.
        EXPECT_EQ(answer.error().rfind(c.prefix, 0), 0u) << answer.error();
    }
    EXPECT_EQ(read_test_file(courses() / "other" / "manifest.json"), other);
    EXPECT_EQ(read_test_file(courses() / "other" / "keep.txt"), "keep");
    // Looks beside the courses folder, where an entry climbing out of it could have ended up.
    EXPECT_FALSE(fs::exists(courses().parent_path() / "evil.txt"));
    auto list = host->call("list_courses").value();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["title"], "Other");
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(courses())) names.push_back(e.path().filename().string());
    // The list must hold the first course alone: no folder from a refused package and no staging
    // left over.
    EXPECT_EQ(names, std::vector<std::string>{"other"});
}

TEST_F(CourseCommands, CodeGuardRefusesBlockedCodeFiles) {
    // ALLOW is replaced below with the items of a JSON array, so an empty text gives an empty list
    // and a quoted rule name gives a list of one. The reference path climbs two levels, from
    // courses/py to the folder above courses.
    const std::string question =
        R"([{"id":"q1","content":"c","validation":{"validationType":"code_execution","referenceAnswer":"",)"
        R"("codeValidation":{"language":"python","starterCodePath":"start.py","referenceCodePath":"../../outside.py",)"
        R"("expectedOutputs":[],"allowDangerousCalls":[ALLOW]}}}])";
    auto with_allow = [&](const std::string& allow) {
        auto q = question;
        q.replace(q.find("ALLOW"), 5, allow);
        return manifest("py", "Py", "1", q);
    };
    // A reference path leaving the course folder is skipped, not read.
    write_test_file(courses().parent_path() / "outside.py", "import subprocess\n");
    // Nothing is allowed in this package, so the os.system call in start.py has to stop the
    // import.
    auto blocked = import(package("blocked", {{"py/manifest.json", with_allow("")},
                                              {"py/code/start.py", "import os\nos.system('ls')\n"}}));
    ASSERT_FALSE(blocked.ok);
    EXPECT_EQ(blocked.error(), "Failed to extract course: code blocked by safety scanner: 1 violation(s)");
    // A blocked package must leave neither a database entry nor a folder behind.
    EXPECT_EQ(host->call("list_courses").value().size(), 0u);
    EXPECT_FALSE(fs::exists(courses() / "py"));

    // The same files pass once the one rule is allowed, so the outside file added no violation of
    // its own.
    auto allowed = import(package("allowed", {{"py/manifest.json", with_allow(R"("py_os_system")")},
                                              {"py/code/start.py", "import os\nos.system('ls')\n"}}));
    EXPECT_TRUE(allowed.ok) << allowed.json;
}

TEST_F(CourseCommands, ImportStartsEachToolOnceAndTheEnvironmentSetUp) {
    auto tasks = std::make_shared<RecordingTasks>();
    // The cast makes the host file the object under the base type, which is the type import_tasks
    // asks for. The test keeps its own pointer so that it can read the records.
    host->state().manage(std::static_pointer_cast<ImportTasks>(tasks));
    // Builds a code question from an id and a language; the rest is the same each time, since only
    // the language decides which tool is started.
    auto code = [](const char* id, const char* language) {
        return std::string(R"({"id":")") + id +
               R"(","content":"c","validation":{"validationType":"code_execution","referenceAnswer":"","codeValidation":{"language":")" +
               language + R"(","starterCodePath":"s","referenceCodePath":"r","expectedOutputs":[]}}})";
    };
    auto text = manifest("mix", "Mix", "1", "[" + code("a", "c") + "," + code("b", "c") + "," + code("d", "matlab") + "]");
    // Inserted just before the manifest's last brace, so the runtime becomes a field of the course
    // itself.
    text.insert(text.size() - 1, R"(,"pythonRuntime":{"syncOnImport":false})");
    ASSERT_TRUE(import(package("mix", {{"mix/manifest.json", text}})).ok);
    // Two C questions give one cjit entry. There is no environment or uv entry because
    // syncOnImport is false, which shows that tool installs do not depend on that setting.
    EXPECT_EQ(tasks->started, (std::vector<std::string>{"cjit:mix", "marvex:mix"}));

    // Cleared so that the count below covers the second import alone.
    tasks->started.clear();
    auto py = manifest("env", "Env");
    // syncOnImport is left out here, and the sync still starts, so a missing value counts as on.
    // The default question is not a code question, so no tool entry is expected.
    py.insert(py.size() - 1, R"(,"pythonRuntime":{"preferSharedVenv":false})");
    ASSERT_TRUE(import(package("env", {{"env/manifest.json", py}})).ok);
    ASSERT_EQ(tasks->started.size(), 1u);
    // The result depends on whether the machine running the test has uv; either way exactly one
    // task is started for the course.
    EXPECT_TRUE(tasks->started[0] == "course_venv:env" || tasks->started[0] == "uv:env") << tasks->started[0];
}

TEST_F(CourseCommands, DeleteRemovesOnlyThatCourse) {
    ASSERT_TRUE(import(package("a", {{"a/manifest.json", manifest("a")}})).ok);
    ASSERT_TRUE(import(package("b", {{"b/manifest.json", manifest("b")}})).ok);
    auto attempts = host->state().get<repo::sqlite::SqliteAttemptRepository>();
    auto mistakes = host->state().get<repo::sqlite::SqliteMistakeBookRepository>();
    // Both courses use the question id q1, so a delete that matched on the question alone would
    // also remove the rows of b.
    for (const char* course : {"a", "b"}) {
        repo::Attempt at;
        at.id = std::string("t-") + course;
        at.question_id = "q1";
        at.course_id = course;
        at.timestamp = "1";
        ASSERT_TRUE(attempts->save(at));
        repo::MistakeBookEntry entry;
        entry.id = std::string("mb:") + course + ":q1";
        entry.course_id = course;
        entry.question_id = "q1";
        entry.status = "active";
        ASSERT_TRUE(mistakes->upsert(entry));
    }
    auto deleted = host->call("delete_course", {{"courseId", "a"}});
    ASSERT_TRUE(deleted.ok);
    EXPECT_EQ(deleted.json, "null");
    // Each check on a is paired with one on b: the folder, the attempts and the mistake book must
    // go for the one and stay for the other.
    EXPECT_FALSE(fs::exists(courses() / "a"));
    EXPECT_TRUE(fs::exists(courses() / "b"));
    EXPECT_TRUE(attempts->list_by_question("a", "q1")->empty());
    EXPECT_EQ(attempts->list_by_question("b", "q1")->size(), 1u);
    EXPECT_FALSE(mistakes->get_by_question("a", "q1")->has_value());
    EXPECT_TRUE(mistakes->get_by_question("b", "q1")->has_value());
    // The course row itself is gone as well, so the lookup fails by name instead of giving an
    // empty course.
    EXPECT_EQ(host->call("get_course", {{"courseId", "a"}}).error(), "Course not found: a: Query returned no rows");

    // An id that is not one plain name never names a folder.
    fs::create_directories(courses() / "keep");
    // Joined to the courses folder, keep/.. would mean that folder itself and .. the one above it.
    // The command still answers ok, so the test has to look at the disk to see that nothing was
    // removed.
    EXPECT_TRUE(host->call("delete_course", {{"courseId", "keep/.."}}).ok);
    EXPECT_TRUE(host->call("delete_course", {{"courseId", ".."}}).ok);
    EXPECT_TRUE(fs::exists(courses() / "keep"));
    EXPECT_TRUE(fs::exists(courses() / "b"));
}

TEST_F(CourseCommands, SeedingStoresNewAndChangedBuiltInCourses) {
    TempDir work;
    // The tree holds one course directly under data, one a level deeper in group, and one whose id
    // a/b is not a single folder name. Only the first two are expected to be stored.
    write_test_file(work.path() / "data" / "b1" / "manifest.json", manifest("b1", "Builtin", "1"));
    write_test_file(work.path() / "data" / "b1" / "notes.txt", "n");
    write_test_file(work.path() / "data" / "group" / "b2" / "manifest.json", manifest("b2", "Nested", "1"));
    write_test_file(work.path() / "data" / "bad" / "manifest.json", manifest("a/b", "Bad", "1"));
    const auto old = fs::current_path();
    // The built-in courses are found through the relative folder data, so the test has to move to
    // the folder that holds it. The working directory belongs to the whole process, which is why
    // the old one is kept and restored at the end.
    fs::current_path(work.path());
    auto courses_repo = host->state().get<repo::sqlite::SqliteRepository>();
    // The plain base class is enough here: these manifests have no pythonRuntime and no code
    // questions, so there is nothing to start.
    ImportTasks tasks;
    seed_builtin_courses(*courses_repo, tasks);
    auto first = courses_repo->list_courses();
    ASSERT_TRUE(first);
    // The count of two covers the nested course and shows that the unusable id was skipped without
    // stopping the others.
    EXPECT_EQ(first->size(), 2u);
    // Files beside the manifest are copied too, not just the manifest.
    EXPECT_EQ(read_test_file(courses() / "b1" / "notes.txt"), "n");

    // Unchanged courses are skipped; a new version is stored and copied again.
    write_test_file(courses() / "b1" / "notes.txt", "local");
    // The changed note acts as a marker: it survives only if the second run copies nothing for a
    // course with the same version.
    seed_builtin_courses(*courses_repo, tasks);
    EXPECT_EQ(read_test_file(courses() / "b1" / "notes.txt"), "local");
    // Only the version changes, from 1 to 2, and that alone must bring the course up to date.
    write_test_file(work.path() / "data" / "b1" / "manifest.json", manifest("b1", "Builtin", "2"));
    seed_builtin_courses(*courses_repo, tasks);
    // The packaged note is back, so a new version overwrites local changes to files it also
    // contains.
    EXPECT_EQ(read_test_file(courses() / "b1" / "notes.txt"), "n");
    EXPECT_EQ(courses_repo->get_course("b1")->version, "2");
    fs::current_path(old);
}

}  // namespace
}  // namespace calivorn_self_teaching_lib::commands::course
