// The code judge's test fixture: a course folder with a C starter, validators over the tool stand-ins,
// and small builders of questions and expected outputs.
#pragma once

#include "quorvel_core/calivorn-course-execution/cli/marvex.hpp"
#include "quorvel_core/calivorn-course-execution/jit/c.hpp"
#include "quorvel_core/calivorn-course-execution/test_support.hpp"
#include "quorvel_core/calivorn-course-judge/strategies/code_execution/prepare.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace calivorn_course_judge::strategies::code_execution {

namespace fs = std::filesystem;
namespace exec = calivorn_course_execution;
using course_model::ExpectedOutput;
using course_model::ValidationStrategy;
using exec::testing::write_text;

// A question id no other test (or run) uses, so work folders can be told apart in the shared root.
std::string unique_id(std::string_view stem);
bool has_work_folder(std::string_view prefix, std::string_view id);
Question code_question(std::string id, course_model::CodeValidationConfig config);
ExpectedOutput variable(std::string name, JsonValue value, std::optional<double> tolerance = std::nullopt);
ExpectedOutput console(std::string text);
// What an answer that put a link at its folder's path is told (`told`, with "Not a directory") when the
// link was gone by the time its result was written: any copy starting meanwhile, another test's too,
// sweeps the shared root of every entry that is not a folder. Other texts come back as they are.
std::string link_swept(std::string told);
// What the sample questions (Python total = 385, C solve = 1683) are told when the code removed, moved or
// replaced the folder it started in, `reason` being the system's text; and the advice given then, in place
// of any hint of the question's.
std::string folder_gone_description(bool c, std::string_view reason);
extern const std::string kFolderGoneSuggestion;

// The name of a root's mark, and its text naming the folder at `folder`, as anyone could write it anywhere.
extern const std::string kMarkName;
std::string mark_text_naming(const fs::path& folder);
// Whether `root` carries its mark as the judge makes it: a file of this user's, of one link and mode 0400,
// naming the root.
bool carries_its_mark(const fs::path& root);

// A root of this user's as an earlier copy of the program made it, without using it: `name` (a name of the
// root's) in the temporary folder `tmp`. Its path.
fs::path earlier_root(const fs::path& tmp, const std::string& name);

class CodeJudge : public exec::testing::StandinTest {
protected:
    fs::path course() { return dir / "course"; }
    CodeExecutionValidator validator(std::shared_ptr<exec::code_runner::Runner> runner);
    CodeExecutionValidator c_validator(std::optional<exec::types::Duration> limit = std::nullopt);
    CodeExecutionValidator matlab_validator();
    // The course's own environment through the uv stand-in (a pyproject.toml is written for it).
    CodeExecutionValidator python_validator();
    course_model::CValidationConfig c_config(std::vector<ExpectedOutput> expected);
    void SetUp() override;
};

}  // namespace calivorn_course_judge::strategies::code_execution
