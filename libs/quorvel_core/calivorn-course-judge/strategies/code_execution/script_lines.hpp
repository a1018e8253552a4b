// Where the learner's answer lies in the script the judge ran, and the run's texts told in the learner's
// terms: the script named "你的代码" instead of its path in the judge's work folder, line numbers counted
// within the answer, and lines of the course's or the judge's own code named as such.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace calivorn_course_judge::strategies::code_execution {

struct ScriptLines {
    std::filesystem::path script;  // the script as the tool was given it
    std::size_t answer_first = 0;  // the script line (from 1) where the answer begins; 0: no answer
    std::size_t answer_lines = 0;

    // The answer's line for a line of the script; none outside the answer.
    std::optional<std::size_t> answer_line(std::size_t script_line) const;
    // The text with every mention of the script, with its line, as the learner reads it: "你的代码:3:",
    // "File \"你的代码\", line 3"; a line before the answer (the starter's kept lines, the data setup)
    // as "题目代码", one after it (the result scaffold) as "评测代码", both without their number. Frames
    // of the Python runner are left out, other files of the work folder named without the folder.
    std::string learner_text(std::string_view text) const;
};

// The script's lines for an answer that ends the composed text `composed` (before a scaffold) and a
// script `final` that holds the composed text after a setup prefix.
ScriptLines answer_lines_in(std::filesystem::path script, std::string_view composed, std::string_view answer,
                            std::string_view final_text, std::string_view composed_with_scaffold);

}  // namespace calivorn_course_judge::strategies::code_execution
