/*
 * Decides whether a finished code run met one expected output, and supplies what the judge's steps
 * say about it. check_expected_output picks the check by the kind of the expectation: variables
 * are looked up among the captured ones, plot files in the work folder, console text in the two
 * output streams. The functions keep no state, but the file checks look at the disk when called,
 * so the work folder must still exist then.
 */
#include "quorvel_core/calivorn-course-judge/strategies/code_execution/expected.hpp"

#include "common/fs/confine.hpp"
#include "common/fs/regular_file.hpp"

#include <sys/stat.h>

namespace calivorn_course_judge::strategies::code_execution {

namespace fs = std::filesystem;
namespace types = calivorn_course_execution::types;
using course_model::ExpectedOutput;

bool check_variable(const Variables& variables, std::string_view name, const JsonValue& expected,
                    std::optional<double> tolerance) {
    const auto it = variables.find(std::string(name));
    // A missing variable fails whatever is expected, even null.
    if (it == variables.end()) return false;
    return types::values_match(it->second, types::json_to_variable_value(expected), tolerance);
}

JsonValue captured_variable(const types::RunResult& ran, std::string_view name) {
    if (const auto it = ran.variables.find(std::string(name)); it != ran.variables.end())
        return types::variable_value_to_json(it->second);
    // Separates two reasons for a missing name: if the list was cut, the variable may have
    // existed, so the mark is returned instead of null.
    return ran.variables_cut ? types::unread_mark() : JsonValue();
}

bool plot_file_present(const fs::path& work_dir, std::string_view filename) {
    auto found = qv::fs::confine(work_dir, filename);
    if (!found) return false;
    struct stat st;
    // stat() follows links, so it is given the path that confine resolved, not the name as
    // written. An empty file does not count as a plot.
    return ::stat(found->resolved.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
}

bool console_contains(std::string_view stdout_text, std::string_view stderr_text, std::string_view substring) {
    // The streams are searched one by one, so a match cannot span them. An empty substring is
    // found in any text and passes.
    return stdout_text.find(substring) != std::string_view::npos ||
           stderr_text.find(substring) != std::string_view::npos;
}

bool check_expected_output(const ExpectedOutput& expected, std::string_view stdout_text, std::string_view stderr_text,
                           const Variables& variables, const fs::path& work_dir) {
    if (const auto* v = std::get_if<ExpectedOutput::Variable>(&expected.kind))
        return check_variable(variables, v->name, v->value, v->tolerance);
    if (const auto* p = std::get_if<ExpectedOutput::PlotFile>(&expected.kind))
        return plot_file_present(work_dir, p->filename);
    if (const auto* c = std::get_if<ExpectedOutput::ConsoleContains>(&expected.kind))
        return console_contains(stdout_text, stderr_text, c->substring);
    return false;
}

std::string expected_step_id(const ExpectedOutput& expected) {
    return "expected:" + course_model::debug_string(expected);
}

std::optional<std::string> read_work_file(const fs::path& work_dir, std::string_view name, std::size_t limit) {
    // Tested before the name is joined to the folder, because joining an absolute path would
    // replace the folder altogether.
    if (!qv::fs::is_plain_name(name)) return std::nullopt;
    auto bytes = qv::fs::read_regular_file(work_dir / std::string(name), limit);
    if (!bytes) return std::nullopt;
    return std::move(bytes).value();
}

}  // namespace calivorn_course_judge::strategies::code_execution
