// The course-authoring skill for an AI coding agent: SKILL.md and two reference documents,
// compiled into the program and written into ~/.quorvel/skills/calivorn-course-authoring.
#pragma once

#include "host/host.hpp"
#include "platform/opener.hpp"

#include <filesystem>
#include <string_view>

namespace calivorn_self_teaching_lib::commands::skills {

struct SkillDocuments {
    std::string_view skill_md;             // SKILL.md
    std::string_view course_authoring_md;  // references/course-authoring.md
    std::string_view testing_md;           // references/testing.md
};

// The texts compiled into the program (line feeds; written with CR LF).
const SkillDocuments& builtin_documents();

// ~/.quorvel/skills
std::filesystem::path skills_dir();
// ~/.quorvel/skills/calivorn-course-authoring
std::filesystem::path course_skill_dir();

// The front matter must hold `name:` and `description:`, and the description at most 1024 characters.
qv::Status<std::string> check_skill_front_matter(std::string_view skill_md);
// The characters of the description as the agent counts them (see check_skill_front_matter).
std::size_t description_length(std::string_view skill_md);

// Writes the three documents; the skill folder's path.
host::Outcome generate_course_skill(const SkillDocuments& documents = builtin_documents());
// {"exists": whether SKILL.md is there, "path": the skill folder}
host::Outcome get_course_skill_status();
// Creates the skills folder and opens it in the file browser, without waiting.
host::Outcome open_skills_dir(platform::Opener& opener);

}  // namespace calivorn_self_teaching_lib::commands::skills
