/*
 * Runs the code guard over the code files that a course's code-execution questions name. For each
 * question it adapts a copy of the built-in guard, gathers the file names, finds each file below
 * the course folder and scans its text. The first blocked report ends the whole scan as an error;
 * a file that cannot be found or read is passed over.
 */
#include "quorvel_core/calivorn-course-manager/course_files.hpp"
#include "quorvel_core/calivorn-course-manager/course_text.hpp"

#include "common/fs/confine.hpp"
#include "quorvel_core/calivorn-course-execution/code_guard.hpp"
#include "quorvel_core/calivorn-course-execution/code_runner.hpp"

namespace calivorn_course_manager {
namespace {

namespace fs = std::filesystem;
namespace guard = calivorn_course_execution::code_guard;

// The comparison is exact and case-sensitive; a name other than "matlab" or "c" is scanned as
// Python.
guard::GuardLanguage guard_language(std::string_view language) {
    if (language == "matlab") return guard::GuardLanguage::Matlab;
    if (language == "c") return guard::GuardLanguage::C;
    return guard::GuardLanguage::Python;
}

}  // namespace

CmStatus scan_course_code_files(const std::vector<course_model::Module>& modules, const fs::path& course_dir) {
    const auto builtin = guard::CodeGuard::builtin();
    for (const auto& module : modules) {
        for (const auto& stage : module.stages) {
            for (const auto& question : stage.questions) {
                const auto* code = std::get_if<course_model::ValidationStrategy::CodeExecution>(&question.validation.kind);
                // get_if gives null for questions with another validation strategy, which name no
                // files to scan here.
                if (!code) continue;
                const auto& config = code->code_validation;
                // A fresh copy for each question, so that one question's allow_dangerous_calls
                // list does not carry over to the next.
                guard::CodeGuard checker = builtin;
                checker.warn_rule_ids = {config.allow_dangerous_calls().begin(), config.allow_dangerous_calls().end()};
                std::vector<std::string> names;
                // The names are copied into one list so that all three kinds of file take the same
                // path below. An empty name means that no such file is set.
                for (const auto* name : {&config.reference_code_path(), &config.starter_code_path()})
                    if (!name->empty()) names.push_back(*name);
                if (config.data_setup() && !config.data_setup()->empty()) names.push_back(*config.data_setup());
                for (const auto& name : names) {
                    // Absolute names and names leaving the course folder are skipped like missing files.
                    if (!qv::fs::is_relative_inside(name)) continue;
                    std::error_code ec;
                    // The runner's own lookup goes first. The name taken directly below the course
                    // folder is tried only when that finds nothing, and confine must accept it.
                    auto path = calivorn_course_execution::code_runner::find_file_in_dir(course_dir, name);
                    if (path.empty() || !fs::exists(path, ec)) {
                        auto direct = qv::fs::confine(course_dir, name);
                        if (!direct) continue;
                        path = direct->resolved;
                    }
                    auto text = detail::read_course_text(path);
                    if (!text) continue;
                    auto report = checker.scan(*text, guard_language(config.language()));
                    // The report moves into the error, so the caller can see what was hit. A
                    // report that does not block is dropped and the scan goes on.
                    if (report.is_blocked()) return qv::fail(CourseManagerError::SecurityBlocked{std::move(report)});
                }
            }
        }
    }
    return {};
}

}  // namespace calivorn_course_manager
