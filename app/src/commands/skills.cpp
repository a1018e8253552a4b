/*
 * Installs the course-authoring skill under the user data folder, reports whether it is there, and
 * opens the folder that holds it. Generation first checks the front matter of SKILL.md, then
 * creates the folders, then replaces the files one by one, so a rejected text leaves the disk
 * untouched while a failed write keeps the files before it. The path helpers are shared by the
 * commands, so they agree on the location.
 */
#include "commands/skills.hpp"

#include "config/paths.hpp"

#include "common/fs/replace_file.hpp"
#include "common/json/writer.hpp"
#include "common/text/utf8.hpp"

#include <sys/stat.h>

#include <array>

namespace calivorn_self_teaching_lib::commands::skills {

namespace fs = std::filesystem;

namespace {

// The error text in check_skill_front_matter spells out 1024 itself; change both together.
constexpr std::size_t max_description = 1024;

std::string quoted_path(const fs::path& p) { return qv::text::debug_quoted(qv::text::to_utf8_lossy(p.string())); }

// Returns a view into the text between the first two "---", wherever they stand: "---\nname:
// x\n---\n" gives "\nname: x\n". Without a second marker it runs to the end; without a first it is
// empty.
std::string_view front_matter(std::string_view text) {
    std::size_t first = text.find("---");
    if (first == std::string_view::npos) return {};
    std::size_t start = first + 3;
    std::size_t next = text.find("---", start);
    return text.substr(start, next == std::string_view::npos ? std::string_view::npos : next - start);
}

std::string with_crlf(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 32);
    for (std::size_t i = 0; i < text.size(); ++i) {
        // An existing CR LF stays as it is; the test for i == 0 keeps the look-back inside the
        // text.
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
        out += text[i];
    }
    return out;
}

}  // namespace

fs::path skills_dir() { return config::user_data_dir() / "skills"; }

fs::path course_skill_dir() { return skills_dir() / "calivorn-course-authoring"; }

// Joins the trimmed lines after the key without separators, so "description: >", "  ab" and then
// "when_to_use:" count as ">ab", 3 characters.
std::size_t description_length(std::string_view skill_md) {
    std::string_view fm = front_matter(skill_md);
    std::size_t at = fm.find("description:");
    if (at == std::string_view::npos) return 0;
    std::string_view rest = fm.substr(at + std::string_view("description:").size());
    std::string collected;
    while (true) {
        std::size_t nl = rest.find('\n');
        std::string_view line = rest.substr(0, nl);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        std::string_view trimmed = qv::text::trim(line);
        bool stop_key = false;
        for (std::string_view key : {"when_to_use:", "license:", "metadata:"}) stop_key |= trimmed.starts_with(key);
        // A stop key ends the value only once something has been collected. Directly after an
        // empty "description:" line it is counted as text.
        if (stop_key && !collected.empty()) break;
        collected.append(trimmed);
        if (nl == std::string_view::npos) break;
        rest.remove_prefix(nl + 1);
    }
    std::size_t chars = 0;
    // Skips UTF-8 continuation bytes, so a three-byte Chinese character counts once.
    for (unsigned char c : collected) chars += (c & 0xC0) != 0x80;
    return chars;
}

qv::Status<std::string> check_skill_front_matter(std::string_view skill_md) {
    std::string_view fm = front_matter(skill_md);
    if (fm.find("name:") == std::string_view::npos) return qv::fail(std::string("SKILL.md frontmatter is missing `name:`"));
    if (fm.find("description:") == std::string_view::npos) {
        return qv::fail(std::string("SKILL.md frontmatter is missing `description:`"));
    }
    std::size_t length = description_length(skill_md);
    if (length > max_description) {
        return qv::fail("SKILL.md description is " + std::to_string(length) + " chars (> 1024); the agent will drop this skill");
    }
    return {};
}

host::Outcome generate_course_skill(const SkillDocuments& documents) {
    QV_CHECK(check_skill_front_matter(documents.skill_md));
    const fs::path skill = course_skill_dir();
    const fs::path references = skill / "references";
    std::error_code ec;
    // Creates the skill folder too, as the parent of the references.
    fs::create_directories(references, ec);
    if (ec) return qv::fail("Failed to create skill dir " + quoted_path(references) + ": " + ec.message());
    const std::array<std::pair<fs::path, std::string_view>, 3> files = {{
        {skill / "SKILL.md", documents.skill_md},
        {references / "course-authoring.md", documents.course_authoring_md},
        {references / "testing.md", documents.testing_md},
    }};
    for (const auto& [path, text] : files) {
        if (auto st = qv::fs::replace_file(path, with_crlf(text)); !st) {
            return qv::fail("Failed to write " + quoted_path(path) + ": " + st.error().message());
        }
    }
    return host::json_string(qv::text::to_utf8_lossy(skill.string()));
}

host::Outcome get_course_skill_status() {
    const fs::path skill = course_skill_dir();
    struct stat st {};
    // Any failure of stat, not just a missing file, answers false.
    const bool exists = ::stat((skill / "SKILL.md").c_str(), &st) == 0;
    std::string out;
    qv::json::Writer w(out);
    w.begin_object();
    w.key("exists");
    w.boolean(exists);
    w.key("path");
    w.string(qv::text::to_utf8_lossy(skill.string()));
    w.end_object();
    return host::JsonText::raw(std::move(out));
}

host::Outcome open_skills_dir(platform::Opener& opener) {
    const fs::path dir = skills_dir();
    std::error_code ec;
    // The folder may not exist before the first generation, so it is created before the file
    // browser gets it.
    fs::create_directories(dir, ec);
    if (ec) return qv::fail("Failed to create " + quoted_path(dir) + ": " + ec.message());
    if (auto st = opener.open_folder(dir); !st) {
        return qv::fail("failed to open skills dir via " + std::string(opener.program()) + ": " + st.error());
    }
    return host::json_null();
}

}  // namespace calivorn_self_teaching_lib::commands::skills
