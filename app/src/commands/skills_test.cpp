/*
 * Tests the skill commands through a test host, by command name, as well as through direct calls
 * to the checks and the generator. Each fixture test starts with its own temporary home, so the
 * absence of the user data folder can serve as proof that nothing was written. Failures are
 * provoked with real obstacles on disk, such as a file where a folder belongs, and with an opener
 * told to fail. The last test uses the real opener with a search path that finds no program.
 */
#include "commands/skills.hpp"

#include "config/paths.hpp"
#include "lib/test_host.hpp"
#include "testing/temp_home.hpp"

#include <gtest/gtest.h>

namespace calivorn_self_teaching_lib::commands::skills {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::read_test_file;
using testing::TempHome;
using testing::write_test_file;

// Adds a CR before each LF without looking back, which matches the command's output as long as the
// built-in texts hold no CR of their own.
std::string crlf(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

class Skills : public ::testing::Test {
protected:
    // Declared before the host, so it is in place when the host is made and outlives it.
    TempHome home;
    std::shared_ptr<TestHost> host = TestHost::make();
};

TEST_F(Skills, GeneratingWritesTheThreeDocumentsAndTheStatusAgrees) {
    const fs::path skill = config::user_data_dir() / "skills" / "calivorn-course-authoring";
    EXPECT_EQ(host->call("get_course_skill_status").value(), (json{{"exists", false}, {"path", skill.string()}}));
    // Compares the raw text, because the parsed objects above are equal whatever the order of
    // their keys.
    EXPECT_EQ(host->call("get_course_skill_status").json.rfind(R"({"exists":false,"path":)", 0), 0u);
    EXPECT_FALSE(fs::exists(config::user_data_dir())) << "the status creates nothing";

    auto generated = host->call("generate_course_skill");
    ASSERT_TRUE(generated.ok) << generated.json;
    EXPECT_EQ(generated.value(), skill.string());
    EXPECT_EQ(host->call("get_course_skill_status").value(), (json{{"exists", true}, {"path", skill.string()}}));

    const auto& docs = builtin_documents();
    EXPECT_EQ(read_test_file(skill / "SKILL.md"), crlf(docs.skill_md));
    EXPECT_EQ(read_test_file(skill / "references" / "course-authoring.md"), crlf(docs.course_authoring_md));
    EXPECT_EQ(read_test_file(skill / "references" / "testing.md"), crlf(docs.testing_md));
    EXPECT_TRUE(docs.skill_md.starts_with("---\nname: calivorn-course-authoring\ndescription: >\n"));
    EXPECT_NE(docs.skill_md.find("\nwhen_to_use: |\n"), std::string_view::npos);
    EXPECT_NE(docs.skill_md.find("\n---\n\n# Calivorn Course Authoring\n"), std::string_view::npos);
    EXPECT_TRUE(docs.course_authoring_md.starts_with("# 01 · 课程资源制作规范\n"));
    EXPECT_TRUE(docs.testing_md.starts_with("# 02 · 课程资源自动化测试说明\n"));
    EXPECT_TRUE(check_skill_front_matter(docs.skill_md));
    EXPECT_LE(description_length(docs.skill_md), 1024u);
    // Guards against a count that stops early: reading just the ">" line would give 1 and still
    // pass the upper limit.
    EXPECT_GT(description_length(docs.skill_md), 200u);

    // Deleted and edited files are restored; files the user added stay.
    fs::remove_all(skill / "references");
    // Together with the removed folder this covers both a changed and a missing target, while
    // mine.txt shows that the folder is not emptied first.
    write_test_file(skill / "SKILL.md", "edited");
    write_test_file(skill / "mine.txt", "kept");
    ASSERT_TRUE(host->call("generate_course_skill").ok);
    EXPECT_EQ(read_test_file(skill / "SKILL.md"), crlf(docs.skill_md));
    EXPECT_EQ(read_test_file(skill / "references" / "testing.md"), crlf(docs.testing_md));
    EXPECT_EQ(read_test_file(skill / "mine.txt"), "kept");
}

TEST_F(Skills, FrontMatterChecksRunBeforeAnythingIsWritten) {
    auto with_description = [](std::string description) {
        return "---\nname: x\ndescription: >\n  " + description + "\nwhen_to_use: |\n  y\n---\nbody\n";
    };
    // ">" is collected too: 1023 characters more make 1024.
    const std::string at_limit = with_description(std::string(1023, 'a'));
    // Counts as 1 + 1020 + 4 = 1025 characters, one too many. Counted in bytes it would be 1033,
    // so the expected message also proves that characters are counted.
    const std::string over = with_description(std::string(1020, 'a') + "中文字符");
    // In the CR LF case the description line is empty, so the "when_to_use:" line is taken as its
    // text: 13 characters with the space, plus 1020, make 1033. The "license:" line then ends it.
    struct Case {
        std::string text;
        std::string error;  // empty: passes
    } cases[] = {
        {at_limit, ""},
        {over, "SKILL.md description is 1025 chars (> 1024); the agent will drop this skill"},
        {"---\nname: x\n---\n", "SKILL.md frontmatter is missing `description:`"},
        {"---\ntitle: x\n---\n", "SKILL.md frontmatter is missing `name:`"},
        {"name: x\ndescription: y\n", "SKILL.md frontmatter is missing `name:`"},  // no front matter at all
        {"---\nname: x\ndescription: y", ""},                                           // unclosed: up to the end
        {"---\nname: x\r\ndescription:\r\n  when_to_use: " + std::string(1020, 'b') + "\r\n  license: z\r\n---\n",
         "SKILL.md description is 1033 chars (> 1024); the agent will drop this skill"},
    };
    for (const auto& c : cases) {
        auto st = check_skill_front_matter(c.text);
        EXPECT_EQ(st ? "" : st.error(), c.error) << c.text.substr(0, 40);
    }
    EXPECT_EQ(description_length(at_limit), 1024u);

    // The check fails on the first text, so the two short ones never reach the disk.
    SkillDocuments bad{over, "a", "b"};
    auto out = generate_course_skill(bad);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error(), "SKILL.md description is 1025 chars (> 1024); the agent will drop this skill");
    EXPECT_FALSE(fs::exists(config::user_data_dir()));
}

TEST_F(Skills, WriteFailuresNameThePath) {
    write_test_file(config::user_data_dir() / "skills", "a file in the way");
    auto a = host->call("generate_course_skill");
    const fs::path refs = config::user_data_dir() / "skills" / "calivorn-course-authoring" / "references";
    EXPECT_EQ(a.error(), "Failed to create skill dir \"" + refs.string() + "\": Not a directory");
    // An obstructed path is answered as "not there", not as an error.
    EXPECT_EQ(host->call("get_course_skill_status").value()["exists"], false);
    EXPECT_EQ(host->call("open_skills_dir").error(),
              "Failed to create \"" + (config::user_data_dir() / "skills").string() + "\": Not a directory");
    // The folder could not be created, so the opener must not have been asked.
    EXPECT_TRUE(host->opener()->opened().empty());

    fs::remove(config::user_data_dir() / "skills");
    // A folder now sits where testing.md belongs. That file comes last, so the two before it are
    // written first.
    fs::create_directories(refs / "testing.md");
    // Compares the start alone and leaves the system's own wording open.
    EXPECT_EQ(host->call("generate_course_skill").error().rfind("Failed to write \"" + (refs / "testing.md").string() + "\": ", 0),
              0u);
    EXPECT_TRUE(fs::exists(refs / "course-authoring.md")) << "files written before the failure stay";
}

TEST_F(Skills, OpeningCreatesTheFolderAndStartsTheFileBrowser) {
    const fs::path dir = config::user_data_dir() / "skills";
    EXPECT_EQ(host->call("open_skills_dir").json, "null");
    EXPECT_TRUE(fs::is_directory(dir));
    EXPECT_EQ(host->opener()->opened(), std::vector<fs::path>{dir});

    host->opener()->fail_with("no such file or directory");
    EXPECT_EQ(host->call("open_skills_dir").error(), "failed to open skills dir via xdg-open: no such file or directory");

    // Built without TestHost::make(), this host has no opener registered, and the command answers
    // with an error that names the missing type.
    auto bare = std::make_shared<TestHost>();
    EXPECT_EQ(bare->call("open_skills_dir").error(),
              "state `calivorn_self_teaching_lib::platform::Opener` is not managed");
}

TEST(SystemOpener, AProgramThatCannotStartIsReportedInLowerCase) {
    // Started through the program search; with an empty search path nothing is found.
    const char* old = std::getenv("PATH");
    // Copied because setenv may invalidate the pointer that getenv returned.
    std::string saved = old ? old : "";
    ::setenv("PATH", "/nonexistent-qv-path", 1);
    platform::SystemOpener opener;
    auto st = opener.open_folder("/tmp");
    // Restored before the assertions, since a failing ASSERT leaves the function at once and later
    // tests would inherit the broken search path.
    if (old) ::setenv("PATH", saved.c_str(), 1);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error(), "no such file or directory");
    EXPECT_EQ(opener.program(), "xdg-open");
}

}  // namespace
}  // namespace calivorn_self_teaching_lib::commands::skills
